#pragma once
// Polygon cutters: a convex polygon of points (x, y, alpha) is cut along a
// row of separator positions into the cells between them, each piece
// closed as a polygon of its cell. T2DSeparator cuts by rows, then each row
// piece by columns. The crossing points lie exactly on the separators, so
// the pieces of neighbouring cells share their edge points.
#include <cstdint>
#include <span>
#include <vector>

#include "base/SysObj.h"
#include "base/VectorMath.h"

namespace zel::render {

using TMeshPoint = base::TVector3;  // x, y in pixels; z the alpha 0..255

struct TCell {
  std::vector<TMeshPoint> Points;
  int32_t PointCount = 0;
  std::vector<int32_t> PolygonEnds;
  int32_t PolygonCount = 0;

  void Clear() { PointCount = PolygonCount = 0; }
  void Add(const TMeshPoint& p);
  // Records an end when points came since the last one.
  void ClosePolygon();
  int32_t PolygonStart(int32_t k) const { return k == 0 ? 0 : PolygonEnds[size_t(k) - 1]; }
};

class TXSeparator : public base::TObj {
 public:
  // n >= 1 cells between n + 1 ascending edges; byY cuts along y.
  TXSeparator(std::span<const float> edges, int32_t count, bool byY = false);

  void Clear();
  // Points low..high of the array, one convex polygon.
  void AddPolygon(std::span<const TMeshPoint> points, int32_t low, int32_t high);
  TCell& Cell(int32_t index) { return FCells[size_t(index)]; }
  int32_t CellCount() const { return FCount; }

 protected:
  std::vector<float> FPositions;  // -3.4E38, the edges, +3.4E38
  std::vector<TCell> FCells;
  int32_t FCount = 0;
  bool FByY = false;

 private:
  float Axis(const TMeshPoint& p) const { return FByY ? p.y : p.x; }
  int32_t CodeOf(const TMeshPoint& p, int32_t& index) const;
  void Emit(int32_t code, const TMeshPoint& p);
  void WalkTo(int32_t code, const TMeshPoint& p);

  TMeshPoint FCurrent;
  int32_t FCurrentCode = 0;
  int32_t FEmitted = 0;
};

class T2DSeparator : public TXSeparator {
 public:
  T2DSeparator(std::span<const float> xEdges, int32_t columns, std::span<const float> yEdges, int32_t rows);
  void Dispose() override;

  void AddPolygon(std::span<const TMeshPoint> points, int32_t low, int32_t high);
  // A copy of the cell.
  TCell GetCell(int32_t column, int32_t row) const;
  const TCell& CellRef(int32_t column, int32_t row) const;
  void Clear();
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }

 private:
  std::vector<TXSeparator*> FRowCutters;  // owned
  int32_t FColumns = 0, FRows = 0;
};

}  // namespace zel::render
