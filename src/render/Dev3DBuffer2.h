#pragma once
// A render-target texture of the screen, sized to a power of two at least as
// large as asked, pushed onto and popped off the screen's render-target
// stack; the drawer keeps two for masked viewports.
#include <cstdint>

#include "render/Dev3DApp2.h"

namespace zel::render {

// Kind 2 (A8R8G8B8) with alpha, kind 1 (X8R8G8B8) without; never uploaded.
class TRenderTargetTexture : public TCustomTexture {
 public:
  TRenderTargetTexture(T3DScreen* screen, int32_t width, int32_t height, bool withAlpha);
  void FillLevel0(imaging::TSysBitmap*) override {}
};

class TD3DBuffer : public base::TObj {
 public:
  TD3DBuffer(T3DScreen* screen, bool withAlpha) : Screen(screen), WithAlpha(withAlpha) {}
  void Dispose() override;

  // Keeps the rectangle (0, 0, width, height) and makes a new target for it.
  void SetSize(int32_t width, int32_t height);
  void Recreate();
  // n >= 0 pushes the target as the screen's render target; n < 0 pops it.
  bool SelectTarget(int32_t n);
  void FreeTarget();

  base::TOwned<TRenderTargetTexture> Target;
  TRect Rect;
  T3DScreen* Screen;
  bool WithAlpha;
};

}  // namespace zel::render
