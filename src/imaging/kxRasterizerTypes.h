#pragma once
// The two small types every vector path uses: the growable path of points and
// commands, and the 3x3 matrix over row vectors.
#include <cstdint>
#include <vector>

#include "base/VectorMath.h"

namespace zel::imaging {

using base::TPointF;

// Path commands; curve items come in runs (two quadratic, three cubic).
enum : int32_t { pcMoveTo = 0, pcLineTo = 1, pcQuadTo = 2, pcCubicTo = 3, pcClose = 9 };

struct TPathItem {
  float X = 0;
  float Y = 0;
  int32_t Command = pcMoveTo;
};

struct TPath {
  std::vector<TPathItem> Items;  // may be longer than the count in use
  int32_t Count = 0;
  void Clear() { Count = 0; }
};

// x' = m0·x + m3·y + m6, y' = m1·x + m4·y + m7; A·B applies A first.
struct TMatrix3x3 {
  float m[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
};

// A new, unfilled item at the end; the array grows to 16, then doubles.
int32_t AddPathItem(TPath& path);
void AddPathPoint(TPath& path, float x, float y, int32_t command);
void TransformPoint(const TMatrix3x3& matrix, TPointF& out, float x, float y);
void InitTranslateMatrix(TMatrix3x3& matrix, float dx, float dy);
void InitScaleMatrix(TMatrix3x3& matrix, float sx, float sy);
void MultiplyMatrix(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& c);

}  // namespace zel::imaging
