#pragma once
// Bilinear stretch of a rectangle into a rectangle whose corner pixels map
// onto corner pixels, with 16.16 weights.
#include <cstdint>

#include "imaging/SysBitmap.h"

namespace zel::imaging {

// Both "R8G8B8".
void StretchBilinear24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect);
// Both "A8R8G8B8"; the fill pixel goes where the interpolated alpha is 0.
void StretchBilinear32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect,
                       uint32_t fill);

}  // namespace zel::imaging
