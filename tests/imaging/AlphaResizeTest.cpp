/*
 * Checks the alpha helpers, the row blends and the bilinear scalers against worked values and
 * plain reference formulas. Division by alpha goes through a shared table that must be built
 * before use and may be asked for by several threads at once. Both scalers map corner to corner:
 * the first and last target pixels land on the first and last source pixels. Fractions run from 0
 * to 256 inclusive and blends round down, so the vector and plain forms can be compared byte for
 * byte.
 */
#include <gtest/gtest.h>

#include <cstring>
#include <random>
#include <thread>
#include <vector>

#include "imaging/SysBilinearUtils.h"
#include "imaging/SysBitmapAlphaUtils.h"
#include "imaging/SysBitmapResize.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;

TEST(ThreadsAlphaUtils, DivisionTableIsBuiltOnceFromAnyThread) {
  std::vector<std::thread> threads;
  for (int i = 0; i < 8; ++i) threads.emplace_back(InitAlphaDivTable);
  for (auto& t : threads) t.join();
  // Entries from 1 up follow 65280 div a: 65280 div 128 = 510 and 65280 div 255 = 256. Alpha 0 has
  // no quotient, and its entry is 256. The joins above must come first, so that no thread is still
  // building while the table is read.
  EXPECT_EQ(AlphaDivTable[0], 256);
  EXPECT_EQ(AlphaDivTable[1], 65280);
  EXPECT_EQ(AlphaDivTable[128], 510);
  EXPECT_EQ(AlphaDivTable[255], 256);
}

TEST(AlphaUtils, AlphaFromBlackAndWhiteRenders) {
  struct Case {
    uint32_t Black;                 // $00RRGGBB on black
    uint8_t WhiteB, WhiteG, WhiteR;  // on white
    uint32_t Expected;
  };
  const uint32_t fill = 0x11223344;
  // Alpha is 255 less what a channel gains from black to white: in the third case blue goes from 0
  // to 127, so a = 128. In the last one blue gives 255 - 250 = 5 while green and red give 0, and
  // the pixel takes 5.
  const Case cases[] = {
      {0x000000, 255, 255, 255, fill},                         // fully transparent
      {0x646464, 100, 100, 100, 0xFF646464},                    // opaque
      {0x800000, 127, 127, 255, 0x80FF0000},                    // a = 128, red 128 × 510 >> 8
      {0x000000, 250, 255, 255, 0x05000000},                    // a = 5
  };
  auto black = CreateSysBitmap(4, 1, PixelFormatA8R8G8B8);
  auto white = CreateSysBitmap(4, 1, PixelFormatR8G8B8);
  for (int i = 0; i < 4; ++i) {
    black->Row32(0)[i] = cases[i].Black;
    white->Row(0)[3 * i] = cases[i].WhiteB;
    white->Row(0)[3 * i + 1] = cases[i].WhiteG;
    white->Row(0)[3 * i + 2] = cases[i].WhiteR;
  }
  // The result replaces the black render in place; pixels that come out fully transparent take the
  // fill colour instead.
  AlphaFromBlackWhiteBitmaps(black.get(), white.get(), fill);
  for (int i = 0; i < 4; ++i) EXPECT_EQ(black->Row32(0)[i], cases[i].Expected) << i;
  // Sizes past either bitmap are cut.
  AlphaFromBlackWhite(black.get(), white.get(), 100, 100, fill);
}

TEST(AlphaUtils, UnpremultiplyScanAndNormalize) {
  auto b = CreateSysBitmap(3, 1, PixelFormatA8R8G8B8);
  b->Row32(0)[0] = 0x80404040;
  b->Row32(0)[1] = 0x00123456;
  b->Row32(0)[2] = 0xFF010203;
  UnpremultiplyAlpha(b.get(), 0xDEADBEEF);
  // Each colour is multiplied by the table entry and shifted by 8: 0x40 is 64, and 64 × 510 >> 8 =
  // 127, or 0x7F. Alpha 0 gives the fill whatever the colour was, and alpha 255 multiplies by 256
  // and changes nothing.
  EXPECT_EQ(b->Row32(0)[0], 0x807F7F7Fu);
  EXPECT_EQ(b->Row32(0)[1], 0xDEADBEEFu);
  EXPECT_EQ(b->Row32(0)[2], 0xFF010203u);

  // Nothing is written before the scan, so this relies on a new bitmap starting as zeros.
  auto zero = CreateSysBitmap(2, 2, PixelFormatA8R8G8B8);
  bool allZero = false;
  EXPECT_FALSE(ScanAlpha(zero.get(), allZero));
  EXPECT_TRUE(allZero);
  EXPECT_TRUE(NormalizeAlphaBitmap(zero.get(), 0x12345678));
  EXPECT_EQ(zero->Row32(1)[1], 0x12345678u);
  auto colours = CreateSysBitmap(2, 1, PixelFormatA8R8G8B8);
  // One pixel with colour under zero alpha is enough to make NormalizeAlphaBitmap return false and
  // leave the bitmap as it is.
  colours->Row32(0)[1] = 0x00FFFFFF;
  EXPECT_FALSE(NormalizeAlphaBitmap(colours.get(), 1));
  EXPECT_EQ(colours->Row32(0)[1], 0x00FFFFFFu);
}

// Both row blends against the byte formula, for every factor.
TEST(RowBlend, BothFormsGiveTheByteFormula) {
  std::mt19937 rng(3);
  // The lengths lie below, on and just past multiples of 4 and 16, so block loops and their
  // leftover bytes both run; 0 must write nothing.
  for (int count : {0, 1, 3, 4, 13, 16, 31, 64, 257}) {
    std::vector<uint8_t> s(count), b(count);
    for (int k = 0; k < count; ++k) {
      s[k] = static_cast<uint8_t>(rng());
      b[k] = static_cast<uint8_t>(rng());
    }
    if (count >= 2) {
      // Forces the extreme differences +255 and -255, which random bytes might miss.
      s[0] = 255, b[0] = 0;
      s[1] = 0, b[1] = 255;
    }
    for (int f = 0; f <= 256; ++f) {
      // Different start values for the two outputs make a skipped byte stand out from the expected
      // one.
      std::vector<uint8_t> expect(count), plain(count, 1), vec(count, 2);
      for (int k = 0; k < count; ++k) {
        int diff = s[k] - b[k];
        // Division in C++ cuts towards zero, so negatives are rounded down by hand: a difference
        // of -3 at f = 100 is -300, and -((300 + 255) / 256) = -2, where plain division gives -1.
        int q = diff * f >= 0 ? diff * f / 256 : -((-diff * f + 255) / 256);  // floor
        expect[k] = static_cast<uint8_t>(b[k] + q);
      }
      BlendRow(plain.data(), s.data(), b.data(), count, f);
      BlendRowMMX(vec.data(), s.data(), b.data(), count, f);
      ASSERT_EQ(plain, expect) << count << " f=" << f;
      ASSERT_EQ(vec, expect) << count << " f=" << f;
    }
  }
  // The hook must hold the form that suits the processor, since callers go through the pointer.
  EXPECT_EQ(BlendRowHook, ProcessorHasMMX() ? &BlendRowMMX : &BlendRow);
}

TEST(Stretch, EdgeCasesOfTheCornerMapping) {
  auto row = CreateSysBitmap(2, 1, PixelFormatR8G8B8);
  row->Row(0)[3] = row->Row(0)[4] = row->Row(0)[5] = 255;
  auto three = CreateSysBitmap(3, 1, PixelFormatR8G8B8);
  StretchBilinear24(three.get(), row.get(), Rect(0, 0, 3, 1), Rect(0, 0, 2, 1));
  EXPECT_EQ(three->Row(0)[0], 0);
  // The middle of three columns lies halfway between 0 and 255: 255 × 128 >> 8 = 127.
  EXPECT_EQ(three->Row(0)[3], 127);
  EXPECT_EQ(three->Row(0)[6], 255);

  auto src = CreateSysBitmap(4, 2, PixelFormatR8G8B8);
  test::FillPattern(*src);
  auto five = CreateSysBitmap(5, 2, PixelFormatR8G8B8);
  // The source rectangle is one column wide, so there is no right neighbour to blend with and
  // column 2, at byte 6, fills all five.
  StretchBilinear24(five.get(), src.get(), Rect(0, 0, 5, 2), Rect(2, 0, 3, 2));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(std::memcmp(five->Row(y) + 3 * x, src->Row(y) + 6, 3), 0);

  // Partly outside the destination: only the visible columns are written.
  auto dst = CreateSysBitmap(3, 1, PixelFormatR8G8B8);
  dst->FillRect(Rect(0, 0, 3, 1), 0xFF0A0A0A);
  // The mapping follows the whole rectangle, not its visible part: columns 0 and 1 show the second
  // and third of three stretched pixels, 127 and 255. Column 2 lies outside and keeps its 10.
  StretchBilinear24(dst.get(), row.get(), Rect(-1, 0, 2, 1), Rect(0, 0, 2, 1));
  EXPECT_EQ(dst->Row(0)[0], 127);
  EXPECT_EQ(dst->Row(0)[3], 255);
  EXPECT_EQ(dst->Row(0)[6], 10);
  StretchBilinear24(dst.get(), row.get(), Rect(10, 0, 12, 1), Rect(0, 0, 2, 1));  // nothing

  auto clear = CreateSysBitmap(3, 3, PixelFormatA8R8G8B8);
  clear->FillRect(Rect(0, 0, 3, 3), 0x00FFFFFF);
  auto out = CreateSysBitmap(4, 4, PixelFormatA8R8G8B8);
  // With alpha 0 throughout, the last argument shows through alone and the hidden white must not
  // leak in.
  StretchBilinear32(out.get(), clear.get(), Rect(0, 0, 4, 4), Rect(0, 0, 3, 3), 0xFF00FF00);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(out->Row32(y)[x], 0xFF00FF00u);
}

TEST(BilinearResize, TableAndEdgeCases) {
  std::vector<TBilinearEntry> t;
  BuildBilinearTable(t, 3, 2);
  ASSERT_EQ(t.size(), 3u);
  EXPECT_EQ(t[1].Index, 0u);
  EXPECT_EQ(t[1].Frac, 128);
  // The last position is exactly 1.0 but is stored as index 0 with fraction 256, so that Index + 1
  // stays inside the two source pixels.
  EXPECT_EQ(t[2].Index, 0u);
  EXPECT_EQ(t[2].Frac, 256);

  auto two = CreateSysBitmap(2, 2, PixelFormatA8R8G8B8);
  test::FillPattern(*two, 5);
  auto nine = CreateSysBitmap(3, 3, PixelFormatA8R8G8B8);
  BilinearResize32(GetBitmapParams(nine.get()), GetBitmapParams(two.get()));
  for (int y : {0, 2})
    EXPECT_EQ(nine->Row32(y)[2], two->Row32(y / 2)[1]) << "the last column is source column 1";

  // A source one pixel wide has no right neighbour, so each row's single pixel is repeated.
  auto column = CreateSysBitmap(1, 3, PixelFormatA8R8G8B8);
  column->Row32(0)[0] = 0x01020304;
  column->Row32(1)[0] = 0x05060708;
  column->Row32(2)[0] = 0x090A0B0C;
  auto wide = CreateSysBitmap(4, 3, PixelFormatA8R8G8B8);
  BilinearResize32(GetBitmapParams(wide.get()), GetBitmapParams(column.get()));
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 4; ++x) EXPECT_EQ(wide->Row32(y)[x], column->Row32(y)[0]);

  auto src = CreateSysBitmap(5, 4, PixelFormatA8R8G8B8);
  test::FillPattern(*src, 8);
  auto line = CreateSysBitmap(5, 1, PixelFormatA8R8G8B8);
  BilinearResize32(GetBitmapParams(line.get()), GetBitmapParams(src.get()));
  EXPECT_EQ(std::memcmp(line->Row(0), src->Row(0), 20), 0) << "height 1 takes row 0";

  // A single row and a single pixel go through the intermediate row.
  auto dot = CreateSysBitmap(1, 1, PixelFormatA8R8G8B8);
  dot->Row32(0)[0] = 0xCAFEBABE;
  auto block = CreateSysBitmap(3, 2, PixelFormatA8R8G8B8);
  BilinearResize32(GetBitmapParams(block.get()), GetBitmapParams(dot.get()));
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 3; ++x) EXPECT_EQ(block->Row32(y)[x], 0xCAFEBABEu);
}

// The resize written out directly: vertical blend of the two rows, then the
// horizontal lerp, both with floor division.
uint8_t ResizeRef(const TSysBitmap& s, int dw, int dh, int x, int y, int k) {
  auto lerp = [](int a, int b, int f) { return a + (((b - a) * f) >> 8); };
  // A target height of 1 would divide by zero, so the step becomes 0 and row 0 is taken.
  const double e = dh < 2 ? 0 : double(s.Height - 1) / (dh - 1);
  const int index = int(std::trunc(e * y));
  // From 9 rows to 23 the step is 8 / 22, so row 1 has index 0 and g = 93. A fraction close to 1
  // can round up to 256, which gives the next row in full.
  const int g = int(std::nearbyint((e * y - index) * 256));
  const int next = index + 1 < s.Height ? index + 1 : index;
  std::vector<TBilinearEntry> t;
  BuildBilinearTable(t, dw, s.Width);
  const TBilinearEntry c = t[size_t(x)];
  auto at = [&](int row, int col) { return s.Row(row)[col * 4 + k]; };
  // The order matters, as each lerp rounds down: blending across first could differ by one.
  const int a = lerp(at(index, c.Index), at(next, c.Index), g);
  const int b = c.Index + 1 < uint32_t(s.Width) ? lerp(at(index, c.Index + 1), at(next, c.Index + 1), g) : a;
  return static_cast<uint8_t>(lerp(a, b, c.Frac));
}

TEST(BilinearResize, MatchesTheSeparableFormulaUpAndDown) {
  for (auto [W, H, w, h] : {std::array{17, 9, 40, 23}, {40, 23, 17, 9}, {64, 64, 33, 65}, {7, 3, 7, 8}}) {
    SCOPED_TRACE(testing::Message() << W << "x" << H << " -> " << w << "x" << h);
    auto s = CreateSysBitmap(W, H, PixelFormatA8R8G8B8);
    test::FillPattern(*s, W + H);
    auto d = CreateSysBitmap(w, h, PixelFormatA8R8G8B8);
    BilinearResize32(GetBitmapParams(d.get()), GetBitmapParams(s.get()));
    for (int y = 0; y < h; ++y)
      for (int x = 0; x < w; ++x)
        for (int k = 0; k < 4; ++k) ASSERT_EQ(d->Row(y)[4 * x + k], ResizeRef(*s, w, h, x, y, k)) << x << "," << y;
  }
}

TEST(BilinearResize, VectorLerpAgreesWithThePlainForm) {
  std::mt19937 rng(11);
  std::vector<uint8_t> src(4 * 300);
  for (auto& b : src) b = static_cast<uint8_t>(rng());
  for (int width : {1, 2, 3, 4, 5, 7, 8, 99, 256}) {
    std::vector<TBilinearEntry> table(width);
    // An index of at most 298 keeps Index + 1 inside the 300 source pixels, and fractions include
    // 256.
    for (auto& e : table) e = {static_cast<uint32_t>(rng() % 299), static_cast<uint16_t>(rng() % 257)};
    // Eight spare bytes of 7 follow the row, so the comparison also catches one form writing
    // further than the other.
    std::vector<uint8_t> a(4 * width + 8, 7), b(4 * width + 8, 7);
    LerpRow32Plain(a.data(), src.data(), table.data(), width - 1, width);
    LerpRow32(b.data(), src.data(), table.data(), width - 1, width);
    ASSERT_EQ(a, b) << width;
  }
}

}  // namespace
}  // namespace zel::imaging
