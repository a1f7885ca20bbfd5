/*
 * Turns a clock hand's angle into triangles that carry a transparency at each corner. Sweep stores
 * the angle and the hand's normal, cuts the page along the strip lines of the fixed and the moving
 * band, refines the cells where they cross, and hands each cell to Callback as a fan of triangles.
 * Corner values come from one profile per band, merged by Combine. The profiles and Combine read
 * the state Sweep stores, so they fit the angle of the last sweep that got that far.
 */
#include "render/ArrowGenerator.h"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace zel::render {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr float kEps = 1e-4f;

float T(double index) {
  // The negated test also sends NaN to index 0. Halves round to the even neighbour in the default
  // rounding mode: 229.5 gives 230, 178.5 gives 178.
  const int32_t i = !(index > 0) ? 0 : (index >= 255 ? 255 : static_cast<int32_t>(std::nearbyint(index)));
  return EaseTable256()[i];
}

}  // namespace

TArrow::TArrow(float top, float height, float left, float width, float centreX, float centreY, float edgeWidth)
    : Top(top), Height(height), Left(left), Width(width), CentreX(centreX), CentreY(centreY),
      EdgeWidth(edgeWidth > 0 ? edgeWidth : 0.001f) {}

float TArrow::EdgeTransparency(int32_t k) const { return T(255.0 - 25.5 * k); }

float TArrow::Combine(float f, float b) const {
  const double theta = Theta;
  double z;
  // Around the half turn the bands are almost parallel, so one limit decides: the smaller opacity
  // before it, the larger after it.
  if (theta >= 0.9 * kPi && theta <= 1.1 * kPi) {
    z = theta < kPi ? std::min(f, b) : std::max(f, b);
  } else if (theta < 0.9 * kPi) {
    const double o = (0.9 * kPi - theta) / 0.9 / kPi;
    // The weight o grows from 0 at 0.9 pi to 1 at angle 0, moving from the minimum to f + b - 255
    // without a jump. With f = 200, b = 100 and theta = 0.45 pi, o is 0.5 and z is 100 - 55 * 0.25
    // = 86.25.
    z = (f + b - 255 - std::min(f, b)) * o * o + std::min(f, b);
  } else {
    const double o = (theta - 1.1 * kPi) / 0.9 / kPi;
    // The mirror case moves from the maximum towards f + b at a full turn. The same f and b at
    // 1.55 pi give 200 + 100 * 0.25 = 225.
    z = (f + b - std::max(f, b)) * o * o + std::max(f, b);
  }
  return float(std::clamp(z, 0.0, 255.0));
}

float TArrow::PointAlpha(float x, float y) const {
  const double w = EdgeWidth;
  // The fixed band's table index runs from 0 at its left edge through 127.5 on the centre line to
  // 255 at its right edge.
  const double b = T((x - CentreX + w / 2) * 255 / w);
  // Across the moving band from its clockwise edge (offset +w/2) to the other.
  const double s = NormalX * (x - CentreX) + NormalY * (y - CentreY);
  const double f = T((w / 2 - s) * 255 / w);
  return Combine(float(f), float(b));
}

float TArrow::StripOpacity(float x, float y) const {
  const double w = EdgeWidth;
  // Opacity across a band: linear between the strips' edge values.
  auto profile = [&](double u) {
    if (u <= 0) return 0.0;
    if (u >= 10) return 255.0;
    // u counts strips from the band's start, so u = 2.5 lies halfway between the edge values of k
    // = 2 and k = 3.
    const int32_t k = std::min(static_cast<int32_t>(u), 9);
    const double a = 255 - EdgeTransparency(k), c = 255 - EdgeTransparency(k + 1);
    return a + (c - a) * (u - k);
  };
  const double b = profile((x - CentreX + w / 2) / w * 10);
  const double s = NormalX * (x - CentreX) + NormalY * (y - CentreY);
  const double f = profile((w / 2 - s) / w * 10);
  return Combine(float(f), float(b));
}

bool TArrow::InCrossing(float x, float y) const {
  // The small margin keeps corners on the crossing's border inside it despite rounding.
  const float h = EdgeWidth / 2 + kEps;
  const float s = NormalX * (x - CentreX) + NormalY * (y - CentreY);
  return std::fabs(x - CentreX) <= h && std::fabs(s) <= h;
}

// Splits every polygon by the line nx x + ny y = c.
void TArrow::Cut(std::vector<TPoly>& polys, float nx, float ny, float c) const {
  std::vector<TPoly> out;
  out.reserve(polys.size() + 8);
  for (TPoly& poly : polys) {
    const size_t n = poly.P.size();
    bool below = false, above = false;
    std::vector<float> d(n);
    for (size_t i = 0; i < n; ++i) {
      d[i] = nx * poly.P[i].x + ny * poly.P[i].y - c;
      if (d[i] < -kEps) below = true;
      if (d[i] > kEps) above = true;
    }
    // A polygon that only touches the line is kept whole, which avoids slivers.
    if (!(below && above)) {
      out.push_back(std::move(poly));
      continue;
    }
    TPoly a, b;
    for (size_t i = 0; i < n; ++i) {
      const base::TPointF p = poly.P[i], q = poly.P[(i + 1) % n];
      const float dp = d[i], dq = d[(i + 1) % n];
      // A corner on the line goes to both halves, and the test below adds a new point only for an
      // edge that truly crosses. Distances -1 and 3 give t = 0.25. Halves of a convex polygon stay
      // convex, which Sweep's fans rely on.
      if (dp <= kEps) a.P.push_back(p);
      if (dp >= -kEps) b.P.push_back(p);
      if ((dp < -kEps && dq > kEps) || (dp > kEps && dq < -kEps)) {
        const float t = dp / (dp - dq);
        const base::TPointF m{p.x + (q.x - p.x) * t, p.y + (q.y - p.y) * t};
        a.P.push_back(m);
        b.P.push_back(m);
      }
    }
    if (a.P.size() >= 3) out.push_back(std::move(a));
    if (b.P.size() >= 3) out.push_back(std::move(b));
  }
  polys.swap(out);
}

void TArrow::Sweep(float theta) {
  if (!Callback) return;
  if (std::fabs(theta) < 1e-6f) return;
  const float l = Left, t = Top, r = Left + Width, b = Top + Height;
  // At a full turn two opaque triangles cover the page, and the stored angle and normal are left
  // as they were.
  if (std::fabs(theta - 2 * kPi) < 1e-6) {
    Callback(Owner, {l, t, 0}, {r, t, 0}, {l, b, 0});
    Callback(Owner, {r, t, 0}, {r, b, 0}, {l, b, 0});
    return;
  }
  // This value lies just below pi, so Combine takes the minimum there; it must be set before Theta
  // is stored.
  if (std::fabs(theta - kPi) < 1e-6) theta = 3.1415915f;
  Theta = theta;
  NormalX = std::cos(theta);
  NormalY = std::sin(theta);
  const float w = EdgeWidth;
  const float cs = NormalX * CentreX + NormalY * CentreY;
  Offset1 = cs + w / 2;
  Offset2 = cs - w / 2;

  std::vector<TPoly> polys(1);
  polys[0].P = {{l, t}, {r, t}, {r, b}, {l, b}};
  // The strip lines of both bands, across the whole page.
  for (int32_t k = 0; k <= 10; ++k) {
    Cut(polys, 1, 0, CentreX - w / 2 + k * w / 10);
    Cut(polys, NormalX, NormalY, cs + w / 2 - k * w / 10);
  }
  // The crossing's cells are halved both ways: ten steps on each side of its midpoint.
  std::vector<TPoly> cells;
  cells.reserve(polys.size() * 2);
  for (TPoly& p : polys) {
    float mx = 0, my = 0;
    for (const base::TPointF& q : p.P) mx += q.x, my += q.y;
    // The mean of a convex cell's corners lies inside it, so it identifies the cell's strip
    // without doubt at the borders.
    mx /= float(p.P.size());
    my /= float(p.P.size());
    if (!InCrossing(mx, my)) {
      cells.push_back(std::move(p));
      continue;
    }
    std::vector<TPoly> sub(1);
    sub[0] = std::move(p);
    const float u = (mx - (CentreX - w / 2)) / (w / 10);
    const float v = ((cs + w / 2) - (NormalX * mx + NormalY * my)) / (w / 10);
    // A cell at u = 3.4 is cut at 3.5, the middle of its strip.
    Cut(sub, 1, 0, CentreX - w / 2 + (std::floor(u) + 0.5f) * w / 10);
    Cut(sub, NormalX, NormalY, cs + w / 2 - (std::floor(v) + 0.5f) * w / 10);
    for (TPoly& s : sub) cells.push_back(std::move(s));
  }
  for (const TPoly& p : cells) {
    auto vertex = [&](const base::TPointF& q) {
      const float z = InCrossing(q.x, q.y) ? PointAlpha(q.x, q.y) : StripOpacity(q.x, q.y);
      return TGenPoint{q.x, q.y, 255 - z};
    };
    // The fan starts at the first corner, so five corners give three triangles. Cut drops pieces
    // with fewer than three corners, so the first two exist.
    const TGenPoint first = vertex(p.P[0]);
    TGenPoint prev = vertex(p.P[1]);
    for (size_t i = 2; i < p.P.size(); ++i) {
      const TGenPoint cur = vertex(p.P[i]);
      Callback(Owner, first, prev, cur);
      prev = cur;
    }
  }
}

}  // namespace zel::render
