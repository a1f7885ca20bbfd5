/*
 * Draws five slide transitions as triangles for the current progress: a page roll, a clock sweep,
 * a broom, an overturn and a swap. The roll, overturn and swap move the slide itself, giving each
 * tile's mesh new points in space, while the clock and broom leave it in place and send alpha
 * triangles to the controller's sink. The roll, clock and broom build a geometry object on the
 * first Draw, keep it until Dispose, and receive its triangles through a static callback that gets
 * the effect back as its owner pointer. That callback writes to members which are ready only
 * during Draw, so the geometry must not be run outside it.
 */
#include "render/kxDrawFilter2.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "base/qzExceptions.h"

namespace zel::render {
namespace {

constexpr double kPi = std::numbers::pi;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;

bool Meets(const base::TRect& a, const base::TRect& b) {
  base::TRect r;
  return base::IntersectRect(r, a, b);
}

// NaN fails the first test and gives 0. Clamping comes before the cast, so the conversion cannot
// overflow; halves follow the rounding mode, by default to the even number, so 2.5 gives 2.
int32_t Nearest255(double v) {
  if (!(v > 0)) return 0;
  if (v >= 255) return 255;
  return static_cast<int32_t>(std::nearbyint(v));
}

}  // namespace

// Two parabolas that meet at 0.5 with equal value and slope, so motion starts and stops gently:
// 0.25 gives 0.125 and 0.75 gives 0.875. The input is not clamped; callers pass a progress of 0 to
// 1.
float SCurve(float x) { return x < 0.5f ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x); }

// Covers every tile of the controller, also those the slide will not touch, because a turned or
// shifted slide no longer fills its own area. It must run before the slide's meshes are added.
void BlankTiles(TEffController* controller) {
  for (int32_t r = 0; r < controller->Rows(); ++r)
    for (int32_t c = 0; c < controller->Columns(); ++c) {
      TEffTile* tile = controller->GetTile(c, r);
      const base::TRect& t = tile->Rect;
      const TEffPoint tl{float(t.Left), float(t.Top), 0}, tr{float(t.Right), float(t.Top), 0},
          bl{float(t.Left), float(t.Bottom), 0}, br{float(t.Right), float(t.Bottom), 0};
      tile->BeginMesh(false, false);
      tile->AddColorTriangle(tl, tr, bl, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack);
      tile->AddColorTriangle(tr, br, bl, kOpaqueBlack, kOpaqueBlack, kOpaqueBlack);
      tile->EndMesh();
    }
}

// ---- page roll

TRollEffect2::TRollEffect2(int32_t effectClass, int32_t variant) : RollClass(effectClass), RollVariant(variant) {
  EdgeCopy = true;
  Reverse = variant > 4;
}

// The pointers are cleared as well as freed, since Draw takes a null roller as the sign to run
// Setup again.
void TRollEffect2::Dispose() {
  base::TObj::Free(FRoller);
  base::TObj::Free(FBack);
  base::TObj::Free(FFace);
  FRoller = nullptr;
  FBack = FFace = nullptr;
  TDrawFilter::Dispose();
}

// Class 14 gives directions 1 to 4 and class 15 gives 5 to 8; 0 means no such effect, which Setup
// asserts against. Variants 5 to 8 reuse the directions of 3, 4, 1 and 2 in that order, and
// Reverse makes them run backwards: class 14 variant 5 is direction 2, like variant 3, with start
// and end swapped.
int32_t TRollEffect2::DirectionOf(int32_t effectClass, int32_t variant) {
  static const int32_t kStraight[8] = {1, 4, 2, 3, 2, 3, 1, 4};
  static const int32_t kDiagonal[8] = {5, 7, 8, 6, 8, 6, 5, 7};
  if (variant < 1 || variant > 8) return 0;
  if (effectClass == 14) return kStraight[variant - 1];
  if (effectClass == 15) return kDiagonal[variant - 1];
  return 0;
}

// Runs once, from the first Draw, so page size, diameter and the tile grid are taken as they are
// then. If no tile meets the page the separators stay null and Draw gives up on every later call
// too.
void TRollEffect2::Setup(TEffController* controller) {
  const int32_t direction = DirectionOf(RollClass, RollVariant);
  base::Assert(direction != 0, "TRollEffect2: class " + std::to_string(RollClass) + " variant " +
                                   std::to_string(RollVariant));
  const base::TRect page = controller->GetRect();
  FRoller = new TRoller3(direction, float(page.Left), float(page.Top), float(page.Right), float(page.Bottom), Is3D,
                         Curving);
  FRoller->MaxAngle = float(RollVariants ? 2 * kPi : kPi);
  FRoller->SetRadius(float(Diameter));
  FRoller->GetRange(FStart, FEnd);
  if (Reverse) std::swap(FStart, FEnd);
  FRoller->Callback = &TRollEffect2::AddStripTriangle;
  FRoller->Owner = this;
  // The separators run over the tiles that meet the page.
  const auto& xs = controller->XEdges();
  const auto& ys = controller->YEdges();
  std::vector<float> xe, ye;
  FColumnMap.clear();
  FRowMap.clear();
  for (int32_t c = 0; c < controller->Columns(); ++c)
    if (xs[size_t(c) + 1] > page.Left && xs[size_t(c)] < page.Right) {
      // The first kept tile adds its left edge and each kept tile its right one, so there is one
      // edge more than columns. With tile edges 0, 256, 512, 768 and a page from 300 to 700, the
      // edges are 256, 512, 768 and the map is 1, 2: separator column 0 is tile column 1.
      if (xe.empty()) xe.push_back(xs[size_t(c)]);
      xe.push_back(xs[size_t(c) + 1]);
      FColumnMap.push_back(c);
    }
  for (int32_t r = 0; r < controller->Rows(); ++r)
    if (ys[size_t(r) + 1] > page.Top && ys[size_t(r)] < page.Bottom) {
      if (ye.empty()) ye.push_back(ys[size_t(r)]);
      ye.push_back(ys[size_t(r) + 1]);
      FRowMap.push_back(r);
    }
  if (FColumnMap.empty() || FRowMap.empty()) return;
  const int32_t cols = static_cast<int32_t>(FColumnMap.size()), rows = static_cast<int32_t>(FRowMap.size());
  FFace = new T2DSeparator(xe, cols, ye, rows);
  FBack = new T2DSeparator(xe, cols, ye, rows);
}

// Sorts the roller's triangles into the two separators. Those of the back have two corners
// exchanged, which reverses their winding.
void TRollEffect2::AddStripTriangle(void* owner, const TStripPoint& p, const TStripPoint& q, const TStripPoint& s,
                                    bool back) {
  auto* self = static_cast<TRollEffect2*>(owner);
  if (back) {
    const TMeshPoint points[3] = {p, s, q};
    self->FBack->AddPolygon(points, 0, 2);
  } else {
    const TMeshPoint points[3] = {p, q, s};
    self->FFace->AddPolygon(points, 0, 2);
  }
}

// The pieces were cut on the flat page, so each belongs to exactly one tile; only here are their
// corners mapped onto the rolled shape. The flat points go along with the mapped ones, their z
// carrying the shade.
void TRollEffect2::DrawPieces(T2DSeparator* separator, bool back) {
  const bool colored = back && UseBackColor;
  // The roller decides the order in which cells are visited. The maps then turn separator indices
  // into tile indices, which differ when the page starts past the first tile.
  FRoller->ForEachCell(separator->Columns(), separator->Rows(), [&](int32_t c, int32_t r) {
    const TCell& cell = separator->CellRef(c, r);
    if (cell.PolygonCount == 0) return;
    TEffTile* tile = FController->GetTile(FColumnMap[size_t(c)], FRowMap[size_t(r)]);
    // A plain coloured back uses the same mesh flags as the black tiles; the shaded pieces need
    // both set.
    tile->BeginMesh(!colored, !colored);
    for (int32_t k = 0; k < cell.PolygonCount; ++k)
      FanPiece(cell, k, [&](const TMeshPoint& a, const TMeshPoint& b, const TMeshPoint& d) {
        const base::TVector3 ma = FRoller->MapPoint({a.x, a.y}), mb = FRoller->MapPoint({b.x, b.y}),
                             md = FRoller->MapPoint({d.x, d.y});
        const TEffPoint4 pa{ma.x, ma.y, ma.z, 1}, pb{mb.x, mb.y, mb.z, 1}, pd{md.x, md.y, md.z, 1};
        if (!colored) {
          tile->AddShadedTriangle3D(a, b, d, pa, pb, pd);
        } else {
          auto color = [&](float shade) {
            const uint32_t s = uint32_t(Nearest255(shade));
            // The division by 256 keeps each channel within its byte, so the shifts cannot spill
            // into a neighbour: red 200 at shade 128 gives 100, and at full shade 255 gives 199.
            return 0xFF000000u | (BackColor.Red * s / 256) << 16 | (BackColor.Green * s / 256) << 8 |
                   (BackColor.Blue * s / 256);
          };
          tile->AddColorTriangle3D(pa, pb, pd, color(a.z), color(b.z), color(d.z));
        }
      });
    tile->EndMesh();
  });
}

void TRollEffect2::Draw(TEffController* controller) {
  if (!controller) return;
  FController = controller;
  if (!FRoller) Setup(controller);
  if (!FFace || !FBack) return;
  const float axis = float(FStart + (FEnd - FStart) * Progress());
  FFace->Clear();
  FBack->Clear();
  // This makes the roller emit its strips through AddStripTriangle, so both separators must be
  // empty before it and are read only after it.
  FRoller->SetPosition(axis);
  DrawPieces(FFace, false);
  DrawPieces(FBack, true);
  FFace->Clear();
  FBack->Clear();
}

// ---- clock

TClockEffect::TClockEffect(bool mirror, float fx, float fy) : FX(fx), FY(fy), Mirror(mirror) {}

void TClockEffect::Dispose() {
  base::TObj::Free(FArrow);
  FArrow = nullptr;
  TDrawFilter::Dispose();
}

// The arrow's z is turned over to give the alpha, so 0 becomes 255. Mirroring is done in rectangle
// coordinates, before ToDevice: with Left 100 and Right 500, x 150 becomes 450. The centre is
// mirrored with the rest, so FX 0.25 ends up at three quarters of the width.
void TClockEffect::AddTriangle(void* owner, const TGenPoint& a, const TGenPoint& b, const TGenPoint& c) {
  auto* self = static_cast<TClockEffect*>(owner);
  const float flip = float(self->Rect.Left + self->Rect.Right);
  auto out = [&](TGenPoint p) {
    if (self->Mirror) p.x = flip - p.x;
    p.z = 255 - p.z;
    return self->ToDevice(p);
  };
  // Mirroring reverses the winding by itself, so the unmirrored case exchanges two corners and
  // both reach the sink with the same winding.
  if (self->Mirror)
    self->FSink->AddAlphaTriangle(out(a), out(b), out(c));
  else
    self->FSink->AddAlphaTriangle(out(a), out(c), out(b));
}

void TClockEffect::Draw(TEffController* controller) {
  if (!controller) return;
  if (!FArrow) {
    const double w = Rect.Right - Rect.Left, h = Rect.Bottom - Rect.Top;
    // The centre is cut to whole units: a width of 801 from 0 with FX 0.5 gives 400. The arrow is
    // built once and keeps this rectangle and smooth width until Dispose.
    FArrow = new TArrow(float(Rect.Top), float(h), float(Rect.Left), float(w),
                        float(TruncClamp(Rect.Left + w * FX, INT32_MIN, INT32_MAX)),
                        float(TruncClamp(Rect.Top + h * FY, INT32_MIN, INT32_MAX)), SmoothWidth);
    FArrow->Callback = &TClockEffect::AddTriangle;
    FArrow->Owner = this;
  }
  // The sink is held only while the mesh is open, because AddTriangle has no other way to reach
  // it.
  FSink = controller->GetSink();
  FSink->BeginMesh(true, false);
  try {
    FArrow->Sweep(float(Progress() * 2 * kPi));
  } catch (const std::exception&) {
    // A failed sweep leaves the frame without the clock; the mesh still closes.
  }
  FSink->EndMesh();
  FSink = nullptr;
}

// ---- broom

TBroomEffect::TBroomEffect(int32_t variant, float offset)
    : Offset(offset), Direction(((variant - 1) % 8 + 8) % 8 + 1) {
  // The direction wraps into 1 to 8 and the variants above 8 play it backwards: 9 is direction 1
  // reversed. The second modulo is for values below 1, whose remainder is negative in C++; 0 gives
  // direction 8.
  Reverse = variant > 8;
}

void TBroomEffect::Dispose() {
  base::TObj::Free(FBroom);
  FBroom = nullptr;
  TDrawFilter::Dispose();
}

void TBroomEffect::AddTriangle(void* owner, const TGenPoint& a, const TGenPoint& b, const TGenPoint& c) {
  auto* self = static_cast<TBroomEffect*>(owner);
  auto out = [&](TGenPoint p) {
    p.z = 255 - p.z;
    return self->ToDevice(p);
  };
  self->FSink->AddAlphaTriangle(out(a), out(b), out(c));
}

void TBroomEffect::Draw(TEffController* controller) {
  if (!controller) return;
  if (!FBroom) {
    FBroom = CreateBroom(Direction, float(Rect.Top), float(Rect.Bottom - Rect.Top), float(Rect.Left),
                         float(Rect.Right - Rect.Left), SmoothWidth, Offset);
    FBroom->Callback = &TBroomEffect::AddTriangle;
    FBroom->Owner = this;
    float start, end;
    // Start and length are stored once, so each frame only interpolates between them.
    FBroom->GetRange(start, end);
    FStart = start;
    FSweep = end - start;
  }
  const double p = Progress();
  FSink = controller->GetSink();
  FSink->BeginMesh(true, false);
  try {
    // Build calls AddTriangle for its triangles, so it must stand between BeginMesh and EndMesh. A
    // reversed broom runs from the end of its range back to the start.
    FBroom->Build(float(FStart + FSweep * (Reverse ? 1 - p : p)));
  } catch (const std::exception&) {
    // A failed fan leaves the frame without the broom; the mesh still closes.
  }
  FSink->EndMesh();
  FSink = nullptr;
}

// ---- overturn

TOverturnEffect::TOverturnEffect(int32_t variant, float curving, bool flipCentre, bool smooth)
    : TurnVariant(variant + (flipCentre ? 4 : 0)), Smooth(smooth), Curving(curving) {}

// Half a turn over the whole transition, from 0 to pi.
float TOverturnEffect::Angle() const {
  const float p = float(Progress());
  return float((Smooth ? SCurve(p) : p) * kPi);
}

// Brightness follows how squarely the slide faces the viewer: 255 when flat at either end, 100
// when edge-on halfway.
uint8_t TOverturnEffect::Shade() const {
  return uint8_t(Nearest255(std::fabs(std::cos(double(Angle()))) * 155 + 100));
}

void TOverturnEffect::Draw(TEffController* controller) {
  if (!controller) return;
  base::Assert(TurnVariant >= 1 && TurnVariant <= 8, "TOverturnEffect: variant " + std::to_string(TurnVariant));
  const double phi = Angle();
  BlankTiles(controller);
  const base::TRect page = controller->GetBounds();
  // Variants 5 to 8 are the same four turns about the centre: 6 gives v 2 with centre set.
  const int v = (TurnVariant - 1) % 4 + 1;
  const bool centre = TurnVariant > 4;
  const bool vertical = v <= 2;
  const double angle = (v == 1 || v == 3) ? -phi : phi;
  const double lo = vertical ? page.Left : page.Top, hi = vertical ? page.Right : page.Bottom;
  const double d = (hi - lo) / 2, mid = (hi + lo) / 2;
  // Changes sign once the slide is past edge-on, which keeps b from going negative. The low edge
  // therefore stays on the low side and the second half shows a slide unmirrored, tilted the
  // opposite way.
  const double sigma = std::fabs(angle) < kPi / 2 ? 1 : -1;
  const double e = std::sin(angle) * d * Curving * sigma, b = std::cos(angle) * d * sigma;
  // The far edge (right or bottom) and the near one (left or top).
  const double posHi = mid + b, posLo = mid - b;
  // About the centre the two edges move equally in opposite directions. Otherwise both are shifted
  // by the size of e, so one edge stays at 0 and neither goes below it: e of 100 gives 0 for the
  // far edge and 200 for the near one.
  const double zHi = centre ? -e : std::fabs(e) - e, zLo = centre ? e : e + std::fabs(e);
  const float shade = float(Shade());
  const double span = hi - lo;
  // Places a page point by its fraction along the turning axis, so corners shared by neighbouring
  // tiles land on the same spot and no gaps open. A page without extent uses fraction 0 instead of
  // dividing by zero.
  auto place = [&](float x, float y) {
    const double f = span != 0 ? ((vertical ? x : y) - lo) / span : 0;
    const double pos = posLo + f * (posHi - posLo), z = zLo + f * (zHi - zLo);
    return vertical ? TEffPoint4{float(pos), y, float(z), 1} : TEffPoint4{x, float(pos), float(z), 1};
  };
  for (int32_t r = 0; r < controller->Rows(); ++r)
    for (int32_t c = 0; c < controller->Columns(); ++c) {
      TEffTile* tile = controller->GetTile(c, r);
      const base::TRect& t = tile->Rect;
      if (!Meets(t, DeviceRect)) continue;
      const float l = float(t.Left), tp = float(t.Top), rt = float(t.Right), bt = float(t.Bottom);
      const TEffPoint tl{l, tp, shade}, tr{rt, tp, shade}, bl{l, bt, shade}, br{rt, bt, shade};
      tile->BeginMesh(true, true);
      tile->AddShadedTriangle3D(tl, tr, bl, place(l, tp), place(rt, tp), place(l, bt));
      tile->AddShadedTriangle3D(tr, br, bl, place(rt, tp), place(rt, bt), place(l, bt));
      tile->EndMesh();
    }
}

// ---- swap

TTwoSlidesEffect::TTwoSlidesEffect(int32_t variant, float depth, float width, float maxAngleDegrees)
    : SwapVariant(variant), Depth(depth), Width(width), MaxAngle(float(double(maxAngleDegrees) * kPi / 180)) {}

// Calls come in pairs, one for each slide, told apart only by the parity of Counter. The odd call
// blanks the tiles and the even one draws over it; a single extra or dropped call would exchange
// the roles.
void TTwoSlidesEffect::Draw(TEffController* controller) {
  if (!controller) return;
  ++Counter;
  const bool odd = (Counter & 1) != 0;
  const float p = float(Progress());
  const double s = SCurve(p);
  if (odd) BlankTiles(controller);
  const base::TRect bounds = controller->GetBounds();
  const double W = bounds.Right - bounds.Left, H = bounds.Bottom - bounds.Top;
  double a, b, t;
  // The odd call takes the slide with the larger t, and the two trade places at half time. At p
  // 0.25, s is 0.125: the odd call uses -W with t 0.875, the even one W with t 0.125. At p 0.75
  // the odd call uses W with 0.875 and the even one -W with 0.125.
  if ((p >= 0.5f) != odd) {
    a = -W, b = -H, t = 1 - s;
  } else {
    a = W, b = H, t = s;
  }
  const double e = std::fabs(H) * Depth;
  switch (SwapVariant) {
    case 1: b = 0; break;
    case 2: a = -a, b = 0; break;
    case 3: a = 0; break;
    case 4: a = 0, b = -b; break;
    default: base::AssertFail("TTwoSlidesEffect: variant " + std::to_string(SwapVariant));
  }
  // The sideways shift is zero at both t 0 and 1 and greatest halfway, where a Width of 0.5 moves
  // the slide by half its size. At t 0 the tilt is zero too, so the slide lies flat in place.
  const double slide = std::sin(t * kPi) * Width, l = std::sin(t * MaxAngle);
  // Distance from the edge that acts as hinge: the far edge for a positive direction, coordinate 0
  // for a negative one. An unused axis adds no tilt.
  auto swing = [&](double o, double v) { return o > 0 ? o - v : (o < 0 ? v : 0.0); };
  auto move = [&](float x, float y) {
    const double z = t * e + l * swing(a, x) + l * swing(b, y);
    return TEffPoint4{float(x + a * slide), float(y + b * slide), float(z), 1};
  };
  const double E = DeviceRect.Top + 0.33 * (DeviceRect.Bottom - DeviceRect.Top);
  const double bottom = DeviceRect.Bottom;
  for (int32_t r = 0; r < controller->Rows(); ++r)
    for (int32_t c = 0; c < controller->Columns(); ++c) {
      TEffTile* tile = controller->GetTile(c, r);
      const base::TRect& tr = tile->Rect;
      if (!Meets(tr, DeviceRect)) continue;
      const float l0 = float(tr.Left), t0 = float(tr.Top), r0 = float(tr.Right), b0 = float(tr.Bottom);
      tile->BeginMesh(true, true);
      tile->AddShadedTriangle3D({l0, t0, 255}, {r0, t0, 255}, {l0, b0, 255}, move(l0, t0), move(r0, t0),
                                move(l0, b0));
      tile->AddShadedTriangle3D({r0, t0, 255}, {r0, b0, 255}, {l0, b0, 255}, move(r0, t0), move(r0, b0),
                                move(l0, b0));
      // The sideways variants also get a reflection of the slide's lower part, folded about the
      // bottom edge. The test for a zero bottom protects the divisions in the shades.
      if ((SwapVariant == 1 || SwapVariant == 2) && b0 > E && bottom != 0) {
        // A tile crossing E is cut there, so the reflection starts at the same height in every
        // column.
        const float top = float(std::max<double>(t0, E));
        auto mirrored = [&](float x, float y) {
          TEffPoint4 m = move(x, y);
          m.y = float(2 * bottom - m.y);
          return m;
        };
        // The shade grows linearly with y. With Top 0 and Bottom 900, E is 297, where it is about
        // 0, and it reaches 128 at the bottom, so the reflection is brightest where it touches the
        // slide.
        const float shadeTop = float(top * 192 / bottom - 64), shadeBottom = float(b0 * 192 / bottom - 64);
        tile->AddShadedTriangle3D({l0, top, shadeTop}, {r0, top, shadeTop}, {l0, b0, shadeBottom},
                                  mirrored(l0, top), mirrored(r0, top), mirrored(l0, b0));
        tile->AddShadedTriangle3D({r0, top, shadeTop}, {r0, b0, shadeBottom}, {l0, b0, shadeBottom},
                                  mirrored(r0, top), mirrored(r0, b0), mirrored(l0, b0));
      }
      tile->EndMesh();
    }
}

}  // namespace zel::render
