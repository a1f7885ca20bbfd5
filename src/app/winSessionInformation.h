#pragma once
// Whether the user's desktop is locked, from the session notifications of the
// application's window; the 3D layer stops drawing while it is. This desktop
// reports no lock the program could see, so only a test's injected lock
// changes it.
#include <atomic>

#include "app/winWndAPI.h"
#include "base/SysObj.h"

namespace zel::app {

class TSessionManager : public base::TObj {
 public:
  // Registers the application's hidden window for the notifications; the
  // application must exist.
  TSessionManager();
  void Dispose() override;

  bool Locked() const { return FLocked.load(std::memory_order_acquire); }
  bool Registered() const { return FRegistered; }
  // Ends the notifications and removes the hooks.
  void Unregister();

 private:
  void HandleSessionChange(HWND window, TWndMessage& message, bool& handled);
  // The end of the message loop (application event 0).
  void HandleAppEvent(base::TObj* sender, int32_t eventId, void* param);

  std::atomic<bool> FLocked{false};
  bool FRegistered = false;
  HWND FWindow{};
  const void* FAppKey = nullptr;
};

// Any thread. The watcher is made by the first call on the main thread while
// an application exists; until then the desktop counts as unlocked.
bool IsSessionLocked();

void SessionInit();
// Frees the watcher.
void SessionDone();

}  // namespace zel::app
