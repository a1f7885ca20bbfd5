/*
 * Compares the resampling, half-size and rotation routines, in 24 and 32 bits, with slow reference
 * formulas or with pixel positions known beforehand. Make builds the bitmaps, FillPattern fills
 * them, and each result is read back channel by channel through At. ResampleRef and HalfRef define
 * the exact rounding, so a change of even one unit in the routines fails the tests. Wrong formats
 * or sizes are expected to throw.
 */
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/SysBitmapUtils.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using test::FillPattern;

TOwned<TSysBitmap> Make(int w, int h, int bpp) {
  return CreateSysBitmap(w, h, bpp == 4 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8);
}

uint8_t At(const TSysBitmap& b, int x, int y, int k) { return b.Row(y)[x * b.BytesPerPixel() + k]; }

// Compares only the pixel bytes of each row, so padding at a row's end cannot make equal bitmaps
// differ.
bool SameBytes(const TSysBitmap& a, const TSysBitmap& b) {
  if (a.Width != b.Width || a.Height != b.Height || a.BytesPerPixel() != b.BytesPerPixel()) return false;
  for (int y = 0; y < a.Height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width) * a.BytesPerPixel()) != 0) return false;
  return true;
}

// The resampling formula written out once, with every neighbour clamped.
uint8_t ResampleRef(const TSysBitmap& s, int w, int h, int i, int j, int k) {
  const int64_t W = s.Width, H = s.Height;
  // Positions are 16.16 fixed point and start half a pixel in. The step is truncated before it is
  // multiplied by the index, and that order is part of the expected result. All of it is 64-bit so
  // that wide sources fit.
  const int64_t X = 32768 + i * (((W - 1) * 65536) / w), Y = 32768 + j * (((H - 1) * 65536) / h);
  const int64_t x0 = X >> 16, y0 = Y >> 16, fx = X & 65535, fy = Y & 65535;
  // Enlarging can reach the last column, where no right neighbour exists. For 3 to 5 pixels the
  // step is 26214, so i = 4 gives 137624, which is column 2, and the neighbour is clamped to 2.
  const int64_t x1 = x0 + 1 >= W ? x0 : x0 + 1, y1 = y0 >= H - 1 ? y0 : y0 + 1;
  // Each row's weight is split by subtracting the right share from the whole, so truncating t0 or
  // t1 loses nothing from the sum.
  const int64_t wy0 = 65536 - fy, wy1 = fy + 1, t0 = (wy0 * fx) >> 16, t1 = (wy1 * fx) >> 16;
  const int64_t v = (wy0 - t0) * At(s, int(x0), int(y0), k) + t0 * At(s, int(x1), int(y0), k) +
                    (wy1 - t1) * At(s, int(x0), int(y1), k) + t1 * At(s, int(x1), int(y1), k);
  return static_cast<uint8_t>(v >> 16);
}

TEST(Resample, MatchesTheFixedPointFormula) {
  for (int bpp : {3, 4}) {
    // The sizes cover shrinking, enlarging, no change, and sources one pixel wide or high, where
    // the step is 0.
    for (auto [W, H, w, h] : {std::array{7, 5, 13, 3}, {10, 10, 10, 10}, {9, 4, 2, 7}, {1, 1, 4, 3}, {3, 1, 5, 2}}) {
      SCOPED_TRACE(testing::Message() << bpp << ": " << W << "x" << H << " -> " << w << "x" << h);
      auto s = Make(W, H, bpp);
      FillPattern(*s, W * 31 + h);
      auto d = Make(w, h, bpp);
      if (bpp == 4) ResampleBitmap32(s.get(), d.get());
      else ResampleBitmap24(s.get(), d.get());
      for (int j = 0; j < h; ++j)
        for (int i = 0; i < w; ++i)
          for (int k = 0; k < bpp; ++k) ASSERT_EQ(At(*d, i, j, k), ResampleRef(*s, w, h, i, j, k)) << i << "," << j;
    }
  }
}

TEST(Resample, EdgeValuesAndSinglePixel) {
  auto one = Make(1, 1, 4);
  one->Row32(0)[0] = 0x80402010;
  auto d = Make(5, 3, 4);
  ResampleBitmap32(one.get(), d.get());
  for (int y = 0; y < 3; ++y)
    for (int x = 0; x < 5; ++x) EXPECT_EQ(d->Row32(y)[x], 0x80402010u);
  // Weights sum to 65537, so full channels stay full.
  auto white = Make(6, 5, 3);
  white->FillRect(Rect(0, 0, 6, 5), 0xFFFFFFFF);
  auto out = Make(11, 7, 3);
  ResampleBitmap24(white.get(), out.get());
  for (int y = 0; y < 7; ++y)
    for (int x = 0; x < 33; ++x) ASSERT_EQ(out->Row(y)[x], 255);
  // The same size is not an identity copy.
  auto ramp = Make(4, 1, 3);
  for (int x = 0; x < 4; ++x) ramp->Row(0)[3 * x] = static_cast<uint8_t>(x * 80);
  auto same = Make(4, 1, 3);
  ResampleBitmap24(ramp.get(), same.get());
  // From 4 to 4 pixels the step is 3 × 65536 / 4 = 49152. Pixel 1 is read at 81920, or 1.25, which
  // mixes 80 and 160 into 100.
  EXPECT_NE(same->Row(0)[3], ramp->Row(0)[3]);
}

TEST(Resample, WideImagesDoNotOverflowTheSteps) {
  // 70000 columns: (W - 1) × 65536 does not fit 32 bits.
  auto s = Make(70000, 1, 4);
  // Only the low byte carries the column number. The last pixel reads at 46666.5, between 74 and
  // 75, so a wrapped position would very likely give another value.
  for (int x = 0; x < 70000; ++x) s->Row32(0)[x] = static_cast<uint32_t>(x & 0xFF);
  auto d = Make(3, 1, 4);
  ResampleBitmap32(s.get(), d.get());
  for (int i = 0; i < 3; ++i) EXPECT_EQ(At(*d, i, 0, 0), ResampleRef(*s, 3, 1, i, 0, 0));
}

// The half-size filter written out once with clamped neighbours.
uint8_t HalfRef(const TSysBitmap& s, int x, int y, int k) {
  // The centre (2x, 2y) is inside the source for sizes rounded up, so only neighbours need
  // clamping. At the left edge column 0 is read twice and weighs 3 against 1 for column 1.
  auto c = [](int v, int n) { return v < 0 ? 0 : (v >= n ? n - 1 : v); };
  static const int wt[3] = {1, 2, 1};
  int sum = 0;
  for (int r = -1; r <= 1; ++r)
    for (int q = -1; q <= 1; ++q)
      sum += wt[r + 1] * wt[q + 1] * At(s, c(2 * x + q, s.Width), c(2 * y + r, s.Height), k);
  return static_cast<uint8_t>(sum / 16);
}

TEST(HalfSize, MatchesTheFilterAndTheFastFormAgreesWithThePlain) {
  for (int bpp : {3, 4}) {
    for (auto [W, H] : {std::array{5, 3}, {1, 1}, {2, 2}, {3, 7}, {16, 16}, {37, 21}, {64, 3}, {101, 40}, {8, 1}}) {
      SCOPED_TRACE(testing::Message() << bpp << ": " << W << "x" << H);
      auto s = Make(W, H, bpp);
      FillPattern(*s, W * 7 + H);
      // Odd sizes round up, so 5 × 3 becomes 3 × 2 and the last column and row keep a pixel of
      // their own.
      const int w = (W + 1) / 2, h = (H + 1) / 2;
      auto fast = Make(w, h, bpp), plain = Make(w, h, bpp);
      if (bpp == 4) {
        HalfSizeBitmap32(s.get(), fast.get());
        HalfSizeBitmap32Plain(s.get(), plain.get());
      } else {
        HalfSizeBitmap24(s.get(), fast.get());
        HalfSizeBitmap24Plain(s.get(), plain.get());
      }
      // Once both forms agree byte for byte, checking the fast one against the formula covers the
      // plain one too.
      EXPECT_TRUE(SameBytes(*fast, *plain));
      for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x)
          for (int k = 0; k < bpp; ++k) ASSERT_EQ(At(*fast, x, y, k), HalfRef(*s, x, y, k)) << x << "," << y;
    }
  }
}

TEST(HalfSize, WrongFormatsFailAndAFalseFirstAnswerLeavesTheDestination) {
  auto s24 = Make(4, 4, 3);
  auto d32 = Make(2, 2, 4);
  EXPECT_THROW(HalfSizeBitmap32(s24.get(), d32.get()), base::EAbort);
  // The source format is right here; the 32-bit destination alone must cause the failure.
  EXPECT_THROW(HalfSizeBitmap24(s24.get(), d32.get()), base::EAbort);
  auto s = Make(8, 8, 4);
  s->FillRect(Rect(0, 0, 8, 8), 0xFFFFFFFF);
  int calls = 0;
  // The lambda captures nothing, so the counter reaches it through the data pointer. Returning
  // false stops the work at the first call, before any pixel is written; a white source would
  // otherwise leave nonzero pixels.
  s->OnProgress = {[](void* data, float) {
                     ++*static_cast<int*>(data);
                     return false;
                   },
                   &calls};
  HalfSizeBitmap32(s.get(), d32.get());
  EXPECT_EQ(calls, 1);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 2; ++x) EXPECT_EQ(d32->Row32(y)[x], 0u);
}

TEST(Turns, HalfTurnMirrorsBothWays) {
  for (int bpp : {3, 4}) {
    for (auto [W, H] : {std::array{3, 3}, {4, 2}, {5, 1}, {1, 4}, {6, 5}}) {
      auto b = Make(W, H, bpp);
      FillPattern(*b, W + 10 * H);
      // The turn works in place, so the original pixels must be saved first. Odd sizes have a
      // middle row or column that is mirrored onto itself.
      auto copy = Make(W, H, bpp);
      copy->Assign(b.get());
      EXPECT_TRUE(bpp == 4 ? Rotate180Bitmap32(b.get()) : Rotate180Bitmap24(b.get()));
      for (int y = 0; y < H; ++y)
        for (int x = 0; x < W; ++x)
          for (int k = 0; k < bpp; ++k) ASSERT_EQ(At(*b, x, y, k), At(*copy, W - 1 - x, H - 1 - y, k));
    }
  }
  auto b = Make(2, 2, 3);
  EXPECT_THROW(Rotate180Bitmap32(b.get()), base::EAbort);
}

TEST(Turns, QuarterTurnsPlaceTheCorners) {
  auto ab = Make(2, 1, 4);
  ab->Row32(0)[0] = 0xA;
  ab->Row32(0)[1] = 0xB;
  auto cw = Make(1, 2, 4), ccw = Make(1, 2, 4);
  RotateClockwise32(ab.get(), cw.get());
  RotateCounterClockwise32(ab.get(), ccw.get());
  // Clockwise, the left pixel of a 2 × 1 row ends up on top; counterclockwise, the right one does.
  EXPECT_EQ(cw->Row32(0)[0], 0xAu);
  EXPECT_EQ(ccw->Row32(0)[0], 0xBu);
  for (int bpp : {3, 4}) {
    auto s = Make(5, 3, bpp);
    FillPattern(*s, 99);
    auto d = Make(3, 5, bpp), back = Make(5, 3, bpp);
    if (bpp == 4) {
      RotateClockwise32(s.get(), d.get());
      RotateCounterClockwise32(d.get(), back.get());
    } else {
      RotateClockwise24(s.get(), d.get());
      RotateCounterClockwise24(d.get(), back.get());
    }
    // The round trip would also succeed if the two directions were exchanged, which is why one
    // corner is checked as well.
    EXPECT_TRUE(SameBytes(*s, *back));
    // Clockwise: the source's top-left lands at the destination's top-right.
    for (int k = 0; k < bpp; ++k) EXPECT_EQ(At(*d, 2, 0, k), At(*s, 0, 0, k));
  }
  auto wrong = Make(3, 3, 4);
  // A quarter turn of 2 × 1 needs a 1 × 2 destination, and any other size throws.
  EXPECT_THROW(RotateClockwise32(ab.get(), wrong.get()), base::EAbort);
}

}  // namespace
}  // namespace zel::imaging
