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
    for (int32_t id : {feDestroyed, feKey}) Events().AddHandler(id, base::EventHandlerOf<&TClosingForm::On>(this));
  }
  void CloseQuery(int32_t& action) override { action = caFree; }
  void On(base::TObj*, int32_t id, void* param) {
    if (id == feDestroyed) {
      *Freed = true;
      return;
    }
    auto* k = static_cast<TKeybordData*>(param);
    Keys.push_back(std::to_string(k->Kind) + " " + std::to_string(k->Key));
  }
  bool* Freed = nullptr;
  std::vector<std::string> Keys;
};

class X11Form : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    if (!display || !*display) GTEST_SKIP() << "no X display (run under xvfb-run)";
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) GTEST_SKIP() << "the X display cannot be opened";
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

}  // namespace
}  // namespace zel::test
