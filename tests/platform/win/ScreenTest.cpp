// Displays, the desktop lock, message boxes, cursor images, the SDL key table
// and the platform's own text conversions.
#include <SDL.h>

#include "WinFixture.h"
#include "platform/win/MessageBox.h"
#include "platform/win/SdlKeyMap.h"

namespace zel::test {
namespace {

using Screen = WinFixture;

TEST_F(Screen, TheDefaultScreenIsOneFullHdDisplay) {
  EXPECT_EQ(GetSystemMetrics(SM_CXSCREEN), 1920);
  EXPECT_EQ(GetSystemMetrics(SM_CYSCREEN), 1080);
  EXPECT_EQ(GetSystemMetrics(SM_CMONITORS), 1);
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // The work area is 40 rows shorter than the screen, all of them at the bottom.
  EXPECT_EQ(work, (RECT{0, 0, 1920, 1040}));
  EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSX), 96);
  EXPECT_EQ(GetScreenDeviceCaps(LOGPIXELSY), 96);
  EXPECT_EQ(GetScreenDeviceCaps(BITSPIXEL), 32);
  EXPECT_EQ(GetScreenDeviceCaps(VREFRESH), 60);
}

TEST_F(Screen, MonitorsAreListedInOrderWithThePrimaryFirst) {
  // An entry holds the bounds, the work area, the refresh rate and the bits per pixel; the first
  // entry becomes the primary display.
  NullSetDisplays({{{0, 0, 1280, 1024}, {0, 0, 1280, 994}, 0, 16}, {{1280, 0, 3200, 1080}, {1280, 0, 3200, 1080}, 75, 32}});
  std::vector<std::pair<HMONITOR, RECT>> seen;
  EXPECT_TRUE(EnumDisplayMonitors([&](HMONITOR m, const RECT& r) {
    seen.push_back({m, r});
    // Returning true asks for the next display.
    return true;
  }));
  ASSERT_EQ(seen.size(), 2u);
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfo(seen[0].first, info));
  EXPECT_EQ(info.dwFlags, MONITORINFOF_PRIMARY);
  EXPECT_EQ(info.rcWork, (RECT{0, 0, 1280, 994}));
  ASSERT_TRUE(GetMonitorInfo(seen[1].first, info));
  EXPECT_EQ(info.dwFlags, 0u);
  EXPECT_EQ(info.rcMonitor, (RECT{1280, 0, 3200, 1080}));
  EXPECT_FALSE(GetMonitorInfo(HMONITOR{3}, info));
  EXPECT_EQ(GetMonitorRefreshRate(seen[0].first), 0) << "an unknown rate stays 0";
  // The screen's capabilities are those of the primary display, here 0 and 16, not the 75 and 32
  // of the second.
  EXPECT_EQ(GetScreenDeviceCaps(VREFRESH), 0);
  EXPECT_EQ(GetScreenDeviceCaps(BITSPIXEL), 16);
  EXPECT_EQ(GetMonitorRefreshRate(seen[1].first), 75);
  EXPECT_EQ(MonitorFromPoint({2000, 500}), seen[1].first);
  // This point lies on neither display, and the first one is the answer.
  EXPECT_EQ(MonitorFromPoint({-50, -50}), seen[0].first);
  // The virtual screen spans both: 1280 + 1920 wide, and as high as the taller of the two.
  EXPECT_EQ(GetSystemMetrics(SM_CXVIRTUALSCREEN), 3200);
  EXPECT_EQ(GetSystemMetrics(SM_CYVIRTUALSCREEN), 1080);
}

TEST_F(Screen, MaximizingUsesTheWorkAreaOfTheWindowsDisplay) {
  NullSetDisplays({{{0, 0, 1280, 1024}, {0, 0, 1280, 994}}, {{1280, 0, 3200, 1080}, {1280, 30, 3200, 1080}}});
  TRecorder r;
  // The window starts at x = 1500, on the second display, whose work area begins 30 rows down.
  // Maximized, it fills that area and not the primary one.
  HWND h = Make(r, WS_OVERLAPPEDWINDOW, {1500, 200, 1900, 500});
  ShowWindow(h, SW_SHOWMAXIMIZED);
  RECT b;
  GetWindowRect(h, b);
  EXPECT_EQ(b, (RECT{1280, 30, 3200, 1080}));
}

TEST_F(Screen, FrameMetricsMatchAdjustWindowRect) {
  RECT r{0, 0, 100, 100};
  AdjustWindowRectEx(r, WS_CAPTION | WS_THICKFRAME, false, 0);
  // The call grows a client rectangle to the outer one: a frame on all four sides and the caption
  // on top only. It works in place, so r is set anew for the later cases.
  EXPECT_EQ(r, (RECT{-GetSystemMetrics(SM_CXFRAME), -GetSystemMetrics(SM_CYFRAME) - GetSystemMetrics(SM_CYCAPTION),
                     100 + GetSystemMetrics(SM_CXFRAME), 100 + GetSystemMetrics(SM_CYFRAME)}));
  r = {0, 0, 100, 100};
  AdjustWindowRectEx(r, WS_POPUP, false, 0);
  EXPECT_EQ(r, (RECT{0, 0, 100, 100}));
  r = {0, 0, 100, 100};
  AdjustWindowRectEx(r, WS_POPUP | WS_BORDER, false, 0);
  EXPECT_EQ(r, (RECT{-1, -1, 101, 101}));
}

TEST_F(Screen, TheDesktopLockReachesRegisteredWindowsOnly) {
  TRecorder a, b;
  HWND ha = Make(a), hb = Make(b);
  EXPECT_TRUE(WTSRegisterSessionNotification(ha, NOTIFY_FOR_THIS_SESSION));
  EXPECT_FALSE(IsDesktopLocked());
  NullInjectSessionLock(true);
  // The desktop is already locked, so the repeat must not raise the count above one.
  NullInjectSessionLock(true);  // no change, no message
  Drain();
  EXPECT_TRUE(IsDesktopLocked());
  ASSERT_EQ(a.Count(WM_WTSSESSION_CHANGE), 1u);
  EXPECT_EQ(a.Of({WM_WTSSESSION_CHANGE})[0].W, WTS_SESSION_LOCK);
  EXPECT_EQ(b.Count(WM_WTSSESSION_CHANGE), 0u);
  NullInjectSessionLock(false);
  Drain();
  // The recorder now holds both changes, and the last is the unlock.
  EXPECT_EQ(a.Of({WM_WTSSESSION_CHANGE}).back().W, WTS_SESSION_UNLOCK);
  EXPECT_TRUE(WTSUnRegisterSessionNotification(ha));
  EXPECT_FALSE(WTSUnRegisterSessionNotification(ha));
  // hb was never registered, so there is nothing to remove, just as with ha the second time.
  EXPECT_FALSE(WTSUnRegisterSessionNotification(hb));
}

TEST_F(Screen, MessageBoxesAreRecordedWhenNoHandlerIsInstalled) {
  TRecorder r;
  HWND h = Make(r);
  // With the handler taken out, the box is recorded and the answer set below is returned without
  // waiting for a user.
  MessageBoxHandler previous = SetMessageBoxHandler({});
  NullSetMessageBoxAnswer(IDNO);
  int answer = MessageBox(h, u"Delete \u00e9?", u"Slideshow Error", MB_YESNO | MB_ICONWARNING);
  // The handler goes back before the first check, so a failing assertion cannot leave it out for
  // later tests.
  SetMessageBoxHandler(std::move(previous));
  EXPECT_EQ(answer, IDNO);
  auto boxes = NullTakeMessageBoxes();
  ASSERT_EQ(boxes.size(), 1u);
  EXPECT_EQ(boxes[0].Owner, HandleValue(h));
  EXPECT_EQ(boxes[0].Text, "Delete \xC3\xA9?");
  EXPECT_EQ(boxes[0].Caption, "Slideshow Error");
  EXPECT_EQ(boxes[0].Flags, MB_YESNO | MB_ICONWARNING);
  EXPECT_TRUE(NullTakeMessageBoxes().empty());
}

TEST_F(Screen, CursorsLoadByIdAndTheOwnOnesHaveImages) {
  EXPECT_EQ(LoadCursor(IDC_SIZEWE), HCURSOR{IDC_SIZEWE});
  EXPECT_EQ(LoadCursor(12345), HCURSOR{});
  for (uintptr_t id : {106u, 107u, 135u}) {
    EXPECT_EQ(LoadCursor(id), HCURSOR{id});
    const TCursorImage* img = OwnCursorImage(id);
    ASSERT_NE(img, nullptr) << id;
    EXPECT_GE(img->Width, 16);
    EXPECT_GE(img->Height, 16);
    // The hot spot must be a pixel of the image, so it stays below the width and height.
    EXPECT_TRUE(img->HotX >= 0 && img->HotX < img->Width && img->HotY >= 0 && img->HotY < img->Height);
    int black = 0, white = 0;
    for (int i = 0; i < img->Width * img->Height; ++i) {
      // Only fully opaque black and white count; clear or half-clear pixels add to neither.
      black += img->Pixels[i] == 0xFF000000u;
      white += img->Pixels[i] == 0xFFFFFFFFu;
    }
    EXPECT_GT(black, 20) << id;
    EXPECT_GT(white, 20) << id << ": an outline keeps it visible on dark pictures";
  }
  EXPECT_EQ(OwnCursorImage(IDC_ARROW), nullptr);
  const TCursorImage* cols = OwnCursorImage(107);
  const TCursorImage* rows = OwnCursorImage(135);
  EXPECT_EQ(cols->Width, rows->Height) << "the row splitter is the column splitter turned";
}

TEST(SdlKeyMap, MapsSdlKeysToVirtualKeys) {
  struct TCase {
    SDL_Keycode Key;
    uint8_t Vk;
    // Tells apart keys that share a virtual key: both Enter keys give VK_RETURN, and only the one
    // on the keypad is extended.
    bool Extended;
  };
  const TCase cases[] = {
      {SDLK_a, 'A', false},          {SDLK_z, 'Z', false},         {SDLK_0, '0', false},
      {SDLK_9, '9', false},          {SDLK_RETURN, VK_RETURN, false}, {SDLK_KP_ENTER, VK_RETURN, true},
      {SDLK_ESCAPE, VK_ESCAPE, false}, {SDLK_SPACE, VK_SPACE, false}, {SDLK_LEFT, VK_LEFT, true},
      {SDLK_PAGEDOWN, VK_NEXT, true}, {SDLK_HOME, VK_HOME, true},    {SDLK_DELETE, VK_DELETE, true},
      {SDLK_F1, VK_F1, false},       {SDLK_F12, VK_F12, false},     {SDLK_LSHIFT, VK_LSHIFT, false},
      {SDLK_RSHIFT, VK_RSHIFT, false}, {SDLK_RCTRL, VK_RCONTROL, true}, {SDLK_LALT, VK_LMENU, false},
      {SDLK_RALT, VK_RMENU, true},   {SDLK_KP_5, VK_NUMPAD0 + 5, false}, {SDLK_KP_PLUS, VK_ADD, false},
      {SDLK_PAUSE, VK_PAUSE, false}, {SDLK_PRINTSCREEN, VK_SNAPSHOT, true}, {SDLK_MINUS, VK_OEM_MINUS, false},
      {SDLK_SLASH, VK_OEM_2, false}, {SDLK_LGUI, VK_LWIN, true},     {SDLK_BACKSPACE, VK_BACK, false},
  };
  for (const auto& c : cases) {
    TVirtualKey k = SdlKeyToVirtualKey(c.Key);
    EXPECT_EQ(k.Vk, c.Vk) << SDL_GetKeyName(c.Key);
    EXPECT_EQ(k.Extended, c.Extended) << SDL_GetKeyName(c.Key);
  }
  EXPECT_EQ(SdlKeyToVirtualKey(SDLK_UNKNOWN).Vk, 0);
  // A layout's own letter is named by the key's place.
  EXPECT_EQ(SdlKeyToVirtualKey(0xE4, SDL_SCANCODE_APOSTROPHE).Vk, VK_OEM_7);
  // The Greek alpha is no Latin letter, so the scan code decides and gives the key's place, 'A'.
  EXPECT_EQ(SdlKeyToVirtualKey(0x3B1, SDL_SCANCODE_A).Vk, 'A');
}

TEST(PlatformText, ConvertsBetweenUtf8AndUtf16) {
  // The four characters take 1, 2, 3 and 4 bytes in UTF-8; the last is a surrogate pair in UTF-16.
  std::u16string wide = u"a\u00e9\u20ac\U0001F600";
  std::string utf8 = Utf16ToUtf8(wide);
  EXPECT_EQ(utf8, "a\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80");
  EXPECT_EQ(Utf8ToUtf16(utf8), wide);
  // 0xFF can start no character and 0xC3 lacks its second byte, so each becomes one U+FFFD while
  // the letter between survives. The literal is split because the compiler would read the a as
  // another hex digit.
  EXPECT_EQ(Utf8ToUtf16("\xFF" "a" "\xC3"), u"\uFFFDa\uFFFD");
  // These two bytes would spell a slash in a longer form than needed; they are replaced one by
  // one.
  EXPECT_EQ(Utf8ToUtf16("\xC0\xAF"), u"\uFFFD\uFFFD") << "overlong forms are refused";
  EXPECT_EQ(Utf16ToUtf8(std::u16string(1, u'\xD800')), "\xEF\xBF\xBD") << "a lone surrogate";
}

}  // namespace
}  // namespace zel::test
