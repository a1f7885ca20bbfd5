// The main thread's queue: posted and sent messages, quitting, timers,
// painting, registered message ids and posting from other threads.
#include <atomic>
#include <thread>

#include "WinFixture.h"

namespace zel::test {
namespace {

using Queue = WinFixture;

TEST_F(Queue, PostedMessagesComeInOrderAndDispatchToTheirWindow) {
  TRecorder r;
  HWND h = Make(r);
  r.Clear();
  for (int i = 0; i < 3; ++i) EXPECT_TRUE(PostMessage(h, WM_USER, static_cast<WPARAM>(i), 0));
  // Drain takes this one too, but with no window there is no recorder to see it: four taken, three
  // recorded.
  EXPECT_TRUE(PostMessage(HWND{}, WM_USER + 1, 9, 0)) << "a message for the thread itself";
  auto taken = Drain();
  ASSERT_EQ(taken.size(), 4u);
  for (int i = 0; i < 3; ++i) EXPECT_EQ(taken[i].wParam, static_cast<WPARAM>(i));
  EXPECT_EQ(taken[3].hwnd, HWND{});
  EXPECT_EQ(r.Count(WM_USER), 3u);
  // The fixture's clock stands at 1000 until a test moves Now, and a message carries the time of
  // its posting.
  EXPECT_EQ(taken[0].time, 1000u);
  EXPECT_FALSE(PostMessage(HWND{0x1234}, WM_USER, 0, 0)) << "no such window";
}

TEST_F(Queue, PeekWithoutRemovalLeavesTheMessage) {
  TRecorder r;
  HWND h = Make(r);
  PostMessage(h, WM_USER, 1, 0);
  MSG m;
  // The first peek leaves the message, the second takes it, and the third finds nothing, so
  // peeking made no second copy.
  ASSERT_TRUE(PeekMessage(m, HWND{}, 0, 0, PM_NOREMOVE));
  ASSERT_TRUE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE));
}

TEST_F(Queue, FiltersByWindowAndRange) {
  TRecorder a, b;
  HWND ha = Make(a), hb = Make(b);
  PostMessage(ha, WM_USER, 0, 0);
  PostMessage(hb, WM_USER + 5, 0, 0);
  MSG m;
  // The window filter passes over the message for ha although it was posted first; it stays queued
  // until the unfiltered peek at the end.
  ASSERT_TRUE(PeekMessage(m, hb, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.message, WM_USER + 5u);
  PostMessage(hb, WM_USER + 5, 0, 0);
  // A range of 0 to 0 means no filter, while this one leaves out plain WM_USER and so skips ha
  // again.
  ASSERT_TRUE(PeekMessage(m, HWND{}, WM_USER + 1, WM_USER + 9, PM_REMOVE));
  EXPECT_EQ(m.hwnd, hb);
  ASSERT_TRUE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE));
  EXPECT_EQ(m.hwnd, ha);
}

TEST_F(Queue, SendOnTheMainThreadRunsAtOnce) {
  TRecorder r;
  r.Handler = [](HWND, UINT m, WPARAM w, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) return static_cast<LRESULT>(w * 2);
    return std::nullopt;
  };
  HWND h = Make(r);
  // Nothing is drained here: the handler runs inside the call and its result, 21 * 2, is the
  // return value.
  EXPECT_EQ(SendMessage(h, WM_USER, 21, 0), 42);
  EXPECT_TRUE(SendNotifyMessage(h, WM_USER, 1, 0));
  EXPECT_EQ(r.Count(WM_USER), 2u);
  EXPECT_EQ(SendMessage(HWND{0x1234}, WM_USER, 1, 0), 0);
}

TEST_F(Queue, ThreadsMessagesSentFromAnotherThreadComeBeforePostedOnes) {
  TRecorder r;
  HWND h = Make(r);
  r.Clear();
  PostMessage(h, WM_USER + 1, 0, 0);
  std::thread t([h] {
    // A plain SendMessage would wait for the main thread, which is itself waiting in join, and
    // neither would go on. The notify form returns without a result.
    SendNotifyMessage(h, WM_USER + 2, 0, 0);
    PostMessage(h, WM_USER + 3, 0, 0);
  });
  t.join();
  Drain();
  // The sent message overtakes WM_USER + 1, which was already in the queue; the two posted ones
  // keep their order.
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_USER + 2, WM_USER + 1, WM_USER + 3}));
}

TEST_F(Queue, ThreadsASenderOnAnotherThreadWaitsForTheResult) {
  TRecorder r;
  std::thread::id handledOn;
  r.Handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) {
      handledOn = std::this_thread::get_id();
      return 77;
    }
    return std::nullopt;
  };
  HWND h = Make(r);
  std::atomic<LRESULT> result{0};
  std::thread t([&] {
    result = SendMessage(h, WM_USER, 0, 0);
    // GetMessage runs a sent message inside itself and does not return it, so the loop needs a
    // posted one to end. It is posted after the result is stored, so leaving the loop means the
    // send has finished.
    PostMessage(h, WM_USER + 1, 0, 0);  // wakes the loop below
  });
  MSG m;
  while (GetMessage(m, HWND{}, 0, 0)) {
    DispatchMessage(m);
    if (m.message == WM_USER + 1) break;
  }
  t.join();
  EXPECT_EQ(result, 77);
  EXPECT_EQ(handledOn, std::this_thread::get_id());
}

TEST_F(Queue, QuitEndsTheLoopAfterWhatWasPosted) {
  TRecorder r;
  HWND h = Make(r);
  // The quit is requested first but waits until no posted message is left, so WM_USER is still
  // delivered before it.
  PostQuitMessage(3);
  PostMessage(h, WM_USER, 0, 0);
  MSG m;
  ASSERT_TRUE(GetMessage(m, HWND{}, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  // False means quit, yet the message is filled in, and its wParam is the exit code.
  EXPECT_FALSE(GetMessage(m, HWND{}, 0, 0));
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(m.wParam, 3u);
  EXPECT_FALSE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) << "the quit is taken once";
}

TEST_F(Queue, ThreadsAWorkerEndsTheLoopThroughAThreadMessage) {
  std::thread t([] { EXPECT_TRUE(PostThreadMessage(GetMainThreadId(), WM_QUIT, 0, 0)); });
  MSG m;
  int loops = 0;
  while (GetMessage(m, HWND{}, 0, 0)) ++loops;
  t.join();
  EXPECT_EQ(m.message, WM_QUIT);
  EXPECT_EQ(loops, 0);
  // The worker has no queue of its own, so posting to its id is refused; the main thread's id is
  // accepted above.
  std::thread other([] { EXPECT_FALSE(PostThreadMessage(std::this_thread::get_id(), WM_USER, 0, 0)); });
  other.join();
}

TEST_F(Queue, ThreadsGetMessageBelongsToTheMainThread) {
  std::thread t([] {
    MSG m;
    // Off the main thread the call returns false at once instead of waiting, and no window can be
    // made there.
    EXPECT_FALSE(GetMessage(m, HWND{}, 0, 0));
    EXPECT_FALSE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE));
    EXPECT_EQ(CreateWindowEx(0, u"TPlain", u"", 0, 0, 0, 1, 1, HWND{}, nullptr), HWND{});
  });
  t.join();
}

TEST_F(Queue, ThreadsFourThreadsPostingAreAllDeliveredInEachThreadsOrder) {
  TRecorder r;
  HWND h = Make(r);
  r.Clear();
  constexpr int kThreads = 4, kEach = 2500;
  std::vector<std::thread> ts;
  for (int t = 0; t < kThreads; ++t)
    ts.emplace_back([h, t] {
      // wParam names the posting thread and lParam its running number, which lets the loop below
      // check the order thread by thread.
      for (int i = 0; i < kEach; ++i) PostMessage(h, WM_USER, static_cast<WPARAM>(t), i);
    });
  // The next number expected from each thread. How the threads mix is left open; a lost, doubled
  // or swapped message breaks the match.
  std::vector<int> next(kThreads, 0);
  int total = 0;
  MSG m;
  // The total is tested first: after the last of the 10000 messages another GetMessage would block
  // for good.
  while (total < kThreads * kEach && GetMessage(m, HWND{}, 0, 0)) {
    ASSERT_EQ(m.message, WM_USER);
    ASSERT_EQ(m.lParam, next[m.wParam]) << "thread " << m.wParam;
    ++next[m.wParam];
    ++total;
  }
  for (auto& t : ts) t.join();
  EXPECT_EQ(total, kThreads * kEach);
}

TEST_F(Queue, TimersComeLastAndNeverPileUp) {
  TRecorder r;
  HWND h = Make(r);
  EXPECT_NE(SetTimer(h, 7, 100), 0u);
  MSG m;
  // Set at 1000 with an interval of 100, the timer is due at 1100, so one millisecond earlier
  // there is nothing.
  Now = 1099;
  EXPECT_FALSE(PeekMessage(m, HWND{}, 0, 0, PM_REMOVE));
  // 1100, 1200 and 1300 have all passed, yet one WM_TIMER comes, and it comes after the message
  // posted later than it was due.
  Now = 1350;  // three and a half intervals late
  PostMessage(h, WM_USER, 0, 0);
  auto taken = Drain();
  ASSERT_EQ(taken.size(), 2u);
  EXPECT_EQ(taken[0].message, WM_USER);
  EXPECT_EQ(taken[1].message, WM_TIMER);
  EXPECT_EQ(taken[1].wParam, 7u);
  EXPECT_EQ(r.Count(WM_TIMER), 1u);
  Now = 1449;
  EXPECT_TRUE(Drain().empty()) << "the next one is due an interval after the last was taken";
  // 1350, when the last was taken, plus 100. The original rhythm would have given 1400.
  Now = 1450;
  EXPECT_EQ(Ids(Drain()), std::vector<UINT>{WM_TIMER});
  EXPECT_TRUE(KillTimer(h, 7));
  EXPECT_FALSE(KillTimer(h, 7));
  Now = 5000;
  EXPECT_TRUE(Drain().empty());
}

TEST_F(Queue, TimersHaveAMinimumIntervalAndAreReplacedById) {
  TRecorder r;
  HWND h = Make(r);
  SetTimer(h, 1, 1);
  // An interval of 1 is raised to 10, so the timer set at 1000 is due at 1010.
  Now = 1009;
  EXPECT_TRUE(Drain().empty());
  Now = 1010;
  EXPECT_EQ(Drain().size(), 1u);
  SetTimer(h, 1, 500);  // same id: a new interval from now
  Now = 1500;
  EXPECT_TRUE(Drain().empty());
  // The replacement was made at 1010, so 500 later is 1510; nothing of the old short interval
  // remains at 1500.
  Now = 1510;
  EXPECT_EQ(Drain().size(), 1u);
  EXPECT_EQ(SetTimer(HWND{0x1234}, 1, 100), 0u);
}

TEST_F(Queue, DestroyingAWindowKillsItsTimers) {
  TRecorder r;
  HWND h = Make(r);
  SetTimer(h, 1, 100);
  DestroyWindow(h);
  // The timer was due at 1100, well before this, so only the loss of its window keeps it quiet.
  Now = 2000;
  EXPECT_TRUE(Drain().empty());
}

// With the fixture's clock, which moves only when a test sets Now, the timer would never fall due
// and the wait would not end.
TEST_F(Queue, GetMessageWaitsForTheTimer) {
  // The real clock: a blocking get returns as soon as the timer is due.
  SetWindowClock({});
  TRecorder r;
  HWND h = Make(r);
  SetTimer(h, 3, 10);
  MSG m;
  ASSERT_TRUE(GetMessage(m, HWND{}, 0, 0));
  EXPECT_EQ(m.message, WM_TIMER);
  EXPECT_EQ(m.wParam, 3u);
}

TEST_F(Queue, PaintComesOnceAfterPostedMessagesUntilValidated) {
  TRecorder r;
  HWND h = Make(r);
  ShowWindow(h, SW_SHOW);
  Drain();
  r.Clear();
  RECT part{10, 10, 20, 20};
  InvalidateRect(h, &part, false);
  RECT other{30, 5, 40, 15};
  InvalidateRect(h, &other, false);
  PostMessage(h, WM_USER, 0, 0);
  RECT u;
  ASSERT_TRUE(GetUpdateRect(h, u));
  // The smallest rectangle around both parts: left and bottom come from the first, top and right
  // from the second.
  EXPECT_EQ(u, (RECT{10, 5, 40, 20}));
  // Two invalidations give a single paint, and it comes after a message that was posted later than
  // both.
  EXPECT_EQ(Ids(Drain()), (std::vector<UINT>{WM_USER, WM_PAINT}));
  EXPECT_FALSE(GetUpdateRect(h, u)) << "the default handling validates";
  NullInjectExposed(h);
  EXPECT_EQ(Ids(Drain()), std::vector<UINT>{WM_PAINT});
  ShowWindow(h, SW_HIDE);
  InvalidateRect(h, nullptr, true);
  EXPECT_TRUE(Drain().empty()) << "a hidden window is not painted";
}

TEST_F(Queue, RegisteredMessagesKeepTheirIdsByName) {
  UINT a = RegisterWindowMessage(u"MSWHEEL_ROLLMSG");
  UINT b = RegisterWindowMessage(u"TaskbarButtonCreated");
  EXPECT_EQ(a, REGISTERED_MESSAGE_FIRST);
  EXPECT_EQ(b, REGISTERED_MESSAGE_FIRST + 1);
  // Names are compared without regard to case, and an empty name gets no id.
  EXPECT_EQ(RegisterWindowMessage(u"mswheel_rollmsg"), a);
  EXPECT_EQ(RegisterWindowMessage(u""), 0u);
  StopWindowSystem();
  ASSERT_TRUE(StartWindowSystem(TWindowBackend::Null));
  // Ids are given out in order of registration, so an id belongs to its name only within one run
  // of the window system.
  EXPECT_EQ(RegisterWindowMessage(u"MSWHEEL_ROLLMSG"), a) << "the same order gives the same ids";
}

TEST_F(Queue, StopDropsWhatIsQueuedAndRestartsClean) {
  TRecorder r;
  HWND h = Make(r);
  PostMessage(h, WM_USER, 0, 0);
  StopWindowSystem();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_FALSE(PostMessage(h, WM_USER, 0, 0));
  ASSERT_TRUE(StartWindowSystem(TWindowBackend::Null));
  // A second start while the system is running is refused.
  EXPECT_FALSE(StartWindowSystem(TWindowBackend::Null));
  EXPECT_TRUE(Drain().empty());
}

}  // namespace
}  // namespace zel::test
