#pragma once
// The window system: a table of windows with their procedures and objects, one
// message queue on the main thread, timers, input, cursors and displays, shaped
// after the Windows user interface. Two backends serve it: SDL2 (real windows)
// and a null backend (in-memory screen, injected input) for tests.
//
// The main thread is the one that started the window system. Window calls
// belong to it; posting, sending, quitting from another thread and the queries
// marked so may come from any thread.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <thread>

#include "platform/win/WinTypes.h"

namespace zel::platform {

enum class TWindowBackend { Null, Sdl };

// Starts the window system on the calling thread, which becomes its main
// thread. False when the backend cannot start (no display for SDL) or it runs
// already. Registered message ids start anew each time.
bool StartWindowSystem(TWindowBackend backend);
// Destroys the remaining windows, drops what is queued and stops the backend.
// Blocked senders return 0.
void StopWindowSystem();
bool WindowSystemRunning();
TWindowBackend ActiveWindowBackend();
// The SDL driver in use ("x11", ...); "null" for the null backend.
std::string WindowDriverName();

std::thread::id GetMainThreadId();
bool IsMainThread();

// Milliseconds of the window system's clock (timers, double clicks, message
// times). Tests may replace the clock; an empty function restores the real one.
uint64_t WindowClockMs();
void SetWindowClock(std::function<uint64_t()> clock);

// Classes.
ATOM RegisterClass(const WNDCLASS& cls);
bool UnregisterClass(std::u16string_view name);
bool GetClassInfo(std::u16string_view name, WNDCLASS& cls);

// Windows.
HWND CreateWindowEx(uint32_t exStyle, std::u16string_view className, std::u16string_view windowName,
                    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    void* createParam);
bool DestroyWindow(HWND window);
bool IsWindow(HWND window);  // any thread
bool IsChild(HWND parent, HWND window);
HWND GetParent(HWND window);  // the parent of a child, the owner of a top-level window
HWND SetParent(HWND window, HWND parent);

WNDPROC GetWindowProc(HWND window);
WNDPROC SetWindowProc(HWND window, WNDPROC proc);  // returns the previous one
int32_t GetWindowLong(HWND window, int index);
int32_t SetWindowLong(HWND window, int index, int32_t value);
void* GetWindowObject(HWND window);  // GWLP_USERDATA as a pointer
void* SetWindowObject(HWND window, void* object);
bool GetClassNameOf(HWND window, std::u16string& name);

std::u16string GetWindowText(HWND window);
int GetWindowTextLength(HWND window);
bool SetWindowText(HWND window, std::u16string_view text);  // through WM_SETTEXT

bool ShowWindow(HWND window, int command);  // returns whether it was visible before
bool SetWindowPos(HWND window, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags);
bool MoveWindow(HWND window, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint);
bool GetWindowRect(HWND window, RECT& rect);  // outer rectangle in screen pixels
bool GetClientRect(HWND window, RECT& rect);
bool ClientToScreen(HWND window, POINT& point);
bool ScreenToClient(HWND window, POINT& point);
bool GetWindowPlacement(HWND window, WINDOWPLACEMENT& placement);
bool SetWindowPlacement(HWND window, const WINDOWPLACEMENT& placement);
bool IsWindowVisible(HWND window);
bool IsIconic(HWND window);
bool IsZoomed(HWND window);
bool EnableWindow(HWND window, bool enable);
bool IsWindowEnabled(HWND window);
// The frame a window of these styles puts around its client area.
bool AdjustWindowRectEx(RECT& rect, uint32_t style, bool menu, uint32_t exStyle);

// Activation, focus, capture.
HWND SetActiveWindow(HWND window);
HWND GetActiveWindow();
HWND GetForegroundWindow();  // from the backend
bool SetForegroundWindow(HWND window);
HWND SetFocus(HWND window);
HWND GetFocus();
HWND SetCapture(HWND window);
bool ReleaseCapture();
HWND GetCapture();
HWND WindowFromPoint(POINT point);
bool GetCursorPos(POINT& point);  // screen pixels, from the backend
bool SetCursorPos(int32_t x, int32_t y);
int16_t GetKeyState(int vk);       // as of the message being handled: 0x8000 down, 1 toggled
int16_t GetAsyncKeyState(int vk);  // as the input arrived

// Messages.
LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Blocks until a message arrives; false for WM_QUIT. Messages sent from other
// threads are handled inside, before anything posted is returned.
bool GetMessage(MSG& msg, HWND window, UINT first, UINT last);
bool PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT removal);
bool TranslateMessage(const MSG& msg);
LRESULT DispatchMessage(const MSG& msg);
bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);  // any thread
bool PostThreadMessage(std::thread::id thread, UINT message, WPARAM wParam, LPARAM lParam);
void PostQuitMessage(int exitCode);
// From the main thread the procedure runs at once; from another thread the
// call waits until the main thread has handled it (0 when it cannot).
LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Like SendMessage without waiting; handled before posted messages.
bool SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Ids from REGISTERED_MESSAGE_FIRST, in the order of first registration.
UINT RegisterWindowMessage(std::u16string_view name);

// Timers: WM_TIMER (first parameter the id) is the least urgent message, and a
// timer never has more than one pending.
uintptr_t SetTimer(HWND window, uintptr_t id, UINT elapseMs);
bool KillTimer(HWND window, uintptr_t id);

// Painting: an invalid window gets WM_PAINT once nothing else is queued.
bool InvalidateRect(HWND window, const RECT* rect, bool erase);
bool ValidateRect(HWND window, const RECT* rect);
bool GetUpdateRect(HWND window, RECT& rect);
bool BeginPaint(HWND window, PAINTSTRUCT& paint);
bool EndPaint(HWND window, const PAINTSTRUCT& paint);

// Cursors. System ids (IDC_*) take SDL's nearest system cursor; the program's
// own ids 106, 107 and 135 are small images of ours.
HCURSOR LoadCursor(uintptr_t id);
HCURSOR SetCursor(HCURSOR cursor);  // 0 hides the pointer; returns the previous one
HCURSOR GetCursor();

struct TCursorImage {
  int Width;
  int Height;
  int HotX;
  int HotY;
  const uint32_t* Pixels;  // ARGB, row by row
};
// The image of an own cursor id; nullptr for other ids.
const TCursorImage* OwnCursorImage(uintptr_t id);

// Displays (any thread).
int GetSystemMetrics(int index);
int GetScreenDeviceCaps(int index);
bool SystemParametersInfo(UINT action, UINT param, void* value, UINT flags);
using MONITORENUMPROC = std::function<bool(HMONITOR monitor, const RECT& rect)>;
bool EnumDisplayMonitors(const MONITORENUMPROC& callback);
bool GetMonitorInfo(HMONITOR monitor, MONITORINFO& info);
HMONITOR MonitorFromPoint(POINT point);
int GetMonitorRefreshRate(HMONITOR monitor);  // 0 when unknown
int GetMonitorBitsPerPixel(HMONITOR monitor);

// Desktop-lock notifications (WM_WTSSESSION_CHANGE). Linux has no session lock
// the player could see; only the null backend injects one.
bool WTSRegisterSessionNotification(HWND window, uint32_t flags);
bool WTSUnRegisterSessionNotification(HWND window);
bool IsDesktopLocked();

// The SDL_Window of a shown top-level window on the SDL backend, for the 3D
// layer to draw into (made with OpenGL where the desktop has it); nullptr
// otherwise. Any thread.
void* NativeWindowOf(HWND window);
// Main thread: makes the native window of a top-level window that has none
// yet (one never shown) without showing it, so that the 3D layer can bind a
// device to a hidden window; then as NativeWindowOf.
void* MakeNativeWindowOf(HWND window);
// Called on the main thread with a native window (the SDL_Window) just before
// it is destroyed, so that what draws into it lets go first. Returns the
// previous hook.
using TNativeWindowEndHook = void (*)(void* nativeWindow);
TNativeWindowEndHook SetNativeWindowEndHook(TNativeWindowEndHook hook);

// A message box owned by a window (UTF-16 texts), through ShowMessageBox.
int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, uint32_t type);

// Small UTF conversions for the platform layer itself.
std::string Utf16ToUtf8(std::u16string_view text);
std::u16string Utf8ToUtf16(std::string_view text);

}  // namespace zel::platform
