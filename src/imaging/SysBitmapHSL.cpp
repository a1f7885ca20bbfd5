/*
 * Shifts hue, saturation and lightness of the pixels in a rectangle by taking each through HSL and
 * back. AdjustHSL scales the shifts to the byte range once, then for each pixel calls RGBToHSL,
 * adds them, and calls HSLToRGB, which gets each channel from HueToChannel. The conversions
 * overwrite their arguments, so the same three variables hold first one colour model and then the
 * other.
 */
#include "imaging/SysBitmapHSL.h"

#include <algorithm>
#include <cmath>

#include "imaging/qzLoadCallBack.h"

namespace zel::imaging {

namespace {
// In the default rounding mode halves go to the even neighbour: 127.5 becomes 128, 2.5 becomes 2.
inline int32_t RoundEven(double v) { return static_cast<int32_t>(std::nearbyint(v)); }
}  // namespace

void RGBToHSL(int32_t& r, int32_t& g, int32_t& b) {
  const int32_t mx = std::max({r, g, b}), mn = std::min({r, g, b});
  const double l = (mx + mn) * 0.5;
  double h = 0, s = 0;
  // Greys skip this block: they have no hue, and d would be a zero divisor.
  if (mx != mn) {
    const double d = mx - mn;
    s = l < 128 ? d * 255 / (mx + mn) : d * 255 / (511 - mx - mn);
    if (r == mx) h = (g - b) / d;
    else if (g == mx) h = (b - r) / d + 2;
    else h = (r - g) / d + 4;
    // 42.5 is a sixth of the 255 circle. Red 255, green 0, blue 128 gives about -21.3, which wraps
    // to 234.
    h *= 42.5;
    if (h < 0) h += 255;
    else if (h > 255) h -= 255;
  }
  r = RoundEven(h);
  g = RoundEven(s);
  b = RoundEven(l);
}

int32_t HueToChannel(double m1, double m2, double hue) {
  if (hue > 255) hue -= 255;
  else if (hue < 0) hue += 255;
  double v;
  // Rises over the first sixth, holds m2 up to the half, falls until two thirds, then stays at m1.
  if (hue < 42.5) v = m1 + (m2 - m1) * hue / 42.5;
  else if (hue < 127.5) v = m2;
  else if (hue < 170) v = m1 + (m2 - m1) * (170 - hue) / 42.5;
  else v = m1;
  return RoundEven(v * 255);
}

void HSLToRGB(int32_t& h, int32_t& s, int32_t& l) {
  if (s == 0) {
    h = s = l;
    return;
  }
  const double L = l, S = s;
  // Pure red arrives as 0, 255, 128: m2 is 1 and m1 is 1/255, so the result is 255, 1, 1. The
  // round trip is not exact.
  const double m2 = L < 128 ? L * (255 + S) / 65025 : (L + S - L * S / 255) / 255;
  const double m1 = L * 2 / 255 - m2;
  const int32_t r = HueToChannel(m1, m2, h + 85.0);
  const int32_t g = HueToChannel(m1, m2, h);
  const int32_t b = HueToChannel(m1, m2, h - 85.0);
  h = r;
  s = g;
  l = b;
}

void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, void* context, int32_t hue, int32_t saturation,
               int32_t lightness) {
  // Without this return a zero shift would still alter pixels through rounding.
  if (hue == 0 && saturation == 0 && lightness == 0) return;
  if (bitmap == nullptr || bitmap->PixelFormat != PixelFormatA8R8G8B8) return;
  // Skin rectangles come from show files.
  TRect r;
  if (!IntersectRect(r, rect, Rect(0, 0, bitmap->Width, bitmap->Height))) return;
  // Truncated toward zero; in 64 bits, as the shifts are show data too.
  const int64_t dH = int64_t{hue} * 256 / 360, dS = int64_t{saturation} * 256 / 100,
                dL = int64_t{lightness} * 256 / 100;
  auto clampByte = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, 0, 255)); };
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = bitmap->Row(y) + size_t(r.Left) * 4;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 4) {
      int32_t h = p[2], s = p[1], l = p[0];
      RGBToHSL(h, s, l);
      // Wrapped by 256 (a shift within a turn needs one wrap; larger ones
      // are taken round as often as they go).
      int64_t nh = (int64_t{h} + dH) % 256;
      // The remainder keeps the sign: hue 10 shifted by -90 degrees, or -64, gives -54 and then
      // 202.
      if (nh < 0) nh += 256;
      h = static_cast<int32_t>(nh);
      // Saturation and lightness stop at the ends instead of wrapping; 50 percent adds 128.
      s = clampByte(s + dS);
      l = clampByte(l + dL);
      HSLToRGB(h, s, l);
      p[2] = static_cast<uint8_t>(std::clamp(h, 0, 255));
      p[1] = static_cast<uint8_t>(std::clamp(s, 0, 255));
      p[0] = static_cast<uint8_t>(std::clamp(l, 0, 255));
    }
    if (!CallLoadCallBack(context)) return;
  }
}

}  // namespace zel::imaging
