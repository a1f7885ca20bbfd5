// The renderer on a real X server (run under xvfb-run): it opens windowed and
// in exclusive full screen (a borderless window at the monitor's size),
// presents, and recovers from a lost device and from a shared device that
// needs a reset. Skipped when no X display is reachable.
#include <gtest/gtest.h>

#include <SDL.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <thread>

#include "platform/d3d9/D3D9Test.h"
#include "render/RenderFixture.h"
#include "support/DisplayRequired.h"

namespace zel::render::testing {
namespace {

namespace d3dt = platform::d3d9::test;

class RendererX11 : public RendererTest {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      if (test::DisplayRequired()) FAIL() << "no X display, and one is required";
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    ASSERT_EQ(platform::WindowDriverName(), "x11");
  }

  // Takes and dispatches messages until the condition holds; false after a
  // generous limit, so that a broken desktop fails the test instead of hanging it.
  bool PumpUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      platform::MSG m;
      while (platform::PeekMessage(m, HWND{}, 0, 0, platform::PM_REMOVE)) {
        platform::TranslateMessage(m);
        platform::DispatchMessage(m);
      }
      PumpMainThread();
      SDL_Delay(5);
    }
    return true;
  }

  // A frame of one colour, read back before it is presented.
  void Frame(uint32_t color) {
    ASSERT_NE(FRenderer, nullptr);
    ASSERT_TRUE(FRenderer->BeginScene()) << int(FRenderer->LastError);
    TRect all = base::Rect(0, 0, 8192, 8192);
    ASSERT_TRUE(FRenderer->Clear({&all, 1}, app::cfTarget, 1, color, 1));
    ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF, W, H));
    ASSERT_TRUE(FRenderer->EndScene());
    auto px = ReadBackBuffer();
    ASSERT_GT(px.size(), size_t(W * 5));
    EXPECT_PIXEL(px[size_t(W + 1)], 0xFFFFFFFF);
    EXPECT_PIXEL(px[size_t(W * 5 + 5)], color);
    int32_t w, h;
    app::T3DSurface* back = nullptr;
    ASSERT_TRUE(FRenderer->GetBackBuffer(back));
    back->GetSize(w, h);
    TRect r = base::Rect(0, 0, w, h);
    ASSERT_TRUE(FRenderer->Present({&r, 1}, {&r, 1}, 1));
  }

  // Like the 3D screen: the renderer's owner drops it when its device goes.
  void Watch() { FRenderer->OnDeviceGone = app::OwnerCallbackOf<&RendererX11::Drop>(this); }
  void Drop() {
    ++FDropped;
    FRenderer.reset();
  }
  int FDropped = 0;
};

TEST_F(RendererX11, WindowedPresentsAndRecoversFromBothFaults) {
  MakeRenderer();
  Watch();
  SDL_Window* sdl = static_cast<SDL_Window*>(platform::NativeWindowOf(FWindow));
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  Frame(0xFF204060);

  // A lost device: the store goes, the owner drops the renderer, a new one draws.
  d3dt::InjectDeviceLost(Renderer()->Store->Device);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(FDropped, 1);
  EXPECT_EQ(FRenderer, nullptr);
  FQuad.reset();
  FRenderer = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_NE(FRenderer, nullptr);
  Watch();
  Frame(0xFF406080);

  // The shared device needs a reset: the check resets it on the main thread.
  auto* shared = Engine()->SharedDevice;
  ASSERT_NE(shared, nullptr);
  d3dt::InjectDeviceNotReset(shared);
  EXPECT_TRUE(FEngine->CheckDevice());
  EXPECT_EQ(d3dt::ResetCount(shared), 1);
  Frame(0xFF6080A0);
}

TEST_F(RendererX11, ThreadsExclusiveIsABorderlessWindowAtTheMonitorsSize) {
  app::TDisplayMode mode = Mode();
  // A window with a frame, which exclusive mode takes away for a while.
  platform::DestroyWindow(FWindow);
  FWindow = MakeWindow(100, 100, W, H, platform::WS_OVERLAPPEDWINDOW);
  SDL_Window* sdl = static_cast<SDL_Window*>(platform::NativeWindowOf(FWindow));
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
  MakeDevice(1);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  ASSERT_TRUE(Renderer()->Exclusive);
  Watch();
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
  int w = 0, h = 0;
  ASSERT_TRUE(PumpUntil([&] {
    SDL_GetWindowSize(sdl, &w, &h);
    return w == base::RectWidth(mode.MonitorRect) && h == base::RectHeight(mode.MonitorRect);
  })) << w << " x " << h;
  Frame(0xFF102030);

  // Lost: one windowed renderer over the monitor, which its first scene in
  // front drops, then exclusive again.
  d3dt::InjectDeviceLost(Renderer()->Store->Device);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(FDropped, 1);
  FQuad.reset();
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_FALSE(Renderer()->Exclusive);
  Watch();
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(FDropped, 2);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_TRUE(Renderer()->Exclusive);
  Watch();
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
  Frame(0xFF302010);

  // The shared device needs a reset, asked from the engine thread: drawing
  // goes on, and the main thread resets it.
  auto* shared = Engine()->SharedDevice;
  d3dt::InjectDeviceNotReset(shared);
  bool fromThread = false;
  std::thread([&] { fromThread = FEngine->CheckDevice(); }).join();
  EXPECT_TRUE(fromThread);
  ASSERT_TRUE(PumpUntil([&] { return d3dt::ResetCount(shared) == 1; }));
  Frame(0xFF203010);

  // Released, the window gets its border back.
  FQuad.reset();
  FRenderer.reset();
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_BORDERLESS);
}

}  // namespace
}  // namespace zel::render::testing
