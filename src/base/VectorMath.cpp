/*
 * Computes with single-precision 2D and 3D vectors and converts points between an affine basis and
 * the space around it. Products and sums are formed in double, where a product of two singles is
 * exact, and narrowed through F. Matrix2Init and Matrix3Init store the axes and the inverse
 * determinant; Matrix2Apply and Matrix3Apply turn basis coordinates into a point, while
 * Matrix2ApplyF and Matrix3Transform use InvDet to go back. An Init call must therefore come
 * first.
 */
#include "base/VectorMath.h"

#include <cmath>

namespace zel::base {

namespace {
// Above this limit a reciprocal stays below 3.4e38, which still fits in a single; Matrix3Init
// needs that when it narrows 1 / d.
constexpr double kZeroThreshold = 1.0 / 3.4e38;

float F(double v) { return static_cast<float>(v); }
}  // namespace

// Written as a negated <= because a comparison with NaN is false, which makes NaN come out as
// non-zero.
bool IsNotZeroF(double x) { return !(std::fabs(x) <= kZeroThreshold); }

// The struct holds left, top, right, bottom, so the middle two arguments change places here.
TRectF MakeRectF(float left, float right, float top, float bottom) { return {left, top, right, bottom}; }
TPointF PointF(float x, float y) { return {x, y}; }
TVector3 Vec3(float x, float y, float z) { return {x, y, z}; }
TVector3 Vec3FromPointF(TPointF p, float z) { return {p.x, p.y, z}; }
float MaxF(float a, float b) { return a > b ? a : b; }

TPointF PointFOffset(TPointF p, float dx, float dy) { return {F(double(p.x) + dx), F(double(p.y) + dy)}; }
TPointF PointFAdd(TPointF a, TPointF b) { return {F(double(a.x) + b.x), F(double(a.y) + b.y)}; }
TPointF PointFSub(TPointF a, TPointF b) { return {F(double(b.x) - a.x), F(double(b.y) - a.y)}; }
TPointF PointFScale(TPointF p, float k) { return {F(double(p.x) * k), F(double(p.y) * k)}; }
// A divisor too close to 0 leaves the point unchanged instead of producing infinities.
TPointF PointFDiv(TPointF p, float k) {
  if (!IsNotZeroF(k)) return p;
  double inv = 1.0 / k;
  return {F(p.x * inv), F(p.y * inv)};
}
float PointFLength(TPointF p) { return F(std::sqrt(double(p.x) * p.x + double(p.y) * p.y)); }
float PointFDot(TPointF a, TPointF b) { return F(double(a.x) * b.x + double(a.y) * b.y); }
// Divides by the larger magnitude, not by the length: (3, -4) becomes (0.75, -1). A zero point
// comes back as it is.
TPointF PointFNormalizeMax(TPointF p) {
  double m = std::fmax(std::fabs(double(p.x)), std::fabs(double(p.y)));
  if (!IsNotZeroF(m)) return p;
  return {F(p.x / m), F(p.y / m)};
}
// Clockwise with y pointing up: (1, 0) becomes (0, -1).
TPointF PointFPerpCW(TPointF p) { return {p.y, -p.x}; }
TPointF PointFPerpCCW(TPointF p) { return {-p.y, p.x}; }
bool PointFEqual(TPointF a, TPointF b) { return a.x == b.x && a.y == b.y; }
// The weights are not normalised: 0.5 and 0.5 give the midpoint, 1 and 1 the sum.
TPointF PointFLerp(TPointF a, TPointF b, float wa, float wb) {
  return {F(double(a.x) * wa + double(b.x) * wb), F(double(a.y) * wa + double(b.y) * wb)};
}

TVector3 Vec3Add(TVector3 a, TVector3 b) { return {F(double(a.x) + b.x), F(double(a.y) + b.y), F(double(a.z) + b.z)}; }
TVector3 Vec3Sub(TVector3 a, TVector3 b) { return {F(double(b.x) - a.x), F(double(b.y) - a.y), F(double(b.z) - a.z)}; }
TVector3 Vec3Scale(TVector3 v, float k) { return {F(double(v.x) * k), F(double(v.y) * k), F(double(v.z) * k)}; }
float Vec3Distance(TVector3 a, TVector3 b) {
  double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return F(std::sqrt(dx * dx + dy * dy + dz * dz));
}
// The order of the arguments sets the sign: (1, 0, 0) and (0, 1, 0) give (0, 0, 1), swapped they
// give (0, 0, -1).
TVector3 Vec3Cross(TVector3 a, TVector3 b) {
  return {F(double(a.y) * b.z - double(b.y) * a.z), F(double(a.z) * b.x - double(b.z) * a.x),
          F(double(a.x) * b.y - double(b.x) * a.y)};
}
// A vector of almost no length comes back unchanged, so the result is not always of length 1.
TVector3 Vec3Normalize(TVector3 v) {
  double len = std::sqrt(double(v.x) * v.x + double(v.y) * v.y + double(v.z) * v.z);
  if (!IsNotZeroF(len)) return v;
  return {F(v.x / len), F(v.y / len), F(v.z / len)};
}
TVector3 Vec3Lerp(TVector3 a, TVector3 b, float wa, float wb) {
  return {F(double(a.x) * wa + double(b.x) * wb), F(double(a.y) * wa + double(b.y) * wb),
          F(double(a.z) * wa + double(b.z) * wb)};
}
TVector3 Vec3Bary(TVector3 a, TVector3 b, TVector3 c, float wa, float wb, float wc) {
  return {F(double(a.x) * wa + double(b.x) * wb + double(c.x) * wc),
          F(double(a.y) * wa + double(b.y) * wb + double(c.y) * wc),
          F(double(a.z) * wa + double(b.z) * wb + double(c.z) * wc)};
}

bool Matrix2Init(TMatrix2& m, TPointF origin, TPointF axis1, TPointF axis2) {
  m.Origin = origin;
  m.Axis1 = axis1;
  m.Axis2 = axis2;
  // Axes (2, 0) and (0, 4) give d = 8 and InvDet = 0.125; parallel axes give 0.
  double d = double(axis1.x) * axis2.y - double(axis2.x) * axis1.y;
  if (IsNotZeroF(d)) {
    m.InvDet = 1.0 / d;
    return true;
  }
  // With 0 here, Matrix2ApplyF maps finite points to (0, 0) on a degenerate basis.
  m.InvDet = 0;
  return false;
}

TPointF Matrix2Apply(const TMatrix2& m, TPointF uv) {
  return {F(m.Origin.x + double(uv.x) * m.Axis1.x + double(uv.y) * m.Axis2.x),
          F(m.Origin.y + double(uv.x) * m.Axis1.y + double(uv.y) * m.Axis2.y)};
}

// Undoes Matrix2Apply: with origin (1, 1) and axes (2, 0) and (0, 4), the point (2, 2) has dx = dy
// = 1 and gives (4 * 0.125, 2 * 0.125) = (0.5, 0.25).
TPointF Matrix2ApplyF(const TMatrix2& m, TPointF p) {
  float dx = F(double(p.x) - m.Origin.x), dy = F(double(p.y) - m.Origin.y);
  return {F((double(dx) * m.Axis2.y - double(dy) * m.Axis2.x) * m.InvDet),
          F((double(dy) * m.Axis1.x - double(dx) * m.Axis1.y) * m.InvDet)};
}

namespace {
double Det3(TVector3 a, TVector3 b, TVector3 c) {
  // a . (b x c)
  return double(a.x) * (double(b.y) * c.z - double(c.y) * b.z) + double(a.y) * (double(b.z) * c.x - double(c.z) * b.x) +
         double(a.z) * (double(b.x) * c.y - double(c.x) * b.y);
}
}  // namespace

bool Matrix3Init(TMatrix3& m, TVector3 origin, TVector3 axis1, TVector3 axis2, TVector3 axis3) {
  m.Origin = origin;
  m.Axis1 = axis1;
  m.Axis2 = axis2;
  m.Axis3 = axis3;
  double d = Det3(axis1, axis2, axis3);
  // InvDet keeps its earlier value on this path, so callers must check the result before using
  // Matrix3Transform.
  if (!IsNotZeroF(d)) return false;
  m.InvDet = F(1.0 / d);
  return true;
}

TVector3 Matrix3Apply(const TMatrix3& m, TVector3 uvw) {
  return {F(m.Origin.x + double(uvw.x) * m.Axis1.x + double(uvw.y) * m.Axis2.x + double(uvw.z) * m.Axis3.x),
          F(m.Origin.y + double(uvw.x) * m.Axis1.y + double(uvw.y) * m.Axis2.y + double(uvw.z) * m.Axis3.y),
          F(m.Origin.z + double(uvw.x) * m.Axis1.z + double(uvw.y) * m.Axis2.z + double(uvw.z) * m.Axis3.z)};
}

// With origin 0 and axes of length 2 along x, y and z, InvDet is 0.125; (2, 0, 4) gives the
// determinants 8, 0 and 16, hence (1, 0, 2).
TVector3 Matrix3Transform(const TMatrix3& m, TVector3 p) {
  TVector3 r{F(double(p.x) - m.Origin.x), F(double(p.y) - m.Origin.y), F(double(p.z) - m.Origin.z)};
  // Cramer's rule: replace one axis at a time by the point.
  return {F(Det3(r, m.Axis2, m.Axis3) * m.InvDet), F(Det3(m.Axis1, r, m.Axis3) * m.InvDet),
          F(Det3(m.Axis1, m.Axis2, r) * m.InvDet)};
}

bool Matrix3Equal(const TMatrix3& a, const TMatrix3& b) {
  // Exact comparison without a tolerance; a NaN component makes a matrix unequal even to itself.
  // InvDet is not compared.
  auto eq = [](TVector3 u, TVector3 v) { return u.x == v.x && u.y == v.y && u.z == v.z; };
  return eq(a.Origin, b.Origin) && eq(a.Axis1, b.Axis1) && eq(a.Axis2, b.Axis2) && eq(a.Axis3, b.Axis3);
}

}  // namespace zel::base
