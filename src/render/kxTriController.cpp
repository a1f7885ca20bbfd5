/*
 * Lays a grid of tiles over the slide and routes alpha triangles to them. Build sets the edges,
 * after which GetTile and GetSink make tiles and sink on first use. Between BeginMesh and EndMesh
 * the sink gathers triangles cut along the grid lines, and EndMesh replays them as one mesh per
 * touched tile. The sink's cutter copies the edges, so Build frees the sink along with the tiles,
 * and pointers to either must not be kept across it.
 */
#include "render/kxTriController.h"

#include <cmath>

#include "base/qzExceptions.h"

namespace zel::render {

TMultiTile::TMultiTile(TEffController* controller) : TEffTile(controller, controller->GetBounds(), {0, 0}) {
  const auto& x = controller->XEdges();
  const auto& y = controller->YEdges();
  // Build must already have given at least one column and one row, since the separator asserts
  // both counts.
  FSeparator = new T2DSeparator(x, controller->Columns(), y, controller->Rows());
}

void TMultiTile::Dispose() {
  base::TObj::Free(FSeparator);
  FSeparator = nullptr;
  TEffTile::Dispose();
}

void TMultiTile::BeginMesh(bool, bool) { FSeparator->Clear(); }

void TMultiTile::AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) {
  // The alpha travels as the third component and is interpolated at each cut, so the pieces keep
  // the fade of the whole triangle.
  const TMeshPoint points[3] = {p1, p2, p3};
  FSeparator->AddPolygon(points, 0, 2);
}

void TMultiTile::AddColorTriangle(const TEffPoint&, const TEffPoint&, const TEffPoint&, uint32_t, uint32_t, uint32_t) {
  base::AssertFail("Not Supported Yet");
}

void TMultiTile::AddShadedTriangle(const TEffPoint&, const TEffPoint&, const TEffPoint&, const TEffPoint&,
                                   const TEffPoint&, const TEffPoint&) {
  base::AssertFail("Not Supported Yet");
}

void TMultiTile::AddColorTriangle3D(const TEffPoint4&, const TEffPoint4&, const TEffPoint4&, uint32_t, uint32_t,
                                    uint32_t) {
  base::AssertFail("Not Supported Yet");
}

void TMultiTile::AddShadedTriangle3D(const TEffPoint&, const TEffPoint&, const TEffPoint&, const TEffPoint4&,
                                     const TEffPoint4&, const TEffPoint4&) {
  base::AssertFail("Not Supported Yet");
}

void TMultiTile::EndMesh() {
  for (int32_t r = 0; r < Controller->Rows(); ++r) {
    for (int32_t c = 0; c < Controller->Columns(); ++c) {
      const TCell& cell = FSeparator->CellRef(c, r);
      // Skipping here, before GetTile, also keeps untouched cells from having a tile created.
      if (cell.PolygonCount == 0) continue;
      TEffTile* tile = Controller->GetTile(c, r);
      tile->BeginMesh(true, false);
      // A piece of five points becomes three triangles. One of one or two points, left where a
      // triangle only touches a grid line, becomes none.
      for (int32_t k = 0; k < cell.PolygonCount; ++k)
        FanPiece(cell, k, [&](const TMeshPoint& a, const TMeshPoint& b, const TMeshPoint& d) {
          tile->AddAlphaTriangle(a, b, d);
        });
      tile->EndMesh();
    }
  }
  FSeparator->Clear();
}

void TEffController::Dispose() {
  FreeTiles();
  TObj::Dispose();
}

void TEffController::FreeTiles() {
  base::TObj::Free(FSink);
  FSink = nullptr;
  for (TEffTile* t : FTiles) base::TObj::Free(t);
  FTiles.clear();
}

void TEffController::Build(std::span<const float> xEdges, std::span<const float> yEdges) {
  FreeTiles();
  FXEdges.assign(xEdges.begin(), xEdges.end());
  FYEdges.assign(yEdges.begin(), yEdges.end());
  // Edges 0, 256, 512 give two columns; a single edge gives none, and GetBounds is then empty.
  FColumns = FXEdges.empty() ? 0 : static_cast<int32_t>(FXEdges.size()) - 1;
  FRows = FYEdges.empty() ? 0 : static_cast<int32_t>(FYEdges.size()) - 1;
  FTiles.assign(size_t(FColumns) * size_t(FRows), nullptr);
}

base::TRect TEffController::GetBounds() const {
  if (FColumns <= 0 || FRows <= 0) return {};
  auto t = [](float v) { return static_cast<int32_t>(std::trunc(v)); };
  return base::Rect(t(FXEdges.front()), t(FYEdges.front()), t(FXEdges.back()), t(FYEdges.back()));
}

TEffTile* TEffController::GetTile(int32_t column, int32_t row) {
  base::Assert(column >= 0 && column < FColumns, "TEffController.GetTile: column");
  base::Assert(row >= 0 && row < FRows, "TEffController.GetTile: row");
  // Tiles are stored row by row: with 3 columns, column 1 of row 2 is entry 7.
  TEffTile*& tile = FTiles[size_t(row) * size_t(FColumns) + size_t(column)];
  if (!tile) {
    auto t = [](float v) { return static_cast<int32_t>(std::trunc(v)); };
    // Neighbours truncate their shared edge alike, so no gap or overlap arises: edges 0, 100.5,
    // 201 give 0 to 100 and 100 to 201.
    const base::TRect r = base::Rect(t(FXEdges[size_t(column)]), t(FYEdges[size_t(row)]),
                                     t(FXEdges[size_t(column) + 1]), t(FYEdges[size_t(row) + 1]));
    tile = CreateTile(r, {column, row});
  }
  return tile;
}

TMultiTile* TEffController::GetSink() {
  if (!FSink) FSink = new TMultiTile(this);
  return FSink;
}

}  // namespace zel::render
