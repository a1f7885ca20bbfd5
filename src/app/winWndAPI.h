#pragma once
// The table of window operations through which all window code calls the
// window system, and the chain of window subclassings that can be undone in
// any order. Each window's procedure is a (function, object) pair kept in the
// window table, so no code is generated at run time to reach an object.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SysObj.h"
#include "platform/win/WinAPI.h"

namespace zel::app {

using platform::ATOM;
using platform::HWND;
using platform::LPARAM;
using platform::LRESULT;
using platform::MSG;
using platform::POINT;
using platform::SIZE;
using platform::RECT;
using platform::UINT;
using platform::WNDCLASS;
using platform::WNDPROC;
using platform::WNDPROCFN;
using platform::WPARAM;

// A message as window code handles it: the procedure's arguments and its result.
struct TWndMessage {
  HWND Window{};
  UINT Msg = 0;
  WPARAM WParam = 0;
  LPARAM LParam = 0;
  LRESULT Result = 0;
};

struct TWndCreateParams {
  std::u16string ClassName;
  std::u16string WindowName;
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND Parent{};
  void* Instance = nullptr;  // kept for the shape of the record; there is one module
};

// Never made by callers: WindowAPI refers to the one table.
class TWndAPI : public base::TObj {
 public:
  virtual char16_t* AllocWideBuffer(size_t count);
  virtual void FreeBuffer(char16_t* buffer);
  // A zero-terminated copy; nullptr for empty text.
  virtual char16_t* CopyToWideBuffer(std::u16string_view text);
  // A negative length means zero-terminated.
  virtual void SetWideString(const char16_t* chars, int length, std::u16string& text);
  virtual ATOM RegisterClass(const WNDCLASS& cls);
  virtual bool UnregisterClass(std::u16string_view name, void* instance);
  // The floating-point environment is kept across the creation.
  virtual HWND CreateWindow(const TWndCreateParams& params, void* creationData);
  virtual bool DestroyWindow(HWND window);
  // Show index 0..11: SW_HIDE, SW_MAXIMIZE, SW_MINIMIZE, SW_RESTORE, SW_SHOW,
  // SW_SHOWDEFAULT, SW_SHOWMAXIMIZED, SW_SHOWMINIMIZED, SW_SHOWMINNOACTIVE,
  // SW_SHOWNA, SW_SHOWNOACTIVATE, SW_SHOWNORMAL. Not direct: through the placement.
  virtual bool ShowWindow(HWND window, int showIndex, bool direct);
  virtual LRESULT CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool GetMessage(MSG& msg, HWND window, UINT first, UINT last);
  virtual bool PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT removal);
  virtual bool PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual LRESULT SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  virtual bool TranslateMessage(const MSG& msg);
  virtual LRESULT DispatchMessage(const MSG& msg);
  virtual void GetWindowText(HWND window, std::u16string& text);
  virtual bool SetWindowText(HWND window, std::u16string_view text);
  virtual int32_t GetWindowLong(HWND window, int8_t index);
  virtual int32_t SetWindowLong(HWND window, int8_t index, int32_t value);
  // The outer rectangle; for a minimized window its normal-position rectangle;
  // for a child window in its parent's client pixels.
  virtual void GetWindowBounds(HWND window, RECT& rect);
  virtual int MessageBox(HWND window, std::u16string_view text, uint32_t type, std::u16string_view caption);
  virtual UINT RegisterWindowMessage(std::u16string_view name);
  // The window-procedure slot (window long -4), which holds a procedure with its object.
  virtual WNDPROC GetWindowProc(HWND window);
  virtual WNDPROC SetWindowProc(HWND window, WNDPROC proc);
};

extern TWndAPI* WindowAPI;

// Installs a subclass: method (with its object) becomes the window's procedure;
// returns the procedure that was in place, which the method calls for what it
// does not handle. Main thread only; the window must exist.
WNDPROC SubclassWindow(HWND window, WNDPROCFN method, void* object);
// Removes it again. When someone subclassed the window later, this subclass
// becomes a forwarder to the previous procedure that goes with the window.
void UnsubclassWindow(HWND window, WNDPROC previous, WNDPROCFN method, void* object);
// Live subclass nodes (forwarders included).
int SubclassCount();

void WndAPIInit();

}  // namespace zel::app
