/*
 * Checks the two- and three-dimensional vector helpers with small values worked out by hand, and
 * the basis matrices by mapping coordinates to a point and back. Degenerate input gets defined
 * results: zero vectors normalize to zero, a near-zero divisor leaves the point as it is, and
 * dependent axes make the matrix setup return false.
 */
#include "base/VectorMath.h"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace zel::base {
namespace {

TEST(VectorMath, ZeroThreshold) {
  EXPECT_FALSE(IsNotZeroF(0.0));
  EXPECT_FALSE(IsNotZeroF(1e-40));
  // The limit applies to the magnitude and lies between 2.9e-39 and 3e-39. NaN counts as not zero.
  EXPECT_FALSE(IsNotZeroF(-2.9e-39));
  EXPECT_TRUE(IsNotZeroF(3e-39));
  EXPECT_TRUE(IsNotZeroF(std::numeric_limits<double>::quiet_NaN()));
  EXPECT_TRUE(PointFEqual(PointFDiv(PointF(3, 4), 1e-40f), PointF(3, 4)));
  EXPECT_TRUE(PointFEqual(PointFDiv(PointF(3, 4), 2), PointF(1.5f, 2)));
}

TEST(VectorMath, ArgumentOrderAndSubtraction) {
  // The arguments are both x values, then both y values: 1 and 3 become left and right, 2 and 4
  // top and bottom.
  TRectF r = MakeRectF(1, 3, 2, 4);
  EXPECT_EQ(r.left, 1);
  EXPECT_EQ(r.top, 2);
  EXPECT_EQ(r.right, 3);
  EXPECT_EQ(r.bottom, 4);
  // Subtraction gives the second minus the first.
  EXPECT_TRUE(PointFEqual(PointFSub(PointF(1, 1), PointF(4, 6)), PointF(3, 5)));
  TVector3 d = Vec3Sub(Vec3(1, 2, 3), Vec3(2, 2, 2));
  EXPECT_EQ(d.x, 1);
  EXPECT_EQ(d.z, -1);
  EXPECT_TRUE(PointFEqual(PointFPerpCW(PointF(1, 2)), PointF(2, -1)));
  EXPECT_TRUE(PointFEqual(PointFPerpCCW(PointF(1, 2)), PointF(-2, 1)));
  // Divides by the larger magnitude and keeps the signs: (-4, 2) over 4 gives (-1, 0.5).
  EXPECT_TRUE(PointFEqual(PointFNormalizeMax(PointF(-4, 2)), PointF(-1, 0.5f)));
  EXPECT_TRUE(PointFEqual(PointFNormalizeMax(PointF(0, 0)), PointF(0, 0)));
}

TEST(VectorMath, CrossAndNormalize) {
  TVector3 c = Vec3Cross(Vec3(1, 0, 0), Vec3(0, 1, 0));
  EXPECT_EQ(c.x, 0);
  EXPECT_EQ(c.y, 0);
  EXPECT_EQ(c.z, 1);
  TVector3 z = Vec3Normalize(Vec3(0, 0, 0));
  EXPECT_EQ(z.x, 0);
  EXPECT_EQ(z.y, 0);
  EXPECT_EQ(z.z, 0);
  TVector3 n = Vec3Normalize(Vec3(3, 0, 4));
  EXPECT_FLOAT_EQ(n.x, 0.6f);
  EXPECT_FLOAT_EQ(n.z, 0.8f);
  EXPECT_FLOAT_EQ(Vec3Distance(Vec3(1, 1, 1), Vec3(4, 5, 1)), 5.0f);
}

TEST(VectorMath, Basis2RoundTrip) {
  TMatrix2 m;
  ASSERT_TRUE(Matrix2Init(m, PointF(10, 20), PointF(2, 1), PointF(-1, 3)));
  TPointF p = Matrix2Apply(m, PointF(0.25f, -1.5f));
  TPointF uv = Matrix2ApplyF(m, p);
  EXPECT_NEAR(uv.x, 0.25f, 1e-5);
  EXPECT_NEAR(uv.y, -1.5f, 1e-5);
  // The second axis is twice the first, so the determinant 1*4 - 2*2 is 0. InvDet is overwritten
  // with 0 although m held a valid basis before.
  EXPECT_FALSE(Matrix2Init(m, PointF(0, 0), PointF(1, 2), PointF(2, 4)));
  EXPECT_EQ(m.InvDet, 0);
}

TEST(VectorMath, Basis3RoundTripAndDegenerate) {
  TMatrix3 m;
  ASSERT_TRUE(Matrix3Init(m, Vec3(5, -2, 7), Vec3(1, 0.5f, 0), Vec3(0, 2, 1), Vec3(0.3f, 0, 3)));
  TVector3 p = Matrix3Apply(m, Vec3(0.5f, -2, 1.25f));
  TVector3 uvw = Matrix3Transform(m, p);
  EXPECT_NEAR(uvw.x, 0.5f, 1e-5);
  EXPECT_NEAR(uvw.y, -2.0f, 1e-5);
  EXPECT_NEAR(uvw.z, 1.25f, 1e-5);

  TMatrix3 flat;
  // The third axis is twice the first, so the three span only a plane.
  EXPECT_FALSE(Matrix3Init(flat, Vec3(0, 0, 0), Vec3(1, 2, 3), Vec3(0, 1, 0), Vec3(2, 4, 6)));

  TMatrix3 copy = m;
  copy.InvDet = 99;  // not compared
  EXPECT_TRUE(Matrix3Equal(m, copy));
  copy.Axis3.z = 3.5f;
  EXPECT_FALSE(Matrix3Equal(m, copy));
}

}  // namespace
}  // namespace zel::base
