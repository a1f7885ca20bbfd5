/*
 * Checks colour packing, mixing and comparison and the copying of font parameters against worked
 * numbers. Colours are 32-bit values with alpha on top and red above blue, while colour refs hold
 * red in the lowest byte. The tests share no state, so they can run in any order.
 */
#include "base/ColorTypes.h"

#include <gtest/gtest.h>

#include <cstring>

namespace zel::base {
namespace {

TEST(Colors, PackingAndSwapping) {
  // Alpha is the last argument but lands in the top byte: 128 is 0x80.
  EXPECT_EQ(MakeARGB(255, 0, 0, 128), 0x80FF0000u);
  TColorTriple t;
  RGBToTriple(255, 0, 0, t);
  uint8_t bytes[3];
  // Reads the raw bytes because the order in memory matters here: red is the last of the three.
  std::memcpy(bytes, &t, 3);
  EXPECT_EQ(bytes[0], 0);
  EXPECT_EQ(bytes[1], 0);
  EXPECT_EQ(bytes[2], 0xFF);
  EXPECT_EQ(SwapRedBlue(0x00112233u), 0x00332211u);
  // The swap also clears the top byte, so alpha is lost.
  EXPECT_EQ(SwapRedBlue(0xAA112233u), 0x00332211u);
  EXPECT_EQ(SetColorAlpha(0x40, 0xFF123456u), 0x40123456u);
  EXPECT_EQ(ColorRGBPart(0xFF123456u), 0x00123456u);
  EXPECT_EQ(ColorRefToARGB(0x00332211u, 0xFF), 0xFF112233u);
  ColorRefToTriple(0x00332211u, t);
  EXPECT_EQ(t.Red, 0x11);
  EXPECT_EQ(t.Blue, 0x33);
}

TEST(Colors, AverageAndInterpolate) {
  // Each channel is averaged on its own and halves round down: (255 + 1) / 2 = 0x80, 3 / 2 = 1,
  // 255 / 2 = 0x7F.
  EXPECT_EQ(AverageColor(0xFF000000u, 0x010203FFu), 0x8001017Fu);
  // The weight counts in 256ths: 255 * 128 / 256 = 127, or 0x7F. Thus 256, not 255, gives exactly
  // the second colour.
  EXPECT_EQ(InterpolateColor(0x00000000u, 0xFF0000FFu, 128), 0x7F00007Fu);
  EXPECT_EQ(InterpolateColor(0x11223344u, 0xAABBCCDDu, 0), 0x11223344u);
  EXPECT_EQ(InterpolateColor(0x11223344u, 0xAABBCCDDu, 256), 0xAABBCCDDu);
  // Going down truncates toward zero: 255 + (0 - 255) * 1 / 256 stays 255.
  EXPECT_EQ(InterpolateColor(0x000000FFu, 0x00000000u, 1), 0x000000FFu);
}

TEST(Colors, BlendOverPixel) {
  struct Case {
    uint32_t Pixel, Color, Expected;
  };
  const Case cases[] = {
      {0x80102030u, 0x00FFFFFFu, 0x80102030u},  // transparent colour: unchanged
      {0x80102030u, 0xFF405060u, 0xFF405060u},  // opaque colour replaces
      {0x00102030u, 0x10405060u, 0x10405060u},  // transparent pixel takes the colour
      // opaque pixel: p + (ca * (c - p)) >> 8, alpha stays 255
      {0xFF000000u, 0x80FF0000u, 0xFF7F0000u},
      {0xFFFF0000u, 0x80000000u, 0xFF7F0000u},  // the shift floors: 255 - 128
  };
  for (const Case& c : cases) {
    // Blending writes into the pixel, so each case works on a copy.
    uint32_t p = c.Pixel;
    BlendPixelOver(&p, c.Color);
    EXPECT_EQ(p, c.Expected) << std::hex << c.Pixel << " " << c.Color;
  }
  // Both partly transparent: f = 128 + 128 - 64 = 192, g = 341.
  uint32_t p = 0x80FF0000u;
  // g is 65536 / 192, which replaces a division by the new alpha with a multiplication and a
  // shift. Red comes to 341 * 16384 >> 16 = 85 and blue to 341 * 32640 >> 16 = 169.
  BlendPixelOver(&p, 0x800000FFu);
  EXPECT_EQ(p >> 24, 192u);
  EXPECT_EQ((p >> 16) & 0xFF, uint32_t((341 * (128 * 255 + 128 * (0 - (128 * 255) / 256))) >> 16));
  EXPECT_EQ(p & 0xFF, uint32_t((341 * (128 * 255)) >> 16));
}

TEST(Colors, Comparisons) {
  EXPECT_TRUE(SameRGB(0x00123456u, 0xFF123456u));
  EXPECT_FALSE(SameRGB(0x00123456u, 0x00123457u));
  // With the flag set, two colours of alpha 0 are equal whatever their other channels hold.
  EXPECT_TRUE(SameColorOrTransparent(0x00123456u, 0x00FFFFFFu, true));
  EXPECT_FALSE(SameColorOrTransparent(0x00123456u, 0x00FFFFFFu, false));
}

TEST(FontParams, ColorPairsAndAssignment) {
  TColorTriple black, white, red;
  RGBToTriple(255, 255, 255, white);
  RGBToTriple(255, 0, 0, red);
  TFontParams a, b;
  InitFontParams(u"Arial", fsBold, true, 12, black, white, a);
  InitFontParams(u"Arial", fsBold, true, 12, black, red, b);
  EXPECT_TRUE(SameColorPair(a, b));  // transparent: backgrounds do not count
  a.Transparent = b.Transparent = false;
  EXPECT_FALSE(SameColorPair(a, b));
  EXPECT_FALSE(SameFontColors(a, b));

  TFontParams dest;
  InitFontParams(u"arial", 0, false, 10, black, white, dest);
  EXPECT_FALSE(SameFontFace(dest, a));  // the name compares with case
  // Returns whether a selected field really changed. The last call selects fields that are equal
  // by then and so returns false.
  EXPECT_TRUE(AssignChangedFontParams(dest, b, fpName | fpStyle));
  EXPECT_EQ(dest.Name, u"Arial");
  EXPECT_EQ(dest.Style, fsBold);
  EXPECT_EQ(dest.Size, 10);  // not selected
  EXPECT_TRUE(dest.Background == white);
  EXPECT_TRUE(AssignChangedFontParams(dest, b, fpColors | fpSize));
  EXPECT_TRUE(dest.Background == red);
  EXPECT_FALSE(AssignChangedFontParams(dest, b, fpName | fpSize | fpStyle | fpColors));
}

}  // namespace
}  // namespace zel::base
