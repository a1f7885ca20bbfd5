/*
 * Declares plain value types for colours and fonts, with free functions that build, convert, blend
 * and compare them. Colours travel as 32-bit values or as three-byte triples, and functions that
 * fill a structure take it as their last parameter.
 */
#pragma once
// The colour value ($AARRGGBB), the colour triple (blue, green, red in memory)
// and the font description every text path receives.
#include <cstdint>
#include <string>

namespace zel::base {

using TColorValue = uint32_t;  // $AARRGGBB
using TColorRef = uint32_t;    // $00BBGGRR, as the system's drawing calls take it

// The field order is the memory order, blue first; changing it would change the bytes of pixel
// data laid over it.
struct TColorTriple {
  uint8_t Blue = 0, Green = 0, Red = 0;
  bool operator==(const TColorTriple&) const = default;
};
// Three bytes without padding, so an array of triples has no gaps.
static_assert(sizeof(TColorTriple) == 3);

// Single bits, combined in TFontParams::Style: bold italic is 3.
enum : uint8_t { fsBold = 1, fsItalic = 2, fsUnderline = 4, fsStrikeOut = 8 };

struct TFontParams {
  std::u16string Name;
  float Size = 0;
  uint8_t Style = 0;
  TColorTriple Color;
  // Has no effect on SameColorPair while Transparent is set on both sides.
  TColorTriple Background;
  bool Transparent = false;
};

// Part flags of AssignChangedFontParams.
enum : uint32_t { fpName = 1, fpSize = 2, fpStyle = 4, fpColors = 8 };

void RGBToTriple(uint8_t red, uint8_t green, uint8_t blue, TColorTriple& out);
TColorValue MakeARGB(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha);
TColorValue SetColorAlpha(uint8_t alpha, TColorValue color);
TColorValue ColorRGBPart(TColorValue color);
uint32_t SwapRedBlue(uint32_t value);
void ColorRefToTriple(TColorRef ref, TColorTriple& out);
TColorValue ColorRefToARGB(TColorRef ref, uint8_t alpha);
TColorValue AverageColor(TColorValue a, TColorValue b);
TColorValue InterpolateColor(TColorValue a, TColorValue b, int factor);
void BlendPixelOver(uint32_t* pixel, TColorValue color);
bool SameRGB(TColorValue a, TColorValue b);
bool SameColorOrTransparent(TColorValue a, TColorValue b, bool transparentEqual);

void InitFontParams(const std::u16string& name, uint8_t style, bool transparent, float size, TColorTriple color,
                    TColorTriple background, TFontParams& out);
// Copies just the parts named by the fp flags that differ, and returns whether something was
// copied.
bool AssignChangedFontParams(TFontParams& dest, const TFontParams& source, uint32_t parts);
bool SameFontFace(const TFontParams& a, const TFontParams& b);
bool SameColorPair(const TFontParams& a, const TFontParams& b);
bool SameFontColors(const TFontParams& a, const TFontParams& b);

}  // namespace zel::base
