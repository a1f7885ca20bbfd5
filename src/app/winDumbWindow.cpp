/*
 * Makes a hidden popup window on demand and sends its messages to a virtual WindowProc.
 * CreateHandle puts the object in gCreating; InitialProc takes it from there on the first message,
 * stores the handle and replaces itself with MainWndProc for the rest. The handle is cleared when
 * the window is destroyed, so a later CreateHandle makes a new one.
 */
#include "app/winDumbWindow.h"

#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

namespace {
constexpr char16_t kClass[] = u"TDumbWindow";
TDumbWindow* gCreating = nullptr;
}  // namespace

LRESULT TDumbWindow::InitialProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  // The window's first message: from here on it goes to the object being made.
  TDumbWindow* self = gCreating;
  // Taken once, so that another window of the class made meanwhile does not get this object.
  gCreating = nullptr;
  if (!self) return WindowAPI->DefWindowProc(window, message, wParam, lParam);
  self->FHandle = window;
  WindowAPI->SetWindowProc(window, {&TDumbWindow::MainWndProc, self});
  return MainWndProc(self, window, message, wParam, lParam);
}

LRESULT TDumbWindow::MainWndProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto d = static_cast<TDumbWindow*>(self);
  TWndMessage m{window, message, wParam, lParam, 0};
  d->WindowProc(m);
  // Also covers a window destroyed by something other than DestroyHandle.
  if (message == WM_DESTROY) d->FHandle = HWND{};
  return m.Result;
}

void TDumbWindow::WindowProc(TWndMessage& m) {
  m.Result = WindowAPI->DefWindowProc(m.Window, m.Msg, m.WParam, m.LParam);
}

void TDumbWindow::CreateHandle() {
  if (!IsNone(FHandle)) return;
  base::Assert(IsMainThread(), "TDumbWindow: not the main thread");
  WNDCLASS c;
  // The class stays registered and serves later windows.
  if (!GetClassInfo(kClass, c)) {
    c = WNDCLASS{};
    c.lpszClassName = kClass;
    c.lpfnWndProc = {&TDumbWindow::InitialProc, nullptr};
    base::Assert(WindowAPI->RegisterClass(c) != 0, "TDumbWindow: class registration failed");
  }
  gCreating = this;
  TWndCreateParams p;
  p.ClassName = kClass;
  p.Style = WS_POPUP;
  p.ExStyle = WS_EX_TOOLWINDOW;
  WindowAPI->CreateWindow(p, nullptr);
  gCreating = nullptr;
  base::Assert(!IsNone(FHandle), "TDumbWindow: no window");
}

void TDumbWindow::DestroyHandle() {
  if (!IsNone(FHandle)) WindowAPI->DestroyWindow(FHandle);
  FHandle = HWND{};
}

void TDumbWindow::SetBounds(const RECT& r) {
  // No earlier CreateHandle is needed; an existing window is kept.
  CreateHandle();
  platform::SetWindowPos(FHandle, HWND{}, r.left, r.top, r.Width(), r.Height(),
                         SWP_HIDEWINDOW | SWP_NOACTIVATE | SWP_NOREDRAW | SWP_NOZORDER);
}

void TDumbWindow::Dispose() {
  DestroyHandle();
  base::TObj::Dispose();
}

}  // namespace zel::app
