/*
 * Turns a transition's elapsed time into triangles with alpha. Init stores the rectangle, duration
 * and soft-edge width, SetTime limits the time, and Draw writes a mesh to the controller's sink or
 * tiles. The mask filters share one path: Draw places a soft band between two distances, EmitBand
 * cuts it into eased rings, and EmitShape draws a ring in the filter's own shape. Their points are
 * in Rect's coordinates and pass through ToDevice, while the cross-fade and the mosaic work in
 * DeviceRect directly. kxDrawFilterInit must fill the ease tables before a band is drawn.
 */
#include "render/kxDrawFilter.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "render/qzRandom.h"

namespace zel::render {
namespace {

// All zero until kxDrawFilterInit runs; a band drawn before that would get no rings, as every step
// would fall on its inner edge.
float gEaseX[kEaseSteps], gEaseY[kEaseSteps];

void AddTo(TEffTile* tile, const TEffPoint& a, const TEffPoint& b, const TEffPoint& c) {
  tile->AddAlphaTriangle(a, b, c);
}

}  // namespace

int32_t TruncClamp(double value, int32_t low, int32_t high) {
  // NaN gives 0 whatever the limits are. Other values are clamped before the cast, which is
  // undefined for a double outside the int32 range.
  if (std::isnan(value)) return 0;
  return static_cast<int32_t>(std::trunc(std::clamp(value, double(low), double(high))));
}

float EaseValue(float x) {
  // Two parabolas form an S-curve over 0-255: 64 gives 32 and 191 gives 223.
  if (x < 127.5f) return x * x / 128.0f;
  const float r = 255.0f - x;
  return 255.0f - r * r / 128.0f;
}

float EaseStepX(int32_t i) { return gEaseX[i]; }
float EaseStepY(int32_t i) { return gEaseY[i]; }

// ---- base

void TDrawFilter::Init(const base::TRect& rect, double duration, float smoothWidth) {
  Rect = rect;
  Duration = static_cast<float>(duration);
  // A zero duration gets the inverse 0 instead of a division by zero.
  InvDuration = Duration != 0 ? 1.0 / Duration : 0.0;
  SmoothWidth = smoothWidth;
  Time = 0;
}

void TDrawFilter::SetTime(double time) {
  // The negated test sends NaN to 0 together with negative times.
  if (!(time >= 0)) time = 0;
  if (time > Duration) time = Duration;
  Time = static_cast<float>(time);
}

void TDrawFilter::Draw(TEffController* /*controller*/) {}

TEffPoint TDrawFilter::ToDevice(TEffPoint p) const {
  // Scales from Rect to DeviceRect: with Rect spanning 0-100 and DeviceRect 50-250, x = 25 becomes
  // 100. An axis on which Rect has no size is left unscaled.
  const double w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  const double dw = DeviceRect.Right - DeviceRect.Left, dh = DeviceRect.Bottom - DeviceRect.Top;
  if (w != 0) p.x = float((p.x - Rect.Left) * dw / w + DeviceRect.Left);
  if (h != 0) p.y = float((p.y - Rect.Top) * dh / h + DeviceRect.Top);
  return p;
}

// ---- cross-fade

void TAlphaFilter::Draw(TEffController* controller) {
  if (!controller) return;
  const float a = float(std::clamp(Progress() * 255.0, 0.0, 255.0));
  const base::TRect& d = DeviceRect;
  const TEffPoint tl{float(d.Left), float(d.Top), a}, tr{float(d.Right), float(d.Top), a},
      bl{float(d.Left), float(d.Bottom), a}, br{float(d.Right), float(d.Bottom), a};
  TEffTile* sink = controller->GetSink();
  sink->BeginMesh(true, false);
  AddTo(sink, tl, tr, bl);
  AddTo(sink, tr, br, bl);
  sink->EndMesh();
}

// ---- masks

void TCommonFilter::Init(const base::TRect& rect, double duration, float smoothWidth) {
  TDrawFilter::Init(rect, duration, smoothWidth);
  // The centre is a fraction of the rectangle. It has to be set before GetMaxRadius, which
  // measures from it and also needs the SmoothWidth stored by the base Init.
  Centre = {float(rect.Left + (rect.Right - rect.Left) * double(FX)),
            float(rect.Top + (rect.Bottom - rect.Top) * double(FY))};
  GetMaxRadius();
}

void TCommonFilter::AddTriangle(TEffPoint a, TEffPoint b, TEffPoint c) {
  FSink->AddAlphaTriangle(ToDevice(a), ToDevice(b), ToDevice(c));
}

void TCommonFilter::AddQuad(TEffPoint a, TEffPoint b, TEffPoint c, TEffPoint d) {
  AddTriangle(a, b, c);
  AddTriangle(a, c, d);
}

void TCommonFilter::Draw(TEffController* controller) {
  if (!controller) return;
  // MaxRadius includes the soft edge, so the band's inner side reaches the farthest point just as
  // the progress reaches 1: for a reach of 100 and an edge of 20, d ends at 120 and the band at
  // 100-120. Reverse runs the same distances backwards.
  float d = float(Progress() * MaxRadius);
  if (Reverse) d = MaxRadius - d;
  FSink = controller->GetSink();
  FSink->BeginMesh(true, false);
  try {
    EmitBand(d - SmoothWidth, d);
  } catch (...) {
    // An exception from a shape must still close the mesh and drop the borrowed sink before it
    // travels on.
    FSink->EndMesh();
    FSink = nullptr;
    throw;
  }
  FSink->EndMesh();
  FSink = nullptr;
}

void TCommonFilter::EmitBand(float inner, float outer) {
  const float b = inner, a = outer;
  if (a <= 0) return;
  // Everything inside the band is fully opaque and goes out as one shape, with index -1 to tell it
  // from the rings.
  if (b > 0) EmitShape(-1, 0, b, 255, 255);
  float prevDist = b, prevEase = 0;
  if (b < 0) {
    prevDist = 0;
    // When the band's inner side is still behind the centre, the first ring starts at 0 with the
    // alpha the curve has there: for a band from -10 to 30 that is a quarter of the way, ease
    // 31.75 and alpha 223.
    prevEase = EaseValue(-b * 255.0f / (a - b));
  }
  int32_t index = 0;
  for (int32_t i = 1; i < kEaseSteps; ++i) {
    const float f = b + gEaseX[i] * (a - b) / 255.0f;
    // Steps closer than 2 pixels merge into the next; an empty ring (a hard
    // edge) is not emitted.
    if (f > 0 && prevDist < MaxRadius && f > prevDist && (i == kEaseSteps - 1 || f - prevDist > 2)) {
      // A ring begins at the radius and alpha where the last one ended, and these move on only
      // after a ring is emitted, so merged steps leave no gap. A 21-pixel band has steps of 1.5
      // pixels and is drawn two steps at a time.
      EmitShape(index++, prevDist, f, 255 - prevEase, 255 - gEaseY[i]);
      prevDist = f;
      prevEase = gEaseY[i];
    }
  }
}

TCircleFilter::TCircleFilter(bool reverse, float fx, float fy) : TCommonFilter(fx, fy) { Reverse = reverse; }

void TCircleFilter::GetMaxRadius() {
  const double l = Rect.Left, t = Rect.Top, r = Rect.Right, b = Rect.Bottom;
  const double cx = Centre.x, cy = Centre.y;
  const double dx = cx < l ? l - cx : (cx > r ? cx - r : 0), dy = cy < t ? t - cy : (cy > b ? cy - b : 0);
  // Zero for a centre inside the rectangle. For one outside, radii count from the nearest point,
  // so no time passes before the circle touches: a centre 50 to the left of a 100 x 100 square, at
  // half its height, has Farthest 158.1 and needs a reach of 108.1.
  Distance = float(std::hypot(dx, dy));
  Farthest = float(std::max({std::hypot(cx - l, cy - t), std::hypot(cx - r, cy - t), std::hypot(cx - l, cy - b),
                             std::hypot(cx - r, cy - b)}));
  // Must be even: the vertices alternate between the two circles, and with an odd count the strip
  // wouldn't close on itself.
  Segments = (dx != 0 || dy != 0) ? 256 : 128;
  MaxRadius = Farthest - Distance + SmoothWidth;
}

void TCircleFilter::EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) {
  const double step = 2 * std::numbers::pi / Segments;
  const float r1 = Distance + inner, r2 = Distance + outer;
  // Vertex j alternates between the circles; which one starts alternates
  // with the ring, so that neighbouring rings' vertices interleave.
  const bool innerFirst = (index & 1) == 0;
  auto vertex = [&](int32_t j) {
    const bool onInner = ((j & 1) == 0) == innerFirst;
    const float r = onInner ? r1 : r2;
    const double a = (j % Segments) * step;
    return TEffPoint{float(Centre.x + r * std::cos(a)), float(Centre.y + r * std::sin(a)),
                     onInner ? innerAlpha : outerAlpha};
  };
  auto isInner = [&](int32_t j) { return ((j & 1) == 0) == innerFirst; };
  for (int32_t j = 0; j < Segments; ++j) {
    if (inner <= 0 && Distance == 0) {
      // A fan around the centre: only triangles with one inner vertex.
      const int innerCount = int(isInner(j)) + int(isInner(j + 1)) + int(isInner(j + 2));
      // At radius 0 the inner vertices all lie on the centre, so a triangle with two of them has
      // no area.
      if (innerCount != 1) continue;
    }
    AddTriangle(vertex(j), vertex(j + 1), vertex(j + 2));
  }
}

void THLines::GetMaxRadius() {
  // The distance to the farther side, so an off-centre start still covers both; the nearer side is
  // finished earlier.
  MaxRadius = std::max(Centre.x - float(Rect.Left), float(Rect.Right) - Centre.x) + SmoothWidth;
}

void THLines::EmitShape(int32_t, float r1, float r2, float a1, float a2) {
  const float t = float(Rect.Top), b = float(Rect.Bottom), cx = Centre.x;
  AddQuad({cx - r2, t, a2}, {cx - r1, t, a1}, {cx - r1, b, a1}, {cx - r2, b, a2});
  AddQuad({cx + r1, t, a1}, {cx + r2, t, a2}, {cx + r2, b, a2}, {cx + r1, b, a1});
}

void TVLines::GetMaxRadius() {
  MaxRadius = std::max(Centre.y - float(Rect.Top), float(Rect.Bottom) - Centre.y) + SmoothWidth;
}

void TVLines::EmitShape(int32_t, float r1, float r2, float a1, float a2) {
  const float l = float(Rect.Left), r = float(Rect.Right), cy = Centre.y;
  AddQuad({l, cy - r2, a2}, {r, cy - r2, a2}, {r, cy - r1, a1}, {l, cy - r1, a1});
  AddQuad({l, cy + r1, a1}, {r, cy + r1, a1}, {r, cy + r2, a2}, {l, cy + r2, a2});
}

void TRhombFilter::GetMaxRadius() {
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  // A rhomb's edge holds the points whose horizontal and vertical distances add up to the radius:
  // from the middle of a 400 x 200 page the corners are reached at 200 + 100 = 300.
  MaxRadius = float((w + h) / 2) + SmoothWidth;
}

void TRhombFilter::EmitShape(int32_t, float r1, float r2, float a1, float a2) {
  const float cx = Centre.x, cy = Centre.y;
  const float dx[4] = {0, 1, 0, -1}, dy[4] = {-1, 0, 1, 0};
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    AddQuad({cx + dx[k] * r1, cy + dy[k] * r1, a1}, {cx + dx[k] * r2, cy + dy[k] * r2, a2},
            {cx + dx[n] * r2, cy + dy[n] * r2, a2}, {cx + dx[n] * r1, cy + dy[n] * r1, a1});
  }
}

void TSquareFilter::GetMaxRadius() {
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  // The radius is half the width and Aspect scales the height to match: on a 400 x 200 page radius
  // 200 goes with a half-height of 100, so a centred shape meets all four sides together.
  Aspect = w != 0 ? float(h) / float(w) : 1.0f;
  MaxRadius = float(w) / 2 + SmoothWidth;
}

void TSquareFilter::EmitShape(int32_t, float r1, float r2, float a1, float a2) {
  const float cx = Centre.x, cy = Centre.y;
  // Corners of both rectangles: top-left, top-right, bottom-right, bottom-left.
  const float sx[4] = {-1, 1, 1, -1}, sy[4] = {-1, -1, 1, 1};
  for (int k = 0; k < 4; ++k) {
    const int n = (k + 1) % 4;
    AddQuad({cx + sx[k] * r1, cy + sy[k] * r1 * Aspect, a1}, {cx + sx[k] * r2, cy + sy[k] * r2 * Aspect, a2},
            {cx + sx[n] * r2, cy + sy[n] * r2 * Aspect, a2}, {cx + sx[n] * r1, cy + sy[n] * r1 * Aspect, a1});
  }
}

TDiagLines::TDiagLines(int32_t effectClass, int32_t variant) : TCommonFilter(0.5f, 0.5f) {
  if (effectClass == 8) {
    // Kind 0 sweeps to the right, 2 to the left, and 1 spreads both ways from the middle. Flip
    // reverses the slant of the line.
    Kind = 1;
    Reverse = variant == 1 || variant == 3;
  } else {
    Kind = (variant == 1 || variant == 3) ? 0 : 2;
  }
  Flip = variant > 2;
}

void TDiagLines::GetMaxRadius() {
  const int32_t w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
  // a is where the line starts along the top edge; its bottom end is h further left, or the other
  // way round with Flip, which makes a 45-degree slant. On a 400 x 200 page Kind 2 starts at 600
  // on top and 400 at the bottom, just touching the right corner, and needs 600 pixels to clear
  // the page. Kind 1 starts at 300 and 100, through the centre, and needs 300 each way.
  float a = Kind == 0 ? 0.0f : (Kind == 1 ? float((w + h) / 2) : float(w + h));
  MaxRadius = Kind == 1 ? a + SmoothWidth : float(w + h) + SmoothWidth;
  OffsetA = a;
  OffsetB = a - float(h);
  if (Flip) {
    OffsetA = a - float(h);
    OffsetB = a;
  }
}

void TDiagLines::EmitShape(int32_t, float r1, float r2, float a1, float a2) {
  const float l = float(Rect.Left), t = float(Rect.Top), b = float(Rect.Bottom);
  auto band = [&](float s1, float s2) {
    AddQuad({l + OffsetA + s1, t, a1}, {l + OffsetA + s2, t, a2}, {l + OffsetB + s2, b, a2},
            {l + OffsetB + s1, b, a1});
  };
  if (Kind == 0 || Kind == 1) band(r1, r2);
  // Negated distances mirror the band to the left of the starting line, with the opaque side still
  // towards that line.
  if (Kind == 1 || Kind == 2) band(-r1, -r2);
}

// ---- mosaic

TRandomFilter::TRandomFilter(int32_t columns, int32_t rows, int32_t seed)
    : Columns(std::clamp(columns, 1, kMaxMosaicCells)), Rows(std::clamp(rows, 1, kMaxMosaicCells)), Seed(seed) {}

void TRandomFilter::Init(const base::TRect& rect, double duration, float smoothWidth) {
  TDrawFilter::Init(rect, duration, smoothWidth);
  const int32_t c = TruncClamp(double(Spread) * 100, INT32_MIN, INT32_MAX);
  // Seeding right before the delays are drawn makes the pattern repeat for the same seed and grid.
  // Another loop order would give cells other delays.
  SetRandomSeed(Seed);
  Delays.assign(size_t(Columns) * size_t(Rows), 0);
  for (int32_t r = 0; r < Rows; ++r)
    for (int32_t k = 0; k < Columns; ++k)
      Delays[size_t(r) * size_t(Columns) + size_t(k)] = TruncClamp(double(NextRandomFloat()) * c, INT32_MIN, INT32_MAX);
}

void TRandomFilter::Draw(TEffController* controller) {
  if (!controller) return;
  // t runs from -256 to Spread * 100. A cell starts to show when t comes within 255 of its delay
  // and is opaque once t reaches it: delay 100 fades in while t goes from -155 to 100.
  const int64_t t = TruncClamp(Progress() * (double(Spread) * 100 + 256) - 256, INT32_MIN, INT32_MAX);
  const base::TRect& d = DeviceRect;
  const double cw = double(d.Right - d.Left) / Columns, ch = double(d.Bottom - d.Top) / Rows;
  TEffTile* sink = controller->GetSink();
  sink->BeginMesh(true, false);
  // Row by row, as the delays were drawn.
  for (int32_t r = 0; r < Rows; ++r) {
    for (int32_t c = 0; c < Columns; ++c) {
      const int64_t k = int64_t(Delays[size_t(r) * size_t(Columns) + size_t(c)]) - t;
      if (k >= 255) continue;
      const float a = k < 0 ? 255.0f : float(255 - k);
      // A cell's right edge is computed by the same expression as its neighbour's left edge, so
      // rounding can't open a seam.
      const float x0 = float(d.Left + c * cw), x1 = float(d.Left + (c + 1) * cw);
      const float y0 = float(d.Top + r * ch), y1 = float(d.Top + (r + 1) * ch);
      AddTo(sink, {x0, y0, a}, {x1, y0, a}, {x0, y1, a});
      AddTo(sink, {x1, y0, a}, {x1, y1, a}, {x0, y1, a});
    }
  }
  sink->EndMesh();
}

// ---- slide-in and push

TSlideFilter::TSlideFilter(int32_t direction) : Direction(direction) { EdgeCopy = true; }

base::TPointF TSlideFilter::SlideOffset(const base::TRect& rect) const {
  // Directions 1-4 start one full width or height away and end at 0: direction 1 on a width of 400
  // is at -300 after a quarter of the time.
  const double w = rect.Right - rect.Left, h = rect.Bottom - rect.Top, p = Progress();
  switch (Direction) {
    case 1: return {float(w * p - w), 0};
    case 2: return {float(w - w * p), 0};
    case 3: return {0, float(h * p - h)};
    case 4: return {0, float(h - h * p)};
    // Directions above 4 move down from 0, and those below 1 move right from 0.
    default: return Direction > 2 ? base::TPointF{0, float(h * p)} : base::TPointF{float(w * p), 0};
  }
}

void TSlideFilter::Draw(TEffController* controller) {
  if (!controller) return;
  const base::TRect r = controller->GetRect();
  const base::TPointF o = SlideOffset(r);
  for (int32_t row = 0; row < controller->Rows(); ++row) {
    for (int32_t col = 0; col < controller->Columns(); ++col) {
      TEffTile* tile = controller->GetTile(col, row);
      base::TRect s;
      // Tiles are cut to the controller's rectangle, and a tile wholly outside it gets no mesh.
      if (!base::IntersectRect(s, tile->Rect, r)) continue;
      const float l = float(s.Left), t = float(s.Top), rt = float(s.Right), b = float(s.Bottom);
      const TEffPoint tl{l, t, 255}, tr{rt, t, 255}, bl{l, b, 255}, br{rt, b, 255};
      // The second set of corners is the first one shifted by the slide, so the offset is the same
      // all over the tile.
      auto moved = [&](TEffPoint p) { return TEffPoint{p.x + o.x, p.y + o.y, 0}; };
      tile->BeginMesh(true, false);
      tile->AddShadedTriangle(tl, tr, bl, moved(tl), moved(tr), moved(bl));
      tile->AddShadedTriangle(tr, br, bl, moved(tr), moved(br), moved(bl));
      tile->EndMesh();
    }
  }
}

base::TPointF TPushFilter::GetOffset(const base::TRect& rect) const {
  const double w = rect.Right - rect.Left, h = rect.Bottom - rect.Top, p = Progress();
  // For directions 1-4 this stays exactly one width or height from SlideOffset, so the two
  // pictures move edge to edge: at a quarter of a 400-pixel push to the right they are at 100 and
  // -300.
  switch (Direction) {
    case 1: return {float(w * p), 0};
    case 2: return {float(-w * p), 0};
    case 3: return {0, float(h * p)};
    case 4: return {0, float(-h * p)};
    default: return {0, 0};
  }
}

void kxDrawFilterInit() {
  // Step 7 falls on 127.5, the middle of the curve, and step 14 on 255, its end.
  const float step = 255.0f / 14.0f;
  for (int32_t i = 0; i < kEaseSteps; ++i) {
    gEaseX[i] = float(i) * step;
    gEaseY[i] = EaseValue(gEaseX[i]);
  }
}

void kxDrawFilterDone() {}

}  // namespace zel::render
