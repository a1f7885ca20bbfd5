/*
 * Draws a source image through an affine mapping by cutting the destination into a grid of cells
 * and choosing a filler for each. Prepare inverts the basis, finds the destination quadrilateral,
 * lists the cells it touches row by row and lets MarkInner upgrade those lying well inside. Draw
 * then walks these rows and calls the edge, inner or fast filler by each cell's marker. Prepare
 * must succeed before Draw does anything, and setting a new source on TImageDrawer cancels the
 * earlier preparation.
 */
#include "dialogs/SysAffineDrawer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/qzExceptions.h"
#include "imaging/kxAffineUtils.h"
#include "imaging/kxBitmap.h"

namespace zel::dialogs {

using base::TMatrix2;

namespace {

// The x range of the segment a-b within the band y0 <= y <= y1.
bool EdgeRange(TPointF a, TPointF b, double y0, double y1, double& lo, double& hi) {
  double top = std::min(a.y, b.y), bottom = std::max(a.y, b.y);
  if (bottom < y0 || top > y1) return false;
  if (a.y == b.y) {
    lo = std::min(a.x, b.x);
    hi = std::max(a.x, b.x);
    return true;
  }
  // Cuts the segment to the band and takes x at both cut ends, since x changes evenly between
  // them. From (0, 0) to (10, 20) with band 5..10, k is 0.5 and the range is 2.5..5. Horizontal
  // segments returned above, so k never divides by zero.
  double t0 = std::max(y0, top), t1 = std::min(y1, bottom);
  double k = (double(b.x) - a.x) / (double(b.y) - a.y);
  double x0 = a.x + (t0 - a.y) * k, x1 = a.x + (t1 - a.y) * k;
  lo = std::min(x0, x1);
  hi = std::max(x0, x1);
  return true;
}

TPointF Add(TPointF p, float dx, float dy) { return {p.x + dx, p.y + dy}; }

}  // namespace

// Sizes below 1 become 1, because the cell sizes are used as divisors.
TAffineDrawer::TAffineDrawer(int32_t cellWidth, int32_t cellHeight)
    : CellWidth(std::max(1, cellWidth)), CellHeight(std::max(1, cellHeight)), InvCellWidth(1.0 / CellWidth) {}

bool TAffineDrawer::StoredBasisIs(TPointF o, TPointF a1, TPointF a2) const {
  return FHaveBasis && o.x == FOrigin.x && o.y == FOrigin.y && a1.x == FAxis1.x && a1.y == FAxis1.y &&
         a2.x == FAxis2.x && a2.y == FAxis2.y;
}

void TAffineDrawer::Prepare(const TRect& clip, TPointF origin, TPointF axis1, TPointF axis2) {
  // Cleared first, so each early return below leaves Draw with nothing to do.
  Ready = false;
  base::Assert(clip.Left >= 0 && clip.Top >= 0);
  // An unchanged basis keeps its inverse, its fixed-point steps and its BasisValid result; only
  // the cells are rebuilt.
  if (!StoredBasisIs(origin, axis1, axis2)) {
    FOrigin = origin;
    FAxis1 = axis1;
    FAxis2 = axis2;
    FHaveBasis = true;
    BasisValid = base::Matrix2Init(Basis, origin, axis1, axis2);
    if (BasisValid) {
      TPointF right = base::Matrix2ApplyF(Basis, Add(origin, 1, 0));
      TPointF below = base::Matrix2ApplyF(Basis, Add(origin, 0, 1));
      DuDx = imaging::PointToFixed(right.x);
      DvDx = imaging::PointToFixed(right.y);
      DuDy = imaging::PointToFixed(below.x);
      DvDy = imaging::PointToFixed(below.y);
    }
  }
  Rows.clear();
  RowCount = 0;
  if (!BasisValid) return;
  if (!PrepareFillers()) return;

  // The destination quadrilateral, each corner taken as its pixel's centre.
  TPointF q[4];
  // The corners run around the source rectangle, so q[i] and q[(i + 1) % 4] are the ends of one
  // side.
  const float sx[4] = {float(SourceBounds.Left), float(SourceBounds.Right), float(SourceBounds.Right),
                       float(SourceBounds.Left)};
  const float sy[4] = {float(SourceBounds.Top), float(SourceBounds.Top), float(SourceBounds.Bottom),
                       float(SourceBounds.Bottom)};
  double minX = std::numeric_limits<double>::max(), minY = minX, maxX = -minX, maxY = -minX;
  for (int i = 0; i < 4; ++i) {
    q[i] = Add(base::Matrix2Apply(Basis, TPointF{sx[i], sy[i]}), 0.5f, 0.5f);
    if (!std::isfinite(q[i].x) || !std::isfinite(q[i].y)) return;
    minX = std::min<double>(minX, q[i].x);
    maxX = std::max<double>(maxX, q[i].x);
    minY = std::min<double>(minY, q[i].y);
    maxY = std::max<double>(maxY, q[i].y);
  }
  // Limits the value before the cast, as converting a double outside the int32_t range is
  // undefined.
  auto clampInt = [](double v) {
    return static_cast<int32_t>(std::clamp(v, -1073741824.0, 1073741824.0));
  };
  QuadBox = {clampInt(std::floor(minX)), clampInt(std::floor(minY)), clampInt(std::ceil(maxX)),
             clampInt(std::ceil(maxY))};
  Clip = {std::max(clip.Left, QuadBox.Left), std::max(clip.Top, QuadBox.Top), std::min(clip.Right, QuadBox.Right),
          std::min(clip.Bottom, QuadBox.Bottom)};
  if (Clip.Right <= Clip.Left || Clip.Bottom <= Clip.Top) return;

  FirstRow = Clip.Top / CellHeight;
  // Bottom is exclusive, hence the -1. With cells 16 high, Clip 10..33 covers rows 0 to 2, while
  // 10..32 stops at row 1.
  int32_t lastRow = (Clip.Bottom - 1) / CellHeight;
  RowCount = lastRow - FirstRow + 1;
  Rows.resize(static_cast<size_t>(RowCount));
  for (int32_t r = 0; r < RowCount; ++r) {
    TMarkerLine& line = Rows[static_cast<size_t>(r)];
    int32_t bandTop = std::max(Clip.Top, (FirstRow + r) * CellHeight);
    int32_t bandBottom = std::min(Clip.Bottom, (FirstRow + r + 1) * CellHeight);
    // Collects the x extent of all sides crossing this band; the cells between its ends are the
    // ones the quadrilateral can touch.
    double left = std::numeric_limits<double>::max(), right = -left;
    bool any = false;
    for (int i = 0; i < 4; ++i) {
      double lo, hi;
      if (EdgeRange(q[i], q[(i + 1) % 4], bandTop, bandBottom, lo, hi)) {
        left = std::min(left, lo);
        right = std::max(right, hi);
        any = true;
      }
    }
    if (!any) continue;
    left = std::max<double>(left, Clip.Left);
    right = std::min<double>(right, Clip.Right);
    if (left > right) continue;
    int32_t c0 = static_cast<int32_t>(std::trunc(left * InvCellWidth));
    // At least one cell is kept even when the extent is a single point. With width 16, the extent
    // 20..40 gives cells 1 and 2; 32..32 gives cell 2.
    int32_t c1 = std::max(c0 + 1, static_cast<int32_t>(std::ceil(right * InvCellWidth)));
    line.FirstCell = c0;
    for (int32_t c = c0; c < c1; ++c) {
      TDrawerCell cell;
      cell.Rect = {std::max(Clip.Left, c * CellWidth), bandTop, std::min(Clip.Right, (c + 1) * CellWidth), bandBottom};
      // Happens when the extent starts exactly at Clip.Right on a cell border.
      if (cell.Rect.Right <= cell.Rect.Left) continue;
      // Maps the centre of the cell's first pixel, then takes the half back in the source. If the
      // mapping leaves points unchanged, pixel (3, 5) gives U 3 and V 5.
      TPointF s = base::Matrix2ApplyF(Basis, TPointF{cell.Rect.Left + 0.5f, cell.Rect.Top + 0.5f});
      cell.U = s.x - 0.5f;
      cell.V = s.y - 0.5f;
      cell.FixedU = imaging::PointToFixed(cell.U);
      cell.FixedV = imaging::PointToFixed(cell.V);
      // Each cell starts as an edge cell; MarkInner raises it only when it is proved to lie
      // inside.
      cell.Marker = kCellEdge;
      line.Cells.push_back(cell);
    }
    line.CellCount = static_cast<int32_t>(line.Cells.size());
  }
  // The order matters: where both bounds cover a cell, the later fast marker replaces the inner
  // one.
  if (!IsRectEmpty(InnerBounds)) MarkInner(InnerBounds, kCellInner);
  if (!IsRectEmpty(FastBounds)) MarkInner(FastBounds, kCellFast);
  Ready = true;
}

// Maps the given source bounds to the destination and, for each row, narrows an x range that stays
// inside over the whole band height. Cells lying fully in that range get the marker; the others
// keep theirs.
void TAffineDrawer::MarkInner(const TRect& b, uint8_t marker) {
  TPointF q[4] = {base::Matrix2Apply(Basis, TPointF{float(b.Left), float(b.Top)}),
                  base::Matrix2Apply(Basis, TPointF{float(b.Right), float(b.Top)}),
                  base::Matrix2Apply(Basis, TPointF{float(b.Right), float(b.Bottom)}),
                  base::Matrix2Apply(Basis, TPointF{float(b.Left), float(b.Bottom)})};
  for (TMarkerLine& line : Rows) {
    if (line.Cells.empty()) continue;
    double bandTop = line.Cells.front().Rect.Top, bandBottom = line.Cells.front().Rect.Bottom;
    bool haveLeft = false, haveRight = false, cancel = false;
    double leftLimit = -std::numeric_limits<double>::max(), rightLimit = std::numeric_limits<double>::max();
    for (int i = 0; i < 4 && !cancel; ++i) {
      TPointF a = q[i], c = q[(i + 1) % 4];
      if (a.y == c.y) {
        // A horizontal side in the band means the row may be only partly inside, so it is left
        // unmarked.
        if (a.y >= bandTop && a.y <= bandBottom) cancel = true;
        continue;
      }
      double lo, hi;
      if (!EdgeRange(a, c, bandTop, bandBottom, lo, hi)) continue;
      // With y growing downward, the corner order puts falling sides on the right. Each side gives
      // its innermost x in the band. A mirrored mapping swaps the sides, so `from` is not below
      // `to` and no cell is marked.
      if (c.y > a.y) {
        rightLimit = std::min(rightLimit, lo);  // running down: the right side
        haveRight = true;
      } else {
        leftLimit = std::max(leftLimit, hi);  // running up: the left side
        haveLeft = true;
      }
    }
    if (cancel) continue;
    base::Assert(haveLeft == haveRight, "INTERNAL ERROR: invalid flags combination");
    if (!haveLeft) continue;
    // Rounds inwards to whole cells: with width 16, limits 20 and 70 give from 2 and to 4, so
    // cells 2 and 3, covering 32..64, are marked.
    double from = std::ceil(leftLimit * InvCellWidth), to = std::trunc(rightLimit * InvCellWidth);
    for (TDrawerCell& cell : line.Cells) {
      // Division restores the grid index even where Clip cut the cell's left edge: 20 / 16 is 1.
      int32_t index = cell.Rect.Left / CellWidth;
      if (cell.Marker != kCellOutside && index >= from && index < to) cell.Marker = marker;
    }
  }
}

void TAffineDrawer::Draw(imaging::TSysBitmap* dest) {
  if (!Ready) return;
  // Prepare knew only the clip, so the bitmap's size is checked here; left and top are already
  // known to be at least 0.
  base::Assert(dest && Clip.Right <= dest->Width && Clip.Bottom <= dest->Height);
  for (const TMarkerLine& line : Rows)
    for (const TDrawerCell& cell : line.Cells) {
      TFiller f = nullptr;
      switch (cell.Marker) {
        case kCellOutside: continue;
        case kCellEdge: f = EdgeFiller; break;
        case kCellInner: f = InnerFiller; break;
        case kCellFast: f = FastFiller; break;
        default: base::AssertFail();
      }
      // A marker whose filler is null leaves its cell undrawn.
      if (f) (this->*f)(dest, cell);
    }
}

void TImageDrawer::Dispose() {
  if (OwnsSource) base::TObj::Free(Source);
  Source = nullptr;
  TAffineDrawer::Dispose();
}

void TImageDrawer::SetSource(imaging::TSysBitmap* bitmap, bool owns) {
  base::Assert(bitmap && (bitmap->PixelFormat == imaging::PixelFormatR8G8B8 ||
                          bitmap->PixelFormat == imaging::PixelFormatA8R8G8B8),
               "Unsupported PixelFormat");
  // Setting the same bitmap again must not free it; only the ownership flag changes then.
  if (OwnsSource && Source != bitmap) base::TObj::Free(Source);
  Source = bitmap;
  OwnsSource = owns;
  // The old cells hold coordinates in the previous source, so Prepare has to run again before the
  // next Draw.
  Rows.clear();
  RowCount = 0;
  Ready = false;
  SourceWidth = bitmap->Width;
  SourceHeight = bitmap->Height;
  PrepareFillers();
}

}  // namespace zel::dialogs
