/*
 * Cuts a picture and a destination rectangle into matching 3 × 3 grids and blends each source cell
 * over its partner. Assigning a patch copies the picture, so drawing no longer needs the source,
 * and notes whether the centre is one colour. Drawing then picks a flat fill, a pixel copy or a
 * bilinear stretch for each cell. Cell borders come from NinePatchEdge alone, for source and
 * destination alike, so neighbouring cells share a border and, with margins of 0 or more, neither
 * overlap nor leave a gap.
 */
#include "imaging/kxNinePatchUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::imaging {

// When the margins do not fit, the middle splits the axis between them. With lo 0, hi 10, a 8 and
// b 6 it is (0 + 8 + 10 - 6) / 2 = 6, so the edges become 0, 6, 6, 10 and the centre column is
// empty.
int32_t NinePatchMid(int32_t lo, int32_t hi, int32_t a, int32_t b) {
  const int64_t mid = (int64_t{lo} + a + hi - b) / 2;
  // std::clamp needs its low bound no greater than its high one; min(lo, hi) keeps that true for
  // an inverted axis, which yields hi.
  return static_cast<int32_t>(std::clamp<int64_t>(mid, std::min(lo, hi), hi));
}

int32_t NinePatchEdge(int32_t lo, int32_t hi, int32_t a, int32_t b, int32_t index) {
  const int32_t mid = NinePatchMid(lo, hi, a, b);
  switch (index) {
    case 0: return lo;
    case 1: return static_cast<int32_t>(std::min<int64_t>(int64_t{lo} + a, mid));
    case 2: return static_cast<int32_t>(std::max<int64_t>(int64_t{hi} - b, mid));
    default: return hi;
  }
}

TRect NinePatchCell(const TRect& r, const TRect& m, int32_t column, int32_t row) {
  return Rect(NinePatchEdge(r.Left, r.Right, m.Left, m.Right, column),
              NinePatchEdge(r.Top, r.Bottom, m.Top, m.Bottom, row),
              NinePatchEdge(r.Left, r.Right, m.Left, m.Right, column + 1),
              NinePatchEdge(r.Top, r.Bottom, m.Top, m.Bottom, row + 1));
}

namespace {

// The rectangle must be non-empty and inside the bitmap, because its first pixel is read before
// any loop test.
bool IsUniformRect(const TDirectBitmap* b, const TRect& r) {
  const uint32_t first = b->Row32(r.Top)[r.Left];
  for (int32_t y = r.Top; y < r.Bottom; ++y)
    for (int32_t x = r.Left; x < r.Right; ++x)
      if (b->Row32(y)[x] != first) return false;
  return true;
}

// Each byte c0 + ((c1 - c0) × weight) / 65536, the quotient toward zero.
inline uint32_t LerpPixel(uint32_t p0, uint32_t p1, int32_t weight) {
  uint32_t out = 0;
  for (int s = 0; s < 32; s += 8) {
    // Signed, since a channel may fall: from 200 to 100 at weight 32768 the step is -50 and the
    // result 150.
    const int32_t c0 = (p0 >> s) & 255, c1 = (p1 >> s) & 255;
    out |= static_cast<uint32_t>(c0 + static_cast<int32_t>((int64_t{c1 - c0} * weight) / 65536)) << s;
  }
  return out;
}

struct TAxisMap {
  int32_t I0, I1, Weight;
};

// Destination position x of a cell of n pixels onto its source cell of
// sourceSize pixels from sourceFirst (the last usable one is last).
TAxisMap AxisMap(int32_t x, int32_t n, int32_t sourceFirst, int32_t sourceSize, int32_t last) {
  // End pixels map onto end pixels: 5 destination pixels over 3 source pixels put x = 1 at 1 × 2 /
  // 4 = 0.5, half way between the first two. A single destination pixel takes the first source
  // pixel and avoids dividing by 0.
  const double f = n > 1 ? double(x) * (sourceSize - 1) / (n - 1) : 0.0;
  const double whole = std::floor(f);
  TAxisMap m;
  m.I0 = static_cast<int32_t>(std::clamp<int64_t>(static_cast<int64_t>(whole) + sourceFirst, 0, last));
  // At the last usable pixel both neighbours are the same one, so the next cell never bleeds in.
  m.I1 = std::min(m.I0 + 1, last);
  // The half taken off before rounding keeps the weight within 0 .. 65535.
  m.Weight = static_cast<int32_t>(std::nearbyint((f - whole) * 65536 - 0.5));
  return m;
}

// Bilinear: two source rows are interpolated across, then between each other, and the result is
// blended over the destination. Positions are measured from the whole cell's corner, not from the
// visible part, so clipping does not shift the picture. The visible rectangle must lie inside the
// destination, as its rows are written without further checks.
void StretchCellBlend(TDirectBitmap* dest, const TDirectBitmap* source, const TRect& dcell, const TRect& scell,
                      const TRect& visible) {
  TRect v;
  if (!IntersectRect(v, dcell, visible)) return;
  const int32_t lastX = std::min(scell.Right, source->Width) - 1, lastY = std::min(scell.Bottom, source->Height) - 1;
  if (lastX < 0 || lastY < 0) return;
  const int32_t dw = dcell.Right - dcell.Left, dh = dcell.Bottom - dcell.Top;
  const int32_t sw = scell.Right - scell.Left, sh = scell.Bottom - scell.Top;
  // Only the visible columns are mapped: a cell may be far larger.
  std::vector<TAxisMap> cols(static_cast<size_t>(v.Right - v.Left));
  for (int32_t x = v.Left; x < v.Right; ++x)
    cols[static_cast<size_t>(x - v.Left)] = AxisMap(x - dcell.Left, dw, scell.Left, sw, lastX);
  for (int32_t y = v.Top; y < v.Bottom; ++y) {
    const TAxisMap ry = AxisMap(y - dcell.Top, dh, scell.Top, sh, lastY);
    const uint32_t* r0 = source->Row32(ry.I0);
    const uint32_t* r1 = source->Row32(ry.I1);
    uint32_t* d = dest->Row32(y);
    for (int32_t x = v.Left; x < v.Right; ++x) {
      const TAxisMap& cx = cols[static_cast<size_t>(x - v.Left)];
      const uint32_t top = LerpPixel(r0[cx.I0], r0[cx.I1], cx.Weight);
      const uint32_t bottom = LerpPixel(r1[cx.I0], r1[cx.I1], cx.Weight);
      base::BlendPixelOver(&d[x], LerpPixel(top, bottom, ry.Weight));
    }
  }
}

// Equal sizes: pixel by pixel, clipped against both bitmaps and the visible part.
void CopyCellBlend(TDirectBitmap* dest, const TDirectBitmap* source, const TRect& dcell, const TRect& scell,
                   const TRect& visible) {
  TRect v;
  if (!IntersectRect(v, dcell, visible)) return;
  for (int32_t y = v.Top; y < v.Bottom; ++y) {
    const int32_t sy = scell.Top + (y - dcell.Top);
    if (sy < 0 || sy >= source->Height) continue;
    const uint32_t* s = source->Row32(sy);
    uint32_t* d = dest->Row32(y);
    for (int32_t x = v.Left; x < v.Right; ++x) {
      const int32_t sx = scell.Left + (x - dcell.Left);
      if (sx >= 0 && sx < source->Width) base::BlendPixelOver(&d[x], s[sx]);
    }
  }
}

}  // namespace

// The colour's top byte is its alpha and decides between doing nothing, a plain fill and a blend.
void FillRectBlend(TDirectBitmap* bitmap, const TRect& rect, base::TColorValue color) {
  const uint32_t a = color >> 24;
  if (a == 0) return;
  if (a == 255) {
    bitmap->FillRect(rect, color);
    return;
  }
  TRect r;
  // The loop below writes through raw row pointers, so the rectangle is cut to the bitmap first.
  if (!IntersectRect(r, rect, Rect(0, 0, bitmap->Width, bitmap->Height))) return;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint32_t* d = bitmap->Row32(y);
    for (int32_t x = r.Left; x < r.Right; ++x) base::BlendPixelOver(&d[x], color);
  }
}

// The old bitmap is dropped before the source is read, so the source must not be the patch's own
// bitmap. An empty result clears every field, and drawing it does nothing.
void AssignNinePatchRect(TNinePatch& patch, TBitmap* source, const TRect& rect, const TRect& margins) {
  patch.Bitmap.reset();
  patch.Flags = 0;
  const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  if (source == nullptr || w <= 0 || h <= 0) {
    patch.Bounds = TRect{};
    patch.Margins = TRect{};
    return;
  }
  patch.Bitmap = base::MakeOwned<TDirectBitmap>(w, h, PixelFormatA8R8G8B8);
  patch.Bitmap->CopyRect(Rect(0, 0, w, h), source, Point(rect.Left, rect.Top));
  patch.Bounds = Rect(0, 0, w, h);
  patch.Margins = margins;
  const TRect centre = NinePatchCell(patch.Bounds, margins, 1, 1);
  // The emptiness test must come first, since IsUniformRect reads a pixel at once. The flag holds
  // for these margins only: a change of margins needs a new assignment.
  if (!IsRectEmpty(centre) && IsUniformRect(patch.Bitmap.get(), centre)) patch.Flags |= npUniformCenter;
}

void AssignNinePatch(TNinePatch& patch, TBitmap* source, const TRect& margins) {
  AssignNinePatchRect(patch, source, source != nullptr ? Rect(0, 0, source->Width, source->Height) : TRect{},
                      margins);
}

void ClearNinePatch(TNinePatch& patch) { AssignNinePatch(patch, nullptr, TRect{}); }

void DrawNinePatchClipped(TDirectBitmap* dest, const TRect& destRect, const TRect& clip, const TNinePatch& patch) {
  base::Assert(dest->PixelFormat == PixelFormatA8R8G8B8);
  if (patch.Bitmap == nullptr) return;
  base::Assert(patch.Bitmap->PixelFormat == PixelFormatA8R8G8B8);
  TRect visible, inside;
  if (!IntersectRect(visible, destRect, clip)) return;
  // Clipping once against the bitmap here lets the cell painters write without bounds checks of
  // their own on the destination.
  if (!IntersectRect(inside, visible, Rect(0, 0, dest->Width, dest->Height))) return;
  for (int32_t row = 0; row < 3; ++row)
    for (int32_t col = 0; col < 3; ++col) {
      // A patch 30 wide with side margins of 10, drawn 100 wide, has source edges 0, 10, 20, 30
      // and destination edges 0, 10, 90, 100: the outer columns keep their width and the middle
      // goes from 10 to 80.
      const TRect d = NinePatchCell(destRect, patch.Margins, col, row);
      const TRect s = NinePatchCell(patch.Bounds, patch.Margins, col, row);
      if (IsRectEmpty(d) || IsRectEmpty(s)) continue;
      if (row == 1 && col == 1 && (patch.Flags & npUniformCenter) != 0) {
        TRect r;
        // Any pixel of a uniform centre stands for all of it, so its first one replaces the
        // interpolation.
        if (IntersectRect(r, d, inside)) FillRectBlend(dest, r, patch.Bitmap->Row32(s.Top)[s.Left]);
      } else if (d.Right - d.Left == s.Right - s.Left && d.Bottom - d.Top == s.Bottom - s.Top) {
        CopyCellBlend(dest, patch.Bitmap.get(), d, s, inside);
      } else {
        StretchCellBlend(dest, patch.Bitmap.get(), d, s, inside);
      }
    }
}

void DrawNinePatch(TDirectBitmap* dest, const TRect& destRect, const TNinePatch& patch) {
  DrawNinePatchClipped(dest, destRect, Rect(0, 0, dest->Width, dest->Height), patch);
}

}  // namespace zel::imaging
