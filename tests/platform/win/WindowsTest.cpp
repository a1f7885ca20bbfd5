// Windows of the table: classes, creation and destruction, procedures, and the
// state calls that announce their change before they return.
#include "WinFixture.h"

namespace zel::test {
namespace {

using Windows = WinFixture;

// Checks the window table on the null backend from two sides: the messages a TRecorder logs and
// the state read back through the getters. Windows built with Make get a class of their own whose
// procedure is the recorder, so a log starts with the creation messages and is cleared where only
// a later call counts. State calls run the procedure before they return and can be checked at
// once, while reports injected as the desktop's are checked after Drain. A handler that returns
// nullopt only watches or edits a message, which then still reaches DefWindowProc; a returned
// value replaces that answer.
TEST_F(Windows, ClassesRegisterOnceByNameWithoutLetterCase) {
  WNDCLASS c;
  // SetUp has already registered TTest, so a name that differs only in case is a duplicate and the
  // atom is 0.
  c.lpszClassName = u"ttest";
  EXPECT_EQ(RegisterClass(c), 0);
  EXPECT_TRUE(GetClassInfo(u"TTEST", c));
  EXPECT_EQ(CreateWindowEx(0, u"TMissing", u"", 0, 0, 0, 10, 10, HWND{}, nullptr), HWND{});
  HWND h = CreateWindowEx(0, u"TPlain", u"x", 0, 0, 0, 10, 10, HWND{}, nullptr);
  ASSERT_TRUE(IsWindow(h));
  EXPECT_FALSE(UnregisterClass(u"TPlain")) << "a class with windows stays";
  DestroyWindow(h);
  // The only window of the class is gone by now, so the same request succeeds.
  EXPECT_TRUE(UnregisterClass(u"tplain"));
  EXPECT_FALSE(GetClassInfo(u"TPlain", c));
}

TEST_F(Windows, CreationSendsNcCreateThenCreateWithTheParameter) {
  TRecorder r;
  int param = 7;
  void* seen = nullptr;
  r.Handler = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // lParam points at the CREATESTRUCT during this call, so the caller's pointer is copied out
    // here for the check further down.
    if (m == WM_CREATE) seen = reinterpret_cast<CREATESTRUCT*>(l)->lpCreateParams;
    return std::nullopt;
  };
  // The class is registered by hand because Make passes a null creation parameter.
  WNDCLASS c;
  c.lpszClassName = u"TCreate";
  c.lpfnWndProc = r.AsProc();
  RegisterClass(c);
  HWND h = CreateWindowEx(0, u"TCreate", u"Title", WS_POPUP, 1, 2, 30, 40, HWND{}, &param);
  ASSERT_TRUE(IsWindow(h));
  auto ids = r.Messages();
  // Stops the test before the indexing below if fewer than two messages arrived.
  ASSERT_GE(ids.size(), 2u);
  EXPECT_EQ(ids[0], WM_NCCREATE);
  EXPECT_EQ(ids[1], WM_CREATE);
  EXPECT_EQ(seen, &param);
  EXPECT_EQ(GetWindowText(h), u"Title");
  RECT b;
  GetWindowRect(h, b);
  // Position and size turn into edges: 1 + 30 = 31 and 2 + 40 = 42.
  EXPECT_EQ(b, (RECT{1, 2, 31, 42}));
  EXPECT_FALSE(IsWindowVisible(h));
  EXPECT_EQ(NullNativeWindowCount(), 0) << "a window that was never shown has no native window";
}

TEST_F(Windows, CreationFailsWhenTheProcedureRefuses) {
  for (UINT refuse : {WM_NCCREATE, WM_CREATE}) {
    TRecorder r;
    r.Handler = [&](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
      // The two messages refuse with different values: 0 for WM_NCCREATE and -1 for WM_CREATE.
      if (m == refuse) return refuse == WM_NCCREATE ? 0 : -1;
      return std::nullopt;
    };
    EXPECT_EQ(Make(r), HWND{});
    // A refused window still gets WM_NCDESTROY as its last message, so a procedure can release its
    // state there on this path too.
    EXPECT_EQ(r.Messages().back(), WM_NCDESTROY);
  }
}

TEST_F(Windows, DestroySendsDestroyDownTheTreeThenNcDestroy) {
  TRecorder parent, child;
  HWND p = Make(parent);
  HWND c = Make(child, WS_CHILD | WS_VISIBLE, {0, 0, 10, 10}, p);
  ASSERT_TRUE(IsChild(p, c));
  std::vector<std::pair<HWND, UINT>> order;
  auto track = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_DESTROY || m == WM_NCDESTROY) order.push_back({h, m});
    return std::nullopt;
  };
  parent.Handler = track;
  child.Handler = track;
  EXPECT_TRUE(DestroyWindow(p));
  // WM_DESTROY goes from the parent down while the child still exists; WM_NCDESTROY comes back up,
  // so the parent's is the last message of the tree.
  EXPECT_EQ(order, (std::vector<std::pair<HWND, UINT>>{{p, WM_DESTROY}, {c, WM_DESTROY}, {c, WM_NCDESTROY},
                                                       {p, WM_NCDESTROY}}));
  EXPECT_FALSE(IsWindow(p));
  EXPECT_FALSE(IsWindow(c));
  // The handle is stale after the first call, and destroying it again reports failure.
  EXPECT_FALSE(DestroyWindow(p));
}

TEST_F(Windows, DestroyingAWindowDestroysTheWindowsItOwns) {
  TRecorder a, b;
  HWND owner = Make(a);
  // Without WS_CHILD the parent argument names an owner, and GetParent reports that owner for a
  // popup.
  HWND owned = Make(b, WS_POPUP, {0, 0, 10, 10}, owner);
  EXPECT_EQ(GetParent(owned), owner);
  DestroyWindow(owner);
  EXPECT_FALSE(IsWindow(owned));
}

TEST_F(Windows, ProceduresChainThroughTheTable) {
  TRecorder inner;
  HWND h = Make(inner);
  struct TOuter {
    WNDPROC Previous;
    int Seen = 0;
    static LRESULT Proc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
      auto o = static_cast<TOuter*>(self);
      if (m == WM_USER) {
        ++o->Seen;
        // Adds 5 to the inner answer, so the result shows that both procedures ran: 10 + 5 = 15.
        return 5 + CallWindowProc(o->Previous, h, m, w, l);
      }
      return CallWindowProc(o->Previous, h, m, w, l);
    }
  } outer;
  inner.Handler = [](HWND, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    if (m == WM_USER) return 10;
    return std::nullopt;
  };
  // Proc forwards each message through Previous, so the replaced procedure has to be stored before
  // the first message arrives.
  outer.Previous = SetWindowProc(h, {&TOuter::Proc, &outer});
  EXPECT_EQ(outer.Previous, inner.AsProc());
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 15);
  EXPECT_EQ(outer.Seen, 1);
  // A WNDPROC is a function together with its object, and both must match; putting the inner pair
  // back hands out the outer one.
  EXPECT_EQ(SetWindowProc(h, outer.Previous), (WNDPROC{&TOuter::Proc, &outer}));
  EXPECT_EQ(SendMessage(h, WM_USER, 0, 0), 10);
  int object = 0;
  // The call returns the object held before, which is null on a new window.
  EXPECT_EQ(SetWindowObject(h, &object), nullptr);
  EXPECT_EQ(GetWindowObject(h), &object);
}

TEST_F(Windows, SetWindowPosAnnouncesTheNewBoundsBeforeItReturns) {
  TRecorder r;
  HWND h = Make(r);
  RECT seen{};
  r.Handler = [&](HWND h, UINT m, WPARAM, LPARAM) -> std::optional<LRESULT> {
    // Reads the bounds from inside the message, which proves that they are already stored when it
    // is sent.
    if (m == WM_WINDOWPOSCHANGED) GetWindowRect(h, seen);
    return std::nullopt;
  };
  // Drops the creation messages, since the whole log is compared below.
  r.Clear();
  ASSERT_TRUE(SetWindowPos(h, HWND{}, 50, 60, 300, 200, SWP_NOZORDER | SWP_NOACTIVATE));
  EXPECT_EQ(seen, (RECT{50, 60, 350, 260}));
  EXPECT_EQ(r.Messages(), (std::vector<UINT>{WM_WINDOWPOSCHANGING, WM_WINDOWPOSCHANGED, WM_SIZE, WM_MOVE}));
  // The frame of a sizeable captioned window: 4 on each side and a 22-pixel caption.
  auto size = r.Of({WM_SIZE})[0];
  // WM_SIZE carries the client size, here 292 by 170, and not the 300 by 200 that was asked for.
  EXPECT_EQ(LOWORD(size.L), 300 - 8);
  EXPECT_EQ(HIWORD(size.L), 200 - 8 - 22);
  auto move = r.Of({WM_MOVE})[0];
  // WM_MOVE carries the client area's corner: 50 + 4 = 54 across and 60 + 4 + 22 = 86 down.
  EXPECT_EQ(GET_X_LPARAM(move.L), 54);
  EXPECT_EQ(GET_Y_LPARAM(move.L), 60 + 4 + 22);
  r.Clear();
  // With SWP_NOSIZE the zero width and height are ignored.
  SetWindowPos(h, HWND{}, 70, 60, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  EXPECT_EQ(r.Count(WM_SIZE), 0u) << "a move alone does not size";
  EXPECT_EQ(r.Count(WM_MOVE), 1u);
}

TEST_F(Windows, ChangingPositionMayBeAlteredWhileChanging) {
  TRecorder r;
  HWND h = Make(r);
  r.Handler = [](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // lParam points at the request itself, so the width written here replaces the 500 before it is
    // applied.
    if (m == WM_WINDOWPOSCHANGING) reinterpret_cast<WINDOWPOS*>(l)->cx = 123;
    return std::nullopt;
  };
  SetWindowPos(h, HWND{}, 0, 0, 500, 500, SWP_NOZORDER);
  RECT b;
  GetWindowRect(h, b);
  EXPECT_EQ(b.Width(), 123);
}

TEST_F(Windows, ShowingMakesTheNativeWindowAndActivates) {
  TRecorder r;
  HWND h = Make(r);
  r.Clear();
  // ShowWindow returns whether the window was visible before, hence false here and true for the
  // hide below.
  EXPECT_FALSE(ShowWindow(h, SW_SHOW));
  auto ids = r.Messages();
  // An id that is not in the log gets the log's length, a position behind every real entry.
  auto pos = [&](UINT m) { return std::find(ids.begin(), ids.end(), m) - ids.begin(); };
  EXPECT_LT(pos(WM_SHOWWINDOW), pos(WM_WINDOWPOSCHANGED));
  EXPECT_LT(pos(WM_WINDOWPOSCHANGED), pos(WM_ACTIVATE));
  EXPECT_EQ(r.Of({WM_SHOWWINDOW})[0].W, 1u);
  EXPECT_TRUE(r.Of({WM_WINDOWPOSCHANGED})[0].L != 0);
  EXPECT_EQ(GetActiveWindow(), h);
  EXPECT_EQ(GetFocus(), h);
  EXPECT_EQ(GetForegroundWindow(), h);
  TNullNativeWindow n;
  ASSERT_TRUE(NullGetNativeWindow(h, n));
  EXPECT_TRUE(n.Visible);
  // The frame comes off 100, 100, 740, 580: 4 at the left, right and bottom, and 4 + 22 = 26 at
  // the top.
  EXPECT_EQ(n.Client, (RECT{104, 126, 736, 576})) << "the native window is the client area";
  EXPECT_TRUE(n.Resizable);
  EXPECT_FALSE(n.Borderless);
  EXPECT_TRUE(ShowWindow(h, SW_HIDE));
  EXPECT_EQ(r.Of({WM_SHOWWINDOW}).back().W, 0u);
  EXPECT_EQ(GetActiveWindow(), HWND{});
  // Hiding keeps the native window and only clears its visible state.
  ASSERT_TRUE(NullGetNativeWindow(h, n));
  EXPECT_FALSE(n.Visible);
}

TEST_F(Windows, ShowWithoutActivationLeavesTheActiveWindow) {
  TRecorder a, b;
  HWND first = Make(a);
  HWND second = Make(b);
  ShowWindow(first, SW_SHOW);
  ShowWindow(second, SW_SHOWNA);
  EXPECT_EQ(GetActiveWindow(), first);
  EXPECT_TRUE(IsWindowVisible(second));
  SetActiveWindow(second);
  // Activation tells both sides: the old window gets WA_INACTIVE and the new one WA_ACTIVE.
  EXPECT_EQ(a.Of({WM_ACTIVATE}).back().W, WA_INACTIVE);
  EXPECT_EQ(b.Of({WM_ACTIVATE}).back().W, WA_ACTIVE);
}

TEST_F(Windows, MaximizeMinimizeAndRestoreKeepTheNormalPlace) {
  TRecorder r;
  HWND h = Make(r);
  ShowWindow(h, SW_SHOW);
  r.Clear();
  ShowWindow(h, SW_MAXIMIZE);
  EXPECT_TRUE(IsZoomed(h));
  RECT b;
  GetWindowRect(h, b);
  EXPECT_EQ(b, (RECT{0, 0, 1920, 1040})) << "the work area";
  // Maximizing must announce one size, not an intermediate one as well.
  ASSERT_EQ(r.Count(WM_SIZE), 1u);
  EXPECT_EQ(r.Of({WM_SIZE})[0].W, SIZE_MAXIMIZED);
  WINDOWPLACEMENT p;
  GetWindowPlacement(h, p);
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMAXIMIZED));
  // The normal rectangle keeps the bounds from before maximizing; the last restore below returns
  // to it.
  EXPECT_EQ(p.rcNormalPosition, (RECT{100, 100, 740, 580}));

  ShowWindow(h, SW_MINIMIZE);
  EXPECT_TRUE(IsIconic(h));
  EXPECT_EQ(r.Of({WM_SIZE}).back().W, SIZE_MINIMIZED);
  GetWindowPlacement(h, p);
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_SHOWMINIMIZED));
  ShowWindow(h, SW_RESTORE);
  EXPECT_TRUE(IsZoomed(h)) << "a window minimized from maximized restores to maximized";
  // The first restore only undid the minimizing, so a second one is needed to leave the maximized
  // state.
  ShowWindow(h, SW_RESTORE);
  EXPECT_FALSE(IsZoomed(h));
  GetWindowRect(h, b);
  EXPECT_EQ(b, (RECT{100, 100, 740, 580}));
  TNullNativeWindow n;
  NullGetNativeWindow(h, n);
  EXPECT_EQ(n.State, 0);
}

TEST_F(Windows, PlacementOfAHiddenWindowIsRecorded) {
  TRecorder r;
  HWND h = Make(r);
  WINDOWPLACEMENT p;
  GetWindowPlacement(h, p);
  EXPECT_EQ(p.showCmd, static_cast<UINT>(SW_HIDE));
  p.rcNormalPosition = {10, 20, 110, 220};
  // A show command in the placement also shows the window, while the rectangle is kept for a later
  // restore.
  p.showCmd = SW_SHOWMAXIMIZED;
  SetWindowPlacement(h, p);
  EXPECT_TRUE(IsZoomed(h));
  EXPECT_TRUE(IsWindowVisible(h));
  GetWindowPlacement(h, p);
  EXPECT_EQ(p.rcNormalPosition, (RECT{10, 20, 110, 220}));
}

TEST_F(Windows, TitleAndTopmostReachTheNativeWindow) {
  TRecorder r;
  HWND h = Make(r);
  ShowWindow(h, SW_SHOW);
  std::u16string seen;
  r.Handler = [&](HWND, UINT m, WPARAM, LPARAM l) -> std::optional<LRESULT> {
    // Copies the text while the message is handled, because lParam is only a pointer to it.
    if (m == WM_SETTEXT) seen = reinterpret_cast<const char16_t*>(l);
    return std::nullopt;
  };
  EXPECT_TRUE(SetWindowText(h, u"Caption \u00e9"));
  EXPECT_EQ(seen, u"Caption \u00e9");
  EXPECT_EQ(GetWindowText(h), u"Caption \u00e9");
  // The length counts UTF-16 units: eight for the word and its space, one for the accented letter.
  EXPECT_EQ(GetWindowTextLength(h), 9);
  // Both NOMOVE and NOSIZE are set, so the zeros are ignored and only the topmost state changes.
  SetWindowPos(h, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  EXPECT_TRUE(GetWindowLong(h, GWL_EXSTYLE) & WS_EX_TOPMOST);
  TNullNativeWindow n;
  NullGetNativeWindow(h, n);
  EXPECT_EQ(n.Title, u"Caption \u00e9");
  EXPECT_TRUE(n.Topmost);
  SetWindowPos(h, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE);
  NullGetNativeWindow(h, n);
  EXPECT_FALSE(n.Topmost);
}

TEST_F(Windows, StyleChangesPassThroughStyleChanging) {
  TRecorder r;
  HWND h = Make(r);
  ShowWindow(h, SW_SHOW);
  r.Handler = [](HWND, UINT m, WPARAM w, LPARAM l) -> std::optional<LRESULT> {
    // Like a form that insists on its thick frame.
    if (m == WM_STYLECHANGING && static_cast<int>(static_cast<intptr_t>(w)) == GWL_STYLE)
      reinterpret_cast<STYLESTRUCT*>(l)->styleNew |= WS_THICKFRAME;
    return std::nullopt;
  };
  // Asks for WS_POPUP alone; the handler adds the thick frame before the style is stored.
  SetWindowLong(h, GWL_STYLE, static_cast<int32_t>(WS_POPUP));
  uint32_t style = static_cast<uint32_t>(GetWindowLong(h, GWL_STYLE));
  EXPECT_EQ(style & ~WS_VISIBLE, WS_POPUP | WS_THICKFRAME);
  EXPECT_TRUE(style & WS_VISIBLE) << "the visible bit follows the window";
  r.Handler = nullptr;
  SetWindowLong(h, GWL_STYLE, static_cast<int32_t>(WS_POPUP));
  // SWP_FRAMECHANGED has the client area worked out again for the new style, without moving or
  // sizing the window.
  SetWindowPos(h, HWND{}, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_FRAMECHANGED);
  RECT c;
  GetClientRect(h, c);
  EXPECT_EQ(c, (RECT{0, 0, 640, 480})) << "a borderless popup is all client";
  TNullNativeWindow n;
  NullGetNativeWindow(h, n);
  EXPECT_TRUE(n.Borderless);
}

TEST_F(Windows, TheDesktopsLaterReportIsPassedOnOnlyWhenItDiffers) {
  TRecorder r;
  // A popup has no frame, so the injected client positions are also the window's own.
  HWND h = Make(r, WS_POPUP);
  ShowWindow(h, SW_SHOW);
  r.Clear();
  NullInjectMoved(h, 100, 100);  // where it already is
  Drain();
  EXPECT_EQ(r.Count(WM_WINDOWPOSCHANGED), 0u);
  NullInjectMoved(h, 130, 90);  // the desktop put it elsewhere
  NullInjectResized(h, 600, 400);
  Drain();
  // One change for the move and one for the resize; the report that matched added none.
  EXPECT_EQ(r.Count(WM_WINDOWPOSCHANGED), 2u);
  EXPECT_EQ(r.Count(WM_MOVE), 1u);
  EXPECT_EQ(r.Count(WM_SIZE), 1u);
  RECT b;
  GetWindowRect(h, b);
  EXPECT_EQ(b, (RECT{130, 90, 730, 490}));
}

TEST_F(Windows, ARealFrameReplacesTheModelOnceTheDesktopReportsIt) {
  TRecorder r;
  HWND h = Make(r);
  ShowWindow(h, SW_SHOW);
  r.Clear();
  NullSetDesktopFrame(h, {2, 30, 2, 2});
  NullInjectMoved(h, 102, 130);  // the outer place stays, the client area shrinks
  Drain();
  RECT b, c;
  GetWindowRect(h, b);
  GetClientRect(h, c);
  EXPECT_EQ(b, (RECT{100, 100, 740, 580}));
  // The reported frame takes 2 + 2 from the width and 30 + 2 from the height: 640 - 4 = 636 and
  // 480 - 32 = 448.
  EXPECT_EQ(c, (RECT{0, 0, 636, 448}));
  // WM_SIZE follows the client area, so it is sent although the outer bounds stay the same.
  ASSERT_EQ(r.Count(WM_SIZE), 1u);
  EXPECT_EQ(LOWORD(r.Of({WM_SIZE})[0].L), 636);
}

}  // namespace
}  // namespace zel::test
