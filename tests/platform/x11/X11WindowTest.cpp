// A real SDL window on an X server (run under xvfb-run): it opens, reports its
// bounds, takes a key press injected through XTest and closes through the
// close request the desktop sends. Skipped when no X display is reachable.
#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <functional>
#include <vector>

#include "platform/win/WinAPI.h"
#include "platform/win/WinBackend.h"
#include "support/DisplayRequired.h"

// Xlib's macros (None, Bool...) come last, after everything they could clash with.
#include "platform/x11/X11Support.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>
#include <X11/keysym.h>

namespace zel::test {
namespace {

using namespace zel::platform;

// Tests the window system on SDL's x11 driver from both ends: input is injected over a separate X
// connection, and the outcome is read from logged messages, the window calls and SDL itself.
// Delivery through the server is asynchronous, so injected requests are flushed with XSync and
// then awaited with PumpUntil before anything is checked. A window's procedure holds a bare
// pointer to its TLog, so the log has to outlive the window. Injected pointer positions are screen
// coordinates, whereas mouse messages other than the wheel carry client ones.
struct TLog {
  std::vector<MSG> Messages;
  static LRESULT Proc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
    // The procedure is not given the time or the pointer position, so those stay empty and
    // predicates can rely only on the id and the two parameters.
    static_cast<TLog*>(self)->Messages.push_back(MSG{h, m, w, l, 0, {}});
    return DefWindowProc(h, m, w, l);
  }
  // Searches everything since creation; without a predicate the id alone decides.
  bool Has(UINT m, std::function<bool(const MSG&)> pred = nullptr) const {
    for (auto& x : Messages)
      if (x.message == m && (!pred || pred(x))) return true;
    return false;
  }
};

// Keeps an X connection of its own beside SDL's, which the tests use for injecting input and
// sending the close request.
class X11Window : public ::testing::Test {
 protected:
  void SetUp() override {
    const char* display = std::getenv("DISPLAY");
    // An empty DISPLAY counts as unset. FAIL and GTEST_SKIP both return from SetUp, so the test
    // body does not run, but TearDown still does.
    if (!display || !*display) {
      if (DisplayRequired()) FAIL() << "no X display, and one is required";
      GTEST_SKIP() << "no X display (run under xvfb-run)";
    }
    FDisplay = XOpenDisplay(nullptr);
    if (!FDisplay) {
      if (DisplayRequired()) FAIL() << "the X display " << display << " cannot be opened";
      GTEST_SKIP() << "the X display cannot be opened";
    }
    // Has to come before the window system starts, because SDL picks its driver when it
    // initializes; the 1 overrides a value already in the environment.
    setenv("SDL_VIDEODRIVER", "x11", 1);
    ASSERT_TRUE(StartWindowSystem(TWindowBackend::Sdl)) << SDL_GetError();
    ASSERT_EQ(WindowDriverName(), "x11");
  }
  void TearDown() override {
    // SetUp may have ended before either of these existed, so both are checked.
    if (WindowSystemRunning()) StopWindowSystem();
    if (FDisplay) XCloseDisplay(FDisplay);
  }

  // Takes and dispatches messages until the condition holds; false after a
  // generous limit, so a broken desktop fails the test instead of hanging it.
  bool PumpUntil(const std::function<bool()>& done) {
    auto limit = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    // The condition is tested first, so one that already holds returns true without any message
    // being taken.
    while (!done()) {
      if (std::chrono::steady_clock::now() > limit) return false;
      MSG m;
      // Empties the queue before the condition is tested again, so messages that arrived together
      // are all logged by then.
      while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
        TranslateMessage(m);
        DispatchMessage(m);
      }
      // Gives the server time to deliver without keeping the processor busy.
      SDL_Delay(5);
    }
    return true;
  }

  Display* FDisplay = nullptr;
};

TEST_F(X11Window, OpensReportsItsBoundsTakesAKeyAndCloses) {
  TLog log;
  WNDCLASS c;
  c.style = CS_DBLCLKS;
  c.lpszClassName = u"TKxForm";
  c.lpfnWndProc = {&TLog::Proc, &log};
  c.hCursor = LoadCursor(IDC_ARROW);
  ASSERT_NE(RegisterClass(c), 0);
  // A popup has no frame, so the 320 by 240 asked for is also the size of the SDL window.
  HWND h = CreateWindowEx(0, u"TKxForm", u"X11 test", WS_POPUP, 120, 80, 320, 240, HWND{}, nullptr);
  ASSERT_TRUE(IsWindow(h));
  ShowWindow(h, SW_SHOWNORMAL);

  auto sdl = static_cast<SDL_Window*>(NativeWindowOf(h));
  ASSERT_NE(sdl, nullptr);
  EXPECT_TRUE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) << "ready for the 3D layer";
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) != 0; }));
  RECT b;
  ASSERT_TRUE(GetWindowRect(h, b));
  EXPECT_EQ(b, (RECT{120, 80, 440, 320}));
  int x = 0, y = 0, w = 0, hgt = 0;
  SDL_GetWindowSize(sdl, &w, &hgt);
  EXPECT_EQ(w, 320);
  EXPECT_EQ(hgt, 240);
  // Without a window manager the place is the one asked for.
  ASSERT_TRUE(PumpUntil([&] {
    SDL_GetWindowPosition(sdl, &x, &y);
    return x == 120 && y == 80;
  }));

  // A key press through XTest, into the window that has the input focus.
  SetActiveWindow(h);
  // Puts the pointer at the window's centre, (280, 200) on the screen, since without a window
  // manager the input focus can depend on the window under the pointer.
  XTestFakeMotionEvent(FDisplay, -1, 120 + 160, 80 + 120, CurrentTime);
  XSync(FDisplay, False);
  // The key goes to whichever window has the focus, so it must not be sent before this holds.
  ASSERT_TRUE(PumpUntil([&] { return GetForegroundWindow() == h; })) << "the window never got the input focus";
  // XTest takes keycodes, which depend on the server's keyboard map, so the code is looked up from
  // the symbol.
  KeyCode a = XKeysymToKeycode(FDisplay, XK_a);
  XTestFakeKeyEvent(FDisplay, a, True, CurrentTime);
  XTestFakeKeyEvent(FDisplay, a, False, CurrentTime);
  XSync(FDisplay, False);
  // The release is the last part of the key press, so the key down and the character can be
  // checked without more waiting.
  ASSERT_TRUE(PumpUntil([&] { return log.Has(WM_KEYUP, [](const MSG& m) { return m.wParam == 'A'; }); }));
  EXPECT_TRUE(log.Has(WM_KEYDOWN, [](const MSG& m) { return m.wParam == 'A'; }));
  // The virtual key is 'A' with or without shift; the character that TranslateMessage makes is the
  // small letter, as no shift is held.
  EXPECT_TRUE(log.Has(WM_CHAR, [](const MSG& m) { return m.wParam == u'a'; }));

  // The desktop's close request, as the close button sends it.
  ASSERT_TRUE(SendCloseRequest(FDisplay, sdl));
  // The log leaves WM_CLOSE to DefWindowProc, which destroys the window.
  ASSERT_TRUE(PumpUntil([&] { return !IsWindow(h); }));
  EXPECT_TRUE(log.Has(WM_CLOSE));
  EXPECT_TRUE(log.Has(WM_DESTROY));
}

TEST_F(X11Window, MouseWheelStateAndDisplaysComeFromTheServer) {
  TLog log;
  WNDCLASS c;
  c.style = CS_DBLCLKS;
  c.lpszClassName = u"TMouse";
  c.lpfnWndProc = {&TLog::Proc, &log};
  ASSERT_NE(RegisterClass(c), 0);
  HWND h = CreateWindowEx(0, u"TMouse", u"", WS_POPUP | WS_VISIBLE, 200, 150, 300, 200, HWND{}, nullptr);
  auto sdl = static_cast<SDL_Window*>(detail::CurrentBackend()->NativeHandle(h));
  ASSERT_NE(sdl, nullptr);
  ASSERT_TRUE(PumpUntil([&] {
    int x = 0, y = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) && x == 200 && y == 150;
  }));

  // The offsets inside the window, 30 and 40, come back as the client position in the messages; on
  // the screen this is (230, 190).
  XTestFakeMotionEvent(FDisplay, -1, 200 + 30, 150 + 40, CurrentTime);
  XTestFakeButtonEvent(FDisplay, 1, True, CurrentTime);
  XTestFakeButtonEvent(FDisplay, 1, False, CurrentTime);
  XTestFakeButtonEvent(FDisplay, 4, True, CurrentTime);  // the wheel, one notch away from the user
  XTestFakeButtonEvent(FDisplay, 4, False, CurrentTime);
  XSync(FDisplay, False);
  // The wheel is injected last, so the move and the click before it are expected in the log once
  // it has arrived.
  ASSERT_TRUE(PumpUntil([&] { return log.Has(WM_MOUSEWHEEL); }));
  // The inner lambda copies x and y because it is used after this call has returned.
  auto at = [](int x, int y) { return [=](const MSG& m) { return GET_X_LPARAM(m.lParam) == x && GET_Y_LPARAM(m.lParam) == y; }; };
  EXPECT_TRUE(log.Has(WM_MOUSEMOVE, at(30, 40)));
  EXPECT_TRUE(log.Has(WM_LBUTTONDOWN, at(30, 40)));
  EXPECT_TRUE(log.Has(WM_LBUTTONUP, at(30, 40)));
  EXPECT_TRUE(log.Has(WM_MOUSEWHEEL, [](const MSG& m) {
    // The wheel message carries screen coordinates, hence 230 and 190 rather than 30 and 40; one
    // notch is 120, positive away from the user.
    return GET_WHEEL_DELTA_WPARAM(m.wParam) == 120 && GET_X_LPARAM(m.lParam) == 230 && GET_Y_LPARAM(m.lParam) == 190;
  }));
  POINT p;
  ASSERT_TRUE(GetCursorPos(p));
  EXPECT_EQ(p, (POINT{230, 190}));
  EXPECT_EQ(WindowFromPoint(p), h);

  SetWindowPos(h, HWND{}, 50, 60, 400, 300, SWP_NOZORDER | SWP_NOACTIVATE);
  SetWindowText(h, u"Caption \u00e9");
  // The server applies the move and the resize in its own time, so SDL's values are polled until
  // all four agree.
  ASSERT_TRUE(PumpUntil([&] {
    int x = 0, y = 0, w = 0, hh = 0;
    SDL_GetWindowPosition(sdl, &x, &y);
    SDL_GetWindowSize(sdl, &w, &hh);
    return x == 50 && y == 60 && w == 400 && hh == 300;
  }));
  // SDL keeps titles in UTF-8, where the accented letter takes two bytes.
  EXPECT_STREQ(SDL_GetWindowTitle(sdl), "Caption \xC3\xA9");
  RECT b;
  GetWindowRect(h, b);
  EXPECT_EQ(b, (RECT{50, 60, 450, 360})) << "the server's reports agree with what was set";

  SDL_Rect d;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &d), 0);
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), d.w);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), d.h);
  EXPECT_GE(GetScreenDeviceCaps(BITSPIXEL), 24);
  EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSX), 96);
  // Zero is accepted because SDL reports it when the refresh rate is unknown.
  EXPECT_GE(GetScreenDeviceCaps(VREFRESH), 0);
  DestroyWindow(h);
  // A destroyed handle no longer leads to a native window.
  EXPECT_EQ(detail::CurrentBackend()->NativeHandle(h), nullptr);
}

}  // namespace
}  // namespace zel::test
