#pragma once
// The page-roll geometry: the page is cut into strips across the roll
// direction (50-pixel strips on the flat parts, fine ones inside the curl),
// shaded by the curl's angle, and every page point is mapped onto the curl,
// flat or with depth. Directions 1-4 roll straight (right, left, up, down),
// 5-8 diagonally.
#include <cstdint>

#include "base/SysObj.h"
#include "base/VectorMath.h"

namespace zel::render {

// A strip point: x, y and its shade.
using TStripPoint = base::TVector3;
using TStripCallback = void (*)(void* owner, const TStripPoint& p, const TStripPoint& q, const TStripPoint& s,
                                bool back);

class TRoller3 : public base::TObj {
 public:
  TRoller3(int32_t direction, float left, float top, float right, float bottom, bool is3D, float curving);

  // The roll's radius in pixels, raised to 2; also sets the fine step.
  void SetRadius(float r);
  // Where the axis starts and ends (before reverse).
  void GetRange(float& start, float& end) const;
  // Builds the strips for the axis through the callback.
  void SetPosition(float axis);
  void BuildStrips();
  void BuildDiagonalStrips();
  // Visits cells in roll order: columns in the direction of dx, rows in the direction of dy.
  template <class F>
  void ForEachCell(int32_t columns, int32_t rows, F&& visit) const {
    for (int32_t i = 0; i < columns; ++i) {
      const int32_t c = DX < 0 ? columns - 1 - i : i;
      for (int32_t j = 0; j < rows; ++j) visit(c, DY < 0 ? rows - 1 - j : j);
    }
  }
  // The page point on the curl (x, y, z).
  base::TVector3 MapPoint(base::TPointF point) const;
  // The angle at which the curl turns away from the viewer (pi/2 flat).
  float BackAngle() const;

  int32_t Direction;
  float DX = 0, DY = 0;
  float Axis = 0;
  float StartX, StartY, EndX, EndY;
  float Left, Top, Right, Bottom;
  float W, H;
  float DiagCentre = 0;
  float AxisComponent = 0;
  float Radius = 2;
  bool Is3D;
  float Curving;
  float MaxAngle = 3.14159265f;
  float Light = 255, Dark = 50;
  float FineStep = 3;
  TStripCallback Callback = nullptr;
  void* Owner = nullptr;

 private:
  bool Diagonal() const { return Direction >= 5; }
  float ShadeAt(float theta) const;
  void Emit(const TStripPoint& n1, const TStripPoint& n2, const TStripPoint& f1, const TStripPoint& f2, bool back,
            bool firstOrder);
  base::TVector3 MapStraight(base::TPointF p) const;
  base::TVector3 MapDiagonal(base::TPointF p) const;
};

// Arc cotangent: arc tangent of 1/x, pi/2 at 0.
double ArcCot(double x);

}  // namespace zel::render
