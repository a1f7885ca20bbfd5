// The panel that hosts a windowed swap chain: a child of the draw device's
// window at the device's bounds; its paint has the device look again; its
// cursor and mouse messages reach the device's window in that window's
// coordinates; a TSysDeviceEx moves it with its bounds.
#include <gtest/gtest.h>

#include <mutex>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9Impl.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

using namespace platform;

struct TFormLog {
  std::vector<MSG> Messages;
  static LRESULT Proc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
    static_cast<TFormLog*>(self)->Messages.push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProc(h, m, w, l);
  }
};

struct TChanges {
  int Count = 0;
  base::TObj* Sender = nullptr;
  void On(base::TObj* sender) {
    ++Count;
    Sender = sender;
  }
};

class PanelTest : public RendererTest {
 protected:
  void Pump() {
    MSG m;
    while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) DispatchMessage(m);
  }
};

TEST_F(PanelTest, AChildAtTheBoundsThatPaintsAndPassesTheMouseOn) {
  TFormLog log;
  SetWindowProc(FWindow, {&TFormLog::Proc, &log});
  FDevice = base::MakeOwned<TTestDevice>(FWindow);
  FDevice->SetBounds(RECT{10, 8, 42, 40}, POINT{0, 0}, 0);
  TChanges changes;
  FDevice->SetOnChange(app::MethodOf<&TChanges::On>(&changes));
  FRenderer = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_NE(FRenderer, nullptr);
  auto* panel = FDevice->FindAttached<TWinPanel>();
  ASSERT_NE(panel, nullptr);
  std::u16string cls;
  ASSERT_TRUE(GetClassNameOf(panel->Handle(), cls));
  EXPECT_EQ(cls.substr(cls.size() - 9), u"TWinPanel");
  EXPECT_EQ(GetParent(panel->Handle()), FWindow);
  RECT r;
  panel->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{10, 8, 42, 40}));
  EXPECT_EQ(Renderer()->PanelOffset, base::Point(10, 8));
  app::T3DSurface* back = nullptr;
  ASSERT_TRUE(FRenderer->GetBackBuffer(back));
  int32_t w, h;
  back->GetSize(w, h);
  EXPECT_EQ(w, 32);
  EXPECT_EQ(h, 32);

  // The paint tells the draw device's owner to look again.
  EXPECT_TRUE(panel->NotYetPainted);
  Pump();
  int before = changes.Count;
  InvalidateRect(panel->Handle(), nullptr, true);
  Pump();
  EXPECT_FALSE(panel->NotYetPainted);
  EXPECT_EQ(changes.Count, before + 1);
  EXPECT_EQ(changes.Sender, FDevice.get());

  // Mouse positions move from the panel's client pixels to the window's.
  log.Messages.clear();
  SendMessage(panel->Handle(), WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 6));
  SendMessage(panel->Handle(), WM_MOUSEWHEEL, MAKEWPARAM(0, 120), MAKELPARAM(300, 400));
  SendMessage(panel->Handle(), WM_SETCURSOR, WPARAM(HandleValue(panel->Handle())), 1);
  ASSERT_EQ(log.Messages.size(), 3u);
  EXPECT_EQ(log.Messages[0].message, WM_LBUTTONDOWN);
  EXPECT_EQ(log.Messages[0].wParam, WPARAM(MK_LBUTTON));
  EXPECT_EQ(GET_X_LPARAM(log.Messages[0].lParam), 15);
  EXPECT_EQ(GET_Y_LPARAM(log.Messages[0].lParam), 14);
  // The wheel carries screen positions: passed on as they are.
  EXPECT_EQ(log.Messages[1].message, WM_MOUSEWHEEL);
  EXPECT_EQ(GET_X_LPARAM(log.Messages[1].lParam), 300);
  EXPECT_EQ(log.Messages[2].message, WM_SETCURSOR);

  // Drawn and presented into the panel's place in the window.
  ASSERT_TRUE(FRenderer->BeginScene());
  TRect all = base::Rect(0, 0, 32, 32);
  ASSERT_TRUE(FRenderer->Clear({&all, 1}, app::cfTarget, 1, 0xFF336699, 1));
  ASSERT_TRUE(FRenderer->EndScene());
  EXPECT_PIXEL(ReadBackBuffer()[0], 0xFF336699);
  EXPECT_TRUE(FRenderer->Present({&all, 1}, {&all, 1}, 1));
  FRenderer.reset();
  FDevice.reset();
  SetWindowProc(FWindow, {});
}

TEST_F(PanelTest, ASysDeviceExMovesItsPanelAndNamesItsMouseTarget) {
  auto device = base::MakeOwned<TSysDeviceEx>(FWindow);
  device->SetBounds(RECT{0, 0, 32, 24}, POINT{0, 0}, 0);
  FRenderer = FEngine->CreateRenderer(device.get(), Mode());
  ASSERT_NE(FRenderer, nullptr);
  ASSERT_NE(device->Panel, nullptr);
  EXPECT_EQ(device->Panel, device->FindAttached<TWinPanel>());
  device->SetBounds(RECT{4, 4, 20, 20}, POINT{0, 0}, 0);
  RECT r;
  device->Panel->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{4, 4, 20, 20}));
  // Present draws where the panel is now.
  EXPECT_EQ(Renderer()->PanelOffset, base::Point(4, 4));
  ASSERT_TRUE(FRenderer->BeginScene());
  TRect all = base::Rect(0, 0, 16, 16);
  ASSERT_TRUE(FRenderer->Clear({&all, 1}, app::cfTarget, 1, 0xFF20C040, 1));
  ASSERT_TRUE(FRenderer->EndScene());
  ASSERT_TRUE(FRenderer->Present({&all, 1}, {&all, 1}, 1));
  if (std::string(SDL_GetCurrentVideoDriver()) == "offscreen") {
    // The window's front buffer, read as the layer's context sees it.
    auto* layer = static_cast<platform::d3d9::impl::Device*>(Renderer()->Store->Device);
    uint8_t inside[4] = {}, before[4] = {};
    {
      std::lock_guard<std::recursive_mutex> g(platform::d3d9::impl::LayerLock());
      ASSERT_EQ(layer->Claim(static_cast<SDL_Window*>(NativeWindowOf(FWindow))), platform::d3d9::D3D_OK);
      glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
      glReadBuffer(GL_FRONT);
      glReadPixels(18, H - 1 - 18, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, inside);
      glReadPixels(2, H - 1 - 2, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, before);
      glReadBuffer(GL_BACK);
      layer->Unclaim();
    }
    EXPECT_EQ(inside[1], 0xC0) << "the moved panel's place";
    EXPECT_NE(before[1], 0xC0) << "outside the panel";
  }

  TFormLog log;
  HWND other = MakeWindow(200, 0, 40, 40);
  SetWindowProc(other, {&TFormLog::Proc, &log});
  device->Target = other;
  EXPECT_EQ(device->Panel->TargetWindow(), other);
  SendMessage(device->Panel->Handle(), WM_MOUSEMOVE, 0, MAKELPARAM(1, 2));
  ASSERT_EQ(log.Messages.size(), 1u);
  // (4 + 1, 4 + 2) of the window at (0, 0), seen from the one at (200, 0).
  EXPECT_EQ(GET_X_LPARAM(log.Messages[0].lParam), 5 - 200);
  EXPECT_EQ(GET_Y_LPARAM(log.Messages[0].lParam), 6);

  // The panel goes with the device and unlinks itself first.
  FRenderer.reset();
  device.reset();
  SetWindowProc(other, {});
  DestroyWindow(other);
}

}  // namespace
}  // namespace zel::render::testing
