#pragma once
// The broom's geometry: a ray turning clockwise about a pivot outside the
// page; what it has passed shows the new slide, with a soft angular edge
// behind it. One class per direction (up, right, down, left and the four
// corners); angles run clockwise from straight up.
#include <cstdint>

#include "base/SysObj.h"
#include "base/VectorMath.h"

namespace zel::render {

// The quadratic ease of the soft edges: T[i] = (i * i) shr 7 for i < 128 and
// T[255 - i] = 255 - T[i]. Built at unit start; the clock's arrow shares it.
const float* EaseTable256();

// x, y and a transparency 0..255.
using TGenPoint = base::TVector3;
using TGenCallback = void (*)(void* owner, const TGenPoint& a, const TGenPoint& b, const TGenPoint& c);

class TBroom : public base::TObj {
 public:
  // The fan for the ray at angle phi.
  void Build(float phi);
  void GetRange(float& start, float& end) const {
    start = StartAngle;
    end = EndAngle;
  }
  // Transparency of the fan's ray at angle a (wrapped already).
  float TransparencyAt(float a, float phi) const;

  float Top = 0, Height = 0, Left = 0, Width = 0;
  float PivotX = 0, PivotY = 0;
  float EdgeAngle = 0;
  float Phi = 0;
  float StartAngle = 0, EndAngle = 0;
  float Offset = 0;
  bool Wraps = false;  // the downward broom: angles below pi count + 2 pi
  TGenCallback Callback = nullptr;
  void* Owner = nullptr;

 protected:
  TBroom(float top, float height, float left, float width, float offset);
  // e = 2 ArcCot(2 D / s).
  void SetEdge(double distance, float edgeWidth);
};

class TBroomUp : public TBroom {
 public:
  TBroomUp(float top, float height, float left, float width, float s, float o);
};
class TBroomRight : public TBroom {
 public:
  TBroomRight(float top, float height, float left, float width, float s, float o);
};
class TBroomDown : public TBroom {
 public:
  TBroomDown(float top, float height, float left, float width, float s, float o);
};
class TBroomLeft : public TBroom {
 public:
  TBroomLeft(float top, float height, float left, float width, float s, float o);
};
class TBroomUpRight : public TBroom {
 public:
  TBroomUpRight(float top, float height, float left, float width, float s, float o);
};
class TBroomDownRight : public TBroom {
 public:
  TBroomDownRight(float top, float height, float left, float width, float s, float o);
};
class TBroomDownLeft : public TBroom {
 public:
  TBroomDownLeft(float top, float height, float left, float width, float s, float o);
};
class TBroomUpLeft : public TBroom {
 public:
  TBroomUpLeft(float top, float height, float left, float width, float s, float o);
};

// The broom of direction 1-8 (up, right, down, left, up-right, down-right,
// down-left, up-left).
TBroom* CreateBroom(int32_t direction, float top, float height, float left, float width, float s, float o);

void BroomGeneratorInit();
void BroomGeneratorDone();

}  // namespace zel::render
