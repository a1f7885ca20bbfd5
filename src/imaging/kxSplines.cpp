/*
 * Evaluates Bezier curves, flattens them into chords and computes a three-phase motion profile.
 * Flatten halves the parameter interval and finishes the first half before the second, which is
 * what delivers points in curve order. TSmoother::Init derives the phase ends, speeds and
 * distances that GetValue reads, so it has to run first.
 */
#include "imaging/kxSplines.h"

#include <cmath>

namespace zel::imaging {

float QuadBezierValue(float p0, float p1, float p2, double t) {
  return static_cast<float>(p0 + t * t * (p0 - 2.0 * p1 + p2) - 2.0 * t * (p0 - p1));
}

float CubicBezierValue(float p0, float p1, float p2, float p3, double t) {
  const double s = 1.0 - t;
  return static_cast<float>(s * (s * (s * p0 + 3.0 * t * p1) + 3.0 * t * t * p2) + t * t * t * p3);
}

TPointF QuadBezierPoint(TPointF p0, TPointF p1, TPointF p2, double t) {
  return base::PointF(QuadBezierValue(p0.x, p1.x, p2.x, t), QuadBezierValue(p0.y, p1.y, p2.y, t));
}

TPointF CubicBezierPoint(TPointF p0, TPointF p1, TPointF p2, TPointF p3, double t) {
  return base::PointF(CubicBezierValue(p0.x, p1.x, p2.x, p3.x, t), CubicBezierValue(p0.y, p1.y, p2.y, p3.y, t));
}

namespace {

template <bool Cubic>
void Flatten(const TFlattenParams& params, TPointF p, TPointF q, double t0, double t1, int32_t depth) {
  if (t1 - t0 <= 0 || params.IsFlat(params.FlatData, q.x - p.x, q.y - p.y) || depth >= MaxFlattenDepth) {
    // Only the chord's end is reported: its start was the end of the chord before, or is the
    // caller's current point.
    params.OnPoint(params.PointData, q);
    return;
  }
  const float tm = static_cast<float>((t0 + t1) * 0.5);
  const TPointF m = Cubic ? CubicBezierPoint(params.P0, params.P1, params.P2, params.P3, tm)
                          : QuadBezierPoint(params.P0, params.P1, params.P2, tm);
  Flatten<Cubic>(params, p, m, t0, tm, depth + 1);
  Flatten<Cubic>(params, m, q, tm, t1, depth + 1);
}

}  // namespace

void FlattenQuadratic(const TFlattenParams& params, TPointF p, TPointF q, double t0, double t1) {
  Flatten<false>(params, p, q, t0, t1, 0);
}

void FlattenCubic(const TFlattenParams& params, TPointF p, TPointF q, double t0, double t1) {
  Flatten<true>(params, p, q, t0, t1, 0);
}

float EaseInSquare(float x) { return static_cast<float>(double(x) * x); }

float EaseOutSquare(float x) {
  const double s = 1.0 - x;
  return static_cast<float>(1.0 - s * s);
}

void TSmoother::Init(float accelerationTime, float constantTime, float decelerationTime, float start,
                     float target) {
  const double a = accelerationTime, c = constantTime, d = decelerationTime;
  FT1 = accelerationTime;
  FT2 = static_cast<float>(a + c);
  FT3 = static_cast<float>(double(FT2) + d);
  // Half the constant speed: the distance is covered at 2m over the constant
  // phase and at an average of m while accelerating and decelerating.
  const double m = FT3 > 0 ? (double(target) - start) / (c + FT3) : 0.0;
  FStartValue = start;
  FTargetValue = target;
  // A phase of no length gets 0 instead of a division by zero; GetValue never enters that phase's
  // branch.
  FInvAcceleration = a > 0 ? static_cast<float>(1.0 / a) : 0.0f;
  FInvDeceleration = d > 0 ? static_cast<float>(1.0 / d) : 0.0f;
  // With times 1, 2, 1 from 0 to 12, m is 12 / (2 + 4) = 2: acceleration covers 2, the constant
  // speed is 4, FValueT2 is 2 * (2 + 3) = 10, and deceleration covers the last 2.
  FAccelerationDistance = static_cast<float>(a * m);
  FValueT1 = static_cast<float>(start + a * m);
  FConstantSpeed = static_cast<float>(2.0 * m);
  FValueT2 = static_cast<float>(start + m * (c + FT2));
  FDecelerationDistance = static_cast<float>(d * m);
}

float TSmoother::GetValue(float time) const {
  const double x = time;
  // Negated so that a NaN time gives the start value too.
  if (!(x > 0)) return FStartValue;
  if (x < FT1) return static_cast<float>(FStartValue + double(EaseInSquare(float(x * FInvAcceleration))) *
                                                           FAccelerationDistance);
  if (x <= FT2) return static_cast<float>(FValueT1 + (x - FT1) * FConstantSpeed);
  // Returns the stored target, so rounding in the phase sums cannot leave the end value slightly
  // off.
  if (x >= FT3) return FTargetValue;
  return static_cast<float>(FValueT2 + double(EaseOutSquare(float((x - FT2) * FInvDeceleration))) *
                                           FDecelerationDistance);
}

}  // namespace zel::imaging
