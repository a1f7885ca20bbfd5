// Window timers and the multi-timer: its catch-up counting, the shared
// interval after each tick, removal from inside a callback, and the wrap of
// the 32-bit tick.
#include "app/kxTimer2.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "base/qzTimeUtils.h"

namespace zel::app::test {
namespace {

// A timer the test ticks by hand; it records how the multi-timer arms it.
class TFakeTimer : public TCustomTimer {
 public:
  // The multi-timer owns the timer its factory makes, so this pointer is how a test gets at it. It
  // is null until an event has been added.
  static inline TFakeTimer* Last = nullptr;
  TFakeTimer() { Last = this; }
  void Dispose() override {
    // Clears the pointer only if it still names this timer, so disposing an older one does not
    // lose a newer.
    if (Last == this) Last = nullptr;
    TCustomTimer::Dispose();
  }
  bool GetEnabled() override { return Enabled; }
  uint32_t GetInterval() override { return Interval; }
  TNotifyEvent GetOnTimer() override { return OnTimer; }
  void SetEnabled(bool on) override {
    if (on && !Enabled) ++Starts;
    Enabled = on;
  }
  void SetInterval(uint32_t ms) override {
    if (Enabled && ms != Interval) ++Starts;
    Interval = ms;
  }
  void SetOnTimer(const TNotifyEvent& h) override { OnTimer = h; }
  // Fires regardless of Enabled and of the clock, so a test moves the clock first and then ticks,
  // early or late as it likes.
  void Tick() { OnTimer(this); }

  bool Enabled = false;
  uint32_t Interval = 1000;
  int Starts = 0;  // times the system timer would be started anew
  TNotifyEvent OnTimer;
};

base::TOwned<TCustomTimer> MakeFakeTimer() { return base::MakeOwned<TFakeTimer>(); }

// Callbacks that log (tag, skipped, total) and may act on the way.
struct TCalls {
  std::vector<std::string> Log;
  std::function<void(TMultiTimerEvent*)> During;
  void On(TMultiTimerEvent* e) {
    // Tag 7 called with two skipped periods and three in total is logged as "7:2/3".
    Log.push_back(std::to_string(e->Tag) + ":" + std::to_string(e->SkippedPeriods) + "/" +
                  std::to_string(e->TotalPeriods));
    // Runs after the entry is written, so an action that removes the event cannot change what was
    // logged.
    if (During) During(e);
  }
  // The callback is bound to this object, which must stay in place as long as an event uses it.
  TMultiTimerCallback Callback() { return MethodOf<&TCalls::On>(this); }
};

class MultiTimerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Any multi-timer left from before has to go first, or it would keep its own timer and the
    // fake factory would not be asked.
    MultiTimerDone();
    FSaved = TimerFactory;
    TimerFactory = &MakeFakeTimer;
  }
  void TearDown() override {
    // The reference matters: removal sets the pointer passed in to null. Entries a test has
    // already removed are null and do nothing.
    for (auto*& e : Events) RemoveMultiTimerEvent(e);
    MultiTimerDone();
    TimerFactory = FSaved;
  }
  // The returned pointer is a copy and is not cleared on removal, so tests remove through the
  // entry in Events.
  TMultiTimerEvent* Add(uint32_t interval, int32_t tag) {
    Events.push_back(AddMultiTimerEvent(interval, tag, Calls.Callback()));
    return Events.back();
  }
  TFakeTimer& Timer() { return *TFakeTimer::Last; }
  void Advance(uint32_t ms) { Clock.Now += ms; }
  // The unsigned difference read as signed stays right across the wrap: due tick 70 seen from
  // 0xFFFFFFE2 gives 100. A negative result means overdue.
  int32_t Wait(const TMultiTimerEvent* e) { return static_cast<int32_t>(e->DueTick - base::GetTickMs()); }

  zel::test::FakeClock Clock{50000};
  TCalls Calls;
  std::vector<TMultiTimerEvent*> Events;
  TTimerFactoryProc FSaved = nullptr;
};

TEST_F(MultiTimerTest, ATickTwoAndAHalfIntervalsLateCountsThreePeriodsInOneCall) {
  TMultiTimerEvent* e = Add(100, 7);
  ASSERT_NE(e, nullptr);
  EXPECT_TRUE(Timer().Enabled);
  EXPECT_EQ(Timer().Interval, 100u);
  EXPECT_EQ(e->UseCount, 1);
  EXPECT_EQ(e->DueTick - e->StartTick, 100u);
  // The event was due at 100, 200 and 300 after its start and the tick comes at 350. That makes
  // three periods in one call, two of them skipped, and the next is due at 400.
  Advance(100 + 250);
  Timer().Tick();
  EXPECT_EQ(Calls.Log, (std::vector<std::string>{"7:2/3"}));
  EXPECT_EQ(Wait(e), 50) << "the next due tick lies half an interval ahead";
  EXPECT_EQ(Timer().Interval, 50u) << "the shared timer waits just that long";
  Advance(50);
  Timer().Tick();
  EXPECT_EQ(Calls.Log.back(), "7:0/4");
  EXPECT_EQ(Timer().Interval, 100u) << "raised again to the whole interval";
}

TEST_F(MultiTimerTest, TheSharedIntervalFollowsTheSmallestRemainingWait) {
  TMultiTimerEvent* slow = Add(100, 1);
  EXPECT_EQ(Timer().Interval, 100u);
  TMultiTimerEvent* fast = Add(30, 2);
  EXPECT_EQ(Timer().Interval, 30u) << "armed for the earlier due tick";
  Add(200, 3);
  EXPECT_EQ(Timer().Interval, 30u) << "a later due tick arms nothing";
  struct TStep {
    uint32_t Advance;
    std::vector<std::string> Calls;
    uint32_t Interval;
  };
  const TStep steps[] = {
      {30, {"2:0/1"}, 30},   // fast due; slow still 70 away
      {30, {"2:0/2"}, 30},   // slow 40 away
      {45, {"1:0/1", "2:0/3"}, 15},  // at 105: slow 5 late, fast 15 late; fast due again at 120
      {15, {"2:0/4"}, 30},   // at 120: slow at 200 waits 80
  };
  for (const auto& s : steps) {
    Calls.Log.clear();
    Advance(s.Advance);
    Timer().Tick();
    EXPECT_EQ(Calls.Log, s.Calls);
    EXPECT_EQ(Timer().Interval, s.Interval);
  }
  // Without the fast one the interval is raised, never left at the small one.
  RemoveMultiTimerEvent(Events[1]);
  // The removal cleared the entry it was given, while the local copy still holds the old address.
  EXPECT_EQ(Events[1], nullptr);
  (void)fast;
  Calls.Log.clear();
  Advance(1);
  // The tick calls nobody but still sets the interval anew. The clock stands at 121 after the
  // start and the slow event is due at 200, which leaves 79.
  Timer().Tick();
  EXPECT_TRUE(Calls.Log.empty());
  EXPECT_EQ(Timer().Interval, static_cast<uint32_t>(Wait(slow))) << "neither spinning nor stopped";
  EXPECT_EQ(Timer().Interval, 79u);
}

TEST_F(MultiTimerTest, ATickExactlyOnTheDueTickKeepsTheIntervalAboveZero) {
  Add(40, 1);
  for (int i = 1; i <= 5; ++i) {
    Advance(40);
    Timer().Tick();
    // The due tick moves on by a full interval before the wait is computed; otherwise the
    // remaining wait would be 0, and an interval of 0 stops a window timer.
    ASSERT_EQ(Timer().Interval, 40u);
    ASSERT_TRUE(Timer().Enabled);
  }
  EXPECT_EQ(Calls.Log.size(), 5u);
  // Early ticks (a system timer rounds) call nothing and wait out the rest.
  Advance(39);
  Timer().Tick();
  EXPECT_EQ(Calls.Log.size(), 5u);
  EXPECT_EQ(Timer().Interval, 1u);
}

TEST_F(MultiTimerTest, RemovingInsideACallbackNeitherSkipsTheNextEventNorFreesTooEarly) {
  TMultiTimerEvent* a = Add(10, 1);
  Add(10, 2);
  Add(10, 3);
  Calls.During = [&](TMultiTimerEvent* e) {
    if (e->Tag != 1) return;
    RemoveMultiTimerEvent(Events[0]);  // a itself: lives until its callback returns
    // The list has let go of the event, and the one remaining use belongs to the running call.
    // That keeps e readable until the callback returns.
    EXPECT_EQ(e->UseCount, 1);
    EXPECT_EQ(e->Tag, 1);
  };
  Advance(10);
  Timer().Tick();
  // Tags 2 and 3 are each called once although the list shrank while it was being walked.
  EXPECT_EQ(Calls.Log, (std::vector<std::string>{"1:0/1", "2:0/1", "3:0/1"}));
  EXPECT_EQ(MultiTimer()->EventCount(), 2);
  (void)a;

  // Removing an event that was already called this tick, from a later one.
  Calls.Log.clear();
  Calls.During = [&](TMultiTimerEvent* e) {
    if (e->Tag == 3) RemoveMultiTimerEvent(Events[1]);
  };
  Advance(10);
  Timer().Tick();
  // Tag 2 was called before tag 3 removed it, so it is still logged, and its removal does not make
  // the walk miss an event.
  EXPECT_EQ(Calls.Log, (std::vector<std::string>{"2:0/2", "3:0/2"}));
  EXPECT_EQ(MultiTimer()->EventCount(), 1);
  RemoveMultiTimerEvent(Events[2]);
  EXPECT_FALSE(Timer().Enabled) << "the last event disables the timer";
}

TEST_F(MultiTimerTest, NoEventForAZeroIntervalOrWithoutACallback) {
  EXPECT_EQ(AddMultiTimerEvent(0, 1, Calls.Callback()), nullptr);
  EXPECT_EQ(AddMultiTimerEvent(10, 1, TMultiTimerCallback{}), nullptr);
  // The multi-timer is made with the first accepted event, so refused ones leave no timer behind.
  EXPECT_EQ(MultiTimer(), nullptr) << "nothing armed";
  TMultiTimerEvent* none = nullptr;
  RemoveMultiTimerEvent(none);  // nothing for none
}

TEST_F(MultiTimerTest, TheTickCounterMayWrapAroundZero) {
  // GetTickMs 30 ms before it wraps.
  Clock.Now += static_cast<uint32_t>(0xFFFFFFE2u - base::GetTickMs());
  ASSERT_EQ(base::GetTickMs(), 0xFFFFFFE2u);
  TMultiTimerEvent* e = Add(100, 5);
  // Thirty of the 100 ms lead up to zero, and 70 remain after it.
  EXPECT_EQ(e->DueTick, 70u) << "past the wrap";
  Advance(50);
  Timer().Tick();
  EXPECT_TRUE(Calls.Log.empty()) << "not due: 20 ms after the wrap, 50 before the due tick";
  EXPECT_EQ(Timer().Interval, 50u);
  // The tick is now 270, so the due ticks 70, 170 and 270 have all been reached. One due exactly
  // now counts too, which gives three periods and moves the next to 370.
  Advance(250);
  Timer().Tick();
  EXPECT_EQ(Calls.Log, (std::vector<std::string>{"5:2/3"}));
  EXPECT_EQ(e->DueTick, 370u);
  EXPECT_EQ(Wait(e), 100);
}

TEST_F(MultiTimerTest, EventsLeftAtFinalizationAreReported) {
  Add(10, 1);
  MultiTimerDone();  // reported, freed all the same
  EXPECT_EQ(MultiTimer(), nullptr);
  // The events were freed with the multi-timer, so TearDown must not try to remove them through
  // these pointers.
  Events.clear();
}

// ---- the window timer on the application's hidden window ----

struct TTicks {
  int Count = 0;
  void On(base::TObj*) { ++Count; }
  TNotifyEvent Handler() { return MethodOf<&TTicks::On>(this); }
};

using WindowTimer = AppTest;

TEST_F(WindowTimer, TicksArriveAsMergedMessagesOfTheHiddenWindow) {
  TTicks a, b;
  auto ta = CreateTimer();
  auto tb = CreateTimer();
  // The cast gives access to Active, which differs from GetEnabled: a timer can be enabled and
  // still not run.
  auto* timer = static_cast<TTimer*>(ta.get());
  EXPECT_FALSE(ta->GetEnabled());
  EXPECT_EQ(ta->GetInterval(), 1000u);
  ta->SetInterval(50);
  ta->SetOnTimer(a.Handler());
  EXPECT_FALSE(timer->Active()) << "idle until enabled";
  ta->SetEnabled(true);
  EXPECT_TRUE(timer->Active());
  tb->SetInterval(200);
  tb->SetOnTimer(b.Handler());
  tb->SetEnabled(true);

  Clock.Now += 50;
  Pump();
  EXPECT_EQ(a.Count, 1);
  EXPECT_EQ(b.Count, 0) << "each timer takes only its own ticks";
  Clock.Now += 1000;  // twenty intervals
  // At 1050 ms both timers are long overdue, yet each handler runs once, since missed intervals
  // are not made up for.
  Pump();
  EXPECT_EQ(a.Count, 2) << "never more than one tick pending";
  EXPECT_EQ(b.Count, 1);

  // An interval of 0 stops the timer without disabling it. The other timer keeps running and
  // counts its second tick below.
  ta->SetInterval(0);
  EXPECT_FALSE(timer->Active());
  Clock.Now += 1000;
  Pump();
  EXPECT_EQ(a.Count, 2);
  EXPECT_EQ(b.Count, 2);
  tb.reset();  // freed: disabled first
  Clock.Now += 1000;
  Pump();
  EXPECT_EQ(b.Count, 2);
}

TEST_F(WindowTimer, TheMultiTimerRunsOnAWindowTimer) {
  TCalls calls;
  TMultiTimerEvent* e = AddMultiTimerEvent(100, 9, calls.Callback());
  ASSERT_NE(MultiTimer(), nullptr);
  auto* timer = dynamic_cast<TTimer*>(&MultiTimer()->Timer());
  ASSERT_NE(timer, nullptr);
  EXPECT_TRUE(timer->Active());
  // At 250 ms the periods due at 100 and 200 are handed over in one call, one of them skipped. The
  // next is due at 300, hence the interval of 50.
  Clock.Now += 250;
  Pump();
  EXPECT_EQ(calls.Log, (std::vector<std::string>{"9:1/2"}));
  EXPECT_EQ(timer->GetInterval(), 50u);
  RemoveMultiTimerEvent(e);
  EXPECT_FALSE(timer->Active());
}

}  // namespace
}  // namespace zel::app::test
