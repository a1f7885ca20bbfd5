#pragma once
// The application on the window system: its hidden window "TKxApplication",
// the blocking message loop, posting and sending events from any thread, the
// shutdown drain with its wait objects, and the window timers that tick on the
// hidden window.
#include <atomic>
#include <memory>
#include <span>
#include <string>
#include <vector>

#include "app/kxApplication.h"
#include "app/kxTimer2.h"
#include "app/winAppEventList.h"
#include "app/winHooks.h"
#include "base/qzExceptions.h"

namespace zel::app {

using base::TCommonException;
ZEL_EXCEPTION_CLASS(ETimerError, TCommonException)

class TWinApplication;
// The application as TWinApplication; none before CreateApplication.
extern TWinApplication* WinApplication;

class TWinApplication : public TApplication {
 public:
  // The longest the shutdown drain keeps going while wait objects remain.
  static constexpr uint32_t kDrainLimitMs = 30000;
  static constexpr uint32_t kDrainWakeMs = 100;

  TWinApplication();
  ~TWinApplication() override {
    if (WinApplication == this) WinApplication = nullptr;  // a constructor that failed later
  }
  // The application must have been finalized; an application that was not is
  // reported by an assertion and taken apart all the same.
  void Dispose() override;

  // Queues and returns at once; the data belongs to the system and is freed
  // after the handlers ran (at once when the queue is closed). Any thread.
  void PostEvent(int32_t eventId, base::TOwned<base::TObj> data) override;
  // Queues and blocks until the main thread has run the handlers; the data
  // stays with the caller. Any thread, the main thread included (the handlers
  // then run before it returns).
  void SendEvent(int32_t eventId, base::TObj* data) override;
  // SendEvent that tells whether the handlers ran: false, at once, when the
  // queue is closed or the hidden window is gone.
  bool TrySendEvent(int32_t eventId, base::TObj* data);

  // Drains the queue while wait objects remain (waking every 100 ms, at most
  // 30 s), closes it and drains it once more; then finalized.
  void Finalize() override;
  // Creates the hidden window.
  void Initialize() override;
  void AddWaitObject(base::TObj* object) override;
  void RemoveWaitObject(base::TObj* object) override;
  bool HasWaitObjects();
  bool Finalized() const { return FFinalized; }

  // Message hooks on the hidden window, with the application as owner.
  void AddMessageHook(std::span<const UINT> ids, const TMsgHookHandler& handler);
  void RemoveMessageHook(std::span<const UINT> ids, const TMsgHookHandler& handler);
  // For exceptions that escape a handler: cancels a mouse capture, then shows
  // the exception (silently for EAbort). Call inside a catch block.
  void HandleException();

  virtual void CreateHandle() = 0;
  virtual HWND GetHandle() = 0;
  virtual void ProcessMessages() = 0;

  TWinAppEventList& Queue() { return *FQueue; }

 private:
  base::TOwned<TWinAppEventList> FQueue;
  base::TOwned<base::TCriticalSection> FWaitLock;
  base::TOwned<base::TEvent> FWake;
  std::unique_ptr<std::vector<base::TObj*>> FWaitObjects;  // made by the first add, gone when empty
  bool FFinalized = false;
};

class TKxApplication : public TWinApplication {
 public:
  TKxApplication();
  void Dispose() override;

  // Destroys the hidden window and unregisters its class, then the drain.
  void Finalize() override;
  bool Terminated() override { return FTerminated.load(std::memory_order_acquire); }
  std::u16string GetTitle() override;
  // Also the hidden window's text.
  void SetTitle(const std::u16string& title) override;
  // The loop until WM_QUIT, then event 0, then Finalize.
  void Run() override;
  // From the main thread a quit message; from another, one posted to it.
  void Terminate() override;
  void CreateHandle() override;
  // Any thread.
  HWND GetHandle() override { return FHandle.load(std::memory_order_acquire); }
  // Handles what is queued without waiting; WM_QUIT sets the terminated flag.
  void ProcessMessages() override;

 private:
  static LRESULT ApplicationWndProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void DispatchGuarded(const MSG& msg);

  std::atomic<HWND> FHandle{HWND{}};
  std::u16string FTitle;
  std::atomic<bool> FTerminated{false};
};

// The exit code the process ends with when the shutdown drain gives up.
extern int ExitCode;

// Makes the application (Application, WinApplication).
TKxApplication* CreateApplication();
// The application's exception display, or ShowException without one. Call
// inside a catch block.
void HandleApplicationException();

// ---- window timers ----

class TCustomWinTimer : public TCustomTimer {
 public:
  // Disabled first.
  void Dispose() override;

  bool GetEnabled() override { return FEnabled; }
  uint32_t GetInterval() override { return FInterval; }
  TNotifyEvent GetOnTimer() override { return FOnTimer; }
  void SetEnabled(bool enabled) override;
  void SetInterval(uint32_t ms) override;
  void SetOnTimer(const TNotifyEvent& handler) override;
  void DoTimer();

 protected:
  virtual void UpdateTimer() = 0;

  bool FEnabled = false;
  uint32_t FInterval = 1000;
  TNotifyEvent FOnTimer;
};

// A window timer on the application's hidden window, its ticks taken by a
// message hook. Ticks are the least urgent messages and never pile up.
class TTimer : public TCustomWinTimer {
 public:
  bool Active() const { return FActive; }

 protected:
  void UpdateTimer() override;

 private:
  void HandleTimerMessage(HWND window, TWndMessage& message, bool& handled);
  bool FActive = false;
  const void* FArmedKey = nullptr;  // the hook owner: the application whose window runs the system timer
  HWND FArmedWindow{};
};

// The TimerFactory of the window system: a new TTimer.
base::TOwned<TCustomTimer> CreateTimer();

// Unit start (sets TimerFactory) and finish (frees the application).
void ApplicationInit();
void ApplicationDone();

}  // namespace zel::app
