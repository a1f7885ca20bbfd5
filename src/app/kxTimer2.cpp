#include "app/kxTimer2.h"

#include <algorithm>
#include <exception>
#include <limits>

#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"
#include "platform/win/WinAPI.h"

namespace zel::app {

TTimerFactoryProc TimerFactory = nullptr;

namespace {
TMultiTimer* gMultiTimer = nullptr;

void CheckMainThread() { base::Assert(platform::IsMainThread(), "Multi-timer: not the main thread"); }

// Ticks compare by signed difference: the counter wraps after 49.7 days.
int32_t TickDiff(uint32_t a, uint32_t b) { return static_cast<int32_t>(a - b); }
}  // namespace

TMultiTimer::TMultiTimer() {
  base::Assert(TimerFactory != nullptr, "TimerFactory not Assigned");
  FTimer = TimerFactory();
  FTimer->SetOnTimer(MethodOf<&TMultiTimer::OnTimer>(this));
}

void TMultiTimer::Dispose() {
  FTimer.reset();  // disabled as it goes
  for (TMultiTimerEvent* e : FEvents) base::TObj::Free(e);
  FEvents.clear();
  base::TObj::Dispose();
}

TMultiTimerEvent* TMultiTimer::AddEvent(uint32_t intervalMs, int32_t tag, const TMultiTimerCallback& callback) {
  auto* e = new TMultiTimerEvent;
  uint32_t now = base::GetTickMs();
  e->Interval = intervalMs;
  e->Tag = tag;
  e->Callback = callback;
  e->UseCount = 1;
  e->StartTick = now;
  e->DueTick = now + intervalMs;
  FEvents.push_back(e);
  if (FTimer->GetEnabled() && FArmedTick >= 0 && TickDiff(e->DueTick, static_cast<uint32_t>(FArmedTick)) >= 0)
    return e;
  // Arm for the new due tick; the same interval again would leave the running
  // system timer on its old schedule, so it starts anew.
  if (FTimer->GetEnabled() && FTimer->GetInterval() == intervalMs) FTimer->SetEnabled(false);
  FTimer->SetInterval(intervalMs);
  FArmedTick = e->DueTick;
  FTimer->SetEnabled(true);
  return e;
}

void TMultiTimer::Remove(size_t index) {
  TMultiTimerEvent* e = FEvents[index];
  FEvents.erase(FEvents.begin() + static_cast<std::ptrdiff_t>(index));
  base::TObj::Free(e);
  if (FEvents.empty()) {
    FTimer->SetEnabled(false);
    FArmedTick = -1;
  }
}

void TMultiTimer::ReleaseEvent(TMultiTimerEvent* event) {
  auto it = std::find(FEvents.begin(), FEvents.end(), event);
  base::Assert(it != FEvents.end(), "TMultiTimer: event not registered");
  if (--event->UseCount <= 0) Remove(static_cast<size_t>(it - FEvents.begin()));
}

void TMultiTimer::OnTimer(base::TObj*) {
  uint32_t now = base::GetTickMs();
  int32_t smallest = std::numeric_limits<int32_t>::max();
  std::exception_ptr failure;
  size_t i = 0;
  while (i < FEvents.size()) {
    TMultiTimerEvent* e = FEvents[i];
    ++e->UseCount;
    int32_t wait = TickDiff(e->DueTick, now);
    if (wait <= 0) {
      // Whole intervals until the due tick lies after now; each is a period.
      uint32_t late = static_cast<uint32_t>(-static_cast<int64_t>(wait));
      uint32_t periods = late / e->Interval + 1;
      e->DueTick += periods * e->Interval;
      e->SkippedPeriods = periods - 1;
      e->TotalPeriods += periods;
      try {
        e->Trigger();
      } catch (...) {
        if (!failure) failure = std::current_exception();
      }
    }
    // A callback may have removed events before this one: find it again (its
    // use keeps it in the list).
    i = static_cast<size_t>(std::find(FEvents.begin(), FEvents.end(), e) - FEvents.begin());
    if (--e->UseCount <= 0) {
      Remove(i);  // the next event moved into this place
      continue;
    }
    // The wait that remains once the due ticks have advanced, so the shared
    // timer neither spins on a past due tick nor stays slower than needed.
    smallest = std::min(smallest, TickDiff(e->DueTick, now));
    ++i;
  }
  if (!FEvents.empty()) {
    auto interval = static_cast<uint32_t>(std::max(1, smallest));
    FTimer->SetInterval(interval);
    FArmedTick = static_cast<uint32_t>(now + interval);
  }
  if (failure) std::rethrow_exception(failure);
}

TMultiTimerEvent* AddMultiTimerEvent(uint32_t intervalMs, int32_t tag, const TMultiTimerCallback& callback) {
  if (intervalMs < 1 || !callback) return nullptr;
  CheckMainThread();
  if (!gMultiTimer) gMultiTimer = new TMultiTimer;
  return gMultiTimer->AddEvent(intervalMs, tag, callback);
}

void RemoveMultiTimerEvent(TMultiTimerEvent*& event) {
  if (!event) return;
  CheckMainThread();
  base::Assert(gMultiTimer != nullptr, "RemoveMultiTimerEvent: no multi-timer");
  TMultiTimerEvent* e = event;
  event = nullptr;
  gMultiTimer->ReleaseEvent(e);
}

TMultiTimer* MultiTimer() { return gMultiTimer; }

void MultiTimerDone() {
  if (!gMultiTimer) return;
  if (gMultiTimer->EventCount() > 0)
    (void)base::CreateAssertionAbort("TMultiTimer: events remain at finalization", __FILE__, __LINE__);
  base::TObj::Free(gMultiTimer);
  gMultiTimer = nullptr;
}

}  // namespace zel::app
