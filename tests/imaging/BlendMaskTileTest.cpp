#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/SysImage.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using test::Pixel32;

TOwned<TSysBitmap> Make32(int w, int h) { return CreateSysBitmap(w, h, PixelFormatA8R8G8B8); }
TOwned<TSysBitmap> Make24(int w, int h) { return CreateSysBitmap(w, h, PixelFormatR8G8B8); }

void Put24(TSysBitmap& b, int x, int y, uint8_t blue, uint8_t green, uint8_t red) {
  uint8_t* p = b.Row(y) + 3 * x;
  p[0] = blue, p[1] = green, p[2] = red;
}

bool StopAtOnce(void*, float) { return false; }

// ---- the blend table ----

TEST(ThreadsBlendTable, BuiltOnceFromAnyThread) {
  std::vector<std::thread> threads;
  std::vector<const TBlendEntry*> seen(6);
  for (int i = 0; i < 6; ++i)
    threads.emplace_back([i, &seen] {
      InitBlendTable();
      seen[size_t(i)] = BlendTable();
    });
  for (auto& t : threads) t.join();
  for (const TBlendEntry* t : seen) EXPECT_EQ(t, BlendTable());
  ASSERT_TRUE(BlendTableBuilt());
}

TEST(BlendTable, EntriesFollowTheirFormulas) {
  InitBlendTable();
  const TBlendEntry* table = BlendTable();
  ASSERT_NE(table, nullptr);
  for (int dA = 0; dA < 256; ++dA)
    for (int sA = 0; sA < 256; ++sA) {
      const TBlendEntry& e = table[dA * 256 + sA];
      const int alpha = 255 - (255 - dA) * (255 - sA) / 255;
      ASSERT_EQ(e.Alpha, alpha);
      ASSERT_EQ(e.DstWeight, dA * (255 - sA) / 255);
      if (alpha == 0) {
        ASSERT_EQ(e.Reciprocal, 0);
        ASSERT_EQ(e.InvAlpha, 0.0f);
      } else {
        const int r = int(std::nearbyint(1048576.0 / alpha));
        ASSERT_EQ(e.Reciprocal, r == 4112 ? 4113 : r) << alpha;
        ASSERT_FLOAT_EQ(e.InvAlpha, 1.0f / alpha);
      }
    }
  EXPECT_EQ(table[255 * 256 + 255].Reciprocal, 4113);
  EXPECT_EQ(table[0].Alpha, 0);
}

TEST(BlendRow32, FastFormEqualsTheTableForEveryAlphaPair) {
  std::mt19937 rng(7);
  std::vector<uint32_t> source(65536 + 5), plain(source.size()), fast(source.size());
  for (int round = 0; round < 3; ++round) {
    for (size_t i = 0; i < source.size(); ++i) {
      const uint32_t dA = (i >> 8) & 255, sA = i & 255;
      source[i] = (sA << 24) | (rng() & 0xFFFFFF);
      plain[i] = fast[i] = (dA << 24) | (rng() & 0xFFFFFF);
    }
    // An odd count and an odd start exercise the vector tail and head.
    BlendRow32Plain(plain.data() + 1, source.data() + 1, int32_t(source.size()) - 1);
    BlendRow32Fast(fast.data() + 1, source.data() + 1, int32_t(source.size()) - 1);
    for (size_t i = 0; i < source.size(); ++i) ASSERT_EQ(fast[i], plain[i]) << i;
  }
}

TEST(BlendRow32, SkipCopyAndTableCases) {
  for (auto blend : {BlendRow32Plain, BlendRow32Fast}) {
    const uint32_t d = 0xFF204060, s = 0x80C0A080;
    uint32_t row[4] = {d, d, 0x00123456, d};
    const uint32_t src[4] = {s, 0x00FFFFFF, 0x20ABCDEF, 0xFFFFFFFF};
    blend(row, src, 4);
    // 128 over 255: alpha 255, colours ((127 × d + 128 × s) × 4113) shr 20.
    auto ch = [](int dc, int sc) { return uint32_t(((127 * dc + 128 * sc) * 4113) >> 20); };
    EXPECT_EQ(row[0], 0xFF000000u | ch(0x20, 0xC0) << 16 | ch(0x40, 0xA0) << 8 | ch(0x60, 0x80));
    EXPECT_EQ(row[1], d);            // transparent source: skipped
    EXPECT_EQ(row[2], 0x20ABCDEFu);  // empty destination: copied
    EXPECT_EQ(row[3], 0xFFFFFFFFu);  // opaque white: copied exactly
  }
}

TEST(AlphaBlit32To32, ClipsToBothBitmaps) {
  auto d = Make32(4, 4);
  d->FillRect(Rect(0, 0, 4, 4), 0xFF000000);
  auto s = Make32(3, 3);
  s->FillRect(Rect(0, 0, 3, 3), 0xFFFFFFFF);
  EXPECT_TRUE(AlphaBlit32To32(d.get(), 2, -1, 10, 10, s.get(), 0, 0));
  int white = 0;
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) white += Pixel32(*d, x, y) == 0xFFFFFFFF;
  EXPECT_EQ(white, 4);  // columns 2, 3 of rows 0, 1
  EXPECT_EQ(Pixel32(*d, 2, 1), 0xFFFFFFFFu);
  EXPECT_FALSE(AlphaBlit32To32(d.get(), 4, 0, 3, 3, s.get(), 0, 0));
  EXPECT_FALSE(AlphaBlit32To32(d.get(), 0, 0, 3, 3, s.get(), 3, 0));
  EXPECT_FALSE(AlphaBlit32To32(d.get(), 0, 0, -3, 3, s.get(), 0, 0));
}

// ---- the other blits ----

TEST(AlphaBlit32To24, TruncatesTowardZero) {
  struct Case {
    uint8_t D, S, A, Expect;
  };
  const Case cases[] = {
      {0, 255, 128, 127},   // 255 × 128 / 256 = 127.5
      {200, 0, 128, 100},   // -100
      {100, 99, 255, 100},  // -255 / 256 truncates to 0, not -1
      {100, 0, 0, 100},     // alpha 0 leaves it
      {7, 255, 255, 254},   // 248 × 255 / 256 = 247.03
      {0, 255, 255, 254},   // opaque white over black: the division by 256 shows
  };
  for (const Case& c : cases) {
    auto d = Make24(1, 1);
    Put24(*d, 0, 0, c.D, c.D, c.D);
    auto s = Make32(1, 1);
    s->Row32(0)[0] = uint32_t(c.A) << 24 | uint32_t(c.S) * 0x010101u;
    AlphaBlit32To24(d.get(), s.get(), Rect(0, 0, 1, 1), Point(0, 0));
    EXPECT_EQ(d->Row(0)[0], c.Expect) << int(c.D) << " " << int(c.S) << " " << int(c.A);
  }
}

TEST(AlphaBlitOver32, TheFourCases) {
  struct Case {
    uint32_t D, S, Expect;
  };
  const Case cases[] = {
      {0x80102030, 0x00FFFFFF, 0x80102030},  // transparent source
      {0x80102030, 0xFF405060, 0xFF405060},  // opaque source copied
      {0x00102030, 0x40405060, 0x40405060},  // empty destination
      // Opaque destination: c + ((s - c) × sA) shr 8, floored: 100 → 99.
      {0xFF646464, 0xC8636363, 0xFF636363},
      // Composite: e = 192, f = 341; 200 over 100 gives 133.
      {0x80C8C8C8, 0x80646464, 0xC0858585},
  };
  for (const Case& c : cases) {
    auto d = Make32(1, 1);
    d->Row32(0)[0] = c.D;
    auto s = Make32(1, 1);
    s->Row32(0)[0] = c.S;
    AlphaBlitOver32(d.get(), s.get(), Rect(0, 0, 1, 1), Point(0, 0));
    EXPECT_EQ(Pixel32(*d, 0, 0), c.Expect) << std::hex << c.D << " " << c.S;
  }
  // A result alpha of 256 or more counts as 255.
  uint32_t p = 0xFEFFFFFF;
  CompositePixel32(p, 0xFE000000);
  EXPECT_EQ(p >> 24, 255u);
}

TEST(SetAlphaInRect, ClippedAndStoppable) {
  auto b = Make32(4, 3);
  b->FillRect(Rect(0, 0, 4, 3), 0x11223344);
  SetAlphaInRect(b.get(), Rect(2, -5, 10, 2), 0xAB);
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x)
      EXPECT_EQ(Pixel32(*b, x, y), (x >= 2 && y < 2) ? 0xAB223344u : 0x11223344u) << x << "," << y;
  b->OnProgress = {StopAtOnce, nullptr};
  SetAlphaInRect(b.get(), Rect(0, 0, 4, 3), 0);
  EXPECT_EQ(Pixel32(*b, 0, 0), 0x11223344u);
  auto rgb = Make24(2, 2);
  EXPECT_THROW(SetAlphaInRect(rgb.get(), Rect(0, 0, 1, 1), 0), base::EAbort);
}

// ---- masks ----

TEST(Masks, BrightnessOfTwentyFourBitPictures) {
  auto s = Make24(3, 1);
  Put24(*s, 0, 0, 100, 101, 102);  // differences of at most 2: gray
  Put24(*s, 1, 0, 0, 0, 0);        // black gets alpha 1
  Put24(*s, 2, 0, 50, 50, 52);
  auto d = Make32(3, 1);
  MaskFromBrightness24(s.get(), d.get());
  EXPECT_EQ(Pixel32(*d, 0, 0), 0x66FFFFFFu);
  EXPECT_EQ(Pixel32(*d, 1, 0), 0x01FFFFFFu);
  EXPECT_EQ(Pixel32(*d, 2, 0), 0x34FFFFFFu);
  // One pixel with |R - B| = 3 makes the colours source × 255 div alpha.
  Put24(*s, 2, 0, 50, 50, 53);
  MaskFromBrightness24(s.get(), d.get());
  EXPECT_EQ(Pixel32(*d, 0, 0), 0x66000000u | (255u << 16) | ((101u * 255 / 102) << 8) | (100u * 255 / 102));
  EXPECT_EQ(Pixel32(*d, 1, 0), 0x01000000u);
  EXPECT_EQ(Pixel32(*d, 2, 0), 0x35000000u | (255u << 16) | ((50u * 255 / 53) << 8) | (50u * 255 / 53));
  // A stop at the first progress call leaves the target alone.
  auto fresh = Make32(3, 1);
  s->OnProgress = {StopAtOnce, nullptr};
  MaskFromBrightness24(s.get(), fresh.get());
  EXPECT_EQ(Pixel32(*fresh, 0, 0), 0u);
  auto wrongSize = Make32(2, 1);
  s->OnProgress = {};
  EXPECT_THROW(MaskFromBrightness24(s.get(), wrongSize.get()), base::EAbort);
}

TEST(Masks, InPlaceTestsAndFills) {
  auto b = Make32(2, 1);
  b->Row32(0)[0] = 0x00204080;
  b->Row32(0)[1] = 0xFF000000;
  MaskFromBrightness32(b.get(), false);
  EXPECT_EQ(Pixel32(*b, 0, 0), 0x80000000u | (0x20u * 255 / 0x80) << 16 | (0x40u * 255 / 0x80) << 8 | 255u);
  EXPECT_EQ(Pixel32(*b, 1, 0), 0x01000000u);
  MaskFromBrightness32(b.get(), true);
  EXPECT_EQ(Pixel32(*b, 0, 0), 0xFFFFFFFFu);

  bool gray = false;
  auto alpha = Make32(3, 2);
  alpha->FillRect(Rect(0, 0, 3, 2), 0x00646464);
  EXPECT_TRUE(IsAlphaUnused(alpha.get(), gray));
  EXPECT_TRUE(gray);
  alpha->FillRect(Rect(0, 0, 3, 2), 0xFF646464);
  alpha->Row32(1)[2] = 0xFF646467;
  EXPECT_TRUE(IsAlphaUnused(alpha.get(), gray));
  EXPECT_FALSE(gray);
  alpha->Row32(0)[1] = 0x00646464;  // both 0 and 255
  EXPECT_FALSE(IsAlphaUnused(alpha.get(), gray));
  alpha->FillRect(Rect(0, 0, 3, 2), 0);
  alpha->Row32(1)[1] = 0xC8000000;  // one alpha of 200
  EXPECT_FALSE(IsAlphaUnused(alpha.get(), gray));

  // Only pixels with alpha count for a single colour.
  auto single = Make32(3, 1);
  single->Row32(0)[0] = 0x00FF0000;
  single->Row32(0)[1] = 0x80123456;
  single->Row32(0)[2] = 0xFF123456;
  EXPECT_TRUE(IsSingleColor(single.get()));
  single->Row32(0)[0] = 0x01FF0000;
  EXPECT_FALSE(IsSingleColor(single.get()));
  single->FillRect(Rect(0, 0, 3, 1), 0);
  EXPECT_TRUE(IsSingleColor(single.get()));

  single->Row32(0)[1] = 0x80123456;
  FillMaskColor(single.get());
  EXPECT_EQ(Pixel32(*single, 0, 0), 0x00FFFFFFu);
  EXPECT_EQ(Pixel32(*single, 1, 0), 0x80FFFFFFu);
}

TEST(Looks, GrayAndDisabled) {
  auto b = Make32(1, 1);
  b->Row32(0)[0] = 0xC8102030;
  GrayBitmap32(b.get());
  EXPECT_EQ(Pixel32(*b, 0, 0), 0xC8202020u);
  DisabledBitmap32(b.get());
  EXPECT_EQ(Pixel32(*b, 0, 0), 0x32202020u);
  GrayBitmap32(nullptr);
  auto rgb = Make24(1, 1);
  Put24(*rgb, 0, 0, 1, 2, 60);
  DisabledBitmap32(rgb.get());  // not 4 bytes a pixel: nothing
  EXPECT_EQ(rgb->Row(0)[2], 60);
}

// ---- tiling ----

// A tile whose every pixel names its column and row.
TOwned<TSysBitmap> Numbered(int w, int h) {
  auto t = Make32(w, h);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) t->Row32(y)[x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
  return t;
}

TEST(Tiling, OffsetsAreReducedOntoTheGrid) {
  auto tile = Numbered(10, 4);
  struct Case {
    int Offset;
    int FirstColumn;  // the tile column at destination x = left
  };
  // Offset -3 with tile 10: tiles start at left - 3 and left + 7.
  const Case cases[] = {{-3, 3}, {-13, 3}, {0, 0}, {4, 6}, {10, 0}, {23, 7}, {-10, 0}};
  for (const Case& c : cases) {
    auto d = Make32(40, 4);
    TileBitmap32(d.get(), tile.get(), Rect(5, 0, 35, 4), Point(c.Offset, 0), Rect(0, 0, 10, 4));
    for (int x = 5; x < 35; ++x)
      ASSERT_EQ(Pixel32(*d, x, 1) & 0xFF, uint32_t((c.FirstColumn + x - 5) % 10)) << c.Offset << " at " << x;
    EXPECT_EQ(Pixel32(*d, 4, 1), 0u);
    EXPECT_EQ(Pixel32(*d, 35, 1), 0u);
  }
  // Clipped tiling keeps the grid of the whole rectangle.
  auto d = Make32(40, 4);
  TileBitmapClipped(d.get(), tile.get(), Rect(5, 0, 35, 4), Rect(18, 1, 60, 3), Rect(0, 0, 10, 4));
  EXPECT_EQ(Pixel32(*d, 17, 1), 0u);
  EXPECT_EQ(Pixel32(*d, 18, 1), 0xFF000103u);
  EXPECT_EQ(Pixel32(*d, 25, 2), 0xFF000200u);
  EXPECT_EQ(Pixel32(*d, 20, 0), 0u);
  // A tile of part of the source: the rectangle's own pixels.
  auto part = Make32(12, 4);
  TileBitmap32(part.get(), tile.get(), Rect(0, 0, 12, 4), Point(0, 0), Rect(2, 1, 5, 3));
  EXPECT_EQ(Pixel32(*part, 0, 0), 0xFF000102u);
  EXPECT_EQ(Pixel32(*part, 4, 1), 0xFF000203u);
  EXPECT_EQ(Pixel32(*part, 0, 2), 0xFF000102u);
  // An empty tile does nothing.
  TileBitmap32(part.get(), tile.get(), Rect(0, 0, 12, 4), Point(0, 0), Rect(2, 1, 2, 3));
}

TEST(Tiling, ImagesTiledAndFramed) {
  auto tileBitmap = Numbered(3, 2);
  tileBitmap->Row32(1)[2] = 0x80FFFFFF;  // one half-transparent white pixel
  TOwned<TImage> image = CreateImageFromBitmap(tileBitmap.release(), true, u"tile");
  auto tilePixel = [](int col, int row) {
    return col == 2 && row == 1 ? 0x80FFFFFFu : 0xFF000000u | uint32_t(row) << 8 | uint32_t(col);
  };

  // Copied (forced) into 24 bits: cells start on the origin's grid.
  auto d24 = Make24(10, 6);
  DrawImageTiled(d24.get(), Rect(1, 1, 9, 5), image.get(), true, Rect(0, 0, 10, 6));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool in = x >= 1 && x < 9 && y >= 1 && y < 5;
      ASSERT_EQ(Pixel32(*d24, x, y), in ? tilePixel(x % 3, y % 2) | 0xFF000000u : 0xFF000000u) << x << "," << y;
    }
  // Blended into 24 bits: half of 255 over 0.
  auto blended = Make24(10, 6);
  DrawImageTiled(blended.get(), Rect(1, 1, 9, 5), image.get(), false, Rect(0, 0, 10, 6));
  EXPECT_EQ(Pixel32(*blended, 2, 1), 0xFF7F7F7Fu);
  EXPECT_EQ(Pixel32(*blended, 5, 3), 0xFF7F7F7Fu);
  EXPECT_EQ(Pixel32(*blended, 1, 1), 0xFF000000u);

  // Onto empty 32-bit pixels the composite copies; the origin left of the
  // rectangle puts cells at -1, 2, 5, 8.
  auto d32 = Make32(10, 6);
  DrawImageTiled(d32.get(), Rect(0, 0, 10, 6), image.get(), false, Rect(-1, 0, 5, 5));
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 10; ++x) ASSERT_EQ(Pixel32(*d32, x, y), tilePixel((x + 1) % 3, y % 2)) << x << "," << y;
  // The origin right of the rectangle: cells at 4 - 3k.
  auto right = Make32(10, 2);
  DrawImageTiled(right.get(), Rect(0, 0, 10, 2), image.get(), false, Rect(4, 0, 9, 2));
  for (int x = 0; x < 10; ++x) ASSERT_EQ(Pixel32(*right, x, 0), tilePixel((x + 2) % 3, 0)) << x;

  // A destination of another format is worked on in 24 bits and put back.
  auto bgr = CreateSysBitmap(4, 2, PixelFormatB8G8R8);
  DrawImageTiled(bgr.get(), Rect(0, 0, 4, 2), image.get(), false, Rect(0, 0, 4, 2));
  EXPECT_EQ(bgr->Row(1)[6], 127);
  EXPECT_EQ(bgr->Row(1)[8], 127);
  EXPECT_EQ(bgr->Row(0)[0], 0);

  // A 1 × 1 frame: top and left edges one pixel each, the others empty.
  auto f = Make32(5, 5);
  DrawImageFrame(f.get(), Rect(2, 2, 3, 3), image.get(), Rect(0, 0, 5, 5));
  int drawn = 0;
  for (int y = 0; y < 5; ++y)
    for (int x = 0; x < 5; ++x) drawn += Pixel32(*f, x, y) != 0;
  EXPECT_EQ(drawn, 1);
  EXPECT_EQ(Pixel32(*f, 2, 2), 0xFF000000u);
  // A larger frame shows the image's cells from its own corner; the clip cuts it.
  auto g = Make32(8, 8);
  DrawImageFrame(g.get(), Rect(1, 1, 7, 5), image.get(), Rect(0, 0, 8, 4));
  EXPECT_EQ(Pixel32(*g, 1, 1), tilePixel(0, 0));
  EXPECT_EQ(Pixel32(*g, 2, 1), tilePixel(1, 0));
  EXPECT_EQ(Pixel32(*g, 1, 2), tilePixel(0, 1));
  EXPECT_EQ(Pixel32(*g, 6, 2), tilePixel(2, 1));  // the right edge: the frame's last column
  EXPECT_EQ(Pixel32(*g, 6, 3), tilePixel(2, 0));
  EXPECT_EQ(Pixel32(*g, 3, 4), 0u);  // the bottom edge lies outside the clip
  EXPECT_EQ(Pixel32(*g, 3, 2), 0u);  // inside stays empty
}

}  // namespace
}  // namespace zel::imaging
