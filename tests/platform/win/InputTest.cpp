// Outside input turned into messages: keys with their key data, text, mouse
// buttons with double clicks, the wheel, capture, cursors and activation.
#include "WinFixture.h"

namespace zel::test {
namespace {

// Gives each test a shown top-level window whose messages are recorded in R. Tests inject input,
// call Drain to have it handled, and then look at what was recorded.
class Input : public WinFixture {
 protected:
  void SetUp() override {
    WinFixture::SetUp();
    Window = Make(R);
    ShowWindow(Window, SW_SHOW);
    // Handles and forgets the messages of creating and showing, so that the counts in the tests
    // start from nothing.
    Drain();
    R.Clear();
  }
  std::vector<TRecorded> Keys() const {
    return R.Of({WM_KEYDOWN, WM_KEYUP, WM_SYSKEYDOWN, WM_SYSKEYUP, WM_CHAR, WM_SYSCHAR});
  }
  std::vector<TRecorded> Mouse() const {
    return R.Of({WM_MOUSEMOVE, WM_LBUTTONDOWN, WM_LBUTTONUP, WM_LBUTTONDBLCLK, WM_RBUTTONDOWN, WM_RBUTTONUP,
                 WM_RBUTTONDBLCLK, WM_MBUTTONDOWN, WM_MBUTTONUP});
  }
  // Injects press and release without draining, so several clicks can wait in the queue together.
  void Click(int button, int x, int y) {
    NullInjectMouseButton(Window, button, true, x, y);
    NullInjectMouseButton(Window, button, false, x, y);
  }
  TRecorder R;
  HWND Window{};
};

// The key data is 32 bits wide with the release flag on top; unsigned, it can be masked without a
// sign getting in the way.
uint32_t Data(const TRecorded& m) { return static_cast<uint32_t>(m.L); }

// The repeat bit tells whether the key was down before the message: clear on the first press, set
// on the repeat and on the release, which has the up bit as well.
TEST_F(Input, KeyDataCarriesRepeatReleaseAndTransitionBits) {
  NullInjectKey(Window, 'A', true);
  NullInjectKey(Window, 'A', true, true);
  NullInjectKey(Window, 'A', false);
  Drain();
  auto k = Keys();
  ASSERT_EQ(k.size(), 3u);
  EXPECT_EQ(k[0].Message, WM_KEYDOWN);
  EXPECT_EQ(k[0].W, static_cast<WPARAM>('A'));
  // The low word is the repeat count.
  EXPECT_EQ(Data(k[0]) & 0xFFFF, 1u);
  EXPECT_EQ(Data(k[0]) & (KF_REPEAT_BIT | KF_UP_BIT), 0u);
  EXPECT_EQ(Data(k[1]) & (KF_REPEAT_BIT | KF_UP_BIT), KF_REPEAT_BIT);
  EXPECT_EQ(k[2].Message, WM_KEYUP);
  EXPECT_EQ(Data(k[2]) & (KF_REPEAT_BIT | KF_UP_BIT), KF_REPEAT_BIT | KF_UP_BIT);
}

// Alt makes a key a system key, unless Ctrl is held too. F10 is one even without Alt, and then the
// Alt bit stays clear.
TEST_F(Input, AltCombinationsAreSystemKeys) {
  struct TCase {
    std::vector<uint8_t> Held;
    uint8_t Key;
    UINT Down, Up;
    bool AltBit;
  };
  const TCase cases[] = {
      {{VK_LMENU}, 'X', WM_SYSKEYDOWN, WM_SYSKEYUP, true},
      {{VK_RMENU}, VK_F4, WM_SYSKEYDOWN, WM_SYSKEYUP, true},
      {{VK_LCONTROL, VK_LMENU}, 'X', WM_KEYDOWN, WM_KEYUP, true},  // Ctrl+Alt is no menu key
      {{}, VK_F10, WM_SYSKEYDOWN, WM_SYSKEYUP, false},
      {{VK_LSHIFT}, 'X', WM_KEYDOWN, WM_KEYUP, false},
  };
  for (const auto& c : cases) {
    R.Handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      if (m == WM_SYSKEYDOWN) return 0;  // keep Alt+F4 from closing the window here
      return std::nullopt;
    };
    // The held keys go down first and their messages are dropped, so that Keys() holds just the
    // press and release of the tested key.
    for (uint8_t h : c.Held) NullInjectKey(Window, h, true);
    Drain();
    R.Clear();
    NullInjectKey(Window, c.Key, true);
    NullInjectKey(Window, c.Key, false);
    Drain();
    auto k = Keys();
    ASSERT_EQ(k.size(), 2u) << int(c.Key);
    EXPECT_EQ(k[0].Message, c.Down) << int(c.Key);
    EXPECT_EQ(k[1].Message, c.Up) << int(c.Key);
    EXPECT_EQ((Data(k[0]) & KF_ALTDOWN_BIT) != 0, c.AltBit) << int(c.Key);
    // The held keys are released again, or they would still be down in the next case.
    for (uint8_t h : c.Held) NullInjectKey(Window, h, false);
    Drain();
    R.Clear();
  }
}

TEST_F(Input, AltAloneIsASystemKeyAndModifiersComeAsTheirCommonCode) {
  NullInjectKey(Window, VK_LMENU, true);
  NullInjectKey(Window, VK_LMENU, false);
  NullInjectKey(Window, VK_RCONTROL, true);
  NullInjectKey(Window, VK_RSHIFT, true);
  Drain();
  auto k = Keys();
  ASSERT_EQ(k.size(), 4u);
  EXPECT_EQ(k[0].Message, WM_SYSKEYDOWN);
  // The window gets the common code; the side shows in the extended bit and in GetKeyState of the
  // left and right codes.
  EXPECT_EQ(k[0].W, VK_MENU);
  EXPECT_EQ(k[1].Message, WM_SYSKEYUP);
  EXPECT_EQ(k[2].W, VK_CONTROL);
  EXPECT_TRUE(Data(k[2]) & KF_EXTENDED_BIT) << "the right Ctrl is an extended key";
  EXPECT_EQ(k[3].W, VK_SHIFT);
  // A negative state means down; the right Ctrl and Shift were not released.
  EXPECT_LT(GetKeyState(VK_RCONTROL), 0);
  EXPECT_LT(GetKeyState(VK_RSHIFT), 0);
  EXPECT_GE(GetKeyState(VK_LSHIFT), 0);
  EXPECT_LT(GetKeyState(VK_SHIFT), 0);
}

// The four keys are all injected before the first is handled. The handler still sees Shift down
// for the first A and up for the second, so GetKeyState follows the message being handled, not the
// newest input.
TEST_F(Input, KeyStateFollowsTheMessagesAsTheyAreTaken) {
  std::vector<bool> shiftAtA;
  R.Handler = [&](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_KEYDOWN && w == 'A') shiftAtA.push_back(GetKeyState(VK_SHIFT) < 0);
    return std::nullopt;
  };
  NullInjectKey(Window, VK_LSHIFT, true);
  NullInjectKey(Window, 'A', true);
  NullInjectKey(Window, VK_LSHIFT, false);
  NullInjectKey(Window, 'A', true, true);
  Drain();
  EXPECT_EQ(shiftAtA, (std::vector<bool>{true, false}));
  EXPECT_LT(GetAsyncKeyState('A'), 0);
  NullInjectKey(Window, VK_CAPITAL, true);
  NullInjectKey(Window, VK_CAPITAL, false);
  Drain();
  // The low bit is the toggle state and outlasts the release of the key.
  EXPECT_EQ(GetKeyState(VK_CAPITAL) & 1, 1) << "Caps Lock toggles";
}

// Ctrl+letter, Return and Escape get their WM_CHAR from the key down. Plain letters do not, or
// they would come twice, once from the key and once from the text input.
TEST_F(Input, TranslateMakesTheCharactersTextInputLeavesOut) {
  NullInjectKey(Window, VK_LCONTROL, true);
  NullInjectKey(Window, 'C', true);
  NullInjectKey(Window, 'C', false);
  NullInjectKey(Window, VK_LCONTROL, false);
  NullInjectKey(Window, VK_RETURN, true);
  NullInjectKey(Window, VK_ESCAPE, true);
  NullInjectKey(Window, 'Q', true);  // its text comes from text input
  Drain();
  auto chars = R.Of({WM_CHAR});
  ASSERT_EQ(chars.size(), 3u);
  // Ctrl+C is the control code 3, the letter's place in the alphabet.
  EXPECT_EQ(chars[0].W, 3u);
  EXPECT_EQ(chars[1].W, 13u);
  EXPECT_EQ(chars[2].W, 27u);
  auto k = Keys();
  // Entry 0 is the press of Ctrl.
  EXPECT_EQ(k[1].Message, WM_KEYDOWN);
  EXPECT_EQ(k[2].Message, WM_CHAR) << "the character follows its key down";
}

TEST_F(Input, TextArrivesAsCharactersWithSurrogatePairs) {
  NullInjectText(Window, u"a\u00e9\U0001F600");
  NullInjectKey(Window, VK_LMENU, true);
  NullInjectText(Window, u"x");
  Drain();
  auto c = R.Of({WM_CHAR, WM_SYSCHAR});
  // Four code units for the first text, as U+1F600 takes two (0xD83D, 0xDE00), and one for the x.
  ASSERT_EQ(c.size(), 5u);
  EXPECT_EQ(c[0].W, u'a');
  EXPECT_EQ(c[1].W, 0xE9u);
  EXPECT_EQ(c[2].W, 0xD83Du);
  EXPECT_EQ(c[3].W, 0xDE00u);
  // With Alt held, text comes as a system character.
  EXPECT_EQ(c[4].Message, WM_SYSCHAR);
  EXPECT_TRUE(Data(c[4]) & KF_ALTDOWN_BIT);
}

TEST_F(Input, KeysGoToTheFocusWindow) {
  TRecorder child;
  HWND c = Make(child, WS_CHILD | WS_VISIBLE, {10, 10, 50, 50}, Window);
  // The key below is injected at the top-level window and still reaches the child, because the
  // child has the focus.
  SetFocus(c);
  EXPECT_EQ(R.Of({WM_KILLFOCUS}).size(), 1u);
  NullInjectKey(Window, 'K', true);
  Drain();
  EXPECT_EQ(child.Count(WM_KEYDOWN), 1u);
  EXPECT_EQ(R.Count(WM_KEYDOWN), 0u);
}

TEST_F(Input, MouseButtonsCarryTheButtonStateAndClientPoint) {
  NullInjectKey(Window, VK_LSHIFT, true);
  NullInjectMouseButton(Window, 1, true, 15, 25);
  NullInjectMouseButton(Window, 2, true, 16, 25);
  NullInjectMouseButton(Window, 1, false, 17, 25);
  NullInjectMouseMove(Window, 18, 26);
  Drain();
  auto m = Mouse();
  ASSERT_EQ(m.size(), 4u);
  EXPECT_EQ(m[0].Message, WM_LBUTTONDOWN);
  // The button state is the one after the event: a press includes its own button, and the release
  // further down no longer does.
  EXPECT_EQ(m[0].W, MK_LBUTTON | MK_SHIFT);
  EXPECT_EQ(GET_X_LPARAM(m[0].L), 15);
  EXPECT_EQ(GET_Y_LPARAM(m[0].L), 25);
  EXPECT_EQ(m[1].Message, WM_RBUTTONDOWN);
  EXPECT_EQ(m[1].W, MK_LBUTTON | MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(m[2].Message, WM_LBUTTONUP);
  EXPECT_EQ(m[2].W, MK_RBUTTON | MK_SHIFT);
  EXPECT_EQ(m[3].Message, WM_MOUSEMOVE);
  POINT p;
  GetCursorPos(p);
  // The client area starts at (104, 126) on the screen: the window is at (100, 100), with a frame
  // of 4 and a caption of 22.
  EXPECT_EQ(p, (POINT{104 + 18, 126 + 26})) << "the pointer of the in-memory screen moved";
}

// Both limits are inclusive: a gap of 500 and a distance of 2 pixels still count, 501 or 3 do not.
TEST_F(Input, DoubleClicksNeedTheClassStyleTimeAndPlace) {
  struct TCase {
    const char* Name;
    uint64_t Gap;
    int Dx;
    UINT Second;
  };
  const TCase cases[] = {
      {"quick, in place", 300, 0, WM_LBUTTONDBLCLK},
      {"quick, 2 pixels off", 500, 2, WM_LBUTTONDBLCLK},
      {"too late", 501, 0, WM_LBUTTONDOWN},
      {"too far", 100, 3, WM_LBUTTONDOWN},
  };
  for (const auto& c : cases) {
    // Moves the clock far on, so that the first click cannot pair with the last one of the case
    // before.
    Now += 10000;
    Click(1, 50, 50);
    Drain();
    Now += c.Gap;
    Click(1, 50 + c.Dx, 50);
    Drain();
    auto m = R.Of({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
    ASSERT_EQ(m.size(), 2u) << c.Name;
    EXPECT_EQ(m[0].Message, WM_LBUTTONDOWN) << c.Name;
    EXPECT_EQ(m[1].Message, c.Second) << c.Name;
    R.Clear();
  }
  // A third quick click starts anew.
  Now += 10000;
  Click(1, 5, 5);
  Click(1, 5, 5);
  Click(1, 5, 5);
  Drain();
  auto m = R.Of({WM_LBUTTONDOWN, WM_LBUTTONDBLCLK});
  ASSERT_EQ(m.size(), 3u);
  // The double click has used up the first two clicks, so the third has no partner.
  EXPECT_EQ(m[2].Message, WM_LBUTTONDOWN);

  TRecorder plain;
  HWND p = Make(plain, WS_POPUP | WS_VISIBLE, {0, 0, 50, 50}, HWND{}, u"TPlain");
  NullInjectMouseButton(p, 1, true, 5, 5);
  NullInjectMouseButton(p, 1, false, 5, 5);
  NullInjectMouseButton(p, 1, true, 5, 5);
  Drain();
  EXPECT_EQ(plain.Count(WM_LBUTTONDBLCLK), 0u) << "a class without double clicks gets two downs";
  EXPECT_EQ(plain.Count(WM_LBUTTONDOWN), 2u);
}

TEST_F(Input, WheelDeltasAreInUnitsOf120WithTheScreenPoint) {
  NullInjectWheel(Window, 120, 10, 20);
  NullInjectWheel(Window, -240, 10, 20);
  NullInjectWheel(Window, 0, 10, 20);
  Drain();
  auto w = R.Of({WM_MOUSEWHEEL});
  // Three were injected: a delta of 0 gives no message.
  ASSERT_EQ(w.size(), 2u);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w[0].W), 120);
  EXPECT_EQ(GET_WHEEL_DELTA_WPARAM(w[1].W), -240);
  // The wheel message has the point in screen coordinates, so the client origin (104, 126) is
  // added; button and move messages have client points.
  EXPECT_EQ(GET_X_LPARAM(w[0].L), 104 + 10);
  EXPECT_EQ(GET_Y_LPARAM(w[0].L), 126 + 20);
}

TEST_F(Input, MouseGoesToTheChildUnderItUnlessCaptured) {
  TRecorder child;
  HWND c = Make(child, WS_CHILD | WS_VISIBLE, {100, 50, 200, 150}, Window);
  NullInjectMouseMove(Window, 150, 100);
  Drain();
  ASSERT_EQ(child.Count(WM_MOUSEMOVE), 1u);
  auto mm = child.Of({WM_MOUSEMOVE})[0];
  // The point is in the child's own coordinates: 150 - 100 and 100 - 50.
  EXPECT_EQ(GET_X_LPARAM(mm.L), 50);
  EXPECT_EQ(GET_Y_LPARAM(mm.L), 50);
  EXPECT_EQ(WindowFromPoint({104 + 150, 126 + 100}), c);
  EXPECT_EQ(WindowFromPoint({104 + 5, 126 + 5}), Window);

  // From here on moves go to the captured window, even over the child and outside the window.
  SetCapture(Window);
  EXPECT_TRUE(NullMouseCaptured());
  NullInjectMouseMove(Window, 150, 100);
  NullInjectMouseMove(Window, -20, -30);  // outside the window
  Drain();
  EXPECT_EQ(child.Count(WM_MOUSEMOVE), 1u);
  auto m = R.Of({WM_MOUSEMOVE});
  ASSERT_EQ(m.size(), 2u);
  EXPECT_EQ(GET_X_LPARAM(m[1].L), -20) << "captured moves outside carry negative points";
  EXPECT_EQ(GET_Y_LPARAM(m[1].L), -30);
  SetCapture(c);
  ASSERT_EQ(R.Count(WM_CAPTURECHANGED), 1u);
  // The window that loses the capture is told which one gets it.
  EXPECT_EQ(R.Of({WM_CAPTURECHANGED})[0].L, static_cast<LPARAM>(HandleValue(c)));
  ReleaseCapture();
  EXPECT_EQ(child.Count(WM_CAPTURECHANGED), 1u);
  EXPECT_EQ(GetCapture(), HWND{});
  EXPECT_FALSE(NullMouseCaptured());
}

// The low word of the message's last parameter is the hit-test result, the high word the mouse
// message that caused the question. Returning 1 says that the cursor has been set.
TEST_F(Input, TheCursorIsAskedForOverTheClientArea) {
  std::vector<LPARAM> asked;
  R.Handler = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    if (m == WM_SETCURSOR) {
      asked.push_back(l);
      if (LOWORD(l) == HTCLIENT) {
        SetCursor(LoadCursor(IDC_HAND));
        return 1;
      }
    }
    return std::nullopt;
  };
  NullInjectMouseMove(Window, 5, 5);
  Drain();
  ASSERT_EQ(asked.size(), 1u);
  EXPECT_EQ(LOWORD(asked[0]), HTCLIENT);
  EXPECT_EQ(HIWORD(asked[0]), WM_MOUSEMOVE);
  EXPECT_EQ(NullShownCursor(), HCURSOR{IDC_HAND});
  SetCursor(HCURSOR{});
  EXPECT_EQ(NullShownCursor(), HCURSOR{}) << "no cursor hides the pointer";
}

TEST_F(Input, DefaultHitTestNamesTheFrameParts) {
  RECT b;
  GetWindowRect(Window, b);  // 100,100 - 740,580, frame 4, caption 22
  auto hit = [&](int x, int y) { return SendMessage(Window, WM_NCHITTEST, 0, MAKELPARAM(x, y)); };
  EXPECT_EQ(hit(200, 200), HTCLIENT);
  // The caption spans y 104 to 125, below the frame.
  EXPECT_EQ(hit(200, 110), HTCAPTION);
  EXPECT_EQ(hit(101, 300), HTLEFT);
  // Right and bottom are exclusive, so (739, 579) is the last pixel of the window.
  EXPECT_EQ(hit(739, 579), HTBOTTOMRIGHT);
  EXPECT_EQ(hit(50, 50), HTNOWHERE);
}

TEST_F(Input, AClickActivatesAndTheDesktopsFocusIsFollowed) {
  TRecorder other;
  HWND o = Make(other, WS_POPUP, {900, 100, 1000, 200});
  // Shows the window without activating it, so the click is what changes the active window.
  ShowWindow(o, SW_SHOWNA);
  ASSERT_EQ(GetActiveWindow(), Window);
  NullInjectMouseButton(o, 1, true, 5, 5);
  Drain();
  EXPECT_EQ(GetActiveWindow(), o);
  EXPECT_EQ(other.Of({WM_ACTIVATE}).back().W, WA_ACTIVE);
  NullInjectFocus(Window, true);
  Drain();
  EXPECT_EQ(GetActiveWindow(), Window);
  NullInjectFocus(Window, false);
  Drain();
  // When the desktop takes the focus away and no other window of ours gets it, none is active.
  EXPECT_EQ(GetActiveWindow(), HWND{});
  EXPECT_EQ(R.Of({WM_ACTIVATE}).back().W, WA_INACTIVE);
}

// The close button arrives as a system command, which leads to WM_CLOSE. The handler reads refuse
// by reference, so the second close goes on to the default.
TEST_F(Input, TheCloseButtonAsksTheWindowToClose) {
  bool refuse = true;
  R.Handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_CLOSE && refuse) return 0;
    return std::nullopt;
  };
  NullInjectClose(Window);
  Drain();
  EXPECT_EQ(R.Count(WM_SYSCOMMAND), 1u);
  EXPECT_EQ(R.Count(WM_CLOSE), 1u);
  EXPECT_TRUE(IsWindow(Window)) << "a window that handles the close stays";
  refuse = false;
  NullInjectClose(Window);
  Drain();
  EXPECT_FALSE(IsWindow(Window)) << "the default closing destroys it";
}

TEST_F(Input, TheDesktopsQuitEndsTheLoop) {
  NullInjectQuit();
  MSG m;
  // GetMessage returns false for the quit message, which ends a message loop.
  EXPECT_FALSE(GetMessage(m, HWND{}, 0, 0));
}

TEST_F(Input, DesktopStateReportsBecomeMessages) {
  // State 1 is minimized, and 0 below restores the window.
  NullInjectWindowState(Window, 1);
  Drain();
  EXPECT_TRUE(IsIconic(Window));
  EXPECT_EQ(R.Of({WM_SIZE}).back().W, SIZE_MINIMIZED);
  NullInjectWindowState(Window, 0);
  NullInjectVisible(Window, false);
  Drain();
  EXPECT_FALSE(IsIconic(Window));
  EXPECT_FALSE(IsWindowVisible(Window));
  // 0 means that the window is being hidden.
  EXPECT_EQ(R.Of({WM_SHOWWINDOW}).back().W, 0u);
}

}  // namespace
}  // namespace zel::test
