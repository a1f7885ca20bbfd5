/*
 * Runs a TZelThread through its life: start, repeated steps, stop, restart, an end by Terminate or
 * by an exception, and destruction without a start. The tests drive a TProbeThread, whose hooks
 * run on the thread itself and let a test block or break it at a chosen point, while atomics and a
 * locked list carry the results back. Blocking sends double as synchronisation, because they
 * return only after the event is handled or once the inbox is closed.
 */
#include "player/engine/kxZelThreads.h"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ThreadTestSupport.h"
#include "base/qzExceptions.h"
#include "support/MessageBoxRecorder.h"

namespace zel::player::engine {
namespace {

using namespace base;
using threadtest::kMustMs;
using threadtest::WaitUntil;

// Event data that counts its own disposal, which shows when an inbox has freed what it was given.
// The counter is held by reference, so it must outlive the data.
class TCountedData : public TObj {
 public:
  explicit TCountedData(std::atomic<int>& frees) : FFrees(frees) {}
  void Dispose() override {
    FFrees++;
    TObj::Dispose();
  }

 private:
  std::atomic<int>& FFrees;
};

// A thread whose hooks record what ran, in order, and can be made to raise.
class TProbeThread : public TZelThread {
 public:
  // The tests set these before Start, because the thread reads them without a lock.
  std::function<void()> StartHook, StepHook, StopHook;
  std::atomic<int> Steps{0};
  std::atomic<int> Stops{0};
  std::mutex Lock;
  std::vector<int32_t> Events;  // ids handled, in order
  bool LeaveUnhandled = false;

  void ProcessEvent(TThreadEventList* sender, int32_t eventId, TObj* data, bool& handled) override {
    EXPECT_EQ(sender, Inbox());
    (void)data;
    {
      std::lock_guard<std::mutex> guard(Lock);
      Events.push_back(eventId);
    }
    // An event left unhandled here goes on to the handlers registered with AddHandler.
    handled = !LeaveUnhandled;
  }
  void OnStart() override {
    if (StartHook) StartHook();
  }
  void OnStop() override {
    // Counted before anything below can raise, so Stops reads 1 even when StopHook throws.
    Stops++;
    TZelThread::OnStop();
    if (StopHook) StopHook();
  }
  void MainLoop() override {
    Steps++;
    // The hook runs before the inbox is drained: one that blocks or throws leaves the events
    // unhandled and their senders waiting.
    if (StepHook) StepHook();
    Inbox()->ProcessMessages();
    SysSleep(1);
  }
  // Returns a copy made under the lock, since the thread may still be appending.
  std::vector<int32_t> Handled() {
    std::lock_guard<std::mutex> guard(Lock);
    return Events;
  }
};

TEST(ZelThread, ThreadsRunStepsHandleTheInboxAndStop) {
  auto* thread = new TProbeThread;
  std::atomic<int> starts{0};
  thread->StartHook = [&] {
    // The start hook must come before the first step.
    EXPECT_EQ(thread->Steps.load(), 0);
    starts++;
  };
  EXPECT_FALSE(thread->Running());
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->Running());
  EXPECT_FALSE(thread->Start());  // already running: the flag stays
  EXPECT_TRUE(thread->Running());

  std::atomic<int> frees{0};
  thread->Inbox()->PostEvent(7, MakeOwned<TCountedData>(frees));
  // Lives on the stack, which works because SendEvent blocks until the event is handled and does
  // not free the data. The counts of 1 and 2 below come from the two posted objects alone.
  TCountedData sent(frees);
  thread->Inbox()->SendEvent(8, &sent);  // returns once handled
  // Event 7 was queued first, so once the send of 8 returns both are recorded and no waiting is
  // needed.
  EXPECT_EQ(thread->Handled(), (std::vector<int32_t>{7, 8}));
  EXPECT_TRUE(WaitUntil([&] { return frees.load() == 1; }));  // the posted data went with the event

  ASSERT_TRUE(WaitUntil([&] { return thread->Steps.load() >= 3; }));
  thread->Stop();
  EXPECT_FALSE(thread->Running());
  EXPECT_EQ(starts.load(), 1);
  EXPECT_EQ(thread->Stops.load(), 1);
  EXPECT_TRUE(thread->Inbox()->IsClosed());
  // Stop has waited for the thread to end, so this number can no longer change; a later post must
  // neither wake a step nor reach ProcessEvent.
  int stepsAtStop = thread->Steps.load();
  thread->Inbox()->PostEvent(9, MakeOwned<TCountedData>(frees));  // dropped, its data freed
  EXPECT_EQ(frees.load(), 2);
  EXPECT_EQ(thread->Steps.load(), stepsAtStop);
  EXPECT_EQ(thread->Handled(), (std::vector<int32_t>{7, 8}));
  TObj::Free(thread);
  EXPECT_EQ(frees.load(), 2);
}

TEST(ZelThread, ThreadsUnhandledEventsReachTheInboxHandlers) {
  auto* thread = new TProbeThread;
  thread->LeaveUnhandled = true;
  struct TListed {
    std::atomic<int> Count{0};
    void On(TObj*, int32_t, void*) { Count++; }
  } listed;
  thread->Inbox()->AddHandler(5, EventHandlerOf<&TListed::On>(&listed));
  ASSERT_TRUE(thread->Start());
  thread->Inbox()->SendEvent(5, nullptr);
  EXPECT_EQ(listed.Count.load(), 1);
  thread->LeaveUnhandled = false;  // read on the thread only after the next send
  thread->Inbox()->SendEvent(5, nullptr);
  EXPECT_EQ(listed.Count.load(), 1);
  thread->Stop();
  // ProcessEvent saw both sends, while the listed handler ran just for the first, which was left
  // unhandled.
  EXPECT_EQ(thread->Handled(), (std::vector<int32_t>{5, 5}));
  TObj::Free(thread);
}

TEST(ZelThread, ThreadsTerminateReleasesASenderBeforeTheThreadEnds) {
  // A thread that never drains: only closing the inbox lets its sender go.
  auto* thread = new TProbeThread;
  TEvent block;
  // Holds the thread inside its first step, ahead of ProcessMessages.
  thread->StepHook = [&] { block.WaitFor(); };
  ASSERT_TRUE(thread->Start());
  std::atomic<bool> returned{false};
  std::thread sender([&] {
    thread->Inbox()->SendEvent(3, nullptr);
    returned = true;
  });
  // Gives the sender time to get into SendEvent, so that the check below means it is blocked
  // there.
  SysSleep(20);
  EXPECT_FALSE(returned.load());
  thread->Terminate();
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  sender.join();
  EXPECT_TRUE(thread->Running());  // still in its step
  // Lets the step finish. The empty list below shows that the event of the released sender was
  // dropped, not handled late.
  block.SetEvent();
  EXPECT_TRUE(thread->WaitForTimeout(kMustMs));
  EXPECT_FALSE(thread->Running());
  EXPECT_EQ(thread->Stops.load(), 1);
  EXPECT_TRUE(thread->Handled().empty());
  TObj::Free(thread);
}

// However the body ends by an exception: no stop hook, the flag cleared, the
// inbox closed with its senders released, and the exception reported.
TEST(ZelThread, ThreadsARaisingBodyClearsRunningAndClosesTheInbox) {
  struct Case {
    const char* Where;
    bool InStart;
  };
  for (Case c : {Case{"start hook", true}, Case{"step", false}}) {
    SCOPED_TRACE(c.Where);
    test::MessageBoxRecorder boxes;
    auto* thread = new TProbeThread;
    TEvent go;
    // Waits for the test's signal before throwing, so the sender is already waiting when the body
    // breaks. In the start hook case Start has to return while the hook is still blocked, or the
    // signal would never be given.
    auto raise = [&] {
      go.WaitFor();
      throw EStreamReadError();
    };
    if (c.InStart)
      thread->StartHook = raise;
    else
      thread->StepHook = raise;
    ASSERT_TRUE(thread->Start());
    std::atomic<bool> returned{false};
    std::thread sender([&] {
      thread->Inbox()->SendEvent(3, nullptr);  // waits: the thread never drains
      returned = true;
    });
    SysSleep(10);
    go.SetEvent();
    EXPECT_TRUE(WaitUntil([&] { return !thread->Running(); }));
    EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
    sender.join();
    EXPECT_TRUE(thread->WaitForTimeout(kMustMs));
    EXPECT_TRUE(thread->Inbox()->IsClosed());
    // The stop hook belongs to an orderly end and is skipped after an exception.
    EXPECT_EQ(thread->Stops.load(), 0);
    // A send after the end returns at once.
    thread->Inbox()->SendEvent(4, nullptr);
    ASSERT_EQ(boxes.Boxes.size(), 1u);
    EXPECT_NE(boxes.Boxes[0].Text.find("EStreamReadError"), std::string::npos);
    thread->Stop();  // returns at once
    TObj::Free(thread);
  }
}

TEST(ZelThread, ThreadsARaisingStopHookIsSwallowed) {
  test::MessageBoxRecorder boxes;
  auto* thread = new TProbeThread;
  thread->StopHook = [] { throw EStreamReadError(); };
  ASSERT_TRUE(thread->Start());
  thread->Stop();
  EXPECT_FALSE(thread->Running());
  EXPECT_EQ(thread->Stops.load(), 1);
  // Unlike an exception from the start hook or a step, one from the stop hook is not reported in a
  // message box.
  EXPECT_TRUE(boxes.Boxes.empty());
  TObj::Free(thread);
}

TEST(ZelThread, ThreadsStartsAgainAfterAStop) {
  auto* thread = new TProbeThread;
  ASSERT_TRUE(thread->Start());
  thread->Stop();
  ASSERT_TRUE(thread->Start());
  EXPECT_TRUE(thread->Running());
  // Stop closed the inbox, so a handled event here proves that the second Start opened it again.
  thread->Inbox()->SendEvent(6, nullptr);
  EXPECT_EQ(thread->Handled(), (std::vector<int32_t>{6}));
  TObj::Free(thread);  // terminates and waits
}

TEST(ZelThread, AThreadNeverStartedFreesItsInbox) {
  std::atomic<int> frees{0};
  auto* thread = new TProbeThread;
  // No thread will ever drain this event; it stays queued until the inbox is destroyed and must
  // free its data then.
  thread->Inbox()->PostEvent(1, MakeOwned<TCountedData>(frees));
  TObj::Free(thread);
  EXPECT_EQ(frees.load(), 1);
}

}  // namespace
}  // namespace zel::player::engine
