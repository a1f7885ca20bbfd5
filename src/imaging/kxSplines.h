#pragma once
// Curve mathematics: quadratic and cubic Bezier values and their flattening
// into chords by halving, and the accelerate / constant / decelerate motion
// profile under the show's key-point animation.
#include <cstdint>

#include "base/SysObj.h"
#include "base/VectorMath.h"

namespace zel::imaging {

using base::TPointF;

// Per coordinate: p0 + t²·(p0 - 2·p1 + p2) - 2t·(p0 - p1).
float QuadBezierValue(float p0, float p1, float p2, double t);
// (1 - t)·((1 - t)·((1 - t)·p0 + 3t·p1) + 3t²·p2) + t³·p3.
float CubicBezierValue(float p0, float p1, float p2, float p3, double t);
TPointF QuadBezierPoint(TPointF p0, TPointF p1, TPointF p2, double t);
TPointF CubicBezierPoint(TPointF p0, TPointF p1, TPointF p2, TPointF p3, double t);

// One curve segment to flatten.
struct TFlattenParams {
  // Receives every produced point in order.
  void (*OnPoint)(void* data, TPointF point) = nullptr;
  void* PointData = nullptr;
  // True when the chord (dx, dy) may be emitted as one segment.
  bool (*IsFlat)(void* data, float dx, float dy) = nullptr;
  void* FlatData = nullptr;
  TPointF P0, P1, P2, P3;  // a quadratic curve uses P0, P1, P2
};

// Halving stops here: past it the single-precision midpoint of a curve
// millions of pixels long no longer parts its ends, and the chord is emitted
// as it is.
inline constexpr int32_t MaxFlattenDepth = 24;

// P and Q are the curve's points at t0 and t1 (0, 1 for the whole curve).
// Every point from P (not itself, the caller's current point) to Q is passed on.
void FlattenQuadratic(const TFlattenParams& params, TPointF p, TPointF q, double t0, double t1);
void FlattenCubic(const TFlattenParams& params, TPointF p, TPointF q, double t0, double t1);

// x² and 1 - (1 - x)², in single precision.
float EaseInSquare(float x);
float EaseOutSquare(float x);

// Moves a value from its start to its target: accelerating, at constant speed,
// decelerating. Times are in the caller's unit.
class TSmoother : public base::TObj {
 public:
  void Init(float accelerationTime, float constantTime, float decelerationTime, float start, float target);
  float GetValue(float time) const;

 protected:
  float FT1 = 0;  // end of the acceleration
  float FT2 = 0;  // end of the constant phase
  float FT3 = 0;  // the whole duration
  float FStartValue = 0;
  float FValueT1 = 0;
  float FValueT2 = 0;
  float FAccelerationDistance = 0;
  float FConstantSpeed = 0;
  float FDecelerationDistance = 0;
  float FInvAcceleration = 0;  // 0 for no acceleration
  float FInvDeceleration = 0;
  float FTargetValue = 0;
};

}  // namespace zel::imaging
