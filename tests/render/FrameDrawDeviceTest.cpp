// The frame draw device on a frame form: its bounds follow the control and its
// ancestors, the factory hook makes one only under a frame form's root, a
// left press clicks, and a renderer on its device draws off screen into the
// form's surface.
#include <gtest/gtest.h>

#include "app/winApplication.h"
#include "render/RenderFixture.h"
#include "render/winFrameDrawDevice.h"
#include "widgets/kxFramePanels.h"
#include "widgets/winFrameForms.h"

namespace zel::render::testing {
namespace {

using namespace platform;

// Gives each test a shown form with a panel at (20, 10) in it. The expected coordinates in the
// tests are sums that start from this position, so moving the panel here changes them all.
class FrameDrawDevice : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseBackend(TWindowBackend::Sdl)) << "no SDL video";
    FrameForm = static_cast<widgets::TWinFrameForm*>(widgets::CreateWinFrameForm(nullptr));
    Form = FrameForm->Form();
    Form->SetFormStyle(0);
    Form->SetBounds({60, 40, 260, 190});
    Form->Show();
    Pump();
    Panel = widgets::AllocFramePanel(Form->RootControl()->CreateChildFrame(), nullptr);
    Panel->SetPosition(20, 10);
    Panel->SetSize(120, 100);
  }
  void TearDown() override {
    // The tests release neither the panel nor the devices they create under it; the form is the
    // only thing freed here.
    base::TObj::Free(FrameForm);
    Pump();
  }
  void Pump() {
    for (int i = 0; i < 3; ++i) PumpMainThread();
  }
  // The pointers start null because gtest runs TearDown even when the backend check in SetUp has
  // failed.
  widgets::TWinFrameForm* FrameForm = nullptr;
  widgets::TWinForm* Form = nullptr;
  widgets::TFramePanel* Panel = nullptr;
};

// Every change goes through the controls, and the same draw device pointer is then asked for its
// bounds, so the test shows that updates reach a device already handed out.
TEST_F(FrameDrawDevice, TheBoundsFollowTheControlAndItsParentPanel) {
  TLogLines log;
  app::TFrameControl* made = FrameDrawDeviceHook(Panel->CreateChildFrame(), "view", nullptr);
  auto* device = dynamic_cast<TWinFrameDrawDevice*>(made);
  ASSERT_NE(device, nullptr) << "under a frame form's root the hook makes one";
  EXPECT_EQ(device->Name, "view");
  device->SetPosition(5, 6);
  device->SetSize(40, 30);
  app::TDrawDevice* d = device->GetDrawDevice();
  ASSERT_NE(d, nullptr);
  EXPECT_EQ(d->Window(), Form->GetWindowHandle());
  EXPECT_EQ(device->GetDrawDevice(), d) << "made once";
  POINT origin{0, 0};
  ClientToScreen(Form->GetWindowHandle(), origin);
  // Bounds are relative to the form's client area: panel (20, 10) plus control (5, 6) gives (25,
  // 16), and the 40 by 30 size gives (65, 46). The client origin is kept separately, in screen
  // coordinates.
  EXPECT_EQ(d->GetBounds(), (RECT{25, 16, 65, 46}));
  EXPECT_EQ(d->GetClientOrigin(), origin);
  EXPECT_EQ(log.Count(u"TWinFrameDrawDevice.UpdateBounds:= " + base::IntToStrW(origin.x) + u", " +
                      base::IntToStrW(origin.y) + u", 40, 30"),
            1);
  Panel->SetPosition(30, 10);  // the parent panel moves: tag 10 of an ancestor
  // The left edge becomes 30 + 5 = 35; the size is unchanged, so the right edge moves along to 75.
  EXPECT_EQ(d->GetBounds(), (RECT{35, 16, 75, 46}));
  device->SetSize(50, 30);
  EXPECT_EQ(d->GetBounds(), (RECT{35, 16, 85, 46}));
  device->SetFullScreen(true);
  EXPECT_EQ(d->GetFlag(), 1);
  // The form's window moves: the root's tag 10 moves the origin.
  Form->SetBounds({80, 40, 280, 190});
  Pump();
  POINT moved{0, 0};
  ClientToScreen(Form->GetWindowHandle(), moved);
  EXPECT_EQ(d->GetClientOrigin(), moved);
  // The form's left edge went from 60 to 80 at the same size, so the client origin shifts by
  // exactly 20.
  EXPECT_EQ(moved.x, origin.x + 20);
}

TEST_F(FrameDrawDevice, OutsideAFrameFormTheHookPassesOn) {
  // This root belongs to no form, so the test has to free it itself.
  auto* loose = new app::TRootControl(new widgets::TRootFrame());
  app::TDrawFrame* f = loose->CreateChildFrame();
  EXPECT_EQ(FrameDrawDeviceHook(f, "x", nullptr), nullptr) << "the previous hook (none) decides";
  EXPECT_EQ(f->Handler(), nullptr);
  base::TObj::Free(loose);
}

TEST_F(FrameDrawDevice, ALeftPressWhileNothingIsCapturedClicks) {
  auto* device = static_cast<TWinFrameDrawDevice*>(FrameDrawDeviceHook(Panel->CreateChildFrame(), "", nullptr));
  struct TClicks : app::TEventHandler {
    // The comparison adds 1 for event 13 and 0 for others, so unrelated events do not disturb the
    // count.
    void HandleEvent(app::TFrameControl*, int32_t value, void*) override { Count += value == 13; }
    int Count = 0;
  };
  auto clicks = base::MakeOwned<TClicks>();
  device->Events()->Subscribe(13, clicks.get());
  // One record is sent three times with a single field changed between calls, so each count shows
  // which field blocked the click or let it through.
  app::TFrameMouseData m;
  m.Kind = 1;
  m.Button = 4;
  device->DoMouseEvent(m);
  EXPECT_EQ(clicks->Count, 0) << "the right button";
  m.Button = 1;
  m.Captured = 1;
  device->DoMouseEvent(m);
  EXPECT_EQ(clicks->Count, 0) << "another frame holds the capture";
  m.Captured = 0;
  device->DoMouseEvent(m);
  EXPECT_EQ(clicks->Count, 1);
}

TEST_F(FrameDrawDevice, ARendererOnItsDeviceDrawsIntoTheFormsSurface) {
  auto engine = CreateDirect3D9Engine();
  if (!engine) GTEST_SKIP() << "no OpenGL 3.3 core context";
  auto* device = static_cast<TWinFrameDrawDevice*>(FrameDrawDeviceHook(Panel->CreateChildFrame(), "3d", nullptr));
  device->SetPosition(10, 10);
  device->SetSize(32, 24);
  Pump();
  app::TDisplayMode mode;
  ASSERT_TRUE(engine->GetAdapterMode(mode, 0));
  auto renderer = engine->CreateRenderer(device->GetDrawDevice(), mode);
  ASSERT_NE(renderer, nullptr);
  ASSERT_EQ(renderer->LastError, app::e3dOk);
  EXPECT_EQ(device->GetDrawDevice()->FindAttached<TWinPanel>(), nullptr) << "no panel: the window carries no swap chain";
  ASSERT_TRUE(renderer->BeginScene());
  // The value is ARGB; the surface checks below compare only the colour part, 0x20C040.
  ASSERT_TRUE(renderer->Clear({}, app::cfTarget, 1, 0xFF20C040, 0));
  ASSERT_TRUE(renderer->EndScene());
  ASSERT_TRUE(renderer->Present({}, {}, 0));
  EXPECT_EQ(device->Device()->Presents(), 1);
  // The surface is read only after pumping, while the device counts the present straight away.
  Pump();
  widgets::TWinSurface* s = Form->RootFrame()->Surface();
  // The device sits at (30, 20) of the client area: panel (20, 10) + (10, 10).
  for (auto p : {base::Point(30, 20), base::Point(61, 43), base::Point(45, 30)})
    EXPECT_PIXEL(s->PixelAt(p.X, p.Y), 0x20C040u) << p.X << ", " << p.Y;
  EXPECT_NE(s->PixelAt(62, 30), 0x20C040u) << "right of the 3D area";
  EXPECT_NE(s->PixelAt(29, 30), 0x20C040u);
  // The renderer draws on a device that lives under the form, so it is released before TearDown
  // frees the form.
  renderer.reset();
}

}  // namespace
}  // namespace zel::render::testing
