/*
 * Provides a re-entrant monitor with a wait operation, and a variant that runs one piece of work
 * on its own thread. TActiveMonitor::Start hands the work to a TActiveThread, which holds a
 * reference to the monitor until Finish marks it done, leaves it and releases it. The monitor in
 * turn owns the started thread object and frees it in Dispose. Until then the thread stays in
 * gActiveThreads, the count that the process-wide wait watches.
 */
#include "base/kxMonitors.h"

#include <thread>
#include <utility>

#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"

namespace zel::base {

namespace {
std::atomic<int32_t> gActiveThreads{0};
constexpr uint32_t kExitWaitMs = 10000;
}  // namespace

// ---- TMonitor ----

TMonitor::TMonitor()
    : FOwnerLock(MakeOwned<TSafeCriticalSection>()),
      FWaiterLock(MakeOwned<TCriticalSection>()),
      FChange(MakeOwned<TEvent>()) {}

void TMonitor::Dispose() {
  FOwnerLock.reset();
  FWaiterLock.reset();
  FChange.reset();
  TRefObj::Dispose();
}

void TMonitor::Enter() {
  FOwnerLock->Enter();
  if (FNesting > 0) FOwnerLock->Leave();  // the owner holds the lock once
  ++FNesting;
  try {
    FChange->SetEvent();
  } catch (...) {
    if (--FNesting == 0) FOwnerLock->Leave();
    throw;
  }
}

void TMonitor::Leave() {
  if (--FNesting == 0) FOwnerLock->Leave();
}

void TMonitor::Lock() { Enter(); }

void TMonitor::Wait() {
  FWaiterLock->Enter();
  // Reset while the owner lock is still held, so an Enter that follows FOwnerLock->Leave sets the
  // event again and its signal is not lost.
  FChange->ResetEvent();
  // Enter keeps a single hold at any depth, so one Leave frees the lock; a nesting of 3 is put
  // back by restore.
  int32_t nesting = FNesting;
  FNesting = 0;
  FOwnerLock->Leave();
  auto restore = [&] {
    FOwnerLock->Enter();
    FNesting = nesting;
    FChange->SetEvent();  // a further waiter wakes in turn
  };
  try {
    std::this_thread::yield();
    FChange->WaitFor();  // the next Enter of any thread sets it
  } catch (...) {
    FWaiterLock->Leave();
    restore();
    throw;
  }
  // The waiter lock goes first: the next waiter may own FOwnerLock while blocked on FWaiterLock,
  // and restoring before this would deadlock the two.
  FWaiterLock->Leave();
  restore();
}

// ---- TActiveThread ----

bool TActiveThread::Run(TActiveMonitor* monitor) {
  Assert(monitor != nullptr);
  Assert(monitor->RefCount() > 0);
  if (!FWork) return false;
  monitor->_AddRef();
  // Set before Start, since the new thread may read it in Execute at once.
  FMonitor.store(monitor, std::memory_order_release);
  monitor->FThread = this;
  if (Start()) return true;
  FMonitor.store(nullptr, std::memory_order_release);
  monitor->FThread = nullptr;
  monitor->_Release();
  return false;
}

void TActiveThread::Execute() {
  TActiveMonitor* monitor = FMonitor.load(std::memory_order_acquire);
  if (monitor == nullptr) return;
  bool entered = false;
  try {
    if (monitor->State() == TActiveMonitor::StateWaitStart) {
      // Blocks until TActiveMonitor::Start leaves. The work then runs as owner, and Finish makes
      // the matching Leave.
      monitor->Enter();
      entered = true;
      monitor->FState.store(TActiveMonitor::StateRunning, std::memory_order_release);
    }
    FWork();
  } catch (...) {
    // The work's failures end the work, nothing more.
  }
  Finish(monitor, entered);
}

void TActiveThread::Refused() {
  if (TActiveMonitor* monitor = FMonitor.load(std::memory_order_acquire)) Finish(monitor, false);
}

void TActiveThread::Finish(TActiveMonitor* monitor, bool entered) {
  if (!entered) monitor->Enter();
  monitor->FState.store(TActiveMonitor::StateDone, std::memory_order_release);
  // Cleared before the release because Dispose asserts that it is null.
  FMonitor.store(nullptr, std::memory_order_release);
  monitor->Leave();
  // May be the last reference: the monitor then frees this object, which goes
  // once this body has returned.
  monitor->_Release();
}

// ---- TActiveMonitor ----

bool TActiveMonitor::Start(bool waitForStart, TActiveThread::TWorkProc work) {
  Assert(static_cast<bool>(work));
  Enter();
  if (FThread != nullptr) {
    Leave();
    return false;
  }
  FState.store(waitForStart ? StateWaitStart : StateRunning, std::memory_order_release);
  auto* thread = new TActiveThread(std::move(work));
  bool started = false;
  try {
    started = thread->Run(this);
  } catch (...) {
    FState.store(StateNone, std::memory_order_release);
    Leave();
    TObj::Free(thread);
    throw;
  }
  if (started) {
    // Counted while the monitor is held: Finish must enter it too, so the matching decrement
    // cannot come first.
    InterlockedInc(gActiveThreads);
  } else {
    // Nobody would ever leave the start state.
    FState.store(StateNone, std::memory_order_release);
  }
  Leave();
  if (!started) TObj::Free(thread);
  return started;
}

void TActiveMonitor::Lock() {
  // Any Enter can end a Wait, so the state is tested again each time. On return the caller owns
  // the monitor and must Leave.
  Enter();
  while (State() == StateWaitStart) Wait();
}

void TActiveMonitor::Terminate() {
  Lock();
  // Only raises a flag; nothing here interrupts the work.
  FStop.store(true, std::memory_order_release);
  Leave();
}

void TActiveMonitor::Dispose() {
  TMonitor::Dispose();
  if (TActiveThread* thread = std::exchange(FThread, nullptr)) {
    Assert(thread->FMonitor.load(std::memory_order_acquire) == nullptr);
    TObj::Free(thread);
    InterlockedDec(gActiveThreads);
  }
}

// ---- process-wide ----

int32_t ActiveThreadCount() { return gActiveThreads.load(std::memory_order_acquire); }

int32_t WaitActiveThreads(uint32_t timeoutMs) {
  uint32_t start = GetTickMs();
  while (ActiveThreadCount() > 0) {
    SleepMs(10);
    // Unsigned subtraction survives a wrap of the tick counter: from 0xFFFFFFF0 to 0x10 is 32 ms.
    // The test follows the sleep, so with threads active even a timeout of 0 sleeps once.
    if (GetTickMs() - start >= timeoutMs) break;
  }
  return ActiveThreadCount();
}

// Gives up after 10 seconds and ignores how many threads are left.
void MonitorsDone() { WaitActiveThreads(kExitWaitMs); }

}  // namespace zel::base
