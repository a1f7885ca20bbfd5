/*
 * Holds one render-target texture for a rectangle. A new size drops the old target and makes the
 * next at once, and SelectTarget pushes it on the screen or pops it.
 */
#include "render/Dev3DBuffer2.h"

#include "base/qzTypes.h"

namespace zel::render {

namespace {
// 300 gives 512 and 256 stays 256; zero or less gives 0.
int32_t PowerOfTwo(int32_t n) { return n > 0 ? static_cast<int32_t>(base::CeilPowerOfTwo(uint32_t(n))) : 0; }
}  // namespace

TRenderTargetTexture::TRenderTargetTexture(T3DScreen* screen, int32_t width, int32_t height, bool withAlpha)
    : TCustomTexture(screen) {
  SetSize(width, height);
  SetKind(withAlpha ? app::tk32AlphaTarget : app::tk32Target);
}

void TD3DBuffer::Dispose() {
  FreeTarget();
  base::TObj::Dispose();
}

void TD3DBuffer::SetSize(int32_t width, int32_t height) {
  Rect = base::Rect(0, 0, width, height);
  Recreate();
}

void TD3DBuffer::Recreate() {
  FreeTarget();
  Target = base::MakeOwned<TRenderTargetTexture>(Screen, PowerOfTwo(Rect.Right), PowerOfTwo(Rect.Bottom),
                                                 WithAlpha);
  Target->GetTexture();
}

bool TD3DBuffer::SelectTarget(int32_t n) {
  if (!Screen) return false;
  // With no target nothing is pushed, so a false result must not be followed by a pop.
  if (n >= 0) return Target && Screen->SetRenderTarget(Target.get());
  return Screen->SetRenderTarget(nullptr);
}

void TD3DBuffer::FreeTarget() { Target.reset(); }

}  // namespace zel::render
