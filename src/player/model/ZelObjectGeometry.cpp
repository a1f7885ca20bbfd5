// Show object geometry: flat rectangles placed in 3D and seen through a
// perspective camera at (W/2, H/2, -H) for a screen of W x H pixels.
#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/qzExceptions.h"
#include "imaging/qzLoadCallBack.h"
#include "player/model/kxZelObjects4.h"

namespace zel::player::model {

namespace {

const double kTan30 = std::tan(std::numbers::pi / 6);
// Starts far beyond ordinary scene depths, so that the first recorded corner replaces it as the
// minimum.
constexpr double kInitialNearestDepth = 1000000;
constexpr double kMinProjectionDepth = 1e-6;

float F(double v) { return static_cast<float>(v); }

TVector3 Add(TVector3 a, TVector3 b) { return {F(double(a.x) + b.x), F(double(a.y) + b.y), F(double(a.z) + b.z)}; }
TVector3 Scaled(TVector3 v, double k) { return {F(v.x * k), F(v.y * k), F(v.z * k)}; }
double Dot(TVector3 a, TVector3 b) { return double(a.x) * b.x + double(a.y) * b.y + double(a.z) * b.z; }
TVector3 Cross(TVector3 a, TVector3 b) {
  return {F(double(a.y) * b.z - double(a.z) * b.y), F(double(a.z) * b.x - double(a.x) * b.z),
          F(double(a.x) * b.y - double(a.y) * b.x)};
}
double Distance(TVector3 a, TVector3 b) {
  const double dx = double(a.x) - b.x, dy = double(a.y) - b.y, dz = double(a.z) - b.z;
  return std::sqrt(dx * dx + dy * dy + dz * dz);
}

}  // namespace

// ---- functions ----

void MultiplyMatrix3(const float a[9], const float b[9], float out[9]) {
  // Collected in a local array because out may be one of the inputs: BuildAxes passes m as both.
  float r[9];
  for (int i = 0; i < 3; ++i)
    for (int j = 0; j < 3; ++j)
      r[3 * i + j] = F(double(a[3 * i]) * b[j] + double(a[3 * i + 1]) * b[3 + j] + double(a[3 * i + 2]) * b[6 + j]);
  std::copy(r, r + 9, out);
}

// Treats v as a row vector, so the rows of m are where the three axes go. MultiplyMatrix3(a, b)
// therefore applies a first, then b.
TVector3 TransformByMatrix3(TVector3 v, const float m[9]) {
  return {F(double(v.x) * m[0] + double(v.y) * m[3] + double(v.z) * m[6]),
          F(double(v.x) * m[1] + double(v.y) * m[4] + double(v.z) * m[7]),
          F(double(v.x) * m[2] + double(v.y) * m[5] + double(v.z) * m[8])};
}

// Shoots a ray from the camera through the screen point at depth 0 and cuts it with the object's
// plane. With the camera at (400, 300, -600), the point (500, 300) and a parallel plane at depth
// 600, the direction is (100, 0, 600) and the factor 1200 / 600 = 2, giving (600, 300, 600).
TVector3 ScreenToPlane(base::TPointF screen, const TMatrix3& basis, TVector3 camera) {
  if (camera.z == 0) base::AssertFail("  Camera.Z = 0  ");
  const TVector3 direction{F(double(screen.x) - camera.x), F(double(screen.y) - camera.y), F(-double(camera.z))};
  const TVector3 normal = Cross(basis.Axis1, basis.Axis2);
  const double along = Dot(normal, direction);
  // Zero means that the ray runs along the plane or that the axes span no plane, so there is no
  // single point to return.
  if (along == 0) base::AssertFail(" Degenerate object ");
  const TVector3 toPlane{F(double(basis.Origin.x) - camera.x), F(double(basis.Origin.y) - camera.y),
                         F(double(basis.Origin.z) - camera.z)};
  return Add(camera, Scaled(direction, Dot(normal, toPlane) / along));
}

// The inverse of ScreenToPlane for points on the plane: (600, 300, 600) seen from (400, 300, -600)
// has q = 1200 and returns to x = 400 + 600 * 200 / 1200 = 500. A point level with the camera gets
// a tiny q, which avoids a division by zero.
base::TPointF ProjectToScreen(TVector3 p, TVector3 c) {
  double q = double(p.z) - c.z;
  if (std::fabs(q) < kMinProjectionDepth) q = kMinProjectionDepth;
  return base::PointF(F(c.x + c.z * (double(c.x) - p.x) / q), F(c.y + c.z * (double(c.y) - p.y) / q));
}

// The largest scale at which b still fits inside a: 400 x 200 into 800 x 600 gives min(2, 3) = 2.
// A zero side in b gives 0.
double FitScale(base::TSize a, base::TSize b) {
  if (b.cx == 0 || b.cy == 0) return 0;
  return std::min(double(a.cx) / b.cx, double(a.cy) / b.cy);
}

TVector3 NormalizeOrZero(TVector3 v) {
  const double length = std::sqrt(Dot(v, v));
  // A collapsed axis has no direction; returning zero lets GetCorners add no margin along it.
  if (length < 1e-6) return {};
  return Scaled(v, 1 / length);
}

// A camera at minus the slide's height gives exactly tan 30 degrees, and a more distant one scales
// it up in proportion. A camera not in front of the screen, or a zero height, falls back to the
// same constant.
float DepthFactorFor(TVector3 camera, int32_t slideHeight) {
  const double d = -double(camera.z);
  return F(d > 0 && slideHeight != 0 ? d * kTan30 / slideHeight : kTan30);
}

// ---- placement ----

void TZelObject::RotationScaleMatrix(float m[9]) const {
  // Relies on BuildAxes having stored the sines and cosines and on UpdateScales having set the
  // factors. With all angles zero the rows are (FKx, 0, 0), (0, FKy, 0) and (0, 0, FKy).
  const double sa = FSinA, ca = FCosA, sb = FSinB, cb = FCosB, sc = FSinC, cc = FCosC;
  // The depth row is scaled by ky: an object has no depth scale of its own.
  const double rows[9] = {FKx * cb * cc,
                          FKx * cb * sc,
                          FKx * sb,
                          FKy * (sa * sb * cc - ca * sc),
                          FKy * (sa * sb * sc + ca * cc),
                          FKy * -(sa * cb),
                          FKy * -(ca * sb * cc + sa * sc),
                          FKy * (sa * cc - ca * sb * sc),
                          FKy * ca * cb};
  for (int i = 0; i < 9; ++i) m[i] = F(rows[i]);
}

void TZelObject::BuildAxes(TVector3& x, TVector3& y, TVector3& z) {
  FSinA = std::sin(double(AngleX()));
  FCosA = std::cos(double(AngleX()));
  FSinB = std::sin(double(AngleY()));
  FCosB = std::cos(double(AngleY()));
  FSinC = std::sin(double(Angle()));
  FCosC = std::cos(double(Angle()));
  float m[9];
  RotationScaleMatrix(m);
  // The object's own turn applies first, then the parent's accumulated FMatrix, so a parent has to
  // be prepared before its children.
  if (FParent) MultiplyMatrix3(m, FParent->FMatrix, m);
  std::copy(m, m + 9, FMatrix);
  TZelTreeRoot* root = Root();
  // The depth factor goes only into the returned axes, not into FMatrix; stored there, it would
  // multiply again at every level of the tree.
  const double depth = root ? root->RootDepthFactor() : kTan30;
  x = {m[0], m[1], F(m[2] * depth)};
  y = {m[3], m[4], F(m[5] * depth)};
  z = {m[6], m[7], F(m[8] * depth)};
}

TVector3 TZelObject::PositionInParent() {
  const TMatrix3 p = GetParentBasis();
  const base::TSize size = GetParentSize();
  const double pw = size.cx, ph = size.cy;
  double x = 0, y = 0;
  if (FPosMode == pmAbsolute) {
    x = Position().x;
    y = Position().y;
  } else if (FPosMode == pmPercent) {
    // Percent counts in halves of the parent, from its origin: 100 is half its width away, so 50
    // in a parent 800 wide is 200 units. Depth uses half the parent's height in either mode.
    x = Position().x * pw * 0.005;
    y = Position().y * ph * 0.005;
  } else {
    base::AssertFail("Unknown PosMode");
  }
  const double z = ZPos() * ph / 200;
  return {F(p.Origin.x + x * p.Axis1.x + y * p.Axis2.x + z * p.Axis3.x),
          F(p.Origin.y + x * p.Axis1.y + y * p.Axis2.y + z * p.Axis3.y),
          F(p.Origin.z + x * p.Axis1.z + y * p.Axis2.z + z * p.Axis3.z)};
}

void TZelObject::UpdateScales() {
  const base::TSize parent = GetParentSize();
  double fit = 0;
  switch (FFitMode) {
    case fmPlaceInto:
      fit = FitScale(parent, FSize);
      break;
    case fmCover: {
      // A zero side on either hand leaves nothing to cover.
      const double inverse = FitScale(FSize, parent);
      fit = inverse != 0 ? 1 / inverse : 0;
      break;
    }
    default:
      base::AssertFail("FitMode not supported");
  }
  FKx = ScaleX() * fit * 0.01;
  FKy = ScaleY() * fit * 0.01;
}

void TZelObject::PrepareSelf() {
  // The order matters: the axes need the scales, and the basis needs both axes and origin. The old
  // basis is copied first so that the end of the method can detect movement.
  UpdateScales();
  TVector3 x, y, z;
  BuildAxes(x, y, z);
  const TVector3 origin = PositionInParent();
  const TMatrix3 oldBasis = FBasis;
  FBasisValid = base::Matrix3Init(FBasis, origin, x, y, z);

  if (FCenterMode != pmPercent) base::AssertFail("CenterMode not supported");
  const base::TPointF oldOrigin = FRectOrigin;
  const double w = FSize.cx, h = FSize.cy;
  // Finds the rectangle's corner relative to the pivot. CenterPos 0 puts the pivot in the middle,
  // at -w / 2; -100 puts it on the left or top edge, at 0, and 100 on the opposite edge, at -w.
  FRectOrigin = base::PointF(F(-CenterPos().x * w * 0.005 - w * 0.5), F(-CenterPos().y * h * 0.005 - h * 0.5));

  UpdateMipLevel();

  // Needs the new basis, which IsFaceVisible reads, and the parent's flag, since hiding passes
  // down the tree.
  FEffectivelyHidden = (FChildInvis && !IsFaceVisible()) || (FParent && FParent->FEffectivelyHidden);

  // Only raises the flag and leaves it set otherwise, so a change noticed by an earlier call is
  // not lost.
  if (EffectiveOpacity() != FRememberedOpacity || !base::Matrix3Equal(FBasis, oldBasis) ||
      FRectOrigin.x != oldOrigin.x || FRectOrigin.y != oldOrigin.y)
    Changed2 = true;
}

// ---- hits and faces ----

bool TZelObject::PlaneHitTest(base::TPointF screen, float& u, float& v) {
  // Without a usable basis there is no plane to hit, so AskHost decides, and u and v keep the
  // caller's values.
  if (!FBasisValid) return AskHost();
  TZelTreeRoot* root = Root();
  base::Assert(root != nullptr);
  const TVector3 q = ScreenToPlane(screen, FBasis, root->RootCamera());
  const TVector3 local = base::Matrix3Transform(FBasis, q);
  // u and v are in the object's own pixels, measured from the pivot, and all four edges count as
  // inside. A centred object 400 wide accepts u from -200 to 200.
  u = local.x;
  v = local.y;
  const double x0 = FRectOrigin.x, y0 = FRectOrigin.y;
  return x0 <= u && u <= x0 + FSize.cx && y0 <= v && v <= y0 + FSize.cy;
}

bool TZelObject::IsFaceVisible() {
  TZelTreeRoot* root = Root();
  base::Assert(root != nullptr);
  const TVector3 c = root->RootCamera();
  const TVector3 n = Cross(FBasis.Axis1, FBasis.Axis2);
  const TVector3 toCamera{F(double(c.x) - FBasis.Origin.x), F(double(c.y) - FBasis.Origin.y),
                          F(double(c.z) - FBasis.Origin.z)};
  // An unrotated object's normal points away from the camera: its front is seen.
  if (Dot(n, toCamera) >= 0) return !FHideBack;
  return !FHideFront;
}

// ---- corners ----

void TZelObject::GetCorners(std::span<TVector3> corners, float e) {
  base::Assert(corners.size() >= 4);
  const float x0 = FRectOrigin.x, y0 = FRectOrigin.y;
  const float x1 = F(double(x0) + FSize.cx), y1 = F(double(y0) + FSize.cy);
  // Goes round from the top left: right, down, left. RecordExtents depends on this order, taking 0
  // to 1 as the width and 0 to 3 as the height.
  const base::TPointF local[4] = {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  for (int i = 0; i < 4; ++i) corners[size_t(i)] = base::Matrix3Apply(FBasis, base::Vec3(local[i].x, local[i].y, 0));
  if (e == 0) return;
  // The margin e runs along unit axes, so it is a distance in space that does not grow with the
  // object's scale.
  const TVector3 xn = NormalizeOrZero(FBasis.Axis1), yn = NormalizeOrZero(FBasis.Axis2);
  const int sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  for (int i = 0; i < 4; ++i)
    corners[size_t(i)] = Add(corners[size_t(i)], Add(Scaled(xn, double(sx[i]) * e), Scaled(yn, double(sy[i]) * e)));
}

void TZelObject::ProjectCorners(base::TPointF corners[4], float e) {
  TZelTreeRoot* root = Root();
  base::Assert(root != nullptr);
  const TVector3 camera = root->RootCamera();
  TVector3 space[4];
  GetCorners(space, e);
  for (int i = 0; i < 4; ++i) corners[i] = ProjectToScreen(space[i], camera);
}

// ---- resolution planning ----

void TZelObject::CollectKeyTimes(std::vector<double>& times) {
  for (int32_t i = 0; i < FKeyPoints->Count(); ++i) {
    const double t = FKeyPoints->KeyPoint(i)->GetTime();
    // Equal times are kept once, as each entry costs MeasureExtents a full preparation of the
    // tree. The list stays in the order found, not sorted.
    if (std::find(times.begin(), times.end(), t) == times.end()) times.push_back(t);
  }
  for (TZelObject* child : FChildren) child->CollectKeyTimes(times);
}

void TZelObject::ResetExtents() {
  FMaxWidth = 0;
  FMaxHeight = 0;
  FNearestDepth = kInitialNearestDepth;
  for (TZelObject* child : FChildren) child->ResetExtents();
}

// Widens the running extremes, so repeated calls over several times keep the largest size and the
// nearest depth. Lengths are taken in space; ComputeResolution adds the perspective.
void TZelObject::RecordExtents() {
  TVector3 c[4];
  GetCorners(c, 0);
  FMaxWidth = std::max(FMaxWidth, Distance(c[0], c[1]));
  FMaxHeight = std::max(FMaxHeight, Distance(c[0], c[3]));
  for (const TVector3& corner : c) FNearestDepth = std::min(FNearestDepth, double(corner.z));
  for (TZelObject* child : FChildren) child->RecordExtents();
}

// Moves the tree to each key time in turn and records how large its descendants get. The measuring
// flag is raised just around each preparation, so the callback runs with it lowered.
void TZelObject::MeasureExtents() {
  TZelTreeRoot* root = Root();
  base::Assert(root != nullptr);
  const double remembered = FKeyPoints->CurrentTime();
  std::vector<double> times;
  CollectKeyTimes(times);
  ResetExtents();
  for (double t : times) {
    root->SetRootMeasuring(true);
    SetTimeAndPrepare(true, t);
    root->SetRootMeasuring(false);
    // A refusal ends the sampling early, yet the remembered time is still restored below and the
    // sizes come from what was recorded so far.
    if (!imaging::CallLoadCallBack(this)) break;
    for (TZelObject* child : FChildren) child->RecordExtents();
  }
  root->SetRootMeasuring(true);
  SetTimeAndPrepare(true, remembered);
  root->SetRootMeasuring(false);
  ComputeResolution();
}

void TZelObject::ComputeResolution() {
  TZelTreeRoot* root = Root();
  base::Assert(root != nullptr);
  // The root's own size comes from its percent scale; it needs no recorded corners.
  if (root == dynamic_cast<TZelTreeRoot*>(this)) {
    FNeededWidth = F(double(ScaleX()) * FSize.cx / 100);
    FNeededHeight = F(double(ScaleY()) * FSize.cy / 100);
  } else {
    const double cameraZ = root->RootCamera().z;
    base::Assert(cameraZ < 0);
    // Perspective magnification at the nearest depth. With the camera at -600, depth 600 gives 1 /
    // (1 + 1) = 0.5 and depth -300 gives 1 / (1 - 0.5) = 2. A corner level with the camera or
    // behind it has no meaningful factor and counts as 1.
    const double m = FNearestDepth > cameraZ ? 1 / (1 - FNearestDepth / cameraZ) : 1;
    // The field now holds the factor instead of a depth, so ResetExtents and RecordExtents have to
    // run before this method is used again.
    FNearestDepth = m;
    FNeededWidth = F(FMaxWidth * m);
    FNeededHeight = F(FMaxHeight * m);
  }
  for (TZelObject* child : FChildren) child->ComputeResolution();
}

}  // namespace zel::player::model
