// The window API table, the subclass chain and the hidden window.
#include <gtest/gtest.h>

#include <cfenv>

#include "app/winDumbWindow.h"
#include "app/winWndAPI.h"
#include "base/qzExceptions.h"
#include "platform/win/NullBackend.h"

namespace zel::app {
namespace {

using namespace platform;

// Windows of a plain class, destroyed after each test.
class WndAPI : public ::testing::Test {
 protected:
  // Looks the class up first, because no test here unregisters it and a later test in the same
  // process would find it still registered.
  void SetUp() override {
    if (!GetClassInfo(u"TApiTest", FCls)) {
      FCls = WNDCLASS{};
      FCls.lpszClassName = u"TApiTest";
      ASSERT_NE(WindowAPI->RegisterClass(FCls), 0);
    }
  }
  // FMade may still list windows that a test, or the end of their parent, has already destroyed.
  // The queue is drained afterwards so that messages left over from one test don't reach the next.
  void TearDown() override {
    for (HWND h : FMade) WindowAPI->DestroyWindow(h);
    MSG m;
    while (WindowAPI->PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
    }
  }
  // Takes edges and turns them into a place and a size: {10, 20, 410, 320} becomes 400 by 300 at
  // (10, 20). For a child the place counts from the parent's client area.
  HWND Make(uint32_t style, RECT b, HWND parent = {}) {
    TWndCreateParams p;
    p.ClassName = u"TApiTest";
    p.Style = style;
    p.X = b.left;
    p.Y = b.top;
    p.Width = b.Width();
    p.Height = b.Height();
    p.Parent = parent;
    HWND h = WindowAPI->CreateWindow(p, nullptr);
    FMade.push_back(h);
    return h;
  }
  WNDCLASS FCls;
  std::vector<HWND> FMade;
};

TEST_F(WndAPI, WideBuffersAndStrings) {
  // The empty string gets no buffer at all, so null stands for it. SetWideString below turns null
  // back into an empty string.
  EXPECT_EQ(WindowAPI->CopyToWideBuffer(u""), nullptr);
  char16_t* b = WindowAPI->CopyToWideBuffer(u"abc");
  ASSERT_NE(b, nullptr);
  EXPECT_EQ(std::u16string(b), u"abc");
  std::u16string t;
  // A length of -1 reads up to the terminator, while 2 takes just the first two characters.
  WindowAPI->SetWideString(b, -1, t);
  EXPECT_EQ(t, u"abc");
  WindowAPI->SetWideString(b, 2, t);
  EXPECT_EQ(t, u"ab");
  // Null wins over the length: nothing is read for the 5, and the old text is cleared.
  WindowAPI->SetWideString(nullptr, 5, t);
  EXPECT_EQ(t, u"");
  WindowAPI->FreeBuffer(b);
}

TEST_F(WndAPI, ShowIndexesStandForTheShowCommands) {
  HWND h = Make(WS_OVERLAPPEDWINDOW, {10, 10, 210, 210});
  // The number is an index into a table of commands, not an SW_ value: 1 maximizes here, although
  // SW_MAXIMIZE itself is 3. Indexes outside the table, on either side, give false.
  EXPECT_FALSE(WindowAPI->ShowWindow(h, 12, true));
  EXPECT_FALSE(WindowAPI->ShowWindow(h, -1, true));
  WindowAPI->ShowWindow(h, 1, true);  // SW_MAXIMIZE
  EXPECT_TRUE(IsZoomed(h));
  WindowAPI->ShowWindow(h, 3, true);  // SW_RESTORE
  EXPECT_FALSE(IsZoomed(h));
  WindowAPI->ShowWindow(h, 0, true);  // SW_HIDE
  EXPECT_FALSE(IsWindowVisible(h));
  // Not direct: the command goes through the window placement.
  EXPECT_TRUE(WindowAPI->ShowWindow(h, 6, false));  // SW_SHOWMAXIMIZED
  WINDOWPLACEMENT p;
  GetWindowPlacement(h, p);
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The normal rectangle outlives the maximizing, so a later restore can return to it.
  EXPECT_EQ(p.rcNormalPosition, (RECT{10, 10, 210, 210}));
}

TEST_F(WndAPI, WindowBoundsOfMinimizedAndChildWindows) {
  HWND h = Make(WS_OVERLAPPEDWINDOW | WS_VISIBLE, {10, 20, 410, 320});
  HWND c = Make(WS_CHILD | WS_VISIBLE, {5, 6, 55, 66}, h);
  RECT r;
  WindowAPI->GetWindowBounds(c, r);
  EXPECT_EQ(r, (RECT{5, 6, 55, 66})) << "a child in its parent's client pixels";
  WindowAPI->ShowWindow(h, 2, true);  // SW_MINIMIZE
  // An iconic window's own rectangle says nothing about where it will return to, so the bounds
  // come from its normal place instead.
  WindowAPI->GetWindowBounds(h, r);
  EXPECT_EQ(r, (RECT{10, 20, 410, 320})) << "a minimized window by its normal place";
}

TEST_F(WndAPI, CreationKeepsTheCallersFloatingPointEnvironment) {
  WNDCLASS c;
  c.lpszClassName = u"TRounding";
  c.lpfnWndProc = {[](void*, HWND h, UINT m, WPARAM w, LPARAM l) -> LRESULT {
                     // WM_CREATE arrives while CreateWindow is still running, so this changes the
                     // rounding mode in the middle of the call.
                     if (m == WM_CREATE) std::fesetround(FE_UPWARD);
                     return DefWindowProc(h, m, w, l);
                   },
                   nullptr};
  WindowAPI->RegisterClass(c);
  std::fesetround(FE_DOWNWARD);
  TWndCreateParams p;
  p.ClassName = u"TRounding";
  FMade.push_back(WindowAPI->CreateWindow(p, nullptr));
  // The mode is read right after creation, then set to nearest before any check, so that a failing
  // check can't leave later tests with directed rounding.
  int mode = std::fegetround();
  std::fesetround(FE_TONEAREST);
  EXPECT_EQ(mode, FE_DOWNWARD);
  EXPECT_TRUE(IsWindow(FMade.back()));
}

TEST_F(WndAPI, TheLoopCallsEndWithQuit) {
  HWND h = Make(WS_POPUP, {0, 0, 10, 10});
  WindowAPI->PostMessage(h, WM_USER, 1, 2);
  // WM_QUIT is handed out only once no posted messages remain, so WM_USER comes first and the
  // second GetMessage returns false.
  PostQuitMessage(0);
  MSG m;
  ASSERT_TRUE(WindowAPI->GetMessage(m, HWND{}, 0, 0));
  EXPECT_EQ(m.message, WM_USER);
  EXPECT_FALSE(WindowAPI->GetMessage(m, HWND{}, 0, 0));
  // Registered message names compare without case, so both spellings give one id.
  EXPECT_EQ(WindowAPI->RegisterWindowMessage(u"TaskbarButtonCreated"),
            WindowAPI->RegisterWindowMessage(u"taskbarbuttoncreated"));
}

// A subclass that counts WM_USER and passes everything on.
struct TSub {
  // The procedure that Install replaced. Proc forwards to it and Remove needs it to restore the
  // window.
  WNDPROC Previous;
  int Seen = 0;
  HWND Window{};
  void Install(HWND h) {
    Window = h;
    Previous = SubclassWindow(h, &TSub::Proc, this);
  }
  // The procedure and the object together identify the subclass. Two TSub objects on one window
  // share Proc, so only the object pointer tells them apart.
  void Remove() { UnsubclassWindow(Window, Previous, &TSub::Proc, this); }
  static LRESULT Proc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
    auto s = static_cast<TSub*>(self);
    if (m == WM_USER) ++s->Seen;
    return WindowAPI->CallWindowProc(s->Previous, h, m, w, l);
  }
};

TEST_F(WndAPI, SubclassesRemovedInReverseOrderRestoreEachProcedure) {
  HWND h = Make(WS_POPUP, {0, 0, 10, 10});
  WNDPROC original = WindowAPI->GetWindowProc(h);
  TSub a, b;
  a.Install(h);
  b.Install(h);
  // The message enters at b, the newest, and passes through a to the original procedure, so one
  // send raises both counters.
  SendMessage(h, WM_USER, 0, 0);
  EXPECT_EQ(a.Seen, 1);
  EXPECT_EQ(b.Seen, 1);
  b.Remove();
  EXPECT_EQ(WindowAPI->GetWindowProc(h), b.Previous) << "the inner subclass is the procedure again";
  SendMessage(h, WM_USER, 0, 0);
  EXPECT_EQ(a.Seen, 2);
  EXPECT_EQ(b.Seen, 1);
  a.Remove();
  EXPECT_EQ(WindowAPI->GetWindowProc(h), original);
  // Compares with zero rather than with an earlier count, so it also relies on earlier tests in
  // the process leaving no subclass behind.
  EXPECT_EQ(SubclassCount(), 0);
}

TEST_F(WndAPI, RemovingAnInnerSubclassLeavesAForwarderThatGoesWithTheWindow) {
  HWND h = Make(WS_POPUP, {0, 0, 10, 10});
  int before = SubclassCount();
  TSub inner, outer;
  inner.Install(h);
  outer.Install(h);
  // outer still holds inner's procedure as its Previous, so inner's place in the chain can't
  // simply vanish: outer would then forward to something that is gone.
  inner.Remove();
  EXPECT_EQ(SubclassCount(), before + 2) << "the inner one stays as a forwarder";
  SendMessage(h, WM_USER, 0, 0);
  EXPECT_EQ(outer.Seen, 1) << "the later subclass keeps working";
  EXPECT_EQ(inner.Seen, 0) << "the removed one no longer sees messages";
  outer.Remove();
  // With outer removed, the one extra entry is inner's forwarder, which stays until the window is
  // destroyed.
  EXPECT_EQ(SubclassCount(), before + 1);
  WindowAPI->DestroyWindow(h);
  EXPECT_EQ(SubclassCount(), before);
}

TEST_F(WndAPI, UnsubclassingWhatWasNeverInstalledFailsAnAssertion) {
  HWND h = Make(WS_POPUP, {0, 0, 10, 10});
  TSub s;
  // Sets the window without Install, so the window's chain has no entry for this object to remove.
  s.Window = h;
  EXPECT_THROW(s.Remove(), base::EAbort);
}

class TCountingDumb : public TDumbWindow {
 public:
  int Messages = 0;
  // Counts first and then passes the message to the base class, so the window behaves as an
  // uncounted one would.
  void WindowProc(TWndMessage& m) override {
    ++Messages;
    TDumbWindow::WindowProc(m);
  }
};

TEST_F(WndAPI, TheDumbWindowIsMadeOnDemandAndStaysHidden) {
  auto d = base::MakeOwned<TCountingDumb>();
  // Asking for the handle doesn't make the window. After SetBounds there is one, without any call
  // to CreateHandle.
  EXPECT_TRUE(IsNone(d->Handle()));
  d->SetBounds({10, 20, 110, 220});
  HWND h = d->Handle();
  ASSERT_TRUE(IsWindow(h));
  std::u16string cls;
  GetClassNameOf(h, cls);
  EXPECT_EQ(cls, u"TDumbWindow");
  EXPECT_FALSE(IsWindowVisible(h));
  RECT r;
  GetWindowRect(h, r);
  EXPECT_EQ(r, (RECT{10, 20, 110, 220}));
  EXPECT_GT(d->Messages, 0) << "its first message already reached the object";
  EXPECT_EQ(static_cast<uint32_t>(GetWindowLong(h, GWL_EXSTYLE)) & WS_EX_TOOLWINDOW, WS_EX_TOOLWINDOW);
  d->CreateHandle();
  EXPECT_EQ(d->Handle(), h) << "made once";
  auto second = base::MakeOwned<TDumbWindow>();
  second->CreateHandle();
  EXPECT_NE(second->Handle(), h);
  // Destroys the window behind the object's back. The object must notice and forget the handle, or
  // its destructor would work with a dead one.
  DestroyWindow(h);
  EXPECT_TRUE(IsNone(d->Handle())) << "the handle goes with the window";
  d.reset();
  // The handle is copied first because the object is gone after the reset; its destructor is what
  // ends the window.
  HWND h2 = second->Handle();
  second.reset();
  EXPECT_FALSE(IsWindow(h2));
}

}  // namespace
}  // namespace zel::app
