/*
 * Exercises locks, events and counters, the growing pool of lock handles with its shutdown, and
 * thread objects that are started, terminated, killed or freed. Events serve as gates: a body
 * blocks on one until the test sets it, so the state in between can be asserted without racing the
 * body. Shutdown of the pool is state that outlives a test, so the pool fixture starts the unit
 * again after each of its tests.
 */
#include "base/qzThreads2.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "base/SysLock.h"
#include "base/kxMonitors.h"
#include "base/ThreadTestSupport.h"
#include "support/MessageBoxRecorder.h"

namespace zel::base {
namespace {

using threadtest::kMustMs;
using threadtest::TFnThread;

// ---- locks ----

TEST(ThreadsLocks, CriticalSectionIsReentrantAndExcludesOthers) {
  TCriticalSection cs;
  std::atomic<bool> entered{false};
  cs.Enter();
  cs.Enter();
  // Two Enters need two Leaves, so this thread can get in only after the second one. The check
  // between them cannot fail through timing, since a thread that has not yet started leaves
  // entered false as well.
  std::thread other([&] {
    cs.Enter();
    entered = true;
    cs.Leave();
  });
  cs.Leave();
  EXPECT_FALSE(entered.load());  // still held once
  cs.Leave();
  other.join();
  EXPECT_TRUE(entered.load());
}

TEST(ThreadsLocks, SafeCriticalSectionTakesOverFromDeadOwner) {
  TSafeCriticalSection lock;
  lock.Enter();
  lock.Enter();  // re-entrant
  lock.Leave();
  lock.Leave();
  EXPECT_FALSE(lock.Abandoned());

  // The join guarantees that the owner is dead before the next Enter, which then takes the lock
  // over and flags it instead of blocking.
  std::thread([&] { lock.Enter(); }).join();  // ends holding it
  lock.Enter();
  EXPECT_TRUE(lock.Abandoned());
  lock.Leave();

  // Consistent again: others take and give it back as usual.
  std::atomic<int> rounds{0};
  std::thread([&] {
    lock.Enter();
    rounds++;
    lock.Leave();
  }).join();
  lock.Enter();
  lock.Leave();
  EXPECT_EQ(rounds.load(), 1);
}

TEST(ThreadsLocks, MutexReportsDeadOwnerForEver) {
  TMutex mutex;
  // Starts as true, so the false expected below proves that TryAcquire writes it on success too.
  bool abandoned = true;
  EXPECT_TRUE(mutex.TryAcquire(0, abandoned));
  EXPECT_FALSE(abandoned);
  EXPECT_TRUE(mutex.Release());

  TEvent held, done;
  // The holder ends without Release. Until done is set it lives and owns the mutex, so a failed
  // try is a plain timeout; after the join the owner is dead and the same failure counts as
  // abandoned.
  std::thread holder([&] {
    mutex.Acquire();
    held.SetEvent();
    done.WaitFor();
  });
  held.WaitFor();
  EXPECT_FALSE(mutex.TryAcquire(0, abandoned));
  EXPECT_FALSE(abandoned);
  EXPECT_FALSE(mutex.TryAcquire(30, abandoned));  // the holder waits for us
  EXPECT_FALSE(abandoned);
  done.SetEvent();
  holder.join();

  // Even an endless wait returns at once here. Unlike TSafeCriticalSection, the mutex is not
  // handed to the next caller, so each later attempt fails the same way.
  EXPECT_FALSE(mutex.TryAcquire(INFINITE_WAIT, abandoned));
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(mutex.TryAcquire(0, abandoned));
  EXPECT_TRUE(abandoned);
  EXPECT_FALSE(mutex.Acquire());
}

TEST(ThreadsLocks, EventStaysSetUntilReset) {
  TEvent event;
  EXPECT_FALSE(event.WaitForTimeout(0));
  EXPECT_FALSE(event.WaitForTimeout(20));
  std::thread setter([&] { EXPECT_TRUE(event.SetEvent()); });
  event.WaitFor();
  setter.join();
  // A successful wait does not use up the signal: these two pass after the WaitFor above, and only
  // ResetEvent makes the next one fail.
  EXPECT_TRUE(event.WaitForTimeout(0));
  EXPECT_TRUE(event.WaitForTimeout(kMustMs));
  EXPECT_TRUE(event.ResetEvent());
  EXPECT_FALSE(event.WaitForTimeout(0));
}

TEST(ThreadsLocks, CountersAreAtomic) {
  TInterlockedCounter counter(5);
  std::atomic<int32_t> sum{0};
  // An ordinary int, so its updates are atomic only through InterlockedAdd. It is read after the
  // joins, when no thread writes it any more.
  int32_t plain = 0;
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 1000; ++i) {
        counter.Increment();
        InterlockedAdd(sum, 3);
        InterlockedAdd(plain, 2);
      }
    });
  for (auto& t : threads) t.join();
  // The calls return the new value: 5 + 4 * 1000 + 1 = 4006, and 4 * 1000 * 3 - 2 = 11998 below.
  EXPECT_EQ(counter.Increment(), 4006);
  EXPECT_EQ(InterlockedAdd(sum, -2), 11998);
  EXPECT_EQ(plain, 8000);
}

// ---- lock pool and shutdown ----

class ThreadsPool : public ::testing::Test {
 protected:
  // Shutdown is for ever within a run: start the unit again for the next test.
  void TearDown() override { SysLockInit(); }
};

TEST_F(ThreadsPool, GrowsFromSixteenByDoubling) {
  // Closing and starting again empties the pool, so the capacities below do not depend on the
  // tests that ran before.
  ASSERT_TRUE(CloseLockHandles(kMustMs));
  SysLockInit();
  EXPECT_EQ(LockPoolCapacity(), 0);
  std::vector<TLockHandle> handles(17);
  for (int i = 0; i < 16; ++i) CreateLockHandle(handles[i]);
  EXPECT_EQ(LockPoolCapacity(), 16);
  // The seventeenth handle no longer fits into 16 places, which makes the pool double to 32.
  CreateLockHandle(handles[16]);
  EXPECT_EQ(LockPoolCount(), 17);
  EXPECT_EQ(LockPoolCapacity(), 32);
  EXPECT_NE(handles[0], handles[16]);

  // Re-entrant, and a dead owner's lock counts as acquired.
  EnterLock(handles[3]);
  EnterLock(handles[3]);
  LeaveLock(handles[3]);
  LeaveLock(handles[3]);
  std::thread([&] { EnterLock(handles[3]); }).join();
  EnterLock(handles[3]);
  LeaveLock(handles[3]);
}

TEST_F(ThreadsPool, ShutdownWaitsForCountedThreadsAndRefusesNewOnes) {
  TEvent gate;
  auto* running = new TFnThread([&](TFnThread&) { gate.WaitFor(); });
  ASSERT_TRUE(running->Start());
  // Polls until the new thread is counted. Without this the close below could find nothing to wait
  // for and succeed.
  ASSERT_TRUE(threadtest::WaitUntil([] { return ThreadCoCount() > 0; }));
  // The close times out, yet shutdown has begun and stays in force: the refusals below rest on
  // this failed call.
  EXPECT_FALSE(CloseLockHandles(20));  // the thread is counted and blocked

  // Refused: the body never runs, yet nobody waits for it for ever.
  auto* late = new TFnThread([](TFnThread&) {});
  // Start reports success although the body will be refused, so callers cannot learn from its
  // result whether the work ran; Runs stays 0.
  EXPECT_TRUE(late->Start());
  EXPECT_TRUE(late->WaitForTimeout(kMustMs));
  EXPECT_FALSE(late->IsRunning());
  EXPECT_EQ(late->Runs.load(), 0);
  EXPECT_FALSE(ThreadCoInitialize());
  TObj::Free(late);

  // An active monitor whose thread is refused is done at once.
  int32_t active = ActiveThreadCount();
  auto monitor = MakeRef<TActiveMonitor>();
  bool worked = false;
  // Start returns true here as well, and the work is dropped. The monitor must still reach
  // StateDone, or an owner waiting for it would hang.
  ASSERT_TRUE(monitor->Start(true, [&worked] { worked = true; }));
  monitor->Lock();
  EXPECT_EQ(monitor->State(), TActiveMonitor::StateDone);
  monitor->Leave();
  monitor.reset();
  EXPECT_FALSE(worked);
  // The count is back at its value from before the monitor, so a refused one leaves nothing behind
  // to wait for.
  EXPECT_EQ(WaitActiveThreads(kMustMs), active);

  // Opening the gate ends the last counted thread, and the close that timed out before now
  // succeeds.
  gate.SetEvent();
  EXPECT_TRUE(running->WaitForTimeout(kMustMs));
  EXPECT_TRUE(CloseLockHandles(kMustMs));
  TObj::Free(running);

  SysLockInit();
  EXPECT_TRUE(ThreadCoInitialize());
  ThreadCoUninitialize();
}

// ---- threads ----

TEST(ThreadsThread, StartsOnceAtATimeAndAgainAfterItsEnd) {
  TEvent gate;
  auto* thread = new TFnThread([&](TFnThread&) { gate.WaitFor(); });
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->WaitForTimeout(0));  // never started

  ASSERT_TRUE(thread->Start());
  // Refused while the first run lasts, and not queued: Runs ends at 2, one for the first run and
  // one for the restart.
  EXPECT_FALSE(thread->Start());
  EXPECT_TRUE(thread->IsRunning());
  gate.SetEvent();
  EXPECT_TRUE(thread->WaitForTimeout(kMustMs));
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->WaitForTimeout(0));

  // The gate is still set, so the second body passes it at once and the untimed WaitFor returns.
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->WaitFor());
  EXPECT_EQ(thread->Runs.load(), 2);
  TObj::Free(thread);
}

TEST(ThreadsThread, RefusedStartLeavesNothingToWaitFor) {
  auto* thread = new TFnThread([](TFnThread&) {});
  {
    // Thread creation fails while this object lives; the inner block ends that before the next
    // Start.
    threadtest::TThreadCreationRefused refused;
    EXPECT_FALSE(thread->Start());
  }
  EXPECT_FALSE(thread->IsRunning());
  EXPECT_TRUE(thread->WaitForTimeout(0));
  // A later start works as on a thread never started.
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->WaitForTimeout(kMustMs));
  EXPECT_EQ(thread->Runs.load(), 1);
  {
    threadtest::TThreadCreationRefused refused;
    EXPECT_FALSE(thread->Start());
  }
  // Free waits for a running thread. If the refused restart left the object looking busy, it would
  // block, so the call runs under a time limit.
  EXPECT_TRUE(threadtest::ReturnsInTime([thread] { TObj::Free(thread); }));
}

// A body that sleeps until terminated, woken by its own Terminate.
class TWaitingThread : public TThread {
 public:
  explicit TWaitingThread(std::atomic<bool>& sawTerminated) : FSawTerminated(sawTerminated) {}
  TEvent Wake;
  // The flag is set before the event, so a body woken by Wake finds Terminated true. As the event
  // stays set, a Terminate that comes before the body's WaitFor is not lost.
  void Terminate() override {
    TThread::Terminate();
    Wake.SetEvent();
  }

 protected:
  void Execute() override {
    while (!Terminated()) Wake.WaitFor();
    FSawTerminated = true;
  }

 private:
  // Refers to the test's variable, because the result is read after the thread object is gone.
  std::atomic<bool>& FSawTerminated;
};

TEST(ThreadsThread, FreeTerminatesAndWaits) {
  std::atomic<bool> sawTerminated{false};
  auto* thread = new TWaitingThread(sawTerminated);
  ASSERT_TRUE(thread->Start());
  EXPECT_FALSE(thread->Terminated());
  // Free must reach the overriding Terminate while the derived part still exists, otherwise Wake
  // would never be set.
  TObj::Free(thread);  // returns once the body has seen the flag and ended
  EXPECT_TRUE(sawTerminated.load());
}

TEST(ThreadsThread, BodyIgnoringTerminateIsDetachedAndFreesItselfLater) {
  threadtest::TThreadLogCapture log;
  TEvent gate, freed;
  std::atomic<int> frees{0};
  auto* thread = new TFnThread(
      [&](TFnThread& self) {
        gate.WaitFor();
        self.Touched = 1;  // the object is still there
      },
      &frees, &freed);
  ASSERT_TRUE(thread->Start());
  TObj::Free(thread);  // gives up after its wait
  // The body is still blocked and will write to the object, so destruction has to wait until it
  // ends. The single log line records the detaching and names the class.
  EXPECT_EQ(frees.load(), 0);
  auto lines = log.Lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_NE(lines[0].find(u"TThread.Kill"), std::u16string::npos);
  EXPECT_NE(lines[0].find(u"TFnThread"), std::u16string::npos);

  gate.SetEvent();
  EXPECT_TRUE(freed.WaitForTimeout(kMustMs));
  EXPECT_EQ(frees.load(), 1);
}

TEST(ThreadsThread, KillDetachesAndTheObjectStaysUsable) {
  threadtest::TThreadLogCapture log;
  TEvent gate;
  auto* thread = new TFnThread([&](TFnThread&) { gate.WaitFor(); });
  ASSERT_TRUE(thread->Start());
  thread->Kill();
  EXPECT_EQ(log.Lines().size(), 1u);
  // Kill does not stop the body; the object goes on tracking it, so a later wait still sees the
  // real end.
  EXPECT_TRUE(thread->IsRunning());
  EXPECT_FALSE(thread->WaitForTimeout(0));
  gate.SetEvent();
  EXPECT_TRUE(thread->WaitForTimeout(kMustMs));
  EXPECT_FALSE(thread->IsRunning());
  thread->Kill();  // ended: nothing to do
  EXPECT_EQ(log.Lines().size(), 1u);
  TObj::Free(thread);
}

TEST(ThreadsThread, FreedFromItsOwnBodyGoesAfterTheBody) {
  TEvent freed;
  std::atomic<int> frees{0};
  std::atomic<bool> waitedForItself{true};
  auto* thread = new TFnThread(
      [&](TFnThread& self) {
        // Waiting for itself could never end, so the call returns false instead of blocking.
        waitedForItself = self.WaitForTimeout(0);
        // Destruction is put off until the body returns, which keeps the write on the next line
        // valid.
        TObj::Free(&self);  // the last owner lets go here
        self.Touched = 1;
      },
      &frees, &freed);
  // From here on the thread owns its object, which may already be gone, so the test looks only at
  // its own locals.
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(freed.WaitForTimeout(kMustMs));
  EXPECT_EQ(frees.load(), 1);
  EXPECT_FALSE(waitedForItself.load());
}

TEST(ThreadsThread, ExceptionEndsTheThreadAndIsReported) {
  test::MessageBoxRecorder boxes;
  // Both bodies leave by an exception and both threads must end normally for their waiters, but
  // only the stream error shows a box.
  auto* silent = new TFnThread([](TFnThread&) { AssertFail("inside the body"); });
  auto* loud = new TFnThread([](TFnThread&) { throw EStreamReadError(); });
  ASSERT_TRUE(silent->Start());
  ASSERT_TRUE(loud->Start());
  EXPECT_TRUE(silent->WaitForTimeout(kMustMs));
  EXPECT_TRUE(loud->WaitForTimeout(kMustMs));
  EXPECT_FALSE(silent->IsRunning());
  EXPECT_FALSE(loud->IsRunning());
  ASSERT_EQ(boxes.Boxes.size(), 1u);  // the assertion stays silent
  EXPECT_EQ(boxes.Boxes[0].Caption, "Application Error");
  EXPECT_NE(boxes.Boxes[0].Text.find("EStreamReadError"), std::string::npos);
  TObj::Free(silent);
  TObj::Free(loud);
}

}  // namespace
}  // namespace zel::base
