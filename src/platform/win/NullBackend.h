#pragma once
// The null window backend: an in-memory screen with no display. Tests inject
// what a user or the desktop would do; injected events wait in the backend's
// queue until the main thread next takes messages, as outside events do.
// Injection may come from any thread; the queries belong to the main thread.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

namespace zel::platform {

struct TNullDisplay {
  RECT Bounds;
  RECT WorkArea;
  int RefreshRate = 60;
  int BitsPerPixel = 32;
};

// One 1920 x 1080 display at 60 Hz with a 40-pixel task bar at the bottom.
std::vector<TNullDisplay> NullDefaultDisplays();
// The screen the null backend reports from its next start (and at once while it runs).
void NullSetDisplays(std::vector<TNullDisplay> displays);

// Keys by virtual-key code; the left and right modifier codes (VK_LSHIFT...)
// name the side. Text arrives separately, as from a real keyboard.
void NullInjectKey(HWND window, uint8_t vk, bool down, bool repeat = false, bool extended = false);
void NullInjectText(HWND window, std::u16string_view text);
// Mouse in client pixels of the top-level window; buttons 1 left, 2 right, 3 middle.
void NullInjectMouseMove(HWND window, int32_t x, int32_t y);
void NullInjectMouseButton(HWND window, int button, bool down, int32_t x, int32_t y);
void NullInjectWheel(HWND window, int32_t delta, int32_t x, int32_t y);
// The desktop moves, sizes, shows, minimizes... a window (client rectangle in screen pixels).
void NullInjectMoved(HWND window, int32_t clientX, int32_t clientY);
void NullInjectResized(HWND window, int32_t clientWidth, int32_t clientHeight);
void NullInjectVisible(HWND window, bool visible);
void NullInjectWindowState(HWND window, int state);  // 0 normal, 1 minimized, 2 maximized
void NullInjectFocus(HWND window, bool gained);
void NullInjectExposed(HWND window);
void NullInjectClose(HWND window);  // the close button
void NullInjectQuit();              // the desktop asks the program to end
void NullInjectSessionLock(bool locked);
// A window manager's frame around the window's client area from now on.
void NullSetDesktopFrame(HWND window, const RECT& insets);

// The in-memory screen.
struct TNullNativeWindow {
  RECT Client;
  std::u16string Title;
  bool Visible = false;
  int State = 0;
  bool Topmost = false;
  bool Borderless = false;
  bool Resizable = false;
  bool SkipTaskbar = false;
  bool OpenGL = true;  // made for OpenGL drawing (not a window of written pixels)
  bool ClickThrough = false;
  uint8_t Opacity = 255;
};
bool NullGetNativeWindow(HWND window, TNullNativeWindow& info);  // false: no native window
int NullNativeWindowCount();
// A pixel the window shows ($00RRGGBB, client pixels); false outside what was written.
bool NullReadWindowPixel(HWND window, int32_t x, int32_t y, uint32_t& rgb);
// The rectangles written to the window since the last call.
std::vector<RECT> NullTakeWindowWrites(HWND window);
// The last picture a layered window was shaped by (premultiplied $AARRGGBB).
struct TNullLayeredImage {
  POINT TopLeft;
  SIZE Size;
  uint8_t ConstantAlpha = 255;
  std::vector<uint32_t> Pixels;
};
bool NullGetLayeredImage(HWND window, TNullLayeredImage& image);
// Cursors made of images that still exist (any backend).
int NullCreatedCursorCount();
HCURSOR NullShownCursor();
bool NullMouseCaptured();

// Message boxes shown while no handler is installed.
struct TNullMessageBox {
  uintptr_t Owner;
  std::string Text;
  std::string Caption;
  uint32_t Flags;
};
std::vector<TNullMessageBox> NullTakeMessageBoxes();
void NullSetMessageBoxAnswer(int answer);

}  // namespace zel::platform
