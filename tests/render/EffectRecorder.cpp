/*
 * Turns the mesh and triangle calls made on a tile into plain records that a test can read back,
 * and samples opacity from those records. BeginMesh appends a record to the controller's list, and
 * the Add methods append to whichever record is last there. All tiles share that list, so a tile
 * must finish its mesh before another opens one, or its triangles land in the wrong record.
 */
#include "render/EffectRecorder.h"

#include <cmath>

#include <gtest/gtest.h>

namespace zel::render::testing {
namespace {

TEffPoint4 P4(const TEffPoint& p) { return {p.x, p.y, p.z, 0}; }

}  // namespace

TRecTile::TRecTile(TRecController* c, const base::TRect& r, base::TPoint i) : TEffTile(c, r, i), Owner(c) {}

void TRecTile::BeginMesh(bool textured, bool colorModulated) {
  EXPECT_FALSE(Open) << "mesh opened twice";
  Open = true;
  TRecMesh m;
  // Tiles are numbered row by row: with 4 columns, index (1, 2) becomes 2 * 4 + 1 = 9.
  m.Tile = Index.Y * Owner->Columns() + Index.X;
  m.Textured = textured;
  m.Modulated = colorModulated;
  Owner->Meshes.push_back(m);
}

void TRecTile::AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) {
  EXPECT_TRUE(Open);
  // The alpha travels in z, so P keeps it for AlphaAt to interpolate.
  TRecTriangle t{TRecTriangle::Alpha, {P4(p1), P4(p2), P4(p3)}, {p1, p2, p3}};
  Owner->Meshes.back().Triangles.push_back(t);
}

void TRecTile::AddColorTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3, uint32_t c1,
                                uint32_t c2, uint32_t c3) {
  EXPECT_TRUE(Open);
  TRecTriangle t{TRecTriangle::Color, {P4(p1), P4(p2), P4(p3)}, {}, {c1, c2, c3}};
  Owner->Meshes.back().Triangles.push_back(t);
}

void TRecTile::AddShadedTriangle(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3, const TEffPoint& p1,
                                 const TEffPoint& p2, const TEffPoint& p3) {
  EXPECT_TRUE(Open);
  TRecTriangle t{TRecTriangle::Shaded, {P4(p1), P4(p2), P4(p3)}, {t1, t2, t3}};
  Owner->Meshes.back().Triangles.push_back(t);
}

void TRecTile::AddColorTriangle3D(const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3, uint32_t c1,
                                  uint32_t c2, uint32_t c3) {
  EXPECT_TRUE(Open);
  TRecTriangle t{TRecTriangle::Color3D, {p1, p2, p3}, {}, {c1, c2, c3}};
  Owner->Meshes.back().Triangles.push_back(t);
}

void TRecTile::AddShadedTriangle3D(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3,
                                   const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3) {
  EXPECT_TRUE(Open);
  TRecTriangle t{TRecTriangle::Shaded3D, {p1, p2, p3}, {t1, t2, t3}};
  Owner->Meshes.back().Triangles.push_back(t);
}

void TRecTile::EndMesh() {
  EXPECT_TRUE(Open) << "mesh closed while not open";
  Open = false;
}

std::vector<TRecTriangle> TRecController::All() const {
  std::vector<TRecTriangle> all;
  for (const TRecMesh& m : Meshes) all.insert(all.end(), m.Triangles.begin(), m.Triangles.end());
  return all;
}

float AlphaAt(const std::vector<TRecTriangle>& triangles, float x, float y) {
  for (const TRecTriangle& t : triangles) {
    const double x1 = t.P[0].x, y1 = t.P[0].y, x2 = t.P[1].x, y2 = t.P[1].y, x3 = t.P[2].x, y3 = t.P[2].y;
    // Twice the signed area. Either winding works, since the sign cancels in the divisions; a
    // triangle with almost no area is skipped before dividing.
    const double d = (y2 - y3) * (x1 - x3) + (x3 - x2) * (y1 - y3);
    if (std::fabs(d) < 1e-9) continue;
    const double a = ((y2 - y3) * (x - x3) + (x3 - x2) * (y - y3)) / d;
    const double b = ((y3 - y1) * (x - x3) + (x1 - x3) * (y - y3)) / d;
    const double c = 1 - a - b;
    // The small tolerance keeps points on an edge inside despite rounding.
    const double e = -1e-6;
    // For (0,0), (10,0), (0,10) with z 0, 100, 0, the point (5,2) gives d = 100 and weights 0.3,
    // 0.5, 0.2, so 50.
    if (a >= e && b >= e && c >= e) return float(a * t.P[0].z + b * t.P[1].z + c * t.P[2].z);
  }
  return -1;
}

}  // namespace zel::render::testing
