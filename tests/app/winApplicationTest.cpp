// The application: the hidden window, the loop, events from other threads,
// sending, the shutdown drain and the display of exceptions.
#include "app/winApplication.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "AppFixture.h"
#include "support/MessageBoxRecorder.h"

namespace zel::app::test {
namespace {

// The handler side: what arrived, on which thread, in which order.
struct TReceiver {
  // Slot t holds the Seq expected next from posting thread t. There are eight slots and no bounds
  // check, so a test must keep its thread numbers below 8.
  std::vector<int> Next = std::vector<int>(8, 0);
  // Atomic because a sending worker reads it in one test while the main thread counts.
  std::atomic<int> Total{0};
  bool InOrder = true;
  bool OnMain = true;
  // Total is compared after its increment and is then at least 1, so -1 means the handler does not
  // end the loop.
  int StopAt = -1;
  std::vector<int32_t> Ids;
  base::TObj* LastSender = nullptr;
  // Runs before the event is counted, so a throw from here leaves the id in Ids but Total
  // unchanged.
  std::function<void(int32_t id, void* param)> During;

  // A null param skips the order check, which lets tests post and send events without data.
  void On(base::TObj* sender, int32_t id, void* param) {
    OnMain = OnMain && IsMainThread();
    LastSender = sender;
    Ids.push_back(id);
    if (auto* d = static_cast<TCounted*>(param)) {
      if (d->Seq != Next[static_cast<size_t>(d->Thread)]) InOrder = false;
      // Resynchronises after a gap: if Seq 3 arrives when 2 was expected, InOrder turns false and
      // 4 is expected next.
      Next[static_cast<size_t>(d->Thread)] = d->Seq + 1;
    }
    if (During) During(id, param);
    // The equality holds for one event, so Terminate is called once even when further events are
    // still delivered by the drain.
    if (++Total == StopAt) Application->Terminate();
  }
  base::TEventHandler Handler() { return base::EventHandlerOf<&TReceiver::On>(this); }
};

using Application_ = AppTest;

TEST_F(Application_, TheHiddenWindowIsANeverShownToolWindowOfItsOwnClass) {
  HWND h = App->GetHandle();
  ASSERT_TRUE(IsWindow(h));
  std::u16string cls;
  ASSERT_TRUE(GetClassNameOf(h, cls));
  EXPECT_EQ(cls, u"TKxApplication");
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE)), 0x06CF0000u);
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE)), WS_EX_TOOLWINDOW);
  EXPECT_FALSE(IsWindowVisible(h));
  App->SetTitle(u"Show");
  EXPECT_EQ(GetWindowText(h), u"Show");
  EXPECT_EQ(App->GetTitle(), u"Show");
  EXPECT_EQ(Application, App);
  EXPECT_EQ(WinApplication, App);

  // The failed second creation must leave the global pointer at the first application, which the
  // next line checks.
  EXPECT_THROW(CreateApplication(), base::EAbort) << "there is one application";
  EXPECT_EQ(Application, App);

  App->Finalize();
  EXPECT_FALSE(IsWindow(h));
  WNDCLASS c;
  EXPECT_FALSE(GetClassInfo(u"TKxApplication", c)) << "the class goes with the window";
  EXPECT_TRUE(App->Finalized());
}

TEST_F(Application_, ThreadsFourThreadsPostingDeliverEveryEventOnTheMainThreadInTheirOrder) {
  constexpr int kThreads = 4, kEach = 2500;
  TReceiver r;
  // 4 * 2500 = 10000. The loop is ended by the last event to arrive, so a lost event would leave
  // Run waiting instead of passing unnoticed.
  r.StopAt = kThreads * kEach;
  int32_t id = App->RegisterEvent(r.Handler());
  EXPECT_GE(id, 1);
  // One counter for each event, at t * kEach + i: event 5 of thread 2 uses slot 5005. A double
  // free and a leak therefore cannot cancel out in a sum.
  std::vector<std::atomic<int>> frees(kThreads * kEach);
  std::vector<std::thread> workers;
  for (int t = 0; t < kThreads; ++t)
    workers.emplace_back([&, t] {
      // The thread number t is captured by value because the outer loop goes on changing it while
      // the workers run.
      for (int i = 0; i < kEach; ++i)
        App->PostEvent(id, base::MakeOwned<TCounted>(&frees[static_cast<size_t>(t * kEach + i)], t, i));
    });
  App->Run();
  for (auto& w : workers) w.join();
  EXPECT_EQ(r.Total.load(), kThreads * kEach);
  EXPECT_TRUE(r.InOrder);
  EXPECT_TRUE(r.OnMain);
  EXPECT_EQ(r.LastSender, &App->Queue()) << "the queue fires the events";
  // Mismatches are summed so that a failure gives one message and not up to 10000.
  int wrong = 0;
  for (auto& f : frees) wrong += f.load() != 1;
  EXPECT_EQ(wrong, 0) << "each data object freed once";
  EXPECT_TRUE(App->Finalized());
}

TEST_F(Application_, ThreadsAWorkerTerminatesTheLoopAndEventZeroComesBeforeTheFinalize) {
  bool windowAtEventZero = false;
  int zero = 0;
  struct TZero {
    TKxApplication* App;
    bool* Window;
    int* Count;
    // The window is tested inside the handler, because by the time Run returns it has been
    // destroyed.
    void On(base::TObj* sender, int32_t, void*) {
      ++*Count;
      *Window = sender == App && IsWindow(App->GetHandle());
    }
  } z{App, &windowAtEventZero, &zero};
  App->AddHandler(kAppEventLoopEnded, base::EventHandlerOf<&TZero::On>(&z));
  // The worker may call Terminate before or after Run has started waiting, and the loop must end
  // in both cases.
  std::thread worker([&] { App->Terminate(); });
  App->Run();
  worker.join();
  EXPECT_TRUE(App->Terminated());
  EXPECT_EQ(zero, 1);
  EXPECT_TRUE(windowAtEventZero);
  EXPECT_TRUE(App->Finalized());
  EXPECT_FALSE(IsWindow(App->GetHandle()));
}

TEST_F(Application_, ProcessMessagesTakesTheQuitAsTheEndOfTheLoop) {
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  App->PostEvent(id, nullptr);
  App->Terminate();
  // The pump meets both the posted event and the quit. If it dropped the quit without recording
  // it, the Run below would never return.
  Pump();
  EXPECT_EQ(r.Total.load(), 1);
  EXPECT_TRUE(App->Terminated());
  App->Run();  // ends at once
  EXPECT_TRUE(App->Finalized());
}

TEST_F(Application_, ThreadsASendRunsTheHandlersFirstAndTheDataStaysWithTheSender) {
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  std::atomic<int> frees{0};
  // The test keeps ownership and passes only the raw pointer, unlike a post, which takes the
  // object over.
  auto data = base::MakeOwned<TCounted>(&frees);
  // On the main thread the handlers run before the call returns.
  EXPECT_TRUE(App->TrySendEvent(id, data.get()));
  EXPECT_EQ(r.Total.load(), 1);
  EXPECT_EQ(frees.load(), 0);

  // From a worker: it blocks until the main thread has handled it.
  bool handledBeforeReturn = false;
  bool delivered = false;
  std::thread worker([&] {
    // Sending the same object again repeats its Seq, so InOrder turns false here and is
    // deliberately left unchecked.
    delivered = App->TrySendEvent(id, data.get());
    // The send on the main thread counted 1, so 2 right after this call returns proves that the
    // handler ran before the worker went on.
    handledBeforeReturn = r.Total.load() == 2;
    App->Terminate();
  });
  // The worker's send completes only while the main thread handles messages, so joining the worker
  // before this call would deadlock.
  App->Run();
  worker.join();
  EXPECT_TRUE(delivered);
  EXPECT_TRUE(handledBeforeReturn);
  EXPECT_EQ(frees.load(), 0) << "a sent data object is never freed by the application";
}

TEST_F(Application_, ThreadsSentEventsAreHandledBeforePostedOnes) {
  TReceiver r;
  int32_t posted = App->RegisterEvent(r.Handler());
  int32_t sent = App->RegisterEvent(r.Handler());
  App->PostEvent(posted, nullptr);
  App->PostEvent(posted, nullptr);
  // This thread stays blocked inside SendEvent until the main thread's peek below lets the handler
  // run.
  std::thread sender([&] { App->SendEvent(sent, nullptr); });
  // Taking no message at all still handles what other threads send: the sent
  // event runs while both posted ones wait in the queue.
  MSG m;
  while (r.Ids.empty()) PeekMessage(m, HWND{}, WM_USER + 1, WM_USER + 1, PM_NOREMOVE);
  // The peek filtered on one unrelated message and removed nothing, so both posted events must
  // still be queued.
  EXPECT_EQ(App->Queue().Count(), 2);
  // The sent event has already counted 1, so the two posted ones bring Total to 3 and end the
  // loop.
  r.StopAt = 3;
  App->Run();
  sender.join();
  EXPECT_EQ(r.Ids, (std::vector<int32_t>{sent, posted, posted}));
}

TEST_F(Application_, ThreadsAfterTheCloseAPostIsFreedUnhandledAndASendFails) {
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  App->Finalize();
  EXPECT_TRUE(App->Queue().Closed());
  std::atomic<int> frees{0};
  // The post hands over ownership even though the queue is closed, so the object has to be freed
  // inside the call.
  App->PostEvent(id, base::MakeOwned<TCounted>(&frees));
  EXPECT_EQ(frees.load(), 1);
  auto kept = base::MakeOwned<TCounted>(&frees);
  bool delivered = true;
  // Sent from a worker because a send on the main thread runs the handlers directly and would not
  // need the window or the queue.
  std::thread worker([&] { delivered = App->TrySendEvent(id, kept.get()); });
  worker.join();  // returns at once: nothing can run it any more
  EXPECT_FALSE(delivered);
  EXPECT_EQ(r.Total.load(), 0);
  EXPECT_EQ(frees.load(), 1) << "the sent data is untouched";
}

TEST_F(Application_, ThreadsASendWithoutTheHiddenWindowFailsAtOnce) {
  // The fixture's application has to go first, since a second CreateApplication throws while one
  // exists.
  FreeApp();
  App = CreateApplication();  // not initialized: no window yet
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  bool delivered = true;
  // The flag starts as true, so the false checked below can only come from the call.
  std::thread worker([&] { delivered = App->TrySendEvent(id, nullptr); });
  worker.join();
  EXPECT_FALSE(delivered);
  EXPECT_EQ(App->Queue().Count(), 0);
  // A post waits for the drain.
  App->PostEvent(id, nullptr);
  EXPECT_EQ(App->Queue().Count(), 1);
  // Finalize drains the queue even though neither Initialize nor Run was called.
  App->Finalize();
  EXPECT_EQ(r.Total.load(), 1);
}

TEST_F(Application_, EventsPostedWhileTheLoopEndsAreDeliveredByTheDrain) {
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  std::atomic<int> frees{0};
  struct TAtEnd {
    TKxApplication* App;
    int32_t Id;
    std::atomic<int>* Frees;
    // Posts from within the loop-ended event, when the loop takes no more messages, so only the
    // drain can still deliver it.
    void On(base::TObj*, int32_t, void*) { App->PostEvent(Id, base::MakeOwned<TCounted>(Frees)); }
  } atEnd{App, id, &frees};
  App->AddHandler(kAppEventLoopEnded, base::EventHandlerOf<&TAtEnd::On>(&atEnd));
  App->Terminate();
  App->Run();
  EXPECT_EQ(r.Total.load(), 1);
  EXPECT_EQ(frees.load(), 1);
  EXPECT_EQ(App->Queue().Count(), 0);
}

TEST_F(Application_, ThreadsTheDrainWaitsForWaitObjectsAndHandlesAPostThatLandsBeforeTheClose) {
  // The worker's post and its removal of the wait object race the drain; in
  // every order the event is handled once and nothing stays queued.
  FreeApp();
  // Each round gets a new application, and the repeats give the two threads a chance to interleave
  // differently.
  for (int round = 0; round < 100; ++round) {
    App = CreateApplication();
    App->Initialize();
    TReceiver r;
    int32_t id = App->RegisterEvent(r.Handler());
    std::atomic<int> frees{0};
    // Serves only as an identity in the wait list. It is declared before the worker starts and
    // lives until the round ends, so the pointer stays valid for both threads.
    auto owned = base::MakeOwned<TCounted>(nullptr);
    base::TObj* token = owned.get();
    // Added before the worker starts. If the worker added it, the drain could find an empty list
    // and close the queue before the post.
    App->AddWaitObject(token);
    EXPECT_TRUE(App->HasWaitObjects());
    std::thread worker([&] {
      // The post comes before the removal: while the object is listed the drain keeps waiting, so
      // the queue is still open for this event.
      App->PostEvent(id, base::MakeOwned<TCounted>(&frees));
      App->RemoveWaitObject(token);
    });
    App->Terminate();
    App->Run();
    worker.join();
    ASSERT_EQ(r.Total.load(), 1) << "round " << round;
    ASSERT_EQ(frees.load(), 1) << "round " << round;
    ASSERT_EQ(App->Queue().Count(), 0);
    EXPECT_FALSE(App->HasWaitObjects());
    // Freed here because the next round creates its own application, and cleared so that the
    // fixture is not left with a dangling pointer.
    base::TObj::Free(App);
    App = nullptr;
  }
}

TEST_F(Application_, WaitObjectMisuseFailsAssertions) {
  auto a = base::MakeOwned<TCounted>(nullptr), b = base::MakeOwned<TCounted>(nullptr);
  base::TObj* ta = a.get();
  base::TObj* tb = b.get();
  EXPECT_THROW(App->RemoveWaitObject(ta), base::EAbort) << "no list yet";
  App->AddWaitObject(ta);
  // Removing an object that was not added throws and leaves the list as it was, so ta can still be
  // removed below.
  EXPECT_THROW(App->RemoveWaitObject(tb), base::EAbort);
  App->RemoveWaitObject(ta);
  EXPECT_FALSE(App->HasWaitObjects());
}

TEST_F(Application_, AnExceptionInAHandlerIsShownAndTheLoopGoesOn) {
  zel::test::MessageBoxRecorder boxes;
  TReceiver r;
  int32_t id = App->RegisterEvent(r.Handler());
  // A window with the mouse capture loses it when an exception is shown.
  WNDCLASS c;
  c.lpszClassName = u"TCaptureTest";
  RegisterClass(c);
  HWND w = CreateWindowEx(0, u"TCaptureTest", u"", WS_POPUP, 0, 0, 10, 10, HWND{}, nullptr);
  SetCapture(w);
  // Ids already holds the current event when this runs, so size 1 means the first event and size 2
  // the second.
  r.During = [&](int32_t, void*) {
    if (r.Ids.size() == 1) throw base::Exception("boom");
    if (r.Ids.size() == 2) base::AssertFail("silent");
  };
  r.StopAt = 1;  // the third: the first two raised before they counted
  App->PostEvent(id, nullptr);
  App->PostEvent(id, nullptr);
  App->PostEvent(id, nullptr);
  App->Run();
  EXPECT_EQ(r.Ids.size(), 3u) << "the loop went on";
  ASSERT_EQ(boxes.Boxes.size(), 1u) << "assertions stay silent";
  EXPECT_EQ(boxes.Boxes[0].Caption, "Application Error");
  EXPECT_NE(boxes.Boxes[0].Text.find("boom"), std::string::npos) << boxes.Boxes[0].Text;
  // Showing the exception must release the capture, or the message box could not receive the
  // mouse.
  EXPECT_TRUE(IsNone(GetCapture()));
  // The window goes before its class, because a class with live windows cannot be unregistered.
  DestroyWindow(w);
  UnregisterClass(u"TCaptureTest");
}

}  // namespace
}  // namespace zel::app::test
