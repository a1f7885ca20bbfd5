#pragma once
// Nine-patches: a 32-bit picture cut by four margins into a 3 × 3 grid whose
// corners keep their size, whose edges stretch along one axis and whose
// centre stretches along both; drawn blended over a 32-bit bitmap.
#include <cstdint>

#include "base/ColorTypes.h"
#include "imaging/kxBitmap.h"

namespace zel::imaging {

inline constexpr uint32_t npUniformCenter = 1;

struct TNinePatch {
  base::TOwned<TDirectBitmap> Bitmap;  // "A8R8G8B8"; nil when empty
  TRect Bounds;                        // (0, 0, width, height)
  TRect Margins;                       // left, top, right, bottom
  uint32_t Flags = 0;
};

// Along one axis with outer edges lo, hi and margins a (start), b (end): the
// middle (lo + a + hi - b) div 2 kept within [lo, hi]; the edges lo,
// min(lo + a, mid), max(hi - b, mid), hi.
int32_t NinePatchMid(int32_t lo, int32_t hi, int32_t a, int32_t b);
int32_t NinePatchEdge(int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t index);
// Cell (column, row) of the grid of the rectangle.
TRect NinePatchCell(const TRect& rect, const TRect& margins, int32_t column, int32_t row);

// A copy of the rectangle of the source (nil: empty).
void AssignNinePatchRect(TNinePatch& patch, TBitmap* source, const TRect& rect, const TRect& margins);
void AssignNinePatch(TNinePatch& patch, TBitmap* source, const TRect& margins);
void ClearNinePatch(TNinePatch& patch);

// The destination must be "A8R8G8B8"; every pixel written is blended over.
void DrawNinePatchClipped(TDirectBitmap* dest, const TRect& destRect, const TRect& clip, const TNinePatch& patch);
void DrawNinePatch(TDirectBitmap* dest, const TRect& destRect, const TNinePatch& patch);

// Alpha 0 draws nothing, 255 fills, others blend over each pixel.
void FillRectBlend(TDirectBitmap* bitmap, const TRect& rect, base::TColorValue color);

}  // namespace zel::imaging
