/*
 * Packs, unpacks, mixes and compares 32-bit colours, and compares or copies font descriptions. The
 * colour functions work byte by byte in integer arithmetic through Channel, so their results are
 * rounded. The font functions treat text colour, background and transparency as one group, judged
 * by SameColorPair.
 */
#include "base/ColorTypes.h"

namespace zel::base {

namespace {
int Channel(uint32_t v, int shift) { return static_cast<int>((v >> shift) & 0xFF); }
}  // namespace

void RGBToTriple(uint8_t red, uint8_t green, uint8_t blue, TColorTriple& out) {
  out.Blue = blue;
  out.Green = green;
  out.Red = red;
}

TColorValue MakeARGB(uint8_t red, uint8_t green, uint8_t blue, uint8_t alpha) {
  return (uint32_t(alpha) << 24) | (uint32_t(red) << 16) | (uint32_t(green) << 8) | blue;
}

TColorValue SetColorAlpha(uint8_t alpha, TColorValue color) { return (color & 0x00FFFFFFu) | (uint32_t(alpha) << 24); }

TColorValue ColorRGBPart(TColorValue color) { return color & 0x00FFFFFFu; }

// The top byte is dropped, not kept: 0x80112233 becomes 0x00332211.
uint32_t SwapRedBlue(uint32_t value) {
  return ((value & 0xFF) << 16) | (value & 0xFF00) | ((value >> 16) & 0xFF);
}

void ColorRefToTriple(TColorRef ref, TColorTriple& out) {
  out.Blue = static_cast<uint8_t>(Channel(ref, 16));
  out.Green = static_cast<uint8_t>(Channel(ref, 8));
  out.Red = static_cast<uint8_t>(Channel(ref, 0));
}

TColorValue ColorRefToARGB(TColorRef ref, uint8_t alpha) {
  return MakeARGB(static_cast<uint8_t>(Channel(ref, 0)), static_cast<uint8_t>(Channel(ref, 8)),
                  static_cast<uint8_t>(Channel(ref, 16)), alpha);
}

TColorValue AverageColor(TColorValue a, TColorValue b) {
  uint32_t r = 0;
  // Alpha is averaged like the colours, and halves round down: 1 and 2 give 1.
  for (int s = 0; s < 32; s += 8) r |= uint32_t((Channel(a, s) + Channel(b, s)) / 2) << s;
  return r;
}

TColorValue InterpolateColor(TColorValue a, TColorValue b, int factor) {
  uint32_t r = 0;
  for (int s = 0; s < 32; s += 8) {
    int ca = Channel(a, s), cb = Channel(b, s);
    // Factor 0 gives a and 256 gives b exactly. From 200 to 100 with factor 64 the step is -6400 /
    // 256 = -25, giving 175. Factors outside 0..256 can leave the byte range, and the mask then
    // wraps the result.
    int v = ca + ((cb - ca) * factor) / 256;  // C++ division truncates toward zero
    r |= uint32_t(v & 0xFF) << s;
  }
  return r;
}

void BlendPixelOver(uint32_t* pixel, TColorValue color) {
  const int ca = Channel(color, 24);
  const uint32_t p = *pixel;
  const int pa = Channel(p, 24);
  // Leaving here for alpha 0 also keeps the divisor f below from being zero.
  if (ca == 0) return;
  if (ca == 255 || pa == 0) {
    *pixel = color;
    return;
  }
  uint32_t out = 0;
  if (pa == 255) {
    for (int s = 0; s < 24; s += 8) {
      int pc = Channel(p, s), c = Channel(color, s);
      // Opaque target: with ca 128, pc 100 and c 200, the step is 12800 >> 8 = 50, giving 150.
      int v = pc + ((ca * (c - pc)) >> 8);
      out |= uint32_t(v & 0xFF) << s;
    }
    *pixel = out | 0xFF000000u;
    return;
  }
  // f is the combined alpha and g its reciprocal in 1/65536 units, so one division serves three
  // channels. With both alphas 128, f is 192 and g is 341; pc 100 and c 200 then give (341 *
  // 32000) >> 16 = 166. Two alphas of 254 make f 256, hence the clamp when it is stored.
  const int f = ca + pa - ((pa * ca) >> 8);
  const int g = 65536 / f;
  for (int s = 0; s < 24; s += 8) {
    int pc = Channel(p, s), c = Channel(color, s);
    int v = (g * (pa * pc + ca * (c - (pa * pc) / 256))) >> 16;
    out |= uint32_t(v & 0xFF) << s;
  }
  *pixel = out | (uint32_t(f >= 256 ? 255 : f) << 24);
}

bool SameRGB(TColorValue a, TColorValue b) { return ((a ^ b) & 0x00FFFFFFu) == 0; }

bool SameColorOrTransparent(TColorValue a, TColorValue b, bool transparentEqual) {
  return a == b || (transparentEqual && (a >> 24) == 0 && (b >> 24) == 0);
}

void InitFontParams(const std::u16string& name, uint8_t style, bool transparent, float size, TColorTriple color,
                    TColorTriple background, TFontParams& out) {
  out.Name = name;
  out.Style = style;
  out.Transparent = transparent;
  out.Size = size;
  out.Color = color;
  out.Background = background;
}

bool SameColorPair(const TFontParams& a, const TFontParams& b) {
  if (a.Transparent != b.Transparent || !(a.Color == b.Color)) return false;
  // A transparent background is not drawn, so its colour makes no difference.
  return a.Transparent || a.Background == b.Background;
}

bool AssignChangedFontParams(TFontParams& dest, const TFontParams& source, uint32_t parts) {
  bool changed = false;
  if ((parts & fpName) && dest.Name != source.Name) {
    dest.Name = source.Name;
    changed = true;
  }
  if ((parts & fpSize) && dest.Size != source.Size) {
    dest.Size = source.Size;
    changed = true;
  }
  if ((parts & fpStyle) && dest.Style != source.Style) {
    dest.Style = source.Style;
    changed = true;
  }
  // The three colour fields are copied together. When both sides are transparent with equal text
  // colour, a differing background is neither copied nor reported.
  if ((parts & fpColors) && !SameColorPair(dest, source)) {
    dest.Color = source.Color;
    dest.Background = source.Background;
    dest.Transparent = source.Transparent;
    changed = true;
  }
  return changed;
}

bool SameFontFace(const TFontParams& a, const TFontParams& b) {
  return a.Name == b.Name && a.Size == b.Size && a.Style == b.Style;
}

bool SameFontColors(const TFontParams& a, const TFontParams& b) { return SameColorPair(a, b); }

}  // namespace zel::base
