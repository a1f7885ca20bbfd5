#pragma once
// The set-up of an affine-mapped picture for row-by-row drawing: the
// destination parallelogram as four edges, the span it covers on each row, and
// the 16.16 fixed-point conversions the span walkers use.
#include <cstdint>

#include "base/VectorMath.h"
#include "base/qzTypes.h"

namespace zel::imaging {

struct TQuadEdge {
  float StartX = 0, StartY = 0;  // the upper endpoint
  float Slope = 0;               // dx / dy; 0 for a horizontal edge
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};

struct TAffineQuad {
  int32_t Width = 0, Height = 0;  // the source picture's size
  base::TMatrix2 Basis;
  TQuadEdge Edges[4];
  base::TRect QuadBounds;
};

// False when the basis is degenerate (or maps a corner to no finite point).
bool InitAffineQuad(TAffineQuad& quad, int32_t width, int32_t height, base::TPointF origin, base::TPointF axis1,
                    base::TPointF axis2);

// The columns left … right (inclusive) that the parallelogram covers in the
// band [row, row + 1); false outside its bounds. The span may be empty
// (left > right).
bool GetRowSpan(const TAffineQuad& quad, int32_t row, int32_t& left, int32_t& right);

// round(x × 65536 − 0.5), halves to even, saturated to 32 bits.
int32_t PointToFixed(float x);
float FixedToSingle(int32_t v);

}  // namespace zel::imaging
