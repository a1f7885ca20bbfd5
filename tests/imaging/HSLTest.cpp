#include "imaging/SysBitmapHSL.h"

#include <gtest/gtest.h>

#include <cstring>

#include "imaging/qzLoadCallBack.h"
#include "support/BitmapTestUtils.h"

namespace zel::imaging {
namespace {

using base::TOwned;
using test::Pixel32;

TOwned<TSysBitmap> Pattern(int w, int h) {
  auto b = CreateSysBitmap(w, h, PixelFormatA8R8G8B8);
  test::FillPattern(*b, 21);
  return b;
}

bool Same(const TSysBitmap& a, const TSysBitmap& b) {
  for (int y = 0; y < a.Height; ++y)
    if (std::memcmp(a.Row(y), b.Row(y), size_t(a.Width) * 4) != 0) return false;
  return true;
}

TOwned<TSysBitmap> Adjusted(int hue, int sat, int light) {
  auto b = Pattern(16, 9);
  AdjustHSL(b.get(), Rect(0, 0, 16, 9), nullptr, hue, sat, light);
  return b;
}

TEST(HSL, Conversions) {
  int32_t h = 255, s = 0, l = 0;
  RGBToHSL(h, s, l);  // pure red: L = 127.5 rounds to 128, S uses the unrounded L
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 255);
  EXPECT_EQ(l, 128);
  h = 100, s = 100, l = 100;
  RGBToHSL(h, s, l);
  EXPECT_EQ(h, 0);
  EXPECT_EQ(s, 0);
  EXPECT_EQ(l, 100);
  // Back from (0, 255, 128): the rounded lightness lifts the others to 1.
  h = 0, s = 255, l = 128;
  HSLToRGB(h, s, l);
  EXPECT_EQ(h, 255);
  EXPECT_EQ(s, 1);
  EXPECT_EQ(l, 1);
  h = 77, s = 0, l = 99;
  HSLToRGB(h, s, l);
  EXPECT_EQ(h, 99);
  EXPECT_EQ(s, 99);
  // The channel helper wraps its hue by 255.
  EXPECT_EQ(HueToChannel(0, 1, 300), HueToChannel(0, 1, 45));
  EXPECT_EQ(HueToChannel(0, 1, -10), HueToChannel(0, 1, 245));
}

TEST(HSL, ShiftsAndTheirEdges) {
  // All three 0: not even a round trip. A hue of 1 shifts by 0 but converts.
  EXPECT_TRUE(Same(*Adjusted(0, 0, 0), *Pattern(16, 9)));
  EXPECT_FALSE(Same(*Adjusted(1, 0, 0), *Pattern(16, 9)));
  // 360 degrees wrap back; so does any whole number of turns more.
  EXPECT_TRUE(Same(*Adjusted(360, 0, 0), *Adjusted(1, 0, 0)));
  EXPECT_TRUE(Same(*Adjusted(3610, 0, 0), *Adjusted(10, 0, 0)));
  EXPECT_TRUE(Same(*Adjusted(-351, 0, 0), *Adjusted(10, 0, 0)));
  Adjusted(INT32_MAX, INT32_MIN, INT32_MAX);

  // A grey gains 25 of lightness at +10 %; alpha stays.
  auto grey = CreateSysBitmap(2, 1, PixelFormatA8R8G8B8);
  grey->Row32(0)[0] = 0x80646464;
  grey->Row32(0)[1] = 0x40FF0000;
  AdjustHSL(grey.get(), Rect(0, 0, 1, 1), nullptr, 0, 0, 10);
  EXPECT_EQ(Pixel32(*grey, 0, 0), 0x807D7D7Du);
  EXPECT_EQ(Pixel32(*grey, 1, 0), 0x40FF0000u);  // outside the rectangle
  // Saturation -100 %: every pixel grey at its own lightness.
  auto flat = Adjusted(0, -100, 0);
  auto source = Pattern(16, 9);
  for (int y = 0; y < 9; ++y)
    for (int x = 0; x < 16; ++x) {
      const uint32_t p = Pixel32(*flat, x, y), q = Pixel32(*source, x, y);
      int32_t h = (q >> 16) & 255, s = (q >> 8) & 255, l = q & 255;
      RGBToHSL(h, s, l);
      ASSERT_EQ(p, (q & 0xFF000000u) | uint32_t(l) * 0x010101u) << x << "," << y;
    }
}

bool StopAfterFirst(void*) { return false; }

TEST(HSL, RectangleFormatAndStop) {
  auto b = Pattern(6, 4);
  auto before = Pattern(6, 4);
  // A rectangle past the bitmap is cut to it.
  AdjustHSL(b.get(), Rect(3, 2, 100, 100), nullptr, 90, 0, 0);
  for (int y = 0; y < 4; ++y)
    for (int x = 0; x < 6; ++x)
      EXPECT_EQ(Pixel32(*b, x, y) == Pixel32(*before, x, y), x < 3 || y < 2) << x << "," << y;
  // Not "A8R8G8B8": untouched.
  auto rgb = CreateSysBitmap(2, 2, PixelFormatR8G8B8);
  rgb->Row(0)[0] = 9;
  AdjustHSL(rgb.get(), Rect(0, 0, 2, 2), nullptr, 90, 0, 0);
  EXPECT_EQ(rgb->Row(0)[0], 9);
  // A stop after the first row keeps that row changed and no other.
  auto c = Pattern(6, 4);
  const TLoadCallBackProc saved = LoadCallBack.load();
  LoadCallBack.store(StopAfterFirst);
  AdjustHSL(c.get(), Rect(0, 0, 6, 4), nullptr, 0, 0, 50);
  LoadCallBack.store(saved);
  EXPECT_NE(std::memcmp(c->Row(0), before->Row(0), 24), 0);
  EXPECT_EQ(std::memcmp(c->Row(1), before->Row(1), 24), 0);
}

}  // namespace
}  // namespace zel::imaging
