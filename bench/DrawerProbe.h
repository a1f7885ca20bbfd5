#pragma once
// The drawer side's one-pixel read-back of the benchmarks: the centre pixel
// of the back buffer copied into a 1 x 1 target and read, inside the scene,
// so that the driver really draws every frame.
#include <cstdint>

#include "imaging/SysImage.h"
#include "render/DrawManager3D2.h"

namespace zel::bench {

class TDrawerProbe {
 public:
  void Make(render::T3DDrawer* drawer) {
    FDrawer = drawer;
    FTarget = base::MakeOwned<render::TRenderTargetTexture>(drawer->Screen(), 1, 1, false);
    FBitmap = base::MakeOwned<imaging::TDirectBitmap>(1, 1, imaging::PixelFormatA8R8G8B8);
  }
  void Free() {
    FTarget.reset();
    FBitmap.reset();
    FDrawer = nullptr;
  }
  uint32_t Read(int width, int height) {
    if (!FDrawer || !FTarget) return 0;
    app::T3DRenderer* r = FDrawer->Screen()->Renderer();
    app::T3DSurface* back = nullptr;
    if (!r || !r->GetBackBuffer(back)) return 0;
    app::T3DTexture* t = FTarget->GetTexture();
    if (!t) return 0;
    base::TRect centre = base::Rect(width / 2, height / 2, width / 2 + 1, height / 2 + 1), dot = base::Rect(0, 0, 1, 1);
    r->StretchRect(back, t->GetSurfaceLevel(0), {&centre, 1}, {&dot, 1}, 1);
    t->GetSurfaceLevel(0)->CopyToBitmap(FBitmap.get());
    return FBitmap->Row32(0)[0];
  }

 private:
  render::T3DDrawer* FDrawer = nullptr;
  base::TOwned<render::TRenderTargetTexture> FTarget;
  base::TOwned<imaging::TDirectBitmap> FBitmap;
};

}  // namespace zel::bench
