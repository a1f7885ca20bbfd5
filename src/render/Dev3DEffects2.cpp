/*
 * Turns a transition's class, variant and parameters into a draw filter, and gives filters a
 * Direct3D target and mesh to work with. SetBounds has to come first: it makes both targets, the
 * staging texture and the controller's tile. For a frame, SetRect gives the area, a render call
 * draws a slide into the current target, and the tile then takes triangles between BeginMesh and
 * EndMesh. The two vertex buffers belong to the effecter; a tile only borrows one while its mesh
 * is open.
 */
#include "render/Dev3DEffects2.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qzExceptions.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawFilter2.h"

namespace zel::render {
namespace {

constexpr int32_t kCustomEffectClass = 18;

// A shade of 128 gives 0xFF808080; values outside 0 to 255 are clamped first, so no channel spills
// into its neighbour.
uint32_t Gray(float shade) {
  const uint32_t g = uint32_t(TruncClamp(shade, 0, 255));
  return 0xFF000000u | g << 16 | g << 8 | g;
}

int32_t PowerOfTwo(int32_t n) { return n > 0 ? static_cast<int32_t>(base::CeilPowerOfTwo(uint32_t(n))) : 0; }

}  // namespace

TCustomEffectProc CustomEffectHook = nullptr;

// ---- the factory

TDrawFilter* CreateEffectFilter(int32_t c, int32_t v, const TEffectParams& params, TDrawItem* slide) {
  switch (c) {
    case 1: {
      auto* f = new TRandomFilter(params.MosaicDX, params.MosaicDY, params.Seed);
      // The scale is the spread up to 99; from 100 on it jumps to 1000.
      f->Spread = params.MosaicScale < 100 ? float(params.MosaicScale) : 1000.0f;
      return f;
    }
    case 3: return new TClockEffect(v == 2, 0.5f, 0.5f);
    // The centre arrives in percent and leaves as a fraction: 25 gives 0.25.
    case 4: return new TCircleFilter(v == 1, float(params.CenterX / 100.0), float(params.CenterY / 100.0));
    case 5: {
      auto* f = new TRhombFilter(0.5f, 0.5f);
      f->Reverse = v == 1;
      return f;
    }
    case 6: {
      auto* f = new TSquareFilter(0.5f, 0.5f);
      f->Reverse = v == 1;
      return f;
    }
    case 7: {
      TDrawFilter* f = nullptr;
      if (v == 1 || v == 2) f = new THLines(0.5f, 0.5f);
      else if (v == 3 || v == 4) f = new TVLines(0.5f, 0.5f);
      else return new TAlphaFilter();
      // Variants work in pairs, 1 and 2 on THLines, 3 and 4 on TVLines, and the odd one of each
      // pair is reversed.
      f->Reverse = v == 1 || v == 3;
      return f;
    }
    case 8:
    case 10: return new TDiagLines(c, v);
    case 9:
      switch (v) {
        case 1: return new THLines(0, 0);
        case 2: return new THLines(1, 0);
        case 3: return new TVLines(0, 0);
        case 4: return new TVLines(0, 1);
        default: return new TAlphaFilter();
      }
    case 11:
      if (v < 1 || v > 16) return new TAlphaFilter();
      return new TBroomEffect(v, params.BroomOffset);
    case 12:
    case 13:
      // Push and slide know four directions; the others would start with the
      // new slide shown and move it out.
      if (v < 1 || v > 4) return new TAlphaFilter();
      return c == 12 ? static_cast<TDrawFilter*>(new TPushFilter(v)) : new TSlideFilter(v);
    case 14:
    case 15: {
      // Variants the roll has no direction for would fail on every frame.
      if (TRollEffect2::DirectionOf(c, v) == 0) return new TAlphaFilter();
      auto* f = new TRollEffect2(c, v);
      f->RollVariants = params.RollVariants != 0;
      // Expected in pixels here. CreateDrawFilter has already multiplied it by the width; a direct
      // caller of this factory has to do that itself.
      f->Diameter = TruncClamp(params.RollDiameter, INT32_MIN, INT32_MAX);
      f->UseBackColor = params.RollUseBackColor != 0;
      f->BackColor = params.RollBackColor;
      f->Is3D = params.Roll3D != 0;
      f->Curving = params.RollCurving;
      return f;
    }
    case 16: {
      // The 4 is added for the range check only. With FlipCenter, variant 4 gives 8 and passes
      // while 5 gives 9 and becomes a cross-fade; without it variants up to 8 pass. The filter
      // gets the plain variant and the flag.
      const int32_t turn = v + (params.FlipCenter ? 4 : 0);
      if (v < 1 || turn > 8) return new TAlphaFilter();
      return new TOverturnEffect(v, params.FlipCurving, params.FlipCenter != 0, params.FlipSmooth != 0);
    }
    case 17:
      if (v < 1 || v > 4) return new TAlphaFilter();
      return new TTwoSlidesEffect(v, params.SwapDepth, params.SwapWidth, params.SwapMaxAngle);
    case kCustomEffectClass:
      if (CustomEffectHook) return CustomEffectHook(slide, params.CustomEffects, params);
      return new TAlphaFilter();
    default: return new TAlphaFilter();
  }
}

TDrawFilter* CreateDrawFilter(const base::TRect& rect, int32_t effectClass, int32_t variant, double duration,
                              const TEffectParams& params, TDrawItem* slide) {
  if (effectClass <= 0) return nullptr;
  const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  // Scaling works on a copy, so the caller's parameters can be used again for another rectangle
  // without being scaled twice.
  TEffectParams scaled = params;
  scaled.RollDiameter = static_cast<float>(double(scaled.RollDiameter) * w);
  // The offset is a share of the mean of both sides: 0.1 on 800 x 600 gives 0.1 * 1400 * 0.5 = 70
  // pixels.
  scaled.BroomOffset = static_cast<float>(double(scaled.BroomOffset) * (double(w) + h) * 0.5);
  TDrawFilter* filter = CreateEffectFilter(effectClass, variant, scaled, slide);
  // Class, variant and parameters are in place before Init runs, so its code can read them.
  filter->EffectClass = effectClass;
  filter->Variant = variant;
  filter->Params = scaled;
  // In single precision: 0.01 of 800 pixels is 8.
  filter->Init(rect, duration, float(TruncClamp(float(w) * params.SmoothLineWidth, 0, INT32_MAX)));
  return filter;
}

// ---- targets, controller and tile

namespace effecter_detail {
TRenderTargetTexture::TRenderTargetTexture(T3DScreen* screen, int32_t width, int32_t height)
    : TCustomTexture(screen) {
  SetSize(width, height);
  SetKind(app::tk32Target);
}
}  // namespace effecter_detail

TEffTile* TD3DTriController::CreateTile(const base::TRect& rect, base::TPoint index) {
  return new TD3DTriTile(this, rect, index, Effecter);
}

base::TRect TD3DTriController::GetRect() { return Effecter->EffectRect; }

// The target is looked up here, once per mesh, so SwapTargets has to be called before the mesh is
// opened to have an effect on it. Meshes cannot be nested: the tile has room for one open buffer.
void TD3DTriTile::BeginMesh(bool textured, bool colorModulated) {
  base::Assert(Buffer == nullptr, "TD3DTriTile.BeginMesh: a mesh is open");
  if (textured) {
    Buffer = Effecter->TexturedBuffer.get();
    TCustomTexture* target[1] = {Effecter->GetTarget(Effecter->CurrentTarget)};
    Buffer->Lock(target);
  } else {
    Buffer = Effecter->PlainBuffer.get();
    Buffer->Lock({});
  }
  Buffer->MeshMode = colorModulated;
}

// Draws a piece of the target in place: a vertex's x and y serve both as position and as texture
// coordinates, and its z carries the alpha. A z of 128 gives the colour 0x80000000. Without an
// open mesh the triangle is dropped.
void TD3DTriTile::AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) {
  if (!Buffer) return;
  const base::TRect& b = Effecter->Bounds;
  base::TVector3 pos[3];
  TStageCoords tex[3] = {};
  uint32_t colors[3];
  const TEffPoint* in[3] = {&p1, &p2, &p3};
  for (int i = 0; i < 3; ++i) {
    float x = in[i]->x, y = in[i]->y;
    // Vertices on the screen's left or top edge reach past it, so the edge is covered.
    if (x == float(b.Left)) x -= 2;
    if (y == float(b.Top)) y -= 2;
    pos[i] = {x, y, 0};
    // Taken after the shift, so a vertex moved from x 0 to -2 also gets texture coordinate -2 and
    // the picture keeps its scale.
    tex[i].Stage[0] = {x, y};
    colors[i] = uint32_t(TruncClamp(in[i]->z, 0, 255)) << 24;
  }
  // BeginMesh locks a plain mesh with no textures, and the triangle then passes zero texture
  // stages.
  Buffer->AddTriangle(pos, tex, colors, Buffer->Textures.empty() ? 0 : 1);
}

void TD3DTriTile::AddColorTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3, uint32_t c1,
                                   uint32_t c2, uint32_t c3) {
  if (!Buffer) return;
  const base::TVector3 pos[3] = {{p1.x, p1.y, 0}, {p2.x, p2.y, 0}, {p3.x, p3.y, 0}};
  TStageCoords tex[3] = {};
  Buffer->AddTriangle(pos, tex, {c1, c2, c3}, 0);
}

// Common end of the flat and the 3D shaded triangles. The t points say where to read the target
// and, in z, how bright to draw; the p points say where the vertices land. Gray sets full alpha,
// so unlike AddAlphaTriangle the z here darkens and does not fade.
void TD3DTriTile::Shaded(const TEffPoint (&t)[3], const base::TVector3 (&p)[3]) {
  if (!Buffer) return;
  TStageCoords tex[3] = {};
  uint32_t colors[3];
  for (int i = 0; i < 3; ++i) {
    // Source points lose the tile's index: in a tile of index (1, 0), x 64 becomes 63.
    tex[i].Stage[0] = {t[i].x - float(Index.X), t[i].y - float(Index.Y)};
    colors[i] = Gray(t[i].z);
  }
  Buffer->AddTriangle(p, tex, colors, Buffer->Textures.empty() ? 0 : 1);
}

void TD3DTriTile::AddShadedTriangle(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3,
                                    const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) {
  Shaded({t1, t2, t3}, {{p1.x, p1.y, 0}, {p2.x, p2.y, 0}, {p3.x, p3.y, 0}});
}

void TD3DTriTile::AddColorTriangle3D(const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3, uint32_t c1,
                                     uint32_t c2, uint32_t c3) {
  if (!Buffer) return;
  const base::TVector3 pos[3] = {{p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}, {p3.x, p3.y, p3.z}};
  TStageCoords tex[3] = {};
  Buffer->AddTriangle(pos, tex, {c1, c2, c3}, 0);
}

void TD3DTriTile::AddShadedTriangle3D(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3,
                                      const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3) {
  Shaded({t1, t2, t3}, {{p1.x, p1.y, p1.z}, {p2.x, p2.y, p2.z}, {p3.x, p3.y, p3.z}});
}

void TD3DTriTile::EndMesh() {
  base::Assert(Buffer != nullptr, "TD3DTriTile.EndMesh: no mesh is open");
  TVertexBuffer* b = Buffer;
  // Cleared before Unlock, so the tile can open a new mesh even if Unlock throws.
  Buffer = nullptr;
  b->Unlock();
  // The mode lasts until Unlock has run and is then cleared for the buffer's next user.
  b->MeshMode = false;
}

// ---- effecter

TCustomD3DEffecter::TCustomD3DEffecter(T3DScreen* screen) : Screen(screen) {
  TexturedBuffer = base::MakeOwned<TVertexBuffer>(screen);
  PlainBuffer = base::MakeOwned<TVertexBuffer>(screen);
}

void TCustomD3DEffecter::Dispose() {
  ReleaseTargets();
  TexturedBuffer.reset();
  PlainBuffer.reset();
  Controller.reset();
  Staging.reset();
  base::TObj::Dispose();
}

void TCustomD3DEffecter::ReleaseTargets() {
  Targets[0].reset();
  Targets[1].reset();
  // GetTarget, RenderSlide and RenderSlideForFilter assert on this flag, so they fail until
  // SetBounds has run again.
  Inited = false;
}

void TCustomD3DEffecter::SetBounds(const base::TRect& rect) {
  ReleaseTargets();
  Bounds = rect;
  CreateTargets();
  Staging = base::MakeOwned<effecter_detail::TRenderTargetTexture>(Screen, kStagingSize, kStagingSize);
  Staging->GetTexture();
  // The controller outlives a change of bounds; only its grid is built anew.
  if (!Controller) Controller = base::MakeOwned<TD3DTriController>(this);
  // Two grid lines each way enclose a single tile.
  const float xs[2] = {float(rect.Left), float(rect.Right)}, ys[2] = {float(rect.Top), float(rect.Bottom)};
  Controller->Build(xs, ys);
  // Set last: if a step above throws, the effecter stays marked as not ready.
  Inited = true;
}

TCustomTexture* TCustomD3DEffecter::GetTarget(int32_t index) {
  base::Assert(Inited, "Effecter not Inited");
  base::Assert(index == 0 || index == 1, "TCustomD3DEffecter.GetTarget: index " + std::to_string(index));
  return Targets[index].get();
}

// Draws the part of EffectRect that the current target can hold, and does nothing if that is
// empty. The callback gets this part in screen coordinates; the origin given to the push maps it
// to target pixels.
void TCustomD3DEffecter::Render(bool edgeCopy, TEffecterCallback callback, TDeviceDrawer* drawer, bool atBounds,
                                uint32_t clear) {
  TCustomTexture* t = Targets[CurrentTarget].get();
  if (!t) return;
  // The target reaches from the bounds' corner over its whole power-of-two size, so bounds of 800
  // x 600 give an area of 1024 x 1024.
  const base::TRect r0 = base::Rect(Bounds.Left, Bounds.Top, Bounds.Left + t->TextureWidth,
                                    Bounds.Top + t->TextureHeight);
  base::TRect r;
  if (!base::IntersectRect(r, r0, EffectRect)) return;
  // With bounds at 0 and a drawn rectangle starting at x 100, that column lands in target column
  // 100 when atBounds is set, else in column 0.
  const int32_t ox = atBounds ? r0.Left : r.Left, oy = atBounds ? r0.Top : r.Top;
  // Compared after a failed push to see whether it left an entry behind. A rise from 2 to 3 is
  // popped; an unchanged 2 is not, so the caller's own target stays. A rise from 0 to 1 is also
  // left alone.
  const int32_t depth = Screen->GetTargetDepth();
  if (!Screen->SetRenderTargetAt(t, ox, oy)) {
    // A push that failed half-way is taken back.
    if (Screen->GetTargetDepth() > std::max(depth, 1)) Screen->SetRenderTarget(nullptr);
    return;
  }
  // Pops on leaving the block, also when the callback throws, so the stack of targets stays
  // balanced.
  struct TPop {
    T3DScreen* S;
    ~TPop() { S->SetRenderTarget(nullptr); }
  };
  {
    TPop pop{Screen};
    Screen->Clear(clear, true);
    if (callback) callback(drawer, this, r);
  }
  // Runs after the pop, when the target is no longer being drawn to and can be copied. Taking off
  // the origin used for the push turns the rectangle into target pixels.
  if (edgeCopy) ExtendEdges(base::Rect(r.Left - ox, r.Top - oy, r.Right - ox, r.Bottom - oy));
}

void TCustomD3DEffecter::RenderSlide(bool edgeCopy, TEffecterCallback callback, TDeviceDrawer* drawer) {
  base::Assert(Inited, "Effecter not Inited");
  Render(edgeCopy, callback, drawer, false, CurrentTarget == 0 ? 0x0000FF00u : 0x000000FFu);
}

TEffController* TCustomD3DEffecter::RenderSlideForFilter(bool edgeCopy, TEffecterCallback callback,
                                                         TDeviceDrawer* drawer) {
  base::Assert(Inited, "Effecter not Inited");
  Render(edgeCopy, callback, drawer, true, 0x00808080u);
  // Returned even if nothing was drawn, for instance when the effect rectangle misses the target.
  return Controller.get();
}

// Repeats the last column and row one pixel outwards, so filtering at the edge blends with the
// same colour and not with the cleared ground. Pieces go from the target to the staging texture
// and back, gathered in batches to save calls; the target is never copied straight onto itself.
void TCustomD3DEffecter::ExtendEdges(const base::TRect& rect) {
  TCustomTexture* t = Targets[CurrentTarget].get();
  app::T3DRenderer* renderer = Screen->Renderer();
  app::T3DTexture* target = t ? t->GetTexture() : nullptr;
  app::T3DTexture* staging = Staging ? Staging->GetTexture() : nullptr;
  if (!renderer || !target || !staging) return;
  app::T3DSurface* ts = target->GetSurfaceLevel(0);
  app::T3DSurface* ss = staging->GetSurfaceLevel(0);
  if (!ts || !ss) return;
  std::vector<base::TRect> fromTarget, toStaging, fromStaging, toTarget;
  base::TRect free = base::Rect(0, 0, kStagingSize, kStagingSize);
  // The four lists describe the same pieces by index and must grow together. Once both copies are
  // made the staging area is free again. The renderer is fetched anew for each copy, and a null
  // one skips it.
  auto flush = [&] {
    if (!fromTarget.empty()) {
      const int32_t n = static_cast<int32_t>(fromTarget.size());
      if (Screen->Renderer()) Screen->Renderer()->StretchRect(ts, ss, fromTarget, toStaging, n);
      if (Screen->Renderer()) Screen->Renderer()->StretchRect(ss, ts, fromStaging, toTarget, n);
    }
    fromTarget.clear();
    toStaging.clear();
    fromStaging.clear();
    toTarget.clear();
    free = base::Rect(0, 0, kStagingSize, kStagingSize);
  };
  // A piece goes to the free area's top-left, which then loses the piece's
  // width when it is narrower than high, else its height.
  auto add = [&](const base::TRect& src, const base::TRect& dst) {
    const int32_t w = src.Right - src.Left, h = src.Bottom - src.Top;
    // Callers cut their pieces to 256 pixels at most, so a piece that does not fit now will fit
    // the emptied area.
    if (w > free.Right - free.Left || h > free.Bottom - free.Top) flush();
    const base::TRect at = base::Rect(free.Left, free.Top, free.Left + w, free.Top + h);
    fromTarget.push_back(src);
    toStaging.push_back(at);
    fromStaging.push_back(at);
    toTarget.push_back(dst);
    // A 1 x 256 strip uses up one column and a 256 x 1 strip one row, so strips of either kind lie
    // close together.
    if (w < h)
      free.Left += w;
    else
      free.Top += h;
    if (int32_t(fromTarget.size()) >= kStagingBatch) flush();
  };
  int32_t right = rect.Right;
  // An empty rectangle, or one that already reaches the texture's right side, gets no extra
  // column.
  if (rect.Right < t->TextureWidth && rect.Right > rect.Left) {
    // An edge 600 pixels high goes in pieces of 256, 256 and 88.
    for (int32_t y = rect.Top; y < rect.Bottom; y += kStagingSize) {
      const int32_t y1 = std::min(y + kStagingSize, rect.Bottom);
      add(base::Rect(rect.Right - 1, y, rect.Right, y1), base::Rect(rect.Right, y, rect.Right + 1, y1));
    }
    // The row below now runs one pixel further and fills the corner as well.
    ++right;
  }
  // The row takes the new column's corner pixel: the column is copied first.
  flush();
  if (rect.Bottom < t->TextureHeight && rect.Bottom > rect.Top) {
    for (int32_t x = rect.Left; x < right; x += kStagingSize) {
      const int32_t x1 = std::min(x + kStagingSize, right);
      add(base::Rect(x, rect.Bottom - 1, x1, rect.Bottom), base::Rect(x, rect.Bottom, x1, rect.Bottom + 1));
    }
  }
  flush();
}

void TRenderTargetD3DEffecter::CreateTargets() {
  const int32_t w = PowerOfTwo(Bounds.Right - Bounds.Left), h = PowerOfTwo(Bounds.Bottom - Bounds.Top);
  // Both targets get the same size, so SwapTargets can change between them without further set-up.
  for (auto& t : Targets) {
    t = base::MakeOwned<effecter_detail::TRenderTargetTexture>(Screen, w, h);
    t->GetTexture();
  }
}

}  // namespace zel::render
