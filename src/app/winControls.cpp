/*
 * Makes native child windows and routes their messages to the control's virtual WindowProc.
 * CreateHandle registers a class whose first procedure, ControlInitialWndProc, finds the control
 * through gCreating, since the window's first message comes before CreateWindow returns. It
 * subclasses the window, so later messages go through SubclassProc to the control, and from there
 * to the derived class's default procedure. Create needs its order: class name, window, then the
 * parent's font.
 */
#include "app/winControls.h"

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

namespace {
TWinControl* gCreating = nullptr;  // the control whose window is being made
}  // namespace

LRESULT TWinControl::ControlInitialWndProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  base::Assert(IsMainThread(), "ControlInitialWndProc: not the main thread");
  TWinControl* self = gCreating;
  if (!self) return WindowAPI->DefWindowProc(window, message, wParam, lParam);
  // Cleared at once, so a window made while this message is handled is not taken for this control.
  gCreating = nullptr;
  self->FHandle = window;
  self->FPreviousProc = SubclassWindow(window, &TWinControl::SubclassProc, self);
  // The message in hand arrived before the subclassing, so it is passed on directly.
  return SubclassProc(self, window, message, wParam, lParam);
}

LRESULT TWinControl::SubclassProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* c = static_cast<TWinControl*>(self);
  TWndMessage m{window, message, wParam, lParam, 0};
  c->WindowProc(m);
  return m.Result;
}

void TWinControl::WindowProc(TWndMessage& m) {
  if (m.Msg == WM_GETFONT && FHasFont) {
    m.Result = static_cast<LRESULT>(FFont);
    return;
  }
  if (m.Msg == WM_SETFONT) {
    FFont = m.WParam;
    FHasFont = true;
  }
  m.Result = WindowAPI->CallWindowProc(FDefaultProc, m.Window, m.Msg, m.WParam, m.LParam);
  if (m.Msg == WM_NCDESTROY) {
    // WM_NCDESTROY is the window's last message; clearing the handle keeps Dispose from destroying
    // the window twice and lets CreateHandle make a new one.
    UnsubclassWindow(m.Window, FPreviousProc, &TWinControl::SubclassProc, this);
    FHandle = HWND{};
  }
}

void TWinControl::CreateParams(TCreateParams& p) {
  p = TCreateParams{};
  p.Style = WS_CHILD;
}

void TWinControl::Create(HWND parent) {
  FClassName = base::UTF8ToWide(ClassName());
  FParent = parent;
  CreateHandle();
  SetParentWindow(parent);
}

void TWinControl::CreateHandle() {
  if (!IsNone(FHandle)) return;
  base::Assert(IsMainThread(), "TWinControl.CreateHandle: not the main thread");
  WNDCLASS cls;
  GetWindowClass(cls);
  // Saved before lpfnWndProc is replaced by the initial procedure below; WindowProc passes
  // messages to it.
  FDefaultProc = cls.lpfnWndProc;
  cls.lpszClassName = FClassName;
  const WNDPROC initial{&TWinControl::ControlInitialWndProc, nullptr};
  WNDCLASS existing;
  bool registered = GetClassInfo(FClassName, existing);
  // A class that already has our procedure is reused, so a second control of the same type
  // registers nothing.
  if (!registered || !(existing.lpfnWndProc == initial)) {
    // Another module's class of this name gives way to ours.
    if (registered) WindowAPI->UnregisterClass(FClassName, nullptr);
    cls.lpfnWndProc = initial;
    if (WindowAPI->RegisterClass(cls) == 0) base::RaiseOSError(0);
  }
  TCreateParams p;
  CreateParams(p);
  TWndCreateParams w;
  w.ClassName = FClassName;
  w.WindowName = p.Text;
  w.Style = p.Style;
  w.ExStyle = p.ExStyle;
  w.X = p.X;
  w.Y = p.Y;
  w.Width = p.Width;
  w.Height = p.Height;
  w.Parent = FParent;
  gCreating = this;
  try {
    WindowAPI->CreateWindow(w, p.CreationData);
  } catch (...) {
    gCreating = nullptr;
    throw;
  }
  gCreating = nullptr;
  // The handle is set by the window's first message, not from CreateWindow's result.
  if (IsNone(FHandle)) base::RaiseOSError(0);
}

void TWinControl::GetBoundsRect(RECT& rect) {
  WINDOWPLACEMENT p;
  rect = {};
  if (GetWindowPlacement(FHandle, p)) rect = p.rcNormalPosition;
}

void TWinControl::SetBoundsRect(const RECT& r) {
  SetWindowPos(FHandle, HWND{}, r.left, r.top, r.Width(), r.Height(), SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
}

void TWinControl::SetText(const std::u16string& text) { WindowAPI->SetWindowText(FHandle, text); }

void TWinControl::SetParentWindow(HWND parent) {
  FParent = parent;
  SetParent(FHandle, parent);
  // The WM_SETFONT sent next passes through WindowProc, which remembers the font.
  LRESULT font = WindowAPI->SendMessage(parent, WM_GETFONT, 0, 0);
  WindowAPI->SendMessage(FHandle, WM_SETFONT, static_cast<WPARAM>(font), 0);
}

void TWinControl::ShowState(bool visible) { ShowWindow(FHandle, visible ? SW_SHOW : SW_HIDE); }

void TWinControl::Dispose() {
  if (!IsNone(FHandle)) WindowAPI->DestroyWindow(FHandle);
  base::TObj::Dispose();
}

}  // namespace zel::app
