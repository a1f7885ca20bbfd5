/*
 * Keeps the procedure that loading loops poll in step with a numbered mode. SetLoadCallBackMode
 * changes mode, clock and procedure under ModeLock, while pollers load the procedure atomically
 * without that lock. The yield and sleep routines share one clock across all threads.
 */
#include "imaging/qzLoadCallBack.h"

#include <mutex>

#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"
#include "platform/kernel/Priority.h"

namespace zel::imaging {

std::atomic<TLoadCallBackProc> LoadCallBack{TDefCallBack::LoadCallBackNone};

namespace {
std::mutex ModeLock;
int32_t Mode = 0;
std::atomic<uint32_t> LastYield{0};

// True (and the clock restarted) when more than 5 ms passed since the last yield.
bool YieldDue() {
  const uint32_t now = base::GetTickMs();
  uint32_t last = LastYield.load(std::memory_order_relaxed);
  // Unsigned subtraction survives the tick count wrapping: last 0xFFFFFFFE and now 4 give 6, so a
  // yield is due.
  if (now - last <= 5) return false;
  // Of several threads that read the same last value, one wins the exchange and pauses; the others
  // carry on.
  return LastYield.compare_exchange_strong(last, now, std::memory_order_relaxed);
}
}  // namespace

bool TDefCallBack::LoadCallBackNone(void*) { return true; }

bool TDefCallBack::LoadCallBackYield(void*) {
  if (YieldDue()) base::SleepMs(0);
  return true;
}

bool TDefCallBack::LoadCallBackSleep(void*) {
  if (YieldDue()) base::SleepMs(1);
  return true;
}

bool TDefCallBack::LoadCallBackStop(void*) { return false; }

void SetLoadCallBackMode(int32_t mode) {
  static constexpr TLoadCallBackProc kProcs[4] = {TDefCallBack::LoadCallBackNone, TDefCallBack::LoadCallBackYield,
                                                  TDefCallBack::LoadCallBackSleep, TDefCallBack::LoadCallBackStop};
  std::lock_guard<std::mutex> lock(ModeLock);
  if (mode == Mode) return;
  if (mode < 0 || mode > 3) base::AssertFail("SetLoadCallBackMode - Invalid Mode");
  const int32_t previous = Mode;
  Mode = mode;
  LastYield.store(base::GetTickMs(), std::memory_order_relaxed);
  LoadCallBack.store(kProcs[mode], std::memory_order_relaxed);
  // Only entering or leaving mode 2 touches the priority class; going from 1 to 3 leaves it alone.
  if (mode == 2) platform::SetProcessPriorityClass(platform::HIGH_PRIORITY_CLASS);
  else if (previous == 2) platform::SetProcessPriorityClass(platform::NORMAL_PRIORITY_CLASS);
}

int32_t GetLoadCallBackMode() {
  std::lock_guard<std::mutex> lock(ModeLock);
  return Mode;
}

}  // namespace zel::imaging
