/*
 * Exercises TThreadEventList, an inbox that other threads post or send events to and that its
 * owning thread drains with ProcessMessages. Threaded cases mostly pair a TWakingInbox, whose
 * Notify sets a wake event as items are queued, with a TOwnerThread that binds itself as owner and
 * drains after each wake; simpler cases drain on the test's own thread. TCountedData makes
 * ownership visible: a posted object is freed by the inbox, while a sent one stays with its
 * sender.
 */
#include "base/ThreadEventList.h"

#include <gtest/gtest.h>

#include <map>
#include <mutex>
#include <thread>
#include <vector>

#include "base/ThreadTestSupport.h"

namespace zel::base {
namespace {

using threadtest::kMustMs;

// Data that counts how often it is freed.
class TCountedData : public TObj {
 public:
  // The counter is held by reference, so it must still be alive whenever an object is disposed,
  // even one freed from the queue.
  TCountedData(std::atomic<int>& frees, int value = 0) : Value(value), FFrees(frees) {}
  void Dispose() override {
    FFrees++;
    TObj::Dispose();
  }
  int Value;

 private:
  std::atomic<int>& FFrees;
};

TOwned<TObj> Data(std::atomic<int>& frees, int value = 0) { return MakeOwned<TCountedData>(frees, value); }

// An inbox that wakes its owner, and tells which poster queued each event, in
// queue order (Notify runs under the inbox's lock right after the append).
class TWakingInbox : public TThreadEventList {
 public:
  TEvent Wake;
  TEvent SendQueued;
  std::vector<int> QueuedBy;  // guarded by the inbox's lock
  // Set by each poster thread for itself; a thread that never sets it shows up as -1.
  static thread_local int PosterIndex;

 protected:
  // Runs on the thread that queues the event, which is why the thread-local index names the
  // poster. Kind 1 also sets SendQueued, so a test can wait until a send is really in the queue.
  void Notify(int32_t kind) override {
    QueuedBy.push_back(PosterIndex);
    if (kind == 1) SendQueued.SetEvent();
    Wake.SetEvent();
  }
};
thread_local int TWakingInbox::PosterIndex = -1;

// Drains an inbox on a thread of its own until stopped.
class TOwnerThread {
 public:
  explicit TOwnerThread(TWakingInbox& inbox) : FInbox(inbox) {
    // The thread starts in the constructor's body, when FStop and Raised already have their
    // values, because the loop reads them at once.
    FThread = std::thread([this] {
      FInbox.BindOwnerThread();
      while (!FStop) {
        FInbox.Wake.WaitFor();
        // Reset before draining, not after: an event queued during the drain sets Wake again and
        // the next wait returns at once. Resetting afterwards could wipe out that signal and leave
        // the event lying there.
        FInbox.Wake.ResetEvent();
        try {
          FInbox.ProcessMessages();
        } catch (const Exception&) {
          // An exception leaving a std::thread's function would end the process, so it is counted
          // here and the loop goes on draining.
          Raised++;
        }
      }
    });
  }
  ~TOwnerThread() {
    // The flag goes up before the wake. In the other order the thread could wake, still read false
    // and wait again, and the join would never return.
    FStop = true;
    FInbox.Wake.SetEvent();
    FThread.join();
  }
  std::atomic<int> Raised{0};

 private:
  TWakingInbox& FInbox;
  std::atomic<bool> FStop{false};
  std::thread FThread;
};

TEST(ThreadsInbox, PostsFromSeveralThreadsArriveInQueueOrder) {
  constexpr int kPosters = 4, kEach = 300, kTotal = kPosters * kEach;
  auto inbox = MakeOwned<TWakingInbox>();
  std::atomic<int> frees{0};
  std::vector<std::pair<int, int>> handled;  // (poster, its sequence), on the owner
  TEvent allHandled;
  inbox->SetOwnerHandler([&](TThreadEventList*, int32_t id, bool& done, TObj* data) {
    handled.emplace_back(id, static_cast<TCountedData*>(data)->Value);
    done = true;
    if (static_cast<int>(handled.size()) == kTotal) allHandled.SetEvent();
  });
  {
    // This block ends with the owner thread joined, so handled and QueuedBy can be read below
    // without a lock.
    TOwnerThread owner(*inbox);
    std::vector<std::thread> posters;
    for (int p = 0; p < kPosters; ++p)
      posters.emplace_back([&, p] {
        TWakingInbox::PosterIndex = p;
        for (int i = 0; i < kEach; ++i) inbox->PostEvent(p, Data(frees, i));
      });
    for (auto& t : posters) t.join();
    ASSERT_TRUE(allHandled.WaitForTimeout(kMustMs));
  }
  // Exactly the queue's order, so each poster's own order is kept.
  std::vector<std::pair<int, int>> queued;
  std::map<int, int> next;
  // Numbers each poster's events in queue order: posters 2, 0, 2 become (2,0), (0,0), (2,1).
  for (int p : inbox->QueuedBy) queued.emplace_back(p, next[p]++);
  EXPECT_EQ(handled, queued);
  EXPECT_EQ(frees.load(), kTotal);  // each freed once, after handling
}

TEST(ThreadsInbox, EventPostedByAHandlerIsHandledInTheSameDrain) {
  TThreadEventList inbox;
  std::vector<int> ids;
  inbox.SetOwnerHandler([&](TThreadEventList* self, int32_t id, bool&, TObj*) {
    ids.push_back(id);
    // The post lands while the drain is running; ProcessMessages goes on until the queue is empty,
    // so id 2 needs no second call.
    if (id == 1) self->PostEvent(2, nullptr);
  });
  inbox.PostEvent(1, nullptr);
  inbox.ProcessMessages();
  EXPECT_EQ(ids, (std::vector<int>{1, 2}));
  TMessageItem* item = nullptr;
  EXPECT_FALSE(inbox.PopMessage(item));
}

TEST(ThreadsInbox, SendReturnsAfterTheHandlerAndLeavesTheDataWithTheSender) {
  auto inbox = MakeOwned<TWakingInbox>();
  std::atomic<int> frees{0};
  TEvent inHandler, gate;
  std::atomic<bool> handlerDone{false}, sendReturned{false};
  std::atomic<TObj*> seen{nullptr};
  inbox->SetOwnerHandler([&](TThreadEventList*, int32_t, bool& done, TObj* data) {
    seen = data;
    inHandler.SetEvent();
    gate.WaitFor();
    handlerDone = true;
    done = true;
  });
  // Declared after everything the handler captures, so it is destroyed first and its thread has
  // ended before those locals go.
  TOwnerThread owner(*inbox);
  auto* data = new TCountedData(frees);
  std::thread sender([&] {
    inbox->SendEvent(7, data);
    sendReturned = true;
    EXPECT_TRUE(handlerDone.load());
  });
  ASSERT_TRUE(inHandler.WaitForTimeout(kMustMs));
  // The handler is still held at the gate, so a send that had returned by now would not have
  // waited for it.
  EXPECT_FALSE(sendReturned.load());
  gate.SetEvent();
  sender.join();
  EXPECT_EQ(seen.load(), data);
  EXPECT_EQ(frees.load(), 0);
  TObj::Free(data);
}

TEST(ThreadsInbox, SenderIsReleasedWhenAHandlerRaises) {
  auto inbox = MakeOwned<TWakingInbox>();
  std::atomic<int> frees{0};
  struct TRaiser {
    void On(TObj*, int32_t, void*) { throw EConvertError(); }
  } raiser;
  // Registered as a list handler because its exception leaves ProcessMessages and reaches the
  // owner thread's catch; one raised by the owner handler is swallowed there.
  inbox->AddHandler(8, EventHandlerOf<&TRaiser::On>(&raiser));
  TOwnerThread owner(*inbox);
  auto* data = new TCountedData(frees);
  std::thread sender([&] { inbox->SendEvent(8, data); });
  sender.join();  // would hang if the raise kept the sender waiting
  EXPECT_EQ(frees.load(), 0);
  TObj::Free(data);
  // The sender can be released before the owner thread reaches its catch, so the count is polled
  // and not read once.
  EXPECT_TRUE(threadtest::WaitUntil([&] { return owner.Raised.load() == 1; }));
}

TEST(ThreadsInbox, SenderIsReleasedWhenTheInboxCloses) {
  auto inbox = MakeOwned<TWakingInbox>();
  std::atomic<int> frees{0};
  bool handled = false;
  inbox->SetOwnerHandler([&](TThreadEventList*, int32_t, bool&, TObj*) { handled = true; });
  auto* data = new TCountedData(frees);
  std::thread sender([&] { inbox->SendEvent(9, data); });
  // Waiting here makes sure Close meets a send already in the queue, and not one refused on
  // arrival.
  ASSERT_TRUE(inbox->SendQueued.WaitForTimeout(kMustMs));  // nobody drains it
  inbox->Close();
  sender.join();
  EXPECT_FALSE(handled);
  EXPECT_EQ(frees.load(), 0);
  TObj::Free(data);
}

TEST(ThreadsInbox, ClosedInboxFreesPostsAndReturnsFromSends) {
  TThreadEventList inbox;
  std::atomic<int> frees{0};
  int calls = 0;
  inbox.SetOwnerHandler([&](TThreadEventList*, int32_t, bool&, TObj*) { calls++; });
  inbox.PostEvent(1, Data(frees));
  inbox.PostEvent(2, Data(frees));
  inbox.Close();
  EXPECT_TRUE(inbox.IsClosed());
  EXPECT_EQ(frees.load(), 2);  // pending posts go with the queue

  inbox.PostEvent(3, Data(frees));
  EXPECT_EQ(frees.load(), 3);  // at once
  // Lives on the stack, so the inbox must not free it; the unchanged count below confirms that.
  TCountedData kept(frees);
  inbox.SendEvent(4, &kept);  // returns at once, untouched
  inbox.ProcessMessages();
  EXPECT_EQ(calls, 0);
  EXPECT_EQ(frees.load(), 3);

  // Reopening keeps the owner handler set earlier. The events dropped by Close do not come back:
  // only id 5 is handled, so calls ends at 1.
  inbox.Open();
  EXPECT_FALSE(inbox.IsClosed());
  inbox.PostEvent(5, Data(frees));
  inbox.ProcessMessages();
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(frees.load(), 4);
}

TEST(ThreadsInbox, OwnerHandlerDecidesWhetherTheListHandlersRun) {
  struct TCase {
    bool SetsHandled;
    bool Raises;
    bool ListRuns;
  };
  for (TCase c : {TCase{false, false, true}, TCase{true, false, false}, TCase{false, true, true},
                  TCase{true, true, false}}) {
    TThreadEventList inbox;
    struct TListHandler {
      int Calls = 0;
      void On(TObj*, int32_t, void*) { Calls++; }
    } list;
    inbox.AddHandler(3, EventHandlerOf<&TListHandler::On>(&list));
    inbox.SetOwnerHandler([&](TThreadEventList*, int32_t, bool& handled, TObj*) {
      // The flag is written before the raise, so its value counts even when the handler fails:
      // {true, true} keeps the list handler from running, {false, true} lets it run.
      handled = c.SetsHandled;
      if (c.Raises) throw EConvertError();
    });
    inbox.PostEvent(3, nullptr);
    EXPECT_NO_THROW(inbox.ProcessMessages());
    EXPECT_EQ(list.Calls, c.ListRuns ? 1 : 0) << c.SetsHandled << c.Raises;
  }
}

TEST(ThreadsInbox, SendFromTheOwningThreadFailsAnAssertion) {
  TThreadEventList inbox;
  std::atomic<int> frees{0};
  TCountedData data(frees);
  bool raised = false;
  inbox.SetOwnerHandler([&](TThreadEventList* self, int32_t id, bool&, TObj*) {
    if (id != 1) return;
    // Caught inside the handler, because ProcessMessages swallows what an owner handler raises and
    // the test would see nothing.
    try {
      self->SendEvent(2, &data);
    } catch (const EAbort&) {
      raised = true;
    }
  });
  inbox.PostEvent(1, nullptr);
  // Nothing binds this inbox explicitly; draining it is enough to make this thread its owner. A
  // send from here would wait for a drain that only this thread can do.
  inbox.ProcessMessages();
  EXPECT_TRUE(raised);

  TThreadEventList early;
  early.BindOwnerThread();
  EXPECT_THROW(early.SendEvent(1, &data), EAbort);
  EXPECT_EQ(frees.load(), 0);
}

}  // namespace
}  // namespace zel::base
