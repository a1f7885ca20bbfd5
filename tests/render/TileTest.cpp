// Tiled textures and the drawer's texture cache without a renderer: tile
// choice, the mosaic, pools, tile views of sprite sheets, level-0 filling,
// the cache keys, conversions of show values, and two threads preparing and
// drawing one store.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <limits>
#include <thread>

#include "base/qzExceptions.h"
#include "imaging/qzLoadCallBack.h"
#include "render/DrawManager3D2.h"
#include "render/DrawerFixture.h"
#include "render/TileBitmap.h"

namespace zel::render::testing {
namespace {

// A screen without a renderer, as the drawer has before its device is ready.
class Tiles : public ::testing::Test {
 protected:
  // The screen gets no device at all here, so tiles are chosen and filled in memory without a
  // texture behind them.
  void SetUp() override {
    ASSERT_TRUE(UseBackend(TWindowBackend::Null));
    FScreen = base::MakeOwned<T3DScreen>(TScreenEvent{}, TScreenEvent{});
    FManager = base::MakeOwned<TTextureManager6>(FScreen.get());
  }
  // The manager was built on the screen, so it has to go first.
  void TearDown() override {
    FManager.reset();
    FScreen.reset();
  }
  base::TOwned<T3DScreen> FScreen;
  base::TOwned<TTextureManager6> FManager;
};

// Red holds the column and green the row, so a wrong pixel tells where it was read from. Both wrap
// at 256, and alpha is opaque so that a cleared alpha stands out.
uint32_t Pattern(int x, int y) { return 0xFF000000u | uint32_t(x & 0xFF) << 16 | uint32_t(y & 0xFF) << 8 | 0x5A; }

TEST_F(Tiles, ChoiceCoversMostWithTheLeastWaste) {
  const struct {
    int32_t w, h, tileW, tileH, usedW, usedH;
  } cases[] = {{302, 202, 256, 256, 256, 202}, {48, 202, 64, 256, 48, 202},  {40, 40, 64, 64, 40, 40},
               {256, 70, 256, 128, 256, 70},   {200, 256, 256, 256, 200, 256}, {100, 256, 128, 256, 100, 256}};
  for (const auto& c : cases) {
    // Coverage counts first and waste second: 48 x 202 takes a 64 x 256 tile, since 256 x 256
    // would cover no more. An area larger than the tile is covered in part, as with 302 x 202,
    // where 256 of the columns are used.
    TTextureTile* t = ChooseTextureTile(FManager.get(), c.w, c.h);
    ASSERT_NE(t, nullptr);
    EXPECT_EQ(t->Manager->TileWidth, c.tileW) << c.w << "x" << c.h;
    EXPECT_EQ(t->Manager->TileHeight, c.tileH) << c.w << "x" << c.h;
    EXPECT_EQ(t->UsedWidth, c.usedW);
    EXPECT_EQ(t->UsedHeight, c.usedH);
    EXPECT_EQ(t->TextureWidth, c.tileW);
    // Returning the tile keeps one case from holding on to tiles while the next is chosen.
    t->ReturnToPool();
  }
  // An area without pixels has no tile, so callers must expect null.
  EXPECT_EQ(ChooseTextureTile(FManager.get(), 0, 10), nullptr);
  EXPECT_EQ(ChooseTextureTile(FManager.get(), 10, -3), nullptr);
}

TEST_F(Tiles, MosaicOverlapsByOnePixelAndReusesPooledTiles) {
  auto picture = imaging::CreateSysBitmap(300, 200, imaging::PixelFormatA8R8G8B8);
  auto mt = base::MakeOwned<TMultiTexture6>(FManager.get());
  // The border of one pixel on each side makes the area to cover 302 x 202, starting at (-1, -1).
  mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 300, 200), 1, 1);
  EXPECT_TRUE(mt->Tiles.empty());  // no texture is made at loading
  mt->BuildTiles();
  ASSERT_EQ(mt->Tiles.size(), 2u);
  TTextureTile *a = mt->Tiles[0], *b = mt->Tiles[1];
  EXPECT_EQ(a->TextureWidth, 256);
  EXPECT_EQ(a->UsedWidth, 256);
  EXPECT_EQ(a->UsedHeight, 202);
  EXPECT_EQ(a->OffsetX, -1);
  EXPECT_EQ(a->OffsetY, -1);
  EXPECT_EQ(b->TextureWidth, 64);
  EXPECT_EQ(b->TextureHeight, 256);
  EXPECT_EQ(b->UsedWidth, 48);
  // The first tile covers columns -1 to 254. The second starts two columns before its end, at -1 +
  // 256 - 2 = 253, so each tile has a border column over the other's inner area. Up to the right
  // border at 300 that leaves 48 columns.
  EXPECT_EQ(b->OffsetX, 253);
  EXPECT_EQ(a->Owner, mt.get());
  // Returned tiles come back out of the same pools before new ones are made.
  mt->BuildTiles();
  ASSERT_EQ(mt->Tiles.size(), 2u);
  EXPECT_EQ(mt->Tiles[0], a);
  EXPECT_EQ(mt->Tiles[1], b);
  // A tile from the pool may still hold earlier pixels, so taking it out must mark it for filling
  // even when the same owner gets it back.
  EXPECT_TRUE(a->NeedsUpload);

  // A large picture: every view pixel lies in the inner area of exactly one tile.
  auto big = imaging::CreateSysBitmap(1000, 700, imaging::PixelFormatA8R8G8B8);
  auto m2 = base::MakeOwned<TMultiTexture6>(FManager.get());
  m2->LoadBitmap(big.get(), false, base::Rect(0, 0, 1000, 700), 1, 1);
  m2->BuildTiles();
  // Counts how many tiles show each pixel, leaving out each tile's own border. A count of 0 would
  // be a gap, and a count of 2 would blend a translucent picture twice along a seam.
  std::vector<int> cover(size_t(1000 * 700), 0);
  for (TTextureTile* t : m2->Tiles)
    for (int y = t->OffsetY + 1; y < t->OffsetY + t->UsedHeight - 1; ++y)
      for (int x = t->OffsetX + 1; x < t->OffsetX + t->UsedWidth - 1; ++x)
        if (x >= 0 && y >= 0 && x < 1000 && y < 700) ++cover[size_t(y * 1000 + x)];
  EXPECT_EQ(std::count(cover.begin(), cover.end(), 1), 1000 * 700);
}

TEST_F(Tiles, OpacityZeroDrawsNothingAndPreparesNothing) {
  auto picture = imaging::CreateSysBitmap(50, 50, imaging::PixelFormatA8R8G8B8);
  auto mt = base::MakeOwned<TMultiTexture6>(FManager.get());
  mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 50, 50), 1, 1);
  mt->Opacity = 0;
  // The return comes before the tiles are built, so an invisible picture takes nothing from the
  // pools.
  mt->Draw({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_TRUE(mt->Tiles.empty());
  mt->Opacity = 255;
  // Draw builds missing tiles itself, even without a renderer; no call of BuildTiles is needed
  // first.
  mt->Draw({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0});
  EXPECT_EQ(mt->Tiles.size(), 1u);
}

TEST_F(Tiles, LoadingChecksItsArguments) {
  auto picture = imaging::CreateSysBitmap(50, 50, imaging::PixelFormatA8R8G8B8);
  auto mt = base::MakeOwned<TMultiTexture6>(FManager.get());
  EXPECT_THROW(mt->LoadBitmap(nullptr, false, base::Rect(0, 0, 1, 1), 1, 1), base::EAbort);
  EXPECT_THROW(mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 0, 10), 1, 1), base::EAbort);
  // The rectangle is one column wider than the 50 pixels of the picture.
  EXPECT_THROW(mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 51, 10), 1, 1), base::EAbort);
  // The view depends on the request: part of a picture is read through a crop, while a grid of
  // more than one cell is read through a tile view that adds borders.
  mt->LoadBitmap(picture.get(), false, base::Rect(10, 5, 30, 25), 1, 1);
  ASSERT_NE(dynamic_cast<imaging::TCropBitmap*>(mt->View.get()), nullptr);
  EXPECT_EQ(mt->View->Width, 20);
  mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 50, 50), 2, 1);
  EXPECT_NE(dynamic_cast<TTileBitmap*>(mt->View.get()), nullptr);
  EXPECT_THROW(base::MakeOwned<TMultiTexture6>(nullptr), base::EAbort);
}

TEST(TileView, CellsGetBordersThatRepeatTheirEdges) {
  auto source = imaging::CreateSysBitmap(100, 50, imaging::PixelFormatA8R8G8B8);
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 100; ++x) source->Row32(y)[x] = Pattern(x, y);
  // Each cell of 50 x 50 gets a border of one pixel on every side, so the view is 2 x 52 wide and
  // 52 high.
  TTileBitmap view(source.get(), 2, 1, false);
  EXPECT_EQ(view.Width, 104);
  EXPECT_EQ(view.Height, 52);
  for (int x = 0; x < 104; ++x)
    EXPECT_EQ(view.IsBorderColumn(x), x == 0 || x == 51 || x == 52 || x == 103) << x;
  // View column to source column: left border, cell, right border, per cell.
  const struct {
    int view, source;
  } columns[] = {{0, 0}, {1, 0}, {50, 49}, {51, 49}, {52, 50}, {53, 50}, {102, 99}, {103, 99}};
  // Columns 51 and 52 touch in the view but belong to different cells, so they repeat source
  // columns 49 and 50. Filtering at a cell's edge therefore never picks up the neighbouring cell.
  for (const auto& c : columns) EXPECT_EQ(view.SourceColumn(c.view), c.source) << c.view;
  EXPECT_EQ(view.SourceRow(0), 0);
  EXPECT_EQ(view.SourceRow(51), 49);

  uint32_t row[104];
  // The second argument is the buffer's highest index, not its length, and the result is in bytes.
  // View row 10 is source row 9, because the top border comes first.
  EXPECT_EQ(view.GetPixels(reinterpret_cast<uint8_t*>(row), sizeof row - 1, 0, 0, 10, 104), 104 * 4);
  // Filtering between the edge and this border then fades alpha alone; a black border would darken
  // the rim.
  EXPECT_EQ(row[0], Pattern(0, 9) & 0x00FFFFFF);  // transparent, the edge's colour
  EXPECT_EQ(row[1], Pattern(0, 9));
  EXPECT_EQ(row[51], Pattern(49, 9) & 0x00FFFFFF);
  EXPECT_EQ(row[52], Pattern(50, 9) & 0x00FFFFFF);
  EXPECT_EQ(row[53], Pattern(50, 9));
  view.GetPixels32(row, 103, 0, 0, 0, 104);  // a border row
  // Column 20 lies inside a cell, but a border row is transparent along its whole length.
  EXPECT_EQ(row[20], Pattern(19, 0) & 0x00FFFFFF);

  // At 24 bits the borders equal the edge pixels.
  auto rgb = source->GetAs(imaging::PixelFormatR8G8B8, imaging::TSysBitmap::StaticClass());
  TTileBitmap view24(static_cast<imaging::TSysBitmap*>(rgb.get()), 2, 1, false);
  uint8_t bytes[104 * 3];
  view24.GetPixels(bytes, sizeof bytes - 1, 0, 0, 0, 104);
  // The format has no alpha to make a border transparent, so it can only repeat the edge's three
  // bytes.
  EXPECT_EQ(0, std::memcmp(bytes, bytes + 3, 3));
  EXPECT_EQ(0, std::memcmp(bytes + 51 * 3, bytes + 50 * 3, 3));

  // A position outside and a buffer too small fail the assertion.
  EXPECT_THROW(view.GetPixels(reinterpret_cast<uint8_t*>(row), sizeof row - 1, 0, 104, 0, 1), base::EAbort);
  EXPECT_THROW(view.GetPixels(reinterpret_cast<uint8_t*>(row), 15, 0, 0, 0, 5), base::EAbort);
  EXPECT_THROW(view.GetPixels(reinterpret_cast<uint8_t*>(row), sizeof row - 1, -1, 0, 0, 5), base::EAbort);
  // The count is cut to the row.
  EXPECT_EQ(view.GetPixels(reinterpret_cast<uint8_t*>(row), sizeof row - 1, 0, 100, 0, 50), 16);
}

TEST(TileView, GridsOfShowInputAreCut) {
  // Counts below 1 become 1, giving 10 + 2 by 6 + 2. Counts above the size stop at one pixel per
  // cell: 10 x 3 by 6 x 3. With 3 columns the width is 10 + 3 x 2 = 16, so the remainder of 10 / 3
  // is not lost.
  auto source = imaging::CreateSysBitmap(10, 6, imaging::PixelFormatA8R8G8B8);
  const struct {
    int columns, rows, width, height;
  } cases[] = {{0, -3, 12, 8}, {1000, 1000, 30, 18}, {3, 2, 16, 10}};
  for (const auto& c : cases) {
    TTileBitmap v(source.get(), c.columns, c.rows, false);
    EXPECT_EQ(v.Width, c.width);
    EXPECT_EQ(v.Height, c.height);
    // Uneven cells must not lead past the source either, since these results are used as pixel
    // positions.
    for (int x = 0; x < v.Width; ++x) EXPECT_LT(v.SourceColumn(x), 10);
    for (int y = 0; y < v.Height; ++y) EXPECT_LT(v.SourceRow(y), 6);
  }
}

TEST_F(Tiles, LevelZeroRepeatsTheEdgesOutsideThePicture) {
  auto picture = imaging::CreateSysBitmap(10, 10, imaging::PixelFormatA8R8G8B8);
  for (int y = 0; y < 10; ++y)
    for (int x = 0; x < 10; ++x) picture->Row32(y)[x] = Pattern(x, y);
  auto mt = base::MakeOwned<TMultiTexture6>(FManager.get());
  mt->LoadBitmap(picture.get(), false, base::Rect(0, 0, 10, 10), 1, 1);
  mt->BuildTiles();
  ASSERT_EQ(mt->Tiles.size(), 1u);
  TTextureTile* tile = mt->Tiles[0];
  ASSERT_EQ(tile->TextureWidth, 64);
  auto level = imaging::CreateSysBitmap(64, 64, imaging::PixelFormatA8R8G8B8);
  tile->FillLevel0(level.get());
  EXPECT_FALSE(tile->NeedsUpload);
  // The tile starts at (-1, -1), so level pixel x is picture pixel x - 1, held within 0 to 9. The
  // tile uses only 12 x 12 pixels, yet the rest is filled too, so smaller mip levels do not mix in
  // stray colours.
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x)
      ASSERT_EQ(level->Row32(y)[x], Pattern(std::clamp(x - 1, 0, 9), std::clamp(y - 1, 0, 9))) << x << "," << y;
  // A stop from the load call-back leaves the tile to be filled again.
  tile->NeedsUpload = true;
  // In this mode the call-back asks for a stop, which ends the filling early.
  imaging::SetLoadCallBackMode(3);
  // Clearing the level removes the first filling's pixels, so the zero checked below shows that
  // nothing was written.
  level->FillRect(base::Rect(0, 0, 64, 64), 0);
  tile->FillLevel0(level.get());
  // The mode is not part of the fixture, so leaving it set would stop loading in later tests as
  // well.
  imaging::SetLoadCallBackMode(0);
  EXPECT_TRUE(tile->NeedsUpload);
  EXPECT_EQ(level->Row32(5)[5], 0u);
}

TEST(DrawerValues, ShowFloatsBecomeClampedIntegers) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const struct {
    double v;
    int32_t r;
  } cases[] = {{nan, 0}, {127.5, 128}, {126.5, 126}, {-4, 0}, {1e10, 255}, {-1e10, 0}, {254.49, 254}};
  // Halves go to the even neighbour, so 127.5 gives 128 but 126.5 gives 126. The value 1e10 does
  // not fit 32 bits and must be limited before it is converted, and NaN, which fails every
  // comparison, has to end as 0.
  for (const auto& c : cases) EXPECT_EQ(RoundClamp(c.v, 0, 255), c.r) << c.v;
  EXPECT_EQ(MultiTextureKey(2, 4, 1), "MultiTexID: 2:4:1");
}

// Uses a whole drawer without a device: drawing fills the cache and builds tiles although nothing
// reaches a screen.
class DrawerCache : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseBackend(TWindowBackend::Null));
    FDrawer = base::MakeOwned<T3DDrawer>();
    FPicture = MakePicture(64, 32, Pattern);
  }
  void TearDown() override {
    FPicture.reset();
    FDrawer.reset();
  }
  // The cache hangs on the tags of the picture's store, not on the image or the drawer, which is
  // why it can outlive both a FreeImage and a drawer. Null means that nothing has been cached yet.
  TTextureStore2* Cache() {
    int32_t i;
    base::TList& tags = FPicture->Store()->Tags();
    return tags.FindClass<TTextureStore2>(i) ? static_cast<TTextureStore2*>(tags.Get(i)) : nullptr;
  }
  void Draw(int32_t level, int32_t columns, int32_t rows) {
    TImageDrawParams p = DefaultImageDrawParams;
    p.MipLevel = level;
    p.Columns = columns;
    p.Rows = rows;
    FDrawer->DrawImage(FPicture.get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
  }
  base::TOwned<T3DDrawer> FDrawer;
  base::TOwned<imaging::TImage> FPicture;
};

TEST_F(DrawerCache, OneMultiTexturePerLevelAndGrid) {
  Draw(0, 1, 1);
  Draw(0, 1, 1);
  ASSERT_NE(Cache(), nullptr);
  // The second draw has the same level and grid, so it must find the first entry instead of adding
  // one.
  ASSERT_EQ(Cache()->Items.size(), 1u);
  EXPECT_EQ(Cache()->Items[0]->Key, "MultiTexID: 0:1:1");
  // Grids below 1 count as 1; beyond the picture's size they are cut.
  Draw(0, 0, -2);
  Draw(0, 2, 2);
  Draw(1, 1, 1);
  // The picture is 64 pixels wide, so 500 columns become 64 before the key is made. Requests
  // beyond the limit thus share one entry.
  Draw(0, 500, 1);
  ASSERT_EQ(Cache()->Items.size(), 4u);
  EXPECT_EQ(Cache()->Items[1]->Key, "MultiTexID: 0:2:2");
  EXPECT_EQ(Cache()->Items[2]->Key, "MultiTexID: 1:1:1");
  EXPECT_EQ(Cache()->Items[3]->Key, "MultiTexID: 0:64:1");
  // Level 1 holds the halved picture.
  EXPECT_EQ(Cache()->Items[2]->Texture->View->Width, 32);
  EXPECT_EQ(Cache()->Find("MultiTexID: 0:2:2"), Cache()->Items[1]);
  // Keys are compared with regard to case.
  EXPECT_EQ(Cache()->Find("multitexid: 0:2:2"), nullptr);

  // FreeImage frees what hangs on the image itself; the store's cache stays.
  FPicture->Tags().Add(new TTextureStore2());
  FDrawer->FreeImage(FPicture.get());
  int32_t i;
  EXPECT_FALSE(FPicture->Tags().FindClass<TTextureStore2>(i));
  EXPECT_EQ(Cache()->Items.size(), 4u);
  // Null is accepted and does nothing.
  FDrawer->FreeImage(nullptr);
}

TEST_F(DrawerCache, EntriesOfAGoneDrawerAreMadeAgain) {
  Draw(0, 1, 1);
  FDrawer.reset();
  ASSERT_EQ(Cache()->Items.size(), 1u);
  // The drawer's end clears the manager in textures that live on in the store; otherwise they
  // would point at a freed object.
  EXPECT_EQ(Cache()->Items[0]->Texture->Manager, nullptr);
  FDrawer = base::MakeOwned<T3DDrawer>();
  Draw(0, 1, 1);
  // The orphaned entry is replaced under its key, not joined by a second one.
  ASSERT_EQ(Cache()->Items.size(), 1u);
  EXPECT_EQ(Cache()->Items[0]->Texture->Manager, FDrawer->TextureManager());
  EXPECT_EQ(Cache()->Items[0]->Texture->Tiles.size(), 1u);
}

TEST_F(DrawerCache, ParamsReachTheMultiTexture) {
  TImageDrawParams p = DefaultImageDrawParams;
  TMultiTexture6* mt = FDrawer->GetImageTexture(FPicture.get(), p);
  // 2.55 has no exact binary form: 50 % is 127.49999... and gives 127.
  const struct {
    float opacity;
    uint8_t alpha;
  } cases[] = {{100, 255}, {50, 127}, {0, 0}, {-3, 0}, {250, 255}, {std::numeric_limits<float>::quiet_NaN(), 0}};
  // Percentages outside 0 to 100 are limited before they become alpha, and NaN counts as
  // invisible.
  for (const auto& c : cases) {
    p.Opacity = c.opacity;
    FDrawer->ApplyImageDrawParams(mt, p);
    EXPECT_EQ(mt->Opacity, c.alpha) << c.opacity;
  }
  p.Filtering = 0;
  p.MipBias = -0.5f;
  p.EdgeAntialiasing = 1;
  FDrawer->ApplyImageDrawParams(mt, p);
  // Filtering 0 selects point sampling but leaves mipmaps on; the two are separate settings.
  EXPECT_TRUE(mt->PointFilter);
  EXPECT_TRUE(mt->Mipmapped);
  EXPECT_EQ(mt->MipLodBias, -0.5f);
  EXPECT_TRUE(mt->EdgeAntialiasing);
}

TEST_F(DrawerCache, BoxesFramesAndPresentation) {
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.FillKind = 9;
  // An unknown fill kind is refused even though no renderer is there to draw it.
  EXPECT_THROW(FDrawer->DrawBox({0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, box), base::EAbort);

  // Centred, halves to even; an empty draw rectangle keeps the last one.
  FDrawer->SetClipRect(base::Rect(0, 0, 801, 600));
  FDrawer->SetPresentationSize(800, 600);
  // The spare column gives a margin of 1 / 2 = 0.5, which goes to 0.
  EXPECT_EQ(FDrawer->PresentationRect(), base::Rect(0, 0, 800, 600));
  FDrawer->SetClipRect(base::Rect(0, 0, 803, 601));
  FDrawer->SetPresentationSize(800, 600);
  // The margins are 3 / 2 = 1.5, which goes to 2, and 1 / 2 = 0.5, which goes to 0.
  EXPECT_EQ(FDrawer->PresentationRect(), base::Rect(2, 0, 802, 600));
  FDrawer->SetClipRect(base::TRect{});
  FDrawer->SetPresentationSize(320, 200);
  EXPECT_EQ(FDrawer->PresentationRect(), base::Rect(2, 0, 802, 600));

  base::TRect cell = base::Rect(10, 0, 20, 10);
  FDrawer->AdjustRect(cell, 1, 2);
  EXPECT_EQ(cell, base::Rect(13, 5, 23, 15));

  // A ready event without a renderer is a contract violation.
  EXPECT_THROW(FDrawer->RendererReadyEvent(FDrawer->Screen()), base::EAbort);
  EXPECT_FALSE(FDrawer->Ready);

  // Not capturing: nothing is copied and the answer is yes.
  auto bitmap = imaging::CreateSysBitmap(2, 2, imaging::PixelFormatR8G8B8);
  bitmap->FillRect(base::Rect(0, 0, 2, 2), 0xFF123456);
  EXPECT_TRUE(FDrawer->CopyBackBuffer(bitmap.get()));
  // The first byte is blue, 0x56 of the fill colour, so the bitmap was left untouched.
  EXPECT_EQ(bitmap->Row(1)[0], 0x56);
  FDrawer->Capturing = true;
  // Once capturing is on, the copy is really attempted and fails, as there is no back buffer.
  EXPECT_FALSE(FDrawer->CopyBackBuffer(bitmap.get()));
}

// The loader prepares the store for the next slide while the engine draws
// it on this one: the tag list grows while read, and the two threads share
// the pools.
TEST(ThreadsTextureCache, LoaderAndEngineOnOneStore) {
  ASSERT_TRUE(UseBackend(TWindowBackend::Null));
  auto drawer = base::MakeOwned<T3DDrawer>();
  auto picture = MakePicture(600, 300, Pattern);
  std::atomic<bool> stop{false};
  std::thread loader([&] {
    // Each column count makes a key of its own, and at 600 pixels wide none is cut. The first has
    // level 1, so it stays apart from the engine's entry at level 0.
    for (int i = 1; i <= 40; ++i) {
      TImageDrawParams p = DefaultImageDrawParams;
      p.Columns = i;
      p.MipLevel = i % 3;
      drawer->PrepareImage(picture.get(), p);
    }
    stop = true;
  });
  int draws = 0;
  // The lower bound makes the engine draw at least five times even if the loader finishes first.
  while (!stop.load() || draws < 5) {
    TImageDrawParams p = DefaultImageDrawParams;
    // The opacity runs from 0 to 99, so the draw that skips the tiles takes turns with draws that
    // build and use them.
    p.Opacity = float(draws % 100);
    drawer->DrawImage(picture.get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, p);
    ++draws;
  }
  // The tags are read directly below, so the loader has to be finished by then.
  loader.join();
  int32_t i;
  base::TList& tags = picture->Store()->Tags();
  ASSERT_TRUE(tags.FindClass<TTextureStore2>(i));
  // Forty grids of the loader and the one the engine draws.
  EXPECT_EQ(static_cast<TTextureStore2*>(tags.Get(i))->Items.size(), 41u);
  // The picture's store holds textures whose tiles belong to the drawer's pools, so it is released
  // while the drawer still exists.
  picture.reset();
  drawer.reset();
}

}  // namespace
}  // namespace zel::render::testing
