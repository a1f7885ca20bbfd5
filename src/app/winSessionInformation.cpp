/*
 * Keeps one watcher that follows lock and unlock messages of the application's window and answers
 * whether the session is locked. IsSessionLocked makes the watcher on demand under gLock, so
 * SessionInit has to run first; without the lock no watcher is made. Window messages then set an
 * atomic flag that other threads read. The end of the message loop unregisters the watcher, and
 * SessionDone frees it.
 */
#include "app/winSessionInformation.h"

#include "app/winApplication.h"
#include "base/SysLock.h"
#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

namespace {
base::TLockHandle gLock = nullptr;
std::atomic<TSessionManager*> gManager{nullptr};

const UINT kSessionMessages[] = {WM_WTSSESSION_CHANGE};
}  // namespace

TSessionManager::TSessionManager() {
  base::Assert(WinApplication != nullptr, "WinApllication not Initializaed");
  HWND window = WinApplication->GetHandle();
  // Without a window, or when the registration is refused, the object stays unregistered and
  // Locked() keeps answering false.
  if (IsNone(window) || !WTSRegisterSessionNotification(window, NOTIFY_FOR_THIS_SESSION)) return;
  FWindow = window;
  FAppKey = static_cast<const TApplication*>(WinApplication);
  WinApplication->AddMessageHook(kSessionMessages, MethodOf<&TSessionManager::HandleSessionChange>(this));
  WinApplication->AddHandler(kAppEventLoopEnded, base::EventHandlerOf<&TSessionManager::HandleAppEvent>(this));
  FRegistered = true;
}

void TSessionManager::Dispose() {
  // The hook and the handler are bound to this object, so they must go before it does.
  Unregister();
  base::TObj::Dispose();
}

void TSessionManager::Unregister() {
  // Makes repeated calls harmless: the end of the loop unregisters first, Dispose comes later.
  if (!FRegistered) return;
  FRegistered = false;
  WTSUnRegisterSessionNotification(FWindow);
  HookManager().RemoveMessageHook(FAppKey, kSessionMessages, MethodOf<&TSessionManager::HandleSessionChange>(this));
  // The application may be gone already; then so are its handlers.
  if (WinApplication && static_cast<const TApplication*>(WinApplication) == FAppKey)
    WinApplication->RemoveHandler(kAppEventLoopEnded, base::EventHandlerOf<&TSessionManager::HandleAppEvent>(this));
  FWindow = HWND{};
}

void TSessionManager::HandleSessionChange(HWND, TWndMessage& message, bool&) {
  // Watched only: the message is left to others as well.
  if (message.WParam == WTS_SESSION_LOCK) FLocked.store(true, std::memory_order_release);
  else if (message.WParam == WTS_SESSION_UNLOCK) FLocked.store(false, std::memory_order_release);
}

void TSessionManager::HandleAppEvent(base::TObj*, int32_t eventId, void*) {
  base::Assert(eventId == kAppEventLoopEnded, "TSessionManager: unexpected application event");
  Unregister();
}

bool IsSessionLocked() {
  TSessionManager* m = gManager.load(std::memory_order_acquire);
  if (!m) {
    // Window code belongs to the main thread: only there is the watcher made.
    if (!IsMainThread() || !WinApplication || !gLock) return false;
    base::EnterLock(gLock);
    // Looked up again under the lock, as another call may have stored a watcher since the first
    // load.
    m = gManager.load(std::memory_order_acquire);
    if (!m) {
      try {
        m = new TSessionManager;
        gManager.store(m, std::memory_order_release);
      } catch (const base::EAbort&) {
        // gManager stays null, so this call answers false and a later one tries again.
        m = nullptr;
      }
    }
    base::LeaveLock(gLock);
    if (!m) return false;
  }
  return m->Locked();
}

void SessionInit() {
  if (!gLock) base::CreateLockHandle(gLock);
}

void SessionDone() {
  if (gLock) base::EnterLock(gLock);
  base::TObj::Free(gManager.exchange(nullptr, std::memory_order_acq_rel));
  if (gLock) base::LeaveLock(gLock);
}

}  // namespace zel::app
