#pragma once
// Whole-bitmap pixel loops on "R8G8B8" and "A8R8G8B8" bitmaps: fixed-point
// bilinear resampling, the 1-2-1 half-size reduction and the quarter and half
// turns. None allocates its destination.
#include "imaging/SysBitmap.h"

namespace zel::imaging {

// 16.16 bilinear resampling of the whole source into the whole destination
// (both at least 1 × 1).
void ResampleBitmap24(TSysBitmap* source, TSysBitmap* dest);
void ResampleBitmap32(TSysBitmap* source, TSysBitmap* dest);

// The 3 × 3 1-2-1 filter around source pixel (2x, 2y), edges clamped.
// Progress goes to the source bitmap; a false answer returns at once.
void HalfSizeBitmap24(TSysBitmap* source, TSysBitmap* dest);
void HalfSizeBitmap32(TSysBitmap* source, TSysBitmap* dest);
// The plain per-pixel forms, for tests that the fast ones agree.
void HalfSizeBitmap24Plain(TSysBitmap* source, TSysBitmap* dest);
void HalfSizeBitmap32Plain(TSysBitmap* source, TSysBitmap* dest);

// Half turn in place; returns the answer of the final Progress(1).
bool Rotate180Bitmap24(TSysBitmap* bitmap);
bool Rotate180Bitmap32(TSysBitmap* bitmap);

// Quarter turns into a destination of swapped size.
void RotateClockwise24(TSysBitmap* source, TSysBitmap* dest);
void RotateClockwise32(TSysBitmap* source, TSysBitmap* dest);
void RotateCounterClockwise24(TSysBitmap* source, TSysBitmap* dest);
void RotateCounterClockwise32(TSysBitmap* source, TSysBitmap* dest);

}  // namespace zel::imaging
