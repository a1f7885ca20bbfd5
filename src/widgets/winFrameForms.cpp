/*
 * Joins a top-level window to a tree of frames. The window's messages enter HandleMessage, which
 * sizes the root, turns mouse and key messages into frame calls and paints from the root frame's
 * surface; AfterMessage then updates the frames and repaints what changed, once no handler is
 * still running. FDepth and FUpdatePending are the shared state that keeps updates out of nested
 * work and merges surface changes. A form and its frame form point at each other, and freeing
 * either frees both. Init installs the creation, progress, layered-image and alpha hooks, and Done
 * takes them out.
 */
#include "widgets/winFrameForms.h"

#include <algorithm>

#include "app/qzScreen.h"
#include "app/winHooks.h"
#include "app/winInput.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/gdi/Gdi.h"
#include "platform/win/MessageBox.h"
#include "widgets/winLayeredUtils.h"

namespace zel::widgets {

using namespace platform;

namespace {

// The same RGB is passed to SetWindowDragColor as 0xFF00FF. Magenta reads the same in RGB and BGR
// order, so no swap is needed between the two.
constexpr base::TColorValue kMagenta = 0xFFFF00FF;
constexpr UINT kSysCommandDrag = 61458;  // SC_MOVE + HTCAPTION
constexpr uint32_t kLeaveIntervalMs = 50;
// Bit 30 of a key message's lParam is set when the key was already down, which marks an
// auto-repeat.
constexpr LPARAM kPreviousStateBit = LPARAM{1} << 30;

app::TFormProgressProc gPreviousProgress = nullptr;
app::TFormLayeredImageProc gPreviousLayered = nullptr;
app::TFormAlphaProc gPreviousAlpha = nullptr;

bool IsMouseMessage(UINT message) {
  // The range is 512 (WM_MOUSEMOVE) to 526. The test against 0 keeps message 0 from passing as a
  // wheel message while WheelMessage is unset.
  return (message >= 512 && message < 527) || (message == app::WheelMessage && app::WheelMessage != 0);
}

}  // namespace

// ===== keyboard data =====

uint8_t TWinKeyboardData::GetKeyState(uint16_t key) {
  // The flag starts at 0 because an out-of-range key writes nothing: for key 300 the count is 256
  // - 300 = -44, the copy loop does not run and the key reads as up.
  uint8_t flag = 0;
  GetKeysDown(key, 1, &flag, 1);
  return flag;
}

void TWinKeyboardData::GetKeysDown(int32_t first, int32_t count, uint8_t* flags, int32_t flagsLength) {
  // The whole keyboard is read once and kept until MarkUnread, so questions asked during one key
  // event agree with each other.
  if (!FRead) {
    GetKeyboardState(FKeys);
    FRead = true;
  }
  if (first < 0 || flags == nullptr) return;
  // With first 250, count 10 and room for 10 flags, n is 6 and the last four flags keep their old
  // values. The high bit of a state byte means down; the low bit is the toggle state and is
  // ignored.
  const int32_t n = std::min({count, flagsLength, 256 - first});
  for (int32_t i = 0; i < n; ++i) flags[i] = (FKeys[first + i] & 0x80) ? 1 : 0;
}

// ===== refresh notifier =====

TWinRefreshNotifier::TWinRefreshNotifier(TWinRootControl* root) : app::TRefreshNotifier(root), FRoot(root) {}

void TWinRefreshNotifier::Dispose() {
  Stop();
  app::TRefreshNotifier::Dispose();
}

// Update adds a timer only while FTimer is null, so this counts on the removal resetting the
// field.
void TWinRefreshNotifier::Stop() { app::RemoveMultiTimerEvent(FTimer); }

// The timer exists only while someone listens to tag 2, so an idle root costs no ticks. This has
// to run whenever the set of listeners changes.
void TWinRefreshNotifier::Update() {
  const bool listened = HasHandlers(2);
  if (listened && FTimer == nullptr) {
    const uint32_t interval = app::RefreshIntervalFor(app::Screen().GetRefreshRate());
    FTimer = app::AddMultiTimerEvent(interval, 0, app::MethodOf<&TWinRefreshNotifier::Tick>(this));
  } else if (!listened && FTimer != nullptr) {
    Stop();
  }
}

void TWinRefreshNotifier::Tick(app::TMultiTimerEvent*) {
  TWinForm* form = FRoot != nullptr && !FRoot->Freed() ? FRoot->Form() : nullptr;
  // The raised depth makes AfterMessage skip its update and the deferred frees for messages that
  // arrive while the listeners run. Each way out, the exception path included, must lower it
  // again, or the form would stop updating.
  if (form != nullptr) ++form->FDepth;
  bool heard = false;
  try {
    heard = Owner() != nullptr && Fire(2, nullptr);
  } catch (...) {
    if (form != nullptr) --form->FDepth;
    throw;
  }
  if (form != nullptr) --form->FDepth;
  // A tick that nobody heard ends the timer; a later Update can start it again.
  if (!heard) Stop();
}

// ===== root control =====

namespace {
TRootFrame* RootFrameOf(TWinForm* form) {
  // This check runs inside the base initialiser, before the form is first dereferenced; a test in
  // the constructor's body would come too late.
  if (form == nullptr) base::AssertFail("TWinRootControl.Create: no form");
  return form->RootFrame();
}
}  // namespace

TWinRootControl::TWinRootControl(TWinForm* form) : TWinHandleRootControl(RootFrameOf(form)), FForm(form) {
  FKeys = base::MakeOwned<TWinKeyboardData>().release();
}

void TWinRootControl::Dispose() {
  TWinHandleRootControl::Dispose();
  base::TObj::Free(FKeys);
  FKeys = nullptr;
}

HWND TWinRootControl::GetWindowHandle() { return FForm != nullptr ? FForm->GetWindowHandle() : HWND{}; }

base::TRef<app::TRefreshNotifier> TWinRootControl::CreateRefreshNotifier() {
  return base::MakeRef<TWinRefreshNotifier>(this);
}

void TWinRootControl::LocalToRoot(int32_t x, int32_t y, base::TPoint& out) {
  POINT p{x, y};
  if (FForm != nullptr && ClientToScreen(FForm->GetWindowHandle(), p)) out = base::Point(p.x, p.y);
  else out = base::TPoint{};
}

void TWinRootControl::Paint(app::TDrawSurface* surface) {
  const base::TColorValue colour =
      FForm != nullptr && FForm->ColorKey() ? kMagenta : base::ColorRefToARGB(GetSysColor(COLOR_BTNFACE), 255);
  surface->FillRect(base::Rect(0, 0, FWidth, FHeight), colour);
}

void TWinRootControl::Resized() {
  if (FForm != nullptr) {
    const SIZE c = FForm->GetClientSize();
    // A window resize sets the control's size from the client area, which leads back here.
    // Comparing first stops the two from resizing each other in turn.
    if (c.cx != FWidth || c.cy != FHeight) FForm->SetClientSize(FWidth, FHeight);
  }
  TWinHandleRootControl::Resized();
}

void TWinRootControl::Refresh() {
  TWinHandleRootControl::Refresh();
  if (WinControlStyles != nullptr) WinControlStyles->ReadSystemSettings();
  // Comes last, so the repaint uses the colours just read.
  Invalidate();
}

void TWinRootControl::HandleUnusedKey(app::TKeyboardData& key) {
  const uint8_t modifiers = key.Shift & 0x0F;
  // Decided before the base handler runs, since that may change Handled. The askers are Alt, Tab
  // with no modifier but Shift, and the arrow keys 37 to 40.
  const bool asks = !FocusCuesShown && !key.Handled &&
                    ((key.Kind == 1 && key.Key == VK_MENU) ||
                     (key.Kind == 2 && key.Key == 9 && (modifiers & ~app::ssShift) == 0) ||
                     (key.Kind == 1 && key.Key >= 37 && key.Key <= 40));
  TWinHandleRootControl::HandleUnusedKey(key);
  if (!asks) return;
  const HWND w = GetWindowHandle();
  // The default processing answers this with WM_UPDATEUISTATE, which HandleMessage passes to
  // OnUIState, and so the focus helper fires. FocusCuesShown then keeps later keys from asking
  // again.
  if (!IsNone(w)) SendMessage(w, WM_CHANGEUISTATE, MAKEWPARAM(UIS_CLEAR, UISF_HIDEFOCUS), 0);
  FocusCuesShown = true;
}

void TWinRootControl::RecheckHover() {
  if (FForm != nullptr) FForm->ResendMouseMove();
}

void TWinRootControl::KeyMessage(app::TShiftState shift, uint16_t& key, uint8_t kind) {
  FKeys->Handled = false;
  FKeys->Kind = kind;
  FKeys->Shift = shift;
  FKeys->Key = key;
  // One data object serves all key messages, so the snapshot of the previous key has to be dropped
  // before the dispatch.
  FKeys->MarkUnread();
  DispatchKey(*FKeys);
  if (FKeys->Handled) key = 0;
}

void TWinRootControl::SetWindowFocused(bool focused) {
  if (focused) FKeys->MarkUnread();
  SetFocused(focused);
}

// ===== form =====

TWinForm::TWinForm() : app::TKxForm(&app::WinFormControllerFactory) {
  WinController().SetAutoCapture(false);  // the frames manage the capture
  app::HookManager().AddWindowHook(&Controller(), app::MethodOf<&TWinForm::HandleMessage>(this));
  app::HookManager().AddPostHook(&Controller(), app::MethodOf<&TWinForm::AfterMessage>(this));
  // The root frame must exist before the root control, whose constructor fetches it from this
  // form.
  FRootFrame = base::MakeOwned<TRootFrame>().release();
  FRootFrame->OnGetAbsolutePos = app::MethodOf<&TWinForm::GetClientOrigin>(this);
  FRootFrame->OnCaptureChanged = app::MethodOf<&TWinForm::CaptureChanged>(this);
  FRootFrame->Surface()->OnChange = app::MethodOf<&TWinForm::SurfaceChanged>(this);
  FRootControl = new TWinRootControl(this);
}

void TWinForm::Dispose() {
  // The timer and the hooks go first, so no tick or message reaches a form that is half torn down.
  app::RemoveMultiTimerEvent(FLeaveTimer);
  app::HookManager().RemoveWindowHook(&Controller(), app::MethodOf<&TWinForm::HandleMessage>(this));
  app::HookManager().RemovePostHook(&Controller(), app::MethodOf<&TWinForm::AfterMessage>(this));
  if (TWinFrameForm* f = FFrameForm) {
    // Both links are cut before the free. The frame form's own Dispose then finds no form and does
    // not free this one a second time.
    FFrameForm = nullptr;
    f->FForm = nullptr;
    base::TObj::Free(f);
  }
  if (FRootControl != nullptr) {
    TWinRootControl* root = FRootControl;
    FRootControl = nullptr;
    base::TObj::Free(root);  // its frame, the root frame, goes with it
  }
  FRootFrame = nullptr;
  app::TKxForm::Dispose();
}

void TWinForm::CloseQuery(int32_t& action) {
  // FClosing means TWinFrameForm::Close has already asked, so the question is not put twice.
  if (FFrameForm == nullptr || FClosing) action = app::caFree;
  else action = FFrameForm->CloseQuery();
}

HWND TWinForm::GetWindowHandle() { return WinController().GetHandle(); }

void TWinForm::GetClientOrigin(TRootFrame*, base::TPoint& point) {
  const POINT p = ClientToScreen(POINT{0, 0});
  point = base::Point(p.x, p.y);
}

void TWinForm::SurfaceChanged(TWinSurface* sender) {
  // FUpdatePending is set while HandleMessage works, and the update after that message picks the
  // change up. Outside a message, the first change posts WM_USER to bring about such an update,
  // and further changes find the flag set and post nothing.
  if (FUpdatePending || FRootFrame == nullptr || !sender->IsChanged()) return;
  FUpdatePending = true;
  PostMessage(GetWindowHandle(), WM_USER, 0, 0);
}

void TWinForm::CaptureChanged(TRootFrame*, bool captured) {
  if (captured) SetCapture(GetWindowHandle());
  else ReleaseCapture();
}

WPARAM TWinForm::CurrentMouseKeys(WPARAM wParam) {
  // The stored flags may be older than the keyboard. With 5 (left button and Shift) stored, Shift
  // now up and Ctrl down, the 4 is dropped and 8 is added, which gives 9; the button flag is kept
  // as it was.
  WPARAM w = wParam & ~WPARAM(MK_SHIFT | MK_CONTROL);
  if (FRootControl != nullptr) {
    TWinKeyboardData* keys = FRootControl->KeyboardData();
    keys->MarkUnread();
    if (keys->IsKeyDown(VK_SHIFT)) w |= MK_SHIFT;
    if (keys->IsKeyDown(VK_CONTROL)) w |= MK_CONTROL;
  }
  return w;
}

void TWinForm::ResendMouseMove() {
  if (FRootFrame == nullptr) return;
  const HWND w = GetWindowHandle();
  const POINT o = ClientToScreen(POINT{0, 0});
  // Replays the last known position, so the hover state follows frames that moved under a resting
  // mouse.
  FRootFrame->HandleMouseMessage(WM_MOUSEMOVE, CurrentMouseKeys(FLastWParam), FLastLParam, base::Point(o.x, o.y), w);
}

void TWinForm::SetColorKey(bool on) {
  if (on == FColorKey) return;
  FColorKey = on;
  // Without a window only the flag is kept, and ApplyWindowFlags applies it on WM_NCCREATE. Asking
  // for the handle here unguarded would create the window too early.
  if (WinController().HandleAllocated()) SetWindowDragColor(GetWindowHandle(), on, 0xFF00FF);
  if (FRootControl != nullptr) FRootControl->Invalidate();
}

void TWinForm::SetMouseTransparent(bool on) {
  FMouseTransparent = on;
  if (WinController().HandleAllocated()) SetWindowClickThrough(GetWindowHandle(), on);
}

// Runs on each WM_NCCREATE, so a window that is created anew gets back the flags set on the form.
void TWinForm::ApplyWindowFlags(HWND window) {
  // Frame forms show the pixels of their surface, never OpenGL.
  UseWindowPixels(window);
  if (FMouseTransparent) SetWindowClickThrough(window, true);
  if (FColorKey) SetWindowDragColor(window, true, 0xFF00FF);
}

void TWinForm::Paint(HWND window) {
  PAINTSTRUCT ps;
  HDC dc = platform::BeginPaint(window, &ps);
  HRGN region = CreateRectRgn(ps.rcPaint.left, ps.rcPaint.top, ps.rcPaint.right, ps.rcPaint.bottom);
  try {
    // GetClipRgn returns -1 on failure. A return of 0 means there is no clip region and leaves the
    // region as the paint rectangle made above.
    if (dc != nullptr && GetClipRgn(dc, region) != -1) {
      if (FColorKey) FRootFrame->PaintKeyedTo(dc, 0, 0, region);
      else FRootFrame->PaintTo(dc, 0, 0, region);
    }
  } catch (...) {
    // BeginPaint has to be matched by EndPaint even when the frames throw, and the region has no
    // other owner.
    DeleteObject(region);
    platform::EndPaint(window, &ps);
    throw;
  }
  DeleteObject(region);
  platform::EndPaint(window, &ps);
}

void TWinForm::HandleMessage(HWND window, app::TWndMessage& m, bool& handled) {
  // The cases that return here skip the depth counting and the frame input below; those that break
  // go on to it.
  switch (m.Msg) {
    case WM_NCCREATE:
      ApplyWindowFlags(window);
      return;
    case WM_ERASEBKGND:
      // A result of 1 says the background is already erased. The surface covers the whole client
      // area, so erasing would only flicker.
      m.Result = 1;
      handled = true;
      return;
    case WM_MOUSEACTIVATE:
      if (FNoActivate) {
        m.Result = MA_NOACTIVATE;
        handled = true;
        return;
      }
      break;
    case WM_NCHITTEST:
      if (FMouseTransparent) {
        // Windows then offers the hit to the window underneath, if that belongs to the same
        // thread.
        m.Result = HTTRANSPARENT;
        handled = true;
        return;
      }
      break;
    case WM_PAINT:
      if (FRootFrame == nullptr) {
        // Without a root frame the paint goes to the default processing.
        (void)base::CreateAssertionAbort("TWinForm: WM_PAINT without a root frame", __FILE__, __LINE__);
        return;
      }
      // Until the first non-empty client size has arrived, the paint is left to the default
      // processing.
      if (!FPaintingEnabled) return;
      Paint(window);
      m.Result = 0;
      handled = true;
      return;
    default:
      break;
  }
  // The message is not marked as handled, so the default processing still updates the window's own
  // UI state.
  if (m.Msg == WM_UPDATEUISTATE && FRootControl != nullptr && FRootControl->OnUIState)
    FRootControl->OnUIState(FRootControl, m);
  if (m.Msg == WM_WINDOWPOSCHANGED && FRootFrame != nullptr) {
    RECT c{};
    platform::GetClientRect(window, c);
    // A minimised window has an empty client area; the frames then keep their last size instead of
    // collapsing to nothing.
    if (!c.IsEmpty()) {
      FRootFrame->SetBounds(0, 0, c.Width(), c.Height());
      FRootControl->SetSize(c.Width(), c.Height());
      FRootControl->FireTag(10, nullptr);
      FPaintingEnabled = true;
    }
  }
  // While this is set, SurfaceChanged posts no message, because an update follows this one anyway.
  FUpdatePending = true;
  ++FDepth;
  // A destructor does the reset, so it also happens on the early return and on an exception. The
  // outermost message gets back to depth 0 and AfterMessage may update; a message sent from within
  // a handler still sees at least 1 and leaves the update to the outer one.
  struct TRestore {
    TWinForm* Form;
    ~TRestore() {
      Form->FUpdatePending = false;
      --Form->FDepth;
    }
  } restore{this};
  if (FRootFrame == nullptr) return;
  if (m.Msg == WM_SETFOCUS) FRootControl->SetWindowFocused(true);
  else if (m.Msg == WM_KILLFOCUS) FRootControl->SetWindowFocused(false);
  if (IsMouseMessage(m.Msg)) {
    // Clicks and wheel turns count like keys here, so an Alt held during them has its release
    // swallowed too. Plain moves do not count.
    if (m.Msg != WM_MOUSEMOVE) ++FKeyCount;
    m.Result = HandleMouse(m.Msg, m.WParam, m.LParam);
    handled = m.Result == 0;
  } else if (m.Msg >= WM_KEYDOWN && m.Msg <= 265) {
    // The range runs from 256 (WM_KEYDOWN) to 265 and takes in the character and system-key
    // messages.
    HandleKeyMessage(m, handled);
  } else if (m.Msg == WM_SETCURSOR && LOWORD(static_cast<uintptr_t>(m.LParam)) == HTCLIENT &&
             GetForegroundWindow() == window) {
    m.Result = 1;  // the frames set the cursor
    handled = true;
  }
}

void TWinForm::HandleKeyMessage(app::TWndMessage& m, bool& handled) {
  const uint16_t vk = static_cast<uint16_t>(m.WParam);
  const bool previouslyDown = (m.LParam & kPreviousStateBit) != 0;
  // Counts what happened since Alt went down. Alt alone leaves 0, and its release passes on to
  // Windows, which may open the menu; after Alt+F the count is above 0 and the release is
  // swallowed.
  if (vk != VK_MENU) ++FKeyCount;
  if (vk == VK_MENU) {
    if (m.Msg == WM_KEYUP) handled = true;
    else if (m.Msg == WM_SYSKEYDOWN) {
      if (previouslyDown) handled = true;
      else FKeyCount = 0;
    } else if (m.Msg == WM_SYSKEYUP && FKeyCount > 0) {
      handled = true;  // Alt held while another key went: its release is swallowed
    }
  }
  if (m.Msg == WM_KEYDOWN && previouslyDown &&
      (vk == VK_SHIFT || vk == VK_CONTROL || vk == VK_MENU || vk == VK_LWIN || vk == VK_RWIN))
    handled = true;  // a held modifier's repeats
  // Only a key that was not swallowed is decoded. It comes back through KeyMessage, which sends it
  // to the controls.
  if (!handled) app::DecodeKeyMessage(m.Window, m, app::MethodOf<&TWinRootControl::KeyMessage>(FRootControl));
}

// The result is 0 when the frames used the message and 1 when they did not; HandleMessage treats 0
// as handled.
LRESULT TWinForm::HandleMouse(UINT message, WPARAM wParam, LPARAM lParam) {
  const HWND window = GetWindowHandle();
  if (FColorKey && (message == WM_LBUTTONDOWN || message == WM_LBUTTONDBLCLK)) {
    const int32_t x = GET_X_LPARAM(lParam), y = GET_Y_LPARAM(lParam);
    TWinSurface* s = FRootFrame->Surface();
    // Pixels are tested only on a 24-bit surface; otherwise the 0 is not magenta and the click
    // goes to the frames.
    const base::TColorValue pixel = s->DIB()->BitCount() == 24 ? s->PixelAt(x, y) : 0;
    if (base::SameRGB(pixel, kMagenta)) {
      if (message == WM_LBUTTONDOWN) {
        // The capture must be free before the system's own move loop can take the mouse.
        ReleaseCapture();
        SendMessage(window, WM_SYSCOMMAND, kSysCommandDrag, 0);
      } else {
        // A double click switches between state 2 and state 0; any other state goes to 2.
        SetWindowState(WindowState() == 2 ? 0 : 2);
      }
      return 0;
    }
  }
  const POINT o = ClientToScreen(POINT{0, 0});
  const bool used = FRootFrame->HandleMouseMessage(message, wParam, lParam, base::Point(o.x, o.y), window);
  const LRESULT result = used ? 0 : 1;
  // One timer runs from the first mouse message until CheckMouseLeave finds the cursor outside.
  if (FLeaveTimer == nullptr)
    FLeaveTimer = app::AddMultiTimerEvent(kLeaveIntervalMs, 0, app::MethodOf<&TWinForm::CheckMouseLeave>(this));
  FLastMessage = message;
  FLastWParam = wParam;
  FLastLParam = lParam;
  FLastResult = result;
  return result;
}

void TWinForm::CheckMouseLeave(app::TMultiTimerEvent*) {
  const HWND window = GetWindowHandle();
  // With the capture held, a drag may go outside the window without counting as a leave; the timer
  // keeps running and checks again later.
  if (GetCapture() == window || FRootFrame == nullptr) return;
  const POINT o = ClientToScreen(POINT{0, 0});
  const SIZE c = GetClientSize();
  const RECT client{o.x, o.y, o.x + c.cx, o.y + c.cy};
  POINT cursor;
  // If the position cannot be read, a point far off the client area stands in for it, so the mouse
  // counts as gone.
  if (!GetCursorPos(cursor)) cursor = {-30000, -30000};
  if (client.Contains(cursor)) return;
  // A move outside ends the hover and leave states.
  FRootFrame->HandleMouseMessage(WM_MOUSEMOVE, CurrentMouseKeys(FLastWParam),
                                 MAKELPARAM(cursor.x - o.x, cursor.y - o.y), base::Point(o.x, o.y), window);
  // The move above went straight to the root frame and not through HandleMouse, so it neither
  // restarts this timer nor replaces the stored position. The next real mouse message starts the
  // timer again.
  app::RemoveMultiTimerEvent(FLeaveTimer);
}

void TWinForm::AfterMessage(HWND window, app::TWndMessage& m) {
  if (m.Msg == WM_NCHITTEST && FMouseTransparent) return;
  // Depth 0 means no handler or refresh tick of this form is still running, so the frames may be
  // laid out and painted.
  if (FPaintingEnabled && FDepth == 0 && FRootFrame != nullptr && FRootFrame->Surface()->IsChanged()) {
    try {
      if (FRootFrame->Update()) {
        InvalidateRgn(window, FRootFrame->Region(), false);
        // Sends WM_PAINT at once instead of waiting for the queue to empty, so the change shows
        // without delay.
        UpdateWindow(window);
      }
    } catch (...) {
      MessageBox(HWND{}, u"Frame Engine Exception", u"Error", MB_ICONERROR);
    }
  }
  // An object freed by its own handler may still be in use further up the stack, so such frees
  // wait until the depth is back to 0.
  if (FDepth == 0) app::FlushDeferredFrees();
}

// ===== frame form =====

namespace {
app::TFrameControl* RootControlOf(TWinForm* form) {
  if (form == nullptr) base::AssertFail("TWinFrameForm.Create: no form");
  return form->RootControl();
}
}  // namespace

TWinFrameForm::TWinFrameForm(TWinForm* form) : app::TFrameForm(RootControlOf(form)), FForm(form) {
  form->FFrameForm = this;
}

void TWinFrameForm::Dispose() {
  if (TWinForm* f = FForm) {
    // Mirrors TWinForm::Dispose: whichever of the two is freed first clears both links before it
    // frees the other.
    FForm = nullptr;
    f->FFrameForm = nullptr;
    base::TObj::Free(f);
  }
  app::TFrameForm::Dispose();
}

void TWinFrameForm::SetOwnerObject(app::TFrameFormOwner* owner) {
  // Called for its side effect: the window is made before the owner is set.
  if (owner != nullptr && FForm != nullptr) FForm->GetWindowHandle();
  app::TFrameForm::SetOwnerObject(owner);
}

bool TWinFrameForm::IsVisible() {
  // The allocation test comes first, so that asking about visibility does not create a window.
  return FForm != nullptr && FForm->WinController().HandleAllocated() && IsWindowVisible(FForm->GetWindowHandle());
}

void TWinFrameForm::SetVisible(bool visible) {
  if (FForm == nullptr) return;
  if (!FForm->NoActivate()) {
    FForm->SetVisible(visible);
    return;
  }
  if (visible) {
    const HWND w = FForm->GetWindowHandle();
    WINDOWPLACEMENT p;
    GetWindowPlacement(w, p);
    // Shows the window topmost without taking the focus, which the form's own SetVisible is
    // bypassed for. SWP_NOMOVE makes the two zeros irrelevant; the size is that of the normal
    // placement.
    SetWindowPos(w, HWND_TOPMOST, 0, 0, p.rcNormalPosition.Width(), p.rcNormalPosition.Height(),
                 SWP_SHOWWINDOW | SWP_NOACTIVATE | SWP_NOMOVE);
  } else {
    FForm->SetVisible(false);
    // Showing went past the form's SetVisible, so the window is also hidden directly, provided
    // there is one.
    if (FForm->WinController().HandleAllocated())
      app::WindowAPI->ShowWindow(FForm->GetWindowHandle(), SW_HIDE, false);
  }
}

void TWinFrameForm::GetCaption(std::u16string& text) { text = FForm != nullptr ? FForm->Caption() : u""; }

void TWinFrameForm::SetCaption(const std::u16string& text) {
  if (FForm != nullptr) FForm->SetCaption(text);
}

uint8_t TWinFrameForm::GetWindowState() { return FForm != nullptr ? FForm->WindowState() : 0; }

void TWinFrameForm::SetWindowState(uint8_t state) {
  if (FForm != nullptr) FForm->SetWindowState(state);
}

void TWinFrameForm::GetBounds(base::TRect& rect) {
  if (FForm == nullptr) {
    rect = base::TRect{};
    return;
  }
  const RECT& b = FForm->Bounds();
  rect = base::Rect(b.left, b.top, b.right, b.bottom);
}

void TWinFrameForm::SetBounds(const base::TRect& rect) {
  if (FForm == nullptr) return;
  const RECT r{rect.Left, rect.Top, rect.Right, rect.Bottom};
  // Unchanged bounds are not set again, which spares the window a needless round of size messages.
  if (!(r == FForm->Bounds())) FForm->SetBounds(r);
}

void TWinFrameForm::Close() {
  switch (CloseQuery()) {
    case 0: break;
    case 1: SetVisible(false); break;
    case 2:
      if (FForm != nullptr) {
        // Set before Close, so that TWinForm::CloseQuery agrees without asking again.
        FForm->FClosing = true;
        FForm->Close();
      }
      break;
    case 3:
      if (FForm != nullptr) FForm->Minimize();
      break;
    default: base::AssertFail("TWinFrameForm.Close: close action out of range");
  }
}

bool TWinFrameForm::Snapshot(imaging::TSysBitmap* bitmap, int32_t x, int32_t y) {
  if (FForm == nullptr || FForm->RootFrame() == nullptr || bitmap == nullptr) return false;
  app::TFastDIB* dib = FForm->RootFrame()->Surface()->DIB();
  // Without surface pixels the answer is false and the bitmap is left as it was.
  if (dib == nullptr || dib->Bits() == nullptr) return false;
  base::TOwned<app::TDibBitmap> view = dib->CreateBitmap(false);
  bitmap->CopyRect(base::Rect(0, 0, bitmap->Width, bitmap->Height), view.get(), base::Point(x, y));
  return true;
}

// ===== hooks =====

app::TFrameForm* CreateWinFrameForm(app::TFormStyle* style) {
  // The caller receives just the frame form; freeing that frees this form as well.
  auto* form = new TWinForm();
  auto* frameForm = new TWinFrameForm(form);
  if (auto* s = dynamic_cast<TWinFormStyle*>(style)) {
    form->SetFormStyle(s->FormStyle);
    form->SetShowInTaskbar(s->ShowInTaskbar);
    form->SetZOrder(s->ZOrder);
    form->SetNoActivate(s->NoActivate);
    form->SetMouseTransparent(s->MouseTransparent);
  } else {
    form->SetShowInTaskbar(true);
  }
  return frameForm;
}

bool SetFormProgress(app::TFrameForm* form, uint8_t& state, float progress) {
  auto* f = dynamic_cast<TWinFrameForm*>(form);
  if (f == nullptr || f->Form() == nullptr) return gPreviousProgress ? gPreviousProgress(form, state, progress) : false;
  app::TWinFormController& c = f->Form()->WinController();
  // State 0 is a question: the current state comes back through the reference and the result is
  // still false. A controller value outside the table leaves it at 0.
  if (state == 0) {
    switch (c.ProgressState()) {
      case 0: state = 1; break;
      case 1: state = 5; break;
      case 2: state = 2; break;
      case 4: state = 3; break;
      case 8: state = 4; break;
      default: break;
    }
    return false;
  }
  // The inverse of the switch above: state 3 sends 4, and a later question turns 4 back into 3.
  // Entry 0 only fills the place, as state 0 has already returned.
  static const uint8_t kTaskbar[6] = {0, 0, 2, 4, 8, 1};
  if (state > 5) base::AssertFail("SetFormProgress: progress state out of range");
  c.SetTaskbarProgress(kTaskbar[state], progress);
  return true;
}

bool SetFormLayeredImage(app::TFrameForm* form, imaging::TImage* image) {
  auto* f = dynamic_cast<TWinFrameForm*>(form);
  if (f != nullptr && f->Form() != nullptr && image != nullptr) {
    imaging::TBitmap* bitmap = imaging::ImageBitmap(image);
    // A missing bitmap or a failed update is not final; the previous hook gets its try below.
    if (bitmap != nullptr && UpdateLayeredFromBitmap(f->Form()->GetWindowHandle(), bitmap, false)) return true;
  }
  return gPreviousLayered ? gPreviousLayered(form, image) : false;
}

bool SetFormAlpha(app::TFrameForm* form, int32_t alpha) {
  auto* f = dynamic_cast<TWinFrameForm*>(form);
  if (f == nullptr || f->Form() == nullptr) return gPreviousAlpha ? gPreviousAlpha(form, alpha) : false;
  const HWND w = f->Form()->GetWindowHandle();
  const uint32_t ex = uint32_t(app::WindowAPI->GetWindowLong(w, GWL_EXSTYLE));
  // From 255 up the window needs no blending, so the layered style is removed and read back to
  // confirm it. Below that the style must be on before the alpha can be set: 128 is used as it is,
  // and -5 becomes 0.
  if (alpha >= 255) {
    if (!(ex & WS_EX_LAYERED)) return true;
    app::WindowAPI->SetWindowLong(w, GWL_EXSTYLE, int32_t(ex & ~WS_EX_LAYERED));
    return (uint32_t(app::WindowAPI->GetWindowLong(w, GWL_EXSTYLE)) & WS_EX_LAYERED) == 0;
  }
  app::WindowAPI->SetWindowLong(w, GWL_EXSTYLE, int32_t(ex | WS_EX_LAYERED));
  return SetLayeredWindowAttributes(w, 0, uint8_t(std::max(alpha, 0)), LWA_ALPHA);
}

void WinFrameFormsInit() {
  app::CreateFrameFormHook = CreateWinFrameForm;
  // The popup and overlay presets do not activate and stay off the taskbar; the overlay also lets
  // the mouse through.
  app::FormStyleWindow = new TWinFormStyle(0, true, 0, false, false);
  app::FormStylePopup = new TWinFormStyle(4, false, 1, true, false);
  app::FormStyleOverlay = new TWinFormStyle(0, false, 1, true, true);
  gPreviousLayered = app::FormLayeredImageHook;
  app::FormLayeredImageHook = SetFormLayeredImage;
  gPreviousAlpha = app::FormAlphaHook;
  app::FormAlphaHook = SetFormAlpha;
  gPreviousProgress = app::FormProgressHook;
  app::FormProgressHook = SetFormProgress;
}

void WinFrameFormsDone() {
  // A hook is put back only while it is still the one set here, so a hook installed on top later
  // is not cut off. The creation hook had no predecessor saved and goes back to null.
  if (app::FormProgressHook == SetFormProgress) app::FormProgressHook = gPreviousProgress;
  if (app::FormAlphaHook == SetFormAlpha) app::FormAlphaHook = gPreviousAlpha;
  if (app::FormLayeredImageHook == SetFormLayeredImage) app::FormLayeredImageHook = gPreviousLayered;
  if (app::CreateFrameFormHook == CreateWinFrameForm) app::CreateFrameFormHook = nullptr;
  gPreviousProgress = nullptr;
  gPreviousAlpha = nullptr;
  gPreviousLayered = nullptr;
}

}  // namespace zel::widgets
