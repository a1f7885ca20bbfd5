/*
 * Runs the application on one hidden window: it creates the window, pumps messages, and brings
 * events and timer ticks to their handlers through message hooks. CreateHandle has to come before
 * timers are armed. Run loops until WM_QUIT, fires the loop-ended event and calls Finalize, which
 * destroys the window first and then drains the queue directly, without messages. Window work
 * stays on the main thread; other threads go through the atomic handle, the locked queue and the
 * locked wait list.
 */
#include "app/winApplication.h"

#include <algorithm>
#include <cstdlib>

#include "base/qzTimeUtils.h"

namespace zel::app {

using namespace platform;

TWinApplication* WinApplication = nullptr;
int ExitCode = 0;

namespace {

constexpr char16_t kAppClass[] = u"TKxApplication";
TKxApplication* gKxApplication = nullptr;

void CheckMainThread(const char* what) { base::Assert(IsMainThread(), what); }

// The key under which the application's hooks are kept (see TWinAppEventList).
const void* AppKey(const TApplication* app) { return app; }

void ShowCurrentException() {
  const std::exception* e = base::CurrentExceptObject();
  static const base::Exception unknown("Unknown exception");
  base::ShowException(e ? e : &unknown, base::CurrentExceptAddr());
}

}  // namespace

// ===== TWinApplication =====

TWinApplication::TWinApplication()
    : FWaitLock(base::MakeOwned<base::TCriticalSection>()), FWake(base::MakeOwned<base::TEvent>()) {
  base::Assert(WinApplication == nullptr, "TWinApplication already exists");
  // The queue keeps a plain pointer to FWake, which is why Dispose frees the queue before the
  // event.
  FQueue = base::MakeOwned<TWinAppEventList>(this, FWake.get());
  WinApplication = this;
}

void TWinApplication::Dispose() {
  if (!FFinalized)
    (void)base::CreateAssertionAbort("Application MUST be finalesed before destroy!", __FILE__, __LINE__);
  FQueue.reset();  // reports events still queued, and unhooks its message
  FWaitObjects.reset();
  FWaitLock.reset();
  FWake.reset();
  if (WinApplication == this) WinApplication = nullptr;
  TApplication::Dispose();
}

void TWinApplication::PostEvent(int32_t eventId, base::TOwned<base::TObj> data) {
  // Once the window is gone the handle is none, and the event stays queued for the drain.
  FQueue->Post(GetHandle(), eventId, std::move(data));
}

void TWinApplication::SendEvent(int32_t eventId, base::TObj* data) { TrySendEvent(eventId, data); }

bool TWinApplication::TrySendEvent(int32_t eventId, base::TObj* data) {
  return FQueue->Send(GetHandle(), eventId, data);
}

void TWinApplication::Initialize() { CreateHandle(); }

void TWinApplication::Finalize() {
  uint32_t start = base::GetTickMs();
  bool timedOut = false;
  for (;;) {
    // Drained before the test, so queued events run even when no wait object was ever added.
    FQueue->ProcessAll();
    if (!HasWaitObjects()) break;
    // The unsigned difference survives a counter wrap: from 0xFFFFFF00 to 0x00000100 is 512 ms.
    if (static_cast<int32_t>(base::GetTickMs() - start) >= static_cast<int32_t>(kDrainLimitMs)) {
      timedOut = true;
      break;
    }
    // A signal that arrives between the wait and the reset is not lost, because the loop drains
    // again right after. The timeout limits each sleep to 100 ms.
    if (FWake->WaitForTimeout(kDrainWakeMs)) FWake->ResetEvent();
  }
  // A post that landed after the last drain and before the close is still
  // delivered, not left in the queue.
  FQueue->Close();
  FQueue->ProcessAll();
  FFinalized = true;
  if (timedOut) {
    (void)base::CreateAssertionAbort("Application: events still pending after 30000 ms", __FILE__, __LINE__);
    // Ends the process without running static destructors or exit handlers, since the registered
    // wait objects have not finished.
    std::_Exit(ExitCode);
  }
}

void TWinApplication::AddWaitObject(base::TObj* object) {
  FWaitLock->Enter();
  // The vector exists only while it has entries, so HasWaitObjects needs just a null test.
  if (!FWaitObjects) FWaitObjects = std::make_unique<std::vector<base::TObj*>>();
  FWaitObjects->push_back(object);
  FWaitLock->Leave();
}

void TWinApplication::RemoveWaitObject(base::TObj* object) {
  FWaitLock->Enter();
  bool found = false;
  if (FWaitObjects) {
    auto it = std::find(FWaitObjects->begin(), FWaitObjects->end(), object);
    found = it != FWaitObjects->end();
    // Erases one entry; an object added twice has to be removed twice.
    if (found) FWaitObjects->erase(it);
    if (FWaitObjects->empty()) FWaitObjects.reset();
  }
  FWaitLock->Leave();
  FWake->SetEvent();  // a drain waiting for it looks again
  base::Assert(found, "RemoveWaitObject: object not registered");
}

bool TWinApplication::HasWaitObjects() {
  FWaitLock->Enter();
  bool any = FWaitObjects != nullptr;
  FWaitLock->Leave();
  return any;
}

void TWinApplication::AddMessageHook(std::span<const UINT> ids, const TMsgHookHandler& handler) {
  // AppKey converts to TApplication first, giving the same address that TWinAppEventList hooks
  // with.
  HookManager().AddMessageHook(AppKey(this), ids, handler);
}

void TWinApplication::RemoveMessageHook(std::span<const UINT> ids, const TMsgHookHandler& handler) {
  HookManager().RemoveMessageHook(AppKey(this), ids, handler);
}

void TWinApplication::HandleException() {
  if (IsMainThread()) {
    // A mouse capture belongs to the calling thread's windows, so only the main thread looks for
    // one.
    HWND capture = GetCapture();
    if (!IsNone(capture)) WindowAPI->SendMessage(capture, WM_CANCELMODE, 0, 0);
  }
  ShowCurrentException();
}

// ===== TKxApplication =====

TKxApplication::TKxApplication() {
  base::Assert(gKxApplication == nullptr, "TKxApplication already exists");
  gKxApplication = this;
}

void TKxApplication::Dispose() {
  // An application freed without finalizing still leaves no window behind.
  if (!IsNone(GetHandle()) && IsMainThread()) {
    // Done before the base Dispose, because destroying the window sends messages that still pass
    // through ApplicationWndProc and its hooks. After Finalize the handle is none and this is
    // skipped.
    WindowAPI->DestroyWindow(GetHandle());
    WindowAPI->UnregisterClass(kAppClass, nullptr);
    FHandle.store(HWND{}, std::memory_order_release);
  }
  if (gKxApplication == this) gKxApplication = nullptr;
  TWinApplication::Dispose();
}

// Hooks see the message first, DefWindowProc supplies the result if none handled it, and the post
// hooks then see the message with that result. Each round of hooks has its own guard, so an
// exception is shown here instead of passing through the window system, and the post hooks run
// even after a hook failed.
LRESULT TKxApplication::ApplicationWndProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  auto* app = static_cast<TKxApplication*>(self);
  TWndMessage m{window, message, wParam, lParam, 0};
  bool handled = false;
  try {
    HookManager().CallMessageHooks(AppKey(app), window, m, handled);
  } catch (...) {
    app->HandleException();
  }
  if (!handled) m.Result = WindowAPI->DefWindowProc(window, message, wParam, lParam);
  try {
    HookManager().CallPostHooks(AppKey(app), window, m);
  } catch (...) {
    app->HandleException();
  }
  return m.Result;
}

void TKxApplication::CreateHandle() {
  if (!IsNone(GetHandle())) return;
  CheckMainThread("TKxApplication.CreateHandle: not the main thread");
  WNDCLASS c;
  c.style = CS_VREDRAW | CS_HREDRAW | CS_OWNDC;
  // Registers this object with the procedure; it comes back as the self argument.
  c.lpfnWndProc = {&TKxApplication::ApplicationWndProc, this};
  c.hCursor = LoadCursor(IDC_ARROW);
  c.hbrBackground = -1;
  c.lpszClassName = kAppClass;
  if (WindowAPI->RegisterClass(c) == 0) base::RaiseOSError(0);
  TWndCreateParams p;
  p.ClassName = kAppClass;
  p.Style = WS_OVERLAPPEDWINDOW | WS_CLIPCHILDREN | WS_CLIPSIBLINGS;
  p.ExStyle = WS_EX_TOOLWINDOW;
  HWND h = WindowAPI->CreateWindow(p, nullptr);
  if (IsNone(h)) {
    // Unregistered so that a later attempt can register the name again.
    WindowAPI->UnregisterClass(kAppClass, nullptr);
    base::RaiseOSError(0);
  }
  // The release store pairs with the acquire in GetHandle: a thread that sees the handle sees a
  // finished window. While CreateWindow is running, GetHandle still gives none.
  FHandle.store(h, std::memory_order_release);
  // Applies a title that was set before the window existed.
  if (!FTitle.empty()) WindowAPI->SetWindowText(h, FTitle);
}

std::u16string TKxApplication::GetTitle() { return FTitle; }

void TKxApplication::SetTitle(const std::u16string& title) {
  FTitle = title;
  HWND h = GetHandle();
  if (!IsNone(h)) WindowAPI->SetWindowText(h, title);
}

void TKxApplication::DispatchGuarded(const MSG& msg) {
  try {
    WindowAPI->TranslateMessage(msg);
    WindowAPI->DispatchMessage(msg);
  } catch (...) {
    HandleException();
  }
}

void TKxApplication::Run() {
  CheckMainThread("TKxApplication.Run: not the main thread");
  // The flag matters besides GetMessage's result: a handler may call ProcessMessages, which
  // removes WM_QUIT itself. Without the test, GetMessage would then wait for a quit message
  // already consumed.
  while (!Terminated()) {
    MSG m;
    if (WindowAPI->GetMessage(m, HWND{}, 0, 0)) DispatchGuarded(m);
    else FTerminated.store(true, std::memory_order_release);
  }
  try {
    // Fired directly, while the window still exists and the queue is open.
    Fire(this, kAppEventLoopEnded, nullptr);
  } catch (...) {
    HandleException();
  }
  Finalize();
}

void TKxApplication::ProcessMessages() {
  CheckMainThread("TKxApplication.ProcessMessages: not the main thread");
  MSG m;
  while (WindowAPI->PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      FTerminated.store(true, std::memory_order_release);
      break;
    }
    DispatchGuarded(m);
  }
}

void TKxApplication::Terminate() {
  // PostQuitMessage reaches only the calling thread's queue, so other threads post WM_QUIT to the
  // main one. The terminated flag changes when that message is taken, not here.
  if (IsMainThread()) PostQuitMessage(0);
  else PostThreadMessage(GetMainThreadId(), WM_QUIT, 0, 0);
}

void TKxApplication::Finalize() {
  CheckMainThread("TKxApplication.Finalize: not the main thread");
  HWND h = GetHandle();
  // Messages still pending for the window go with it, but their items remain in the queue, where
  // the drain below finds them.
  if (!IsNone(h)) WindowAPI->DestroyWindow(h);
  WindowAPI->UnregisterClass(kAppClass, nullptr);
  FHandle.store(HWND{}, std::memory_order_release);
  TWinApplication::Finalize();
}

TKxApplication* CreateApplication() { return new TKxApplication; }

void HandleApplicationException() {
  if (WinApplication) WinApplication->HandleException();
  else ShowCurrentException();
}

// ===== window timers =====

void TCustomWinTimer::Dispose() {
  // Reaches TTimer's UpdateTimer, which stops the system timer and unhooks; in a base destructor
  // that override could no longer be called.
  SetEnabled(false);
  TCustomTimer::Dispose();
}

void TCustomWinTimer::SetEnabled(bool enabled) {
  // An unchanged value must not reach UpdateTimer, which would restart the running period.
  if (enabled == FEnabled) return;
  FEnabled = enabled;
  UpdateTimer();
}

void TCustomWinTimer::SetInterval(uint32_t ms) {
  if (ms == FInterval) return;
  FInterval = ms;
  UpdateTimer();
}

void TCustomWinTimer::SetOnTimer(const TNotifyEvent& handler) {
  FOnTimer = handler;
  // Always runs, so replacing the handler of a ticking timer starts its interval over.
  UpdateTimer();
}

void TCustomWinTimer::DoTimer() {
  if (FOnTimer) FOnTimer(this);
}

// Tears down what is armed, then arms again if interval, enabled state and handler all allow it.
// The setters may thus come in any order: enabling without a handler arms nothing, and the later
// SetOnTimer does.
void TTimer::UpdateTimer() {
  CheckMainThread("TTimer: not the main thread");
  const UINT ids[] = {WM_TIMER};
  auto hook = MethodOf<&TTimer::HandleTimerMessage>(this);
  if (FActive) {
    KillTimer(FArmedWindow, reinterpret_cast<uintptr_t>(this));
    // The application that ran it may be gone: its hooks are kept by its address.
    HookManager().RemoveMessageHook(FArmedKey, ids, hook);
    FActive = false;
    FArmedKey = nullptr;
    FArmedWindow = HWND{};
  }
  if (FInterval == 0 || !FEnabled || !FOnTimer) return;
  base::Assert(WinApplication != nullptr && !IsNone(WinApplication->GetHandle()), "TTimer: no application window");
  HWND w = WinApplication->GetHandle();
  // The object's address serves as timer id, which lets many timers share one window. On failure
  // the exception leaves the timer inactive, as the old one is already gone.
  if (SetTimer(w, reinterpret_cast<uintptr_t>(this), FInterval) == 0) throw ETimerError();
  WinApplication->AddMessageHook(ids, hook);
  FActive = true;
  FArmedKey = AppKey(WinApplication);
  FArmedWindow = w;
}

void TTimer::HandleTimerMessage(HWND, TWndMessage& message, bool& handled) {
  // Each armed timer hooks WM_TIMER on the same window, so a foreign id is left unhandled for its
  // owner.
  if (message.WParam != reinterpret_cast<WPARAM>(this)) return;  // another timer's tick
  // Set before the handler runs, so a tick whose handler throws is not passed on to DefWindowProc.
  handled = true;
  DoTimer();
}

base::TOwned<TCustomTimer> CreateTimer() { return base::MakeOwned<TTimer>(); }

// ===== unit =====

void ApplicationInit() { TimerFactory = &CreateTimer; }

void ApplicationDone() {
  if (Application) base::TObj::Free(Application);
  // Code that makes timers through the factory has to run between ApplicationInit and this point.
  TimerFactory = nullptr;
}

}  // namespace zel::app
