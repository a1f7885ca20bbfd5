// Native child windows and the desktop-lock watcher.
#include "app/winControls.h"

#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "AppFixture.h"
#include "app/winSessionInformation.h"

namespace zel::app::test {
namespace {

// A control whose default procedure is the window system's, logging what reaches it.
class TPanel : public TWinControl {
 public:
  // The log may be null. It is not owned, so the vector must outlive the panel, including the
  // messages of its destruction.
  explicit TPanel(std::vector<UINT>* log) : FLog(log) {}
  void CreateParams(TCreateParams& p) override {
    // The inherited values are filled in first, so the lines below override only what this panel
    // needs. Position and size together give the rectangle 10,20 to 110,70.
    TWinControl::CreateParams(p);
    p.Style |= WS_VISIBLE;
    p.X = 10;
    p.Y = 20;
    p.Width = 100;
    p.Height = 50;
    p.Text = u"panel";
  }
  // Replaces whatever the caller filled in with a default class, so the control brings no special
  // class procedure of its own.
  void GetWindowClass(WNDCLASS& cls) override { cls = WNDCLASS{}; }
  void WindowProc(TWndMessage& m) override {
    // Logged before the inherited procedure runs, so a message is recorded even if handling it
    // destroys the window.
    if (FLog) FLog->push_back(m.Msg);
    // The macros keep the sign of each half, so a point left of or above the client area would
    // stay negative.
    if (m.Msg == WM_LBUTTONDOWN) Click = {GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
    TWinControl::WindowProc(m);
  }
  POINT Click{-1, -1};

 private:
  std::vector<UINT>* FLog;
};

class Controls : public AppTest {
 protected:
  void SetUp() override {
    AppTest::SetUp();
    WNDCLASS c;
    c.lpszClassName = u"TControlHost";
    RegisterClass(c);
    // Visible, because the test injects mouse input and expects a paint in the child.
    Parent = CreateWindowEx(0, u"TControlHost", u"", WS_POPUP | WS_VISIBLE, 200, 100, 400, 300, HWND{}, nullptr);
  }
  void TearDown() override {
    DestroyWindow(Parent);
    UnregisterClass(u"TControlHost");
    // TPanel is removed as well, so that a class left by one test cannot get in the way of the
    // foreign registration in another.
    UnregisterClass(u"TPanel");
    AppTest::TearDown();
  }
  HWND Parent{};
};

TEST_F(Controls, AChildIsARectangleOfItsParentThatGetsItsPaintAndMouse) {
  std::vector<UINT> log;
  // Counted before the control exists: creating it must add one subclass entry and destroying it
  // must bring the number back.
  int nodes = SubclassCount();
  auto panel = TWinControl::Make<TPanel>(Parent, &log);
  HWND h = panel->Handle();
  ASSERT_TRUE(IsWindow(h));
  EXPECT_EQ(SubclassCount(), nodes + 1);
  std::u16string cls;
  GetClassNameOf(h, cls);
  EXPECT_EQ(cls, u"TPanel") << "a class named after the object";
  EXPECT_EQ(panel->WindowClassName(), u"TPanel");
  EXPECT_EQ(GetParent(h), Parent);
  EXPECT_EQ(GetWindowText(h), u"panel");
  RECT r;
  panel->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{10, 20, 110, 70})) << "in the parent's client pixels";
  // Given as edges and not as a size: 30,40 to 130,90 is still 100 by 50, only moved.
  panel->SetBoundsRect({30, 40, 130, 90});
  panel->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{30, 40, 130, 90}));

  // The mouse over the child goes to the child, in its own client pixels.
  NullInjectMouseButton(Parent, 1, true, 35, 45);
  NullInjectMouseButton(Parent, 1, false, 35, 45);
  Pump();
  // The injected point is in the parent's client pixels, so the child at 30,40 sees 35 - 30 = 5
  // and 45 - 40 = 5.
  EXPECT_EQ(panel->Click, (POINT{5, 5}));
  // Emptied so that the paint found below must come from the invalidation and not from the first
  // display.
  log.clear();
  InvalidateRect(h, nullptr, false);
  Pump();
  EXPECT_NE(std::find(log.begin(), log.end(), WM_PAINT), log.end());

  panel->ShowState(false);
  EXPECT_FALSE(IsWindowVisible(h));
  panel->SetText(u"other");
  EXPECT_EQ(GetWindowText(h), u"other");
  // Fonts: the parent's at first, then what WM_SETFONT gives.
  SendMessage(h, WM_SETFONT, 77, 0);
  EXPECT_EQ(SendMessage(h, WM_GETFONT, 0, 0), 77);
  EXPECT_EQ(panel->Font(), 77u);
  panel.reset();
  EXPECT_FALSE(IsWindow(h));
  EXPECT_EQ(SubclassCount(), nodes) << "the subclass went with the window";
}

TEST_F(Controls, TheClassIsRegisteredOnceAndAForeignOneOfTheNameReplaced) {
  // Someone else's class of the same name, with another procedure.
  WNDCLASS foreign;
  foreign.lpszClassName = u"TPanel";
  // The procedure pairs a function with a context pointer. This lambda captures nothing, so its
  // context is null.
  foreign.lpfnWndProc = {[](void*, HWND h, UINT m, WPARAM w, LPARAM l) { return DefWindowProc(h, m, w, l); }, nullptr};
  ASSERT_NE(RegisterClass(foreign), 0);
  std::vector<UINT> log;
  auto a = TWinControl::Make<TPanel>(Parent, &log);
  WNDCLASS now;
  ASSERT_TRUE(GetClassInfo(u"TPanel", now));
  // The procedure registered now differs from the foreign one, so the control did not simply reuse
  // the class it found.
  EXPECT_FALSE(now.lpfnWndProc == foreign.lpfnWndProc);
  // A second control of the class while the first lives: the class stays.
  auto b = TWinControl::Make<TPanel>(Parent, nullptr);
  EXPECT_TRUE(IsWindow(a->Handle()));
  EXPECT_TRUE(IsWindow(b->Handle()));
  WNDCLASS again;
  GetClassInfo(u"TPanel", again);
  // An unchanged procedure shows that the second control shared the class. Replacing it would have
  // pulled it from under the first control's window.
  EXPECT_TRUE(again.lpfnWndProc == now.lpfnWndProc);
}

TEST_F(Controls, AWindowDestroyedElsewhereClearsTheHandle) {
  int nodes = SubclassCount();
  auto panel = TWinControl::Make<TPanel>(Parent, nullptr);
  // Bypasses the control, which must notice the destruction through its own window messages and
  // drop both handle and subclass.
  DestroyWindow(panel->Handle());
  EXPECT_TRUE(IsNone(panel->Handle()));
  EXPECT_EQ(SubclassCount(), nodes);
  panel.reset();  // nothing left to destroy
}

// ---- desktop lock ----

using SessionLock = AppTest;

TEST_F(SessionLock, ThreadsNeverLockedUnlessTheDesktopSaysSo) {
  // Starts as true so that the worker has to write false. The first question is asked off the main
  // thread on purpose.
  bool fromWorker = true;
  std::thread worker([&] { fromWorker = IsSessionLocked(); });
  worker.join();
  EXPECT_FALSE(fromWorker);
  EXPECT_FALSE(IsSessionLocked());
  NullInjectSessionLock(true);
  // The injected change becomes visible only when the main thread has handled its message.
  Pump();
  EXPECT_TRUE(IsSessionLocked());
  bool lockedSeenByWorker = false;
  std::thread reader([&] { lockedSeenByWorker = IsSessionLocked(); });
  reader.join();
  EXPECT_TRUE(lockedSeenByWorker) << "any thread reads it";
  NullInjectSessionLock(false);
  Pump();
  EXPECT_FALSE(IsSessionLocked());
  // The end of the loop ends the watching; the last state stays.
  App->Terminate();
  // The state was unlocked before the loop ended, and asking afterwards must still work and give
  // the same answer.
  App->Run();
  EXPECT_FALSE(IsSessionLocked());
}

}  // namespace
}  // namespace zel::app::test
