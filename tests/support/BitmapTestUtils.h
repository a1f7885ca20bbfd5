#pragma once
// Small helpers for tests of bitmaps: deterministic contents and pixel reads.
#include <cstdint>
#include <random>

#include "imaging/SysBitmap.h"

namespace zel::test {

// Fills every byte of every row from a fixed pseudo-random sequence.
inline void FillPattern(imaging::TSysBitmap& bitmap, uint32_t seed = 1) {
  std::mt19937 rng(seed);
  const int32_t bytes = bitmap.Width * bitmap.BytesPerPixel();
  for (int32_t y = 0; y < bitmap.Height; ++y)
    for (int32_t i = 0; i < bytes; ++i) bitmap.Row(y)[i] = static_cast<uint8_t>(rng() >> 13);
}

// The pixel as $AARRGGBB; 3-byte pixels read as opaque.
inline uint32_t Pixel32(const imaging::TSysBitmap& bitmap, int32_t x, int32_t y) {
  const int32_t bpp = bitmap.PixelFormat->BytesPerPixel;
  const uint8_t* p = bitmap.Row(y) + static_cast<size_t>(x) * bpp;
  if (bpp == 4) return uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16 | uint32_t{p[3]} << 24;
  return 0xFF000000u | uint32_t{p[0]} | uint32_t{p[1]} << 8 | uint32_t{p[2]} << 16;
}

}  // namespace zel::test
