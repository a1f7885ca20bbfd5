// Input decoding: keys with their shift states, mouse buttons and double
// clicks, and wheel steps with the remainder kept.
#include "app/winInput.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"

namespace zel::app::test {
namespace {

// A window whose procedure feeds every message through the three decoders and
// logs what they report as "kind shift key", "m kind button shift x,y" and "w shift x,y steps".
class Input : public AppTest {
 public:
  void SetUp() override {
    AppTest::SetUp();
    WNDCLASS c;
    c.style = CS_DBLCLKS;
    c.lpszClassName = u"TInputTest";
    c.lpfnWndProc = {&Input::Proc, this};
    ASSERT_NE(RegisterClass(c), 0);
    Window = CreateWindowEx(0, u"TInputTest", u"", WS_POPUP | WS_VISIBLE, 100, 50, 400, 300, HWND{}, nullptr);
    ASSERT_TRUE(IsWindow(Window));
    SetActiveWindow(Window);
    Pump();
    Log.clear();
  }
  void TearDown() override {
    DestroyWindow(Window);
    UnregisterClass(u"TInputTest");
    AppTest::TearDown();
  }

  static LRESULT Proc(void* self, HWND h, UINT msg, WPARAM w, LPARAM l) {
    auto* t = static_cast<Input*>(self);
    TWndMessage m{h, msg, w, l, 0};
    if (DecodeKeyMessage(h, m, MethodOf<&Input::Key>(t))) t->Seen.push_back(LOWORD(m.WParam));
    DecodeMouseMessage(h, m, MethodOf<&Input::Mouse>(t));
    DecodeMouseWheelMessage(h, m, MethodOf<&Input::Wheel>(t));
    return DefWindowProc(h, m.Msg, m.WParam, m.LParam);
  }
  void Key(TShiftState shift, uint16_t& key, uint8_t kind) {
    Log.push_back(std::to_string(kind) + " " + std::to_string(shift) + " " + std::to_string(key));
    if (SuppressDown && kind == kkDown) key = 0;
  }
  void Mouse(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y) {
    Log.push_back("m" + std::to_string(kind) + " " + std::to_string(button) + " " + std::to_string(shift) + " " +
                  std::to_string(x) + "," + std::to_string(y));
  }
  void Wheel(TShiftState shift, int32_t x, int32_t y, int32_t steps) {
    Log.push_back("w" + std::to_string(shift) + " " + std::to_string(x) + "," + std::to_string(y) + " " +
                  std::to_string(steps));
  }
  std::vector<std::string> Take() {
    Pump();
    std::vector<std::string> r;
    r.swap(Log);
    return r;
  }

  HWND Window{};
  std::vector<std::string> Log;
  std::vector<uint16_t> Seen;  // the key the window's own handling saw
  bool SuppressDown = false;
};

TEST_F(Input, KeysCarryTheirShiftStates) {
  struct TCase {
    const char* Name;
    std::vector<uint8_t> Hold;  // pressed before, released after
    uint8_t Key;
    std::u16string Text;  // what the keyboard types with it
    std::vector<std::string> Expected;
  };
  const TCase cases[] = {
      {"plain", {}, 'A', u"a", {"1 0 65", "2 0 97", "0 0 65"}},
      {"shift", {VK_LSHIFT}, 'A', u"A", {"1 2 65", "2 2 65", "0 2 65"}},
      // A Ctrl combination reaches character handlers twice: the decoder's own
      // character of the key code, then the control character the keyboard makes.
      {"ctrl", {VK_LCONTROL}, 'C', u"", {"1 8 67", "2 8 67", "2 8 3", "0 8 67"}},
      // Alt comes from the key data of the system key messages.
      {"alt", {VK_LMENU}, 'X', u"x", {"1 4 88", "2 4 120", "0 4 88"}},
      {"win", {VK_LWIN}, 'D', u"", {"1 1 68", "0 1 68"}},
      {"ctrl shift", {VK_LCONTROL, VK_RSHIFT}, VK_F1, u"", {"1 10 112", "2 10 112", "0 10 112"}},
  };
  for (const auto& c : cases) {
    for (uint8_t h : c.Hold) NullInjectKey(Window, h, true);
    Take();
    NullInjectKey(Window, c.Key, true);
    if (!c.Text.empty()) NullInjectText(Window, c.Text);
    NullInjectKey(Window, c.Key, false);
    EXPECT_EQ(Take(), c.Expected) << c.Name;
    for (uint8_t h : c.Hold) NullInjectKey(Window, h, false);
    Take();
  }
}

TEST_F(Input, AKeySetToZeroOnKeyDownIsSuppressedForTheWindow) {
  SuppressDown = true;
  NullInjectKey(Window, VK_SPACE, true);
  NullInjectKey(Window, VK_SPACE, false);
  Take();
  EXPECT_EQ(Seen, (std::vector<uint16_t>{0, VK_SPACE}));
}

TEST_F(Input, MouseButtonsMovesAndDoubleClicks) {
  NullInjectMouseMove(Window, 10, 20);
  EXPECT_EQ(Take(), (std::vector<std::string>{"m0 0 0 10,20"}));
  NullInjectMouseButton(Window, 1, true, 10, 20);
  NullInjectMouseButton(Window, 1, false, 10, 20);
  EXPECT_EQ(Take(), (std::vector<std::string>{"m1 1 16 10,20", "m2 1 0 10,20"}));
  // The second press of a double click is a press, then the double click.
  NullInjectMouseButton(Window, 1, true, 11, 20);
  NullInjectMouseButton(Window, 1, false, 11, 20);
  EXPECT_EQ(Take(), (std::vector<std::string>{"m1 1 16 11,20", "m3 1 16 11,20", "m2 1 0 11,20"}));
  // Right and middle, with another button and Shift held.
  NullInjectKey(Window, VK_LSHIFT, true);
  NullInjectMouseButton(Window, 2, true, -5, 7);
  NullInjectMouseButton(Window, 3, true, -5, 7);
  NullInjectMouseButton(Window, 3, false, -5, 7);
  NullInjectMouseButton(Window, 2, false, -5, 7);
  NullInjectKey(Window, VK_LSHIFT, false);
  std::vector<std::string> got;
  for (auto& s : Take())
    if (s[0] == 'm') got.push_back(s);
  EXPECT_EQ(got, (std::vector<std::string>{"m1 4 34 -5,7", "m1 5 98 -5,7", "m2 5 34 -5,7", "m2 4 2 -5,7"}))
      << "buttons 4 right and 5 middle; negative coordinates stay signed";
}

TEST_F(Input, WheelStepsKeepTheRemainder) {
  // Hand-made messages: (delta, expected log). Screen point (150, 80) is the
  // client point (50, 30) of the window at (100, 50).
  auto wheel = [&](int delta, UINT msg = WM_MOUSEWHEEL, uint32_t keys = 0) {
    TWndMessage m{Window, msg, MAKEWPARAM(static_cast<int32_t>(keys), delta), MAKELPARAM(150, 80), 0};
    bool taken = DecodeMouseWheelMessage(Window, m, MethodOf<&Input::Wheel>(this));
    std::vector<std::string> r;
    r.swap(Log);
    EXPECT_TRUE(taken);
    return r;
  };
  using V = std::vector<std::string>;
  EXPECT_EQ(wheel(60), V{}) << "half a notch only accumulates";
  EXPECT_EQ(wheel(60), V{"w0 50,30 1"});
  EXPECT_EQ(wheel(-250), (V{"w0 50,30 -2"})) << "the rest, -10, is kept";
  EXPECT_EQ(wheel(-110), (V{"w0 50,30 -1"}));
  EXPECT_EQ(wheel(360, WheelMessage, MK_CONTROL), (V{"w8 50,30 3"})) << "the registered message too";
  EXPECT_EQ(wheel(119), V{});
  EXPECT_EQ(wheel(-119), V{}) << "back to nothing";
  EXPECT_EQ(wheel(120), V{"w0 50,30 1"});

  TWndMessage other{Window, WM_MOUSEMOVE, 0, 0, 0};
  EXPECT_FALSE(DecodeMouseWheelMessage(Window, other, MethodOf<&Input::Wheel>(this)));
  EXPECT_FALSE(DecodeKeyMessage(Window, other, MethodOf<&Input::Key>(this)));
  TWndMessage key{Window, WM_KEYDOWN, 'A', 0, 0};
  EXPECT_FALSE(DecodeMouseMessage(Window, key, MethodOf<&Input::Mouse>(this)));

  // From the window system: the delta of one notch on the window.
  NullInjectWheel(Window, -120, 5, 5);
  EXPECT_EQ(Take(), V{"w0 5,5 -1"});
}

}  // namespace
}  // namespace zel::app::test
