// The form controller on the null backend: styles from form state, the window
// and its reports, capture, cursor, closing, recreation, and form devices.
#include "app/winForms.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "AppFixture.h"
#include "app/CursorIds.h"

namespace zel::app::test {
namespace {

// A form on the window system's controller that logs its events.
class TTestForm : public TKxForm {
 public:
  // All ids go to one method, so Log shows the order across kinds of events. The flag behind freed
  // must outlive the form.
  explicit TTestForm(bool* freed) : TKxForm(&WinFormControllerFactory), FFreed(freed) {
    for (int32_t id = 0; id <= 23; ++id) Events().AddHandler(id, base::EventHandlerOf<&TTestForm::On>(this));
  }
  void CloseQuery(int32_t& action) override { action = CloseAction; }
  void On(base::TObj*, int32_t id, void* param) {
    // The flag lies outside the form, so a test can still read it after the form has been deleted.
    if (id == feDestroyed) *FFreed = true;
    if (id == feKey) {
      auto* k = static_cast<TKeybordData*>(param);
      // Written as kind, shift and key, so "1 0 75" is a press of K without modifiers.
      Keys.push_back(std::to_string(k->Kind) + " " + std::to_string(k->Shift) + " " + std::to_string(k->Key));
    }
    if (id == feMouse) {
      auto* m = static_cast<TMouseData*>(param);
      // Written as kind, button and position, so "1 1 20,30" is a press of button 1 at 20,30.
      Mouse.push_back(std::to_string(m->Kind) + " " + std::to_string(m->Button) + " " + std::to_string(m->X) + "," +
                      std::to_string(m->Y));
    }
    if (id == feWheel) Steps += static_cast<TMouseWheelData*>(param)->Steps;
    // Leaves a visible trace: a right edge of 900 means that the bounds went through the adjust
    // event, and any other value that they did not.
    if (id == feAdjustBounds) static_cast<TAdjustBoundsData*>(param)->Bounds.right = 900;
    Log.push_back(id);
  }
  // The cast is valid because the constructor passes the window system's controller factory.
  TWinFormController& Win() { return static_cast<TWinFormController&>(Controller()); }
  HWND Handle() { return Win().GetHandle(); }
  int Count(int32_t id) const { return static_cast<int>(std::count(Log.begin(), Log.end(), id)); }

  int32_t CloseAction = caHide;
  std::vector<int32_t> Log;
  std::vector<std::string> Keys, Mouse;
  int Steps = 0;

 private:
  bool* FFreed;
};

class WinForm : public AppTest {
 protected:
  // Forms that freed themselves while closing are skipped, since freeing them again would be a
  // double delete. The rest go before the application does.
  void TearDown() override {
    for (auto& [form, freed] : FForms)
      if (!*freed) base::TObj::Free(form);
    FForms.clear();
    AppTest::TearDown();
  }
  TTestForm* Make() {
    // The flag is allocated on its own so that its address stays the same when FForms grows and
    // moves its elements.
    auto freed = std::make_unique<bool>(false);
    auto* f = new TTestForm(freed.get());
    FForms.emplace_back(f, std::move(freed));
    return f;
  }
  bool Freed(TTestForm* f) {
    // Only the pointer value is compared, so asking about a form that has already been deleted is
    // allowed.
    for (auto& [form, freed] : FForms)
      if (form == f) return *freed;
    return false;
  }
  // A visible form at a known place.
  TTestForm* Shown() {
    TTestForm* f = Make();
    // There is no window yet, so the adjust handler changes these bounds and the form appears at
    // 100,100 to 900,400.
    f->SetBounds({100, 100, 500, 400});
    f->SetCaption(u"Form");
    f->Show();
    Pump();
    // Forgets the events of creation and showing, so that tests count only what they cause
    // themselves.
    f->Log.clear();
    return f;
  }
  uint32_t Style(HWND h) { return static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE)); }
  uint32_t ExStyle(HWND h) { return static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE)); }

  std::vector<std::pair<TTestForm*, std::unique_ptr<bool>>> FForms;
};

TEST(FormStyles, FromFormState) {
  constexpr uint32_t kSizeable = 0x06C40000, kBoxes = WS_SYSMENU | WS_MINIMIZEBOX | WS_MAXIMIZEBOX;
  constexpr uint32_t kEdge = WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT;
  struct TRow {
    uint8_t State, FormStyle, Icons;
    bool Visible;
    uint8_t ZOrder;
    uint32_t Style, ExStyle;
  };
  // State 1 adds WS_MINIMIZE and state 2 WS_MAXIMIZE. Icons is a set of bits: 1 the system menu, 2
  // minimize, 4 maximize and 8 help, so 15 asks for all of them.
  const TRow rows[] = {
      {0, 0, 7, false, 0, WS_POPUP, WS_EX_CONTROLPARENT},
      {0, 1, 7, false, 0, kSizeable | kBoxes, kEdge},
      {0, 2, 7, true, 1, kSizeable | kBoxes | WS_VISIBLE, kEdge | WS_EX_TOOLWINDOW | WS_EX_TOPMOST},
      {1, 3, 1, false, 0, kSizeable | WS_SYSMENU | WS_MINIMIZE, kEdge | WS_EX_TOOLWINDOW},
      {2, 4, 7, false, 0, WS_POPUP | WS_BORDER | WS_MAXIMIZE, kEdge},
      {0, 5, 15, false, 0, WS_CAPTION | WS_SYSMENU | WS_MINIMIZEBOX, kEdge | WS_EX_CONTEXTHELP},
      {0, 6, 15, false, 0, WS_CAPTION | WS_SYSMENU, kEdge | WS_EX_CONTEXTHELP},
      {0, 1, 6, false, 0, kSizeable, kEdge},  // boxes only with the system menu
      {0, 1, 8, false, 0, kSizeable, kEdge | WS_EX_CONTEXTHELP},
      {0, 0, 15, false, 0, WS_POPUP, WS_EX_CONTROLPARENT},  // no icons at all
  };
  for (const auto& r : rows) {
    uint32_t s = 0, e = 0;
    GetFormWindowStyles(r.State, r.FormStyle, r.Icons, r.Visible, r.ZOrder, s, e);
    EXPECT_EQ(s, r.Style) << "form style " << int(r.FormStyle) << " icons " << int(r.Icons);
    EXPECT_EQ(e, r.ExStyle) << "form style " << int(r.FormStyle) << " icons " << int(r.Icons);
  }
  uint32_t s, e;
  // The table covers form styles 0 to 6, and the next number is refused instead of giving some
  // default style.
  EXPECT_THROW(GetFormWindowStyles(0, 7, 0, false, 0, s, e), base::EAbort);
  // Form style 5 loses the maximize bit, 15 - 4 = 11. Style 6 also loses minimize, 11 - 2 = 9, and
  // style 4 keeps no icon at all.
  EXPECT_EQ(EffectiveBorderIcons(5, 15), 11);
  EXPECT_EQ(EffectiveBorderIcons(6, 15), 9);
  EXPECT_EQ(EffectiveBorderIcons(4, 15), 0);
}

// The size is 1916 * 3 / 4 = 1437 by 1058 * 3 / 4 = 793, rounded down. Centring gives (1920 -
// 1437) / 2 = 241 and (1040 - 793) / 2 = 123.
TEST_F(WinForm, DefaultBoundsAreThreeQuartersOfTheWorkAreaCentred) {
  TTestForm* f = Make();
  // Work area 1920 x 1040: (1920 - 4) * 3/4 by (1040 + 22 - 4) * 3/4.
  EXPECT_EQ(f->Bounds(), (RECT{241, 123, 241 + 1437, 123 + 793}));
  EXPECT_FALSE(f->Win().HandleAllocated()) << "no window until it is needed";
}

TEST_F(WinForm, ShowingMakesTheWindowFromTheFormsState) {
  TTestForm* f = Make();
  f->SetCaption(u"Form");  // no window yet: the form records it
  f->SetBounds({100, 100, 500, 400});
  EXPECT_EQ(f->Count(feCaption), 1);
  EXPECT_EQ(f->Count(feAdjustBounds), 1);
  EXPECT_EQ(f->Bounds(), (RECT{100, 100, 900, 400})) << "the adjust handler widened it";
  f->Show();
  HWND h = f->Handle();
  ASSERT_TRUE(IsWindow(h));
  std::u16string cls;
  GetClassNameOf(h, cls);
  EXPECT_EQ(cls, u"TKxForm");
  EXPECT_EQ(GetWindowText(h), u"Form");
  uint32_t style, ex;
  // The arguments are the state of a new form: normal, form style 1, icons 7 and no special
  // z-order, with visible set by Show.
  GetFormWindowStyles(0, 1, 7, true, 0, style, ex);
  EXPECT_EQ(Style(h), style);
  EXPECT_EQ(ExStyle(h), ex);
  EXPECT_EQ(GetParent(h), App->GetHandle()) << "owned: no taskbar button";
  RECT r;
  GetWindowRect(h, r);
  EXPECT_EQ(r, f->Bounds());
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->Active());
  EXPECT_TRUE(f->IsActive());
  EXPECT_EQ(f->Count(feVisible), 1);
  EXPECT_EQ(f->Count(feActivated), 1);
  TNullNativeWindow n;
  // Reads what the backend was told, which could differ from the styles and text kept by the
  // window layer.
  ASSERT_TRUE(NullGetNativeWindow(h, n));
  EXPECT_TRUE(n.Visible);
  EXPECT_EQ(n.Title, u"Form");
  EXPECT_TRUE(n.SkipTaskbar);
  // The frame of a sizeable window: 4 on each side and a 22-pixel caption.
  EXPECT_EQ(f->GetBorderSize().cx, 8);
  EXPECT_EQ(f->GetBorderSize().cy, 30);
  // The client area starts at 100 + 4 = 104 and 100 + 4 + 22 = 126.
  EXPECT_EQ(f->ClientToScreen({0, 0}), (POINT{104, 126}));
  f->SetVisible(false);
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(IsWindowVisible(h));
}

TEST_F(WinForm, TheWindowReportsItsBoundsBackAsPositionAndSize) {
  TTestForm* f = Shown();
  // With a window present the right edge stays 650 and not 900, which shows that the adjust
  // handler was not asked.
  f->SetBounds({50, 60, 650, 560});
  EXPECT_EQ(f->Log, (std::vector<int32_t>{fePosition, feSize})) << "applied by the window: no adjust event";
  EXPECT_EQ(f->Bounds(), (RECT{50, 60, 650, 560}));
  f->Log.clear();
  // Width and height stay 600 and 500, so only the position is reported.
  f->SetBoundsLTWH(70, 60, 600, 500);
  EXPECT_EQ(f->Log, (std::vector<int32_t>{fePosition}));
  // The desktop moves it.
  f->Log.clear();
  // The injected point is the client origin, so the frame is taken off: 204 - 4 = 200 and 326 - 26
  // = 300.
  NullInjectMoved(f->Handle(), 204, 326);
  Pump();
  EXPECT_EQ(f->Log, (std::vector<int32_t>{fePosition}));
  EXPECT_EQ(f->Bounds().left, 200);
  EXPECT_EQ(f->Bounds().top, 300);
  // Window state through the window.
  f->SetWindowState(2);
  EXPECT_EQ(f->WindowState(), 2);
  EXPECT_TRUE(IsZoomed(f->Handle()));
  f->SetWindowState(0);
  // The normal bounds survive maximizing: 200 + 600 = 800 and 300 + 500 = 800.
  EXPECT_EQ(f->Bounds(), (RECT{200, 300, 800, 800})) << "restored";
  f->Minimize();
  EXPECT_EQ(f->WindowState(), 1);
  EXPECT_TRUE(IsIconic(f->Handle()));
}

TEST_F(WinForm, FormStyleAndBorderIconsRewriteTheStylesAndTheWindowKeepsThem) {
  TTestForm* f = Shown();
  HWND h = f->Handle();
  f->SetFormStyle(0);
  EXPECT_EQ(Style(h) & kFormStyleMask, WS_POPUP);
  EXPECT_EQ(f->Count(feFormStyle), 2) << "once for the change, once when the frame matches";
  f->SetFormStyle(1);
  // Only the system menu is left, so the minimize and maximize boxes must disappear from the
  // style.
  f->SetBorderIcons(biSystemMenu);
  EXPECT_EQ(Style(h) & kFormStyleMask, 0x06C40000u | WS_SYSMENU);
  EXPECT_EQ(f->Count(feBorderIcons), 2);
  // Someone else rewrites the styles: the form's part stays as the form says.
  SetWindowLong(h, GWL_STYLE, static_cast<int32_t>(WS_POPUP | WS_VSCROLL));
  // The window puts the form's own bits back during the change, so the popup style asked for here
  // has no effect.
  EXPECT_EQ(Style(h) & kFormStyleMask, 0x06C40000u | WS_SYSMENU);
  EXPECT_TRUE(Style(h) & WS_VSCROLL) << "bits outside the mask are the caller's";
  // Even a request to clear everything leaves the form's part of the extended style in place.
  SetWindowLong(h, GWL_EXSTYLE, 0);
  EXPECT_EQ(ExStyle(h) & kFormExStyleMask, WS_EX_WINDOWEDGE | WS_EX_CONTROLPARENT);
  // Z-order.
  f->SetZOrder(1);
  EXPECT_TRUE(ExStyle(h) & WS_EX_TOPMOST);
  EXPECT_EQ(f->ZOrder(), 1);
  EXPECT_EQ(f->Count(feZOrder), 1);
}

TEST_F(WinForm, AStyle3ToolWindowShowsSizingBordersButDoesNotSize) {
  TTestForm* f = Shown();
  HWND h = f->Handle();
  // The form starts at 100,100. x = 101 lies in the 4-pixel left border, and y = 110 lies in the
  // caption, below the top border and above 126.
  LPARAM left = MAKELPARAM(101, 250), caption = MAKELPARAM(300, 110);
  EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, left), HTLEFT) << "a style 1 window sizes";
  f->SetFormStyle(3);
  EXPECT_TRUE(Style(h) & WS_THICKFRAME);
  // The border is drawn because WS_THICKFRAME is set, but the hit test reports client area, so a
  // drag there cannot start sizing.
  EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, left), HTCLIENT);
  EXPECT_EQ(SendMessage(h, WM_NCHITTEST, 0, caption), HTCAPTION);
  // The system menu's size command is another way to resize and does not pass through the hit
  // test, so it is tried separately.
  EXPECT_EQ(SendMessage(h, WM_SYSCOMMAND, SC_SIZE, 0), 0);
}

TEST_F(WinForm, TheTaskbarFlagRecreatesTheWindowAsItWas) {
  TTestForm* f = Shown();
  HWND old = f->Handle();
  // Read before the change, because the old window no longer exists afterwards.
  uint32_t style = Style(old), ex = ExStyle(old);
  RECT bounds;
  GetWindowRect(old, bounds);
  // Having an owner or not is settled when a window is created, so the flag needs a new window and
  // handles held elsewhere become stale.
  f->SetShowInTaskbar(true);
  HWND h = f->Handle();
  EXPECT_NE(h, old);
  EXPECT_FALSE(IsWindow(old));
  EXPECT_TRUE(IsNone(GetParent(h))) << "no owner: a taskbar button";
  EXPECT_EQ(Style(h), style);
  EXPECT_EQ(ExStyle(h), ex);
  EXPECT_EQ(GetWindowText(h), u"Form");
  RECT r;
  GetWindowRect(h, r);
  EXPECT_EQ(r, bounds);
  EXPECT_EQ(f->Bounds(), bounds);
  EXPECT_TRUE(f->Visible());
  EXPECT_TRUE(f->ShowInTaskbar());
  // The old window vanishes and a new one appears, but neither may reach the form as a change of
  // visibility.
  EXPECT_EQ(f->Count(feVisible), 0) << "the form's state survives the recreation";
  f->SetShowInTaskbar(false);
  // The handle is read again because switching the flag back replaces the window once more.
  EXPECT_EQ(GetParent(f->Handle()), App->GetHandle());
}

TEST_F(WinForm, CloseActions) {
  TTestForm* f = Shown();
  f->CloseAction = caNone;
  // A close message goes through CloseQuery, and caNone leaves the form exactly as it was.
  SendMessage(f->Handle(), WM_CLOSE, 0, 0);
  EXPECT_TRUE(f->Visible());
  f->CloseAction = caMinimize;
  // Calling Close directly asks the same question as the window message does.
  f->Close();
  EXPECT_EQ(f->WindowState(), 1);
  f->CloseAction = caHide;
  NullInjectClose(f->Handle());  // the close button
  Pump();
  EXPECT_FALSE(f->Visible());
  EXPECT_FALSE(Freed(f));
  // Freeing, asked from inside a handler, waits for the release message.
  f->CloseAction = caFree;
  // Kept in a local because the form can no longer be asked for it after the pump.
  HWND h = f->Handle();
  SendMessage(h, WM_CLOSE, 0, 0);
  // The form must still exist here, since the code that handled the close is running inside its
  // methods.
  EXPECT_FALSE(Freed(f));
  EXPECT_TRUE(IsWindow(h));
  Pump();
  EXPECT_TRUE(Freed(f));
  EXPECT_FALSE(IsWindow(h));
  // Without a window the form goes at once.
  TTestForm* g = Make();
  g->CloseAction = caFree;
  // No window procedure is running that could return into the form, so it is deleted within this
  // call and g may only be compared afterwards.
  g->Close();
  EXPECT_TRUE(Freed(g));
}

TEST_F(WinForm, TheMouseIsCapturedWhileAnyButtonIsHeld) {
  TTestForm* f = Shown();
  HWND h = f->Handle();
  NullInjectMouseButton(h, 1, true, 20, 30);
  Pump();
  EXPECT_EQ(GetCapture(), h);
  EXPECT_TRUE(f->HasCapture());
  EXPECT_GE(f->Count(feCapture), 1);
  // The second button goes down before the first comes up, so the capture must depend on all
  // buttons and not on the one that started it.
  NullInjectMouseButton(h, 2, true, 20, 30);
  NullInjectMouseButton(h, 1, false, 20, 30);
  Pump();
  EXPECT_EQ(GetCapture(), h) << "the right button still holds it";
  // Captured moves outside the window carry their true coordinates.
  NullInjectMouseMove(h, -50, 500);
  // Without the capture this release outside the window would not reach the form, and the button
  // would seem held forever.
  NullInjectMouseButton(h, 2, false, -50, 500);
  Pump();
  EXPECT_TRUE(IsNone(GetCapture()));
  // Kind 1 is a press, 2 a release and 0 a move. The injected button 2 arrives as button 4, and
  // the negative x keeps its sign.
  EXPECT_EQ(f->Mouse, (std::vector<std::string>{"1 1 20,30", "1 4 20,30", "2 1 20,30", "0 0 -50,500", "2 4 -50,500"}));
}

TEST_F(WinForm, ACursorChangeOverTheClientAreaShowsAtOnce) {
  TTestForm* f = Shown();
  HWND h = f->Handle();
  // Puts the pointer over the client area first, since a new cursor is shown at once only there.
  NullInjectMouseMove(h, 50, 50);
  Pump();
  f->SetCursor(-4);
  EXPECT_EQ(f->Cursor(), -4);
  EXPECT_EQ(f->Count(feCursor), 1);
  // Nothing is pumped after SetCursor, so the change must be visible without waiting for a mouse
  // message.
  EXPECT_EQ(NullShownCursor(), LoadCursorById(-4));
  // A negative y lies above the client area, and 10 pixels up is still inside the 22-pixel
  // caption.
  NullInjectMouseMove(h, 50, -10);  // over the caption
  Pump();
  EXPECT_EQ(NullShownCursor(), LoadCursorById(0));
  // The form records the new cursor, but the one shown belongs to the caption until the pointer
  // comes back.
  f->SetCursor(-3);
  EXPECT_EQ(NullShownCursor(), LoadCursorById(0)) << "not over the client area";
  NullInjectMouseMove(h, 60, 60);
  Pump();
  EXPECT_EQ(NullShownCursor(), LoadCursorById(-3)) << "the window asks for the form's cursor";
}

TEST_F(WinForm, KeysMouseAndWheelReachTheFormAsEvents) {
  TTestForm* f = Shown();
  HWND h = f->Handle();
  NullInjectKey(h, 'K', true);
  NullInjectText(h, u"k");
  NullInjectKey(h, 'K', false);
  NullInjectMouseMove(h, 7, 8);
  // One wheel step is 120 units, so 240 must arrive as 2 steps.
  NullInjectWheel(h, 240, 7, 8);
  Pump();
  // The press and the release carry the key code 75, and the text in between carries the character
  // 107, a lower-case k.
  EXPECT_EQ(f->Keys, (std::vector<std::string>{"1 0 75", "2 0 107", "0 0 75"}));
  EXPECT_EQ(f->Mouse, (std::vector<std::string>{"0 0 7,8"}));
  EXPECT_EQ(f->Steps, 2);
  // A drag of the frame passes the adjust event, whose handler may change it.
  RECT drag{100, 100, 600, 400};
  // The message passes a pointer to the rectangle, so the handler's change is written straight
  // into drag: its right edge goes from 600 to 900.
  SendMessage(h, WM_SIZING, 2, reinterpret_cast<LPARAM>(&drag));
  EXPECT_EQ(drag.right, 900);
}

TEST_F(WinForm, TaskbarProgressIsKeptAsState) {
  TTestForm* f = Shown();
  f->Win().SetTaskbarProgress(2, 0.25f);
  // Imitates the taskbar announcing its button, after which the progress set earlier must still be
  // known.
  SendMessage(f->Handle(), TaskbarButtonCreatedMessage, 0, 0);
  EXPECT_EQ(f->Win().ProgressState(), 2);
  EXPECT_FLOAT_EQ(f->Win().ProgressFraction(), 0.25f);
}

TEST_F(WinForm, AFormDeviceFollowsTheClientAreaAndAMoveChangesOnlyItsOrigin) {
  TTestForm* f = Shown();
  auto device = base::MakeOwned<TKxFormDevice>(f);
  EXPECT_EQ(device->Window(), f->Handle());
  std::vector<base::TObj*> senders;
  struct TOn {
    std::vector<base::TObj*>* S;
    void On(base::TObj* s) { S->push_back(s); }
  } on{&senders};
  // The receiver is a local object, so it has to outlive the device, which is released before this
  // test ends.
  device->SetOnChange(MethodOf<&TOn::On>(&on));
  f->SetBounds({100, 100, 600, 500});
  // 500 - 8 = 492 and 400 - 30 = 370: the window's size less its frame. Bounds start at 0,0
  // wherever the window stands.
  EXPECT_EQ(device->GetBounds(), (RECT{0, 0, 492, 370})) << "the client size";
  EXPECT_EQ(device->GetClientOrigin(), (POINT{104, 126})) << "the client area on the screen";
  // Size 500 by 400 as before, so only the origin moves, to 300 + 4 = 304 and 200 + 26 = 226.
  f->SetBoundsLTWH(300, 200, 500, 400);
  EXPECT_EQ(device->GetBounds(), (RECT{0, 0, 492, 370})) << "a move keeps the bounds";
  EXPECT_EQ(device->GetClientOrigin(), (POINT{304, 226}));
  RECT screen;
  device->GetScreenRect(screen);
  // Origin and client size combined: 304 + 492 = 796 and 226 + 370 = 596.
  EXPECT_EQ(screen, (RECT{304, 226, 796, 596}));
  // One notification for each of the two bounds changes, so the plain move is announced as well.
  EXPECT_EQ(senders.size(), 2u);
  // Activation tells the renderer to check its device; the sender is the form.
  EXPECT_TRUE(device->IsActive());
  // Showing a second form takes the activation away from the first.
  TTestForm* other = Shown();
  EXPECT_FALSE(device->IsActive());
  // Cleared so that only the notification from the activation below is counted.
  senders.clear();
  f->Win().Activate();
  EXPECT_TRUE(device->IsActive());
  ASSERT_EQ(senders.size(), 1u);
  EXPECT_EQ(senders[0], f);
  (void)other;
  device.reset();  // before its form
  // The device takes its handler off the form when it is destroyed, or the form would later call
  // into freed memory.
  EXPECT_FALSE(f->DeviceNotification());
}

// The drawing thread asks a form device whether it is in front while the
// main thread activates one form and then another.
class ThreadsFormDevice : public WinForm {};

TEST_F(ThreadsFormDevice, IsActiveFromAnotherThreadWhileFormsAreActivated) {
  TTestForm* f = Shown();
  TTestForm* other = Shown();
  auto device = base::MakeOwned<TKxFormDevice>(f);
  // Atomic because the main thread writes it while the drawing thread reads it.
  std::atomic<bool> stop{false};
  std::atomic<int> asked{0};
  std::thread drawing([&] {
    while (!stop) {
      // The answer changes all the time, so it is not checked. What matters is that both threads
      // may use the activation state together.
      device->IsActive();
      ++asked;
    }
  });
  // Even rounds activate f and odd ones the other form. The last round, 199, leaves the other in
  // front, hence the extra call below.
  for (int i = 0; i < 200; ++i) (i % 2 ? other : f)->Win().Activate();
  f->Win().Activate();
  while (asked < 10) std::this_thread::yield();
  // Set only after at least ten questions, so the test cannot pass without the drawing thread
  // having run.
  stop = true;
  // Joined before the device goes out of scope, since the thread calls it until it sees the flag.
  drawing.join();
  EXPECT_TRUE(device->IsActive());
}

}  // namespace
}  // namespace zel::app::test
