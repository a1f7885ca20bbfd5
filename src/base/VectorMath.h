#pragma once
// Single-precision 2D and 3D vectors and two affine bases that map points into
// and out of themselves. Intermediate results are computed in double and stored
// as singles.
namespace zel::base {

struct TPointF {
  float x = 0, y = 0;
};
struct TVector3 {
  float x = 0, y = 0, z = 0;
};
struct TRectF {
  float left = 0, top = 0, right = 0, bottom = 0;
};

// Origin and two axes, with the inverse of their determinant (0 when degenerate).
struct TMatrix2 {
  TPointF Origin, Axis1, Axis2;
  double InvDet = 0;
};
// Origin and three axes; InvDet is valid only when Matrix3Init returned true.
struct TMatrix3 {
  TVector3 Origin, Axis1, Axis2, Axis3;
  float InvDet = 0;
};

// Non-zero when the magnitude exceeds 1 / 3.4e38; NaN counts as non-zero.
bool IsNotZeroF(double x);

// Parameters in the order left, right, top, bottom.
TRectF MakeRectF(float left, float right, float top, float bottom);
TPointF PointF(float x, float y);
inline TPointF PointFInit(float x, float y) { return PointF(x, y); }
inline TPointF PointFSet(float x, float y) { return PointF(x, y); }
TVector3 Vec3(float x, float y, float z);
inline TVector3 Vec3Set(float x, float y, float z) { return Vec3(x, y, z); }
TVector3 Vec3FromPointF(TPointF p, float z);
inline TVector3 Vec3FromPointF2(TPointF p, float z) { return Vec3FromPointF(p, z); }
float MaxF(float a, float b);

TPointF PointFOffset(TPointF p, float dx, float dy);
TPointF PointFAdd(TPointF a, TPointF b);
inline TPointF PointFAdd2(TPointF a, TPointF b) { return PointFAdd(a, b); }
inline TPointF PointFAdd3(TPointF a, TPointF b) { return PointFAdd(a, b); }
TPointF PointFSub(TPointF a, TPointF b);  // b - a
TPointF PointFScale(TPointF p, float k);
TPointF PointFDiv(TPointF p, float k);
float PointFLength(TPointF p);
float PointFDot(TPointF a, TPointF b);
TPointF PointFNormalizeMax(TPointF p);
TPointF PointFPerpCW(TPointF p);
TPointF PointFPerpCCW(TPointF p);
bool PointFEqual(TPointF a, TPointF b);
TPointF PointFLerp(TPointF a, TPointF b, float wa, float wb);

TVector3 Vec3Add(TVector3 a, TVector3 b);
inline TVector3 Vec3Add2(TVector3 a, TVector3 b) { return Vec3Add(a, b); }
TVector3 Vec3Sub(TVector3 a, TVector3 b);  // b - a
TVector3 Vec3Scale(TVector3 v, float k);
float Vec3Distance(TVector3 a, TVector3 b);
TVector3 Vec3Cross(TVector3 a, TVector3 b);
TVector3 Vec3Normalize(TVector3 v);
TVector3 Vec3Lerp(TVector3 a, TVector3 b, float wa, float wb);
TVector3 Vec3Bary(TVector3 a, TVector3 b, TVector3 c, float wa, float wb, float wc);

bool Matrix2Init(TMatrix2& m, TPointF origin, TPointF axis1, TPointF axis2);
TPointF Matrix2Apply(const TMatrix2& m, TPointF uv);
TPointF Matrix2ApplyF(const TMatrix2& m, TPointF p);
bool Matrix3Init(TMatrix3& m, TVector3 origin, TVector3 axis1, TVector3 axis2, TVector3 axis3);
TVector3 Matrix3Apply(const TMatrix3& m, TVector3 uvw);
TVector3 Matrix3Transform(const TMatrix3& m, TVector3 p);
bool Matrix3Equal(const TMatrix3& a, const TMatrix3& b);

}  // namespace zel::base
