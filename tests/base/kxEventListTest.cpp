/*
 * Checks TEventList, which keeps handlers in buckets by event id and calls those of one id in the
 * order they were added. Many cases change the list while a firing is under way, from a handler or
 * from another thread, and the shared log of TRecorder names shows who ran and in what order. The
 * rest cover matching on removal, bucket limits, id allocation, thread binding, and the state of
 * the lock and the reference counts after a failed allocation.
 */
#include "base/kxEventList.h"

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "base/AllocFailure.h"
#include "base/ThreadEventList.h"
#include "base/ThreadTestSupport.h"

namespace zel::base {
namespace {

// A handler object that records its calls and runs an optional action.
struct TRecorder {
  TRecorder(std::string name, std::vector<std::string>& log) : Name(std::move(name)), Log(log) {}
  void OnEvent(TObj*, int32_t, void*) {
    // Logged before the action runs, so a nested firing or an exception comes after this handler's
    // own entry.
    Log.push_back(Name);
    if (Action) Action();
  }
  // Builds a new value on each call. Removal still works because handlers match by method and
  // object, so the recorder must stay at the same address while it is registered.
  TEventHandler Handler() { return EventHandlerOf<&TRecorder::OnEvent>(this); }

  std::string Name;
  std::vector<std::string>& Log;
  std::function<void()> Action;
};

TEST(ThreadsEventList, HandlersRunOldestFirstAndRemovalSkipsThem) {
  TEventList list;
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log);
  list.AddHandler(5, a.Handler());
  list.AddHandler(5, b.Handler());
  list.Fire(nullptr, 5, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));

  log.clear();
  // When a runs, b is still due in the same firing; a removed handler is skipped even then. In the
  // second firing the removal finds nothing and does no harm.
  a.Action = [&] { list.RemoveHandler(5, b.Handler()); };
  list.Fire(nullptr, 5, nullptr);
  list.Fire(nullptr, 5, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a"}));
}

TEST(ThreadsEventList, HandlerRemovedInANestedFiringIsNotCalledAgain) {
  TEventList list;
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log), c("c", log);
  int depth = 0;
  a.Action = [&] {
    // Only the outermost call fires again, or the recursion would not end. The order is outer a,
    // nested a, nested b (which removes c), then outer b; both firings skip c.
    if (depth++ == 0) list.Fire(nullptr, 1, nullptr);
  };
  b.Action = [&] { list.RemoveHandler(1, c.Handler()); };
  list.AddHandler(1, a.Handler());
  list.AddHandler(1, b.Handler());
  list.AddHandler(1, c.Handler());
  list.Fire(nullptr, 1, nullptr);
  // The nested firing removes c; neither firing calls it after that.
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b", "b"}));
}

TEST(ThreadsEventList, HandlerAddedDuringAFiringWaitsForTheNextOne) {
  TEventList list;
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log);
  bool added = false;
  a.Action = [&] {
    // The handlers of a firing are settled when it starts, so b, though appended behind the
    // running a, has to wait. The flag keeps the second firing from adding b again.
    if (!added) list.AddHandler(2, b.Handler());
    added = true;
  };
  list.AddHandler(2, a.Handler());
  list.Fire(nullptr, 2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));
  list.Fire(nullptr, 2, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
}

TEST(ThreadsEventList, IdsSharingABucketStayApart) {
  TEventList list;  // 16 buckets
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log), c("c", log);
  list.AddHandler(3, a.Handler());
  // 19 mod 16 is 3, the bucket of id 3, so a firing must compare the ids along the chain and not
  // trust the bucket alone.
  list.AddHandler(19, b.Handler());
  // A signed remainder would give -13, which is no index, so the id is reduced as an unsigned
  // number.
  list.AddHandler(-13, c.Handler());  // 0xFFFFFFF3 falls in bucket 3 as well
  list.Fire(nullptr, 19, nullptr);
  list.Fire(nullptr, -13, nullptr);
  list.Fire(nullptr, 35, nullptr);  // same bucket, no handler
  list.Fire(nullptr, 7, nullptr);   // bucket never used
  EXPECT_EQ(log, (std::vector<std::string>{"b", "c"}));
}

TEST(ThreadsEventList, SenderAndParamReachTheHandler) {
  TEventList list;
  struct THandler {
    TObj* Sender = nullptr;
    int32_t Id = 0;
    void* Param = nullptr;
    void On(TObj* sender, int32_t id, void* param) {
      Sender = sender;
      Id = id;
      Param = param;
    }
  } h;
  int value = 0;
  list.AddHandler(9, EventHandlerOf<&THandler::On>(&h));
  list.Fire(&list, 9, &value);
  EXPECT_EQ(h.Sender, &list);
  EXPECT_EQ(h.Id, 9);
  EXPECT_EQ(h.Param, &value);
}

TEST(ThreadsEventList, RemovingWhatIsNotRegisteredChangesNothing) {
  TEventList list;
  std::vector<std::string> log;
  // Carries the same name as a, so only the object's address tells the two handlers apart.
  TRecorder a("a", log), other("a", log);
  list.AddHandler(4, a.Handler());
  list.RemoveHandler(4, other.Handler());  // same code, other object
  list.RemoveHandler(20, a.Handler());     // same bucket, other id
  list.RemoveHandler(100, a.Handler());    // beyond the buckets in use
  list.Fire(nullptr, 4, nullptr);
  EXPECT_EQ(log.size(), 1u);
  // A handler added twice needs two removals.
  list.AddHandler(4, a.Handler());
  list.RemoveHandler(4, a.Handler());
  // One of the two registrations is left, so this firing adds a single entry and the log grows
  // from 1 to 2.
  list.Fire(nullptr, 4, nullptr);
  EXPECT_EQ(log.size(), 2u);
  list.RemoveHandler(4, a.Handler());
  list.Fire(nullptr, 4, nullptr);
  EXPECT_EQ(log.size(), 2u);
}

TEST(ThreadsEventList, BucketCountsAreClampedAndIdsCount) {
  struct TCase {
    int32_t Asked;
    int32_t Given;
  };
  // Requests below 1 become 1 and requests above 4096 become 4096; values between are kept.
  for (TCase c : {TCase{-5, 1}, TCase{0, 1}, TCase{1, 1}, TCase{251, 251}, TCase{4096, 4096}, TCase{5000, 4096}})
    EXPECT_EQ(TEventList::CreateSized(c.Asked, 0)->BucketCount(), c.Given) << c.Asked;
  EXPECT_EQ(TEventList().BucketCount(), 16);
  EXPECT_EQ(TEventList::CreateLarge()->BucketCount(), 4096);

  // The second argument is the last id taken as used: 100 makes the next one 101. RegisterEvent
  // draws from the same counter, hence 102. With a single bucket both ids share a chain, yet
  // firing 101 reaches nobody.
  auto list = TEventList::CreateSized(1, 100);
  EXPECT_EQ(list->NewEventId(), 101);
  std::vector<std::string> log;
  TRecorder a("a", log);
  int32_t id = list->RegisterEvent(a.Handler());
  EXPECT_EQ(id, 102);
  list->Fire(nullptr, id, nullptr);
  list->Fire(nullptr, 101, nullptr);
  EXPECT_EQ(log.size(), 1u);
  EXPECT_EQ(TEventList().NewEventId(), 1);
}

TEST(ThreadsEventList, HandlersForSeveralIdsAtOnce) {
  TEventList list;
  std::vector<std::string> log;
  TRecorder a("a", log);
  // With 16 buckets, 1 and 17 share bucket 1 while 40 falls in bucket 8, so both shared and
  // separate chains are covered.
  const int32_t ids[] = {1, 17, 40};
  AddEventHandlers(list, ids, a.Handler());
  for (int32_t id : ids) list.Fire(nullptr, id, nullptr);
  EXPECT_EQ(log.size(), 3u);
  RemoveEventHandlers(list, ids, a.Handler());
  for (int32_t id : ids) list.Fire(nullptr, id, nullptr);
  EXPECT_EQ(log.size(), 3u);
}

TEST(ThreadsEventList, RaisingHandlerStopsTheFiringOnly) {
  TEventList list;
  std::vector<std::string> log;
  TRecorder a("a", log), b("b", log);
  bool raise = true;
  a.Action = [&] {
    if (raise) throw EConvertError();
  };
  list.AddHandler(6, a.Handler());
  list.AddHandler(6, b.Handler());
  // The exception reaches the caller of Fire and b is not called this time. Both handlers stay
  // registered, so the next firing runs a and then b.
  EXPECT_THROW(list.Fire(nullptr, 6, nullptr), EConvertError);
  raise = false;
  list.Fire(nullptr, 6, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a", "a", "b"}));
  list.Clear();
  list.Fire(nullptr, 6, nullptr);
  EXPECT_EQ(log.size(), 3u);
}

TEST(ThreadsEventList, FiringFromSeveralThreadsWhileHandlersChange) {
  TEventList list;
  struct TCounter {
    std::atomic<int> Calls{0};
    void On(TObj*, int32_t, void*) { Calls++; }
  } steady, coming;
  list.AddHandler(1, EventHandlerOf<&TCounter::On>(&steady));
  std::atomic<bool> stop{false};
  std::thread changer([&] {
    while (!stop) {
      list.AddHandler(1, EventHandlerOf<&TCounter::On>(&coming));
      // Id 17 shares bucket 1 with id 1, so these changes also rework the chain that the firers
      // walk.
      list.AddHandler(17, EventHandlerOf<&TCounter::On>(&coming));
      list.RemoveHandler(1, EventHandlerOf<&TCounter::On>(&coming));
      list.RemoveHandler(17, EventHandlerOf<&TCounter::On>(&coming));
    }
  });
  std::vector<std::thread> firers;
  for (int t = 0; t < 3; ++t)
    firers.emplace_back([&] {
      for (int i = 0; i < 2000; ++i) list.Fire(nullptr, 1, nullptr);
    });
  for (auto& t : firers) t.join();
  // Stopped only after the firers have joined, so the changes overlap the whole firing.
  stop = true;
  changer.join();
  // Three threads fire 2000 times each. The steady handler is never removed, so a missed or
  // doubled call would show as a number other than 6000.
  EXPECT_EQ(steady.Calls.load(), 6000);
}

TEST(ThreadsEventList, HandlerRemovedWhileAnotherThreadRunsItFinishesThere) {
  TEventList list;
  struct THandler {
    TEvent Running, Go;
    std::atomic<int> Calls{0};
    void On(TObj*, int32_t, void*) {
      Calls++;
      Running.SetEvent();
      // Holds the firing inside the handler, so the removal below happens while it is certainly
      // still running.
      Go.WaitFor();
    }
  } handler;
  const TEventHandler h = EventHandlerOf<&THandler::On>(&handler);
  list.AddHandler(4, h);
  std::thread firer([&] { list.Fire(nullptr, 4, nullptr); });
  ASSERT_TRUE(handler.Running.WaitForTimeout(threadtest::kMustMs));
  // Returns while the handler still runs: removal never waits for a firing.
  EXPECT_TRUE(threadtest::ReturnsInTime([&] { list.RemoveHandler(4, h); }));
  handler.Go.SetEvent();
  firer.join();  // the firing's own reference kept its item until here
  list.Fire(nullptr, 4, nullptr);
  EXPECT_EQ(handler.Calls.load(), 1);
}

TEST(ThreadsEventList, BoundListRefusesOtherThreads) {
  std::vector<std::string> log;
  TRecorder a("a", log);
  TEventList list;
  list.AddHandler(1, a.Handler());  // unbound: any thread
  std::thread([&] { list.AddHandler(2, a.Handler()); }).join();
  // From here on adding, removing and firing raise EAbort on other threads; before it, the add
  // from a second thread went through.
  list.BindToCurrentThread();
  int refused = 0;
  std::thread([&] {
    for (const std::function<void()>& use : std::vector<std::function<void()>>{
             [&] { list.AddHandler(3, a.Handler()); }, [&] { list.RemoveHandler(1, a.Handler()); },
             [&] { list.Fire(nullptr, 1, nullptr); }}) {
      try {
        use();
      } catch (const EAbort&) {
        refused++;
      }
    }
  }).join();
  EXPECT_EQ(refused, 3);
  // Shows that the refused calls changed nothing: the handler of id 1 is still there and none was
  // added for id 3, so the log holds one entry.
  list.Fire(nullptr, 1, nullptr);
  list.Fire(nullptr, 3, nullptr);
  EXPECT_EQ(log, (std::vector<std::string>{"a"}));

  // An inbox belongs to the thread that drains it.
  TThreadEventList inbox;
  inbox.AddHandler(1, a.Handler());
  // Binding the owner also restricts the inherited handler list, not just the draining.
  inbox.BindOwnerThread();
  bool raised = false;
  std::thread([&] {
    try {
      inbox.RemoveHandler(1, a.Handler());
    } catch (const EAbort&) {
      raised = true;
    }
  }).join();
  EXPECT_TRUE(raised);
}

// Exposes the chains, to look at the items' references.
class TOpenEventList : public TEventList {
 public:
  // Returns one count for each item of the id, in chain order. The signed remainder makes it fit
  // for non-negative ids only, and the walk takes no lock of its own, so no other thread may be
  // changing the list.
  std::vector<int32_t> References(int32_t eventId) {
    std::vector<int32_t> counts;
    for (TEventListItem* item = GetBucket(eventId % BucketCount()); item; item = item->Next)
      if (item->EventId == eventId) counts.push_back(item->RefCount());
    return counts;
  }
};

// Another thread can take the list's lock: it was left.
bool LockIsFree(TEventList& list, const TEventHandler& handler) {
  // The attempt needs a thread of its own: from the same thread it would prove nothing if the lock
  // lets its holder in again.
  return threadtest::ReturnsInTime([&list, handler] {
    list.AddHandler(99, handler);
    list.RemoveHandler(99, handler);
  });
}

TEST(EventListFaults, AFailedAllocationLeavesTheLockAndTheReferences) {
  std::vector<std::string> log;
  TRecorder a("a", log);
  // Keeps the item below the size aimed at, so the allocation that fails in the first case is the
  // bucket array and not the item.
  static_assert(sizeof(TEventListItem) < 128);
  {
    // The bucket array grows to 16 entries (128 bytes); the item is smaller.
    TOpenEventList list;
    test::TAllocFailure failing(128);
    // Id 15 belongs in the last of the 16 buckets, so the array has to grow to full size at once:
    // 16 pointers of 8 bytes are 128.
    EXPECT_THROW(list.AddHandler(15, a.Handler()), std::bad_alloc);
    EXPECT_EQ(failing.Failures(), 1);
    EXPECT_TRUE(list.References(15).empty());
  }
  TOpenEventList list;
  EXPECT_TRUE(LockIsFree(list, a.Handler()));

  // 17 handlers of one id: a firing collects them beyond its 16 on the stack.
  std::vector<std::unique_ptr<TRecorder>> recorders;
  for (int i = 0; i < 17; ++i) {
    // Held by pointer because the handlers keep the recorder's address; growth of the vector must
    // not move the recorders.
    recorders.push_back(std::make_unique<TRecorder>(std::to_string(i), log));
    list.AddHandler(7, recorders.back()->Handler());
  }
  {
    test::TAllocFailure failing(128);
    EXPECT_THROW(list.Fire(nullptr, 7, nullptr), std::bad_alloc);
    EXPECT_EQ(failing.Failures(), 1);
  }
  // The handlers are collected before the first one is called, so a failure while collecting means
  // that none has run.
  EXPECT_TRUE(log.empty());
  // Each item is back to the list's own single reference; one left over from the failed firing
  // would show as 2.
  EXPECT_EQ(list.References(7), std::vector<int32_t>(17, 1));
  EXPECT_TRUE(LockIsFree(list, a.Handler()));
  list.Fire(nullptr, 7, nullptr);
  EXPECT_EQ(log.size(), 17u);
}

}  // namespace
}  // namespace zel::base
