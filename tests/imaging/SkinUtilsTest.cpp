/*
 * Checks bitmap blits, frames, tiling, hit tests, the two-image animator and nine-patch drawing by
 * painting small in-memory bitmaps and comparing single pixels with values worked out by hand.
 * Direct makes a bitmap, ImageOf turns it into an image, and At reads a pixel in one 32-bit form
 * whatever the format. Many sources store their own coordinates or cell number as the colour, so a
 * wrong pixel tells where it was taken from. Destinations are expected to start at zero, which
 * lets untouched pixels be told from drawn ones.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "imaging/SysImage.h"
#include "imaging/kxBitmapUtils.h"
#include "imaging/kxNinePatchUtils.h"

namespace zel::imaging {
namespace {

using base::MakeOwned;
using base::TOwned;

TOwned<TDirectBitmap> Direct(int w, int h, TPixelFormat* format) { return MakeOwned<TDirectBitmap>(w, h, format); }

// Returns 32-bit pixels unchanged. The 24-bit ones are put together from bytes in blue, green, red
// order with alpha set to 255, so expected values for them must begin with 0xFF.
uint32_t At(const TDirectBitmap& b, int x, int y) {
  if (b.PixelFormat->BytesPerPixel == 4) return b.Row32(y)[x];
  const uint8_t* p = b.Row(y) + 3 * x;
  return 0xFF000000u | p[2] << 16 | p[1] << 8 | p[0];
}

// Gives up the owning pointer, so the image is what keeps the bitmap alive afterwards. A test that
// still needs the pixels must read them before this call.
TOwned<TImage> ImageOf(TOwned<TDirectBitmap> b, const char16_t* name = u"img") {
  return CreateImageFromBitmap(b.release(), true, name);
}

// ---- bitmap utilities ----

TEST(BitmapUtils, AlphaBlitAndFrames) {
  auto d = Direct(2, 1, PixelFormatR8G8B8);
  auto s = Direct(2, 1, PixelFormatA8R8G8B8);
  s->Row32(0)[0] = 0x80FFFFFF;
  s->Row32(0)[1] = 0x00FFFFFF;
  // The 5 × 5 rectangle is larger than both 2 × 1 bitmaps, so the blit has to clip. White at alpha
  // 128 over black gives 255 × 128 / 256 = 127, and alpha 0 leaves the black pixel.
  AlphaBlitDirect32To24(d.get(), s.get(), Rect(0, 0, 5, 5), Point(0, 0));
  EXPECT_EQ(At(*d, 0, 0), 0xFF7F7F7Fu);
  EXPECT_EQ(At(*d, 1, 0), 0xFF000000u);
  // With the bitmaps swapped, both formats are wrong and the call must throw.
  EXPECT_THROW(AlphaBlitDirect32To24(s.get(), d.get(), Rect(0, 0, 1, 1), Point(0, 0)), base::EAbort);

  // (0, 0, 4, 3): left and top in the first colour, right and bottom in the second.
  auto f = Direct(5, 4, PixelFormatA8R8G8B8);
  DrawFrameRect(f.get(), Rect(0, 0, 4, 3), 0xFF111111, 0xFF222222, Rect(0, 0, 5, 4));
  // Right and bottom are exclusive, so the frame ends at column 3 and row 2. The top-right and
  // bottom-left corners take the second colour, and the dots, inside as well as outside, stay
  // zero.
  const char* expected[4] = {"1112.", "1..2.", "2222.", "....."};
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 5; ++x) {
      const uint32_t want = expected[y][x] == '1' ? 0xFF111111u : expected[y][x] == '2' ? 0xFF222222u : 0u;
      EXPECT_EQ(At(*f, x, y), want) << x << "," << y;
    }
  auto g = Direct(5, 4, PixelFormatA8R8G8B8);
  DrawFrameRect(g.get(), Rect(0, 0, 4, 3), 0xFF111111, 0xFF222222, Rect(0, 0, 2, 2));
  EXPECT_EQ(At(*g, 1, 0), 0xFF111111u);
  EXPECT_EQ(At(*g, 2, 0), 0u);
  // The fill reaches far outside the bitmap. Cut to the clip and to 5 × 4 pixels, it leaves just
  // (3, 3) and (4, 3).
  FillRectClipped(g.get(), -5, -5, 50, 50, 0xFF333333, Rect(3, 3, 9, 9));
  EXPECT_EQ(At(*g, 4, 3), 0xFF333333u);
  EXPECT_EQ(At(*g, 2, 3), 0u);
}

TEST(BitmapUtils, TilesAndImageFrames) {
  auto t = Direct(3, 2, PixelFormatA8R8G8B8);
  // Each pixel holds its column in blue and its row in green, so a tiled pixel names the source
  // cell it came from.
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) t->Row32(y)[x] = 0xFF000000u | uint32_t(y) << 8 | uint32_t(x);
  TOwned<TImage> image = ImageOf(std::move(t));
  // Copied (same format): cells from the origin's corner.
  auto d = Direct(8, 4, PixelFormatA8R8G8B8);
  TileImageInRect(d.get(), Rect(1, 1, 8, 4), image.get(), Rect(2, 0, 10, 10));
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 8; ++x) {
      // The first rectangle bounds the painting and the corner (2, 0) of the second anchors the
      // pattern. Column x shows source column (x - 2) mod 3, written as (x + 1) % 3 to avoid a
      // negative operand: x = 1 gives column 2.
      const uint32_t want = x >= 1 && y >= 1 ? 0xFF000000u | uint32_t(y % 2) << 8 | uint32_t((x + 1) % 3) : 0u;
      ASSERT_EQ(At(*d, x, y), want) << x << "," << y;
    }
  // Blended into 24 bits: an opaque 255 becomes 254 through the division by 256.
  auto white = Direct(2, 2, PixelFormatA8R8G8B8);
  white->FillRect(Rect(0, 0, 2, 2), 0xFFFFFFFF);
  white->Row32(1)[1] = 0x80FFFFFF;
  TOwned<TImage> whiteImage = ImageOf(std::move(white));
  auto rgb = Direct(4, 4, PixelFormatR8G8B8);
  TileImageInRect(rgb.get(), Rect(0, 0, 4, 4), whiteImage.get(), Rect(0, 0, 4, 4));
  EXPECT_EQ(At(*rgb, 0, 0), 0xFFFEFEFEu);
  // (3, 3) falls on tile pixel (1, 1), whose alpha of 128 gives 255 × 128 / 256 = 127 over black.
  EXPECT_EQ(At(*rgb, 3, 3), 0xFF7F7F7Fu);
  // A frame cut from an image of its own size shows the image's border.
  auto border = Direct(6, 4, PixelFormatA8R8G8B8);
  // The row factor 16 exceeds the width of 6, so all 24 values differ.
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x) border->Row32(y)[x] = 0xFF000000u | uint32_t(y * 16 + x);
  TOwned<TImage> borderImage = ImageOf(std::move(border));
  auto framed = Direct(10, 8, PixelFormatA8R8G8B8);
  DrawImageFrameRect(framed.get(), Rect(2, 3, 8, 7), borderImage.get(), Rect(0, 0, 10, 8));
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 10; ++x) {
      const bool inRect = x >= 2 && x < 8 && y >= 3 && y < 7;
      // Only the outermost ring of the 6 × 4 rectangle is drawn. The interior must stay zero even
      // though the source image has pixels there.
      const bool edge = inRect && (x == 2 || x == 7 || y == 3 || y == 6);
      ASSERT_EQ(At(*framed, x, y), edge ? 0xFF000000u | uint32_t((y - 3) * 16 + x - 2) : 0u) << x << "," << y;
    }
}

// A hit needs a nonzero alpha, whatever the colour: transparent white misses, while black at alpha
// 1 hits. An image without alpha is hit everywhere inside its bounds, and points outside or a null
// image give false.
TEST(BitmapUtils, HitTest) {
  auto b = Direct(2, 2, PixelFormatA8R8G8B8);
  b->Row32(0)[0] = 0x00FFFFFF;
  b->Row32(0)[1] = 0x01000000;
  TOwned<TImage> withAlpha = ImageOf(std::move(b));
  EXPECT_FALSE(ImageHitTest(withAlpha.get(), 0, 0));
  EXPECT_TRUE(ImageHitTest(withAlpha.get(), 1, 0));
  EXPECT_FALSE(ImageHitTest(withAlpha.get(), 2, 0));
  EXPECT_FALSE(ImageHitTest(withAlpha.get(), -1, 1));
  TOwned<TImage> opaque = ImageOf(Direct(3, 3, PixelFormatR8G8B8));
  EXPECT_TRUE(ImageHitTest(opaque.get(), 2, 2));
  EXPECT_FALSE(ImageHitTest(opaque.get(), 3, 0));
  EXPECT_FALSE(ImageHitTest(nullptr, 0, 0));
}

TEST(ImageAnimator, PhaseRules) {
  struct Case {
    float Phase;
    bool PingPong, Ease;
    float Expect;
  };
  // Ping-pong drops the whole part and runs up and down within one unit: 1.25 becomes 0.25 and
  // then 0.5. Easing is quadratic in each half: 0.25 gives 2 × 0.25² = 0.125 and 0.75 gives 1 - 2
  // × 0.25² = 0.875. Without ping-pong the phase is held to 0..1, and NaN or infinity gives 0.
  const Case cases[] = {
      {0.5f, true, false, 1.0f},    {1.25f, true, false, 0.5f},  {0.25f, false, true, 0.125f},
      {0.75f, false, true, 0.875f}, {-3.0f, false, false, 0.0f}, {NAN, true, false, 0.0f},
      {7.0f, false, false, 1.0f},   {0.1f, true, false, 0.2f},   {INFINITY, true, true, 0.0f},
  };
  for (const Case& c : cases)
    EXPECT_FLOAT_EQ(AnimatorPhase(c.Phase, c.PingPong, c.Ease), c.Expect) << c.Phase << c.PingPong << c.Ease;
}

TEST(ImageAnimator, CrossFadesTwoPlacedImages) {
  auto a = Direct(10, 10, PixelFormatA8R8G8B8);
  a->FillRect(Rect(0, 0, 10, 10), 0xFF808080);
  auto b = Direct(10, 10, PixelFormatR8G8B8);  // no alpha: copied, opaque
  b->FillRect(Rect(0, 0, 10, 10), 0xFF404040);
  // Stays owned by the test and is only lent to the animator. Being declared before it, the image
  // is destroyed after it.
  TOwned<TImage> ia = ImageOf(std::move(a), u"a");
  TImage* ib = ImageOf(std::move(b), u"b").release();  // kept: the animator frees it

  auto anim = MakeOwned<TImageAnimator>();
  // A phase cannot be set while the slots are empty, and the only slots are 0 and 1.
  EXPECT_THROW(anim->SetPhase(0), base::EAbort);
  EXPECT_THROW(anim->SetImage(2, ia.get(), Point(0, 0), false), base::EAbort);
  anim->SetImage(0, ia.get(), Point(3, 4), false);
  anim->SetImage(1, ib, Point(8, 9), true);
  anim->SetPhase(0.5f);
  // The union of (3, 4, 13, 14) and (8, 9, 18, 19).
  EXPECT_EQ(anim->Origin(), Point(3, 4));
  ASSERT_EQ(anim->Result()->Width, 15);
  ASSERT_EQ(anim->Result()->Height, 15);
  // Each channel is scaled by 128 / 256: alpha 255 becomes 127 and 0x80 becomes 0x40. The second
  // image likewise gives 0x7F202020, and where both lie the two are added, so alpha reaches 0xFE
  // and not 0xFF.
  EXPECT_EQ(At(*anim->Result(), 0, 0), 0x7F404040u);   // first only, weight 128
  EXPECT_EQ(At(*anim->Result(), 14, 14), 0x7F202020u);  // second only
  EXPECT_EQ(At(*anim->Result(), 7, 7), 0xFE606060u);    // both summed
  EXPECT_EQ(At(*anim->Result(), 14, 0), 0u);            // neither
  ASSERT_NE(anim->ResultImage(), nullptr);
  EXPECT_EQ(anim->ResultImage()->Params().Width, 15);

  // Ping-pong at 0.5: the second image at full weight.
  anim->PingPong = true;
  anim->SetPhase(0.5f);
  EXPECT_EQ(At(*anim->Result(), 0, 0), 0u);
  EXPECT_EQ(At(*anim->Result(), 14, 14), 0xFF404040u);
  TOwned<TImage> copy = anim->GetImage();
  ASSERT_NE(copy, nullptr);
  // Redraws the animator's own result with other weights. If GetImage shared its pixels, the copy
  // would change here too.
  anim->SetPhase(0.0f);
  // The copy stays as it was.
  auto* level =
      dynamic_cast<TSysBitmap*>(copy->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, TSysBitmap::StaticClass()));
  ASSERT_NE(level, nullptr);
  EXPECT_EQ(level->Row32(14)[14], 0xFF404040u);
  // Moving a slot re-makes the result at the new size.
  anim->SetImage(1, ia.get(), Point(3, 4), false);
  anim->SetPhase(1.0f);
  EXPECT_EQ(anim->Result()->Width, 10);
}

// ---- nine-patches ----

TEST(NinePatch, CellGeometry) {
  const TRect margins = Rect(10, 10, 10, 10);
  // 30 × 30 into 100 × 40: corners unscaled, edges and centre stretched.
  const TRect dest = Rect(0, 0, 100, 40), src = Rect(0, 0, 30, 30);
  // The last two arguments are the column and then the row, as the wide cell (1, 0) and the tall
  // cell (0, 1) show.
  EXPECT_EQ(NinePatchCell(dest, margins, 0, 0), Rect(0, 0, 10, 10));
  EXPECT_EQ(NinePatchCell(dest, margins, 1, 0), Rect(10, 0, 90, 10));
  EXPECT_EQ(NinePatchCell(dest, margins, 2, 2), Rect(90, 30, 100, 40));
  EXPECT_EQ(NinePatchCell(dest, margins, 0, 1), Rect(0, 10, 10, 30));
  EXPECT_EQ(NinePatchCell(dest, margins, 1, 1), Rect(10, 10, 90, 30));
  EXPECT_EQ(NinePatchCell(src, margins, 1, 1), Rect(10, 10, 20, 20));
  // Margins 20 and 20 on 30: both inner edges at 15, the middle has no size.
  EXPECT_EQ(NinePatchMid(0, 30, 20, 20), 15);
  EXPECT_EQ(NinePatchEdge(0, 30, 20, 20, 1), 15);
  EXPECT_EQ(NinePatchEdge(0, 30, 20, 20, 2), 15);
  EXPECT_TRUE(IsRectEmpty(NinePatchCell(Rect(0, 0, 30, 30), Rect(20, 20, 20, 20), 1, 1)));
  // Margins 100 and -100 put the inner edges at 105 and 110, beyond the span 5..10, so the result
  // is held at 10. With the signs swapped they lie below the span and it is held at 5.
  EXPECT_EQ(NinePatchMid(5, 10, 100, -100), 10);
  EXPECT_EQ(NinePatchMid(5, 10, -100, 100), 5);
}

TEST(NinePatch, DrawsCornersEdgesAndCentre) {
  // 30 × 30: every cell one colour, the centre uniform.
  auto pic = Direct(30, 30, PixelFormatA8R8G8B8);
  // The cells are numbered 1 to 9 row by row, which keeps 0 free to mean undrawn.
  for (int row = 0; row < 3; ++row)
    for (int col = 0; col < 3; ++col)
      pic->FillRect(Rect(col * 10, row * 10, col * 10 + 10, row * 10 + 10), 0xFF000000u | uint32_t(row * 3 + col + 1));
  TNinePatch patch;
  AssignNinePatch(patch, pic.get(), Rect(10, 10, 10, 10));
  EXPECT_EQ(patch.Flags & npUniformCenter, npUniformCenter);
  EXPECT_EQ(patch.Bounds, Rect(0, 0, 30, 30));
  auto d = Direct(100, 40, PixelFormatA8R8G8B8);
  DrawNinePatch(d.get(), Rect(0, 0, 100, 40), patch);
  // Column borders lie at 10 and 90 and row borders at 10 and 30. Pixel (95, 35) is thus in row 2,
  // column 2 and must show 9. As each cell has one colour, any blending across a border would
  // show.
  auto cellOf = [](int v, int a, int b) { return v < a ? 0 : v < b ? 1 : 2; };
  for (int y = 0; y < 40; ++y)
    for (int x = 0; x < 100; ++x)
      ASSERT_EQ(At(*d, x, y), 0xFF000000u | uint32_t(cellOf(y, 10, 30) * 3 + cellOf(x, 10, 90) + 1)) << x << "," << y;

  // Equal size reproduces the picture; the clip holds.
  auto same = Direct(30, 30, PixelFormatA8R8G8B8);
  DrawNinePatchClipped(same.get(), Rect(0, 0, 30, 30), Rect(0, 0, 30, 25), patch);
  for (int y = 0; y < 30; ++y)
    for (int x = 0; x < 30; ++x) ASSERT_EQ(At(*same, x, y), y < 25 ? At(*pic, x, y) : 0u) << x << "," << y;

  // A transparent uniform centre leaves the destination alone.
  pic->FillRect(Rect(10, 10, 20, 20), 0x00FFFFFF);
  // Assigned again so that the patch reflects the changed centre.
  AssignNinePatch(patch, pic.get(), Rect(10, 10, 10, 10));
  auto under = Direct(50, 50, PixelFormatA8R8G8B8);
  under->FillRect(Rect(0, 0, 50, 50), 0xFF0000FF);
  DrawNinePatch(under.get(), Rect(0, 0, 50, 50), patch);
  EXPECT_EQ(At(*under, 25, 25), 0xFF0000FFu);
  // The corner is still drawn with cell 1; only the centre is left out.
  EXPECT_EQ(At(*under, 5, 5), 0xFF000001u);

  auto rgb = Direct(4, 4, PixelFormatR8G8B8);
  // The destination must be 32-bit.
  EXPECT_THROW(DrawNinePatch(rgb.get(), Rect(0, 0, 4, 4), patch), base::EAbort);
  ClearNinePatch(patch);
  EXPECT_EQ(patch.Bitmap, nullptr);
  // Drawing a cleared patch does nothing and does not throw.
  DrawNinePatch(under.get(), Rect(0, 0, 50, 50), patch);
  EXPECT_EQ(At(*under, 5, 5), 0xFF000001u);
}

TEST(NinePatch, BilinearStretchOfACell) {
  // Four columns, margins 1 left and right: the centre 0 and 255 stretched to 3.
  auto pic = Direct(4, 1, PixelFormatA8R8G8B8);
  const uint32_t px[4] = {0xFF000010, 0xFF000000, 0xFF0000FF, 0xFF000020};
  std::memcpy(pic->Row(0), px, 16);
  TNinePatch patch;
  AssignNinePatchRect(patch, pic.get(), Rect(0, 0, 4, 1), Rect(1, 0, 1, 0));
  // The centre holds two different colours, so it is not marked as uniform.
  EXPECT_EQ(patch.Flags, 0u);
  auto d = Direct(5, 1, PixelFormatA8R8G8B8);
  DrawNinePatch(d.get(), Rect(0, 0, 5, 1), patch);
  // Fraction 0.5 weighs 32768 (32767.5 to even); 127.5 truncates.
  const uint32_t want[5] = {0xFF000010, 0xFF000000, 0xFF00007F, 0xFF0000FF, 0xFF000020};
  for (int x = 0; x < 5; ++x) EXPECT_EQ(At(*d, x, 0), want[x]) << x;
  // A huge destination rectangle maps only what is visible.
  auto small = Direct(3, 1, PixelFormatA8R8G8B8);
  DrawNinePatch(small.get(), Rect(0, 0, 2000000000, 1), patch);
  EXPECT_EQ(At(*small, 0, 0), 0xFF000010u);
  // A part of a bitmap: the rectangle's own pixels.
  AssignNinePatchRect(patch, pic.get(), Rect(2, 0, 4, 1), Rect(0, 0, 0, 0));
  EXPECT_EQ(patch.Bitmap->Width, 2);
  EXPECT_EQ(patch.Bitmap->Row32(0)[0], 0xFF0000FFu);
  // An empty rectangle leaves the patch without a bitmap, replacing the one assigned before.
  AssignNinePatchRect(patch, pic.get(), Rect(2, 0, 2, 1), Rect(0, 0, 0, 0));
  EXPECT_EQ(patch.Bitmap, nullptr);
}

}  // namespace
}  // namespace zel::imaging
