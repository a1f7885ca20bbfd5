#pragma once
// Main-thread timers behind a platform-neutral interface, and the multi-timer:
// many interval callbacks served by one timer, with catch-up accounting when
// ticks come late. Ticks are milliseconds of GetTickMs, compared by signed
// difference so the 32-bit counter may wrap.
#include <cstdint>
#include <vector>

#include "app/kxMethods.h"
#include "base/SysObj.h"

namespace zel::app {

class TCustomTimer : public base::TObj {
 public:
  virtual bool GetEnabled() = 0;
  virtual uint32_t GetInterval() = 0;
  virtual TNotifyEvent GetOnTimer() = 0;
  // Enabled and interval take effect when they change; the handler always.
  virtual void SetEnabled(bool enabled) = 0;
  virtual void SetInterval(uint32_t ms) = 0;
  virtual void SetOnTimer(const TNotifyEvent& handler) = 0;
};

// How timers are made; the window system's (CreateTimer) from its start.
using TTimerFactoryProc = base::TOwned<TCustomTimer> (*)();
extern TTimerFactoryProc TimerFactory;

class TTimerEvent : public base::TObj {};

class TMultiTimerEvent;
// method(event)
using TMultiTimerCallback = TMethod<void(TMultiTimerEvent* event)>;

class TMultiTimerEvent : public TTimerEvent {
 public:
  void Trigger() { Callback(this); }

  uint32_t Interval = 1;  // ms, at least 1
  int32_t Tag = 0;
  TMultiTimerCallback Callback;
  uint32_t TotalPeriods = 0;    // elapsed over the event's life
  uint32_t SkippedPeriods = 0;  // missed before the latest call
  int32_t UseCount = 0;
  uint32_t StartTick = 0;
  uint32_t DueTick = 0;
};

class TMultiTimer : public base::TObj {
 public:
  TMultiTimer();
  void Dispose() override;

  TMultiTimerEvent* AddEvent(uint32_t intervalMs, int32_t tag, const TMultiTimerCallback& callback);
  // Gives back one use; the event goes at 0 (so one removed inside its own
  // callback lives until the callback returns).
  void ReleaseEvent(TMultiTimerEvent* event);
  // One tick of the shared timer.
  void OnTimer(base::TObj* sender);

  TCustomTimer& Timer() { return *FTimer; }
  int EventCount() const { return static_cast<int>(FEvents.size()); }

 private:
  void Remove(size_t index);

  base::TOwned<TCustomTimer> FTimer;
  std::vector<TMultiTimerEvent*> FEvents;
  int64_t FArmedTick = -1;  // the due tick the timer was last armed for; -1 none
};

// None when the interval is below 1 or no callback is given.
TMultiTimerEvent* AddMultiTimerEvent(uint32_t intervalMs, int32_t tag, const TMultiTimerCallback& callback);
// Releases the event and clears the variable (nothing for none).
void RemoveMultiTimerEvent(TMultiTimerEvent*& event);
// The shared multi-timer; nullptr before the first event.
TMultiTimer* MultiTimer();

// Finalization: frees the multi-timer (events still registered fail an assertion).
void MultiTimerDone();

}  // namespace zel::app
