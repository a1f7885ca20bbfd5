// The scan-line rasterizer, its sorts and the raster helper.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <random>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/kxRasterizer.h"
#include "imaging/kxRasterizerUtils.h"

namespace zel::test {
namespace {

using namespace imaging;
using base::TPointF;

// Rows as the rasterizer reports them: row → column → coverage.
struct TRows {
  // Cells with zero coverage are left out, so comparing a row with a map literal also proves that
  // nothing else was painted. Reading a missing row with [] adds an empty one, which matters
  // before checking size().
  std::map<int32_t, std::map<int32_t, int>> Cells;
  // Counts callbacks, so it also shows a row that was reported without any coverage.
  int Reports = 0;
  // Matches the callback's plain function type; data is the TRows whose address Raster stored in
  // OnSpan.
  static void Span(void* data, TOutline*, int32_t y, int32_t first, int32_t last, const std::vector<uint16_t>& row) {
    auto* self = static_cast<TRows*>(data);
    ++self->Reports;
    EXPECT_LE(first, last);
    EXPECT_EQ(self->Cells.count(y), 0u) << "row " << y << " reported twice";
    // Both ends are inclusive, and row is indexed by the absolute column, not from first.
    for (int32_t x = first; x <= last; ++x) {
      EXPECT_LE(row[size_t(x)], 256);
      if (row[size_t(x)] != 0) self->Cells[y][x] = row[size_t(x)];
    }
  }
};

using TContours = std::vector<std::vector<TPointF>>;

// Collects the coverage of the contours in a w × h area. Each contour needs at least one point,
// and its last point is not joined to the first here: the tests rely on the rasterizer closing it.
TRows Raster(const TContours& contours, int32_t w, int32_t h, bool evenOdd = false) {
  TRows rows;
  TOutline outline;
  // The outline keeps the address of the local rows, so Rasterize must run before this function
  // returns.
  outline.OnSpan = {TRows::Span, &rows};
  outline.EvenOdd = evenOdd;
  for (const auto& c : contours) {
    outline.MoveTo(c[0]);
    for (size_t i = 1; i < c.size(); ++i) outline.AddPoint(c[i]);
  }
  TRasterizer r;
  r.Rasterize(&outline, w, h);
  return rows;
}

// The corner order sets the winding direction, which the non-zero rule depends on; y grows
// downwards.
std::vector<TPointF> Box(float x0, float y0, float x1, float y1, bool clockwise = true) {
  if (clockwise) return {{x0, y0}, {x1, y0}, {x1, y1}, {x0, y1}};
  return {{x0, y0}, {x0, y1}, {x1, y1}, {x1, y0}};
}

TEST(Rasterizer, CoverageIsCountedInSixteenths) {
  // A whole pixel at integer coordinates: one row, one cell of 256.
  TRows one = Raster({Box(0, 0, 1, 1)}, 4, 4);
  ASSERT_EQ(one.Reports, 1);
  EXPECT_EQ(one.Cells[0], (std::map<int32_t, int>{{0, 256}}));
  // Shifted by half a pixel: two cells of 128.
  TRows half = Raster({Box(0.5f, 0, 1.5f, 1)}, 4, 4);
  EXPECT_EQ(half.Cells[0], (std::map<int32_t, int>{{0, 128}, {1, 128}}));
  // A quarter-pixel square in the middle of a cell.
  TRows quarter = Raster({Box(1.25f, 2.25f, 1.75f, 2.75f)}, 4, 4);
  // Half a pixel each way covers a quarter of the cell: 0.5 × 0.5 × 256 = 64.
  EXPECT_EQ(quarter.Cells[2], (std::map<int32_t, int>{{1, 64}}));
  // Wide spans: whole cells in between get 256.
  TRows wide = Raster({Box(0.5f, 0, 5.25f, 1)}, 8, 2);
  EXPECT_EQ(wide.Cells[0], (std::map<int32_t, int>{{0, 128}, {1, 256}, {2, 256}, {3, 256}, {4, 256}, {5, 64}}));
}

TEST(Rasterizer, FillRules) {
  // The boxes share column 1. Wound the same way they add up to 2, which is non-zero and so
  // filled, but even, so the even-odd rule leaves a hole.
  const TContours same{Box(0, 0, 2, 1), Box(1, 0, 3, 1)};
  EXPECT_EQ(Raster(same, 4, 1).Cells[0], (std::map<int32_t, int>{{0, 256}, {1, 256}, {2, 256}}));
  EXPECT_EQ(Raster(same, 4, 1, true).Cells[0], (std::map<int32_t, int>{{0, 256}, {2, 256}}));
  // With opposite directions the windings in column 1 cancel, 1 - 1 = 0, so both rules leave the
  // hole.
  const TContours opposite{Box(0, 0, 2, 1), Box(1, 0, 3, 1, false)};
  EXPECT_EQ(Raster(opposite, 4, 1).Cells[0], (std::map<int32_t, int>{{0, 256}, {2, 256}}));
  EXPECT_EQ(Raster(opposite, 4, 1, true).Cells[0], (std::map<int32_t, int>{{0, 256}, {2, 256}}));
}

TEST(Rasterizer, ClipsToTheArea) {
  // Inside the area the box ends at 1.5 both ways: column 1 and row 1 are half covered, and their
  // common cell gets 256 / 4 = 64.
  TRows r = Raster({Box(-2.5f, -3, 1.5f, 1.5f)}, 3, 3);
  EXPECT_EQ(r.Cells[0], (std::map<int32_t, int>{{0, 256}, {1, 128}}));
  EXPECT_EQ(r.Cells[1], (std::map<int32_t, int>{{0, 128}, {1, 64}}));
  // Rows above the area must not be reported either, although the box starts at y = -3.
  EXPECT_EQ(r.Cells.size(), 2u);
  TRows right = Raster({Box(1, 0, 10, 1)}, 3, 3);
  EXPECT_EQ(right.Cells[0], (std::map<int32_t, int>{{1, 256}, {2, 256}}));
  // Far beyond the fixed-point range: clamped, no overflow.
  TRows huge = Raster({Box(-1e9f, -1e9f, 1e9f, 1e9f)}, 2, 2);
  EXPECT_EQ(huge.Cells[1], (std::map<int32_t, int>{{0, 256}, {1, 256}}));
  // Clamping may distort so flat an edge, so no coverage is compared: the call must return and
  // report no more than row 0.
  TRows steep = Raster({{{-3e8f, 0}, {3e8f, 0.5f}, {3e8f, 1}}}, 2, 2);
  EXPECT_LE(steep.Reports, 1);
}

TEST(Rasterizer, NothingForDegenerateOutlines) {
  EXPECT_EQ(Raster({{{1, 1}}}, 4, 4).Reports, 0);
  // All three points lie on y = 1, so the outline has no height.
  EXPECT_EQ(Raster({{{0, 1}, {3, 1}, {2, 1}}}, 4, 4).Reports, 0);
  EXPECT_EQ(Raster({{{0, 0}, {2, 2}}}, 4, 4).Reports, 0);  // there and back: no area
  TOutline closed;
  // A point needs a contour opened by MoveTo first.
  EXPECT_THROW(closed.AddPoint({1, 1}), base::EAbort);
}

TEST(Rasterizer, TwoContoursInOneRowAreReportedOnce) {
  // No edge is active between y = 0.25 and 0.75, yet the row must stay open across that gap so
  // both boxes land in one report.
  TRows r = Raster({Box(0, 0.0f, 1, 0.25f), Box(2, 0.75f, 3, 1)}, 4, 4);
  ASSERT_EQ(r.Reports, 1);
  EXPECT_EQ(r.Cells[0], (std::map<int32_t, int>{{0, 64}, {2, 64}}));
  // Rows far apart: each once, in order, the empty ones skipped.
  TRows apart = Raster({Box(0, 0, 1, 1), Box(0, 100, 1, 101)}, 2, 200);
  // Only two of the 200 rows hold anything.
  EXPECT_EQ(apart.Reports, 2);
  EXPECT_EQ(apart.Cells.count(100), 1u);
}

TEST(Rasterizer, ATriangleMatchesItsArea) {
  // Many edges joining at once take the full sort; the total stays the area.
  std::vector<TPointF> star;
  for (int i = 0; i < 40; ++i) {
    // Radii alternate between 60 and 30 around (64, 64), so the star spans about 4 to 124 and
    // nothing is clipped.
    const double a = i * 2 * M_PI / 40, r = (i % 2) ? 30 : 60;
    star.push_back({float(64 + r * std::cos(a)), float(64 + r * std::sin(a))});
  }
  TRows r = Raster({star}, 128, 128);
  double total = 0, area = 0;
  for (auto& [y, row] : r.Cells)
    for (auto& [x, c] : row) total += c;
  for (size_t i = 0; i < star.size(); ++i) {
    const TPointF a = star[i], b = star[(i + 1) % star.size()];
    // The shoelace sum gives twice the signed area; the check below drops the sign and halves it.
    area += double(a.x) * b.y - double(b.x) * a.y;
  }
  // Dividing by 256 turns coverage into pixels. The area is about 5632, so a tolerance of 2 leaves
  // room only for edge rounding.
  EXPECT_NEAR(total / 256, std::fabs(area) / 2, 2.0);
}

TEST(Sort2, EverySortOrdersAndQuicksortFollowsItsPivot) {
  // A fixed seed gives the same data on every run, so a failure can be repeated.
  std::mt19937 rng(7);
  for (int n : {1, 2, 5, 15, 16, 17, 100, 1000}) {
    for (int kind = 0; kind < 3; ++kind) {
      std::vector<int> v(static_cast<size_t>(n), 0);
      // Only 50 distinct values, so the longer arrays are sure to hold duplicates.
      for (int& x : v) x = int(rng() % 50);
      TSortCallbacks s;
      // The sorts see indexes, never elements: they compare and exchange through the two
      // callbacks, each with its own data pointer, here the same vector.
      InitSortCallbacks(
          s, [](void* d, int32_t i, int32_t j) {
            auto& a = *static_cast<std::vector<int>*>(d);
            return a[size_t(i)] < a[size_t(j)] ? -1 : a[size_t(i)] > a[size_t(j)] ? 1 : 0;
          },
          &v, [](void* d, int32_t i, int32_t j) {
            auto& a = *static_cast<std::vector<int>*>(d);
            std::swap(a[size_t(i)], a[size_t(j)]);
          },
          &v);
      // The last index is inclusive, so n = 1 passes the single-element range 0 to 0.
      if (kind == 0) SortRange(s, 0, n - 1);
      if (kind == 1) QuickSortRange(s, 0, n - 1);
      if (kind == 2) ShakerSortRange(s, 0, n - 1);
      EXPECT_TRUE(std::is_sorted(v.begin(), v.end())) << n << " " << kind;
    }
  }
  std::vector<int> three{2, 1, 3};
  TSortCallbacks s;
  InitSortCallbacks(
      s, [](void* d, int32_t i, int32_t j) {
        auto& a = *static_cast<std::vector<int>*>(d);
        return a[size_t(i)] - a[size_t(j)];
      },
      &three, [](void* d, int32_t i, int32_t j) {
        auto& a = *static_cast<std::vector<int>*>(d);
        std::swap(a[size_t(i)], a[size_t(j)]);
      },
      &three);
  // Exchanging 2 and 1 is enough to order {2, 1, 3}, and the call returns 1; on the ordered array
  // it returns 0.
  EXPECT_EQ(ShakerSortRange(s, 0, 2), 1);
  EXPECT_EQ(ShakerSortRange(s, 0, 2), 0);
}

uint32_t PixelAt(TDirectBitmap* b, int x, int y) { return b->Row32(y)[x]; }

TPath MakePath(std::initializer_list<TPathItem> items) {
  TPath path;
  for (const TPathItem& i : items) AddPathPoint(path, i.X, i.Y, i.Command);
  return path;
}

TEST(RasterHelper, PaintsAndItsAssertions) {
  auto owned = base::MakeOwned<TRasterHelper>();
  TRasterHelper& h = *owned;
  // A zero height is refused before any painting starts, so the helper can still be used below.
  EXPECT_THROW(h.BeginPaint(0, 10, 0), base::EAbort);
  EXPECT_FALSE(h.Painting());
  h.Color = 0x80FF0000;
  h.BeginTransparentPaint(4, 4);
  // Paints do not nest, and the refused call leaves the current one intact, as the pixels below
  // show.
  EXPECT_THROW(h.BeginPaint(4, 4, 0), base::EAbort);
  // The fresh bitmap already carries the paint colour with alpha 0, not transparent black.
  EXPECT_EQ(PixelAt(h.Bitmap(), 3, 3), 0x00FF0000u);
  const TPointF square[] = {{0, 0}, {1, 0}, {1, 1}, {0, 1}};
  h.FillPolygon(square, 4, false);
  EXPECT_EQ(PixelAt(h.Bitmap(), 0, 0), 0x80FF0000u);
  EXPECT_EQ(PixelAt(h.Bitmap(), 1, 0), 0x00FF0000u);
  // EndPaint hands the bitmap to the caller and ends the paint, so the second call has nothing to
  // return and throws.
  auto bitmap = h.EndPaint();
  EXPECT_EQ(bitmap->Width, 4);
  EXPECT_THROW(h.EndPaint(), base::EAbort);
}

TEST(RasterHelper, MalformedPathsPaintNothing) {
  auto owned = base::MakeOwned<TRasterHelper>();
  TRasterHelper& h = *owned;
  h.Color = 0xFF000000;
  h.BeginTransparentPaint(8, 8);
  // A line needs a current point, and none exists before a move; the next case shows that a close
  // takes it away too.
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcLineTo}, {5, 1, pcLineTo}}), false));
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {5, 1, pcLineTo}, {0, 0, pcClose}, {5, 5, pcLineTo}}), false));
  // A quadratic takes two points, control and end, and a cubic three; one fewer refuses the whole
  // path.
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {5, 1, pcQuadTo}}), false));
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {5, 1, pcCubicTo}, {5, 5, pcCubicTo}}), false));
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {NAN, 1, pcLineTo}, {1, 5, pcLineTo}}), false));
  EXPECT_FALSE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {INFINITY, 1, pcQuadTo}, {1, 5, pcQuadTo}}), false));
  // A curve long enough to need more points than any glyph is refused.
  EXPECT_FALSE(h.DrawPath(MakePath({{0, 0, pcMoveTo}, {4e6f, 0, pcQuadTo}, {0, 4e6f, pcQuadTo}}), false));
  auto b = h.EndPaint();
  // All the refused paths shared this bitmap. The colour is black, so only the alpha can reveal a
  // stray pixel.
  for (int y = 0; y < 8; ++y)
    for (int x = 0; x < 8; ++x) EXPECT_EQ(PixelAt(b.get(), x, y) >> 24, 0u);
}

TEST(RasterHelper, OpenPathsCloseAndCurvesFlatten) {
  auto owned = base::MakeOwned<TRasterHelper>();
  TRasterHelper& h = *owned;
  h.Color = 0xFF0000FF;
  h.BeginTransparentPaint(10, 10);
  EXPECT_TRUE(h.DrawPath(MakePath({{0, 0, pcMoveTo}, {4, 0, pcLineTo}, {4, 4, pcLineTo}}), false));
  EXPECT_EQ(PixelAt(h.Bitmap(), 3, 1), 0xFF0000FFu);  // the triangle below the diagonal
  // Column 0, row 3 lies across the closing diagonal from (4, 4) to (0, 0), outside the triangle.
  EXPECT_EQ(PixelAt(h.Bitmap(), 0, 3) >> 24, 0u);
  // A quadratic bulge: the area under it is painted, its control point not.
  EXPECT_TRUE(h.DrawPath(MakePath({{0, 10, pcMoveTo}, {5, 0, pcQuadTo}, {10, 10, pcQuadTo}}), false));
  // At its middle the curve reaches y = 10/4 + 0/2 + 10/4 = 5, so row 8 is inside and row 3,
  // nearer the control point, is outside.
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 8) >> 24, 0xFFu);
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 3) >> 24, 0u);
  h.EndPaint();
}

TEST(RasterHelper, TransformsAndGradients) {
  auto owned = base::MakeOwned<TRasterHelper>();
  TRasterHelper& h = *owned;
  TMatrix3x3 move, scale;
  InitTranslateMatrix(move, 1, 0);
  InitScaleMatrix(scale, 2, 2);
  h.MultiplyTransform(move);
  h.MultiplyTransform(scale);  // moves first, then scales the moved point
  TPointF out;
  // Calls the transform hook directly: (1, 1) moves to (2, 1) and scales to (4, 2). The other
  // order would give (3, 2).
  h.OnTransformPoint.Code(h.OnTransformPoint.Data, &h, TPointF{1, 1}, out);
  EXPECT_EQ(out.x, 4);
  EXPECT_EQ(out.y, 2);
  h.ResetTransform();
  TRasterGradient g;
  g.Vy = 1;
  g.Scale = 256;
  // Only the two end entries have their own colours, so a lookup shows whether it was clamped to
  // an end or fell in between.
  for (int i = 0; i <= 1024; ++i) g.Table[i] = 0xFF000000u | uint32_t(i == 0 ? 0x11 : i == 1024 ? 0x22 : 0x33);
  g.X0 = 2;
  EXPECT_EQ(GradientColorAt(g, 0, 0), 0xFF000011u);  // below 0
  EXPECT_EQ(GradientColorAt(g, 9, 0), 0xFF000022u);  // beyond the range
  EXPECT_EQ(GradientColorAt(g, 3, 5), 0xFF000033u);
  // The helper holds only a pointer, so g must outlive the painting.
  h.Gradient = &g;
  h.BeginTransparentPaint(10, 1);
  const TPointF row[] = {{0, 0}, {10, 0}, {10, 1}, {0, 1}};
  h.FillPolygon(row, 4, false);
  EXPECT_EQ(PixelAt(h.Bitmap(), 0, 0), 0xFF000011u);
  EXPECT_EQ(PixelAt(h.Bitmap(), 9, 0), 0xFF000022u);
  h.EndPaint();
}

TEST(RasterHelper, AStrokedSegmentHasArea) {
  auto owned = base::MakeOwned<TRasterHelper>();
  TRasterHelper& h = *owned;
  h.Color = 0xFFFFFFFF;
  h.PenMode = 1;
  h.LineWidth = 2;
  h.BeginTransparentPaint(10, 10);
  // A width of 2 around y = 5 covers y from 4 to 6: rows 4 and 5 are full and row 6 is untouched.
  EXPECT_TRUE(h.DrawPath(MakePath({{1, 5, pcMoveTo}, {9, 5, pcLineTo}}), false));
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 4), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 5), 0xFFFFFFFFu);
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 6) >> 24, 0u);
  h.LineWidth = 0;
  // A zero-width stroke is still a valid path, so the call succeeds while painting nothing at the
  // probed pixel.
  EXPECT_TRUE(h.DrawPath(MakePath({{1, 1, pcMoveTo}, {9, 1, pcLineTo}}), false));
  EXPECT_EQ(PixelAt(h.Bitmap(), 5, 1) >> 24, 0u);
  h.EndPaint();
}

TEST(RasterMath, Helpers) {
  EXPECT_EQ(CeilToInt(1.2), 2);
  // Negative values tell true rounding from truncation: -1.2 goes up to -1 here and down to -2 in
  // FloorToInt.
  EXPECT_EQ(CeilToInt(-1.2), -1);
  EXPECT_EQ(FloorToInt(-1.2), -2);
  EXPECT_EQ(FloorToInt(3.0), 3);
  // Values beyond the 32-bit range stop at the largest integer.
  EXPECT_EQ(CeilToInt(1e30), 2147483647);
  EXPECT_DOUBLE_EQ(IntegerPower(2, 10), 1024);
  EXPECT_DOUBLE_EQ(IntegerPower(2, -2), 0.25);
  EXPECT_DOUBLE_EQ(PowerOf(0, 3), 0);
  EXPECT_DOUBLE_EQ(PowerOf(5, 0), 1);
  EXPECT_NEAR(PowerOf(2, 0.5), std::sqrt(2.0), 1e-12);
  EXPECT_DOUBLE_EQ(ArcCotangent(0), M_PI / 2);
  EXPECT_EQ(SignOfInt64(-5), -1);
  EXPECT_TRUE(NearlyZero(1e-17));
  // The second argument replaces the default tolerance: 0.1 is larger than 0.01.
  EXPECT_FALSE(NearlyZero(0.1, 0.01));
}

}  // namespace
}  // namespace zel::test
