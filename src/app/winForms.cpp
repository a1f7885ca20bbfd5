/*
 * Ties a form to its native window, both ways. Several setters record the wanted value through
 * Update and then change the window; what the window itself reports comes back through WindowProc
 * as updates. WindowProc runs the message hooks, HandleMessage, the default procedure and
 * HandleMessageAfter, then the post hooks. A window can be destroyed and built again because its
 * styles, bounds and caption are read from the form. FormsInit must run before a form is released,
 * since it sets the message id that frees one.
 */
#include "app/winForms.h"

#include "app/CursorIds.h"
#include "app/winApplication.h"
#include "app/winHooks.h"
#include "app/winInput.h"
#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

// Zero until FormsInit. WindowProc tests for that, as message 0 is WM_NULL and would otherwise
// free the form.
UINT FormReleaseMessage = 0;
UINT TaskbarButtonCreatedMessage = 0;
int32_t FormBackgroundBrush = 0xF0F0F0;

namespace {

constexpr char16_t kFormClass[] = u"TKxForm";
bool gClassRegistered = false;
TWinFormController* gCreating = nullptr;  // the controller whose window is being made

int ShowCommandOf(uint8_t windowState) {
  switch (windowState) {
    case 1: return SW_SHOWMINIMIZED;
    case 2: return SW_SHOWMAXIMIZED;
    default: return SW_SHOWNORMAL;
  }
}

void RegisterFormClass() {
  // The class is shared by the forms, so its brush is the one set when the first window is made.
  if (gClassRegistered) return;
  WNDCLASS c;
  c.style = CS_VREDRAW | CS_HREDRAW | CS_DBLCLKS;
  c.lpfnWndProc = {&TWinFormController::FormInitialWndProc, nullptr};
  c.hCursor = LoadCursor(IDC_ARROW);
  c.hbrBackground = FormBackgroundBrush;
  c.lpszClassName = kFormClass;
  if (WindowAPI->RegisterClass(c) == 0) base::RaiseOSError(0);
  gClassRegistered = true;
}

}  // namespace

// Masks the icons by style: 1 to 3 keep them as given, 5 loses maximise, 6 loses minimise and
// maximise, and 0, 4 and unknown styles have none.
uint8_t EffectiveBorderIcons(uint8_t formStyle, uint8_t icons) {
  switch (formStyle) {
    case 1:
    case 2:
    case 3: return icons;
    case 5: return icons & static_cast<uint8_t>(~biMaximize);
    case 6: return icons & static_cast<uint8_t>(~(biMinimize | biMaximize));
    default: return 0;
  }
}

// Derives both style words from the form's settings alone, so creation, ApplyStyles and
// WM_STYLECHANGING get the same answer. Style 5, maximised and visible, gives WS_CAPTION |
// WS_VISIBLE | WS_MAXIMIZE, plus WS_SYSMENU and WS_MINIMIZEBOX when those icons are asked for.
void GetFormWindowStyles(uint8_t windowState, uint8_t formStyle, uint8_t borderIcons, bool visible, uint8_t zOrder,
                         uint32_t& style, uint32_t& exStyle) {
  constexpr uint32_t kSizeable = WS_CLIPSIBLINGS | WS_CLIPCHILDREN | WS_CAPTION | WS_THICKFRAME;
  switch (formStyle) {
    case 0: style = WS_POPUP; exStyle = 0; break;
    case 1: style = kSizeable; exStyle = WS_EX_WINDOWEDGE; break;
    case 2:
    case 3: style = kSizeable; exStyle = WS_EX_WINDOWEDGE | WS_EX_TOOLWINDOW; break;
    case 4: style = WS_POPUP | WS_BORDER; exStyle = WS_EX_WINDOWEDGE; break;
    case 5:
    case 6: style = WS_CAPTION; exStyle = WS_EX_WINDOWEDGE; break;
    default: base::AssertFail("GetFormWindowStyles: form style " + std::to_string(formStyle));
  }
  exStyle |= WS_EX_CONTROLPARENT;
  if (zOrder == 1) exStyle |= WS_EX_TOPMOST;
  if (visible) style |= WS_VISIBLE;
  if (windowState == 1) style |= WS_MINIMIZE;
  if (windowState == 2) style |= WS_MAXIMIZE;
  uint8_t icons = EffectiveBorderIcons(formStyle, borderIcons);
  // The system shows the minimise and maximise boxes only beside a system menu, so without it they
  // are left out.
  if (icons & biSystemMenu) {
    style |= WS_SYSMENU;
    if (icons & biMinimize) style |= WS_MINIMIZEBOX;
    if (icons & biMaximize) style |= WS_MAXIMIZEBOX;
  }
  if (icons & biHelp) exStyle |= WS_EX_CONTEXTHELP;
}

// Answers 0 for normal, 1 for minimised, 2 for maximised; 0 also when the placement cannot be
// read.
uint8_t GetPlacementState(HWND window) {
  WINDOWPLACEMENT p;
  if (!GetWindowPlacement(window, p)) return 0;
  switch (p.showCmd) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE: return 1;
    case SW_MAXIMIZE: return 2;
    // The desktop reports a hidden window as hidden, whatever its state.
    case SW_HIDE: return IsIconic(window) ? 1 : IsZoomed(window) ? 2 : 0;
    default: return 0;
  }
}

// ===== TWinFormController =====

TWinFormController::TWinFormController(TKxForm* form) : TCustomWinFormController(form) {}

void TWinFormController::Dispose() {
  DestroyHandle();
  TCustomWinFormController::Dispose();
}

void TWinFormController::CheckWindow(const char* what) {
  base::Assert(IsMainThread(), "TWinFormController: not the main thread");
  base::Assert(HandleAllocated(), what);
}

// Three quarters of the work area, centred. With a work area of 1920 × 1040 at the origin, a frame
// of 4 and a caption of 23, the width is 1916 × 3 / 4 = 1437 and the height 1059 × 3 / 4 = 794, at
// left 241 and top 123.
void TWinFormController::GetDefaultBounds(RECT& rect) {
  RECT w;
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &w, 0)) w = {0, 0, GetSystemMetrics(SM_CXSCREEN), GetSystemMetrics(SM_CYSCREEN)};
  auto width = static_cast<int32_t>(static_cast<int64_t>(w.Width() - GetSystemMetrics(SM_CXFRAME)) * 3 / 4);
  auto height = static_cast<int32_t>(
      static_cast<int64_t>(w.Height() + GetSystemMetrics(SM_CYCAPTION) - GetSystemMetrics(SM_CYFRAME)) * 3 / 4);
  int32_t left = w.left + (w.Width() - width) / 2;
  int32_t top = w.top + (w.Height() - height) / 2;
  rect = {left, top, left + width, top + height};
}

HWND TWinFormController::GetHandle() {
  CreateHandle();
  return FHandle;
}

uint8_t TWinFormController::EffectiveBorderIcons() const {
  return app::EffectiveBorderIcons(FForm->FormStyle(), FForm->BorderIcons());
}

LRESULT TWinFormController::FormInitialWndProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWinFormController* self = gCreating;
  if (!self) return WindowAPI->DefWindowProc(window, message, wParam, lParam);
  // Cleared before the message is handled, so a form made inside a handler is not mistaken for
  // this one.
  gCreating = nullptr;
  // The window's first message: from here on everything goes to the controller.
  self->FHandle = window;
  // The atomic copy is for IsActive, which reads it without the main-thread check; it changes
  // together with FHandle.
  self->FSharedHandle.store(window, std::memory_order_release);
  WindowAPI->SetWindowProc(window, {&TWinFormController::WindowProcThunk, self});
  return self->WindowProc(window, message, wParam, lParam);
}

LRESULT TWinFormController::WindowProcThunk(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return static_cast<TWinFormController*>(self)->WindowProc(window, message, wParam, lParam);
}

void TWinFormController::CreateHandle() {
  if (HandleAllocated()) return;
  base::Assert(IsMainThread(), "TWinFormController.CreateHandle: not the main thread");
  RegisterFormClass();
  TWndCreateParams p;
  p.ClassName = kFormClass;
  p.WindowName = FForm->Caption();
  GetFormWindowStyles(FForm->WindowState(), FForm->FormStyle(), EffectiveBorderIcons(), FForm->Visible(),
                      FForm->ZOrder(), p.Style, p.ExStyle);
  const RECT& b = FForm->Bounds();
  p.X = b.left;
  p.Y = b.top;
  p.Width = b.Width();
  p.Height = b.Height();
  // An owned window gets no taskbar button.
  if (!FForm->ShowInTaskbar() && WinApplication) p.Parent = WinApplication->GetHandle();
  // CreateWindow sends messages before it returns; FormInitialWndProc finds the controller here.
  gCreating = this;
  try {
    WindowAPI->CreateWindow(p, nullptr);
  } catch (...) {
    gCreating = nullptr;
    throw;
  }
  gCreating = nullptr;
  if (!HandleAllocated()) base::RaiseOSError(0);
  RECT r;
  WindowAPI->GetWindowBounds(FHandle, r);
  // The bounds stay the same, but SWP_FRAMECHANGED makes the system work out the frame again.
  platform::SetWindowPos(FHandle, HWND{}, r.left, r.top, r.Width(), r.Height(),
                         SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  // Messages sent by the call above may have destroyed the window.
  if (HandleAllocated())
    WindowAPI->SendMessage(FHandle, WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
}

void TWinFormController::DestroyHandle() {
  if (!HandleAllocated()) return;
  base::Assert(IsMainThread(), "TWinFormController.DestroyHandle: not the main thread");
  // What the dying window reports is not the form's new state: a window built
  // again from the form must look as before.
  FFlags |= kDestroying;
  WindowAPI->DestroyWindow(FHandle);
  FFlags &= static_cast<uint8_t>(~kDestroying);
  // WM_DESTROY normally cleared both already, but a hook that handles that message keeps it from
  // HandleMessage.
  FHandle = HWND{};
  FSharedHandle.store(HWND{}, std::memory_order_release);
}

void TWinFormController::RecreateHandle() {
  DestroyHandle();
  CreateHandle();
}

LRESULT TWinFormController::WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  if (message == FormReleaseMessage && FormReleaseMessage != 0) {
    // Returns at once: no member may be touched after this, and the hooks are not run.
    base::TObj::Free(FForm);  // frees this controller and its window
    return 0;
  }
  TWndMessage m{window, message, wParam, lParam, 0};
  bool handled = false;
  try {
    // A hook that sets handled keeps the message from HandleMessage, the default procedure and
    // HandleMessageAfter, but not from the post hooks.
    HookManager().CallMessageHooks(this, window, m, handled);
    if (!handled) HandleMessage(m, handled);
  } catch (...) {
    HandleApplicationException();
    handled = false;  // as if unhandled
  }
  if (!handled) {
    m.Result = WindowAPI->DefWindowProc(window, m.Msg, m.WParam, m.LParam);
    try {
      HandleMessageAfter(m);
    } catch (...) {
      HandleApplicationException();
    }
  }
  try {
    HookManager().CallPostHooks(this, window, m);
  } catch (...) {
    HandleApplicationException();
  }
  return m.Result;
}

void TWinFormController::HandleMessage(TWndMessage& m, bool& handled) {
  // Decoded input leaves handled false, so the default procedure still sees it; Alt+F4, for one,
  // becomes WM_CLOSE only there.
  if (DecodeMouseMessage(m.Window, m, MethodOf<&TWinFormController::HandleMouse>(this))) return;
  if (DecodeMouseWheelMessage(m.Window, m, MethodOf<&TKxForm::MouseWheel>(FForm))) return;
  if (DecodeKeyMessage(m.Window, m, MethodOf<&TKxForm::KeyEvent>(FForm))) return;
  if (m.Msg == TaskbarButtonCreatedMessage && TaskbarButtonCreatedMessage != 0) return;  // no taskbar interface here
  bool dying = (FFlags & kDestroying) != 0;
  switch (m.Msg) {
    case WM_DESTROY:
      // Also reached when the window is destroyed without DestroyHandle, such as along with its
      // owner.
      FHandle = HWND{};
      FSharedHandle.store(HWND{}, std::memory_order_release);
      break;
    case WM_ACTIVATE: {
      if (dying) break;
      if (m.WParam != 0 && FForm->DeviceNotification()) FForm->DeviceNotification()(FForm);
      const TFormUpdate u[] = {TFormUpdate::OfValue(fuVisible, IsWindowVisible(m.Window)),
                               TFormUpdate::OfValue(fuWindowState, GetPlacementState(m.Window))};
      ApplyUpdates(u, 2);
      break;
    }
    case WM_CLOSE:
      // Marked handled because the default procedure would destroy the window; Close decides
      // instead.
      handled = true;
      Close();
      break;
    case WM_SETCURSOR:
      // Elsewhere the default procedure picks the cursor, such as the sizing arrows on the
      // borders.
      if (LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT) {
        SetCursorById(FForm->Cursor());
        m.Result = 1;
        handled = true;
      }
      break;
    case WM_WINDOWPOSCHANGED: {
      if (dying) break;
      RECT r;
      WindowAPI->GetWindowBounds(m.Window, r);
      bool topmost = (static_cast<uint32_t>(WindowAPI->GetWindowLong(m.Window, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
      const TFormUpdate u[] = {TFormUpdate::OfPosition({r.left, r.top}), TFormUpdate::OfSize(r.Width(), r.Height()),
                               TFormUpdate::OfValue(fuZOrder, topmost ? 1 : 0),
                               TFormUpdate::OfValue(fuWindowState, GetPlacementState(m.Window))};
      ApplyUpdates(u, 4);
      break;
    }
    case WM_STYLECHANGING: {
      auto* ss = reinterpret_cast<STYLESTRUCT*>(m.LParam);
      if ((FFlags & kRewritingStyles) || !ss) break;
      // The window keeps the styles its form prescribes.
      uint32_t style, ex;
      GetFormWindowStyles(FForm->WindowState(), FForm->FormStyle(), EffectiveBorderIcons(), FForm->Visible(),
                          FForm->ZOrder(), style, ex);
      // WParam tells which style word is changing. Bits within the mask come from the form; the
      // others stay as the caller asked.
      if (static_cast<int>(static_cast<intptr_t>(m.WParam)) == GWL_STYLE)
        ss->styleNew = (ss->styleNew & ~kFormStyleMask) | (style & kFormStyleMask);
      else
        ss->styleNew = (ss->styleNew & ~kFormExStyleMask) | (ex & kFormExStyleMask);
      break;
    }
    case WM_SYSCOMMAND:
      // The low four bits are used by the system, here for the dragged edge: 0xF008 & 0xFFF0 is
      // 0xF000, SC_SIZE.
      if ((m.WParam & 0xFFF0) == SC_SIZE && FForm->FormStyle() == 3) {
        handled = true;
        m.Result = 0;
      }
      break;
    case WM_SIZING:
      // LParam points at the drag rectangle, and the system goes on with whatever it then holds.
      if (auto* r = reinterpret_cast<RECT*>(m.LParam)) FForm->AdjustBounds(*r);
      break;
    case WM_CAPTURECHANGED:
      if (!dying) FForm->Changed(fuCapture);
      break;
    default:
      break;
  }
}

void TWinFormController::HandleMessageAfter(TWndMessage& m) {
  if (FFlags & kDestroying) return;
  switch (m.Msg) {
    case WM_ACTIVATE:
      Update(TFormUpdate::Of(m.WParam != 0 ? fuActivated : fuDeactivated));
      break;
    case WM_SETTEXT: {
      std::u16string text;
      // The default procedure has stored the text by now, so it can be read back.
      WindowAPI->GetWindowText(m.Window, text);
      Update(TFormUpdate::OfCaption(text));
      break;
    }
    case WM_SHOWWINDOW:
      Update(TFormUpdate::OfValue(fuVisible, m.WParam != 0));
      break;
    case WM_CANCELMODE:
      Update(TFormUpdate::Of(GetActiveWindow() == m.Window ? fuActivated : fuDeactivated));
      break;
    case WM_NCHITTEST:
      // A tool window of style 3 shows sizing borders but does not size.
      if (FForm->FormStyle() == 3 && m.Result >= HTLEFT && m.Result <= HTBOTTOMRIGHT) m.Result = HTCLIENT;
      break;
    default:
      break;
  }
}

// Gives the form the event with fresh coordinates and, with FAutoCapture, holds the mouse from the
// first button down until no button is left down: with two pressed, releasing one keeps the
// capture.
void TWinFormController::HandleMouse(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y) {
  bool release = false;
  if (FAutoCapture) {
    if (kind == mkDown && !HasCapture()) SetCapture();
    else if (kind == mkUp) release = (shift & ssButtons) == 0;
  }
  // Captured moves outside the window carry their true coordinates.
  POINT cursor;
  // With the cursor at (500, 300) and the client origin at (520, 310) the form gets (-20, -10). If
  // the position can't be read, the decoded coordinates stand.
  if (platform::GetCursorPos(cursor)) {
    POINT origin{0, 0};
    platform::ClientToScreen(FHandle, origin);
    x = cursor.x - origin.x;
    y = cursor.y - origin.y;
  }
  try {
    FForm->MouseEvent(shift, x, kind, button, y);
  } catch (...) {
    if (release && HasCapture()) ReleaseCapture();
    throw;
  }
  // Asked again, as the handler may have released the mouse or lost the window, and ReleaseCapture
  // asserts that one exists.
  if (release && HasCapture()) ReleaseCapture();
}

bool TWinFormController::HasCapture() { return HandleAllocated() && GetCapture() == FHandle; }

bool TWinFormController::IsActive() {
  // Loaded once, so both tests use the same handle even if it changes meanwhile.
  const HWND handle = FSharedHandle.load(std::memory_order_acquire);
  return !IsNone(handle) && GetForegroundWindow() == handle;
}

void TWinFormController::ClientToScreen(POINT point, POINT& out) {
  out = point;
  platform::ClientToScreen(GetHandle(), out);
}

void TWinFormController::ScreenToClient(POINT point, POINT& out) {
  out = point;
  platform::ScreenToClient(GetHandle(), out);
}

void TWinFormController::GetClientRect(RECT& rect) {
  rect = {};
  platform::GetClientRect(GetHandle(), rect);
}

void TWinFormController::GetBorderSize(int32_t& width, int32_t& height) {
  RECT c;
  GetClientRect(c);
  // Bounds of 816 × 639 around a client area of 800 × 600 give 16 and 39.
  width = FForm->Bounds().Width() - c.Width();
  height = FForm->Bounds().Height() - c.Height();
}

bool TWinFormController::SetBounds(const RECT& r) {
  // Without a window nothing is done and the answer is false. With one, the form gets its new
  // bounds from WM_WINDOWPOSCHANGED, so there is no Update here.
  if (!HandleAllocated()) return false;
  platform::SetWindowPos(FHandle, HWND{}, r.left, r.top, r.Width(), r.Height(),
                         SWP_FRAMECHANGED | SWP_NOACTIVATE | SWP_NOZORDER);
  return true;
}

bool TWinFormController::SetCaption(const std::u16string& text) {
  if (!HandleAllocated()) return false;
  WindowAPI->SetWindowText(FHandle, text);
  return true;
}

bool TWinFormController::SetCursor(int32_t id) {
  Update(TFormUpdate::OfValue(fuCursor, id));
  if (HandleAllocated()) {
    POINT p;
    // Only when the mouse is over the client area does the cursor change now; otherwise
    // WM_SETCURSOR applies it later.
    if (platform::GetCursorPos(p) && WindowFromPoint(p) == FHandle &&
        WindowAPI->SendMessage(FHandle, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y)) == HTCLIENT)
      SetCursorById(id);
  }
  return true;
}

bool TWinFormController::SetVisible(bool visible) {
  if (visible == FForm->Visible()) return false;
  if (visible) {
    // FForm->Visible() is still false here, so a new window is made hidden and the next line shows
    // it in the form's state.
    CreateHandle();
    platform::ShowWindow(FHandle, ShowCommandOf(FForm->WindowState()));
    return true;
  }
  if (!HandleAllocated()) return false;
  platform::ShowWindow(FHandle, SW_HIDE);
  return true;
}

bool TWinFormController::SetShowInTaskbar(bool show) {
  if (!HandleAllocated()) return false;
  // Comes before the rebuilding, as CreateHandle reads ShowInTaskbar from the form and chooses the
  // owner only then.
  Update(TFormUpdate::OfValue(fuTaskbar, show));
  RecreateHandle();  // the owner window changes
  return true;
}

bool TWinFormController::SetZOrder(uint8_t value) {
  if (!HandleAllocated()) return false;
  Update(TFormUpdate::OfValue(fuZOrder, value));
  platform::SetWindowPos(FHandle, value == 1 ? HWND_TOPMOST : HWND_NOTOPMOST, 0, 0, 0, 0,
                         SWP_NOMOVE | SWP_NOSIZE | SWP_FRAMECHANGED);
  return true;
}

bool TWinFormController::SetWindowState(uint8_t value) {
  // A hidden window is left alone, because ShowWindow would make it visible; SetVisible applies
  // the form's state when it shows the window.
  if (!HandleAllocated() || !IsWindowVisible(FHandle)) return false;
  Update(TFormUpdate::OfValue(fuWindowState, value));
  platform::ShowWindow(FHandle, ShowCommandOf(value));
  return true;
}

void TWinFormController::ApplyStyles() {
  // SetWindowLong sends WM_STYLECHANGING, and the flag lets these styles through.
  FFlags |= kRewritingStyles;
  try {
    uint32_t style, ex;
    GetFormWindowStyles(FForm->WindowState(), FForm->FormStyle(), EffectiveBorderIcons(), FForm->Visible(),
                        FForm->ZOrder(), style, ex);
    WindowAPI->SetWindowLong(FHandle, GWL_STYLE, static_cast<int32_t>(style));
    WindowAPI->SetWindowLong(FHandle, GWL_EXSTYLE, static_cast<int32_t>(ex));
    // The system keeps the old frame until SWP_FRAMECHANGED makes it compute a new one.
    platform::SetWindowPos(FHandle, HWND{}, 0, 0, 0, 0,
                           SWP_NOSIZE | SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE | SWP_FRAMECHANGED);
  } catch (...) {
    // Left set, the flag would stop HandleMessage from holding the window to the form's styles.
    FFlags &= static_cast<uint8_t>(~kRewritingStyles);
    throw;
  }
  FFlags &= static_cast<uint8_t>(~kRewritingStyles);
}

bool TWinFormController::SetFormStyle(uint8_t value) {
  if (!HandleAllocated()) return false;
  // First the form, since ApplyStyles computes from its values, then the window, then the notice.
  Update(TFormUpdate::OfValue(fuFormStyle, value));
  ApplyStyles();
  FForm->Changed(fuFormStyle);  // the frame matches now
  return true;
}

bool TWinFormController::SetBorderIcons(uint8_t icons) {
  if (!HandleAllocated()) return false;
  Update(TFormUpdate::OfValue(fuBorderIcons, icons));
  ApplyStyles();
  FForm->Changed(fuBorderIcons);
  return true;
}

void TWinFormController::Activate() {
  CheckWindow("TWinFormController.Activate: no window");
  SetActiveWindow(FHandle);
}

void TWinFormController::Close() {
  // CloseQuery may replace this; if it does not, the form is hidden.
  int32_t action = caHide;
  FForm->CloseQuery(action);
  switch (action) {
    case caNone: break;
    case caHide: SetVisible(false); break;
    case caFree:
      // Posted, because Close may be running inside WindowProc, which still uses this object after
      // it returns. Without a window there is no message to wait for.
      if (HandleAllocated()) PostRelease();
      else base::TObj::Free(FForm);  // frees this controller too
      break;
    case caMinimize: SetWindowState(1); break;
    default: base::AssertFail("TWinFormController.Close: close action " + std::to_string(action));
  }
}

void TWinFormController::PostRelease() { WindowAPI->PostMessage(FHandle, FormReleaseMessage, 0, 0); }

void TWinFormController::SetCapture() {
  CheckWindow("TWinFormController.SetCapture: no window");
  platform::SetCapture(FHandle);
  if (GetCapture() == FHandle) FForm->Changed(fuCapture);
}

void TWinFormController::ReleaseCapture() {
  CheckWindow("TWinFormController.ReleaseCapture: no window");
  if (GetCapture() == FHandle) platform::ReleaseCapture();
}

void TWinFormController::Invalidate() {
  CheckWindow("TWinFormController.Invalidate: no window");
  platform::InvalidateRect(FHandle, nullptr, false);
}

void TWinFormController::InvalidateRect(const RECT& rect) {
  CheckWindow("TWinFormController.InvalidateRect: no window");
  platform::InvalidateRect(FHandle, &rect, false);
}

void TWinFormController::SetTaskbarProgress(uint8_t state, float fraction) {
  FProgressState = state;
  FProgressFraction = fraction;
}

// ===== unit =====

base::TOwned<TFormController> WinFormControllerFactory(TKxForm* form) {
  return base::MakeOwned<TWinFormController>(form);
}

void InstallWinFormControllerFactory() { SetFormControllerFactory(&WinFormControllerFactory); }

void FormsInit() {
  FormReleaseMessage = HookManager().NewMessageId();
  // A registered name gives the same id in each program of the session, so this one matches what
  // the shell sends.
  TaskbarButtonCreatedMessage = WindowAPI->RegisterWindowMessage(u"TaskbarButtonCreated");
  FormBackgroundBrush = 0xF0F0F0;  // the button face
}

void FormsDone() {
  // UnregisterClass fails while windows of the class exist, so the forms have to go first.
  if (gClassRegistered) WindowAPI->UnregisterClass(kFormClass, nullptr);
  gClassRegistered = false;
}

}  // namespace zel::app
