/*
 * Turns a ray angle into a full circle of triangles around a pivot outside the page, each vertex
 * carrying a transparency, and hands them one by one to the callback. The constructor of each
 * direction only places the pivot and works out the soft edge and the sweep's first and last
 * angle; the shared Build does the rest. BroomGeneratorInit has to fill the ease table before a
 * fan is built, or rays inside the soft edge read zeros. Callback and Owner are set after
 * CreateBroom, and Build without a callback produces nothing.
 */
#include "render/BroomGenerator.h"

#include <cmath>
#include <numbers>

#include "base/qzExceptions.h"
#include "render/RollTriangles3.h"

namespace zel::render {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kStep = 0.0062831854f;  // 2 pi / 1000
constexpr int32_t kRays = 1000;

float gEase[256];

// The negated test also sends NaN to 0, so the result stays within 0..255 and can index gEase
// unchecked.
int32_t NearestIndex(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

const float* EaseTable256() { return gEase; }

TBroom::TBroom(float top, float height, float left, float width, float offset)
    : Top(top), Height(height), Left(left), Width(width), Offset(offset) {}

// A strip of edgeWidth seen from the given distance spans an angle e with tan(e / 2) = edgeWidth /
// (2 * distance): width 200 at distance 100 gives 2 * ArcCot(1), a right angle. A width of 0 or
// less makes a hard edge.
void TBroom::SetEdge(double distance, float edgeWidth) {
  EdgeAngle = edgeWidth > 0 ? float(2 * ArcCot(2 * distance / edgeWidth)) : 0.0f;
}

float TBroom::TransparencyAt(float a, float phi) const {
  if (a < phi) return 0;
  // With EdgeAngle 0 one of these two returns is taken, so the division below does not meet a
  // zero.
  if (a >= phi + EdgeAngle) return 255;
  return gEase[NearestIndex((double(a) - phi) * 255 / EdgeAngle)];
}

void TBroom::Build(float phi) {
  Phi = phi;
  // For a side broom this reaches past the farthest page corner: an upward broom with offset 50
  // over a 400 x 300 page has that corner 403 away and a radius of 750.
  const float R = Width + Height + Offset;
  auto angle = [&](int32_t i) {
    float a = float(i) * kStep;
    if (Wraps && a < float(kPi)) a += float(2 * kPi);
    return a;
  };
  auto point = [&](float a, float t) {
    return TGenPoint{float(PivotX + R * std::sin(a)), float(PivotY - R * std::cos(a)), t};
  };
  int32_t i = 0;
  while (i < kRays) {
    const float a = angle(i);
    // Rays in or near the soft edge lie one step apart, the others ten. The test looks ten steps
    // ahead so that no coarse triangle jumps across phi.
    const bool touches = a + 10 * kStep >= phi && a <= phi + EdgeAngle;
    const int32_t step = std::min(touches ? 1 : 10, kRays - i);
    const float b = angle(i + step);
    const float ta = TransparencyAt(a, phi), tb = TransparencyAt(b, phi);
    if (Callback) Callback(Owner, TGenPoint{PivotX, PivotY, (ta + tb) / 2}, point(b, tb), point(a, ta));
    i += step;
  }
}

TBroomUp::TBroomUp(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left + width / 2;
  PivotY = top - o;
  SetEdge(o + height / 2, s);
  // The directions of the page's two top corners as seen from the pivot. The start is set back by
  // EdgeAngle so that the soft edge begins outside the page, which is why SetEdge has to run
  // first.
  StartAngle = float(kPi / 2 - EdgeAngle + std::atan(2 * o / width));
  EndAngle = float(3 * kPi / 2 - std::atan(2 * o / width));
}

TBroomRight::TBroomRight(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left + width + o;
  PivotY = top + height / 2;
  SetEdge(o + width / 2, s);
  StartAngle = float(kPi - EdgeAngle + std::atan(2 * o / height));
  EndAngle = float(2 * kPi - std::atan(2 * o / height));
}

TBroomDown::TBroomDown(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  // This sweep passes straight up, where plain angles fall back from 2 pi to 0; with the shift
  // they keep growing towards 5 pi / 2.
  Wraps = true;
  PivotX = left + width / 2;
  PivotY = top + height + o;
  SetEdge(o + height / 2, s);
  StartAngle = float(3 * kPi / 2 - EdgeAngle + std::atan(2 * o / width));
  EndAngle = float(5 * kPi / 2 - std::atan(2 * o / width));
}

TBroomLeft::TBroomLeft(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left - o;
  PivotY = top + height / 2;
  SetEdge(o + width / 2, s);
  StartAngle = float(std::atan(2 * o / height) - EdgeAngle);
  EndAngle = float(kPi - std::atan(2 * o / height));
}

namespace {
// From a corner pivot to the centre of the page, where the edge width is measured.
double CornerDistance(float o, float w, float h) { return std::hypot(o + w / 2.0, o + h / 2.0); }
}  // namespace

TBroomUpRight::TBroomUpRight(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left + width + o;
  PivotY = top - o;
  SetEdge(CornerDistance(o, width, height), s);
  StartAngle = float(kPi - EdgeAngle + std::atan(o / (o + height)));
  EndAngle = float(3 * kPi / 2 - std::atan(o / (o + width)));
}

TBroomDownRight::TBroomDownRight(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left + width + o;
  PivotY = top + height + o;
  SetEdge(CornerDistance(o, width, height), s);
  StartAngle = float(3 * kPi / 2 - EdgeAngle + std::atan(o / (o + width)));
  EndAngle = float(2 * kPi - std::atan(o / (o + height)));
}

TBroomDownLeft::TBroomDownLeft(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left - o;
  PivotY = top + height + o;
  SetEdge(CornerDistance(o, width, height), s);
  StartAngle = float(std::atan(o / (o + height)) - EdgeAngle);
  EndAngle = float(kPi / 2 - std::atan(o / (o + width)));
}

TBroomUpLeft::TBroomUpLeft(float top, float height, float left, float width, float s, float o)
    : TBroom(top, height, left, width, o) {
  PivotX = left - o;
  PivotY = top - o;
  SetEdge(CornerDistance(o, width, height), s);
  StartAngle = float(kPi / 2 - EdgeAngle + std::atan(o / (o + width)));
  EndAngle = float(kPi - std::atan(o / (o + height)));
}

TBroom* CreateBroom(int32_t direction, float top, float height, float left, float width, float s, float o) {
  switch (direction) {
    case 1: return new TBroomUp(top, height, left, width, s, o);
    case 2: return new TBroomRight(top, height, left, width, s, o);
    case 3: return new TBroomDown(top, height, left, width, s, o);
    case 4: return new TBroomLeft(top, height, left, width, s, o);
    case 5: return new TBroomUpRight(top, height, left, width, s, o);
    case 6: return new TBroomDownRight(top, height, left, width, s, o);
    case 7: return new TBroomDownLeft(top, height, left, width, s, o);
    case 8: return new TBroomUpLeft(top, height, left, width, s, o);
    default: base::AssertFail("CreateBroom: direction " + std::to_string(direction));
  }
}

void BroomGeneratorInit() {
  for (int i = 0; i < 128; ++i) {
    // Index 64 gives 32 and its mirror 191 gives 223; the halves meet at 126 and 129.
    gEase[i] = float((i * i) >> 7);
    gEase[255 - i] = 255.0f - gEase[i];
  }
}

void BroomGeneratorDone() {}

}  // namespace zel::render
