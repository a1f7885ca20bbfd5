// A form of the application framework as a real SDL window on an X server
// (run under xvfb-run): it opens, reports its bounds, takes a key press as
// form event 20 and closes through its close message. Skipped without a display.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "app/Units.h"
#include "app/kxForms.h"
#include "app/winApplication.h"
#include "app/winForms.h"
#include "platform/win/WinAPI.h"
#include "support/DisplayRequired.h"

// Xlib's macros (None, Bool...) come last, after everything they could clash with.
#include "platform/x11/X11Support.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zel::test {
namespace {

using namespace zel::app;
using namespace zel::platform;

class TClosingForm : public TKxForm {
 public:
  TClosingForm() : TKxForm(&WinFormControllerFactory) {
    for (int32_t id : {feDestroyed, feKey, feAdjustBounds})
      Events().AddHandler(id, base::EventHandlerOf<&TClosingForm::On>(this));
  }
  void CloseQuery(int32_t& action) override { action = caFree; }
  void On(base::TObj*, int32_t id, void* param) {
    if (id == feDestroyed) {
      *Freed = true;
      return;
    }
    if (id == feAdjustBounds) {
      // Keeps the width it allows, whatever the desktop asks.
      RECT& r = static_cast<TAdjustBoundsData*>(param)->Bounds;
      Adjusts.push_back(r);
      if (AllowedWidth > 0) r.right = r.left + AllowedWidth;
      return;
    }
    auto* k = static_cast<TKeybordData*>(param);
    Keys.push_back(std::to_string(k->Kind) + " " + std::to_string(k->Key));
  }
  bool* Freed = nullptr;
  std::vector<std::string> Keys;
  std::vector<RECT> Adjusts;
  int32_t AllowedWidth = 0;
};

// The size of an SDL window's X window, as the X server has it.
bool XSize(Display* display, SDL_Window* window, unsigned& width, unsigned& height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  Window root;
  int x, y;
  unsigned border, depth;
  return XGetGeometry(display, info.info.x11.window, &root, &x, &y, &width, &height, &border, &depth) != 0;
}

bool XResize(Display* display, SDL_Window* window, unsigned width, unsigned height) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  XResizeWindow(display, info.info.x11.window, width, height);
  XSync(display, False);
  return true;
}

class X11Form : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) {
      if (DisplayRequired()) FAIL() << "no X display, and one is required";
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) {
      if (DisplayRequired()) FAIL() << "the X display " << display << " cannot be opened";
      GTEST_SKIP() << "the X display cannot be opened";
    }
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(app::InitUnits(TWindowBackend::Sdl)) << SDL_GetError();
    FStarted = true;
    ASSERT_EQ(WindowDriverName(), "x11");
    App = CreateApplication();
    App->Initialize();
  }
  void TearDown() override {
    if (Form && !FormFreed) base::TObj::Free(Form);
    if (App) {
      if (!App->Finalized()) App->Finalize();
      base::TObj::Free(App);
    }
    if (FStarted) app::DoneUnits();
    if (FDisplay) XCloseDisplay(FDisplay);
  }

  // Handles messages until the condition holds; false after a generous
  // limit, so a broken desktop fails the test instead of hanging it.
  bool PumpUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      App->ProcessMessages();
      SDL_Delay(5);
    }
    return true;
  }

  Display* FDisplay = nullptr;
  bool FStarted = false;
  TKxApplication* App = nullptr;
  TClosingForm* Form = nullptr;
  bool FormFreed = false;
};

TEST_F(X11Form, OpensReportsItsBoundsTakesAKeyAndClosesThroughItsCloseMessage) {
  Form = new TClosingForm;
  Form->Freed = &FormFreed;
  Form->SetFormStyle(0);  // no frame: the X window is the whole form
  Form->SetBounds({140, 90, 460, 330});
  Form->SetCaption(u"Form on X");
  Form->Show();
  HWND h = Form->Controller().GetHandle();
  auto sdl = static_cast<SDL_Window*>(NativeWindowOf(h));
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) && x == 140 && y == 90;
  })) << "the window never appeared where it was put";
  int w = 0, hh = 0;
  SDL_GetWindowSize(sdl, &w, &hh);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(hh, 240);
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Form on X");
  EXPECT_EQ(Form->Bounds(), (RECT{140, 90, 460, 330}));
  EXPECT_TRUE(Form->Visible());
  RECT client;
  Form->GetClientRect(client);
  EXPECT_EQ(client, (RECT{0, 0, 320, 240}));

  // A key press through XTest, into the window that has the input focus.
  Form->Controller().Activate();
  XTestFakeMotionEvent(FDisplay, -1, 140 + 160, 90 + 120, CurrentTime);
  XSync(FDisplay, False);
  ASSERT_TRUE(PumpUntil([&] { return Form->IsActive(); })) << "the window never got the input focus";
  KeyCode a = XKeysymToKeycode(FDisplay, XK_a);
  XTestFakeKeyEvent(FDisplay, a, True, CurrentTime);
  XTestFakeKeyEvent(FDisplay, a, False, CurrentTime);
  XSync(FDisplay, False);
  ASSERT_TRUE(PumpUntil([&] { return !Form->Keys.empty() && Form->Keys.back() == "0 65"; }));
  EXPECT_EQ(Form->Keys.front(), "1 65") << "event 20: a key down of virtual key 'A'";
  EXPECT_NE(std::find(Form->Keys.begin(), Form->Keys.end(), "2 97"), Form->Keys.end()) << "and its character";

  // The desktop's close request, as the close button sends it: the form frees
  // itself through its release message.
  ASSERT_TRUE(SendCloseRequest(FDisplay, sdl));
  ASSERT_TRUE(PumpUntil([&] { return FormFreed; }));
  EXPECT_FALSE(IsWindow(h));
  Form = nullptr;
}

// Sized from outside (as a window manager does when its frame is dragged):
// a form with a sizing frame has its adjust event first and keeps what that
// allows; a form without one keeps its size.
TEST_F(X11Form, TheDesktopSizesAFormOnlyAsItsFrameAndAdjustEventAllow) {
  Form = new TClosingForm;
  Form->Freed = &FormFreed;
  Form->SetFormStyle(1);  // a sizing frame; no window manager here draws one
  Form->SetBounds({100, 80, 400, 300});
  Form->Show();
  HWND h = Form->Controller().GetHandle();
  auto sdl = static_cast<SDL_Window*>(NativeWindowOf(h));
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  const RECT before = Form->Bounds();
  Form->AllowedWidth = 250;
  Form->Adjusts.clear();  // the form's own bounds pass the event too
  ASSERT_TRUE(XResize(FDisplay, sdl, 360, 260));
  ASSERT_TRUE(PumpUntil([&] { return !Form->Adjusts.empty(); })) << "no adjust event for the desktop's size";
  EXPECT_EQ(Form->Adjusts[0].Width(), 360 + before.Width() - 300) << "the size the desktop asked for";
  unsigned w = 0, hh = 0;
  ASSERT_TRUE(PumpUntil([&] { return XSize(FDisplay, sdl, w, hh) && w == 250 - (before.Width() - 300) && hh == 260; }))
      << "the window shows the width its adjust event allowed: " << w << " x " << hh;
  EXPECT_EQ(Form->Bounds().Width(), 250);

  // Without a sizing frame the desktop's size is taken back.
  Form->SetFormStyle(0);
  const RECT fixed = Form->Bounds();
  ASSERT_TRUE(PumpUntil([&] { return XSize(FDisplay, sdl, w, hh) && int(w) == fixed.Width(); }));
  const size_t adjusts = Form->Adjusts.size();
  ASSERT_TRUE(XResize(FDisplay, sdl, 180, 170));
  ASSERT_TRUE(PumpUntil([&] { return XSize(FDisplay, sdl, w, hh) && int(w) == fixed.Width() && int(hh) == fixed.Height(); }))
      << w << " x " << hh;
  EXPECT_EQ(Form->Bounds(), fixed);
  EXPECT_EQ(Form->Adjusts.size(), adjusts);
}

}  // namespace
}  // namespace zel::test
