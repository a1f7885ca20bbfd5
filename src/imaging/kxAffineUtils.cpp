/*
 * Prepares a picture mapped by an affine basis for drawing row by row. InitAffineQuad maps the
 * four corners and stores each side as an edge with slope and integer bounds; GetRowSpan then
 * intersects one row with those edges and must only be given a quad whose set-up returned true.
 * Conversions to integer saturate rather than overflow.
 */
#include "imaging/kxAffineUtils.h"

#include <algorithm>
#include <cmath>
#include <string>

#include "base/qzExceptions.h"

namespace zel::imaging {

namespace {

// Coordinates come from callers' transforms: far-off values saturate instead
// of overflowing the integer conversion. The limit leaves room for ±1.
constexpr double kCoordLimit = 1073741824.0;

// The negated comparison is also true for NaN, which thus ends at the lower limit instead of
// reaching the cast, where it would be undefined.
int32_t SatInt(double v) {
  if (!(v > -kCoordLimit)) return static_cast<int32_t>(-kCoordLimit);
  if (v > kCoordLimit) return static_cast<int32_t>(kCoordLimit);
  return static_cast<int32_t>(v);
}
int32_t FloorInt(double v) { return SatInt(std::floor(v)); }
int32_t CeilInt(double v) { return SatInt(std::ceil(v)); }

}  // namespace

// Worked example: 1.0 gives 65535.5, a tie that goes to the even 65536.
int32_t PointToFixed(float x) {
  // Exact in double: a single has 24 bits of mantissa.
  const double v = std::nearbyint(double(x) * 65536.0 - 0.5);
  // Written as a negation so that NaN takes this branch too.
  if (!(v > -2147483648.0)) return INT32_MIN;
  if (v > 2147483647.0) return INT32_MAX;
  return static_cast<int32_t>(v);
}

float FixedToSingle(int32_t v) { return static_cast<float>(double(v) * (1.0 / 65536.0)); }

bool InitAffineQuad(TAffineQuad& quad, int32_t width, int32_t height, base::TPointF origin, base::TPointF axis1,
                    base::TPointF axis2) {
  quad.Width = width;
  quad.Height = height;
  if (!base::Matrix2Init(quad.Basis, origin, axis1, axis2)) return false;
  const float w = static_cast<float>(width), h = static_cast<float>(height);
  // The corners run around the outline, so joining each to the next, with the last wrapping to the
  // first, gives the four sides.
  const base::TPointF uv[4] = {{0, 0}, {w, 0}, {w, h}, {0, h}};
  base::TPointF c[4];
  for (int i = 0; i < 4; ++i) {
    c[i] = base::Matrix2Apply(quad.Basis, uv[i]);
    if (!std::isfinite(c[i].x) || !std::isfinite(c[i].y)) return false;
  }
  for (int i = 0; i < 4; ++i) {
    base::TPointF a = c[i], b = c[(i + 1) % 4];
    // Puts the upper end first, so dy is never negative and StartY is the top of the edge.
    if (b.y < a.y) std::swap(a, b);
    TQuadEdge& e = quad.Edges[i];
    e.StartX = a.x;
    e.StartY = a.y;
    const double dy = double(b.y) - a.y;
    e.Slope = dy != 0 ? static_cast<float>((double(b.x) - a.x) / dy) : 0.0f;
    e.Top = FloorInt(a.y);
    // Bottom and Right are exclusive bounds. An edge from (0, 0.5) to (4, 2.5) gets slope 2, rows
    // 0 to 2 and columns 0 to 3.
    e.Bottom = CeilInt(b.y);
    e.Left = FloorInt(std::min(a.x, b.x));
    e.Right = CeilInt(std::max(a.x, b.x));
  }
  base::TRect& r = quad.QuadBounds;
  r = base::Rect(quad.Edges[0].Left, quad.Edges[0].Top, quad.Edges[0].Right, quad.Edges[0].Bottom);
  for (int i = 1; i < 4; ++i) {
    const TQuadEdge& e = quad.Edges[i];
    r.Left = std::min(r.Left, e.Left);
    r.Top = std::min(r.Top, e.Top);
    r.Right = std::max(r.Right, e.Right);
    r.Bottom = std::max(r.Bottom, e.Bottom);
  }
  return true;
}

bool GetRowSpan(const TAffineQuad& quad, int32_t row, int32_t& left, int32_t& right) {
  // Widened to 64 bits so that the largest row does not overflow.
  const int64_t next = int64_t{row} + 1;
  if (!(quad.QuadBounds.Top < next && row < quad.QuadBounds.Bottom)) return false;
  bool found = false;
  int32_t l = INT32_MAX, r = INT32_MIN;
  for (const TQuadEdge& e : quad.Edges) {
    // An edge lying exactly on a row boundary has Top equal to Bottom and is skipped here; its
    // neighbours supply the span.
    if (!(row < e.Bottom && e.Top < next)) continue;
    const float xa = static_cast<float>(e.StartX + (double(row) - e.StartY) * e.Slope);
    const float xb = static_cast<float>(e.StartX + (double(next) - e.StartY) * e.Slope);
    // The edge's line is evaluated at both row borders, even beyond its ends, so the result is
    // clamped to the edge's own columns. For the edge from (0, 0.5) to (4, 2.5), row 0 gives x
    // from -1 to 1, clamped to column 0. Vertical sides at x = 2 and x = 5 together give columns 2
    // to 4.
    const int32_t el = std::max(e.Left, FloorInt(std::min(xa, xb)));
    const int32_t er = std::min(e.Right - 1, CeilInt(std::max(xa, xb)) - 1);
    l = std::min(l, el);
    r = std::max(r, er);
    found = true;
  }
  if (!found)
    base::AssertFail("Line not Found for interval: " + std::to_string(row) + " - " + std::to_string(next));
  left = l;
  right = r;
  return true;
}

}  // namespace zel::imaging
