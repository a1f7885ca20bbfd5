// Template dialogs run on the scripted host: which buttons close, the close
// box, Escape and Enter, read-back, layout and placement, the owner while the
// dialog runs, and failures of the dialog's own code.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <string_view>
#include <vector>

#include "dialogs/DialogFixture.h"
#include "base/qzExceptions.h"
#include "dialogs/winCustomDialog.h"
#include "platform/win/NullBackend.h"

namespace zel::test {
namespace {

using namespace zel::dialogs;
using S = TScriptStep;

// A dialog with an edit, a check box, a button of id 0, one of id 7 and
// (optionally default) one of id 1.
class TTestDialog : public TDialog {
 public:
  // Creation order matters: the tests read the recorded items by index, so Items[0] is Zero,
  // Items[1] the edit, Items[2] the check box, Items[3] Seven and Items[4] One. An item inserted
  // between them shifts those indices.
  explicit TTestDialog(bool defaultSeven = false) {
    Text = u"Test";
    Width = 300;
    Height = 120;
    Zero = new TDialogButton(this);  // first: the control of id 0 a script presses
    Zero->X = 10;
    Zero->Y = 80;
    Edit = new TDialogEdit(this);
    Edit->X = 10;
    Edit->Y = 10;
    Edit->Width = 200;
    Edit->Height = 21;
    Check = new TDialogCheckBox(this);
    Check->X = 10;
    Check->Y = 40;
    Check->Width = 120;
    Check->Height = 21;
    Seven = new TDialogButton(this);
    Seven->Id = 7;
    Seven->Default = defaultSeven;
    Seven->X = 100;
    Seven->Y = 80;
    // One gets an id and a position but no size. The layout test therefore sees the default button
    // size, 50 x 14, in its bounds {200, 80, 250, 94}.
    One = new TDialogButton(this);
    One->Id = 1;
    One->X = 200;
    One->Y = 80;
  }
  // The result is recorded before the throw, so Ends also holds attempts that failed. A throw
  // skips the base call, which is what leaves the dialog open.
  void EndModal(int32_t result) override {
    Ends.push_back(result);
    if (ThrowOn == result) throw base::TCommonException("broken");
    TDialog::EndModal(result);
  }
  TDialogEdit* Edit;
  TDialogCheckBox* Check;
  TDialogButton* Zero;
  TDialogButton* Seven;
  TDialogButton* One;
  std::vector<int32_t> Ends;
  // -1 is no id of this dialog's buttons, so nothing throws until a test sets another value.
  int32_t ThrowOn = -1;
};

TEST_F(DialogTest, AButtonOfIdZeroNeverCloses) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  int clicks = 0;
  d->Zero->OnClick = [&](TCustomDialogItem*) { ++clicks; };
  // OpenAfterStep gets one entry per step. The two presses of id 0 run OnClick but leave the
  // dialog open, and Ends holds just the 7, so EndModal was not called for them.
  Host->Expect({S::Press(0), S::Press(0), S::Press(7)});
  EXPECT_EQ(d->Execute(HWND{}), 7);
  ASSERT_EQ(Host->Runs.size(), 1u);
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{true, true, false}));
  EXPECT_EQ(clicks, 2);
  EXPECT_EQ(d->ModalResult, 7);
  EXPECT_EQ(d->Ends, (std::vector<int32_t>{7}));
}

TEST_F(DialogTest, CloseBoxEscapeAndEnter) {
  struct Case {
    const char* Name;
    S Step;
    bool DefaultSeven;
    intptr_t Result;
  };
  // The close box and Escape answer 2 although the dialog has no button with that id. Enter
  // answers 1 when no button is marked as default, and the id of the default button when there is
  // one.
  const Case cases[] = {
      {"close box", S::Close(), false, 2},
      {"escape", S::Escape(), false, 2},
      {"enter without a default button", S::Enter(), false, 1},
      {"enter with a default button", S::Enter(), true, 7},
  };
  for (const Case& c : cases) {
    base::TOwned<TTestDialog> d(new TTestDialog(c.DefaultSeven));
    // The script has to be queued before Execute, which runs the dialog to its end before it
    // returns.
    Host->Expect({c.Step});
    EXPECT_EQ(d->Execute(HWND{}), c.Result) << c.Name;
    EXPECT_EQ(d->ModalResult, c.Result) << c.Name;
  }
  // A script left over would mean that one of the Execute calls ended without using its own.
  EXPECT_EQ(Host->UnusedScripts(), 0);
}

TEST_F(DialogTest, ReadBackAfterTheDialogCloses) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  d->Edit->Text = u"start";
  // The Call step runs while the dialog is open and before any typing, so it must still see the
  // starting text.
  Host->Expect({S::Call([&](HWND) { EXPECT_EQ(d->Edit->Text, u"start"); }), S::Type(u"typed text"),
                S::Check(true), S::Press(1)});
  EXPECT_EQ(d->Execute(HWND{}), 1);
  // The recorded items show the state from before the steps: the text is still "start" here
  // although the edit ends with "typed text".
  EXPECT_EQ(Host->Runs[0].Items[1].Text, u"start");
  EXPECT_EQ(d->Edit->Text, u"typed text");
  EXPECT_TRUE(d->Check->Checked);
  // The handles are already gone, so the text and the check state above come from values copied
  // into the items before their windows were destroyed.
  EXPECT_TRUE(IsNone(d->Edit->Handle));
  EXPECT_TRUE(IsNone(d->Handle));
  EXPECT_EQ(app::SubclassCount(), 0);
}

TEST_F(DialogTest, TheCheckBoxStartsFromItsStateAndAnswersWhileOpen) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  d->Check->Checked = true;
  bool seen = false;
  // The script clears the box first and asks GetChecked afterwards, so the answer has to come from
  // the live control and not from the true that was set before the run.
  Host->Expect({S::Check(false), S::Call([&](HWND) { seen = d->Check->GetChecked(); }), S::Escape()});
  d->Execute(HWND{});
  EXPECT_TRUE(Host->Runs[0].Items[2].Checked);
  EXPECT_FALSE(seen);
  // Escape cancels the dialog, yet the changed state is still read back: cancelling does not
  // restore the earlier value.
  EXPECT_FALSE(d->Check->Checked);
}

TEST_F(DialogTest, ClicksOfTheKeyboardCarryNoMouseClick) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  int clicks = 0;
  d->Seven->OnClick = [&](TCustomDialogItem*) { ++clicks; };
  // Click closes the dialog with the button's id but does not run OnClick, whereas Press in the
  // first test does both.
  Host->Expect({S::Click(7)});
  EXPECT_EQ(d->Execute(HWND{}), 7);
  EXPECT_EQ(clicks, 0);
}

TEST_F(DialogTest, LayoutGivesTheClientAreaAndTheItemsTheirPixels) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  Host->Expect({S::Escape()});
  d->Execute(HWND{});
  const TScriptedRun& r = Host->Runs[0];
  EXPECT_EQ(r.Caption, u"Test");
  EXPECT_EQ(r.ClientRect.Width(), 300);
  EXPECT_EQ(r.ClientRect.Height(), 120);
  ASSERT_EQ(r.Items.size(), 5u);
  EXPECT_EQ(r.Items[1].Kind, TDialogControlKind::Edit);
  // Right and bottom are position plus size: 10 + 200 = 210 and 10 + 21 = 31. At 96 dpi the design
  // units are pixels one to one.
  EXPECT_EQ(r.Items[1].Bounds, (RECT{10, 10, 210, 31}));
  EXPECT_EQ(r.Items[2].Kind, TDialogControlKind::CheckBox);
  EXPECT_EQ(r.Items[4].Bounds, (RECT{200, 80, 250, 94}));
  EXPECT_EQ(r.PointSize, 8);
}

TEST_F(DialogTest, PlacementByPosition) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  HWND owner = MakeOwner({100, 100, 740, 580});
  RECT ow, oc;
  GetWindowRect(owner, ow);
  GetClientRect(owner, oc);
  // Position 0 centres on the work area and 1 on the owner. For 2 no place is checked, only that
  // the items were set up.
  for (uint8_t position : {0, 1, 2}) {
    base::TOwned<TTestDialog> d(new TTestDialog);
    d->Position = position;
    d->Check->Checked = true;
    Host->Expect({S::Escape()});
    d->Execute(owner);
    // Runs grows with every pass of the loop, so the current run is the last one.
    const TScriptedRun& r = Host->Runs.back();
    int32_t w = r.WindowRect.Width(), h = r.WindowRect.Height();
    if (position == 0) {
      EXPECT_EQ(r.WindowRect.left, work.left + (work.Width() - w) / 2);
      EXPECT_EQ(r.WindowRect.top, work.top + (work.Height() - h) / 2);
    } else if (position == 1) {
      // The start is the corner of the owner's outer window, while the spare room that is halved
      // comes from its client area. That is why both rectangles were read.
      EXPECT_EQ(r.WindowRect.left, ow.left + (oc.Width() - w) / 2);
      EXPECT_EQ(r.WindowRect.top, ow.top + (oc.Height() - h) / 2);
    }
    // The items are initialized under every position.
    EXPECT_TRUE(r.Items[2].Checked) << int(position);
  }
  DestroyWindow(owner);
}

TEST_F(DialogTest, PlacementIsClampedToTheWorkArea) {
  RECT work;
  ASSERT_TRUE(SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0));
  // The owner starts 200 left of the work area's right edge and is 800 wide. Centring a dialog of
  // about 300 on it would start roughly 250 further right, beyond the edge, so the clamp must act.
  HWND owner = MakeOwner({work.right - 200, work.bottom - 100, work.right + 600, work.bottom + 500});
  base::TOwned<TTestDialog> d(new TTestDialog);
  d->Position = 1;
  Host->Expect({S::Escape()});
  d->Execute(owner);
  const TScriptedRun& r = Host->Runs[0];
  EXPECT_EQ(r.WindowRect.left, work.Width() - r.WindowRect.Width());
  EXPECT_EQ(r.WindowRect.top, work.Height() - r.WindowRect.Height());
  DestroyWindow(owner);
}

TEST_F(DialogTest, TheOwnerIsDisabledAndNotTopmostWhileTheDialogRuns) {
  HWND owner = MakeOwner({100, 100, 500, 400}, WS_EX_TOPMOST);
  base::TOwned<TTestDialog> d(new TTestDialog);
  bool enabledDuring = true, topmostDuring = true;
  // Both flags are sampled inside the run, because Execute restores the owner before it returns.
  Host->Expect({S::Call([&](HWND) {
                  enabledDuring = IsWindowEnabled(owner);
                  topmostDuring = (GetWindowLong(owner, GWL_EXSTYLE) & WS_EX_TOPMOST) != 0;
                }),
                S::Escape()});
  d->Execute(owner);
  EXPECT_TRUE(Host->Runs[0].OwnerDisabled);
  EXPECT_FALSE(enabledDuring);
  EXPECT_FALSE(topmostDuring);
  EXPECT_TRUE(IsWindowEnabled(owner));
  EXPECT_TRUE(GetWindowLong(owner, GWL_EXSTYLE) & WS_EX_TOPMOST);
  DestroyWindow(owner);
}

TEST_F(DialogTest, InputToADisabledWindowIsDropped) {
  HWND owner = MakeOwner();
  // The messages from creating and showing the window are handled first, so the loop below sees
  // little besides the injected input.
  Drop();
  EnableWindow(owner, false);
  NullInjectKey(owner, 'A', true);
  NullInjectMouseButton(owner, 1, true, 10, 10);
  MSG m;
  bool any = false;
  while (PeekMessage(m, owner, 0, 0, PM_REMOVE)) {
    // WM_TIMER lies numerically between WM_KEYDOWN and WM_MOUSEWHEEL but is not input, so it is
    // excluded from the range.
    any = any || (m.message >= WM_KEYDOWN && m.message <= WM_MOUSEWHEEL && m.message != WM_TIMER);
    DispatchMessage(m);
  }
  EXPECT_FALSE(any);
  EnableWindow(owner, true);
  // The matching releases are sent after enabling. The key release arrives, which shows that the
  // input was dropped because of the disabled state and not by the injection itself.
  NullInjectKey(owner, 'A', false);
  NullInjectMouseButton(owner, 1, false, 10, 10);
  bool seen = false;
  while (PeekMessage(m, owner, 0, 0, PM_REMOVE)) {
    seen = seen || m.message == WM_KEYUP;
    DispatchMessage(m);
  }
  EXPECT_TRUE(seen);
  DestroyWindow(owner);
}

TEST_F(DialogTest, AFailureInTheDialogsCodeKeepsItOpen) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  d->ThrowOn = 7;
  // The first press throws inside EndModal: the text goes to a message box and the dialog stays
  // open. The second press gets through and closes it with 1.
  Host->Expect({S::Press(7), S::Press(1)});
  EXPECT_EQ(d->Execute(HWND{}), 1);
  EXPECT_EQ(Host->Runs[0].OpenAfterStep, (std::vector<bool>{true, false}));
  ASSERT_EQ(Boxes.Boxes.size(), 1u);
  EXPECT_NE(Boxes.Boxes[0].Text.find("broken"), std::string::npos);
}

TEST_F(DialogTest, AScriptThatRunsOutCancels) {
  base::TOwned<TTestDialog> d(new TTestDialog);
  // The only step leaves the dialog open. The host then cancels it with 2 and adds a note, so a
  // short script cannot hang the test.
  Host->Expect({S::Press(0)});
  EXPECT_EQ(d->Execute(HWND{}), 2);
  EXPECT_EQ(Host->Runs[0].Notes, (std::vector<std::string>{"script ran out"}));
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

// Nothing empties this list, so the check for exactly one line relies on no other test logging
// through Record.
std::vector<std::string> gLogged;
void Record(std::string_view line) { gLogged.emplace_back(line); }

// Without a display GTK cannot start: the dialog answers Cancel and the log
// says why. (GTK is never started in this program otherwise.)
TEST_F(DialogTest, WithoutADisplayTheGtkHostCancelsAndLogs) {
  // The value is copied because the pointer from getenv may not survive the unsetenv below.
  std::string display = std::getenv("DISPLAY") ? std::getenv("DISPLAY") : "";
  unsetenv("DISPLAY");
  unsetenv("WAYLAND_DISPLAY");
  TDialogLogSink sink = SetDialogLogSink(&Record);
  TDialogHost* previous = SetDialogHost(GtkDialogHost());
  base::TOwned<dialogs::TDialog> d(new dialogs::TDialog);
  d->Text = u"Nowhere";
  new dialogs::TDialogButton(d.get());
  EXPECT_EQ(d->Execute(HWND{}), 2);
  // Host and sink are put back before the assertions, since a failing ASSERT leaves the function
  // at once and later tests would keep the GTK host.
  SetDialogHost(previous);
  SetDialogLogSink(sink);
  if (!display.empty()) setenv("DISPLAY", display.c_str(), 1);
  ASSERT_EQ(gLogged.size(), 1u);
  EXPECT_EQ(gLogged[0], "The dialog \"Nowhere\" was not shown: GTK cannot open a display");
}

}  // namespace
}  // namespace zel::test
