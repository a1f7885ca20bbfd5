/*
 * Blurs an alpha channel by shrinking and enlarging it: Blur copies the alpha into a padded
 * bitmap, scales it down by the factor and scales it up again to the padded size. The contour
 * curve is applied during the enlarging, through a table that BuildContourTable derives from it.
 * Both the small and the final bitmap are kept in the object and replaced by the next call.
 */
#include "player/model/DropShadow2.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "imaging/Resample.h"
#include "imaging/qzLoadCallBack.h"

namespace zel::player::model {

using base::TOwned;
using imaging::TSysBitmap;

int32_t ShadowPadding(double s) { return static_cast<int32_t>(std::ceil(2.5 * s)); }

TDropShadow::TDropShadow() : FContour(base::MakeOwned<TCurvesData>()) {}

void TDropShadow::Dispose() {
  FBlurred.reset();
  FSmall.reset();
  FContour.reset();
  TObj::Dispose();
}

void BuildContourTable(const TCurvesData& curve, uint8_t table[4096]) {
  for (int32_t i = 0; i < 4096; ++i) {
    // Entry 2048 lies at 127.53 on the curve's scale, so it mixes levels 127 and 128 with weights
    // of about 0.47 and 0.53; the identity curve gives 128.
    const int32_t t = static_cast<int32_t>(i * 255.0 / 4095.0);
    const int32_t u = std::min(t + 1, 255);
    // At the top both weights vanish (u = t): the curve's last entry.
    if (u == t) {
      table[i] = curve.Value(static_cast<uint8_t>(t));
      continue;
    }
    const double v = (curve.Value(static_cast<uint8_t>(u)) * (i - t * 4095.0 / 255.0) +
                      curve.Value(static_cast<uint8_t>(t)) * (u * 4095.0 / 255.0 - i)) *
                     255.0 / 4095.0;
    table[i] = static_cast<uint8_t>(std::clamp(std::nearbyint(v), 0.0, 255.0));
  }
}

TSysBitmap* TDropShadow::Blur(TSysBitmap* bitmap) {
  const int32_t bpp = bitmap->BytesPerPixel();
  base::Assert(bpp == 1 || bpp == 4);
  // With a factor of 3 the padding is 8, so a 100 x 50 bitmap grows to 116 x 66 and is reduced to
  // 40 x 23.
  const double s = FFactor > 0 ? FFactor : 1.0;
  const int32_t p = ShadowPadding(s);
  const int32_t pw = bitmap->Width + 2 * p, ph = bitmap->Height + 2 * p;

  // The alpha (the byte itself, or the fourth of each pixel), padded.
  auto padded = imaging::CreateSysBitmap(pw, ph, imaging::PixelFormatY8);
  for (int32_t y = 0; y < bitmap->Height; ++y) {
    const uint8_t* src = bitmap->Row(y);
    uint8_t* dst = padded->Row(y + p) + p;
    if (bpp == 1) std::memcpy(dst, src, static_cast<size_t>(bitmap->Width));
    else
      for (int32_t x = 0; x < bitmap->Width; ++x) dst[x] = src[4 * x + 3];
    // A false answer only ends the copying; the blur still runs on the rows copied so far.
    if (!imaging::CallLoadCallBack(nullptr)) break;
  }

  FSmall = imaging::CreateSysBitmap(static_cast<int32_t>(std::nearbyint(pw / s)) + 1,
                                    static_cast<int32_t>(std::nearbyint(ph / s)) + 1, imaging::PixelFormatY8);
  imaging::StretchGray(padded.get(), FSmall.get(), imaging::SplineFilter, 2.0f, static_cast<float>(1.0 / s), nullptr,
                       nullptr, -1);

  uint8_t table[4096];
  // Preset 0 is the straight line and needs no table. Index -1 does not count as straight: the
  // curve then still held is applied.
  const bool contour = FContour->PresetIndex != 0;
  if (contour) BuildContourTable(*FContour, table);
  FBlurred = imaging::CreateSysBitmap(pw, ph, imaging::PixelFormatY8);
  imaging::StretchGray(FSmall.get(), FBlurred.get(), imaging::SplineFilter, 2.0f, static_cast<float>(s), nullptr,
                       contour ? table : nullptr, contour ? 4095 : -1);
  return FBlurred.get();
}

}  // namespace zel::player::model
