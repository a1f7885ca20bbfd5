/*
 * Computes a page curl: where the strips are cut, how dark they are and where a page point lands.
 * SetRadius and SetPosition store the radius and axis that the strip builders, BackAngle and
 * MapPoint share, so a point is mapped for the axis set last. The strips go out through Callback
 * in flat page coordinates; lifting a point onto the curl is MapPoint's work. Page before the axis
 * lies flat and page beyond it is wound up, so moving the axis through GetRange from start to end
 * unrolls the page.
 */
#include "render/RollTriangles3.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/qzExceptions.h"

namespace zel::render {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kDiag = 0.70710677f;
constexpr float kThreeHalfPi = 4.712389f;

float Sign(float v) { return v < 0 ? -1.0f : 1.0f; }

// The angle at which the curl starts to face away from a viewer in front of
// the page centre at distance |H| / k.
double BackAngleOf(double a, double r, double e1Far, double e1Near, double centre, double d, double h, double k) {
  // Without a positive, finite curving there is no viewer distance to work with, so a quarter turn
  // is returned, as it is when the equation below has no real solution.
  if (!(k > 0) || !std::isfinite(k) || r <= 0) return kPi / 2;
  double e1, e2;
  // While the axis is still before the page start (a > 0) the whole curl is turned by a / r about
  // that start, which moves its centre; otherwise the centre sits r above the axis.
  if (a > 0) {
    e1 = e1Far - d * r * std::sin(a / r);
    e2 = r * std::cos(a / r);
  } else {
    e1 = e1Near;
    e2 = r;
  }
  const double A = (e1 - centre) / d, B = std::fabs(h) / k + r - e2;
  const double g = A * A - 2 * B * r + B * B;
  if (g < 0 || !std::isfinite(g)) return kPi / 2;
  const double q = 2 * r - B, root = std::sqrt(g);
  const double v = std::min(kPi - 2 * ArcCot((-A - root) / q), kPi - 2 * ArcCot((root - A) / q));
  return std::isfinite(v) ? v : kPi / 2;
}

// Turns a coiled point about the start: w along the roll, z its depth.
void Coil(double a, double r, double k, double& w, double& z) {
  if (z == 0 || !(k != 0)) return;
  const double Z = z / k, D = std::sqrt(w * w + Z * Z);
  // w comes in measured against the roll and goes out measured along it: with a near 0, w = -3 and
  // Z = -4 give c = 0.927 and D = 5, and come back as w = 3 at the same depth.
  double c = ArcCot(w / Z);
  double angle = a / r + c;
  // The arc tangent covers half a turn, so a negative c needs pi added to reach the other half.
  if (c < 0) angle += kPi;
  w = D * std::cos(angle);
  z = -D * std::sin(angle) * k;
}

}  // namespace

double ArcCot(double x) { return x == 0 ? kPi / 2 : std::atan(1.0 / x); }

TRoller3::TRoller3(int32_t direction, float left, float top, float right, float bottom, bool is3D, float curving)
    : Direction(direction), Left(left), Top(top), Right(right), Bottom(bottom), Is3D(is3D), Curving(curving) {
  static const float kDirs[8][2] = {{1, 0},      {-1, 0},      {0, -1},      {0, 1},
                                    {kDiag, kDiag}, {kDiag, -kDiag}, {-kDiag, kDiag}, {-kDiag, -kDiag}};
  base::Assert(direction >= 1 && direction <= 8, "TRoller3: direction");
  DX = kDirs[direction - 1][0];
  DY = kDirs[direction - 1][1];
  W = right - left;
  H = bottom - top;
  StartX = DX < 0 ? right : left;
  EndX = DX < 0 ? left : right;
  StartY = DY < 0 ? bottom : top;
  EndY = DY < 0 ? top : bottom;
  DiagCentre = StartX + Sign(DX) * W / 2;
}

void TRoller3::SetRadius(float r) {
  // The negated test also turns NaN into 2.
  if (!(r >= 2)) r = 2;
  Radius = r;
  // Radius 20 gives fine strips of 3 pixels, 55 gives 5, and 100 or more gives 8. The limit of 1e6
  // keeps the cast in range.
  const int32_t d = static_cast<int32_t>(std::min(r, 1e6f));
  FineStep = d >= 100 ? 8.0f : float(std::max(3, d / 10));
}

void TRoller3::GetRange(float& start, float& end) const {
  // The lead before the page is a quarter of the curl's circumference with depth and one radius
  // without: radius 10, rolling right from 0, starts at -15.7 or at -10.
  const double b = Is3D ? kPi / 2 : 1.0;
  if (!Diagonal()) {
    const bool alongX = Direction <= 2;
    const float s = alongX ? DX : DY;
    const float edge = alongX ? StartX : StartY;
    start = float(edge - s * b * Radius);
    end = alongX ? EndX : EndY;
  } else {
    // A diagonal axis is measured by a coordinate that is EndX at the end corner and StartX -
    // Sign(DX) * (H - W) / 2 at the start corner: a 400 x 200 page rolling right from 0 runs from
    // 100 to 400, with the lead taken off the 100.
    start = float(StartX - Sign(DX) * ((H - W) / 2 + b * Radius / 1.41421356));
    end = EndX;
  }
}

float TRoller3::ShadeAt(float theta) const { return Dark + std::fabs(std::cos(theta)) * (Light - Dark); }

float TRoller3::BackAngle() const {
  if (!Is3D) return float(kPi / 2);
  if (!Diagonal()) {
    const float d = Direction <= 2 ? DX : DY;
    const float u0 = Direction <= 2 ? StartX : StartY, u1 = Direction <= 2 ? EndX : EndY;
    const double a = (u0 - Axis) * d;
    return float(BackAngleOf(a, Radius, u0, Axis, (u0 + u1) / 2.0, d, H, Curving));
  }
  const float sg = Sign(DX);
  // Dividing by DX turns a coordinate difference into length along the diagonal, where one unit of
  // the coordinate is 1.414 pixels.
  const double s0 = StartX - sg * (H - W) / 2, a = (s0 - Axis) / DX;
  const double aStar = Axis - sg * (W - H) / 2;
  return float(BackAngleOf(a, Radius, (s0 + StartX) / 2, aStar, DiagCentre, DX, H, Curving));
}

void TRoller3::SetPosition(float axis) {
  Axis = axis;
  if (Diagonal())
    BuildDiagonalStrips();
  else
    BuildStrips();
}

void TRoller3::Emit(const TStripPoint& n1, const TStripPoint& n2, const TStripPoint& f1, const TStripPoint& f2,
                    bool back, bool firstOrder) {
  if (!Callback) return;
  // Both orders split the quad along f1-n2 and differ in winding. The builders choose the order so
  // that the triangles turn the same way on the page in all eight directions.
  if (firstOrder) {
    Callback(Owner, n1, f1, n2, back);
    Callback(Owner, f1, f2, n2, back);
  } else {
    Callback(Owner, n1, n2, f1, back);
    Callback(Owner, f1, n2, f2, back);
  }
}

void TRoller3::BuildStrips() {
  if (MaxAngle > kThreeHalfPi) MaxAngle = kThreeHalfPi;
  const bool alongX = Direction <= 2;
  const float d = alongX ? DX : DY;
  AxisComponent = d;
  const float u0 = alongX ? StartX : StartY, u1 = alongX ? EndX : EndY;
  const float r = Radius;
  const float uMax = Axis + d * r * MaxAngle;
  const float uBack = Axis + d * r * BackAngle();
  auto theta = [&](float u) { return std::clamp((u - Axis) * d / r, 0.0f, MaxAngle); };
  auto line = [&](float u, TStripPoint& p1, TStripPoint& p2) {
    const float s = ShadeAt(theta(u));
    if (alongX) {
      p1 = {u, StartY, s};
      p2 = {u, EndY, s};
    } else {
      p1 = {StartX, u, s};
      p2 = {EndX, u, s};
    }
  };
  const bool firstOrder = DY < 0 || DX > 0;
  float c = u0;
  // Bounded: each strip is at least one pixel wide or reaches the end.
  for (int guard = 0; (u1 - c) * d > 0 && guard < 1000000; ++guard) {
    // A wide strip must end before the axis or start past the curl: rolling right from 0 with the
    // axis at 120, strips run 0-50 and 50-100, then continue in fine steps because 150 would cross
    // the axis.
    const bool coarse = (c + 50 * d - Axis) * d < 0 || (c - uMax) * d > 0;
    float next = c + d * (coarse ? 50.0f : FineStep);
    // Ending a strip exactly at uBack keeps front and back from sharing one strip, since the back
    // flag holds for the whole strip.
    if ((uBack - c) * d > 0 && (next - uBack) * d > 0) next = uBack;
    if ((next - u1) * d > 0) next = u1;
    const bool back = (c - uBack) * d >= 0;
    TStripPoint n1, n2, f1, f2;
    line(c, n1, n2);
    line(next, f1, f2);
    Emit(n1, n2, f1, f2, back, firstOrder);
    c = next;
  }
}

void TRoller3::BuildDiagonalStrips() {
  if (MaxAngle > kThreeHalfPi) MaxAngle = kThreeHalfPi;
  const float sg = Sign(DX), sy = Sign(DY);
  const float a0 = StartX, a1 = StartX + sg * (W + H) / 2;
  const float aStar = Axis - sg * (W - H) / 2;
  const float r = Radius;
  const float uMax = aStar + DX * r * MaxAngle;
  const float uBack = aStar + DX * r * BackAngle();
  auto theta = [&](float a) { return std::clamp((a - aStar) / DX / r, 0.0f, MaxAngle); };
  auto line = [&](float a, TStripPoint& p1, TStripPoint& p2) {
    const float s = ShadeAt(theta(a));
    // A line's ends slide along the page edges at twice the rate of a and change edge at a corner:
    // on a 400 x 200 page from 0, a = 50 joins (0, 100) to (100, 0), and a = 150 joins (100, 200)
    // to (300, 0).
    const float hCorner = a0 + sg * H / 2, wCorner = a0 + sg * W / 2;
    if ((a - hCorner) * DX <= 0)
      p1 = {StartX, StartY + sy * 2 * std::fabs(a - a0), s};
    else
      p1 = {a0 + sg * 2 * std::fabs(a - hCorner), EndY, s};
    if ((a - wCorner) * DX < 0)
      p2 = {a0 + sg * 2 * std::fabs(a - a0), StartY, s};
    else
      p2 = {EndX, StartY + sy * 2 * std::fabs(a - wCorner), s};
  };
  const float cornerMin = a0 + sg * std::min(W, H) / 2, cornerMax = a0 + sg * std::max(W, H) / 2;
  const bool firstOrder = !(DX * DY > 0);
  // Strict on both sides, so a strip that starts on a corner isn't snapped back to it, which would
  // stall the loop.
  auto inside = [&](float v, float from, float to) { return (v - from) * sg > 0 && (to - v) * sg > 0; };
  float c = a0;
  for (int guard = 0; (a1 - c) * sg > 0 && guard < 1000000; ++guard) {
    const bool coarse = (c + 50 * sg - aStar) * sg < 0 || (c - uMax) * sg > 0;
    float next = c + sg * (coarse ? 50.0f : FineStep);
    // A strip running across a corner would cut that corner off the page, so it ends there.
    if (inside(cornerMin, c, next))
      next = cornerMin;
    else if (inside(cornerMax, c, next))
      next = cornerMax;
    else if (inside(uBack, c, next))
      next = uBack;
    if ((next - a1) * sg > 0) next = a1;
    const bool back = (c - uBack) * sg >= 0;
    TStripPoint n1, n2, f1, f2;
    line(c, n1, n2);
    line(next, f1, f2);
    Emit(n1, n2, f1, f2, back, firstOrder);
    c = next;
  }
}

base::TVector3 TRoller3::MapPoint(base::TPointF point) const {
  return Diagonal() ? MapDiagonal(point) : MapStraight(point);
}

base::TVector3 TRoller3::MapStraight(base::TPointF p) const {
  const bool alongX = Direction <= 2;
  const double d = alongX ? DX : DY;
  const double u = alongX ? p.x : p.y;
  const double u0 = alongX ? StartX : StartY;
  const double r = Radius, k = Curving;
  const double a = (u0 - Axis) * d;
  const bool coiled = Is3D && a > 0;
  // With the axis before the page, the curl is first built from the page start and then turned by
  // Coil.
  const double from = coiled ? u0 : double(Axis);
  const double c = (u - from) * d;
  const double theta = std::min(c / r, double(MaxAngle));
  if (theta <= 0) return {p.x, p.y, 0};
  // Length beyond MaxAngle runs on straight along the tangent: for r = 10, c = 40 and a limit of
  // pi, 31.4 pixels are wound and the other 8.6 land behind the axis.
  double mapped = from + d * (r * std::sin(theta) + std::cos(theta) * (c - theta * r));
  double z = Is3D ? -(1 - std::cos(theta)) * r * k : 0;
  if (coiled && z != 0) {
    double w = (u0 - mapped) * d;
    Coil(a, r, k, w, z);
    mapped = u0 + w * d;
  }
  if (alongX) return {float(mapped), p.y, float(z)};
  return {p.x, float(mapped), float(z)};
}

base::TVector3 TRoller3::MapDiagonal(base::TPointF p) const {
  const double sg = Sign(DX), sy = Sign(DY), dx = DX;
  const double r = Radius, k = Curving;
  const double ax = std::fabs(p.x - EndX), ay = std::fabs(p.y - EndY);
  // coord is the position along the roll and J the position across it. Rolling changes the first
  // and leaves J alone.
  const double coord = EndX - sg * (ax + ay) / 2;
  const double J = (ax - ay) / 2;
  const double s0 = StartX - sg * (H - W) / 2;
  const double a = (s0 - Axis) / dx;
  const bool coiled = Is3D && a > 0;
  const double from = coiled ? s0 : double(Axis);
  const double s = (coord - from) / dx;
  const double theta = std::min(s / r, double(MaxAngle));
  if (theta <= 0) return {p.x, p.y, 0};
  double q = from + (r * std::sin(theta) + std::cos(theta) * (s - theta * r)) * dx;
  double z = Is3D ? -(1 - std::cos(theta)) * r * k : 0;
  if (coiled && z != 0) {
    double w = (s0 - q) / dx;
    Coil(a, r, k, w, z);
    q = s0 + w * dx;
  }
  // The inverse of coord and J: with q equal to coord this gives p back exactly, apart from
  // rounding.
  const double x = q - sg * J;
  const double y = J * sy + EndY - sy * std::fabs(EndX - q);
  return {float(x), float(y), float(z)};
}

}  // namespace zel::render
