#pragma once
// Whole-bitmap pixel loops on "R8G8B8" and "A8R8G8B8" bitmaps: fixed-point
// bilinear resampling, the 1-2-1 half-size reduction and the quarter and half
// turns; alpha blits and the blend table, masks, the gray looks and tiling.
// None allocates its destination.
#include "base/ColorTypes.h"
#include "imaging/SysBitmap.h"

namespace zel::imaging {

class TImage;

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

// ---- blends ----

// The colour the mask routines write (white); their alpha is kept.
inline constexpr base::TColorTriple MaskColor{255, 255, 255};

// One entry per (destination alpha, source alpha), index dA × 256 + sA.
struct TBlendEntry {
  int32_t Alpha;      // 255 - (255 - dA) × (255 - sA) div 255
  int32_t DstWeight;  // dA × (255 - sA) div 255
  float InvAlpha;     // 1 / Alpha; 0 when Alpha is 0
  int32_t Reciprocal;  // round(1048576 / Alpha), 4112 stored as 4113; 0 when Alpha is 0
};
// Built once by InitBlendTable (safe from any thread); nil before.
const TBlendEntry* BlendTable();
void InitBlendTable();
bool BlendTableBuilt();

// Sets the alpha byte over the rectangle cut to the bitmap (4 bytes a pixel),
// polling progress before each row.
void SetAlphaInRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha);

// The copy of a blit clipped to both bitmaps: false when nothing remains.
struct TBlitRect {
  int32_t DestLeft = 0, DestTop = 0, Width = 0, Height = 0, SourceLeft = 0, SourceTop = 0;
};
bool ClipBlit(const TBitmap* dest, const TBitmap* source, const TRect& destRect, TPoint sourcePoint, TBlitRect& out);

// A 32-bit source over a 24-bit destination by the source alpha: each colour
// d += (s - d) × alpha div 256, truncated toward zero; the copy is clipped to
// both bitmaps. Any two bitmaps with rows (TSysBitmap, TDirectBitmap).
template <class D, class S>
void AlphaBlitRows32To24(D* dest, S* source, const TRect& destRect, TPoint sourcePoint) {
  TBlitRect r;
  if (!ClipBlit(dest, source, destRect, sourcePoint, r)) return;
  for (int32_t j = 0; j < r.Height; ++j) {
    uint8_t* d = dest->Row(r.DestTop + j) + size_t(r.DestLeft) * 3;
    const uint8_t* s = source->Row(r.SourceTop + j) + size_t(r.SourceLeft) * 4;
    for (int32_t i = 0; i < r.Width; ++i, d += 3, s += 4)
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(d[c] + (s[c] - d[c]) * s[3] / 256);
  }
}
void AlphaBlit32To24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint sourcePoint);
// A source with alpha over a destination with alpha.
void AlphaBlitOver32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint sourcePoint);
// One pixel of that compositing; both alphas strictly between 0 and 255.
void CompositePixel32(uint32_t& dest, uint32_t source);

// One row through the blend table: source alpha 0 skipped, 255 (or an empty
// destination) copied, else the table's weights. BlendRow32 is the form for
// this processor; the vector form computes the table's values directly and
// gives the same bytes.
void BlendRow32(uint32_t* dest, const uint32_t* source, int32_t count);
void BlendRow32Plain(uint32_t* dest, const uint32_t* source, int32_t count);
void BlendRow32Fast(uint32_t* dest, const uint32_t* source, int32_t count);
// The copy rectangle clipped to both bitmaps, then BlendRow32 row by row;
// false when nothing remains.
bool AlphaBlit32To32(TSysBitmap* dest, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                     int32_t sourceX, int32_t sourceY);

// ---- masks and looks ----

// Alpha from brightness, max(R, G, B, 1); colours MaskColor when the picture
// is gray (every channel pair differs by less than 3), else divided by alpha.
void MaskFromBrightness24(TSysBitmap* source, TSysBitmap* dest);
// In place; MaskColor when useMaskColor.
void MaskFromBrightness32(TSysBitmap* bitmap, bool useMaskColor);
// True when every alpha is 0 or every alpha is 255; gray as above.
bool IsAlphaUnused(TSysBitmap* bitmap, bool& gray);
// True when every pixel with alpha has the red, green and blue of the first.
bool IsSingleColor(TSysBitmap* bitmap);
void FillMaskColor(TSysBitmap* bitmap);
// (R + G + B) div 3 into each colour; the disabled look also divides alpha by
// 4. Nothing for nil or a bitmap not of 4 bytes a pixel.
void GrayBitmap32(TSysBitmap* bitmap);
void DisabledBitmap32(TSysBitmap* bitmap);

// ---- tiling ----

// Repeats the source rectangle over the destination rectangle, the grid
// shifted by the offset (reduced into one tile).
void TileBitmap32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint offset,
                  const TRect& sourceRect);
// The same over destRect ∩ clip, keeping the grid of the whole rectangle.
void TileBitmapClipped(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& clip,
                       const TRect& sourceRect);
// Repeats the image over the rectangle on a grid from the origin's corner,
// blending when it has alpha (unless forceCopy).
void DrawImageTiled(TSysBitmap* dest, const TRect& rect, TImage* image, bool forceCopy, const TRect& origin);
// The four one-pixel edges of the frame drawn from the image, within the clip.
void DrawImageFrame(TSysBitmap* dest, const TRect& frame, TImage* image, const TRect& clip);
// The first cell's left (or top) relative to the rectangle's, for a grid of
// cells of size w from an origin whose edge lies c to the right (or below).
int64_t FirstTileOffset(int64_t c, int64_t w);

// Walks the cells of a grid of w × h cells (both at least 1) laid from the
// origin's corner over the rectangle, as far as they meet area (the part of
// the rectangle inside the bitmap): cell(part, point) gets the rectangle from
// the cell's corner on and the matching point in the tile; clipping the copy
// to the tile keeps it within the cell.
template <class F>
void ForEachTileCell(const TRect& rect, const TRect& area, const TRect& origin, int64_t w, int64_t h, F cell) {
  int64_t x0 = rect.Left + FirstTileOffset(int64_t{origin.Left} - rect.Left, w);
  int64_t y0 = rect.Top + FirstTileOffset(int64_t{origin.Top} - rect.Top, h);
  // Whole cells before the area are skipped on the grid.
  if (x0 + w <= area.Left) x0 += (area.Left - x0) / w * w;
  if (y0 + h <= area.Top) y0 += (area.Top - y0) / h * h;
  for (int64_t y = y0; y < rect.Bottom && y < area.Bottom; y += h)
    for (int64_t x = x0; x < rect.Right && x < area.Right; x += w) {
      const int32_t left = static_cast<int32_t>(x > rect.Left ? x : rect.Left);
      const int32_t top = static_cast<int32_t>(y > rect.Top ? y : rect.Top);
      cell(Rect(left, top, rect.Right, rect.Bottom),
           Point(static_cast<int32_t>(left - x), static_cast<int32_t>(top - y)));
    }
}

}  // namespace zel::imaging
