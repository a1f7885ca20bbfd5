/*
 * Exercises a re-entrant monitor, the active monitor that runs work on its own thread, and the
 * counting of such threads. A thread that waits gives up the monitor completely and gets its
 * nesting back on return, which is how owner and worker hand control to each other. Tests compare
 * thread counts with one taken at the start, and drop their reference to a monitor before waiting
 * for its thread to go. Events and atomics fix the order between threads where the monitor itself
 * does not.
 */
#include "base/kxMonitors.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/SysLock.h"
#include "base/ThreadTestSupport.h"
#include "platform/kernel/Debug.h"
#include "support/FakeClock.h"

namespace zel::base {
namespace {

using threadtest::kMustMs;

TEST(ThreadsMonitor, NestedEntriesExcludeOthersUntilTheLastLeave) {
  auto monitor = MakeRef<TMonitor>();
  std::atomic<bool> entered{false};
  monitor->Enter();
  monitor->Enter();
  EXPECT_EQ(monitor->Nesting(), 2);
  std::thread other([&] {
    monitor->Enter();
    entered = true;
    monitor->Leave();
  });
  // This only lowers the nesting from 2 to 1, so the other thread stays shut out.
  monitor->Leave();
  EXPECT_FALSE(entered.load());
  monitor->Leave();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(ThreadsMonitor, WaitResumesAfterAnotherEntryAtTheSameNesting) {
  auto monitor = MakeRef<TMonitor>();
  std::atomic<int> otherStep{0};
  monitor->Enter();
  monitor->Enter();
  // Lock adds a level like Enter, making three with the two entries above.
  monitor->Lock();
  std::thread other([&] {
    monitor->Enter();  // possible only once the owner waits
    otherStep = 1;
    // The nested entry and its Leave must not let the waiting owner resume; only the outer Leave
    // may, after otherStep has become 2.
    monitor->Enter();
    monitor->Leave();
    otherStep = 2;
    monitor->Leave();
  });
  // All three levels are given up here and restored on return. If any were kept, the other thread
  // could not enter and both would block.
  monitor->Wait();
  EXPECT_EQ(otherStep.load(), 2);  // it entered and has left
  EXPECT_EQ(monitor->Nesting(), 3);
  monitor->Leave();
  monitor->Leave();
  monitor->Leave();
  other.join();

  // Left completely: another thread gets it at once.
  std::thread([&] {
    // Entering shows that the three Leave calls matched the restored nesting.
    monitor->Enter();
    EXPECT_EQ(monitor->Nesting(), 1);
    monitor->Leave();
  }).join();
}

TEST(ThreadsMonitor, WaitersTakeTurns) {
  // Two threads wait on one monitor; each entry wakes the next waiter.
  auto monitor = MakeRef<TMonitor>();
  int round = 0;  // guarded by the monitor
  // Player 0 moves on even rounds and player 1 on odd ones. After its move a player finds the turn
  // is not its own and waits, which lets the other in; 50 moves each give 100.
  auto player = [&](int me) {
    monitor->Enter();
    for (int i = 0; i < 50; ++i) {
      while (round % 2 != me) monitor->Wait();
      ++round;
    }
    // Leaving after the last move also frees the monitor for the other player, which may still
    // have a move to make.
    monitor->Leave();
  };
  std::thread a(player, 0), b(player, 1);
  a.join();
  b.join();
  EXPECT_EQ(round, 100);
}

TEST(ThreadsActiveMonitor, LockWaitsUntilTheWorkHasBegun) {
  auto monitor = MakeRef<TActiveMonitor>();
  std::atomic<bool> begun{false};
  TActiveMonitor* m = monitor.get();
  // Counts are compared with this value, not with zero, since threads from elsewhere may still be
  // active.
  int32_t before = ActiveThreadCount();
  ASSERT_TRUE(monitor->Start(true, [&begun, m] {
    begun = true;
    while (!m->Stopped()) m->Wait();
  }));
  EXPECT_EQ(ActiveThreadCount(), before + 1);
  EXPECT_FALSE(monitor->Start(false, [] {}));  // one thread per monitor

  // Lock returns only once the work has begun, so begun can be checked without a further wait.
  monitor->Lock();
  EXPECT_TRUE(begun.load());
  EXPECT_EQ(monitor->State(), TActiveMonitor::StateRunning);
  monitor->Leave();

  // Makes Stopped true, which ends the work's loop; the state then becomes StateDone, and the loop
  // below waits for that inside the monitor.
  monitor->Terminate();
  monitor->Enter();
  while (monitor->State() != TActiveMonitor::StateDone) monitor->Wait();
  EXPECT_TRUE(monitor->Stopped());
  monitor->Leave();
  monitor.reset();  // the work's thread may still hold the last reference
  EXPECT_EQ(WaitActiveThreads(kMustMs), before);
}

TEST(ThreadsActiveMonitor, WorkThatRaisesStillEndsDone) {
  auto monitor = MakeRef<TActiveMonitor>();
  int32_t before = ActiveThreadCount();
  // The exception does not leave the thread, and the state must still reach StateDone or the loop
  // below would never end.
  ASSERT_TRUE(monitor->Start(false, [] { throw EStreamReadError(); }));
  monitor->Enter();
  while (monitor->State() != TActiveMonitor::StateDone) monitor->Wait();
  monitor->Leave();
  // The finished thread still counts as active while the test holds its monitor, so the reset has
  // to come before the final wait.
  EXPECT_EQ(ActiveThreadCount(), before + 1);
  EXPECT_GE(WaitActiveThreads(0), 1);
  monitor.reset();  // the work's thread may still hold the last reference
  EXPECT_EQ(WaitActiveThreads(kMustMs), before);
}

TEST(ThreadsActiveMonitor, RefusedThreadGoesAtOnceAndTheMonitorStartsLater) {
  auto monitor = MakeRef<TActiveMonitor>();
  const int32_t before = ActiveThreadCount();
  std::atomic<bool> ran{false};
  // Starts as true so that the false expected below can only come from Start.
  bool started = true;
  {
    // Thread creation fails until this block ends, which leaves the later Start free to succeed.
    threadtest::TThreadCreationRefused refused;
    // Start frees the thread it could not start.
    EXPECT_TRUE(threadtest::ReturnsInTime([&] { started = monitor->Start(true, [&ran] { ran = true; }); }));
  }
  EXPECT_FALSE(started);
  EXPECT_EQ(ActiveThreadCount(), before);
  // Back in the starting state, so the same monitor can be started again.
  EXPECT_EQ(monitor->State(), TActiveMonitor::StateNone);

  ASSERT_TRUE(monitor->Start(true, [&ran] { ran = true; }));
  monitor->Lock();
  while (monitor->State() != TActiveMonitor::StateDone) monitor->Wait();
  monitor->Leave();
  EXPECT_TRUE(ran.load());
  monitor.reset();
  EXPECT_EQ(WaitActiveThreads(kMustMs), before);
}

TEST(ThreadsActiveMonitor, StartWithoutWorkFailsAnAssertion) {
  auto monitor = MakeRef<TActiveMonitor>();
  EXPECT_THROW(monitor->Start(false, nullptr), EAbort);
  EXPECT_EQ(monitor->State(), TActiveMonitor::StateNone);
}

// A monitor that tells on which thread it was disposed.
class TWatchedMonitor : public TActiveMonitor {
 public:
  // Both are kept by reference and used during disposal, so they must outlive the monitor.
  TWatchedMonitor(TEvent& disposed, std::atomic<uint32_t>& thread) : FDisposed(disposed), FThread(thread) {}
  void Dispose() override {
    // Stored before the event is set, so a thread woken by the event reads the finished value.
    FThread = platform::CurrentThreadId();
    TActiveMonitor::Dispose();
    FDisposed.SetEvent();
  }

 private:
  TEvent& FDisposed;
  std::atomic<uint32_t>& FThread;
};

TEST(ThreadsActiveMonitor, LastReleaseOnItsOwnThreadFreesTheThreadAfterItsBody) {
  TEvent gate, disposed;
  std::atomic<uint32_t> disposedOn{0};
  int32_t baseline = ThreadCoCount();
  auto monitor = MakeRef<TWatchedMonitor>(disposed, disposedOn);
  // The gate holds the work back until the test has dropped its reference, so the last release
  // falls on the work's thread.
  ASSERT_TRUE(monitor->Start(false, [&gate] { gate.WaitFor(); }));
  monitor.reset();  // the work's thread keeps the last reference
  gate.SetEvent();
  ASSERT_TRUE(disposed.WaitForTimeout(kMustMs));
  EXPECT_NE(disposedOn.load(), platform::CurrentThreadId());
  // The thread goes once its body has returned, without waiting for itself.
  EXPECT_TRUE(threadtest::WaitUntil([&] { return ThreadCoCount() <= baseline; }));
}

TEST(ThreadsActiveMonitor, WaitActiveThreadsStepsTenMillisecondsUpToTheTimeOut) {
  int32_t before = ActiveThreadCount();
  TEvent gate;
  auto monitor = MakeRef<TActiveMonitor>();
  ASSERT_TRUE(monitor->Start(false, [&gate] { gate.WaitFor(); }));
  {
    // Sleeps are recorded here, which makes the number and length of the steps exact.
    test::FakeClock clock;
    EXPECT_EQ(WaitActiveThreads(0), before + 1);
    // Even a time-out of 0 sleeps once before giving up.
    EXPECT_EQ(clock.Sleeps, (std::vector<uint32_t>{10}));
    clock.Sleeps.clear();
    EXPECT_EQ(WaitActiveThreads(25), before + 1);
    // Steps are not shortened to fit: 25 takes three sleeps of 10, as two reach only 20.
    EXPECT_EQ(clock.Sleeps, (std::vector<uint32_t>{10, 10, 10}));
  }
  // The gate opens after the fake clock's block, so the wait below runs on real time while the
  // thread ends.
  gate.SetEvent();
  monitor.reset();
  EXPECT_EQ(WaitActiveThreads(kMustMs), before);
  test::FakeClock clock;
  EXPECT_EQ(WaitActiveThreads(1000), before);
  // With other threads still active the wait would sleep, so the absence of sleeps is expected
  // only from a count of zero.
  if (before == 0) {
    EXPECT_TRUE(clock.Sleeps.empty());
  }
}

}  // namespace
}  // namespace zel::base
