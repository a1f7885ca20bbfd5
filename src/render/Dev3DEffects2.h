#pragma once
// The transition factory and the Direct3D effecter. CreateDrawFilter turns a
// slide's transition (class 1-18, variant, duration, parameters) into a draw
// filter. The effecter renders a slide into one of its two render targets;
// its tile controller (one tile over the screen) turns the triangles a
// filter emits into textured, alpha-blended triangles of the current target.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "base/qzTypes.h"
#include "render/Dev3DApp2.h"
#include "render/EffectParams.h"
#include "render/kxTriController.h"

namespace zel::render {

class TDeviceDrawer;
class TDrawFilter;
class TDrawItem;
class TCustomD3DEffecter;

// The custom-effect hook: (the slide, the custom-effect list, the
// parameters) gives a new filter, never nil. Filled by the show model at start-up.
using TCustomEffectProc = TDrawFilter* (*)(TDrawItem* slide, const std::u16string& text,
                                          const TEffectParams& params);
extern TCustomEffectProc CustomEffectHook;

// A new filter for the class and variant, never nil: variants a class's
// filter cannot take, classes outside 1-18 and the custom class without a
// hook give a cross-fade.
TDrawFilter* CreateEffectFilter(int32_t effectClass, int32_t variant, const TEffectParams& params,
                                TDrawItem* slide);
// Nil for a class of 0 or below; else the filter, storing the class, the
// variant and the parameters scaled to the rectangle, initialised with the
// rectangle, the duration and the smooth width in pixels.
TDrawFilter* CreateDrawFilter(const base::TRect& rect, int32_t effectClass, int32_t variant, double duration,
                              const TEffectParams& params, TDrawItem* slide);

namespace effecter_detail {

// The effecter's own render target: X8R8G8B8 without alpha, never uploaded.
class TRenderTargetTexture : public TCustomTexture {
 public:
  TRenderTargetTexture(T3DScreen* screen, int32_t width, int32_t height);
  void FillLevel0(imaging::TSysBitmap*) override {}
  void Upload() override {}
};

}  // namespace effecter_detail

class TD3DTriController : public TEffController {
 public:
  explicit TD3DTriController(TCustomD3DEffecter* effecter) : Effecter(effecter) {}
  TEffTile* CreateTile(const base::TRect& rect, base::TPoint index) override;
  // The effecter's effect rectangle.
  base::TRect GetRect() override;

  TCustomD3DEffecter* Effecter;
};

class TD3DTriTile : public TEffTile {
 public:
  TD3DTriTile(TEffController* controller, const base::TRect& rect, base::TPoint index,
              TCustomD3DEffecter* effecter)
      : TEffTile(controller, rect, index), Effecter(effecter) {}

  void BeginMesh(bool textured, bool colorModulated) override;
  void AddAlphaTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3) override;
  void AddColorTriangle(const TEffPoint& p1, const TEffPoint& p2, const TEffPoint& p3, uint32_t c1, uint32_t c2,
                        uint32_t c3) override;
  void AddShadedTriangle(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3, const TEffPoint& p1,
                         const TEffPoint& p2, const TEffPoint& p3) override;
  void AddColorTriangle3D(const TEffPoint4& p1, const TEffPoint4& p2, const TEffPoint4& p3, uint32_t c1,
                          uint32_t c2, uint32_t c3) override;
  void AddShadedTriangle3D(const TEffPoint& t1, const TEffPoint& t2, const TEffPoint& t3, const TEffPoint4& p1,
                           const TEffPoint4& p2, const TEffPoint4& p3) override;
  void EndMesh() override;

  TCustomD3DEffecter* Effecter;
  TVertexBuffer* Buffer = nullptr;  // open mesh, else nil

 private:
  void Shaded(const TEffPoint (&t)[3], const base::TVector3 (&p)[3]);
};

// What the effecter calls to draw a slide into its current target.
using TEffecterCallback = void (*)(TDeviceDrawer* drawer, TCustomD3DEffecter* effecter, const base::TRect& rect);

class TCustomD3DEffecter : public base::TObj {
 public:
  explicit TCustomD3DEffecter(T3DScreen* screen);
  void Dispose() override;

  virtual void CreateTargets() = 0;
  virtual void ReleaseTargets();
  // Makes the targets and the staging texture for the rectangle and one tile over it.
  virtual void SetBounds(const base::TRect& rect);

  // The draw rectangle of the current frame.
  void SetRect(const base::TRect& rect) { EffectRect = rect; }
  // Target 0 or 1.
  TCustomTexture* GetTarget(int32_t index);
  void SwapTargets() { CurrentTarget ^= 1; }
  // The slide drawn by the callback into the current target, its origin at
  // the drawn rectangle's top-left.
  void RenderSlide(bool edgeCopy, TEffecterCallback callback, TDeviceDrawer* drawer);
  // The same with the target's origin at the bounds' top-left; the
  // controller that draws through the target.
  TEffController* RenderSlideForFilter(bool edgeCopy, TEffecterCallback callback, TDeviceDrawer* drawer);
  // Copies the column right of and the row below the rectangle (target
  // pixels) from their neighbours inside it.
  void ExtendEdges(const base::TRect& rect);

  T3DScreen* Screen;
  base::TRect Bounds;
  bool Inited = false;
  base::TRect EffectRect;
  base::TOwned<TVertexBuffer> TexturedBuffer, PlainBuffer;
  base::TOwned<effecter_detail::TRenderTargetTexture> Staging;
  base::TOwned<TD3DTriController> Controller;
  base::TOwned<effecter_detail::TRenderTargetTexture> Targets[2];
  uint8_t CurrentTarget = 0;

 private:
  void Render(bool edgeCopy, TEffecterCallback callback, TDeviceDrawer* drawer, bool atBounds, uint32_t clear);
};

class TRenderTargetD3DEffecter : public TCustomD3DEffecter {
 public:
  using TCustomD3DEffecter::TCustomD3DEffecter;
  // Each target at CeilPowerOfTwo of the bounds' sides, made at once.
  void CreateTargets() override;
};

// Pieces of a staging copy: at most this long, at most this many per batch.
inline constexpr int32_t kStagingSize = 256;
inline constexpr int32_t kStagingBatch = 20;

}  // namespace zel::render
