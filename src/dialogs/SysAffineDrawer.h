#pragma once
// A cell-based affine image drawer: the destination is cut into cells (8 x 8
// for the preview), each cell is classified once per Prepare as outside, on
// the picture's edge (clamped, bounds-tested sampling), inside (unclamped
// sampling) or inside the fast area, and Draw runs the filler of each cell's
// kind. Sources walk in 16.16 fixed point.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "imaging/SysBitmap.h"

namespace zel::dialogs {

using base::TPointF;
using base::TRect;

struct TDrawerCell {
  TRect Rect;             // destination pixels
  float U = 0, V = 0;     // the source point of its first pixel
  int32_t FixedU = 0, FixedV = 0;
  uint8_t Marker = 0;     // 0 outside, 1 edge, 2 inner, 3 fast
};

struct TMarkerLine {
  int32_t FirstCell = 0;
  int32_t CellCount = 0;
  std::vector<TDrawerCell> Cells;
};

enum : uint8_t { kCellOutside = 0, kCellEdge = 1, kCellInner = 2, kCellFast = 3 };

class TAffineDrawer : public base::TObj {
 public:
  TAffineDrawer(int32_t cellWidth, int32_t cellHeight);

  // Classifies the cells of the clip for the picture mapped by the basis
  // (origin and two axes); a degenerate basis leaves no cells.
  void Prepare(const TRect& clip, TPointF origin, TPointF axis1, TPointF axis2);
  // Runs the fillers; the destination must cover the clip.
  virtual void Draw(imaging::TSysBitmap* destination);

  virtual bool PrepareFillers() = 0;

  int32_t SourceWidth = 0, SourceHeight = 0;
  int32_t Opacity = 255;
  base::TMatrix2 Basis;
  bool BasisValid = false;
  int32_t CellWidth, CellHeight;
  double InvCellWidth;
  TRect SourceBounds{};
  TRect InnerBounds{};
  TRect FastBounds{};
  TRect Clip{};
  int32_t FirstRow = 0, RowCount = 0;
  std::vector<TMarkerLine> Rows;
  bool Ready = false;
  int32_t DuDx = 0, DvDx = 0, DuDy = 0, DvDy = 0;
  TRect QuadBox{};

 protected:
  using TFiller = void (TAffineDrawer::*)(imaging::TSysBitmap* destination, const TDrawerCell& cell);
  TFiller EdgeFiller = nullptr;
  TFiller InnerFiller = nullptr;
  TFiller FastFiller = nullptr;

 private:
  bool StoredBasisIs(TPointF origin, TPointF axis1, TPointF axis2) const;
  void MarkInner(const TRect& bounds, uint8_t marker);
  TPointF FOrigin, FAxis1, FAxis2;
  bool FHaveBasis = false;
};

class TImageDrawer : public TAffineDrawer {
 public:
  using TAffineDrawer::TAffineDrawer;
  void Dispose() override;
  // "R8G8B8" or "A8R8G8B8" ("Unsupported PixelFormat" otherwise); an owned
  // previous source is freed; the rows are cleared; the fillers are chosen.
  void SetSource(imaging::TSysBitmap* bitmap, bool owns);

  imaging::TSysBitmap* Source = nullptr;
  bool OwnsSource = false;
};

}  // namespace zel::dialogs
