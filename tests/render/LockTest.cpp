// Drawing pauses while the user's desktop is locked: the engine's device
// check says no, from the lock to the unlock. The null window backend injects
// the lock; the layer gets SDL's video from the test, as that backend starts none.
#include <gtest/gtest.h>

#include <SDL.h>

#include "platform/win/NullBackend.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

void PumpWindowMessages() {
  platform::MSG m;
  while (platform::PeekMessage(m, HWND{}, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(m);
  PumpMainThread();
}

TEST(DesktopLock, TheDeviceCheckSaysNoWhileTheDesktopIsLocked) {
  ASSERT_TRUE(UseBackend(TWindowBackend::Null));
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  {
    platform::d3d9::IDirect3D9* d3d = platform::d3d9::Direct3DCreate9(platform::d3d9::D3D_SDK_VERSION);
    ASSERT_NE(d3d, nullptr);
    auto engine = base::MakeOwned<T3DEngine9>(d3d);
    EXPECT_TRUE(engine->CheckDevice());
    platform::NullInjectSessionLock(true);
    PumpWindowMessages();
    EXPECT_FALSE(engine->CheckDevice());
    EXPECT_FALSE(engine->CheckDevice()) << "still locked";
    platform::NullInjectSessionLock(false);
    PumpWindowMessages();
    EXPECT_TRUE(engine->CheckDevice());
  }
  SDL_QuitSubSystem(SDL_INIT_VIDEO);
}

}  // namespace
}  // namespace zel::render::testing
