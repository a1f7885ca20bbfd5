#pragma once
// The grid of slide tiles through which transitions draw the incoming
// slide: a controller over x and y edges, its tiles (one texture each), and
// the whole-grid sink that cuts the alpha triangles a filter emits along the
// grid lines and hands each piece to its tile.
#include <cstdint>
#include <span>
#include <vector>

#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "render/kxTriangler2.h"

namespace zel::render {

class TEffController;

// A point with its alpha or shade (x, y, value).
using TEffPoint = base::TVector3;
// A position with depth and a spare component (x, y, z, w).
struct TEffPoint4 {
  float x = 0, y = 0, z = 0, w = 0;
};

class TEffTile : public base::TObj {
 public:
  TEffTile(TEffController* controller, const base::TRect& rect, base::TPoint index)
      : Controller(controller), Rect(rect), Index(index) {}

  virtual void BeginMesh(bool textured, bool colorModulated) = 0;
  // Texture points are the positions themselves; z is each vertex's alpha.
  virtual void AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) = 0;
  virtual void AddColorTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3, uint32_t c1,
                                uint32_t c2, uint32_t c3) = 0;
  // Texture points carry their shade in z.
  virtual void AddShadedTriangle(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3,
                                 const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) = 0;
  virtual void AddColorTriangle3D(const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3, uint32_t c1,
                                  uint32_t c2, uint32_t c3) = 0;
  virtual void AddShadedTriangle3D(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3,
                                   const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3) = 0;
  virtual void EndMesh() = 0;

  TEffController* Controller;
  base::TRect Rect;
  base::TPoint Index;
};

// The sink over the whole grid: alpha triangles only.
class TMultiTile : public TEffTile {
 public:
  TMultiTile(TEffController* controller);
  void Dispose() override;

  void BeginMesh(bool textured, bool colorModulated) override;
  void AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) override;
  void AddColorTriangle(const TEffPoint&, const TEffPoint&, const TEffPoint&, uint32_t, uint32_t,
                        uint32_t) override;
  void AddShadedTriangle(const TEffPoint&, const TEffPoint&, const TEffPoint&, const TEffPoint&, const TEffPoint&,
                         const TEffPoint&) override;
  void AddColorTriangle3D(const TEffPoint4&, const TEffPoint4&, const TEffPoint4&, uint32_t, uint32_t,
                          uint32_t) override;
  void AddShadedTriangle3D(const TEffPoint&, const TEffPoint&, const TEffPoint&, const TEffPoint4&,
                           const TEffPoint4&, const TEffPoint4&) override;
  // The pieces go to their tiles, each fanned around its first point.
  void EndMesh() override;

 private:
  T2DSeparator* FSeparator = nullptr;  // owned
};

class TEffController : public base::TObj {
 public:
  void Dispose() override;

  virtual TEffTile* CreateTile(const base::TRect& rect, base::TPoint index) = 0;
  virtual base::TRect GetRect() = 0;

  // n + 1 x edges give n columns, m + 1 y edges m rows.
  void Build(std::span<const float> xEdges, std::span<const float> yEdges);
  base::TRect GetBounds() const;
  TEffTile* GetTile(int32_t column, int32_t row);
  TMultiTile* GetSink();

  const std::vector<float>& XEdges() const { return FXEdges; }
  const std::vector<float>& YEdges() const { return FYEdges; }
  int32_t Columns() const { return FColumns; }
  int32_t Rows() const { return FRows; }

 private:
  void FreeTiles();

  TMultiTile* FSink = nullptr;  // owned
  std::vector<float> FXEdges, FYEdges;
  int32_t FColumns = 0, FRows = 0;
  std::vector<TEffTile*> FTiles;  // owned, made on first use
};

// Fans a convex piece around its first point: (0, 1, 2), (0, 2, 3), ...
template <class F>
void FanPiece(const TCell& cell, int32_t polygon, F&& emit) {
  const int32_t start = cell.PolygonStart(polygon), end = cell.PolygonEnds[size_t(polygon)];
  for (int32_t i = start + 1; i + 1 < end; ++i)
    emit(cell.Points[size_t(start)], cell.Points[size_t(i)], cell.Points[size_t(i) + 1]);
}

}  // namespace zel::render
