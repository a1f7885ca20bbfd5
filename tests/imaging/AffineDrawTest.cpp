/*
 * Checks the drawing of a bitmap onto a quad given by an origin and two axis vectors, with a
 * nearest and a bilinear sampler. InitAffineQuad has to come before a draw: it takes the source
 * size and fills the TAffineQuad, which the samplers then use with a 24-bit destination, a source
 * of that same size, a clip and an opacity. Where coverage is tested, sources hold no zero byte
 * and destinations start as zeros, so a zero pixel afterwards means nothing was drawn. Expected
 * pixels come from integer formulas written out here or from an inverse rotation in double.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "imaging/SysAffineDraw.h"
#include "imaging/kxAffineUtils.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::PointF;
using base::TOwned;
using base::TPointF;

TOwned<TSysBitmap> Make(int w, int h, int bpp) {
  return CreateSysBitmap(w, h, bpp == 4 ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8);
}

uint8_t* Px(TSysBitmap& b, int x, int y) { return b.Row(y) + size_t(x) * b.BytesPerPixel(); }

// Every byte 1 … 254, so that a written pixel never looks like the sentinel.
void FillSource(TSysBitmap& b, uint32_t seed) {
  test::FillPattern(b, seed);
  // The modulo gives 0 to 253 and the added 1 lifts it clear of zero: 253 becomes 254, 254 becomes
  // 1, 255 becomes 2. In a 4-byte bitmap this covers alpha too, so a test that needs alpha 0 or
  // 255 must set it afterwards.
  for (int y = 0; y < b.Height; ++y)
    for (int i = 0; i < b.Width * b.BytesPerPixel(); ++i) b.Row(y)[i] = uint8_t(1 + b.Row(y)[i] % 254);
}

void FillSentinel(TSysBitmap& b) {
  for (int y = 0; y < b.Height; ++y) std::memset(b.Row(y), 0, size_t(b.Width) * b.BytesPerPixel());
}

// Looks at the three colour bytes alone, so it holds for 24-bit destinations whose source colours
// cannot blend down to zero.
bool IsSentinel(TSysBitmap& b, int x, int y) {
  const uint8_t* p = Px(b, x, y);
  return p[0] == 0 && p[1] == 0 && p[2] == 0;
}

TEST(AffineUtils, FixedPointConversions) {
  EXPECT_EQ(PointToFixed(0.5f), 32768);   // 32767.5 rounds to even
  EXPECT_EQ(PointToFixed(1.0f), 65536);   // 65535.5 as well
  EXPECT_EQ(PointToFixed(0.0f), 0);       // -0.5 rounds to 0
  EXPECT_EQ(PointToFixed(-1.0f), -65536);  // -65536.5 to even
  EXPECT_EQ(PointToFixed(1e20f), INT32_MAX);
  EXPECT_EQ(PointToFixed(-1e20f), INT32_MIN);
  EXPECT_FLOAT_EQ(FixedToSingle(98304), 1.5f);
  EXPECT_FLOAT_EQ(FixedToSingle(-32768), -0.5f);
}

TEST(AffineUtils, QuadEdgesBoundsAndDegenerateBases) {
  TAffineQuad q;
  // The axes (1, 2) and (2, 4) are parallel: 1 × 4 - 2 × 2 = 0, so the map has no inverse. A NaN
  // in an axis has to be refused as well.
  EXPECT_FALSE(InitAffineQuad(q, 10, 10, PointF(0, 0), PointF(1, 2), PointF(2, 4)));
  EXPECT_FALSE(InitAffineQuad(q, 10, 10, PointF(0, 0), PointF(NAN, 0), PointF(0, 1)));
  ASSERT_TRUE(InitAffineQuad(q, 6, 4, PointF(10.5f, 20.25f), PointF(1, 0), PointF(0, 1)));
  // The corners span 10.5 to 16.5 and 20.25 to 24.25; the bounds round outwards, down on the left
  // and top, up on the right and bottom.
  EXPECT_EQ(q.QuadBounds, Rect(10, 20, 17, 25));
  // Every edge starts at its upper end.
  for (const TQuadEdge& e : q.Edges) EXPECT_LE(e.Top, e.Bottom);

  // A 10 × 10 square turned by 45 degrees about (20, 0).
  const float c = std::sqrt(0.5f);
  // The corners fall at (20, 0), (27.07, 7.07), (20, 14.14) and (12.93, 7.07), which is where the
  // expected spans come from.
  ASSERT_TRUE(InitAffineQuad(q, 10, 10, PointF(20, 0), PointF(c, c), PointF(-c, c)));
  int32_t l = 0, r = 0;
  ASSERT_TRUE(GetRowSpan(q, 0, l, r));
  EXPECT_EQ(l, 19);
  EXPECT_EQ(r, 20);
  ASSERT_TRUE(GetRowSpan(q, 7, l, r));  // the widest band, around y = 7.07
  EXPECT_EQ(l, 12);
  // The right end is inclusive: pixel 27 is the one that holds the corner at x = 27.07.
  EXPECT_EQ(r, 27);
  EXPECT_FALSE(GetRowSpan(q, -1, l, r));
  EXPECT_FALSE(GetRowSpan(q, 15, l, r));
  // Row + 1 does not fit in an int32_t here, so this row has to be turned down without forming
  // that sum.
  EXPECT_FALSE(GetRowSpan(q, INT32_MAX, l, r));

  // A row inside the bounds that no edge reaches fails the assertion.
  TAffineQuad broken;
  // The bounds are set by hand without InitAffineQuad, so row 5 gets past the bounds check and
  // then finds no edge.
  broken.QuadBounds = Rect(0, 0, 10, 10);
  try {
    GetRowSpan(broken, 5, l, r);
    ADD_FAILURE() << "no assertion";
  } catch (const base::EAbort& e) {
    EXPECT_NE(e.Message().find("Line not Found for interval: 5 - 6"), std::string::npos) << e.Message();
  }
}

TEST(AffineDraw, OneToOneTranslationCopiesExactly) {
  for (int bpp : {3, 4}) {
    SCOPED_TRACE(bpp);
    auto src = Make(7, 5, bpp);
    FillSource(*src, 3);
    // FillSource leaves alpha between 1 and 254, which would blend with the zero background; 255
    // makes the copy exact.
    if (bpp == 4)
      for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 7; ++x) Px(*src, x, y)[3] = 255;
    TAffineQuad q;
    ASSERT_TRUE(InitAffineQuad(q, 7, 5, PointF(10, 20), PointF(1, 0), PointF(0, 1)));

    auto near = Make(40, 40, 3);
    FillSentinel(*near);
    DrawAffineNearest(q, near.get(), src.get(), Rect(0, 0, 40, 40), 255);
    auto bil = Make(40, 40, 3);
    FillSentinel(*bil);
    DrawAffineBilinear(q, bil.get(), src.get(), Rect(0, 0, 40, 40), 255);
    for (int y = 0; y < 40; ++y)
      for (int x = 0; x < 40; ++x) {
        const bool inside = x >= 10 && x < 17 && y >= 20 && y < 25;
        ASSERT_EQ(!IsSentinel(*near, x, y), inside) << x << "," << y;
        ASSERT_EQ(!IsSentinel(*bil, x, y), inside) << x << "," << y;
        if (!inside) continue;
        const uint8_t* s = Px(*src, x - 10, y - 20);
        for (int k = 0; k < 3; ++k) {
          ASSERT_EQ(Px(*near, x, y)[k], s[k]);
          // Inside the last column and row the sample lands on a source
          // centre; there the clamped form blends by 65536 - 255 × 255.
          const int m = 65536 - 255 * 255;
          // The weight m is 65536 - 65025 = 511, the share of a black neighbour. For s = 200, -200
          // × 511 = -102200, which shifts down to -2 and gives 198. The shift rounds downwards, so
          // even a small value loses 1.
          const int clamped = ((((0 - s[k]) * m) >> 16) + s[k]) & 0xFF;
          const bool edge = x == 16 || y == 24;
          ASSERT_EQ(Px(*bil, x, y)[k], edge ? clamped : s[k]) << x << "," << y;
        }
      }
  }
}

TEST(AffineDraw, HalfPixelShiftAveragesNeighbours) {
  auto src = Make(8, 3, 3);
  FillSource(*src, 9);
  TAffineQuad q;
  // The centre of column x is x + 0.5, and taking off the origin 0.5 leaves u = x, the border
  // between two source columns. Row 0 still falls on a source row centre, so the blend is
  // horizontal. Columns 0 and 8 touch the source's outer border and are left out.
  ASSERT_TRUE(InitAffineQuad(q, 8, 3, PointF(0.5f, 0), PointF(1, 0), PointF(0, 1)));
  auto dst = Make(12, 3, 3);
  FillSentinel(*dst);
  DrawAffineBilinear(q, dst.get(), src.get(), Rect(0, 0, 12, 3), 255);
  // Column x samples between source columns x - 1 and x.
  for (int x = 1; x < 8; ++x)
    for (int k = 0; k < 3; ++k) {
      EXPECT_EQ(Px(*dst, x, 0)[k], (Px(*src, x - 1, 0)[k] + Px(*src, x, 0)[k]) / 2) << x;
    }
}

// Inverse map of a pixel centre, in double.
void SourceOf(double angle, double ox, double oy, int x, int y, double& u, double& v) {
  // For perpendicular unit axes the inverse is the transpose, so u and v are plain dot products
  // with the two axes. A scaled or skewed quad would need a real inverse.
  const double c = std::cos(angle), s = std::sin(angle);
  const double dx = x + 0.5 - ox, dy = y + 0.5 - oy;
  u = dx * c + dy * s;
  v = -dx * s + dy * c;
}

TEST(AffineDraw, RotationCoversTheParallelogramWithNearestPixels) {
  auto src = Make(23, 17, 3);
  FillSource(*src, 5);
  for (double deg : {90.0, 33.0, -71.0}) {
    SCOPED_TRACE(deg);
    const double a = deg * M_PI / 180;
    const float ox = 30.3f, oy = 25.6f;
    TAffineQuad q;
    ASSERT_TRUE(InitAffineQuad(q, 23, 17, PointF(ox, oy), PointF(float(std::cos(a)), float(std::sin(a))),
                               PointF(float(-std::sin(a)), float(std::cos(a)))));
    auto dst = Make(70, 60, 3);
    FillSentinel(*dst);
    DrawAffineNearest(q, dst.get(), src.get(), Rect(0, 0, 70, 60), 255);
    int written = 0;
    for (int y = 0; y < 60; ++y)
      for (int x = 0; x < 70; ++x) {
        double u, v;
        SourceOf(a, ox, oy, x, y, u, v);
        // Centres within 0.01 of the outline are neither clearly in nor clearly out, because
        // fixed-point rounding may decide them either way.
        const bool clearlyIn = u > 0.01 && v > 0.01 && u < 23 - 0.01 && v < 17 - 0.01;
        const bool clearlyOut = u < -0.01 || v < -0.01 || u > 23.01 || v > 17.01;
        if (clearlyOut) {
          ASSERT_TRUE(IsSentinel(*dst, x, y)) << x << "," << y;
        }
        if (!clearlyIn) continue;
        ++written;
        const int su = int(std::floor(u)), sv = int(std::floor(v));
        // Far from a source pixel's border the fixed-point walk picks it.
        if (u - su < 0.01 || u - su > 0.99 || v - sv < 0.01 || v - sv > 0.99) continue;
        ASSERT_EQ(std::memcmp(Px(*dst, x, y), Px(*src, su, sv), 3), 0) << x << "," << y;
      }
    // Counts centres that the double map puts clearly inside, and asks for more than 351 of about
    // 391. A quad lying mostly off the bitmap would leave the loop with little to compare.
    EXPECT_GT(written, 23 * 17 * 9 / 10);
  }
  // A quarter turn covers a region of swapped size.
  TAffineQuad q;
  // The x axis points down and the y axis left, so x runs from 40 - 17 = 23 to 40 and y from 2 to
  // 2 + 23 = 25.
  ASSERT_TRUE(InitAffineQuad(q, 23, 17, PointF(40, 2), PointF(0, 1), PointF(-1, 0)));
  EXPECT_EQ(q.QuadBounds, Rect(23, 2, 40, 25));
}

TEST(AffineDraw, OpacityAndAlphaRules) {
  auto src = Make(6, 6, 4);
  FillSource(*src, 11);
  for (int x = 0; x < 6; ++x) Px(*src, x, 2)[3] = 0;    // a transparent row
  for (int x = 0; x < 6; ++x) Px(*src, x, 3)[3] = 255;  // an opaque one
  TAffineQuad q;
  ASSERT_TRUE(InitAffineQuad(q, 6, 6, PointF(1, 1), PointF(1.3f, 0.2f), PointF(-0.1f, 1.1f)));
  auto background = Make(12, 12, 3);
  FillSource(*background, 2);
  for (bool bilinear : {false, true}) {
    SCOPED_TRACE(bilinear);
    // Starts from a fresh copy of the background each time, so the results differ by opacity
    // alone.
    auto draw = [&](int opacity) {
      auto d = Make(12, 12, 3);
      d->Assign(background.get());
      if (bilinear) DrawAffineBilinear(q, d.get(), src.get(), Rect(0, 0, 12, 12), opacity);
      else DrawAffineNearest(q, d.get(), src.get(), Rect(0, 0, 12, 12), opacity);
      return d;
    };
    auto zero = draw(0), negative = draw(-5), full = draw(255), over = draw(300), half = draw(128);
    for (int y = 0; y < 12; ++y) {
      // 36 bytes are a row of 12 pixels. Opacity 0 or less draws nothing, and a value above 255
      // acts as 255.
      ASSERT_EQ(std::memcmp(zero->Row(y), background->Row(y), 36), 0);
      ASSERT_EQ(std::memcmp(negative->Row(y), background->Row(y), 36), 0);
      ASSERT_EQ(std::memcmp(over->Row(y), full->Row(y), 36), 0);
    }
    bool changed = false;
    for (int y = 0; y < 12; ++y) changed |= std::memcmp(half->Row(y), full->Row(y), 36) != 0;
    EXPECT_TRUE(changed);
  }
  // A transparent source leaves the destination as it was in both samplers.
  auto clear = Make(6, 6, 4);
  // The colours stay nonzero under alpha 0, so a sampler that ignored alpha would show up against
  // the background.
  FillSource(*clear, 4);
  for (int y = 0; y < 6; ++y)
    for (int x = 0; x < 6; ++x) Px(*clear, x, y)[3] = 0;
  for (bool bilinear : {false, true}) {
    auto d = Make(12, 12, 3);
    d->Assign(background.get());
    if (bilinear) DrawAffineBilinear(q, d.get(), clear.get(), Rect(0, 0, 12, 12), 255);
    else DrawAffineNearest(q, d.get(), clear.get(), Rect(0, 0, 12, 12), 255);
    for (int y = 0; y < 12; ++y) ASSERT_EQ(std::memcmp(d->Row(y), background->Row(y), 36), 0);
  }
}

TEST(AffineDraw, NearestBlendsByOpacityAndAlpha) {
  auto src = Make(3, 1, 4);
  const uint32_t px[3] = {0xFFC86432, 0x80FF0000, 0x40000000 | 0x00102030};
  // On a little-endian machine each word is stored as blue, green, red, alpha, which is the order
  // of the Expect columns.
  std::memcpy(src->Row(0), px, 12);
  TAffineQuad q;
  ASSERT_TRUE(InitAffineQuad(q, 3, 1, PointF(0, 0), PointF(1, 0), PointF(0, 1)));
  struct Case {
    int Opacity;
    uint8_t Expect[3][3];  // blue, green, red per pixel over a grey of 100
  };
  const Case cases[] = {
      // 255: opaque copied; alpha 128: d += (128 × 256 × (s − d)) div 65536.
      {255, {{50, 100, 200}, {50, 50, 177}, {87, 83, 79}}},
      // 128: opaque d += (s − d) × 128 div 256; alpha k = a × 128.
      {128, {{75, 100, 150}, {75, 75, 138}, {94, 92, 90}}},
  };
  for (const Case& c : cases) {
    auto d = Make(3, 1, 3);
    std::memset(d->Row(0), 100, 9);
    DrawAffineNearest(q, d.get(), src.get(), Rect(0, 0, 3, 1), c.Opacity);
    for (int i = 0; i < 3; ++i)
      for (int k = 0; k < 3; ++k) EXPECT_EQ(Px(*d, i, 0)[k], c.Expect[i][k]) << c.Opacity << " " << i << " " << k;
  }
}

TEST(AffineDraw, ClipAndFormatChecks) {
  auto src = Make(5, 5, 3);
  FillSource(*src, 1);
  TAffineQuad q;
  // Axes of length 3 stretch the 5 × 5 source over -2 to 13, so the quad covers the whole 8 × 8
  // destination and the clip alone limits the draw.
  ASSERT_TRUE(InitAffineQuad(q, 5, 5, PointF(-2, -2), PointF(3, 0), PointF(0, 3)));
  auto d = Make(8, 8, 3);
  FillSentinel(*d);
  // A clip larger than the destination is cut to it.
  DrawAffineBilinear(q, d.get(), src.get(), Rect(-100, -100, 100, 100), 255);
  DrawAffineNearest(q, d.get(), src.get(), Rect(2, 3, 4, 5), 255);
  auto d32 = Make(8, 8, 4);
  EXPECT_THROW(DrawAffineNearest(q, d32.get(), src.get(), Rect(0, 0, 8, 8), 255), base::EAbort);
  // The quad was set up for a 5 × 5 source; one of 4 × 5 no longer matches it and is refused.
  auto small = Make(4, 5, 3);
  EXPECT_THROW(DrawAffineBilinear(q, d.get(), small.get(), Rect(0, 0, 8, 8), 255), base::EAbort);
  auto grey = CreateSysBitmap(5, 5, PixelFormatY8);
  EXPECT_THROW(DrawAffineNearest(q, d.get(), grey.get(), Rect(0, 0, 8, 8), 255), base::EAbort);
}

}  // namespace
}  // namespace zel::imaging
