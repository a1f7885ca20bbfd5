#pragma once
// A re-entrant monitor with a wait, and a monitor whose work runs on a thread
// of its own. The program waits for those threads at exit.
#include <atomic>
#include <cstdint>
#include <functional>

#include "base/SysObj.h"
#include "base/qzThreads2.h"

namespace zel::base {

class TMonitor : public TRefObj {
 public:
  TMonitor();
  void Dispose() override;

  // Blocks while another thread owns the monitor; the owner may enter again.
  void Enter();
  void Leave();
  // Enter here; derived monitors add conditions.
  virtual void Lock();
  // By the owner: gives the monitor up completely, sleeps until another thread
  // enters it, then takes it back (once that thread has left) at the same nesting.
  void Wait();

  // How often the owner has entered; meaningful on the owning thread.
  int32_t Nesting() const { return FNesting; }

 private:
  TOwned<TSafeCriticalSection> FOwnerLock;  // held once by the owner, whatever the nesting
  TOwned<TCriticalSection> FWaiterLock;     // one waiter at a time
  int32_t FNesting = 0;                     // changed only by the owner
  TOwned<TEvent> FChange;                   // set at every entry
};

class TActiveMonitor;

// The thread that runs an active monitor's work.
class TActiveThread : public TThread {
 public:
  using TWorkProc = std::function<void()>;

  explicit TActiveThread(TWorkProc work) : FWork(std::move(work)) {}
  // Links thread and monitor (holding a reference on it) and starts; false
  // without work or when the thread did not start.
  bool Run(TActiveMonitor* monitor);

 protected:
  void Execute() override;
  // Refused at shutdown: the monitor is done at once, so no Lock waits for ever.
  void Refused() override;

 private:
  friend class TActiveMonitor;
  void Finish(TActiveMonitor* monitor, bool entered);
  std::atomic<TActiveMonitor*> FMonitor{nullptr};
  TWorkProc FWork;
};

class TActiveMonitor : public TMonitor {
 public:
  enum : uint8_t { StateNone = 0, StateWaitStart = 1, StateRunning = 2, StateDone = 3 };

  void Dispose() override;

  // True when a new thread runs the work. With waitForStart, Lock waits until
  // the thread has begun; the work then runs while its thread owns the monitor
  // and lets others in only through Wait. False when a thread already exists.
  bool Start(bool waitForStart, TActiveThread::TWorkProc work);
  // Enter, then Wait while the thread has not started.
  void Lock() override;
  // Sets the stop flag under the monitor; the work polls Stopped.
  virtual void Terminate();

  bool Stopped() const { return FStop.load(std::memory_order_acquire); }
  uint8_t State() const { return FState.load(std::memory_order_acquire); }
  // The thread running the work, none before Start.
  TActiveThread* Thread() const { return FThread; }

 private:
  friend class TActiveThread;
  TActiveThread* FThread = nullptr;  // owned
  std::atomic<uint8_t> FState{StateNone};
  std::atomic<bool> FStop{false};
};

// Active threads started and not yet disposed with their monitors.
int32_t ActiveThreadCount();
// Waits in 10 ms steps while there are active threads, at most the time-out;
// the count that remains.
int32_t WaitActiveThreads(uint32_t timeoutMs);

// Unit finish: waits up to 10 s for the active threads.
void MonitorsDone();

}  // namespace zel::base
