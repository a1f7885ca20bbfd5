#pragma once
// A tile controller without GL for the transitions' tests: every tile
// records the meshes and triangles it gets.
#include <string>
#include <vector>

#include "render/kxTriController.h"

namespace zel::render::testing {

struct TRecTriangle {
  enum TKind { Alpha, Color, Shaded, Color3D, Shaded3D } Kind;
  TEffPoint4 P[3];  // positions (z kept for the 3D forms; alpha for Alpha)
  TEffPoint T[3];   // texture points with their shade
  uint32_t C[3] = {0, 0, 0};
};

struct TRecMesh {
  int Tile = 0;
  bool Textured = false, Modulated = false;
  std::vector<TRecTriangle> Triangles;
};

class TRecController;

class TRecTile : public TEffTile {
 public:
  TRecTile(TRecController* c, const base::TRect& r, base::TPoint i);
  void BeginMesh(bool textured, bool colorModulated) override;
  void AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) override;
  void AddColorTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3, uint32_t c1, uint32_t c2,
                        uint32_t c3) override;
  void AddShadedTriangle(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3, const TEffPoint& p1,
                         const TEffPoint& p2, const TEffPoint& p3) override;
  void AddColorTriangle3D(const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3, uint32_t c1,
                          uint32_t c2, uint32_t c3) override;
  void AddShadedTriangle3D(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3, const TEffPoint4& p1,
                           const TEffPoint4& p2, const TEffPoint4& p3) override;
  void EndMesh() override;

  TRecController* Owner;
  bool Open = false;
};

class TRecController : public TEffController {
 public:
  // One tile over the rectangle unless edges are given.
  explicit TRecController(base::TRect rect) : Rect(rect) {
    const float xs[2] = {float(rect.Left), float(rect.Right)}, ys[2] = {float(rect.Top), float(rect.Bottom)};
    Build(xs, ys);
  }
  TEffTile* CreateTile(const base::TRect& rect, base::TPoint index) override {
    return new TRecTile(this, rect, index);
  }
  base::TRect GetRect() override { return Rect; }
  // All triangles of all meshes.
  std::vector<TRecTriangle> All() const;
  void Reset() { Meshes.clear(); }

  base::TRect Rect;
  std::vector<TRecMesh> Meshes;
};

// The opacity a recorded alpha mesh gives at a point: the topmost... the
// alpha of the first triangle containing it, interpolated; -1 outside all.
float AlphaAt(const std::vector<TRecTriangle>& triangles, float x, float y);

}  // namespace zel::render::testing
