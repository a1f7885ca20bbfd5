// The transitions without GL: the cutters, the generator, the ease, the
// factory's table and each filter's geometry on a recording tile controller.
#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <numbers>
#include <set>

#include "base/qzExceptions.h"
#include "render/Dev3DEffects2.h"
#include "render/EffectRecorder.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawFilter2.h"
#include "render/qzRandom.h"

namespace zel::render::testing {
namespace {

constexpr double kPi = std::numbers::pi;

template <class T>
using Owned = base::TOwned<T>;

// Shared base of the filter tests. They call the filters directly and read back the triangles
// these hand to a TRecController.
class Transitions : public ::testing::Test {
 protected:
  // Runs once before the first test of the suite, so every test may count on both initialisations
  // having been done.
  static void SetUpTestSuite() {
    kxDrawFilterInit();
    BroomGeneratorInit();
  }
  // A filter over (0, 0, w, h) with the device rectangle the same, at progress p.
  template <class F>
  static F* Ready(F* f, int w, int h, float smooth, double p) {
    // Init must come before SetTime, which clamps against the duration Init stores. The pointer is
    // returned as it came in: the caller keeps ownership, or passes a filter on the stack.
    f->Init(base::Rect(0, 0, w, h), 1000, smooth);
    f->DeviceRect = base::Rect(0, 0, w, h);
    f->SetTime(p * 1000);
    return f;
  }
};

// ---- cutters

TEST_F(Transitions, ATriangleInsideOneCellReachesItUnchanged) {
  const float xs[3] = {0, 50, 100}, ys[2] = {0, 100};
  // The counts are numbers of cells, not of edges: three x edges make two columns.
  Owned<T2DSeparator> s(new T2DSeparator(xs, 2, ys, 1));
  const TMeshPoint tri[3] = {{10, 10, 1}, {40, 10, 2}, {10, 40, 3}};
  // The last argument is the index of the last point, not a count: 0 to 2 are three points.
  s->AddPolygon(tri, 0, 2);
  const TCell& c = s->CellRef(0, 0);
  ASSERT_EQ(c.PolygonCount, 1);
  ASSERT_EQ(c.PointCount, 3);
  for (int i = 0; i < 3; ++i) {
    // Compared exactly, because a triangle that crosses no grid line needs no interpolation.
    EXPECT_EQ(c.Points[size_t(i)].x, tri[i].x);
    EXPECT_EQ(c.Points[size_t(i)].z, tri[i].z);
  }
  // A cell the triangle does not touch must not receive an empty polygon.
  EXPECT_EQ(s->CellRef(1, 0).PolygonCount, 0);
}

TEST_F(Transitions, ATriangleOverAGridLineSplitsIntoConvexPiecesSharingTheirEdgePoints) {
  const float xs[3] = {0, 50, 100}, ys[3] = {0, 50, 100};
  Owned<T2DSeparator> s(new T2DSeparator(xs, 2, ys, 2));
  // The triangle spans x from 20 to 80, so the line at 50 cuts two of its edges, at (50, 20) and
  // (50, 30), both with alpha 60.
  const TMeshPoint tri[3] = {{20, 20, 0}, {80, 20, 120}, {20, 40, 0}};
  s->AddPolygon(tri, 0, 2);
  const TCell& a = s->CellRef(0, 0);
  const TCell& b = s->CellRef(1, 0);
  ASSERT_EQ(a.PolygonCount, 1);
  ASSERT_EQ(b.PolygonCount, 1);
  std::vector<TMeshPoint> onA, onB;
  // An exact comparison: a cut point has to carry the grid value itself, not a rounded neighbour
  // of it.
  for (int i = 0; i < a.PointCount; ++i)
    if (a.Points[size_t(i)].x == 50) onA.push_back(a.Points[size_t(i)]);
  for (int i = 0; i < b.PointCount; ++i)
    if (b.Points[size_t(i)].x == 50) onB.push_back(b.Points[size_t(i)]);
  ASSERT_EQ(onA.size(), 2u);
  ASSERT_EQ(onB.size(), 2u);
  // The points on the cut must be identical in both cells, alpha included, or the two tiles would
  // show a gap or a step along their border.
  for (const TMeshPoint& p : onA) {
    bool found = false;
    for (const TMeshPoint& q : onB) found = found || (p.x == q.x && p.y == q.y && p.z == q.z);
    EXPECT_TRUE(found) << p.x << "," << p.y;
  }
  // The edge from (20, 20, 0) to (80, 20, 120) crosses at the middle: alpha 60.
  bool mid = false;
  for (const TMeshPoint& p : onA) mid = mid || (p.y == 20 && std::fabs(p.z - 60) < 1e-4);
  EXPECT_TRUE(mid);
  // Each piece stays convex: every turn has the same sense.
  for (const TCell* c : {&a, &b}) {
    int sign = 0;
    const int n = c->PointCount;
    for (int i = 0; i < n; ++i) {
      const TMeshPoint& p = c->Points[size_t(i)];
      const TMeshPoint& q = c->Points[size_t((i + 1) % n)];
      const TMeshPoint& r = c->Points[size_t((i + 2) % n)];
      // The cross product of two successive edges gives the sense of the turn at q. Points in a
      // straight line give nearly zero and are passed over, since they have no sense to compare.
      const double cross = (q.x - p.x) * (r.y - q.y) - (q.y - p.y) * (r.x - q.x);
      if (std::fabs(cross) < 1e-6) continue;
      const int s1 = cross > 0 ? 1 : -1;
      if (sign == 0) sign = s1;
      EXPECT_EQ(s1, sign);
    }
  }
}

TEST_F(Transitions, AVertexOnAGridLineGoesIntoBothCells) {
  const float xs[3] = {0, 50, 100}, ys[2] = {0, 100};
  Owned<T2DSeparator> s(new T2DSeparator(xs, 2, ys, 1));
  // The apex lies exactly on the line at x = 50. Given to one cell alone, the other cell's piece
  // would lose its corner.
  const TMeshPoint tri[3] = {{50, 10, 7}, {90, 50, 0}, {10, 50, 0}};
  s->AddPolygon(tri, 0, 2);
  for (int c = 0; c < 2; ++c) {
    const TCell& cell = s->CellRef(c, 0);
    bool has = false;
    for (int i = 0; i < cell.PointCount; ++i)
      has = has || (cell.Points[size_t(i)].x == 50 && cell.Points[size_t(i)].y == 10);
    EXPECT_TRUE(has) << "cell " << c;
  }
}

TEST_F(Transitions, ASeparatorNeedsACellAndTheGridItsTileIndices) {
  const float xs[1] = {0};
  // One edge encloses no cell, so the constructor must throw instead of building an empty grid.
  EXPECT_THROW(TXSeparator(xs, 0), base::EAbort);
  TRecController c(base::Rect(0, 0, 10, 10));
  // Before Build the controller has a single tile, 0, 0, so index 1 is out of range in either
  // direction.
  EXPECT_THROW(c.GetTile(1, 0), base::EAbort);
  EXPECT_THROW(c.GetTile(0, 1), base::EAbort);
  EXPECT_EQ(c.GetBounds().Right, 10);
}

TEST_F(Transitions, TheWholeGridSinkCutsAlphaTrianglesAndRefusesTheRest) {
  TRecController c(base::Rect(0, 0, 100, 100));
  const float xs[3] = {0, 50, 100}, ys[2] = {0, 100};
  c.Build(xs, ys);
  // The sink takes triangles in coordinates of the whole grid and passes the cut pieces on to the
  // tiles.
  TEffTile* sink = c.GetSink();
  sink->BeginMesh(true, false);
  sink->AddAlphaTriangle({0, 0, 255}, {100, 0, 255}, {0, 100, 255});
  sink->EndMesh();
  // One BeginMesh and EndMesh pair on the sink becomes one mesh for each of the two tiles, with
  // the same flags.
  ASSERT_EQ(c.Meshes.size(), 2u);
  EXPECT_EQ(c.Meshes[0].Tile, 0);
  EXPECT_EQ(c.Meshes[1].Tile, 1);
  EXPECT_TRUE(c.Meshes[0].Textured);
  EXPECT_FALSE(c.Meshes[0].Modulated);
  // Fanned pieces cover the triangle exactly: half of 100 x 100.
  double area = 0;
  // Half the cross product of two sides is a triangle's area. Overlapping pieces would push the
  // sum above 5000, gaps below it.
  for (const TRecTriangle& t : c.All())
    area += std::fabs((t.P[1].x - t.P[0].x) * (t.P[2].y - t.P[0].y) - (t.P[2].x - t.P[0].x) * (t.P[1].y - t.P[0].y)) / 2;
  EXPECT_NEAR(area, 5000, 1e-3);
  const TEffPoint p{0, 0, 0};
  // The plus sign turns each lambda into a plain function pointer, so that the list has one
  // element type. Each entry is a kind of triangle the sink can't cut.
  for (auto call : {+[](TEffTile* s, TEffPoint q) { s->AddColorTriangle(q, q, q, 0, 0, 0); },
                    +[](TEffTile* s, TEffPoint q) { s->AddShadedTriangle(q, q, q, q, q, q); },
                    +[](TEffTile* s, TEffPoint q) {
                      TEffPoint4 r{q.x, q.y, 0, 0};
                      s->AddColorTriangle3D(r, r, r, 0, 0, 0);
                    },
                    +[](TEffTile* s, TEffPoint q) {
                      TEffPoint4 r{q.x, q.y, 0, 0};
                      s->AddShadedTriangle3D(q, q, q, r, r, r);
                    }}) {
    // Written out instead of EXPECT_THROW because the message is checked as well as the type.
    try {
      call(sink, p);
      ADD_FAILURE() << "no assertion";
    } catch (const base::EAbort& e) {
      EXPECT_NE(std::string(e.what()).find("Not Supported Yet"), std::string::npos);
    }
  }
}

// ---- generator and ease

TEST_F(Transitions, TheGeneratorIsItsOwnLinearCongruence) {
  // The generator is one state shared by all callers, so a test that needs a known sequence sets
  // the seed first. From 0 the product vanishes and the first number is the increment itself.
  SetRandomSeed(0);
  EXPECT_EQ(NextRandom(), 1013904223u);
  // The unsigned product wraps at 32 bits, and that wrap is part of the sequence.
  EXPECT_EQ(NextRandom(), 1013904223u * 1664525u + 1013904223u);
  SetRandomSeed(12345);
  float lo = 1, hi = 0;
  for (int i = 0; i < 100000; ++i) {
    const float f = NextRandomFloat();
    ASSERT_GE(f, 0.0f);
    // The bound is strict: a value rounded up to 1.0 would put a delay past the end of its range.
    ASSERT_LT(f, 1.0f);
    lo = std::min(lo, f);
    hi = std::max(hi, f);
  }
  // 100000 draws have to come close to both ends, which a generator stuck in part of the range
  // would not do.
  EXPECT_LT(lo, 0.001f);
  EXPECT_GT(hi, 0.999f);
}

TEST_F(Transitions, TheEaseTableHasFifteenSingleStepsOfTheQuadraticEase) {
  // The steps are 255 / 14 apart, so indices 0 to 14 run from 0 to 255.
  EXPECT_FLOAT_EQ(EaseStepX(1), 18.214285f);
  EXPECT_EQ(EaseStepX(0), 0.0f);
  EXPECT_FLOAT_EQ(EaseStepX(14), 255.0f);
  EXPECT_FLOAT_EQ(EaseStepY(7), EaseValue(EaseStepX(7)));
  // Up to the middle the ease is x * x / 128, here 78.125; beyond it the same curve is mirrored,
  // so 200 gives 255 - 23.63 = 231.37.
  EXPECT_FLOAT_EQ(EaseValue(100), 100.0f * 100 / 128);
  EXPECT_FLOAT_EQ(EaseValue(200), 255 - 55.0f * 55 / 128);
  EXPECT_FLOAT_EQ(EaseStepY(14), 255.0f);
  const float* t = EaseTable256();
  EXPECT_EQ(t[0], 0);
  // The table uses whole numbers: 10000 >> 7 is 78, where EaseValue gives 78.125. Its upper half
  // mirrors the lower, so entry 155 is 255 - 78 = 177.
  EXPECT_EQ(t[100], float((100 * 100) >> 7));
  EXPECT_EQ(t[255 - 100], 255 - float((100 * 100) >> 7));
  EXPECT_EQ(t[255], 255);
}

// ---- the factory

struct TFactoryCase {
  // Reverse is part of the expectation, because several variants share a filter type and differ in
  // that flag.
  int32_t Class, Variant;
  const char* Type;  // the filter's class name (without namespaces)
  bool Reverse;
};

// typeid on the object gives the type it was created as, but the spelling of the name depends on
// the compiler, so the known class names are searched for inside it. An unknown type returns its
// raw name, which then appears in the failure.
std::string Short(const base::TObj* o) {
  std::string n = typeid(*o).name();
  for (const char* k : {"TAlphaFilter", "TRandomFilter", "TClockEffect", "TCircleFilter", "TRhombFilter",
                        "TSquareFilter", "THLines", "TVLines", "TDiagLines", "TBroomEffect", "TPushFilter",
                        "TSlideFilter", "TRollEffect2", "TOverturnEffect", "TTwoSlidesEffect"})
    if (n.find(k) != std::string::npos && n.find(std::string(k) + "2") == std::string::npos) return k;
  if (n.find("TRollEffect2") != std::string::npos) return "TRollEffect2";
  return n;
}

TEST_F(Transitions, TheFactoryGivesEveryClassAndVariantItsFilter) {
  // The rows sit on the limits of each class. Unknown classes and variants past the end give a
  // TAlphaFilter, except for the diagonals, where 16 still gives a TDiagLines. Circle, rhomb and
  // square are reversed for variant 1, brooms from 9 to 16, rolls from 5 to 8.
  std::vector<TFactoryCase> cases = {
      {0, 1, "TAlphaFilter", false},   {2, 1, "TAlphaFilter", false},  {19, 1, "TAlphaFilter", false},
      {-3, 1, "TAlphaFilter", false},  {18, 1, "TAlphaFilter", false}, {1, 1, "TRandomFilter", false},
      {3, 1, "TClockEffect", false},   {3, 2, "TClockEffect", false},  {4, 1, "TCircleFilter", true},
      {4, 2, "TCircleFilter", false},  {5, 1, "TRhombFilter", true},   {5, 2, "TRhombFilter", false},
      {6, 1, "TSquareFilter", true},   {6, 3, "TSquareFilter", false}, {7, 1, "THLines", true},
      {7, 2, "THLines", false},        {7, 3, "TVLines", true},        {7, 4, "TVLines", false},
      {7, 5, "TAlphaFilter", false},   {7, 16, "TAlphaFilter", false}, {9, 1, "THLines", false},
      {9, 2, "THLines", false},        {9, 3, "TVLines", false},       {9, 4, "TVLines", false},
      {9, 5, "TAlphaFilter", false},   {8, 1, "TDiagLines", true},     {8, 3, "TDiagLines", true},
      {8, 2, "TDiagLines", false},     {8, 16, "TDiagLines", false},   {10, 1, "TDiagLines", false},
      {11, 1, "TBroomEffect", false},  {11, 8, "TBroomEffect", false}, {11, 9, "TBroomEffect", true},
      {11, 16, "TBroomEffect", true},  {11, 17, "TAlphaFilter", false}, {12, 4, "TPushFilter", false},
      {12, 5, "TAlphaFilter", false},  {12, 16, "TAlphaFilter", false}, {13, 1, "TSlideFilter", false},
      {13, 9, "TAlphaFilter", false},  {14, 1, "TRollEffect2", false}, {14, 5, "TRollEffect2", true},
      {14, 8, "TRollEffect2", true},   {14, 9, "TAlphaFilter", false}, {15, 16, "TAlphaFilter", false},
      {15, 4, "TRollEffect2", false},  {16, 4, "TOverturnEffect", false}, {16, 8, "TOverturnEffect", false},
      {16, 9, "TAlphaFilter", false},  {17, 4, "TTwoSlidesEffect", false}, {17, 5, "TAlphaFilter", false},
      {17, 16, "TAlphaFilter", false},
  };
  TEffectParams params;
  for (const TFactoryCase& c : cases) {
    // The factory hands over ownership, so each filter is freed at the end of its pass.
    Owned<TDrawFilter> f(CreateEffectFilter(c.Class, c.Variant, params, nullptr));
    ASSERT_NE(f, nullptr);
    EXPECT_EQ(Short(f.get()), c.Type) << c.Class << "/" << c.Variant;
    EXPECT_EQ(f->Reverse, c.Reverse) << c.Class << "/" << c.Variant;
  }
  // Overturn: the flip centre adds 4, past 8 is a cross-fade.
  params.FlipCenter = 1;
  // 4 + 4 = 8 is the last turn that exists; 5 + 4 = 9 in the next case is one too many.
  Owned<TDrawFilter> centred(CreateEffectFilter(16, 4, params, nullptr));
  EXPECT_EQ(static_cast<TOverturnEffect*>(centred.get())->TurnVariant, 8);
  Owned<TDrawFilter> past(CreateEffectFilter(16, 5, params, nullptr));
  EXPECT_EQ(Short(past.get()), "TAlphaFilter");
}

TEST_F(Transitions, TheFactorysArgumentsAndScaling) {
  TEffectParams params;
  params.MosaicScale = 150;
  Owned<TDrawFilter> a(CreateEffectFilter(1, 1, params, nullptr));
  // A scale of 150 does not pass through but becomes a spread of 1000, while 40 below stays 40.
  EXPECT_EQ(static_cast<TRandomFilter*>(a.get())->Spread, 1000.0f);
  params.MosaicScale = 40;
  Owned<TDrawFilter> b(CreateEffectFilter(1, 1, params, nullptr));
  EXPECT_EQ(static_cast<TRandomFilter*>(b.get())->Spread, 40.0f);

  Owned<TDrawFilter> wipe(CreateEffectFilter(9, 2, params, nullptr));
  // Wipes 1 and 2 share THLines, and 3 and 4 share TVLines; what tells them apart is the starting
  // position, 1 for the far edge.
  EXPECT_EQ(static_cast<THLines*>(wipe.get())->FX, 1.0f);
  Owned<TDrawFilter> bottom(CreateEffectFilter(9, 4, params, nullptr));
  EXPECT_EQ(static_cast<TVLines*>(bottom.get())->FY, 1.0f);

  // Here class 0 means no filter at all, although CreateEffectFilter gives a cross-fade for it.
  EXPECT_EQ(CreateDrawFilter(base::Rect(0, 0, 800, 600), 0, 1, 1000, params, nullptr), nullptr);
  params.SmoothLineWidth = 0.01f;
  params.RollDiameter = 0.1f;
  params.BroomOffset = 0.5f;
  params.CenterX = 150;
  Owned<TDrawFilter> d(CreateDrawFilter(base::Rect(0, 0, 800, 600), 14, 1, 2000, params, nullptr));
  // Fractions become pixels on this path: 0.01 * 800 = 8 for the soft edge and 0.1 * 800 = 80 for
  // the roll. The broom offset of 0.5 becomes 350, half of 700, the mean of width and height.
  EXPECT_EQ(d->SmoothWidth, 8.0f);
  EXPECT_EQ(d->EffectClass, 14);
  EXPECT_EQ(d->Variant, 1);
  EXPECT_FLOAT_EQ(d->Params.RollDiameter, 80.0f);
  EXPECT_FLOAT_EQ(d->Params.BroomOffset, 350.0f);
  EXPECT_EQ(static_cast<TRollEffect2*>(d.get())->Diameter, 80);
  EXPECT_TRUE(d->EdgeCopy);
  EXPECT_EQ(d->Duration, 2000.0f);
  Owned<TDrawFilter> circle(CreateDrawFilter(base::Rect(0, 0, 800, 600), 4, 2, 1000, params, nullptr));
  // CenterX is still 150, outside the rectangle, which calls for 256 segments instead of 128.
  EXPECT_EQ(static_cast<TCircleFilter*>(circle.get())->Segments, 256);

  // The lambda captures nothing, so it converts to the plain function pointer the hook needs. It
  // stores the text's length in Variant, and the 3 checked below shows that the text reached it.
  static TDrawFilter* (*hook)(TDrawItem*, const std::u16string&, const TEffectParams&) =
      [](TDrawItem*, const std::u16string& text, const TEffectParams&) -> TDrawFilter* {
    auto* f = new THLines(0, 0);
    f->Variant = static_cast<int32_t>(text.size());
    return f;
  };
  CustomEffectHook = hook;
  params.CustomEffects = u"abc";
  Owned<TDrawFilter> custom(CreateEffectFilter(18, 1, params, nullptr));
  // Cleared straight after use: the hook is global, and left set it would change class 18 for
  // later callers.
  CustomEffectHook = nullptr;
  EXPECT_EQ(Short(custom.get()), "THLines");
  EXPECT_EQ(custom->Variant, 3);
}

TEST_F(Transitions, MosaicCellsAreClampedBeforeTheDelaysAreMade) {
  struct TCase {
    int32_t dx, dy, cols, rows;
  } cases[] = {{0, 0, 1, 1}, {-5, 3, 1, 3}, {100000, 2, kMaxMosaicCells, 2}, {INT32_MIN, INT32_MAX, 1, 256}};
  // Zero and negative counts become 1, and counts that are too large become the maximum. Delays is
  // sized from the clamped counts, so its length is checked against them too.
  for (const TCase& c : cases) {
    TEffectParams params;
    params.MosaicDX = c.dx;
    params.MosaicDY = c.dy;
    Owned<TDrawFilter> f(CreateDrawFilter(base::Rect(0, 0, 160, 120), 1, 1, 1000, params, nullptr));
    auto* r = static_cast<TRandomFilter*>(f.get());
    EXPECT_EQ(r->Columns, c.cols);
    EXPECT_EQ(r->Rows, c.rows);
    EXPECT_EQ(r->Delays.size(), size_t(c.cols) * size_t(c.rows));
  }
  // A scale below -21 million no longer overflows the spread's integer.
  TEffectParams huge;
  // The mosaic works with the scale times 100, and INT32_MIN / 100 is about -21.47 million.
  huge.MosaicScale = INT32_MIN;
  huge.MosaicDX = huge.MosaicDY = 2;
  Owned<TDrawFilter> f(CreateDrawFilter(base::Rect(0, 0, 160, 120), 1, 1, 1000, huge, nullptr));
  TRecController c(base::Rect(0, 0, 160, 120));
  f->DeviceRect = base::Rect(0, 0, 160, 120);
  f->SetTime(500);
  // No output is compared; the case is about getting through a draw with such a scale.
  f->Draw(&c);
}

TEST_F(Transitions, SetTimeClampsAndAZeroDurationStaysAtTheStart) {
  TAlphaFilter f;
  f.Init(base::Rect(0, 0, 10, 10), 1000, 0);
  f.SetTime(-5);
  EXPECT_EQ(f.Time, 0);
  f.SetTime(5000);
  EXPECT_EQ(f.Time, 1000);
  // Comparisons with NaN are false, so a clamp made of two comparisons could let it through. It
  // has to end up as 0.
  f.SetTime(std::nan(""));
  EXPECT_EQ(f.Time, 0);
  TAlphaFilter z;
  // With a duration of 0, time over duration has no value, so Progress must answer 0 by itself.
  z.Init(base::Rect(0, 0, 10, 10), 0, 0);
  z.SetTime(100);
  EXPECT_EQ(z.Progress(), 0);
  // At progress 0 a cross-fade has nothing to draw and must return before it touches the
  // controller, which is null here.
  z.Draw(nullptr);
}

// ---- masks

TEST_F(Transitions, ACrossFadeAtAQuarterIsAlpha63OverTheDeviceRectangle) {
  Owned<TAlphaFilter> f(Ready(new TAlphaFilter(), 100, 80, 0, 0.25));
  // Moved away from the filter's own rectangle to show which of the two is drawn: 50, 50 lies
  // inside the device rectangle and 5, 50 outside it.
  f->DeviceRect = base::Rect(10, 20, 110, 100);
  TRecController c(base::Rect(0, 0, 200, 200));
  f->Draw(&c);
  auto all = c.All();
  // Two triangles are one rectangle, undivided because the recorder has a single tile here.
  ASSERT_EQ(all.size(), 2u);
  EXPECT_NEAR(AlphaAt(all, 50, 50), 63.75, 0.01);
  // AlphaAt gives -1 where no triangle covers the point, which differs from a covered point with
  // alpha 0.
  EXPECT_EQ(AlphaAt(all, 5, 50), -1);
}

TEST_F(Transitions, ASmoothWidthOfZeroEmitsOnlyTheCore) {
  Owned<THLines> f(Ready(new THLines(0.5f, 0.5f), 100, 100, 0, 0.5));
  TRecController c(base::Rect(0, 0, 100, 100));
  f->Draw(&c);
  // A soft edge would bring in vertices below 255, so with a width of 0 every vertex must be full.
  for (const TRecTriangle& t : c.All())
    for (const TEffPoint4& p : t.P) EXPECT_EQ(p.z, 255);
  EXPECT_EQ(AlphaAt(c.All(), 50, 50), 255);
  EXPECT_EQ(AlphaAt(c.All(), 2, 50), -1);
}

TEST_F(Transitions, TheSoftEdgeEasesOutAndMergesStepsCloserThanTwoPixels) {
  // A 14-pixel edge: steps of one pixel merge into steps of more than two.
  Owned<THLines> f(Ready(new THLines(0, 0), 100, 100, 14, 0.5));
  TRecController c(base::Rect(0, 0, 100, 100));
  f->Draw(&c);
  const auto all = c.All();
  // The front of the mask. Full alpha ends 14 pixels behind it, and nothing is drawn ahead of it.
  const float d = float(0.5 * f->MaxRadius);
  EXPECT_EQ(AlphaAt(all, d - 14 - 1, 50), 255);
  EXPECT_LT(AlphaAt(all, d - 0.5f, 50), 10);
  const float mid = AlphaAt(all, d - 7, 50);
  EXPECT_GT(mid, 90);
  EXPECT_LT(mid, 165);
  EXPECT_EQ(AlphaAt(all, d + 1, 50), -1);
  std::set<float> xs;
  // Collects the distinct x positions of the edges inside the soft zone. A set drops the
  // duplicates that neighbouring triangles share and keeps the order for the spacing check.
  for (const TRecTriangle& t : all)
    for (const TEffPoint4& p : t.P)
      if (p.x > d - 14 && p.x < d) xs.insert(p.x);
  EXPECT_LE(xs.size(), 7u);  // ring edges strictly inside the edge
  for (auto it = xs.begin(); std::next(it) != xs.end(); ++it) EXPECT_GT(*std::next(it) - *it, 2.0f);
}

TEST_F(Transitions, ACircleGrowsFromItsCentreAndAReversedOneShrinks) {
  Owned<TCircleFilter> f(Ready(new TCircleFilter(false, 0.5f, 0.5f), 160, 120, 8, 0.5));
  EXPECT_EQ(f->Segments, 128);
  TRecController c(base::Rect(0, 0, 160, 120));
  f->Draw(&c);
  EXPECT_EQ(AlphaAt(c.All(), 80, 60), 255);
  EXPECT_EQ(AlphaAt(c.All(), 2, 2), -1);
  // The core is a fan: one inner (centre) vertex per triangle, 64 of them.
  size_t fan = 0;
  // Triangles with exactly one vertex on the centre belong to the fan; those of the soft ring have
  // none.
  for (const TRecTriangle& t : c.All()) {
    int centre = 0;
    for (const TEffPoint4& p : t.P) centre += (p.x == 80 && p.y == 60);
    fan += centre == 1;
  }
  EXPECT_EQ(fan, 64u);

  // A reversed mask belongs to the slide that vanishes, so it covers the whole page at 0 and is
  // empty at the end.
  Owned<TCircleFilter> r(Ready(new TCircleFilter(true, 0.5f, 0.5f), 160, 120, 8, 0));
  // The recorder collects across draws, so without a reset the first circle's triangles would be
  // counted here.
  c.Reset();
  r->Draw(&c);
  EXPECT_EQ(AlphaAt(c.All(), 1, 1), 255);
  EXPECT_EQ(AlphaAt(c.All(), 159, 119), 255);
  r->SetTime(1000);
  c.Reset();
  r->Draw(&c);
  EXPECT_TRUE(c.All().empty());
}

TEST_F(Transitions, ACircleCentredOutsideUses256SegmentsFromTheNearestEdge) {
  Owned<TCircleFilter> f(Ready(new TCircleFilter(false, 1.5f, 0.5f), 160, 120, 0, 0.1));
  EXPECT_EQ(f->Segments, 256);
  // The centre lies at 1.5 * 160 = 240, so the nearest edge of the page, at 160, is 80 away.
  // Starting there avoids a stretch of time in which nothing is seen.
  EXPECT_FLOAT_EQ(f->Distance, 80);
  TRecController c(base::Rect(0, 0, 160, 120));
  f->Draw(&c);
  EXPECT_EQ(AlphaAt(c.All(), 158, 60), 255);
  EXPECT_EQ(AlphaAt(c.All(), 100, 60), -1);
  // No vertex may lie closer to the centre than the starting distance.
  for (const TRecTriangle& t : c.All())
    for (const TEffPoint4& p : t.P) EXPECT_GE(std::hypot(p.x - 240, p.y - 60), 80 - 0.05);  // chords of the grid cut
}

TEST_F(Transitions, DiagonalKindsSweepFromTheirCorners) {
  struct TCase {
    int32_t c, v;
    float nx, ny, ox, oy;  // new at the first point, old at the second, at p = 0.25
  } cases[] = {{10, 1, 3, 3, 157, 117}, {10, 2, 157, 117, 3, 3}, {10, 3, 3, 117, 157, 3}, {10, 4, 157, 3, 3, 117},
               {8, 2, 80, 60, 3, 3},    {8, 4, 80, 60, 157, 3}};
  for (const TCase& k : cases) {
    // Kind 10 starts at the corner named by its first point, kind 8 with an even variant at the
    // diagonal through the middle, so 80, 60 is covered early and a corner off that diagonal is
    // not.
    Owned<TDiagLines> f(Ready(new TDiagLines(k.c, k.v), 160, 120, 0, 0.25));
    TRecController c(base::Rect(0, 0, 160, 120));
    f->Draw(&c);
    EXPECT_EQ(AlphaAt(c.All(), k.nx, k.ny), 255) << k.c << "/" << k.v;
    EXPECT_EQ(AlphaAt(c.All(), k.ox, k.oy), -1) << k.c << "/" << k.v;
  }
}

TEST_F(Transitions, TheMosaicDrawsItsDelaysRowByRow) {
  Owned<TRandomFilter> f(new TRandomFilter(1, 1, 7));
  // Set before Ready, because the delays are made from the spread during Init: 10 * 100 gives the
  // range of 1000 checked below.
  f->Spread = 10;
  Ready(f.get(), 100, 100, 0, 0);
  // Seeding with the filter's own 7 repeats its sequence, so the first number drawn here is the
  // one behind Delays[0].
  SetRandomSeed(7);
  EXPECT_EQ(f->Delays[0], int32_t(NextRandomFloat() * 1000));
  TRecController c(base::Rect(0, 0, 100, 100));
  f->Draw(&c);
  EXPECT_TRUE(c.All().empty());
  f->SetTime(1000);
  f->Draw(&c);
  EXPECT_EQ(AlphaAt(c.All(), 50, 50), 255);
}

TEST_F(Transitions, SlideAndPushOffsets) {
  Owned<TSlideFilter> s(new TSlideFilter(3));
  Ready(s.get(), 160, 120, 0, 0);
  // Direction 3 enters from the top, so at the start the new slide lies one full height above the
  // page.
  EXPECT_EQ(s->SlideOffset(base::Rect(0, 0, 160, 120)).y, -120);
  EXPECT_TRUE(s->EdgeCopy);
  Owned<TPushFilter> p(new TPushFilter(1));
  Ready(p.get(), 160, 120, 0, 0.5);
  // Direction 1 at half time: the old slide is 80 to the right and the new one 80 to the left, so
  // they meet at x = 80.
  EXPECT_EQ(p->GetOffset(base::Rect(0, 0, 160, 120)).x, 80);
  EXPECT_EQ(p->SlideOffset(base::Rect(0, 0, 160, 120)).x, -80);
  for (int d = 1; d <= 4; ++d) {
    p->Direction = d;
    // Whatever the progress, the two offsets must differ by one full page, or the slides would
    // overlap or leave a gap. Direction is read at each call, so it can be changed without a new
    // Init.
    const base::TPointF o = p->GetOffset(base::Rect(0, 0, 160, 120)), n = p->SlideOffset(base::Rect(0, 0, 160, 120));
    // The old slide leaves on the far side of where the new one comes in.
    EXPECT_FLOAT_EQ(o.x - n.x, d == 1 ? 160 : (d == 2 ? -160 : 0)) << d;
    EXPECT_FLOAT_EQ(o.y - n.y, d == 3 ? 120 : (d == 4 ? -120 : 0)) << d;
  }
  TRecController c(base::Rect(0, 0, 160, 120));
  p->Direction = 1;
  p->Draw(&c);
  ASSERT_EQ(c.Meshes.size(), 1u);
  ASSERT_EQ(c.Meshes[0].Triangles.size(), 2u);
  const TRecTriangle& t = c.Meshes[0].Triangles[0];
  EXPECT_EQ(t.Kind, TRecTriangle::Shaded);
  // P is the place on the screen and T the place in the slide, with the alpha in T's z. Their
  // difference is the slide's offset.
  EXPECT_EQ(t.P[0].x - t.T[0].x, -80);
  EXPECT_EQ(t.T[0].z, 255);
}

// ---- roll

TEST_F(Transitions, RollStripWidthsDiameterAndAngle) {
  struct TCase {
    float d, radius, fine;
  } cases[] = {{1, 2, 3}, {150, 150, 8}, {40, 40, 4}, {20, 20, 3}, {100, 100, 8}};
  // The radius does not go below 2. The fine step fits a tenth of the diameter held between 3 and
  // 8: 20 gives 3, 40 gives 4 and 100 gives 8.
  for (const TCase& k : cases) {
    TRoller3 r(1, 0, 0, 800, 600, false, 0);
    r.SetRadius(k.d);
    EXPECT_EQ(r.Radius, k.radius);
    EXPECT_EQ(r.FineStep, k.fine) << k.d;
  }
  TRoller3 r(1, 0, 0, 800, 600, false, 0);
  r.MaxAngle = float(2 * kPi);
  r.SetPosition(100);
  // A full turn is cut back to three quarters of one, 1.5 * pi.
  EXPECT_FLOAT_EQ(r.MaxAngle, 4.712389f);
}

TEST_F(Transitions, ADiagonalRollRunsItsStripsOver700PixelsWithCornersAt300And400) {
  TRoller3 r(5, 0, 0, 800, 600, false, 0);
  r.SetRadius(40);
  std::set<float> boundaries;
  struct TCtx {
    // The callback is a plain function without captures, so the set travels through the untyped
    // Owner pointer.
    std::set<float>* B;
  } ctx{&boundaries};
  r.Owner = &ctx;
  r.Callback = [](void* o, const TStripPoint& p, const TStripPoint& q, const TStripPoint& s, bool) {
    // Strip lines are perpendicular to the diagonal: x + y is twice the strip coordinate.
    for (const TStripPoint* a : {&p, &q, &s}) static_cast<TCtx*>(o)->B->insert((a->x + a->y) / 2);
  };
  // The position is far off the page, so the strips lie flat and x + y can be read from the
  // points.
  r.SetPosition(-1000);
  EXPECT_FLOAT_EQ(*boundaries.begin(), 0);
  EXPECT_FLOAT_EQ(*boundaries.rbegin(), 700);
  // The corners (0, 600) and (800, 0) have strip coordinates 300 and 400. Both must be exact
  // boundaries, since a strip running across a corner would not follow the page's outline.
  EXPECT_TRUE(boundaries.count(300));
  EXPECT_TRUE(boundaries.count(400));
}

TEST_F(Transitions, AFlatRollShowsOnlyItsCurlAtTheStartAndLiesFlatAtTheEnd) {
  TRollEffect2 f(14, 1);
  // Set in pixels before the filter is used, as no factory has scaled it here.
  f.Diameter = 16;
  Ready(&f, 160, 120, 0, 0);
  TRecController c(base::Rect(0, 0, 160, 120));
  f.Draw(&c);
  float maxX = -1e9f;
  for (const TRecTriangle& t : c.All())
    for (const TEffPoint4& p : t.P) maxX = std::max(maxX, p.x);
  // At the start nothing may reach further into the page than one diameter, 16 pixels.
  EXPECT_LE(maxX, 16.01f);
  f.SetTime(1000);
  c.Reset();
  f.Draw(&c);
  for (const TRecTriangle& t : c.All())
    for (int i = 0; i < 3; ++i) {
      // The page lies flat at the end when every vertex is at its own source position with full
      // alpha.
      EXPECT_FLOAT_EQ(t.P[i].x, t.T[i].x);
      EXPECT_FLOAT_EQ(t.T[i].z, 255);
    }
}

TEST_F(Transitions, ARollsUndersideTakesTheBackColourDarkenedByTheShade) {
  TRollEffect2 f(14, 1);
  f.Diameter = 16;
  f.UseBackColor = true;
  f.BackColor = {0, 0, 255};
  Ready(&f, 160, 120, 0, 0.5);
  TRecController c(base::Rect(0, 0, 160, 120));
  f.Draw(&c);
  bool colored = false;
  for (const TRecMesh& m : c.Meshes)
    for (const TRecTriangle& t : m.Triangles)
      if (t.Kind == TRecTriangle::Color3D) {
        colored = true;
        // The underside has a plain colour, so its triangles must be in a mesh without a texture.
        EXPECT_FALSE(m.Textured);
        for (uint32_t col : t.C) {
          // The blue of BackColor sits in bits 16 to 23. The mask takes out that byte, and the
          // rest must be opaque with no red or green.
          EXPECT_EQ(col & 0xFF00FFFFu, 0xFF000000u);
          // The darkest shade is 50 of 256, which leaves 255 at 49; one less is allowed for
          // rounding.
          EXPECT_GE((col >> 16) & 0xFF, 50u * 255 / 256 - 1);
        }
      }
  // Guards against a pass in which no coloured triangle was recorded and the loop checked nothing.
  EXPECT_TRUE(colored);
}

TEST_F(Transitions, A3DRollsCurlComesTowardsTheViewer) {
  TRollEffect2 f(14, 2);
  f.Diameter = 16;
  f.Is3D = true;
  f.Curving = 1;
  Ready(&f, 160, 120, 0, 0.5);
  TRecController c(base::Rect(0, 0, 160, 120));
  f.Draw(&c);
  // Negative z points towards the viewer. Starting from 0, a roll that stayed flat would leave the
  // value at 0 and fail.
  float minZ = 0;
  for (const TRecTriangle& t : c.All())
    for (const TEffPoint4& p : t.P) minZ = std::min(minZ, p.z);
  EXPECT_LT(minZ, -1);
}

// ---- clock

TEST_F(Transitions, TheClocksBandsFollowTheTenStripEdges) {
  TArrow a(0, 120, 0, 160, 80, 60, 0);
  // A soft edge of 0 is replaced by a tiny width, so the hand's band never has zero size.
  EXPECT_FLOAT_EQ(a.EdgeWidth, 0.001f);
  // Ten strips have eleven edges. The values fall from 255 to 0, quickly in the middle and slowly
  // at both ends.
  const float edges[11] = {255, 251, 235, 209, 174, 129, 81, 45, 20, 5, 0};
  for (int k = 0; k <= 10; ++k) EXPECT_EQ(a.EdgeTransparency(k), edges[k]) << k;
}

TEST_F(Transitions, TheClockRevealsTheRightHalfAtHalfTimeAndTheMirrorTheLeft) {
  for (bool mirror : {false, true}) {
    Owned<TClockEffect> f(new TClockEffect(mirror, 0.5f, 0.5f));
    Ready(f.get(), 160, 120, 10, 0.5);
    TRecController c(base::Rect(0, 0, 160, 120));
    f->Draw(&c);
    const auto all = c.All();
    const float right = AlphaAt(all, 130, 60), left = AlphaAt(all, 30, 60);
    EXPECT_NEAR(mirror ? left : right, 255, 0.5) << mirror;
    // The hidden half is expected at 0, not -1: while the clock runs, the mesh covers it with
    // alpha 0.
    EXPECT_NEAR(mirror ? right : left, 0, 0.5) << mirror;
    EXPECT_NEAR(AlphaAt(all, 80, 5), 127.5, 40);  // on the fixed hand, inside its band
  }
  Owned<TClockEffect> f(new TClockEffect(false, 0.5f, 0.5f));
  Ready(f.get(), 160, 120, 10, 0.25);
  TRecController c(base::Rect(0, 0, 160, 120));
  f->Draw(&c);
  EXPECT_NEAR(AlphaAt(c.All(), 130, 20), 255, 0.5);
  EXPECT_NEAR(AlphaAt(c.All(), 130, 100), 0, 0.5);
  EXPECT_NEAR(AlphaAt(c.All(), 30, 20), 0, 0.5);
  // The two ends are special: at 0 there are no triangles at all, and at 1 the page is covered in
  // full.
  for (double p : {0.0, 1.0}) {
    f->SetTime(p * 1000);
    c.Reset();
    f->Draw(&c);
    if (p == 0)
      EXPECT_TRUE(c.All().empty());
    else
      EXPECT_EQ(AlphaAt(c.All(), 3, 3), 255);
  }
}

TEST_F(Transitions, TheCrossingBlendsBothProfiles) {
  TArrow a(0, 120, 0, 160, 80, 60, 20);
  std::vector<TRecTriangle> tris;
  a.Owner = &tris;
  a.Callback = [](void* o, const TGenPoint& p, const TGenPoint& q, const TGenPoint& s) {
    // The arrow reports transparency, so it is subtracted from 255 to give the alpha that AlphaAt
    // reads.
    static_cast<std::vector<TRecTriangle>*>(o)->push_back(
        {TRecTriangle::Alpha, {{p.x, p.y, 255 - p.z, 0}, {q.x, q.y, 255 - q.z, 0}, {s.x, s.y, 255 - s.z, 0}}, {}});
  };
  // The callback runs during Sweep, so the list is filled when it returns.
  a.Sweep(float(kPi / 2));
  // At the centre both bands are half open: the blend lies between.
  const float centre = AlphaAt(tris, 80, 60);
  // Compares the alpha interpolated over the triangles with the value computed for the point
  // itself. They differ a little where the bands cross.
  EXPECT_NEAR(centre, a.PointAlpha(80, 60), 5);
  EXPECT_GE(centre, 0);
  EXPECT_LE(centre, 255);
  // Special angles.
  tris.clear();
  // An angle this small counts as no turn, and a full turn gives the plain page as two triangles.
  a.Sweep(1e-7f);
  EXPECT_TRUE(tris.empty());
  a.Sweep(float(2 * kPi));
  EXPECT_EQ(tris.size(), 2u);
  tris.clear();
  a.Sweep(float(kPi));
  // Half a turn is moved to just below pi, so the sweep does not work with exactly opposite hands.
  EXPECT_FLOAT_EQ(a.Theta, 3.1415915f);
}

// ---- broom

TEST_F(Transitions, BroomRangesAndTheRightBroomWithoutOffset) {
  Owned<TBroom> b(CreateBroom(2, 0, 120, 0, 160, 10, 0));
  // Broom 2 turns about the middle of the right edge.
  EXPECT_FLOAT_EQ(b->PivotX, 160);
  EXPECT_FLOAT_EQ(b->PivotY, 60);
  float s, e;
  b->GetRange(s, e);
  // The range begins one edge angle before pi, so the soft edge starts outside the page and does
  // not appear at once.
  EXPECT_FLOAT_EQ(s, float(kPi - b->EdgeAngle));
  EXPECT_FLOAT_EQ(e, float(2 * kPi));
  // The angle under which 10 pixels appear from 80 away: 2 * atan(1 / 16), about 0.125.
  EXPECT_FLOAT_EQ(b->EdgeAngle, float(2 * std::atan(1 / (2 * 80.0 / 10))));
  Owned<TBroom> down(CreateBroom(3, 0, 120, 0, 160, 10, 0));
  EXPECT_TRUE(down->Wraps);
  // An angle past 2 * pi has to be compared with the ray without losing the turn: 6.38 is behind a
  // ray at 7.0, so the transparency is 0.
  EXPECT_EQ(down->TransparencyAt(0.1f + float(2 * kPi), 7.0f), 0);
}

TEST_F(Transitions, TheBroomsFanStepsByTenAndByOneAtTheSoftEdge) {
  Owned<TBroom> b(CreateBroom(1, 0, 120, 0, 160, 20, 30));
  std::vector<float> steps;
  struct TCtx {
    TBroom* B;
    std::vector<float>* S;
  } ctx{b.get(), &steps};
  b->Owner = &ctx;
  b->Callback = [](void* o, const TGenPoint& pivot, const TGenPoint& p2, const TGenPoint& p1) {
    auto* c = static_cast<TCtx*>(o);
    // The angle is measured clockwise from straight up; dy is negated because y grows downwards.
    const double a1 = std::atan2(p1.x - pivot.x, -(p1.y - pivot.y)), a2 = std::atan2(p2.x - pivot.x, -(p2.y - pivot.y));
    double d = a2 - a1;
    // atan2 jumps from pi to -pi, so a step across that line comes out negative and gets a full
    // turn added.
    if (d < 0) d += 2 * kPi;
    c->S->push_back(float(d));
    // The pivot has no alpha of its own along the edge, so each triangle takes the mean of its two
    // outer points.
    EXPECT_FLOAT_EQ(pivot.z, (p1.z + p2.z) / 2);
  };
  b->Build(2.0f);
  int fine = 0, coarse = 0;
  for (float d : steps) {
    // A full turn is divided into 1000 rays: one ray is 0.00628, ten rays are 0.0628.
    if (std::fabs(d - 0.0062831854f) < 1e-4) ++fine;
    if (std::fabs(d - 0.062831854f) < 1e-4) ++coarse;
  }
  // The last step stops at ray 1000.
  EXPECT_GE(fine + coarse, int(steps.size()) - 1);
  // The whole soft edge must be walked in single rays, or its gradient would show coarse steps.
  EXPECT_GE(fine, int(b->EdgeAngle / 0.0062831854f));
  double total = 0;
  for (float d : steps) total += d;
  // The steps add up to one full turn, so the fan closes without a gap or an overlap.
  EXPECT_NEAR(total, 2 * kPi, 1e-3);
}

TEST_F(Transitions, AReversedBroomTurnsBackFromTheEndAngle) {
  // Variant 10 is 8 + 2: broom 2 turning backwards.
  Owned<TBroomEffect> f(new TBroomEffect(10, 0));
  Ready(f.get(), 160, 120, 10, 0);
  TRecController c(base::Rect(0, 0, 160, 120));
  f->Draw(&c);
  // Reversed at p = 0 the ray stands at the end: the whole page shows the filtered slide.
  EXPECT_EQ(f->Direction, 2);
  EXPECT_EQ(AlphaAt(c.All(), 80, 10), 255);
  EXPECT_EQ(AlphaAt(c.All(), 80, 110), 255);
}

// ---- overturn and swap

TEST_F(Transitions, OverturnKeepsItsNearEdgeAtDepthZeroAndStandsEdgeOnAtHalfTime) {
  for (int v = 1; v <= 8; ++v) {
    // Variants 5 to 8 are passed as 1 to 4 with the centre flag set, as the factory does in the
    // opposite direction when it adds 4.
    TOverturnEffect f(v > 4 ? v - 4 : v, 1, v > 4, false);
    Ready(&f, 160, 120, 0, 0.3);
    TRecController c(base::Rect(0, 0, 160, 120));
    f.Draw(&c);
    ASSERT_EQ(c.Meshes.size(), 2u);
    EXPECT_FALSE(c.Meshes[0].Textured);  // the black blanking first
    EXPECT_EQ(c.Meshes[0].Triangles[0].C[0], 0xFF000000u);
    float minZ = 1e9f, maxZ = -1e9f;
    for (const TRecTriangle& t : c.Meshes[1].Triangles)
      for (const TEffPoint4& p : t.P) minZ = std::min(minZ, p.z), maxZ = std::max(maxZ, p.z);
    // Without centring the near edge stays at depth 0 and the rest recedes. Centred, the page
    // turns about its middle, so one half comes forward as far as the other goes back.
    if (v <= 4) {
      EXPECT_GE(minZ, -1e-4) << v;
      EXPECT_FLOAT_EQ(minZ, 0) << v;
    } else {
      EXPECT_LT(minZ, 0) << v;
      EXPECT_NEAR(minZ, -maxZ, 1e-3) << v;
    }
  }
  TOverturnEffect f(1, 1, false, false);
  Ready(&f, 160, 120, 0, 0.5);
  // The shade is |cos| * 155 + 100: 100 edge-on at half time and 255 facing the viewer.
  EXPECT_EQ(f.Shade(), 100);
  f.SetTime(0);
  EXPECT_EQ(f.Shade(), 255);
  TOverturnEffect smooth(1, 1, false, true);
  Ready(&smooth, 160, 120, 0, 0.25);
  // The smooth turn follows 2 * p * p in its first half: 2 * 0.0625 = 0.125 of pi, where the even
  // turn would be at 0.25.
  EXPECT_FLOAT_EQ(smooth.Angle(), float(0.125 * kPi));
  // An unknown turn is accepted by the constructor and by Init; Draw is what throws.
  TOverturnEffect wrong(9, 1, false, false);
  Ready(&wrong, 160, 120, 0, 0.5);
  TRecController c(base::Rect(0, 0, 160, 120));
  EXPECT_THROW(wrong.Draw(&c), base::EAbort);
}

TEST_F(Transitions, TwoSlidesCountTheirDrawsAndPutTheOtherSlideBack) {
  TTwoSlidesEffect f(1, 1, 0.5f, 60);
  // The angle is given in degrees and kept in radians: 60 becomes pi / 3.
  EXPECT_FLOAT_EQ(f.MaxAngle, 1.0471976f);
  Ready(&f, 160, 120, 0, 0);
  TRecController c(base::Rect(0, 0, 160, 120));
  // The filter keeps count of its draws, so the order of the calls decides which slide each one
  // places.
  f.Draw(&c);  // first of the frame: blanked, the other slide at t = 1
  ASSERT_EQ(c.Meshes.size(), 2u);
  EXPECT_FALSE(c.Meshes[0].Textured);
  // A copy, because the Reset below clears the recorder's triangles.
  const TRecTriangle back = c.Meshes[1].Triangles[0];
  EXPECT_NEAR(back.P[0].x, back.T[0].x, 1e-4);  // sin(pi) = 0: not shifted sideways
  EXPECT_NEAR(back.P[0].z, 120 + std::sin(1.0471976) * 0, 1e-3);  // top-left: swing about x = 0
  c.Reset();
  f.Draw(&c);  // second: in front, unmoved
  // A single mesh: the second draw must not blank the screen, or it would wipe out the slide
  // behind.
  ASSERT_EQ(c.Meshes.size(), 1u);
  for (const TRecTriangle& t : c.Meshes[0].Triangles)
    for (int i = 0; i < 3; ++i) {
      EXPECT_FLOAT_EQ(t.P[i].x, t.T[i].x);
      EXPECT_FLOAT_EQ(t.P[i].z, 0);
    }
  // The sideways variants add the floor reflection below the device's bottom.
  EXPECT_EQ(c.Meshes[0].Triangles.size(), 4u);
  // The first two triangles are the slide and the next two its reflection, which starts at the
  // bottom edge, y = 120.
  EXPECT_GE(c.Meshes[0].Triangles[2].P[0].y, 120 - 1e-3);
  TTwoSlidesEffect v3(3, 1, 0.5f, 60);
  Ready(&v3, 160, 120, 0, 0);
  c.Reset();
  v3.Draw(&c);
  // Variant 3 moves vertically and has no reflection, so the slide's two triangles are all there
  // is. The last mesh is taken because this first draw blanks the screen before it.
  EXPECT_EQ(c.Meshes.back().Triangles.size(), 2u);
}

}  // namespace
}  // namespace zel::render::testing
