#pragma once
// Hue, saturation and lightness shifts over a rectangle of an "A8R8G8B8"
// bitmap, on a 0 … 255 scale for all three (hue once round the circle).
#include <cstdint>

#include "imaging/SysBitmap.h"

namespace zel::imaging {

// Hue in degrees, saturation and lightness in percent. Nothing when all three
// are 0 or the bitmap is not "A8R8G8B8"; the rectangle is cut to the bitmap.
// LoadCallBack is polled with the context after each row; a stop leaves the
// rows done changed. Alpha stays.
void AdjustHSL(TSysBitmap* bitmap, const TRect& rect, void* context, int32_t hue, int32_t saturation,
               int32_t lightness);

// In place: R → H, G → S, B → L, and back.
void RGBToHSL(int32_t& r, int32_t& g, int32_t& b);
void HSLToRGB(int32_t& h, int32_t& s, int32_t& l);
int32_t HueToChannel(double m1, double m2, double hue);

}  // namespace zel::imaging
