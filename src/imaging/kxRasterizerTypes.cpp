/*
 * Grows vector paths item by item and builds, applies and multiplies their 3 × 3 matrices. Points
 * are row vectors, so the translation sits in elements 6 and 7.
 */
#include "imaging/kxRasterizerTypes.h"

#include "base/qzExceptions.h"

namespace zel::imaging {

int32_t AddPathItem(TPath& path) {
  if (path.Count >= int32_t(path.Items.size())) {
    const size_t grown = path.Items.empty() ? 16 : path.Items.size() * 2;
    base::Assert(grown > size_t(path.Count));
    path.Items.resize(grown);
  }
  // After a Clear the slot may still hold an old item, so it is reset before use.
  path.Items[size_t(path.Count)] = TPathItem();
  return path.Count++;
}

void AddPathPoint(TPath& path, float x, float y, int32_t command) {
  TPathItem& item = path.Items[size_t(AddPathItem(path))];
  item.X = x;
  item.Y = y;
  item.Command = command;
}

void TransformPoint(const TMatrix3x3& matrix, TPointF& out, float x, float y) {
  const float* m = matrix.m;
  out.x = m[0] * x + m[3] * y + m[6];
  out.y = m[1] * x + m[4] * y + m[7];
}

void InitTranslateMatrix(TMatrix3x3& matrix, float dx, float dy) {
  matrix = TMatrix3x3();
  matrix.m[6] = dx;
  matrix.m[7] = dy;
}

void InitScaleMatrix(TMatrix3x3& matrix, float sx, float sy) {
  matrix = TMatrix3x3();
  for (float& v : matrix.m) v = 0;
  matrix.m[0] = sx;
  matrix.m[4] = sy;
  matrix.m[8] = 1;
}

void MultiplyMatrix(const TMatrix3x3& a, const TMatrix3x3& b, TMatrix3x3& c) {
  // The product is built apart and copied at the end, so c may be the same matrix as a or b.
  TMatrix3x3 r;
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j) {
      float sum = 0;
      for (int k = 0; k < 3; ++k) sum += a.m[i * 3 + k] * b.m[k * 3 + j];
      r.m[i * 3 + j] = sum;
    }
  c = r;
}

}  // namespace zel::imaging
