// Frame controls: the tree, sizes, enabling, focus and keys, mouse points,
// the refresh ticks on the shared multi-timer and the deferred frees.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppFixture.h"
#include "FrameFixture.h"
#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"

namespace zel::app::test {
namespace {

// Builds a small tree of controls under one root and checks how it answers to sizes, focus, keys,
// points, ticks and frees. Recording controls append to one trace owned by the fixture, so the
// order of key calls across several controls compares as a single list. Time moves through
// Advance, which steps the fake clock and pumps messages, and tick times are read from that clock.
// Teardown frees the root, flushes the deferred frees and restores the displays before the base
// fixture goes down.
class TRecordingControl : public TFrameControl {
 public:
  using TFrameControl::TFrameControl;
  // The name is logged before the base call, so the trace shows the order in which controls are
  // reached, even if the base passes the key on. Handled is also set first, so the base already
  // sees a used key and does not offer it upwards.
  void HandleKey(TKeyboardData& key) override {
    Trace->push_back(Name + "key");
    if (Consumes) key.Handled = true;
    TFrameControl::HandleKey(key);
  }
  void HandleUnusedKey(TKeyboardData& key) override {
    Trace->push_back(Name + "unused");
    TFrameControl::HandleUnusedKey(key);
  }
  void RefreshTick() override {
    ++Ticks;
    // The time is kept with the count because the refresh test checks when each tick came, not
    // just how many.
    TickTimes.push_back(base::GetTickMs());
  }
  std::string Name;
  // Must be set before a key arrives, since the key handlers dereference it unchecked. Child sets
  // it; a control built directly, like the loose one in the last test, may only get refresh ticks.
  std::vector<std::string>* Trace = nullptr;
  bool Consumes = false;
  int Ticks = 0;
  std::vector<uint32_t> TickTimes;
};

class FrameControls : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    auto* frame = new TTestFrame();
    // The frame writes its invalidated rectangles into the fixture's vector, which therefore also
    // holds entries from building the tree until a test clears it.
    frame->Log = &Invalidated;
    Root = new TRootControl(frame);
    Root->SetSize(200, 100);
  }
  void TearDown() override {
    base::TObj::Free(Root);
    // Freeing the root disposes the controls but leaves their memory queued, so the queue is
    // emptied here while the application fixture still stands.
    FlushDeferredFrees();
    // The refresh test replaces the displays; without this the next tests would run at its last
    // refresh rate.
    NullSetDisplays(NullDefaultDisplays());
    AppTest::TearDown();
  }
  TRecordingControl* Child(TFrameControl* parent, const std::string& name, bool tabStop = true) {
    auto* c = NewChild<TRecordingControl>(parent);
    c->Name = name;
    c->Trace = &Trace;
    c->SetTabStop(tabStop);
    c->SetSize(10, 10);
    return c;
  }
  // Advances the fake time 1 ms at a time, handling what comes due.
  void Advance(uint32_t ms) {
    // Single steps matter: after one jump of 49 ms at most one timer message would be pending, and
    // three ticks 16 ms apart could not be told from one late tick.
    for (uint32_t i = 0; i < ms; ++i) {
      Clock.Now += 1;
      Pump();
    }
  }
  TRootControl* Root = nullptr;
  std::vector<base::TRect> Invalidated;
  std::vector<std::string> Trace;
};

TEST_F(FrameControls, ACreatedControlTakesItsFrameAndTheTreeKnowsItsParts) {
  auto* a = Child(Root, "a");
  auto* b = Child(Root, "b");
  auto* a1 = Child(a, "a1");
  EXPECT_EQ(a->ParentControl(), Root);
  EXPECT_EQ(a1->RootControl(), Root);
  EXPECT_EQ(GetRootControl(a1), Root);
  EXPECT_EQ(Root->FirstChild(), a);
  EXPECT_EQ(Root->LastChild(), b);
  EXPECT_EQ(a->NextSibling(), b);
  EXPECT_EQ(b->PrevSibling(), a);
  EXPECT_EQ(a->EnabledState(), 0);
  EXPECT_EQ(a->Baseline(), -1);
  // A frame without a control in between counts as no sibling.
  TDrawFrame* plain = Root->CreateChildFrame();
  auto* c = NewChild<TFrameControl>(Root);
  EXPECT_EQ(b->NextSibling(), c);
  EXPECT_EQ(ControlOfFrame(plain), nullptr);
  // The three throwing constructors need no cleanup of the control: when a constructor throws, the
  // new expression releases the memory itself.
  EXPECT_THROW(new TFrameControl(a->Frame()), base::EAbort) << "the frame has a handler";
  EXPECT_THROW(new TFrameControl(nullptr), base::EAbort);
  EXPECT_THROW(new TRootControl(a1->CreateChildFrame()), base::EAbort) << "a root under another control";
  // Once b is gone, the walk from a must pass over the plain frame as well to arrive at c.
  base::TObj::Free(b);
  EXPECT_EQ(a->NextSibling(), c);
}

TEST_F(FrameControls, SizesAreConstrainedAndAChangeInvalidatesAndAnnounces) {
  auto* a = Child(Root, "a");
  TTagRecorder tags;
  a->Events()->AddHandlers(std::vector<int32_t>{7, 8}, &tags);
  // Drops what building the tree logged, so the list holds just the rectangles of the next call.
  Invalidated.clear();
  // The negative width is raised to 0 while the height stays 10. The width still changes from 10
  // to 0, so both rectangles are invalidated and tags 7 and 8 fire once each, in that order.
  a->SetSize(-5, 10);
  EXPECT_EQ(a->Width(), 0);
  EXPECT_EQ(a->Height(), 10);
  EXPECT_EQ(tags.Tags, (std::vector<int32_t>{7, 8}));
  EXPECT_EQ(Invalidated, (std::vector<base::TRect>{base::Rect(0, 0, 10, 10), base::Rect(0, 0, 0, 10)}))
      << "the old and the new rectangle";
  // The stored width is the constrained 0, not the -5 asked for, so this call equals the current
  // size.
  a->SetSize(0, 10);
  EXPECT_EQ(tags.Tags.size(), 2u) << "no change, no events";
}

TEST_F(FrameControls, EnablingInheritsAndAnnouncesOnlyEffectiveChanges) {
  auto* a = Child(Root, "a");
  auto* a1 = Child(a, "a1");
  TTagRecorder tags, childTags;
  a->Events()->Subscribe(6, &tags);
  a1->Events()->Subscribe(6, &childTags);
  // In these states 0 inherits, 1 is enabled and 2 is disabled. The child is in state 0, so its
  // effective state flips along with its parent's and it announces tag 6 itself.
  a->SetEnabled(false);
  EXPECT_FALSE(a->IsEnabled());
  EXPECT_FALSE(a1->IsEnabled()) << "inherits";
  EXPECT_EQ(childTags.Count(6), 1) << "the inheriting child hears of it";
  a1->SetEnabledState(2);  // disabled itself: no effective change
  EXPECT_EQ(childTags.Count(6), 1);
  a->SetEnabled(true);
  EXPECT_EQ(childTags.Count(6), 1) << "a child with its own state is not told";
  EXPECT_FALSE(a1->IsEnabled());
  a1->SetEnabled(true);  // back to inherit
  EXPECT_TRUE(a1->IsEnabled());
  EXPECT_EQ(childTags.Count(6), 2) << "tag 6 once";
  // The two counted events come from disabling and enabling a. Going from inherited to explicitly
  // enabled alters the state number but not the result.
  a->SetEnabledState(1);
  EXPECT_EQ(tags.Count(6), 2) << "enabled to enabled changes nothing effective";
}

TEST_F(FrameControls, TabWrapsAroundAndArrowsMoveTheFocus) {
  // The root needs the focus first: a chain of selected children counts as focused only while the
  // root above it is.
  Root->SetFocused(true);
  auto* a = Child(Root, "a");
  auto* b = Child(Root, "b");
  auto* off = Child(Root, "off", false);  // no tab stop
  auto* c = Child(b, "c");
  (void)off;
  struct TStep {
    uint8_t Kind;
    uint16_t Key;
    uint8_t Shift;
    TFrameControl* Expected;
  };
  // Each step starts from the focus the previous one left. The order is depth first: a, b, then
  // b's child c. The control without a tab stop comes after c, so the fourth step would land on
  // it, not on a, if it were not skipped. Left and up go back, right and down go forward, and both
  // directions wrap.
  const TStep steps[] = {
      {2, 9, 0, a},   {2, 9, 0, b}, {2, 9, 0, c},         {2, 9, 0, a} /* wraps */,
      {2, 9, 2, c},   /* Shift+Tab wraps back */            {1, 37, 0, b},
      {1, 40, 0, c},  {1, 39, 0, a},                        {1, 38, 0, c},
  };
  for (const TStep& s : steps) {
    TTestKeys k = KeyOf(s.Kind, s.Key, s.Shift);
    Root->DispatchKey(k);
    EXPECT_TRUE(k.Handled);
    // The root knows only its direct focused child, so the loop follows the chain down to the
    // control that really gets the keys.
    TFrameControl* focused = Root;
    while (focused->FocusedChild() != nullptr) focused = focused->FocusedChild();
    EXPECT_EQ(focused, s.Expected) << "key " << s.Key << " shift " << int(s.Shift);
    EXPECT_TRUE(s.Expected->Focused());
  }
  EXPECT_FALSE(a->Focused());
  TTestKeys ctrlTab = KeyOf(2, 9, 8);
  Root->DispatchKey(ctrlTab);
  EXPECT_FALSE(ctrlTab.Handled) << "Ctrl+Tab moves nothing";
}

TEST_F(FrameControls, KeysReachTheDeepestFocusedControlFirstAndClimbWhileUnused) {
  Root->SetFocused(true);
  auto* a = Child(Root, "a");
  auto* a1 = Child(a, "a1");
  a1->SetFocus();
  EXPECT_TRUE(a1->Focused());
  EXPECT_TRUE(a->Focused());
  TTestKeys k = KeyOf(1, 'X');
  Root->DispatchKey(k);
  // The parent logs no "akey": ancestors are offered the key only as an unused one. The root is
  // missing because it is not a recording control.
  EXPECT_EQ(Trace, (std::vector<std::string>{"a1key", "a1unused", "aunused"}));
  Trace.clear();
  a1->Consumes = true;
  TTestKeys used = KeyOf(1, 'X');
  Root->DispatchKey(used);
  EXPECT_EQ(Trace, (std::vector<std::string>{"a1key"})) << "a handled key is offered to nobody else";
}

TEST_F(FrameControls, FocusFollowsTheChainOfFocusedChildrenWithItsEvents) {
  auto* a = Child(Root, "a");
  auto* b = Child(Root, "b");
  TTagRecorder rootTags, aTags, bTags;
  Root->Events()->AddHandlers(std::vector<int32_t>{18, 19}, &rootTags);
  a->Events()->AddHandlers(std::vector<int32_t>{3, 4, 5}, &aTags);
  b->Events()->AddHandlers(std::vector<int32_t>{3, 4, 5}, &bTags);
  a->SetFocus();  // the root has no focus: a is selected only, then all get it
  EXPECT_TRUE(Root->Focused());
  EXPECT_TRUE(a->Focused());
  // The order shows that the root first records its new focused child (19) and then gains the
  // focus itself (18).
  EXPECT_EQ(rootTags.Tags, (std::vector<int32_t>{19, 18}));
  b->SetFocus();
  EXPECT_FALSE(a->Focused());
  EXPECT_TRUE(b->Focused());
  // Gaining the focus gives 3 then 5, losing it gives 4 then 5, so a, which did both, has four
  // entries and b has two.
  EXPECT_EQ(aTags.Tags, (std::vector<int32_t>{3, 5, 4, 5}));
  EXPECT_EQ(bTags.Tags, (std::vector<int32_t>{3, 5}));
  Root->SetFocused(false);
  EXPECT_FALSE(b->Focused()) << "losing the focus runs down the chain";
  // The new control is a grandchild of the root, so the call is refused and the earlier selection
  // stays.
  Root->SetFocusedChild(Child(b, "not a direct child"));
  EXPECT_EQ(Root->FocusedChild(), b);
}

TEST_F(FrameControls, PointsFindTheTopmostControlAndClippedFramesMiss) {
  Root->Frame()->MoveTo(0, 0);
  auto* under = Child(Root, "under");
  auto* over = Child(Root, "over");
  // With 10 by 10 controls, this one spans 10 to 20 and the other 15 to 25. Point 16,16 lies in
  // both and goes to the later child, with local point 16 - 15 = 1; 11,11 lies in the first alone.
  under->SetPosition(10, 10);
  over->SetPosition(15, 15);
  bool inside = false;
  base::TPoint local;
  EXPECT_EQ(Root->ControlAtPoint(16, 16, inside, local), over);
  EXPECT_EQ(local, base::Point(1, 1));
  EXPECT_EQ(Root->ControlAtPoint(11, 11, inside, local), under);
  EXPECT_EQ(Root->ControlAtPoint(100, 50, inside, local), Root);
  EXPECT_EQ(Root->ControlAtPoint(250, 50, inside, local), nullptr) << "outside the root";
  // The clip is in the control's own coordinates and leaves 15 to 17 visible. Point 18,18 is local
  // 3,3, outside the clip, so the search goes on to the control beneath.
  over->SetClipRect(base::Rect(0, 0, 2, 2));
  EXPECT_EQ(Root->ControlAtPoint(18, 18, inside, local), under) << "clipped away";
  Root->SetSize(0, 0);
  EXPECT_EQ(Root->ControlAtPoint(16, 16, inside, local), nullptr) << "a root without size";
}

TEST_F(FrameControls, TopLevelControlsTakeTheBaseFontOfTheControlStyles) {
  TControlStyles styles;
  styles.BaseFont.Name = u"Base";
  styles.TextFont.Name = u"Text";
  TControlStyles* saved = ControlStyles;
  ControlStyles = &styles;
  auto* a = Child(Root, "a");
  base::TFontParams f;
  a->GetFont(f);
  EXPECT_EQ(f.Name, u"Base");
  EXPECT_EQ(a->GetStyles(), &styles);
  // The global pointer must not outlive the local styles object. The checks above are EXPECTs,
  // which do not return early, so this line is reached even when one fails.
  ControlStyles = saved;
  EXPECT_EQ(styles.FrameColor, base::MakeARGB(127, 157, 185, 255));
  EXPECT_EQ(styles.InfoBackground, base::MakeARGB(255, 255, 225, 255));
}

TEST_F(FrameControls, DisposeRunsAtOnceAndTheMemoryWaitsForTheFlush) {
  auto* a = Child(Root, "a");
  auto* a1 = Child(a, "a1");
  TTagRecorder tags;
  a->Events()->Subscribe(0, &tags);
  a1->Events()->Subscribe(0, &tags);
  TTagRecorder rootTags;
  Root->Events()->Subscribe(17, &rootTags);
  // Empties the queue first, so the count checked below comes from freeing a and its child.
  FlushDeferredFrees();
  base::TObj::Free(a);
  EXPECT_EQ(tags.Count(0), 2) << "both were disposed";
  EXPECT_EQ(rootTags.Count(17), 1) << "the parent heard of its child's removal";
  // Reading a freed control is valid only until the flush, and so is the second Free below.
  EXPECT_TRUE(a->Freed()) << "the memory is still there";
  EXPECT_EQ(Root->FirstChild(), nullptr);
  EXPECT_GE(DeferredFreeCount(), 2);
  base::TObj::Free(a);  // a late second free changes nothing
  FlushDeferredFrees();
  EXPECT_EQ(DeferredFreeCount(), 0);
}

TEST_F(FrameControls, TheTopMostControlEndsTheHoverRecheckEvenWhenItIsNoRoot) {
  auto* top = new TFrameControl(new TTestFrame());
  auto* child = NewChild<TFrameControl>(top);
  // There is no expectation here; the test passes if the climb through the parents returns.
  child->RecheckHover();  // reaches the top-most control, which is no root: ends
  Root->RecheckHover();
  base::TObj::Free(top);
}

TEST_F(FrameControls, RefreshTicksOncePerDisplayRefresh) {
  struct TCase {
    int Rate;
    uint32_t Interval;
  };
  // The interval is 1000 divided by the rate, cut to whole milliseconds: 1000 / 60 gives 16 and
  // 1000 / 75 gives 13. Rates of 0 and -1 are treated like 60.
  for (TCase c : {TCase{60, 16}, TCase{0, 16}, TCase{75, 13}, TCase{-1, 16}}) {
    NullSetDisplays({TNullDisplay{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, c.Rate, 32}});
    auto* a = Child(Root, "a");
    const uint32_t start = base::GetTickMs();
    RequestRefresh(a);
    // At 16 ms this is 49 ms: past the third tick at 48 and well before a fourth at 64.
    Advance(3 * c.Interval + 1);
    ASSERT_EQ(a->TickTimes.size(), 3u) << c.Rate << " Hz";
    for (size_t i = 0; i < 3; ++i) EXPECT_EQ(a->TickTimes[i] - start, (i + 1) * c.Interval) << c.Rate << " Hz";
    // Cancelling the sole listener stops the timer, so the next case arms a new one at its own
    // rate.
    CancelRefresh(a);
    base::TObj::Free(a);
  }
}

TEST_F(FrameControls, OneTimerServesARootsControlsAndStopsWithTheLastOne) {
  auto* a = Child(Root, "a");
  auto* b = Child(Root, "b");
  RequestRefresh(a);
  RequestRefresh(b);
  RequestRefresh(a);  // once per control
  ASSERT_NE(MultiTimer(), nullptr);
  // The two controls share one multi-timer event, and the repeated request for a adds neither an
  // event nor a second tick.
  EXPECT_EQ(MultiTimer()->EventCount(), 1);
  Advance(16);
  EXPECT_EQ(a->Ticks, 1);
  EXPECT_EQ(b->Ticks, 1);
  CancelRefresh(a);
  EXPECT_EQ(MultiTimer()->EventCount(), 1);
  CancelRefresh(b);
  EXPECT_EQ(MultiTimer()->EventCount(), 0) << "nobody listens";
  // A control that goes without cancelling: the first tick nobody hears stops the timer.
  auto* c = Child(Root, "c");
  RequestRefresh(c);
  base::TObj::Free(c);
  // Freeing a listening control does not stop the timer at once; the event stays until a tick
  // finds nobody to call.
  EXPECT_EQ(MultiTimer()->EventCount(), 1);
  Advance(16);
  EXPECT_EQ(MultiTimer()->EventCount(), 0);
  // Without a root above it, the process-wide notifier serves a control.
  auto* loose = new TRecordingControl(new TTestFrame());
  RequestRefresh(loose);
  ASSERT_NE(GlobalRefreshNotifier(), nullptr);
  EXPECT_TRUE(GlobalRefreshNotifier()->Running());
  Advance(16);
  EXPECT_EQ(loose->Ticks, 1);
  CancelRefresh(loose);
  EXPECT_FALSE(GlobalRefreshNotifier()->Running());
  base::TObj::Free(loose);
}

}  // namespace
}  // namespace zel::app::test
