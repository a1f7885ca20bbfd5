#pragma once
// The fixture of the real-window tests that run the application framework:
// the X server of DISPLAY opened beside SDL's x11 driver, the framework's units
// and an application. Without a display the test is skipped (failed when one
// is required).
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>

#include "app/Units.h"
#include "app/winApplication.h"
#include "platform/win/WinAPI.h"
#include "support/DisplayRequired.h"

// Xlib's macros (None, Bool...) come last, after everything they could clash with.
#include "platform/x11/X11Support.h"

namespace zel::test {

class X11AppTest : public ::testing::Test {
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
    ASSERT_TRUE(app::InitUnits(platform::TWindowBackend::Sdl)) << SDL_GetError();
    FStarted = true;
    ASSERT_EQ(platform::WindowDriverName(), "x11");
    InitMoreUnits();
    App = app::CreateApplication();
    App->Initialize();
  }
  void TearDown() override {
    if (FStarted) FreeWindows();
    if (App) {
      if (!App->Finalized()) App->Finalize();
      base::TObj::Free(App);
    }
    if (FStarted) {
      DoneMoreUnits();
      app::DoneUnits();
    }
    if (FDisplay) XCloseDisplay(FDisplay);
  }

  // The units a test needs beside the framework's, and their end.
  virtual void InitMoreUnits() {}
  virtual void DoneMoreUnits() {}
  // Frees what the test made, before the application ends.
  virtual void FreeWindows() {}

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
  app::TKxApplication* App = nullptr;
};

}  // namespace zel::test
