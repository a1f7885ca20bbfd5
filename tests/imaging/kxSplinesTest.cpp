// Bezier values, flattening into chords, and the three-phase motion profile.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "imaging/kxSplines.h"

namespace zel::imaging {
namespace {

struct Collector {
  std::vector<TPointF> Points;
  int32_t Tests = 0;
  float Limit = 2;  // the raster helper's test: under 2 pixels on both axes
  static void OnPoint(void* data, TPointF p) { static_cast<Collector*>(data)->Points.push_back(p); }
  static bool IsFlat(void* data, float dx, float dy) {
    auto* c = static_cast<Collector*>(data);
    ++c->Tests;
    return std::fabs(dx) < c->Limit && std::fabs(dy) < c->Limit;
  }
  static bool Never(void* data, float, float) {
    ++static_cast<Collector*>(data)->Tests;
    return false;
  }
  TFlattenParams Params(TPointF p0, TPointF p1, TPointF p2, TPointF p3 = {}) {
    TFlattenParams f;
    f.OnPoint = OnPoint;
    f.PointData = this;
    f.IsFlat = IsFlat;
    f.FlatData = this;
    f.P0 = p0, f.P1 = p1, f.P2 = p2, f.P3 = p3;
    return f;
  }
};

TEST(BezierValue, EndsAndMiddle) {
  EXPECT_EQ(QuadBezierValue(1, 5, 9, 0), 1);
  EXPECT_EQ(QuadBezierValue(1, 5, 9, 1), 9);
  // (1 - t)² p0 + 2t(1 - t) p1 + t² p2 at t = 0.5.
  EXPECT_EQ(QuadBezierValue(0, 10, 0, 0.5), 5);
  EXPECT_EQ(CubicBezierValue(2, 4, 6, 8, 0), 2);
  EXPECT_EQ(CubicBezierValue(2, 4, 6, 8, 1), 8);
  EXPECT_EQ(CubicBezierValue(0, 0, 8, 8, 0.5), 4);
  EXPECT_FLOAT_EQ(CubicBezierValue(0, 3, 3, 0, 0.25), 3 * 0.25 * 0.75 * 0.75 * 3 + 3 * 0.0625 * 0.75 * 3);
}

// The index of t = k / 2^n on the curve that the point lies on, or -1.
int DyadicIndex(const TFlattenParams& f, TPointF p, int n) {
  for (int k = 0; k <= (1 << n); ++k) {
    TPointF c = QuadBezierPoint(f.P0, f.P1, f.P2, static_cast<float>(double(k) / (1 << n)));
    if (c.x == p.x && c.y == p.y) return k;
  }
  return -1;
}

TEST(Flattening, ShortCurveIsOneSegment) {
  Collector c;
  TFlattenParams f = c.Params({0, 0}, {1, 1.5f}, {1.5f, 0});
  FlattenQuadratic(f, f.P0, f.P2, 0, 1);
  ASSERT_EQ(c.Points.size(), 1u);
  EXPECT_EQ(c.Points[0].x, 1.5f);
  EXPECT_EQ(c.Points[0].y, 0);
}

TEST(Flattening, LongCurveIsCutIntoHalvedSpansThatPassTheTest) {
  Collector c;
  TFlattenParams f = c.Params({0, 0}, {50, 100}, {100, 0});
  FlattenQuadratic(f, f.P0, f.P2, 0, 1);
  ASSERT_GT(c.Points.size(), 8u);
  EXPECT_EQ(c.Points.back().x, 100);
  EXPECT_EQ(c.Points.back().y, 0);
  // Every point lies at a dyadic parameter, in order, and every chord passed.
  TPointF prev = f.P0;
  int prevK = 0;
  const int n = 12;
  bool spansDiffer = false;
  int firstSpan = -1;
  for (TPointF p : c.Points) {
    EXPECT_LT(std::fabs(p.x - prev.x), 2);
    EXPECT_LT(std::fabs(p.y - prev.y), 2);
    const int k = DyadicIndex(f, p, n);
    ASSERT_GT(k, prevK);
    const int span = k - prevK;
    EXPECT_EQ(span & (span - 1), 0) << "a span of " << span << "/4096 is no power of two";
    if (firstSpan < 0) firstSpan = span;
    spansDiffer |= span != firstSpan;
    prev = p;
    prevK = k;
  }
  // The flat middle stops earlier than the steep ends.
  EXPECT_TRUE(spansDiffer);
}

TEST(Flattening, CubicEndsAtItsLastPoint) {
  Collector c;
  TFlattenParams f = c.Params({0, 0}, {0, 40}, {40, 40}, {40, 0});
  FlattenCubic(f, f.P0, f.P3, 0, 1);
  ASSERT_GT(c.Points.size(), 4u);
  EXPECT_EQ(c.Points.back().x, 40);
  EXPECT_EQ(c.Points.back().y, 0);
  TPointF prev = f.P0;
  for (TPointF p : c.Points) {
    EXPECT_LT(std::fabs(p.x - prev.x), 2);
    EXPECT_LT(std::fabs(p.y - prev.y), 2);
    prev = p;
  }
}

TEST(Flattening, EqualParametersEmitTheEndOnce) {
  Collector c;
  TFlattenParams f = c.Params({0, 0}, {500, 500}, {1000, 0});
  FlattenQuadratic(f, {3, 4}, {7, 8}, 0.5, 0.5);
  ASSERT_EQ(c.Points.size(), 1u);
  EXPECT_EQ(c.Points[0].x, 7);
  EXPECT_EQ(c.Points[0].y, 8);
  EXPECT_EQ(c.Tests, 0);
}

TEST(Flattening, StalledMidpointEndsAtTheDepthCap) {
  // Near t = 1 the single-precision midpoint soon equals an end: without a cap
  // a chord that never passes recursed for ever.
  Collector c;
  TFlattenParams f = c.Params({0, 0}, {0, 0}, {1e9f, 0});
  f.IsFlat = Collector::Never;
  const double t0 = 1.0 - 4.0 / (1 << 24);
  FlattenQuadratic(f, QuadBezierPoint(f.P0, f.P1, f.P2, t0), f.P2, t0, 1);
  ASSERT_FALSE(c.Points.empty());
  EXPECT_LE(c.Points.size(), size_t(4 * MaxFlattenDepth));
  EXPECT_EQ(c.Points.back().x, 1e9f);
  for (size_t i = 1; i < c.Points.size(); ++i) EXPECT_GE(c.Points[i].x, c.Points[i - 1].x);
}

struct ProfileCase {
  float A, C, D, Start, Target;
  std::vector<std::pair<float, float>> Values;  // time, value
};

TEST(Smoother, Profiles) {
  const ProfileCase cases[] = {
      // No time at all: the start up to 0, the target after.
      {0, 0, 0, 3, 7, {{-1, 3}, {0, 3}, {0.001f, 7}, {100, 7}}},
      // Constant speed only: linear.
      {0, 10, 0, 0, 10, {{0, 0}, {2.5f, 2.5f}, {5, 5}, {10, 10}, {11, 10}}},
      // Accelerate 2, decelerate 2: m = 1.
      {2, 0, 2, 0, 4, {{1, 0.5f}, {2, 2}, {3, 3.5f}, {4, 4}, {9, 4}}},
      // An eased interval of 1000 ms from 0 to 100.
      {500, 0, 500, 0, 100, {{250, 12.5f}, {500, 50}, {750, 87.5f}, {1000, 100}}},
      // Accelerate, cruise, decelerate: m = 10 / 14.
      {2, 5, 2, 0, 10, {{2, 10.0f / 7}, {4.5f, 10.0f / 7 + 2.5f * 20 / 14}, {9, 10}}},
  };
  for (const ProfileCase& pc : cases) {
    TSmoother s;
    s.Init(pc.A, pc.C, pc.D, pc.Start, pc.Target);
    for (auto [t, v] : pc.Values)
      EXPECT_FLOAT_EQ(s.GetValue(t), v) << "profile " << pc.A << "/" << pc.C << "/" << pc.D << " at " << t;
  }
}

TEST(Smoother, NotANumberGivesTheStart) {
  TSmoother s;
  s.Init(1, 1, 1, 5, 9);
  EXPECT_EQ(s.GetValue(std::nanf("")), 5);
}

TEST(Smoother, EaseHelpers) {
  EXPECT_EQ(EaseInSquare(0.5f), 0.25f);
  EXPECT_EQ(EaseOutSquare(0.5f), 0.75f);
  EXPECT_EQ(EaseOutSquare(1), 1);
}

}  // namespace
}  // namespace zel::imaging
