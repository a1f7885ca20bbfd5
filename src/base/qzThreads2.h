#pragma once
// The shared locks and the base thread.
//
// A thread is never killed: when a disposal gives up waiting for a thread
// body, the thread is detached, a log line says so, and the object (with its
// running mutex and started event) stays alive until the body has returned;
// the thread then frees it itself. The same holds when the last owner frees
// the object on the thread itself.
#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "base/qzTypes.h"
#include "platform/kernel/Threads.h"

namespace zel::base {

using platform::INFINITE_WAIT;

// ---- log lines of the thread units ----

// Where this unit's log lines go; they are discarded until the log sets it.
// Answers the previous procedure.
using TThreadLogProc = void (*)(const std::u16string& line);
TThreadLogProc SetThreadLog(TThreadLogProc proc);
void ThreadLog(const std::u16string& line);

// ---- locks ----

// Re-entrant on the same thread.
class TCriticalSection : public TObj {
 public:
  void Enter() { FLock.lock(); }
  void Leave() { FLock.unlock(); }

 private:
  std::recursive_mutex FLock;
};

// A re-entrant lock on a mutex. When its owner thread ends while holding it,
// the next Enter takes it as abandoned, makes it consistent, and it stays usable.
class TSafeCriticalSection : public TObj {
 public:
  void Enter();
  void Leave();
  bool Abandoned() const { return FAbandoned.load(std::memory_order_acquire); }

 private:
  platform::TOSMutex FMutex;
  std::atomic<bool> FAbandoned{false};
};

// Manual reset, not signalled at first.
class TEvent : public TObj {
 public:
  bool SetEvent();
  bool ResetEvent();
  void WaitFor();
  bool WaitForTimeout(uint32_t ms);

 private:
  platform::TOSEvent FEvent;
};

// A mutex that reports a dead owner: once found abandoned, it refuses every
// later TryAcquire at once.
class TMutex : public TObj {
 public:
  bool Acquire();
  // True when acquired normally; abandoned tells whether the mutex was found abandoned.
  bool TryAcquire(uint32_t ms, bool& abandoned);
  bool Release();

 private:
  platform::TOSMutex FMutex;
  std::atomic<bool> FAbandoned{false};
};

class TInterlockedCounter : public TObj {
 public:
  explicit TInterlockedCounter(int32_t start = 0) : FValue(start) {}
  int32_t Increment() { return InterlockedInc(FValue); }
  int32_t Value() const { return FValue.load(std::memory_order_acquire); }

 private:
  std::atomic<int32_t> FValue;
};

// Atomic addition; the new value.
inline int32_t InterlockedAdd(std::atomic<int32_t>& variable, int32_t amount) {
  return variable.fetch_add(amount, std::memory_order_acq_rel) + amount;
}
inline int32_t InterlockedAdd(int32_t& variable, int32_t amount) {
  return std::atomic_ref<int32_t>(variable).fetch_add(amount, std::memory_order_acq_rel) + amount;
}

// ---- threads ----

// Thread priorities as the system names them.
enum : int32_t {
  THREAD_PRIORITY_IDLE = -15,
  THREAD_PRIORITY_LOWEST = -2,
  THREAD_PRIORITY_BELOW_NORMAL = -1,
  THREAD_PRIORITY_NORMAL = 0,
  THREAD_PRIORITY_ABOVE_NORMAL = 1,
  THREAD_PRIORITY_HIGHEST = 2,
  THREAD_PRIORITY_TIME_CRITICAL = 15,
};

class TThread : public TObj {
 public:
  TThread();
  // Run by Free once the thread has ended (or on the thread itself, after its body).
  void Dispose() override;

  // False while the thread still runs or when the system refused a new thread.
  bool Start();
  bool IsRunning();
  bool WaitFor() { return WaitForTimeout(INFINITE_WAIT); }
  // True when the thread has ended or was never started; up to ms for its
  // start, then up to ms more for its end. On the thread itself: false at once.
  bool WaitForTimeout(uint32_t ms);
  // Stand-in for forced termination: a running thread is detached and a log
  // line says so; it goes on until its body returns.
  void Kill();

  // Kept with the object; Linux's normal scheduling has no per-thread levels
  // an unprivileged process may raise again.
  int32_t GetPriority() const { return FPriority.load(std::memory_order_relaxed); }
  bool SetPriority(int32_t priority);

  // Sets the terminated flag that Execute polls; derived classes extend it.
  virtual void Terminate();
  bool Terminated() const { return FTerminated.load(std::memory_order_acquire); }

  // How long a disposal waits for the start and then for the end.
  static constexpr uint32_t kDisposeWaitMs = 3000;

 protected:
  // The thread body.
  virtual void Execute() = 0;
  // Runs on the new thread in place of Execute when shutdown refused it.
  virtual void Refused() {}
  // Terminates and waits; keeps the object while its body still runs.
  bool DeferFree() override;

 private:
  struct TRun;  // one start: running mutex, started event, the system thread

  static void ThreadProc(void* self);
  std::shared_ptr<TRun> CurrentRun();
  void SyncWithEnd();

  std::mutex FStateLock;  // guards FRun, FBodyActive, FFreeOnEnd
  std::shared_ptr<TRun> FRun;
  bool FBodyActive = false;
  bool FFreeOnEnd = false;
  std::atomic<bool> FFreeingSelf{false};
  std::atomic<bool> FTerminated{false};
  std::atomic<int32_t> FPriority{THREAD_PRIORITY_NORMAL};
};

}  // namespace zel::base
