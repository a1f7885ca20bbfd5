/*
 * Cuts polygons into pieces along lines of constant x or y. AddPolygon walks the outline, hands
 * each vertex and each crossing to the cells it belongs to, then closes one piece in every cell
 * that received points. T2DSeparator chains two such passes: its own splits by y into rows, and
 * one cutter per row splits those pieces by x. The finished pieces pile up in the row cutters
 * until Clear.
 */
#include "render/kxTriangler2.h"

#include <algorithm>

#include "base/qzExceptions.h"

namespace zel::render {
namespace {

constexpr float kSentinel = 3.4E38f;

}  // namespace

void TCell::Add(const TMeshPoint& p) {
  // The vector's size is only room; PointCount says how many points are valid, so readers must
  // stop there.
  if (size_t(PointCount) >= Points.size()) Points.resize(std::max<size_t>(32, Points.size() * 2));
  Points[size_t(PointCount++)] = p;
}

void TCell::ClosePolygon() {
  // Called for every cell after each polygon, so cells it did not reach must not gain an empty
  // piece. Ends are exclusive: pieces of 3 and 4 points store 3 and 7.
  if (PointCount == PolygonStart(PolygonCount)) return;
  if (size_t(PolygonCount) >= PolygonEnds.size()) PolygonEnds.resize(std::max<size_t>(8, PolygonEnds.size() * 2));
  PolygonEnds[size_t(PolygonCount++)] = PointCount;
}

// Slots: 0 lies below the first edge, k + 1 is cell k, n + 1 lies above the
// last edge; the outer slots belong to the outer cells. A code is 2s inside
// slot s and 2j + 1 exactly on edge j (between slots j and j + 1).
TXSeparator::TXSeparator(std::span<const float> edges, int32_t count, bool byY) : FCount(count), FByY(byY) {
  base::Assert(count >= 1, "TXSeparator: fewer than one cell");
  base::Assert(edges.size() >= size_t(count) + 1, "TXSeparator: too few edges");
  // Room for count + 1 edges and two sentinels. The edges must ascend, because CodeOf steps
  // through them in order.
  FPositions.reserve(size_t(count) + 3);
  FPositions.push_back(-kSentinel);
  for (int32_t i = 0; i <= count; ++i) FPositions.push_back(edges[size_t(i)]);
  FPositions.push_back(kSentinel);
  FCells.resize(size_t(count));
}

void TXSeparator::Clear() {
  for (TCell& c : FCells) c.Clear();
}

int32_t TXSeparator::CodeOf(const TMeshPoint& p, int32_t& index) const {
  // The search starts at the interval the caller passes and leaves the new one in index, so nearby
  // vertices take few steps. With edges 0, 10, 20 a value of 5 gives code 2, and 10 gives 3
  // whether it is reached from interval 1 or 2.
  const float v = Axis(p);
  const int32_t last = static_cast<int32_t>(FPositions.size()) - 2;
  // index names the interval FPositions[index] .. FPositions[index + 1].
  while (v < FPositions[size_t(index)]) {
    --index;
    base::Assert(index >= 0, "TXSeparator: point below the sentinel");
  }
  while (v > FPositions[size_t(index) + 1]) {
    ++index;
    base::Assert(index <= last, "TXSeparator: point above the sentinel");
  }
  // Interval i lies between edges i - 1 and i (edge j is position j + 1).
  if (v == FPositions[size_t(index) + 1]) return 2 * index + 1;
  if (v == FPositions[size_t(index)]) return 2 * index - 1;
  return 2 * index;
}

void TXSeparator::Emit(int32_t code, const TMeshPoint& p) {
  // Clamping keeps what lies outside the grid in the outer cells. With two cells, code 3 goes to
  // cells 0 and 1, while code 1 maps to cell 0 on both sides and is added once.
  auto cellOf = [&](int32_t slot) { return std::clamp(slot - 1, 0, FCount - 1); };
  if (code % 2 == 0) {
    FCells[size_t(cellOf(code / 2))].Add(p);
  } else {
    const int32_t a = cellOf((code - 1) / 2), b = cellOf((code + 1) / 2);
    FCells[size_t(a)].Add(p);
    if (b != a) FCells[size_t(b)].Add(p);
  }
  ++FEmitted;
}

void TXSeparator::WalkTo(int32_t code, const TMeshPoint& p) {
  if (code == FCurrentCode) return;
  const TMeshPoint a = FCurrent;
  const float da = Axis(p) - Axis(a);
  auto cross = [&](int32_t edgeCode) {
    const float at = FPositions[size_t(edgeCode + 1) / 2];
    const float t = da != 0 ? (at - Axis(a)) / da : 0.0f;
    TMeshPoint q;
    if (FByY) {
      // The cut coordinate is set to the edge itself, not interpolated, so pieces on both sides
      // meet without a rounding gap.
      q = {a.x + (p.x - a.x) * t, at, a.z + (p.z - a.z) * t};
    } else {
      q = {at, a.y + (p.y - a.y) * t, a.z + (p.z - a.z) * t};
    }
    Emit(edgeCode, q);
  };
  // Every edge strictly between the two codes, in the walking direction.
  if (code > FCurrentCode) {
    // A start exactly on an edge skips that edge, as its vertex was already emitted there. With
    // edges 0, 10, 20, going from 5 to 25 is code 2 to 6 and crosses codes 3 and 5, at t = 0.25
    // and 0.75.
    for (int32_t e = (FCurrentCode % 2 ? FCurrentCode + 2 : FCurrentCode + 1); e < code; e += 2) cross(e);
  } else {
    for (int32_t e = (FCurrentCode % 2 ? FCurrentCode - 2 : FCurrentCode - 1); e > code; e -= 2) cross(e);
  }
}

void TXSeparator::AddPolygon(std::span<const TMeshPoint> points, int32_t low, int32_t high) {
  FEmitted = 0;
  if (high < low) return;
  int32_t index = static_cast<int32_t>(FPositions.size()) / 2 - 1;
  int32_t firstCode = 0;
  for (int32_t i = low; i <= high; ++i) {
    const TMeshPoint& p = points[size_t(i)];
    const int32_t code = CodeOf(p, index);
    if (i == low)
      firstCode = code;
    else
      WalkTo(code, p);
    FCurrent = p;
    FCurrentCode = code;
    // Comes after WalkTo so that each cell receives its points in outline order.
    Emit(code, p);
  }
  // Closes the outline: only the crossings are added, since the first vertex was emitted at the
  // start.
  WalkTo(firstCode, points[size_t(low)]);
  for (TCell& c : FCells) c.ClosePolygon();
}

T2DSeparator::T2DSeparator(std::span<const float> xEdges, int32_t columns, std::span<const float> yEdges,
                           int32_t rows)
    : TXSeparator(yEdges, rows, true), FColumns(columns), FRows(rows) {
  for (int32_t r = 0; r < rows; ++r) FRowCutters.push_back(new TXSeparator(xEdges, columns, false));
}

void T2DSeparator::Dispose() {
  for (TXSeparator* s : FRowCutters) base::TObj::Free(s);
  FRowCutters.clear();
  TXSeparator::Dispose();
}

void T2DSeparator::AddPolygon(std::span<const TMeshPoint> points, int32_t low, int32_t high) {
  TXSeparator::AddPolygon(points, low, high);
  for (int32_t r = 0; r < FRows; ++r) {
    TCell& row = Cell(r);
    if (row.PointCount > 0) {
      // Stored ends are exclusive while AddPolygon takes an inclusive last index, hence the - 1.
      for (int32_t k = 0; k < row.PolygonCount; ++k)
        FRowCutters[size_t(r)]->AddPolygon(row.Points, row.PolygonStart(k), row.PolygonEnds[size_t(k)] - 1);
    }
    // Emptied after every polygon, or the next call would cut these pieces into the columns again.
    row.Clear();
  }
}

const TCell& T2DSeparator::CellRef(int32_t column, int32_t row) const {
  base::Assert(column >= 0 && column < FColumns && row >= 0 && row < FRows, "T2DSeparator.GetCell: index");
  return FRowCutters[size_t(row)]->Cell(column);
}

// Returns a copy that outlives Clear, whereas the reference from CellRef changes with the
// separator.
TCell T2DSeparator::GetCell(int32_t column, int32_t row) const { return CellRef(column, row); }

void T2DSeparator::Clear() {
  TXSeparator::Clear();
  for (TXSeparator* s : FRowCutters) s->Clear();
}

}  // namespace zel::render
