// Frame forms on the null backend: the first paint, the window's pixels from
// the surface, the posted update, mouse and hover with the leave check, keys
// with Alt and repeats, focus cues, the refresh ticks, the frame-form facade,
// the form hooks and the failures the form survives.
#include <gtest/gtest.h>

#include "WidgetsFixture.h"
#include "app/winHooks.h"
#include "base/qzExceptions.h"
#include "support/MessageBoxRecorder.h"
#include "widgets/winLayeredUtils.h"

namespace zel::widgets::test {
namespace {

// Drives forms with injected input, sent messages and clock steps, and reads back what the null
// backend holds: window pixels, window writes, the shown cursor and native window data. A typical
// test shows the form, puts TFill controls under the root, changes or injects something and calls
// Pump, which lets the queued messages do their work before the checks. TMessageLog listens at the
// window hook and TKeyLog at the form's key event. Both are registered by address, so they have to
// be unregistered before they go out of scope.
std::vector<TRect> ToVector(const TRectList& l) { return std::vector<TRect>(l.Items.begin(), l.Items.begin() + l.Count); }
// Turns the backend's RECT list into TRect values, so that it can be compared with the surface's
// own list.
std::vector<TRect> ToVector(const std::vector<RECT>& l) {
  std::vector<TRect> r;
  for (const RECT& x : l) r.push_back(Rect(x.left, x.top, x.right, x.bottom));
  return r;
}

// Records the messages of a form's window as its hooks see them.
class TMessageLog {
 public:
  // The controller's address is the key of the hook, and the log's own address is in the method
  // pointer, so a log must not be copied or moved while it listens.
  explicit TMessageLog(TWinForm* form) : FOwner(&form->Controller()) {
    app::HookManager().AddWindowHook(FOwner, app::MethodOf<&TMessageLog::On>(this));
  }
  // Has to name the same owner and method as the constructor, or the hook would stay behind with a
  // dangling log.
  ~TMessageLog() { app::HookManager().RemoveWindowHook(FOwner, app::MethodOf<&TMessageLog::On>(this)); }
  // Keeps a copy of the message and leaves the flag as it came.
  void On(HWND, app::TWndMessage& m, bool&) { Messages.push_back(m); }
  int Count(UINT id) const {
    int n = 0;
    for (auto& m : Messages) n += m.Msg == id;
    return n;
  }
  std::vector<app::TWndMessage> Messages;

 private:
  const void* FOwner;
};

// The keys the form reports (its event 20), as the default processing sees them.
struct TKeyLog {
  // The event passes its data untyped, and the cast fits the key event alone; do not subscribe
  // this to another one.
  void On(base::TObj*, int32_t, void* data) {
    auto* k = static_cast<app::TKeybordData*>(data);
    Keys.push_back({k->Kind, k->Key});
  }
  int Count(uint8_t kind, uint16_t key) const {
    int n = 0;
    for (auto& k : Keys) n += k.first == kind && k.second == key;
    return n;
  }
  // Kind and key of each report, in order of arrival.
  std::vector<std::pair<uint8_t, uint16_t>> Keys;
};

using Forms = FormTest;

TEST_F(Forms, NothingIsPaintedBeforeTheFirstPositionChangeWithAClientArea) {
  Form->SetBounds({100, 80, 100, 80});  // no client area
  HWND w = Window();
  EXPECT_FALSE(Form->PaintingEnabled());
  // A paint is asked for and sent on purpose, to show that even then nothing is written to the
  // window.
  InvalidateRect(w, nullptr, false);
  SendMessage(w, WM_PAINT, 0, 0);
  EXPECT_TRUE(NullTakeWindowWrites(w).empty());
  // The first bounds with a client area switch painting on, and root and surface take over the
  // size.
  Show(120, 90);
  EXPECT_TRUE(Form->PaintingEnabled());
  EXPECT_EQ(Root()->Width(), 120);
  EXPECT_EQ(Surface()->Width(), 120);
  EXPECT_FALSE(NullTakeWindowWrites(w).empty()) << "the first paint after showing";
  // RGB packs red into the lowest byte while WindowPixel has it highest, so the colour 212, 208,
  // 200 is expected as 0xD4D0C8.
  EXPECT_EQ(WindowPixel(5, 5), GetSysColor(COLOR_BTNFACE) == RGB(212, 208, 200) ? 0xD4D0C8u : 0u)
      << "the root control paints the button face";
}

TEST_F(Forms, TheWindowShowsTheSurfaceAndOnlyDirtyRectanglesAreCopied) {
  Show(200, 120);
  TFill* a = AddFill(Root(), Rect(10, 10, 50, 40), 0xFF336699);
  TFill* b = AddFill(Root(), Rect(100, 60, 130, 100), 0xFF993366);
  Pump();
  // Points inside and on the edges of both fills, one on the background between them, and the
  // window's last pixel. Right and bottom are exclusive: (49, 39) is the last pixel of a.
  for (auto p : {Point(12, 12), Point(49, 39), Point(100, 60), Point(129, 99), Point(75, 50), Point(199, 119)})
    EXPECT_EQ(WindowPixel(p.X, p.Y), Surface()->PixelAt(p.X, p.Y)) << p.X << ", " << p.Y;
  EXPECT_EQ(WindowPixel(20, 20), 0x336699u);
  // Throws away the writes made so far, so that the next take holds those of b's change alone.
  NullTakeWindowWrites(Window());
  b->SetColor(0xFF00FF00);
  Pump();
  EXPECT_EQ(WindowPixel(110, 70), 0x00FF00u);
  EXPECT_EQ(ToVector(NullTakeWindowWrites(Window())), ToVector(Surface()->DirtyRects()))
      << "what the update found dirty, nothing else";
  for (const TRect& r : ToVector(Surface()->DirtyRects())) {
    // Dirty areas are whole blocks of 8 pixels: 100..130 widens to 96..136 and 60..100 to 56..104.
    TRect cover = Rect(96, 56, 136, 104);  // b's blocks
    EXPECT_TRUE(r.Left >= cover.Left && r.Top >= cover.Top && r.Right <= cover.Right && r.Bottom <= cover.Bottom);
  }
  (void)a;
}

TEST_F(Forms, ChangesBetweenMessagesPostOneUpdateMessage) {
  Show(100, 60);
  TFill* a = AddFill(Root(), Rect(0, 0, 20, 20), 0xFF000000);
  // Gets the fill's first paint out of the way; its update would otherwise be counted below.
  Pump();
  TMessageLog log(Form);
  a->SetColor(0xFF111111);
  a->SetColor(0xFF222222);
  a->SetPosition(5, 5);
  // Three changes have been made by now, and they share one pending update.
  EXPECT_TRUE(Form->UpdatePending());
  MSG m;
  int posted = 0;
  // The filter takes WM_USER alone, the message the form posts for its update. It must be
  // dispatched and not just removed, since handling it is what clears the pending flag.
  while (PeekMessage(m, Window(), WM_USER, WM_USER, PM_REMOVE)) {
    ++posted;
    DispatchMessage(m);
  }
  EXPECT_EQ(posted, 1);
  EXPECT_FALSE(Form->UpdatePending());
  Pump();
  // (6, 6) lies in the fill at its new place, and the colour is the last one set.
  EXPECT_EQ(WindowPixel(6, 6), 0x222222u);
}

TEST_F(Forms, MouseReachesTheControlsWithCaptureHoverAndTheLeaveCheck) {
  Show(200, 100);
  TFill* a = AddFill(Root(), Rect(150, 10, 200, 60), 0xFF000080);  // at the right edge
  Pump();
  NullInjectMouseMove(Window(), 160, 20);
  Pump();
  ASSERT_EQ(a->Mouse.size(), 1u);
  // The event holds kind, hit code and the point in the control's own coordinates: 160 - 150 = 10
  // and 20 - 10 = 10.
  EXPECT_EQ(a->Mouse[0], (TFill::TEvent{0, 1, 10, 10}));
  // With the pointer over the window the leave check has to run, because a pointer that goes
  // elsewhere may send this window no further message.
  EXPECT_TRUE(Form->LeaveTimerRunning());
  NullInjectMouseButton(Window(), 1, true, 160, 20);
  Pump();
  EXPECT_EQ(GetCapture(), Window()) << "the frames captured: the window holds the capture";
  // x = 300 is past the right edge of the window, which is 200 wide; the capture still brings move
  // and release to a.
  NullInjectMouseMove(Window(), 300, 20);
  NullInjectMouseButton(Window(), 1, false, 300, 20);
  Pump();
  EXPECT_EQ(a->Mouse.back().Kind, 2);
  EXPECT_EQ(a->Mouse.back().Hit, 0) << "the release outside, still to the captured control";
  // Releasing the button gives the window's capture back too.
  EXPECT_EQ(GetCapture(), HWND{});
  // Back in, then the pointer leaves to the right with no message for the window.
  NullInjectMouseMove(Window(), 190, 20);
  Pump();
  const int leaves = a->Leaves;
  // SetCursorPos takes screen coordinates, so the client origin is converted first. x + 230 is
  // then 30 pixels right of the window.
  POINT origin{0, 0};
  ClientToScreen(Window(), origin);
  SetCursorPos(origin.x + 230, origin.y + 20);
  // The check reacts after more than 30 and by 90 (30 + 60) on the test's clock; both waits are
  // measured from the pointer's jump.
  Advance(30);
  EXPECT_EQ(a->Leaves, leaves) << "not yet";
  Advance(60);
  EXPECT_EQ(a->Leaves, leaves + 1) << "the leave check's synthesized move";
  // Once the leave is reported there is nothing left to watch and the timer stops.
  EXPECT_FALSE(Form->LeaveTimerRunning());
  // Below the window likewise.
  NullInjectMouseMove(Window(), 170, 55);
  Pump();
  // y = 140 is below the window's height of 100. The count goes on from leaves, hence + 2 in the
  // end.
  SetCursorPos(origin.x + 170, origin.y + 140);
  Advance(120);
  EXPECT_EQ(a->Leaves, leaves + 2);
}

TEST_F(Forms, AControlsCursorKindIsShownOverTheClientArea) {
  Show(100, 60);
  class TPointer : public TFill {
   public:
    using TFill::TFill;
    void DoMouseEvent(app::TFrameMouseData& d) override {
      // The control answers through the event data it is given; kind 4 has to come out as the
      // hand.
      d.CursorKind = 4;
      TFill::DoMouseEvent(d);
    }
  };
  auto* p = new TPointer(Root()->CreateChildFrame(), 0xFF000000);
  p->SetSize(20, 20);
  Form->Controller().Activate();
  NullInjectFocus(Window(), true);
  Pump();
  NullInjectMouseMove(Window(), 5, 5);
  Pump();
  // The system's stock cursors are shared, so loading one again gives the same handle to compare
  // with.
  EXPECT_EQ(NullShownCursor(), LoadCursor(IDC_HAND));
}

TEST_F(Forms, AltAloneIsPassedOnAndAltWithAKeySwallowsItsRelease) {
  Show(100, 60);
  TKeyLog keys;
  Form->Events().AddHandler(app::feKey, base::EventHandlerOf<&TKeyLog::On>(&keys));
  Form->Controller().Activate();
  Pump();
  // The left Alt key is injected, but the form reports it as plain VK_MENU, which is what the
  // counts ask for.
  NullInjectKey(Window(), VK_LMENU, true);
  NullInjectKey(Window(), VK_LMENU, false);
  Pump();
  EXPECT_EQ(keys.Count(app::kkUp, VK_MENU), 1) << "the window menu works";
  // This time F comes between press and release of Alt. Passing that release on would open the
  // window menu after a shortcut.
  NullInjectKey(Window(), VK_LMENU, true);
  NullInjectKey(Window(), 'F', true);
  NullInjectKey(Window(), 'F', false);
  NullInjectKey(Window(), VK_LMENU, false);
  Pump();
  // The counts run on through the test: this 1 is still the release of Alt pressed alone.
  EXPECT_EQ(keys.Count(app::kkUp, VK_MENU), 1) << "the release after Alt+F is swallowed";
  EXPECT_EQ(keys.Count(app::kkDown, 'F'), 1);
  // A held Shift's repeats are swallowed, a letter's are not.
  NullInjectKey(Window(), VK_LSHIFT, true);
  // The second true marks a repeat of a key that is held. Three downs of Shift give one report,
  // two of B give two.
  NullInjectKey(Window(), VK_LSHIFT, true, true);
  NullInjectKey(Window(), VK_LSHIFT, true, true);
  NullInjectKey(Window(), VK_LSHIFT, false);
  NullInjectKey(Window(), 'B', true);
  NullInjectKey(Window(), 'B', true, true);
  NullInjectKey(Window(), 'B', false);
  Pump();
  EXPECT_EQ(keys.Count(app::kkDown, VK_SHIFT), 1);
  EXPECT_EQ(keys.Count(app::kkDown, 'B'), 2);
  // The log is a local and the form outlives the test body, so the handler has to go here.
  Form->Events().RemoveHandler(app::feKey, base::EventHandlerOf<&TKeyLog::On>(&keys));
}

TEST_F(Forms, AKeyAControlUsesComesBackAsZero) {
  Show(100, 60);
  class TTaker : public app::TFrameControl {
   public:
    using TFrameControl::TFrameControl;
    void HandleKey(app::TKeyboardData& k) override {
      // Setting Handled is how a control claims a key; Taken shows that it arrived once.
      if (k.Key == 'Q') k.Handled = true, ++Taken;
    }
    int Taken = 0;
  };
  auto* t = new TTaker(Root()->CreateChildFrame());
  t->SetTabStop(true);
  Form->Controller().Activate();
  Pump();
  // Focus is set before the key is injected, because the key has to find the control that wants
  // it.
  t->SetFocus();
  TKeyLog keys;
  Form->Events().AddHandler(app::feKey, base::EventHandlerOf<&TKeyLog::On>(&keys));
  NullInjectKey(Window(), 'Q', true);
  Pump();
  EXPECT_EQ(t->Taken, 1);
  // The event still comes, as a key down, but with its key set to 0. A handler can thus tell a
  // used key from a free one.
  EXPECT_EQ(keys.Count(app::kkDown, 0), 1) << "the default processing sees key 0";
  Form->Events().RemoveHandler(app::feKey, base::EventHandlerOf<&TKeyLog::On>(&keys));
}

TEST_F(Forms, FocusCuesShowAfterTabButNotAfterAClick) {
  Show(100, 60);
  auto* a = AddFill(Root(), Rect(0, 0, 20, 20), 0xFF000000);
  a->SetTabStop(true);
  auto* b = AddFill(Root(), Rect(30, 0, 50, 20), 0xFF000000);
  b->SetTabStop(true);
  TFocusHelper* helper = GetFocusHelper(a);
  ASSERT_NE(helper, nullptr);
  // The helper found from a control is the window's own kind, the one that follows the system's UI
  // state.
  EXPECT_NE(dynamic_cast<TWinFocusHelper*>(helper), nullptr);
  TTagCounter cueEvents;
  helper->Subscribe(1, &cueEvents);
  Form->Controller().Activate();
  // The click makes the mouse the last input, which is what the state asked for below depends on.
  NullInjectMouseButton(Window(), 1, true, 5, 5);
  NullInjectMouseButton(Window(), 1, false, 5, 5);
  Pump();
  // What the window's creation asks, now that the last input was a click.
  SendMessage(Window(), WM_CHANGEUISTATE, MAKEWPARAM(UIS_INITIALIZE, UISF_HIDEFOCUS | UISF_HIDEACCEL), 0);
  // Drops notices from the set-up, so that the single one counted later comes from Tab.
  cueEvents.Tags.clear();
  EXPECT_FALSE(helper->ShowFocusCues()) << "after a click";
  NullInjectKey(Window(), VK_TAB, true);
  NullInjectKey(Window(), VK_TAB, false);
  Pump();
  EXPECT_TRUE(helper->ShowFocusCues()) << "after Tab";
  EXPECT_EQ(cueEvents.Count(1), 1);
  EXPECT_TRUE(Root()->FocusCuesShown);
  // Which of the two tab stops has the focus is left open; one of them must.
  EXPECT_TRUE(a->Focused() || b->Focused()) << "and the focus moved";
}

TEST_F(Forms, RefreshTicksRunOnTheFormsNotifierAndUpdateTheWindow) {
  Show(100, 60);
  class TBlinker : public TFill {
   public:
    using TFill::TFill;
    void RefreshTick() override {
      // Odd ticks paint white and even ones black, so a single tick changes the fill from its
      // first black to white.
      ++Ticks;
      SetColor(Ticks % 2 ? 0xFFFFFFFF : 0xFF000000);
    }
    int Ticks = 0;
  };
  auto* b = new TBlinker(Root()->CreateChildFrame(), 0xFF000000);
  b->SetSize(10, 10);
  Pump();
  app::RequestRefresh(b);
  // The cast pins the kind of notifier the root uses; its Running state follows the requests.
  auto* notifier = dynamic_cast<TWinRefreshNotifier*>(Root()->NotifierIfAny());
  ASSERT_NE(notifier, nullptr);
  EXPECT_TRUE(notifier->Running());
  // One step of 16 gives exactly one tick.
  Advance(16);
  EXPECT_EQ(b->Ticks, 1);
  EXPECT_EQ(WindowPixel(5, 5), 0xFFFFFFu) << "the tick's change reached the window";
  // With its last request withdrawn the notifier stops, so an idle form costs no timer.
  app::CancelRefresh(b);
  EXPECT_FALSE(notifier->Running());
}

TEST_F(Forms, ARaisingPaintShowsOneBoxAndTheFormGoesOn) {
  Show(100, 60);
  TFill* a = AddFill(Root(), Rect(0, 0, 20, 20), 0xFF000000);
  Pump();
  // Must be in place before the failing paint, whose message box it collects.
  zel::test::MessageBoxRecorder boxes;
  // With Raise set the fill throws while it is painted; the form has to catch that and report it.
  a->Raise = true;
  a->SetColor(0xFF00FF00);
  Pump();
  ASSERT_EQ(boxes.Boxes.size(), 1u);
  EXPECT_EQ(boxes.Boxes[0].Text, "Frame Engine Exception");
  EXPECT_EQ(boxes.Boxes[0].Caption, "Error");
  // The next paint succeeds, which shows that the failure left the form able to update, and the
  // count stays at one box.
  a->Raise = false;
  a->SetColor(0xFF0000FF);
  Pump();
  EXPECT_EQ(WindowPixel(5, 5), 0x0000FFu);
  EXPECT_EQ(boxes.Boxes.size(), 1u);
}

TEST_F(Forms, APaintWithoutARootFrameGoesToTheDefaultProcessing) {
  // Opens the inherited FRootFrame to the test. Drop keeps the pointer so that Restore can put it
  // back.
  class TBare : public TWinForm {
   public:
    void Drop() { Saved = FRootFrame, FRootFrame = nullptr; }
    void Restore() { FRootFrame = Saved; }
    TRootFrame* Saved = nullptr;
  };
  auto* form = new TBare();
  form->SetFormStyle(0);
  form->SetBounds({0, 0, 50, 50});
  form->Show();
  // The form is shown and painted with its root still there; the paint below is the one without.
  Pump();
  // Static, so that the lambda below can count without a capture. It keeps its value when the test
  // is repeated in one process, hence the separate reset.
  static int asserts;
  asserts = 0;
  // Kept and put back at the end, so that later tests report their asserts as usual.
  base::TAssertCallback previous = base::AssertCallback;
  base::AssertCallback = [](const std::string&, const char*, int) { ++asserts; };
  form->Drop();
  HWND w = form->GetWindowHandle();
  InvalidateRect(w, nullptr, false);
  // UpdateWindow sends the paint at once, while the root is missing; a posted one could arrive
  // after Restore.
  UpdateWindow(w);
  RECT u;
  // No update area may be left. An area that is not validated makes the system ask for the paint
  // again and again.
  EXPECT_FALSE(GetUpdateRect(w, u)) << "the default processing validated it";
  EXPECT_EQ(asserts, 1);
  base::AssertCallback = previous;
  // Put back before the form is freed, so that its destruction finds the root it was built with.
  form->Restore();
  base::TObj::Free(form);
}

TEST_F(Forms, TheFrameFormFacade) {
  Show(80, 40);
  FrameForm->SetCaption(u"Caption");
  std::u16string caption;
  FrameForm->GetCaption(caption);
  EXPECT_EQ(caption, u"Caption");
  EXPECT_TRUE(FrameForm->IsVisible());
  base::TRect b;
  FrameForm->GetBounds(b);
  // Show places the form at (100, 80), so 80 x 40 ends at (180, 120).
  EXPECT_EQ(b, Rect(100, 80, 180, 120));
  FrameForm->SetBounds(Rect(10, 10, 110, 60));
  Pump();
  // The new bounds run from 10 to 110 and 10 to 60, which gives the root 100 x 50.
  EXPECT_EQ(Root()->Width(), 100);
  EXPECT_EQ(Root()->Height(), 50);
  AddFill(Root(), Rect(0, 0, 100, 50), 0xFF445566);
  Pump();
  auto snap = imaging::CreateSysBitmap(4, 4, imaging::PixelFormatR8G8B8);
  ASSERT_TRUE(FrameForm->Snapshot(snap.get(), 10, 10));
  // The bytes of a pixel go blue, green, red: 0x445566 has 0x66 at p[0] and 0x44 at p[2].
  uint8_t* p = snap->Row(0);
  EXPECT_EQ(p[0], 0x66);
  EXPECT_EQ(p[2], 0x44);
  FrameForm->SetWindowState(2);
  EXPECT_EQ(FrameForm->GetWindowState(), 2);
  // Back to the normal state before visibility is tested.
  FrameForm->SetWindowState(0);
  FrameForm->SetVisible(false);
  EXPECT_FALSE(FrameForm->IsVisible());
  EXPECT_EQ(FrameForm->CloseQuery(), 1);
  // Closing a visible form frees it (and its facade) with the release message.
  FrameForm->SetVisible(true);
  HWND w = Window();
  FrameForm->Close();
  Pump();
  EXPECT_FALSE(IsWindow(w)) << "gone";
  // Closing has freed both objects, so the fixture's pointers are cleared to keep its teardown
  // from freeing them again.
  FrameForm = nullptr;
  Form = nullptr;
}

TEST_F(Forms, TheColourKeyMakesMagentaClearAndDragsTheWindow) {
  Show(60, 40);
  // Covers the right half and leaves the root itself visible on the left, where the key colour
  // shows.
  AddFill(Root(), Rect(30, 0, 60, 40), 0xFF102030);
  Form->SetColorKey(true);
  Pump();
  EXPECT_EQ(Surface()->PixelAt(5, 5), 0xFF00FFu) << "the root paints magenta";
  // The surface keeps its magenta; the change to clear happens in the copy to the window.
  EXPECT_EQ(WindowPixel(5, 5), 0u) << "the keyed copy makes it clear";
  EXPECT_EQ(WindowPixel(40, 5), 0x102030u);
  // Hooked in after the painting, so the log starts with the presses.
  TMessageLog log(Form);
  NullInjectMouseButton(Window(), 1, true, 5, 5);
  NullInjectMouseButton(Window(), 1, false, 5, 5);
  Pump();
  bool drag = false;
  // The drag shows as a system command with this parameter; other messages in the log do not
  // matter.
  for (auto& m : log.Messages) drag = drag || (m.Msg == WM_SYSCOMMAND && m.WParam == 61458);
  EXPECT_TRUE(drag) << "a press on magenta drags the window";
  // A second press at the same point, 100 later on the clock, is near enough to the first to count
  // as a double click.
  Clock.Now += 100;
  NullInjectMouseButton(Window(), 1, true, 5, 5);
  Pump();
  EXPECT_EQ(Form->WindowState(), 2) << "the double click maximizes";
  // Ends the press, so that the test does not leave a button down.
  NullInjectMouseButton(Window(), 1, false, 5, 5);
  Pump();
}

TEST_F(Forms, TheStylesSetTaskbarLayerActivationAndClickThrough) {
  Show(100, 100);
  auto* below = AddFill(Root(), Rect(0, 0, 100, 100), 0xFF000000);
  auto* overlay = static_cast<TWinFrameForm*>(CreateWinFrameForm(app::FormStyleOverlay));
  ASSERT_TRUE(overlay->Form()->MouseTransparent());
  ASSERT_TRUE(overlay->Form()->NoActivate());
  EXPECT_FALSE(overlay->Form()->ShowInTaskbar());
  // The form below was shown at (100, 80) with 100 x 100, so the overlay covers it exactly.
  overlay->SetBounds(Rect(100, 80, 200, 180));
  overlay->SetVisible(true);
  Pump();
  HWND ow = overlay->Form()->GetWindowHandle();
  TNullNativeWindow info;
  ASSERT_TRUE(NullGetNativeWindow(ow, info));
  EXPECT_TRUE(info.ClickThrough);
  EXPECT_TRUE(info.Topmost);
  EXPECT_TRUE(info.Visible);
  EXPECT_NE(GetActiveWindow(), ow) << "shown without activation";
  // Injected for the overlay's window, at a point that has the same client coordinates in both
  // forms.
  NullInjectMouseButton(ow, 1, true, 10, 10);
  NullInjectMouseButton(ow, 1, false, 10, 10);
  Pump();
  ASSERT_FALSE(below->Mouse.empty()) << "the click went through to the form below";
  EXPECT_EQ(below->Mouse[0].Kind, 1);
  // The test created the overlay, so the test frees it; the fixture knows only its own form.
  base::TObj::Free(overlay);
  auto* popup = static_cast<TWinFrameForm*>(CreateWinFrameForm(app::FormStylePopup));
  // The popup style sets form style and z-order, but lets the mouse be used as in a normal form.
  EXPECT_EQ(popup->Form()->FormStyle(), 4);
  EXPECT_EQ(popup->Form()->ZOrder(), 1);
  EXPECT_FALSE(popup->Form()->MouseTransparent());
  base::TObj::Free(popup);
}

TEST_F(Forms, TheFormHooksSetOpacityShapeAndProgress) {
  Show(4, 2);
  // Opacity.
  ASSERT_TRUE(app::FormAlphaHook(FrameForm, 255)) << "not layered: nothing to do";
  EXPECT_EQ(GetWindowLong(Window(), GWL_EXSTYLE) & int32_t(WS_EX_LAYERED), 0);
  // Below 255 the window becomes layered and the value is its opacity.
  ASSERT_TRUE(app::FormAlphaHook(FrameForm, 127));
  TNullNativeWindow info;
  NullGetNativeWindow(Window(), info);
  EXPECT_EQ(info.Opacity, 127);
  // Values above 255 count as opaque, and the layered style is taken off again.
  ASSERT_TRUE(app::FormAlphaHook(FrameForm, 300));
  EXPECT_EQ(GetWindowLong(Window(), GWL_EXSTYLE) & int32_t(WS_EX_LAYERED), 0);
  // A shape: opacity 128 halves every alpha and scales the colours.
  auto picture = MakeImage(4, 2, true, [](int32_t x, int32_t) { return x == 0 ? 0xFFC8C8C8u : 0x80FF0000u; });
  // The first column is opaque grey (200 in each colour), the others half-transparent red.
  ASSERT_TRUE(UpdateLayeredFromBitmapEx(Window(), imaging::ImageBitmap(picture.get()), 128, false));
  TNullLayeredImage shape;
  ASSERT_TRUE(NullGetLayeredImage(Window(), shape));
  // 255 * 128 / 256 is 127.5, cut to 127. The colours are then scaled by that alpha: (127 * 200)
  // >> 8 = 99.
  EXPECT_EQ(shape.Pixels[0] >> 24, 127u);
  EXPECT_EQ(shape.Pixels[0] & 0xFF, (127u * 200) >> 8);
  // Opaque pixels at opacity 256 need a way of their own: (255 * 200) >> 8 would be 199 and darken
  // the picture a little.
  EXPECT_EQ(PremultiplyLayeredPixel(0xFFC8C8C8u, 256), 0xFFC8C8C8u) << "opaque at full opacity unchanged";
  ASSERT_TRUE(app::FormLayeredImageHook(FrameForm, picture.get()));
  NullGetLayeredImage(Window(), shape);
  // The hook takes no opacity and uses the full 256.
  EXPECT_EQ(shape.Pixels[1], PremultiplyLayeredPixel(0x80FF0000u, 256));
  // Progress: the taskbar state asked and set.
  app::TWinFormController& c = Form->WinController();
  c.SetTaskbarProgress(4, 0.25f);
  uint8_t state = 0;
  // State 0 asks instead of setting: the hook returns false and writes the present state into its
  // argument. The controller's 4 comes back as 3, so the two do not number all states alike.
  EXPECT_FALSE(app::FormProgressHook(FrameForm, state, 0));
  EXPECT_EQ(state, 3) << "the error state";
  state = 2;
  // With a state to set it returns true, and the fraction goes along.
  EXPECT_TRUE(app::FormProgressHook(FrameForm, state, 0.5f));
  EXPECT_EQ(c.ProgressState(), 2);
  EXPECT_FLOAT_EQ(c.ProgressFraction(), 0.5f);
  state = 9;
  // A state outside the known ones is refused with EAbort.
  EXPECT_THROW(app::FormProgressHook(FrameForm, state, 0), base::EAbort);
}

}  // namespace
}  // namespace zel::widgets::test
