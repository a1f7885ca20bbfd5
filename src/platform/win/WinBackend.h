#pragma once
// Inside the window system: what a backend offers (native windows, outside
// events, displays, cursors) and the entry points through which it reports
// outside events back. Only the window system and its backends include this.
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/WinTypes.h"

namespace zel::platform::detail {

struct TDisplayInfo {
  RECT Bounds;
  RECT Work;
  int RefreshRate = 0;  // 0: unknown
  int BitsPerPixel = 32;
  std::string Name;
};

// What a native window is asked to be when it is made.
struct TNativeWindowState {
  RECT Client;  // screen pixels
  std::u16string Title;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  bool Owned = false;  // has an owner window: no taskbar button
};

class TBackend {
 public:
  virtual ~TBackend() = default;
  virtual std::string DriverName() const = 0;

  // Main thread: delivers the outside events that arrived through the Sink
  // functions below; when there were none, waits up to timeoutMs (-1: no
  // limit) for one or for Wake.
  virtual void Pump(int timeoutMs) = 0;
  // Any thread: ends a wait in Pump.
  virtual void Wake() = 0;

  // Native top-level windows (main thread).
  virtual void CreateNative(HWND window, const TNativeWindowState& state) = 0;
  virtual void DestroyNative(HWND window) = 0;
  virtual void SetNativeBounds(HWND window, const RECT& client) = 0;
  virtual void SetNativeTitle(HWND window, const std::u16string& title) = 0;
  virtual void SetNativeStyle(HWND window, uint32_t style, uint32_t exStyle) = 0;
  virtual void SetNativeVisible(HWND window, bool visible) = 0;
  virtual void SetNativeState(HWND window, int state, const RECT& client) = 0;  // 0 normal, 1 min, 2 max
  virtual void ActivateNative(HWND window) = 0;
  // The frame the desktop really puts around the client area; false while unknown.
  virtual bool NativeFrame(HWND window, RECT& insets) = 0;
  virtual void* NativeHandle(HWND window) = 0;

  virtual void CaptureMouse(bool on) = 0;
  virtual void ApplyCursor(HCURSOR cursor) = 0;
  virtual std::vector<TDisplayInfo> Displays() = 0;
  virtual bool CursorPos(POINT& point) = 0;
  virtual bool WarpCursor(POINT point) = 0;
  virtual HWND Foreground() = 0;
  virtual HWND WindowUnderCursor() = 0;

  // A message box without a handler installed: true when the backend took it.
  virtual bool ShowBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags,
                       int& answer) = 0;
};

std::unique_ptr<TBackend> CreateNullBackend();
std::unique_ptr<TBackend> CreateSdlBackend();  // nullptr when SDL's video cannot start

TBackend* CurrentBackend();  // main thread

// Outside events, reported by the backend from inside Pump (main thread).
// Coordinates of input are client pixels of the top-level window named.
void SinkKey(HWND window, uint8_t vk, bool down, bool repeat, bool extended);
void SinkText(HWND window, std::u16string_view text);
void SinkMouseMove(HWND window, POINT client);
void SinkMouseButton(HWND window, int button, bool down, POINT client);  // 1 left, 2 right, 3 middle, 4, 5 extra
void SinkWheel(HWND window, int delta, POINT client);
// The window's real client origin and size, as the desktop has them now.
void SinkMoved(HWND window, POINT clientOrigin);
void SinkResized(HWND window, SIZE client);
void SinkVisible(HWND window, bool visible);
void SinkState(HWND window, int state);
void SinkFocusChanged();  // asks the backend's Foreground
void SinkExposed(HWND window);
void SinkClose(HWND window);
void SinkQuit();
void SinkSessionLock(bool locked);
void SinkDisplaysChanged();
// The desktop sized the window (its frame dragged, say) to this client size:
// the window has its say first (WM_SIZING), and a window whose style does not
// size keeps its size.
void SinkSizing(HWND window, SIZE client);

// Backends call it with a native window just before destroying it.
void NativeWindowEnding(void* nativeWindow);

}  // namespace zel::platform::detail
