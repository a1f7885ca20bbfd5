// The window table, the main thread's message queue, timers, focus, capture and
// the translation of outside input into messages. Backends feed it through the
// Sink functions; everything else is the same for SDL and the null backend.
#include <algorithm>
#include <cstdlib>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>

#include "platform/win/MessageBox.h"
#include "platform/win/WinAPI.h"
#include "platform/win/WinBackend.h"

namespace zel::platform {
namespace {

using detail::TBackend;

// Shared by the class table and by each window of the class, so a window reaches its class style,
// cursor and background without another lookup.
struct TClassEntry {
  WNDCLASS Cls;
  ATOM Atom = 0;
};

// State of one window, held by shared pointer. A caller may keep the pointer across a message
// whose handler destroys the window; the memory stays valid, but only a fresh Find tells whether
// the window still exists.
struct TWindow {
  HWND Handle{};
  std::shared_ptr<TClassEntry> Class;
  // Starts as the class's procedure; SetWindowProc replaces it for this window alone.
  WNDPROC Proc;
  void* Object = nullptr;
  // Stays 0 until SetWindowLong sets it with GWL_ID.
  int32_t Id = 0;
  // WS_DISABLED is kept out as well. FullStyle puts these bits back from Visible, State and
  // Enabled, so each fact is stored once.
  uint32_t Style = 0;  // without the visible, minimized and maximized bits
  uint32_t ExStyle = 0;
  HWND Parent{};  // of a child window
  HWND Owner{};   // of a top-level window
  std::vector<HWND> Children;  // front first
  std::u16string Text;
  RECT Bounds;  // outer: screen pixels, or the parent's client pixels for a child
  // Where the window returns to from minimized or maximized. It is refreshed from Bounds when the
  // window leaves the normal state.
  RECT Normal;  // the normal-position rectangle
  RECT Frame;   // non-client insets
  // Once set it stays set: Frame then holds insets measured by the backend, and SetWindowPos no
  // longer overwrites them with the model's values from FrameOf.
  bool FrameFromDesktop = false;
  int State = 0;  // 0 normal, 1 minimized, 2 maximized
  // Written when the window is minimized: whether it was maximized at that moment. Restoring then
  // goes to state 2 instead of 0.
  bool RestoreToMaximized = false;
  bool Visible = false;
  bool Enabled = true;
  // The backend holds a native window for this handle. Child windows never get one; they live
  // inside their top-level window.
  bool Native = false;
  // Set as destruction begins, so a DestroyWindow called from a WM_DESTROY handler returns false
  // instead of tearing the window down twice.
  bool Destroying = false;
  // Cleared when the window leaves the table, for code that still holds a pointer to it.
  bool Alive = true;
  bool NeedPaint = false;
  bool Erase = false;
  // Client pixels. One bounding rectangle of what was invalidated, not a list of pieces.
  RECT Update;
  bool SessionNotify = false;

  bool IsChild() const { return (Style & WS_CHILD) != 0; }
};
using PWindow = std::shared_ptr<TWindow>;

// A message from another thread on its way to the main thread. Sender and queue share it: the
// sender sleeps on C until Done is set, and ProcessSent supplies Result. M guards Done and Result
// separately from the system lock.
struct TSent {
  MSG Msg;
  // False for SendNotifyMessage, where nobody waits for Result.
  bool Wait = false;
  std::mutex M;
  std::condition_variable C;
  bool Done = false;
  LRESULT Result = 0;
};

// Window and Id together identify a timer. Nothing is queued when one falls due; TakeMessage
// compares Due with the clock and makes the WM_TIMER on the spot.
struct TTimer {
  HWND Window{};
  uintptr_t Id = 0;
  UINT Interval = 0;
  uint64_t Due = 0;
};

// The last press that could become the first half of a double click. It is cleared once a double
// click is reported, so a third quick press counts as a single one again.
struct TClick {
  HWND Window{};
  int Button = 0;
  uint64_t Time = 0;
  POINT Where;
};

// Frame sizes of the desktop model (96 dpi).
constexpr int kFrame = 4;
constexpr int kDialogFrame = 3;
constexpr int kBorder = 1;
constexpr int kCaption = 22;
constexpr int kToolCaption = 16;
// SetTimer raises shorter intervals to this many milliseconds, so a zero interval cannot make a
// timer due on every look at the queue.
constexpr int kTimerMinimum = 10;
constexpr uint64_t kDoubleClickMs = 500;
// Allowed distance on each axis in either direction; GetSystemMetrics therefore reports twice
// this, 4, as the width and height of the area.
constexpr int kDoubleClickSlop = 2;

// Everything that lives from StartWindowSystem to StopWindowSystem. Active, Focus, Capture and
// Cursor are changed on the main thread alone; what other threads also touch, such as the window
// table and the two message queues, is reached under Lock.
struct TSystem {
  // Not recursive, and Find and Post take it themselves. Hold it only for short table work and
  // never while calling them or sending a message, or the thread blocks on itself.
  std::mutex Lock;
  std::unique_ptr<TBackend> Backend;
  TWindowBackend Kind = TWindowBackend::Null;
  std::thread::id Main;
  std::map<uintptr_t, PWindow> Windows;
  // Holds each top-level window once; MoveToFront and SetWindowPos remove a handle before putting
  // it back elsewhere.
  std::vector<HWND> TopOrder;  // top-level windows, front first
  std::map<std::u16string, std::shared_ptr<TClassEntry>> Classes;  // by lower-case name
  ATOM NextAtom = 0xC000;
  std::vector<std::u16string> Registered;  // lower-case names, index = id - first
  // Messages from other threads, drained by ProcessSent before the posted ones are looked at.
  std::deque<std::shared_ptr<TSent>> Sent;
  std::deque<MSG> Posted;
  // A flag instead of a queued message, so WM_QUIT comes out only after the posted messages that
  // pass the caller's filter.
  bool Quit = false;
  int QuitCode = 0;
  std::vector<TTimer> Timers;
  // Handles go up by 2 and are not reused while the system runs, so a stale handle finds nothing
  // instead of a newer window.
  uintptr_t NextHandle = 0x10010;
  uintptr_t NextTimerId = 1;
  HWND Active{};
  // Active as other threads read it: published by the main thread, which
  // alone changes Active.
  std::atomic<HWND> SharedActive{};
  HWND Focus{};
  HWND Capture{};
  HCURSOR Cursor{static_cast<uintptr_t>(IDC_ARROW)};
  // Key state as input arrives. In each byte 0x80 means down and 1 means toggled.
  uint8_t AsyncKeys[256] = {};
  // Same layout as AsyncKeys, but it changes only when a message is taken from the queue, so a
  // handler sees the keys as they were for its message.
  uint8_t SyncKeys[256] = {};
  // Another key went down while Alt was held. SinkKey uses it to tell a lone tap of Alt from the
  // end of a combination.
  bool AltUsed = false;
  TClick LastClick;
  POINT MousePos;
  bool Locked = false;
  // The first entry is treated as the primary display. Empty is allowed, and the display queries
  // handle it.
  std::vector<detail::TDisplayInfo> Displays;
};

// Set last on start, so a thread that sees true also finds gSys filled in.
std::atomic<bool> gRunning{false};
TSystem* gSys = nullptr;
// Kept outside TSystem, so a hook stays installed across a stop and a new start.
std::atomic<TNativeWindowEndHook> gNativeWindowEndHook{nullptr};
// Separate from the system lock, so the clock also works while no window system runs.
std::mutex gClockLock;
std::function<uint64_t()> gClock;

uint64_t RealClockMs() {
  // Time counts from the first call, which gives about 0. The steady clock does not jump when the
  // system time is set.
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint64_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

// Folds only A to Z. Names that differ in the case of other letters, such as 'Ä' and 'ä', stay
// different.
std::u16string Lower(std::u16string_view s) {
  std::u16string r(s);
  for (auto& c : r)
    if (c >= u'A' && c <= u'Z') c = static_cast<char16_t>(c - u'A' + u'a');
  return r;
}

// Valid only while the system runs; callers check gSys, gRunning or OnMain first.
TSystem& Sys() { return *gSys; }

// The gate for handles: null for the empty handle, for a destroyed window and when no system runs.
// It takes the system lock, so code already holding that lock searches Windows directly.
PWindow Find(HWND h) {
  if (!gSys || IsNone(h)) return nullptr;
  std::lock_guard<std::mutex> g(gSys->Lock);
  auto it = gSys->Windows.find(HandleValue(h));
  if (it == gSys->Windows.end() || !it->second->Alive) return nullptr;
  return it->second;
}

// Also false when no system runs, so this one test covers both conditions for functions bound to
// the main thread.
bool OnMain() { return gSys && std::this_thread::get_id() == gSys->Main; }

// The model's frame for a style, used until the desktop reports a real one. A sizing frame with a
// caption gives side 4 and caption 22, so the insets are {4, 26, 4, 4}.
RECT FrameOf(uint32_t style, uint32_t exStyle) {
  int side = 0;
  // The widest frame is tested first, since a style may carry several of these bits and only one
  // may count.
  if (style & WS_THICKFRAME) side = kFrame;
  else if ((style & WS_DLGFRAME) || (exStyle & WS_EX_DLGMODALFRAME)) side = kDialogFrame;
  else if (style & WS_BORDER) side = kBorder;
  int caption = 0;
  // WS_CAPTION is made of the border and dialog-frame bits, so both must be present; a plain
  // nonzero test would give every bordered window a caption.
  if ((style & WS_CAPTION) == WS_CAPTION) caption = (exStyle & WS_EX_TOOLWINDOW) ? kToolCaption : kCaption;
  return {side, side + caption, side, side};
}

uint32_t FullStyle(const TWindow& w) {
  uint32_t s = w.Style;
  if (w.Visible) s |= WS_VISIBLE;
  if (w.State == 1) s |= WS_MINIMIZE;
  if (w.State == 2) s |= WS_MAXIMIZE;
  if (!w.Enabled) s |= WS_DISABLED;
  return s;
}

// Screen position of the client area, found by adding up the parents' client origins. A top-level
// window at (100, 100) with insets left 4 and top 26 gives (104, 126); a frameless child at (10,
// 20) in it gives (114, 146).
POINT ClientOrigin(const TWindow& w) {
  POINT p{w.Bounds.left + w.Frame.left, w.Bounds.top + w.Frame.top};
  if (w.IsChild()) {
    if (auto parent = Find(w.Parent)) {
      POINT o = ClientOrigin(*parent);
      p.x += o.x;
      p.y += o.y;
    }
  }
  return p;
}

// Never negative, even when the window is smaller than its frame. An outer 200 by 100 with insets
// {4, 26, 4, 4} leaves 192 by 70.
SIZE ClientSize(const TWindow& w) {
  return {std::max(0, w.Bounds.Width() - w.Frame.left - w.Frame.right),
          std::max(0, w.Bounds.Height() - w.Frame.top - w.Frame.bottom)};
}

// A child's Bounds are relative to the parent's client area, so that origin is added; a top-level
// window's are screen pixels already.
RECT ScreenRect(const TWindow& w) {
  RECT r = w.Bounds;
  if (w.IsChild()) {
    if (auto parent = Find(w.Parent)) {
      POINT o = ClientOrigin(*parent);
      r = {r.left + o.x, r.top + o.y, r.right + o.x, r.bottom + o.y};
    }
  }
  return r;
}

// Backends deal in client rectangles on screen, while the window table stores outer ones; this
// converts between them.
RECT NativeClient(const TWindow& w) {
  POINT o = ClientOrigin(w);
  SIZE s = ClientSize(w);
  return {o.x, o.y, o.x + s.cx, o.y + s.cy};
}

// A child counts as visible only when its whole chain of parents is, whatever its own flag says.
bool VisibleTree(const TWindow& w) {
  if (!w.Visible) return false;
  if (w.IsChild()) {
    auto parent = Find(w.Parent);
    return parent && VisibleTree(*parent);
  }
  return true;
}

HWND TopLevelOf(HWND h) {
  auto w = Find(h);
  while (w && w->IsChild()) {
    auto p = Find(w->Parent);
    // A broken chain ends the climb at the last window found.
    if (!p) break;
    w = p;
  }
  return w ? w->Handle : HWND{};
}

// True for the window itself too. Only parent links are followed, so an owned top-level window is
// not a descendant of its owner.
bool IsDescendant(HWND ancestor, HWND h) {
  for (auto w = Find(h); w; w = w->IsChild() ? Find(w->Parent) : nullptr)
    if (w->Handle == ancestor) return true;
  return false;
}

LRESULT CallProc(const PWindow& w, UINT m, WPARAM wp, LPARAM lp) {
  // Taken by value first, so a handler that swaps the procedure through SetWindowProc does not
  // change the call already under way.
  WNDPROC p = w->Proc;
  if (!p.Fn) return DefWindowProc(w->Handle, m, wp, lp);
  return p.Fn(p.Self, w->Handle, m, wp, lp);
}

// Runs the procedure at once on the calling thread, without holding a lock. The handler may
// destroy windows, this one included, which is why callers repeat Find before they go on.
LRESULT SendNow(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  auto w = Find(h);
  if (!w) return 0;
  return CallProc(w, m, wp, lp);
}

void WakeIfOther() {
  // The main thread needs no wake: it looks at the queues itself before it waits in Pump.
  if (!OnMain() && gSys && gSys->Backend) gSys->Backend->Wake();
}

// The caller holds the system lock.
void PostLocked(const MSG& m) { Sys().Posted.push_back(m); }

// The time stamp is taken when the message is posted, not when it is read.
void Post(HWND h, UINT message, WPARAM wp, LPARAM lp, POINT pt = {}) {
  MSG m{h, message, wp, lp, static_cast<uint32_t>(WindowClockMs()), pt};
  {
    // The scope ends before the wake, so the main thread does not wake only to block on this lock.
    std::lock_guard<std::mutex> g(Sys().Lock);
    PostLocked(m);
  }
  WakeIfOther();
}

// The result points into the caller's vector, not into the shared list, so it stays valid when the
// displays change on another report.
const detail::TDisplayInfo* PrimaryDisplay(std::vector<detail::TDisplayInfo>& copy) {
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    copy = Sys().Displays;
  }
  return copy.empty() ? nullptr : &copy[0];
}

// Picks the display holding the centre of the rectangle: (100, 100) to (500, 300) is judged by
// (300, 200). A centre off every display falls back to the first display.
RECT WorkAreaFor(const RECT& bounds) {
  std::vector<detail::TDisplayInfo> d;
  PrimaryDisplay(d);
  if (d.empty()) return bounds;
  POINT c{(bounds.left + bounds.right) / 2, (bounds.top + bounds.bottom) / 2};
  for (auto& x : d)
    if (x.Bounds.Contains(c)) return x.Work;
  return d[0].Work;
}

void MoveToFront(HWND h) {
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto& o = Sys().TopOrder;
  // Removed before it is inserted, so the handle stands in the list only once.
  o.erase(std::remove(o.begin(), o.end(), h), o.end());
  o.insert(o.begin(), h);
}

// --- native windows ---

detail::TNativeWindowState NativeStateOf(const TWindow& w) {
  return {NativeClient(w), w.Text, FullStyle(w), w.ExStyle, !IsNone(w.Owner)};
}

// Native windows are made on first need, when a top-level window is shown or MakeNativeWindowOf
// asks. Further calls do nothing.
void EnsureNative(const PWindow& w) {
  if (w->Native || w->IsChild()) return;
  // Set before the backend is called, so a nested call during creation returns at the check above
  // instead of making a second window.
  w->Native = true;
  Sys().Backend->CreateNative(w->Handle, NativeStateOf(*w));
  RECT f;
  // From here the real insets replace the estimate; Bounds stay, so the client size may differ
  // from the one computed before.
  if (Sys().Backend->NativeFrame(w->Handle, f)) {
    w->FrameFromDesktop = true;
    w->Frame = f;
  }
}

void PushNativeBounds(const PWindow& w) {
  // Skipped while minimized or maximized, where Bounds are not a place the desktop should give a
  // normal window.
  if (w->Native && w->State == 0) Sys().Backend->SetNativeBounds(w->Handle, NativeClient(*w));
}

// --- activation, focus, capture ---

void ActivateInternal(HWND h, bool fromDesktop) {
  HWND old = Sys().Active;
  if (old == h) return;
  // Changed before any message goes out, so handlers that ask for the active window get the new
  // one, and a nested activation of the same window ends at the check above.
  Sys().Active = h;
  Sys().SharedActive.store(h, std::memory_order_release);
  // The old window is told first, with the new handle; the new one is told afterwards, with the
  // old handle.
  if (!IsNone(old) && Find(old)) {
    SendNow(old, WM_NCACTIVATE, 0, 0);
    SendNow(old, WM_ACTIVATE, WA_INACTIVE, static_cast<LPARAM>(HandleValue(h)));
  }
  if (!IsNone(h)) {
    MoveToFront(h);
    SendNow(h, WM_NCACTIVATE, 1, 0);
    // DefWindowProc answers this by focusing the window, so focus normally follows activation.
    SendNow(h, WM_ACTIVATE, WA_ACTIVE, static_cast<LPARAM>(HandleValue(old)));
    auto w = Find(h);
    // The desktop is asked only when the change started in the program. When it came from the
    // desktop, asking again would echo its own report.
    if (!fromDesktop && w && w->Native && w->Visible) Sys().Backend->ActivateNative(h);
  } else if (!IsNone(Sys().Focus)) {
    // With no active window left, no window keeps the keyboard focus.
    SetFocus(HWND{});
  }
}

void ReleaseCaptureOf(HWND h) {
  // Covers a capture held by any descendant, since hiding or destroying the window takes its
  // children along.
  if (!IsNone(Sys().Capture) && IsDescendant(h, Sys().Capture)) ReleaseCapture();
}

// --- window state changes, each announced before the call returns ---

void SendPosChanged(const PWindow& w, UINT flags, HWND after = HWND{}) {
  // The structure lives on this stack, so handlers may use the pointer only during the message.
  // Where SWP_NOSIZE or SWP_NOMOVE is absent, DefWindowProc derives WM_SIZE or WM_MOVE from it.
  RECT r = w->Bounds;
  WINDOWPOS wp{w->Handle, after, r.left, r.top, r.Width(), r.Height(), flags};
  SendNow(w->Handle, WM_WINDOWPOSCHANGED, 0, reinterpret_cast<LPARAM>(&wp));
}

void ApplyState(const PWindow& w, int state) {
  // Bounds are the normal position only in state 0. Going from maximized to minimized must not
  // overwrite Normal with the work area.
  if (w->State == 0) w->Normal = w->Bounds;
  // Reads the old state, so it has to come before the assignment below.
  if (state == 1) w->RestoreToMaximized = w->State == 2;
  w->State = state;
  // A minimized window keeps its normal rectangle as Bounds; the state, not the size, says that it
  // is minimized.
  if (state == 2) w->Bounds = WorkAreaFor(w->Normal);
  else w->Bounds = w->Normal;
}

// Marks the whole client area of the window and its descendants. Hidden ones are marked too, and
// FindPaint passes over them until they are visible.
void InvalidateTree(const PWindow& w) {
  w->NeedPaint = true;
  SIZE s = ClientSize(*w);
  w->Update = {0, 0, s.cx, s.cy};
  w->Erase = true;
  for (HWND c : w->Children)
    if (auto cw = Find(c)) InvalidateTree(cw);
}

// Tears down a window and its children. The parent hears WM_DESTROY before its children and
// WM_NCDESTROY after they are gone. The argument must be the caller's own pointer, not the one in
// the table, because the table entry is erased at the end.
void DestroyTree(const PWindow& w) {
  // Needed here as well as in DestroyWindow, because children arrive without passing through it.
  w->Destroying = true;
  SendNow(w->Handle, WM_DESTROY, 0, 0);
  // A copy, since each child removes itself from the parent's list while this loop runs.
  auto children = w->Children;
  for (HWND c : children)
    if (auto cw = Find(c)) DestroyTree(cw);
  SendNow(w->Handle, WM_NCDESTROY, 0, 0);
  // The native window outlives the messages, so handlers can still release what draws into it.
  if (w->Native) {
    Sys().Backend->DestroyNative(w->Handle);
    w->Native = false;
  }
  // The lock is held from here to the end, so other threads see the window either whole or gone.
  // No message may be sent below this point.
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto& t = Sys().Timers;
  t.erase(std::remove_if(t.begin(), t.end(), [&](const TTimer& x) { return x.Window == w->Handle; }), t.end());
  auto& o = Sys().TopOrder;
  o.erase(std::remove(o.begin(), o.end(), w->Handle), o.end());
  if (w->IsChild()) {
    auto it = Sys().Windows.find(HandleValue(w->Parent));
    if (it != Sys().Windows.end()) {
      auto& ch = it->second->Children;
      ch.erase(std::remove(ch.begin(), ch.end(), w->Handle), ch.end());
    }
  }
  // Cleared along with the table entry: holders of the pointer check the flag, holders of the
  // handle go through Find.
  w->Alive = false;
  Sys().Windows.erase(HandleValue(w->Handle));
}

// --- the queue ---

void ProcessSent() {
  // Takes one message at a time, so a handler that runs a nested message loop can drain the rest
  // without any being handled twice.
  for (;;) {
    std::shared_ptr<TSent> s;
    {
      // Released before the handler runs, because the handler may send, post or look up windows.
      std::lock_guard<std::mutex> g(Sys().Lock);
      if (Sys().Sent.empty()) return;
      s = Sys().Sent.front();
      Sys().Sent.pop_front();
    }
    // If the window has gone meanwhile this gives 0, and a waiting sender is still let go below.
    LRESULT r = SendNow(s->Msg.hwnd, s->Msg.message, s->Msg.wParam, s->Msg.lParam);
    if (s->Wait) {
      std::lock_guard<std::mutex> g(s->M);
      s->Result = r;
      s->Done = true;
      s->C.notify_all();
    }
  }
}

// Undoes SinkKey's merging: messages name VK_SHIFT, VK_CONTROL or VK_MENU, and the side is
// recovered from the key data.
uint8_t SpecificKey(const MSG& m) {
  uint8_t vk = static_cast<uint8_t>(m.wParam);
  uint32_t data = static_cast<uint32_t>(m.lParam);
  bool ext = (data & KF_EXTENDED_BIT) != 0;
  uint8_t scan = static_cast<uint8_t>(data >> 16);
  // The right Shift is not an extended key, so its scan code 0x36 is what tells it apart; Control
  // and Alt use the extended bit.
  if (vk == VK_SHIFT) return scan == 0x36 ? VK_RSHIFT : VK_LSHIFT;
  if (vk == VK_CONTROL) return ext ? VK_RCONTROL : VK_LCONTROL;
  if (vk == VK_MENU) return ext ? VK_RMENU : VK_LMENU;
  return vk;
}

void SetKey(uint8_t* keys, uint8_t vk, bool down) {
  // Lock keys flip their toggle on the change from up to down. The test needs the old 0x80 bit, so
  // it comes before the next line; auto-repeat leaves the toggle alone.
  if (down && !(keys[vk] & 0x80) && (vk == VK_CAPITAL || vk == VK_NUMLOCK || vk == VK_SCROLL)) keys[vk] ^= 1;
  keys[vk] = static_cast<uint8_t>(down ? (keys[vk] | 0x80) : (keys[vk] & ~0x80));
  // Derives the side-neutral key from its two sides: with both Shifts held, releasing the left one
  // leaves VK_SHIFT down until the right one goes too.
  auto pair = [&](uint8_t generic, uint8_t l, uint8_t r) {
    bool d = (keys[l] | keys[r]) & 0x80;
    keys[generic] = static_cast<uint8_t>(d ? (keys[generic] | 0x80) : (keys[generic] & ~0x80));
  };
  pair(VK_SHIFT, VK_LSHIFT, VK_RSHIFT);
  pair(VK_CONTROL, VK_LCONTROL, VK_RCONTROL);
  pair(VK_MENU, VK_LMENU, VK_RMENU);
}

// GetKeyState follows the messages as they are taken from the queue.
void TrackSyncState(const MSG& m) {
  std::lock_guard<std::mutex> g(Sys().Lock);
  uint8_t* k = Sys().SyncKeys;
  switch (m.message) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      SetKey(k, SpecificKey(m), true);
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      SetKey(k, SpecificKey(m), false);
      break;
    case WM_MOUSEMOVE:
    case WM_LBUTTONDOWN:
    case WM_LBUTTONUP:
    case WM_LBUTTONDBLCLK:
    case WM_RBUTTONDOWN:
    case WM_RBUTTONUP:
    case WM_RBUTTONDBLCLK:
    case WM_MBUTTONDOWN:
    case WM_MBUTTONUP:
    case WM_MBUTTONDBLCLK:
      // The wParam flags were recorded when the message was posted, so the buttons here match the
      // message even if they have changed since.
      SetKey(k, VK_LBUTTON, m.wParam & MK_LBUTTON);
      SetKey(k, VK_RBUTTON, m.wParam & MK_RBUTTON);
      SetKey(k, VK_MBUTTON, m.wParam & MK_MBUTTON);
      break;
    default:
      break;
  }
}

PWindow FindPaint(HWND filter) {
  // The pointers are copied out first because VisibleTree and IsDescendant call Find, which needs
  // the lock. The table is ordered by handle, so of several windows waiting to paint the oldest is
  // served first.
  std::vector<PWindow> all;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    for (auto& [k, w] : Sys().Windows) all.push_back(w);
  }
  for (auto& w : all)
    if (w->Alive && w->NeedPaint && VisibleTree(*w) &&
        (IsNone(filter) || w->Handle == filter || IsDescendant(filter, w->Handle)))
      return w;
  return nullptr;
}

// Quit stands apart because GetMessage returns false for it, while PeekMessage returns true for
// both kinds.
enum class TGet { None, Message, Quit };

// Looks for the next message by urgency: posted, then quit, then paint, then timers. On None,
// waitMs holds the time to the next matching timer, or -1 when there is none.
TGet TakeMessage(MSG& msg, HWND filter, UINT first, UINT last, bool remove, int& waitMs) {
  uint64_t now = WindowClockMs();
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    auto& q = Sys().Posted;
    for (auto it = q.begin(); it != q.end(); ++it) {
      // Filtering by window looks up the table, so check the id range first.
      if (!(first == 0 && last == 0) && (it->message < first || it->message > last)) continue;
      // A filter window also admits messages for its descendants. The climb searches the table
      // directly, since Find would take the lock already held here.
      if (!IsNone(filter) && it->hwnd != filter) {
        auto wit = Sys().Windows.find(HandleValue(it->hwnd));
        bool inside = false;
        for (PWindow w = wit == Sys().Windows.end() ? nullptr : wit->second; w;) {
          if (w->Handle == filter) {
            inside = true;
            break;
          }
          if (!w->IsChild()) break;
          auto pit = Sys().Windows.find(HandleValue(w->Parent));
          w = pit == Sys().Windows.end() ? nullptr : pit->second;
        }
        if (!inside) continue;
      }
      msg = *it;
      if (remove) q.erase(it);
      // A WM_QUIT that was posted like an ordinary message ends the loop just as the flag does.
      return msg.message == WM_QUIT ? TGet::Quit : TGet::Message;
    }
    // No filter applies to quitting. Peeking without removal leaves the flag set, so the quit is
    // seen again.
    if (Sys().Quit) {
      msg = MSG{HWND{}, WM_QUIT, static_cast<WPARAM>(Sys().QuitCode), 0, static_cast<uint32_t>(now), {}};
      if (remove) Sys().Quit = false;
      return TGet::Quit;
    }
  }
  // The lock is free at this point because FindPaint takes it itself.
  if (auto w = FindPaint(filter)) {
    msg = MSG{w->Handle, WM_PAINT, 0, 0, static_cast<uint32_t>(now), {}};
    // Nothing is removed for a paint: the window stays marked until BeginPaint or ValidateRect
    // clears it, and until then the message keeps coming.
    return TGet::Message;
  }
  std::lock_guard<std::mutex> g(Sys().Lock);
  waitMs = -1;
  for (auto& t : Sys().Timers) {
    bool inRange = (first == 0 && last == 0) || (WM_TIMER >= first && WM_TIMER <= last);
    if (!inRange || (!IsNone(filter) && t.Window != filter)) continue;
    if (t.Due <= now) {
      msg = MSG{t.Window, WM_TIMER, t.Id, 0, static_cast<uint32_t>(now), {}};
      // Counted from now, not from the missed time, so late ticks collapse into one: interval 100,
      // due at 1000, taken at 1350, gives the next at 1450.
      if (remove) t.Due = now + t.Interval;
      return TGet::Message;
    }
    // Capped at 2^30 so that a distant timer still fits in an int.
    int w = static_cast<int>(std::min<uint64_t>(t.Due - now, 1u << 30));
    if (waitMs < 0 || w < waitMs) waitMs = w;
  }
  return TGet::None;
}

// The shared loop of GetMessage and PeekMessage. Messages sent by other threads go first, then
// outside events are let in, and only then is the queue searched.
TGet GetOrPeek(MSG& msg, HWND filter, UINT first, UINT last, bool remove, bool wait) {
  if (!OnMain()) return TGet::None;
  for (;;) {
    ProcessSent();
    Sys().Backend->Pump(0);
    // Repeated because other threads may have sent something while the backend was delivering
    // events.
    ProcessSent();
    int waitMs = -1;
    TGet r = TakeMessage(msg, filter, first, last, remove, waitMs);
    if (r != TGet::None) {
      // Only a removed message moves the synchronous key state. A peek that leaves the message
      // would otherwise apply it twice.
      if (remove) TrackSyncState(msg);
      return r;
    }
    if (!wait) return TGet::None;
    // Sleeps until an outside event, a wake from another thread or the next timer, then starts
    // over, since waking alone does not mean that a message passes the filter.
    Sys().Backend->Pump(waitMs);
  }
}

// --- input ---

uint32_t MouseKeys() {
  // Takes no lock itself: SinkWheel calls it with the system lock already held.
  const uint8_t* k = Sys().AsyncKeys;
  uint32_t f = 0;
  if (k[VK_LBUTTON] & 0x80) f |= MK_LBUTTON;
  if (k[VK_RBUTTON] & 0x80) f |= MK_RBUTTON;
  if (k[VK_MBUTTON] & 0x80) f |= MK_MBUTTON;
  if (k[VK_XBUTTON1] & 0x80) f |= MK_XBUTTON1;
  if (k[VK_XBUTTON2] & 0x80) f |= MK_XBUTTON2;
  if (k[VK_SHIFT] & 0x80) f |= MK_SHIFT;
  if (k[VK_CONTROL] & 0x80) f |= MK_CONTROL;
  return f;
}

// Descends level by level. Children are stored front first, so the first visible one containing
// the point is the one on top there.
PWindow DeepestAt(PWindow w, POINT screen) {
  for (;;) {
    PWindow next;
    for (HWND c : w->Children) {
      auto cw = Find(c);
      if (cw && cw->Visible && ScreenRect(*cw).Contains(screen)) {
        next = cw;
        break;
      }
    }
    if (!next) return w;
    w = next;
  }
}

HWND KeyTarget(HWND top) {
  HWND f = Sys().Focus;
  // Focus wins only inside the window that got the input; otherwise the input goes to that window
  // itself, and without one to the active window.
  if (!IsNone(f) && Find(f) && (IsNone(top) || IsDescendant(top, f))) return f;
  if (!IsNone(top) && Find(top)) return top;
  return Sys().Active;
}

void SetCursorFor(const PWindow& target, POINT screen, UINT mouseMsg) {
  // Asks the window which part was hit and passes the answer on, so WM_SETCURSOR can choose by
  // area. Both handlers may destroy the window; callers check it again before posting.
  LRESULT hit = SendNow(target->Handle, WM_NCHITTEST, 0, MAKELPARAM(screen.x, screen.y));
  SendNow(target->Handle, WM_SETCURSOR, HandleValue(target->Handle), MAKELPARAM(static_cast<int32_t>(hit), mouseMsg));
}

// The window a mouse event of a native window goes to, and the point on screen.
PWindow MouseTarget(HWND window, POINT client, POINT& screen) {
  auto top = Find(window);
  if (!top) return nullptr;
  POINT o = ClientOrigin(*top);
  screen = {o.x + client.x, o.y + client.y};
  // Recorded even while the mouse is captured; SinkKey and SinkText stamp their messages with it.
  Sys().MousePos = screen;
  // A captured mouse belongs to that window wherever the pointer is, so the search by position is
  // skipped.
  if (auto cap = Find(Sys().Capture)) return cap;
  return DeepestAt(top, screen);
}

void PostMouse(const PWindow& target, UINT message, POINT screen) {
  // Converted to the target's own client pixels. With a captured mouse they can be negative:
  // screen x 90 against an origin of 104 gives -14.
  POINT o = ClientOrigin(*target);
  Post(target->Handle, message, MouseKeys(), MAKELPARAM(screen.x - o.x, screen.y - o.y), screen);
}

int MouseVk(int button) {
  switch (button) {
    case 1: return VK_LBUTTON;
    case 2: return VK_RBUTTON;
    case 3: return VK_MBUTTON;
    case 4: return VK_XBUTTON1;
    case 5: return VK_XBUTTON2;
    // 0 is no key, which makes SinkMouseButton drop the event.
    default: return 0;
  }
}

}  // namespace

// ===== life cycle =====

bool StartWindowSystem(TWindowBackend backend) {
  if (gRunning) return false;
  // Made before any global state, so a backend that fails to start leaves everything as it was.
  std::unique_ptr<TBackend> b = backend == TWindowBackend::Sdl ? detail::CreateSdlBackend() : detail::CreateNullBackend();
  if (!b) return false;
  gSys = new TSystem;
  gSys->Kind = backend;
  gSys->Main = std::this_thread::get_id();
  // Asked for while b still owns the backend; the next line moves it away.
  gSys->Displays = b->Displays();
  gSys->Backend = std::move(b);
  gRunning = true;
  return true;
}

void StopWindowSystem() {
  if (!gRunning) return;
  TSystem* s = gSys;
  // Windows still alive go without messages: their objects may be gone.
  std::vector<PWindow> all;
  // Native windows are destroyed from this copy while the table is still whole and the lock is
  // free, so the end hook can run.
  for (auto& [k, w] : s->Windows) all.push_back(w);
  for (auto& w : all)
    if (w->Native) s->Backend->DestroyNative(w->Handle);
  {
    std::lock_guard<std::mutex> g(s->Lock);
    for (auto& w : all) w->Alive = false;
    s->Windows.clear();
    // Senders blocked in SendMessage are released here. Their Result is still 0, which becomes
    // their return value.
    for (auto& sent : s->Sent) {
      std::lock_guard<std::mutex> g2(sent->M);
      sent->Done = true;
      sent->C.notify_all();
    }
    s->Sent.clear();
    s->Posted.clear();
  }
  gRunning = false;
  // The backend goes while gSys is still set, so calls it makes during its shutdown still find the
  // system.
  s->Backend.reset();
  gSys = nullptr;
  delete s;
}

bool WindowSystemRunning() { return gRunning; }
TWindowBackend ActiveWindowBackend() { return gSys ? gSys->Kind : TWindowBackend::Null; }
std::string WindowDriverName() { return gSys && gSys->Backend ? gSys->Backend->DriverName() : std::string(); }
std::thread::id GetMainThreadId() { return gSys ? gSys->Main : std::thread::id(); }
bool IsMainThread() { return OnMain(); }

uint64_t WindowClockMs() {
  // The replacement clock runs with this lock held, so it must not itself call WindowClockMs or
  // SetWindowClock.
  std::lock_guard<std::mutex> g(gClockLock);
  return gClock ? gClock() : RealClockMs();
}

void SetWindowClock(std::function<uint64_t()> clock) {
  std::lock_guard<std::mutex> g(gClockLock);
  gClock = std::move(clock);
}

detail::TBackend* detail::CurrentBackend() { return gSys ? gSys->Backend.get() : nullptr; }

// ===== classes =====

ATOM RegisterClass(const WNDCLASS& cls) {
  // 0 is the failure value: no system, an empty name, or a name already taken in any ASCII case.
  if (!gSys || cls.lpszClassName.empty()) return 0;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto key = Lower(cls.lpszClassName);
  if (Sys().Classes.count(key)) return 0;
  auto e = std::make_shared<TClassEntry>();
  e->Cls = cls;
  e->Atom = Sys().NextAtom++;
  Sys().Classes[key] = e;
  return e->Atom;
}

bool UnregisterClass(std::u16string_view name) {
  if (!gSys) return false;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto it = Sys().Classes.find(Lower(name));
  if (it == Sys().Classes.end()) return false;
  // Windows hold the entry by pointer, so comparing pointers is enough to find the ones using it.
  for (auto& [k, w] : Sys().Windows)
    if (w->Class == it->second) return false;  // windows of the class still exist
  Sys().Classes.erase(it);
  return true;
}

bool GetClassInfo(std::u16string_view name, WNDCLASS& cls) {
  if (!gSys) return false;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto it = Sys().Classes.find(Lower(name));
  if (it == Sys().Classes.end()) return false;
  cls = it->second->Cls;
  return true;
}

// ===== windows =====

HWND CreateWindowEx(uint32_t exStyle, std::u16string_view className, std::u16string_view windowName,
                    uint32_t style, int32_t x, int32_t y, int32_t width, int32_t height, HWND parent,
                    void* createParam) {
  // Creation enters the window in the table, sends the creation messages, then reports size and
  // position, and shows it last. Any handler may destroy the window on the way, in which case the
  // empty handle is returned.
  if (!OnMain()) return HWND{};
  auto w = std::make_shared<TWindow>();
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    auto it = Sys().Classes.find(Lower(className));
    if (it == Sys().Classes.end()) return HWND{};
    // A child without a living parent is refused, while a top-level window whose owner is unknown
    // is simply made without one.
    if (style & WS_CHILD) {
      auto pit = Sys().Windows.find(HandleValue(parent));
      if (pit == Sys().Windows.end()) return HWND{};
      w->Parent = parent;
    } else if (!IsNone(parent) && Sys().Windows.count(HandleValue(parent))) {
      w->Owner = parent;
    }
    w->Handle = HWND{Sys().NextHandle};
    Sys().NextHandle += 2;
    w->Class = it->second;
    w->Proc = it->second->Cls.lpfnWndProc;
    w->Style = style & ~(WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED);
    w->Enabled = !(style & WS_DISABLED);
    w->ExStyle = exStyle;
    w->Text = std::u16string(windowName);
    // Negative sizes count as zero, so right and bottom never lie before left and top.
    w->Bounds = {x, y, x + std::max(0, width), y + std::max(0, height)};
    w->Normal = w->Bounds;
    w->Frame = FrameOf(style, exStyle);
    // Entered before the first message, since the handlers already use the handle.
    Sys().Windows[HandleValue(w->Handle)] = w;
    if (w->IsChild()) {
      auto& ch = Sys().Windows[HandleValue(parent)]->Children;
      // New windows go in front of their siblings.
      ch.insert(ch.begin(), w->Handle);
    } else {
      Sys().TopOrder.insert(Sys().TopOrder.begin(), w->Handle);
    }
  }
  HWND h = w->Handle;
  std::u16string cname(className);
  // The pointers are valid only during the two creation messages. The class name is copied because
  // a string view need not end in a zero.
  CREATESTRUCT cs{createParam, parent, height, width, y, x, style, w->Text.c_str(), cname.c_str(), exStyle};
  // An answer of 0 cancels creation. The window was never shown or activated by this function, so
  // the tree is taken down without DestroyWindow's other steps.
  if (!SendNow(h, WM_NCCREATE, 0, reinterpret_cast<LPARAM>(&cs))) {
    if (auto still = Find(h)) DestroyTree(still);
    return HWND{};
  }
  if (SendNow(h, WM_CREATE, 0, reinterpret_cast<LPARAM>(&cs)) == -1) {
    DestroyWindow(h);
    return HWND{};
  }
  // The shared pointer would still be readable, so only a new lookup shows that a handler
  // destroyed the window.
  if (!Find(h)) return HWND{};
  SIZE s = ClientSize(*w);
  SendNow(h, WM_SIZE, SIZE_RESTORED, MAKELPARAM(s.cx, s.cy));
  // WM_MOVE gives a child's position in the parent's client area but a top-level window's in
  // screen pixels.
  POINT o = w->IsChild() ? POINT{w->Bounds.left + w->Frame.left, w->Bounds.top + w->Frame.top} : ClientOrigin(*w);
  SendNow(h, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
  if (!Find(h)) return HWND{};
  int cmd = (style & WS_MAXIMIZE) ? SW_SHOWMAXIMIZED : (style & WS_MINIMIZE) ? SW_SHOWMINIMIZED : SW_SHOW;
  // A window that starts hidden only records a minimized or maximized state; no native window is
  // made for it here.
  if (style & WS_VISIBLE) ShowWindow(h, cmd);
  else if (style & (WS_MAXIMIZE | WS_MINIMIZE)) ApplyState(w, cmd == SW_SHOWMAXIMIZED ? 2 : 1);
  return h;
}

bool DestroyWindow(HWND h) {
  if (!OnMain()) return false;
  auto w = Find(h);
  // The flag stops a second call from a handler while the first is still at work.
  if (!w || w->Destroying) return false;
  w->Destroying = true;
  std::vector<HWND> owned;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    // Handles are collected under the lock and destroyed after it is released, because destruction
    // sends messages.
    for (auto& [k, x] : Sys().Windows)
      if (x->Owner == h && x->Alive) owned.push_back(x->Handle);
  }
  // Owned windows go before their owner, which is still complete while they do.
  for (HWND o : owned) DestroyWindow(o);
  if (w->Visible && !w->IsChild()) {
    w->Visible = false;
    if (w->Native) Sys().Backend->SetNativeVisible(h, false);
    SendPosChanged(w, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  }
  // Capture, focus and activation are given up while the window can still receive the messages
  // this causes; DestroyTree comes last.
  ReleaseCaptureOf(h);
  if (!IsNone(Sys().Focus) && IsDescendant(h, Sys().Focus)) SetFocus(HWND{});
  if (Sys().Active == h) ActivateInternal(HWND{}, false);
  DestroyTree(w);
  return true;
}

bool IsWindow(HWND h) { return Find(h) != nullptr; }

bool IsChild(HWND parent, HWND h) { return h != parent && IsDescendant(parent, h); }

HWND GetParent(HWND h) {
  auto w = Find(h);
  if (!w) return HWND{};
  return w->IsChild() ? w->Parent : w->Owner;
}

HWND SetParent(HWND h, HWND parent) {
  if (!OnMain()) return HWND{};
  auto w = Find(h);
  auto p = Find(parent);
  // A parent inside the window's own tree would close a loop, and the climbs through parents, as
  // in IsDescendant, would never end.
  if (!w || !w->IsChild() || !p || IsDescendant(h, parent)) return HWND{};
  HWND old = w->Parent;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto oit = Sys().Windows.find(HandleValue(old));
  if (oit != Sys().Windows.end()) {
    auto& ch = oit->second->Children;
    ch.erase(std::remove(ch.begin(), ch.end(), h), ch.end());
  }
  // The window comes in front of its new siblings. Bounds keep their numbers, which now count from
  // the new parent's client area.
  p->Children.insert(p->Children.begin(), h);
  w->Parent = parent;
  return old;
}

WNDPROC GetWindowProc(HWND h) {
  auto w = Find(h);
  return w ? w->Proc : WNDPROC{};
}

// Returns an empty procedure on failure. CallWindowProc takes an empty one as DefWindowProc, so
// the returned value can be chained to either way.
WNDPROC SetWindowProc(HWND h, WNDPROC proc) {
  auto w = Find(h);
  if (!w || !OnMain()) return WNDPROC{};
  WNDPROC old = w->Proc;
  w->Proc = proc;
  return old;
}

int32_t GetWindowLong(HWND h, int index) {
  auto w = Find(h);
  if (!w) return 0;
  switch (index) {
    case GWL_STYLE: return static_cast<int32_t>(FullStyle(*w));
    case GWL_EXSTYLE: return static_cast<int32_t>(w->ExStyle);
    case GWL_ID: return w->Id;
    default: return 0;
  }
}

int32_t SetWindowLong(HWND h, int index, int32_t value) {
  auto w = Find(h);
  if (!w || !OnMain()) return 0;
  // The id is no style, so it changes without the two style messages.
  if (index == GWL_ID) {
    int32_t old = w->Id;
    w->Id = value;
    return old;
  }
  if (index != GWL_STYLE && index != GWL_EXSTYLE) return 0;
  uint32_t old = index == GWL_STYLE ? FullStyle(*w) : w->ExStyle;
  STYLESTRUCT ss{old, static_cast<uint32_t>(value)};
  // The handler may edit styleNew through the pointer; what it leaves there is what gets stored.
  SendNow(h, WM_STYLECHANGING, static_cast<WPARAM>(static_cast<intptr_t>(index)), reinterpret_cast<LPARAM>(&ss));
  if (!Find(h)) return 0;
  if (index == GWL_STYLE) {
    // The visible, minimized and maximized bits follow the window's state, and
    // a window stays a child or a top-level window.
    uint32_t keep = WS_VISIBLE | WS_MINIMIZE | WS_MAXIMIZE | WS_DISABLED | WS_CHILD;
    w->Style = (ss.styleNew & ~keep) | (w->Style & WS_CHILD);
  } else {
    w->ExStyle = ss.styleNew;
  }
  // Only the stored style has changed so far. The frame insets and the native window follow when
  // SetWindowPos is called with SWP_FRAMECHANGED.
  SendNow(h, WM_STYLECHANGED, static_cast<WPARAM>(static_cast<intptr_t>(index)), reinterpret_cast<LPARAM>(&ss));
  return static_cast<int32_t>(old);
}

void* GetWindowObject(HWND h) {
  auto w = Find(h);
  return w ? w->Object : nullptr;
}

void* SetWindowObject(HWND h, void* object) {
  auto w = Find(h);
  if (!w) return nullptr;
  void* old = w->Object;
  w->Object = object;
  return old;
}

bool GetClassNameOf(HWND h, std::u16string& name) {
  auto w = Find(h);
  if (!w) return false;
  name = w->Class->Cls.lpszClassName;
  return true;
}

std::u16string GetWindowText(HWND h) {
  auto w = Find(h);
  return w ? w->Text : std::u16string();
}

int GetWindowTextLength(HWND h) {
  auto w = Find(h);
  return w ? static_cast<int>(w->Text.size()) : 0;
}

bool SetWindowText(HWND h, std::u16string_view text) {
  if (!Find(h)) return false;
  // A copy guarantees the ending zero that WM_SETTEXT relies on; text after an embedded zero is
  // not taken over. SendMessage returns only after handling, so the copy lives long enough from
  // any thread.
  std::u16string t(text);
  return SendMessage(h, WM_SETTEXT, 0, reinterpret_cast<LPARAM>(t.c_str())) != 0;
}

bool ShowWindow(HWND h, int command) {
  if (!OnMain()) return false;
  auto w = Find(h);
  if (!w) return false;
  bool wasVisible = w->Visible;
  // Children have no native window, state or activation of their own, so showing one is only a
  // flag, the messages and a repaint.
  if (w->IsChild()) {
    bool show = command != SW_HIDE;
    if (show == wasVisible) return wasVisible;
    w->Visible = show;
    SendNow(h, WM_SHOWWINDOW, show ? 1 : 0, 0);
    SendPosChanged(w, (show ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    // A child that appears paints itself; one that disappears leaves its area for the parent to
    // repaint.
    if (show) InvalidateTree(w);
    else if (auto p = Find(w->Parent)) InvalidateTree(p);
    return wasVisible;
  }
  if (command == SW_HIDE) {
    if (!wasVisible) return false;
    // Changed before the message, so handlers asking for visibility get the new answer.
    w->Visible = false;
    SendNow(h, WM_SHOWWINDOW, 0, 0);
    if (w->Native) Sys().Backend->SetNativeVisible(h, false);
    if (Find(h)) SendPosChanged(w, SWP_HIDEWINDOW | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    ReleaseCaptureOf(h);
    if (Sys().Active == h) ActivateInternal(HWND{}, false);
    return true;
  }
  int state = w->State;
  switch (command) {
    case SW_SHOWMINIMIZED:
    case SW_MINIMIZE:
    case SW_SHOWMINNOACTIVE:
    case SW_FORCEMINIMIZE:
      state = 1;
      break;
    case SW_SHOWMAXIMIZED:
      state = 2;
      break;
    case SW_SHOWNORMAL:
    case SW_RESTORE:
      // Restoring from minimized goes back to maximized if the window was so before; from
      // maximized it goes to normal.
      state = (w->State == 1 && w->RestoreToMaximized) ? 2 : 0;
      break;
    default:
      break;
  }
  // The plain minimize commands are absent from this list, so a window minimized by them loses
  // activation below instead of gaining it.
  bool activate = command == SW_SHOWNORMAL || command == SW_SHOWMINIMIZED || command == SW_SHOWMAXIMIZED ||
                  command == SW_SHOW || command == SW_RESTORE || command == SW_SHOWDEFAULT;
  if (!wasVisible) {
    w->Visible = true;
    SendNow(h, WM_SHOWWINDOW, 1, 0);
    if (!Find(h)) return false;
  }
  bool changed = state != w->State;
  RECT before = w->Bounds;
  if (changed) ApplyState(w, state);
  // Comes after the state change, so a native window made here starts with the final rectangle.
  EnsureNative(w);
  if (changed || !wasVisible) {
    // The place is set before the window is made visible, so it appears where it belongs.
    if (w->State == 0) Sys().Backend->SetNativeBounds(h, NativeClient(*w));
    Sys().Backend->SetNativeVisible(h, true);
    Sys().Backend->SetNativeState(h, w->State, NativeClient(*w));
  }
  UINT flags = SWP_NOZORDER | SWP_NOACTIVATE | (wasVisible ? 0 : SWP_SHOWWINDOW);
  // A change of state always counts as a size change. Minimizing leaves Bounds at the normal
  // rectangle, yet handlers must still get WM_SIZE with SIZE_MINIMIZED.
  if (!changed && before.Width() == w->Bounds.Width() && before.Height() == w->Bounds.Height()) flags |= SWP_NOSIZE;
  if (before.left == w->Bounds.left && before.top == w->Bounds.top) flags |= SWP_NOMOVE;
  if (changed || !wasVisible) SendPosChanged(w, flags);
  if (!Find(h)) return wasVisible;
  if (activate) ActivateInternal(h, false);
  else if (state == 1 && Sys().Active == h) ActivateInternal(HWND{}, false);
  // Invalidated after activation; WM_PAINT follows once nothing more urgent is queued.
  if (!wasVisible || changed) InvalidateTree(w);
  return wasVisible;
}

bool SetWindowPos(HWND h, HWND insertAfter, int32_t x, int32_t y, int32_t cx, int32_t cy, UINT flags) {
  if (!OnMain()) return false;
  auto w = Find(h);
  if (!w) return false;
  WINDOWPOS wp{h, insertAfter, x, y, cx, cy, flags};
  // The handler may change position, size, order and flags. Everything below reads wp, not the
  // original arguments.
  SendNow(h, WM_WINDOWPOSCHANGING, 0, reinterpret_cast<LPARAM>(&wp));
  if (!Find(h)) return false;
  flags = wp.flags;
  RECT before = w->Bounds;
  RECT nb = before;
  // A move alone carries the old size along; the size step below then works from the new corner.
  if (!(flags & SWP_NOMOVE)) nb = {wp.x, wp.y, wp.x + before.Width(), wp.y + before.Height()};
  if (!(flags & SWP_NOSIZE)) {
    nb.right = nb.left + std::max(0, wp.cx);
    nb.bottom = nb.top + std::max(0, wp.cy);
  }
  w->Bounds = nb;
  // While maximized, Bounds can change but the place to restore to must not.
  if (w->State != 2) w->Normal = nb;
  bool moved = nb.left != before.left || nb.top != before.top;
  bool sized = nb.Width() != before.Width() || nb.Height() != before.Height();
  bool topmostChanged = false;
  if (!(flags & SWP_NOZORDER) && !w->IsChild()) {
    HWND a = wp.hwndInsertAfter;
    uint32_t ex = w->ExStyle;
    // HWND_TOPMOST and HWND_NOTOPMOST change the style bit; only the former also brings the window
    // to the front of the order.
    if (a == HWND_TOPMOST) ex |= WS_EX_TOPMOST;
    else if (a == HWND_NOTOPMOST) ex &= ~WS_EX_TOPMOST;
    topmostChanged = ex != w->ExStyle;
    w->ExStyle = ex;
    if (a == HWND_TOPMOST || a == HWND_TOP) MoveToFront(h);
    else if (a == HWND_BOTTOM) {
      std::lock_guard<std::mutex> g(Sys().Lock);
      auto& o = Sys().TopOrder;
      o.erase(std::remove(o.begin(), o.end(), h), o.end());
      o.push_back(h);
    }
  }
  if (flags & SWP_FRAMECHANGED) {
    // The style goes to the backend first, so the frame asked for next belongs to the new style.
    if (w->Native) Sys().Backend->SetNativeStyle(h, FullStyle(*w), w->ExStyle);
    RECT f;
    if (w->Native && Sys().Backend->NativeFrame(h, f)) {
      w->Frame = f;
      w->FrameFromDesktop = true;
    } else if (!w->FrameFromDesktop) {
      // The model's frame serves only while the desktop has never reported one.
      w->Frame = FrameOf(w->Style, w->ExStyle);
    }
  }
  bool shown = (flags & SWP_SHOWWINDOW) && !w->Visible;
  bool hidden = (flags & SWP_HIDEWINDOW) && w->Visible;
  if (shown) w->Visible = true;
  if (hidden) w->Visible = false;
  if (!w->IsChild()) {
    if (shown) EnsureNative(w);
    if (w->Native) {
      // With SWP_FRAMECHANGED the style was already sent above.
      if (topmostChanged && !(flags & SWP_FRAMECHANGED)) Sys().Backend->SetNativeStyle(h, FullStyle(*w), w->ExStyle);
      if (moved || sized || (flags & SWP_FRAMECHANGED)) PushNativeBounds(w);
      if (shown || hidden) Sys().Backend->SetNativeVisible(h, w->Visible);
    }
  }
  // The outgoing flags say what happened, not what was asked: moving a window to where it already
  // stands gives SWP_NOMOVE, and no WM_MOVE follows.
  UINT out = flags & ~(SWP_NOMOVE | SWP_NOSIZE);
  if (!moved) out |= SWP_NOMOVE;
  if (!sized) out |= SWP_NOSIZE;
  if (!shown) out &= ~SWP_SHOWWINDOW;
  if (!hidden) out &= ~SWP_HIDEWINDOW;
  SendPosChanged(w, out, wp.hwndInsertAfter);
  if (!Find(h)) return true;
  if (hidden) {
    ReleaseCaptureOf(h);
    if (Sys().Active == h) ActivateInternal(HWND{}, false);
  }
  // Activation is the default; callers that only want to move or size a window must pass
  // SWP_NOACTIVATE.
  if (!(flags & SWP_NOACTIVATE) && !w->IsChild() && w->Visible) ActivateInternal(h, false);
  if ((sized || shown) && !(flags & SWP_NOREDRAW)) InvalidateTree(w);
  // The parent repaints because a moved, resized or hidden child may uncover part of it.
  if ((moved || sized || hidden) && w->IsChild())
    if (auto p = Find(w->Parent)) InvalidateTree(p);
  return true;
}

bool MoveWindow(HWND h, int32_t x, int32_t y, int32_t width, int32_t height, bool repaint) {
  return SetWindowPos(h, HWND{}, x, y, width, height, SWP_NOZORDER | SWP_NOACTIVATE | (repaint ? 0 : SWP_NOREDRAW));
}

bool GetWindowRect(HWND h, RECT& rect) {
  auto w = Find(h);
  if (!w) return false;
  rect = ScreenRect(*w);
  return true;
}

bool GetClientRect(HWND h, RECT& rect) {
  auto w = Find(h);
  if (!w) return false;
  SIZE s = ClientSize(*w);
  rect = {0, 0, s.cx, s.cy};
  return true;
}

bool ClientToScreen(HWND h, POINT& point) {
  auto w = Find(h);
  if (!w) return false;
  POINT o = ClientOrigin(*w);
  point.x += o.x;
  point.y += o.y;
  return true;
}

bool ScreenToClient(HWND h, POINT& point) {
  auto w = Find(h);
  if (!w) return false;
  POINT o = ClientOrigin(*w);
  point.x -= o.x;
  point.y -= o.y;
  return true;
}

bool GetWindowPlacement(HWND h, WINDOWPLACEMENT& p) {
  auto w = Find(h);
  if (!w) return false;
  p = {};
  p.showCmd = !w->Visible ? SW_HIDE : w->State == 1 ? SW_SHOWMINIMIZED : w->State == 2 ? SW_SHOWMAXIMIZED : SW_SHOWNORMAL;
  // In the normal state Bounds are the current truth; otherwise the rectangle kept for restoring
  // is reported.
  p.rcNormalPosition = w->State == 0 ? w->Bounds : w->Normal;
  if (w->State == 1 && w->RestoreToMaximized) p.flags = 2;  // restore to maximized
  return true;
}

bool SetWindowPlacement(HWND h, const WINDOWPLACEMENT& p) {
  auto w = Find(h);
  if (!w || !OnMain()) return false;
  RECT r = p.rcNormalPosition;
  // A window in the normal state moves at once. A minimized or maximized one only gets a new
  // rectangle to return to, used by the ShowWindow below or a later restore.
  if (w->State == 0) SetWindowPos(h, HWND{}, r.left, r.top, r.Width(), r.Height(), SWP_NOZORDER | SWP_NOACTIVATE);
  else w->Normal = r;
  if (!Find(h)) return false;
  if (p.showCmd == SW_HIDE && !w->Visible) return true;
  ShowWindow(h, static_cast<int>(p.showCmd));
  return true;
}

bool IsWindowVisible(HWND h) {
  auto w = Find(h);
  return w && VisibleTree(*w);
}

bool IsIconic(HWND h) {
  auto w = Find(h);
  return w && w->State == 1;
}

bool IsZoomed(HWND h) {
  auto w = Find(h);
  return w && w->State == 2;
}

bool EnableWindow(HWND h, bool enable) {
  auto w = Find(h);
  if (!w) return false;
  // The return value is about the past: true when the window was disabled before the call. No
  // message announces the change.
  bool wasDisabled = !w->Enabled;
  w->Enabled = enable;
  return wasDisabled;
}

bool IsWindowEnabled(HWND h) {
  auto w = Find(h);
  return w && w->Enabled;
}

bool AdjustWindowRectEx(RECT& rect, uint32_t style, bool, uint32_t exStyle) {
  // Uses the model's frame, as no window is involved. With a sizing frame and caption, a client of
  // (0, 0, 640, 480) becomes (-4, -26, 644, 484).
  RECT f = FrameOf(style, exStyle);
  rect = {rect.left - f.left, rect.top - f.top, rect.right + f.right, rect.bottom + f.bottom};
  return true;
}

// ===== activation, focus, capture =====

HWND SetActiveWindow(HWND h) {
  if (!OnMain()) return HWND{};
  HWND old = Sys().Active;
  // Only top-level windows become active, so a child stands for the window it lies in.
  HWND top = TopLevelOf(h);
  if (IsNone(top)) return HWND{};
  ActivateInternal(top, false);
  return old;
}

HWND GetActiveWindow() {
  if (!gSys) return HWND{};
  return OnMain() ? Sys().Active : Sys().SharedActive.load(std::memory_order_acquire);
}

HWND GetForegroundWindow() {
  // Other threads must not call the backend here, so they get the last published active window
  // instead of the desktop's answer.
  if (!OnMain()) return gSys ? Sys().SharedActive.load(std::memory_order_acquire) : HWND{};
  return Sys().Backend->Foreground();
}

bool SetForegroundWindow(HWND h) {
  if (!Find(h)) return false;
  SetActiveWindow(h);
  return true;
}

HWND SetFocus(HWND h) {
  if (!OnMain()) return HWND{};
  HWND old = Sys().Focus;
  if (!IsNone(h) && !Find(h)) return HWND{};
  if (old == h) return old;
  if (!IsNone(h)) {
    HWND top = TopLevelOf(h);
    // The window's top level must be active before it can hold focus.
    if (Sys().Active != top) {
      ActivateInternal(top, false);  // focuses the top-level window through WM_ACTIVATE
      // The default handling of WM_ACTIVATE may have focused h already, with its messages sent. If
      // the focus went elsewhere, such as to the top-level window, that one is now the loser to be
      // told.
      if (Sys().Focus == h) return old;
      old = Sys().Focus;
    }
  }
  // Stored before both messages, so GetFocus inside their handlers already names the new window.
  Sys().Focus = h;
  if (!IsNone(old) && Find(old)) SendNow(old, WM_KILLFOCUS, HandleValue(h), 0);
  if (!IsNone(h)) SendNow(h, WM_SETFOCUS, HandleValue(old), 0);
  return old;
}

HWND GetFocus() { return gSys ? Sys().Focus : HWND{}; }

HWND SetCapture(HWND h) {
  if (!OnMain() || !Find(h)) return HWND{};
  HWND old = Sys().Capture;
  if (old == h) return old;
  // The new holder is in place before the old one learns that it lost the mouse.
  Sys().Capture = h;
  Sys().Backend->CaptureMouse(true);
  if (!IsNone(old) && Find(old)) SendNow(old, WM_CAPTURECHANGED, 0, static_cast<LPARAM>(HandleValue(h)));
  return old;
}

bool ReleaseCapture() {
  if (!OnMain()) return false;
  HWND old = Sys().Capture;
  if (IsNone(old)) return true;
  // Cleared before the message, so a handler that calls ReleaseCapture again finds nothing to
  // release.
  Sys().Capture = HWND{};
  Sys().Backend->CaptureMouse(false);
  if (Find(old)) SendNow(old, WM_CAPTURECHANGED, 0, 0);
  return true;
}

HWND GetCapture() { return gSys ? Sys().Capture : HWND{}; }

HWND WindowFromPoint(POINT pt) {
  if (!gSys) return HWND{};
  PWindow top;
  POINT cur;
  // For the point under the pointer the desktop knows the real stacking, so its answer is
  // preferred; any other point is resolved from the table's own order.
  if (OnMain() && Sys().Backend->CursorPos(cur) && cur == pt) {
    if (auto under = Find(Sys().Backend->WindowUnderCursor()))
      if (under->Visible && ScreenRect(*under).Contains(pt)) top = under;
  }
  if (!top) {
    std::vector<HWND> order;
    {
      std::lock_guard<std::mutex> g(Sys().Lock);
      order = Sys().TopOrder;
    }
    // Topmost windows come before the others; the stable partition keeps the front-to-back order
    // within both groups. It works on a copy because the test calls Find.
    std::stable_partition(order.begin(), order.end(), [](HWND h) {
      auto w = Find(h);
      return w && (w->ExStyle & WS_EX_TOPMOST);
    });
    for (HWND h : order) {
      auto w = Find(h);
      // A minimized window still has its normal rectangle in Bounds, so it has to be left out by
      // state.
      if (w && w->Visible && w->State != 1 && ScreenRect(*w).Contains(pt)) {
        top = w;
        break;
      }
    }
  }
  return top ? DeepestAt(top, pt)->Handle : HWND{};
}

bool GetCursorPos(POINT& point) {
  if (!OnMain()) return false;
  return Sys().Backend->CursorPos(point);
}

bool SetCursorPos(int32_t x, int32_t y) {
  if (!OnMain()) return false;
  Sys().MousePos = {x, y};
  return Sys().Backend->WarpCursor({x, y});
}

int16_t GetKeyState(int vk) {
  if (!gSys || vk < 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> g(Sys().Lock);
  uint8_t k = Sys().SyncKeys[vk];
  // 0x8000 is the sign bit of the result, so a key that is down can be tested with < 0, as
  // TranslateMessage does.
  return static_cast<int16_t>(((k & 0x80) ? 0x8000 : 0) | (k & 1));
}

int16_t GetAsyncKeyState(int vk) {
  if (!gSys || vk < 0 || vk > 255) return 0;
  std::lock_guard<std::mutex> g(Sys().Lock);
  // Reports only down or up; the toggle bit is available through GetKeyState.
  return static_cast<int16_t>((Sys().AsyncKeys[vk] & 0x80) ? 0x8000 : 0);
}

// ===== messages =====

LRESULT DefWindowProc(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  auto w = Find(h);
  if (!w) return 0;
  switch (message) {
    case WM_NCCREATE:
      // Nonzero lets CreateWindowEx go on.
      return 1;
    case WM_SETTEXT: {
      auto text = reinterpret_cast<const char16_t*>(lParam);
      w->Text = text ? std::u16string(text) : std::u16string();
      if (w->Native) Sys().Backend->SetNativeTitle(h, w->Text);
      return 1;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(w->Text.size());
    case WM_GETTEXT: {
      auto buf = reinterpret_cast<char16_t*>(lParam);
      if (!buf || wParam == 0) return 0;
      // wParam counts the ending zero: with room for 5 and a text of 8, 4 characters and the zero
      // are written and 4 is returned.
      size_t n = std::min<size_t>(w->Text.size(), wParam - 1);
      std::copy_n(w->Text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    case WM_CLOSE:
      DestroyWindow(h);
      return 0;
    case WM_SYSCOMMAND:
      // The low four bits of a system command do not belong to its number and are masked off
      // before comparing.
      switch (wParam & 0xFFF0) {
        case SC_CLOSE: SendNow(h, WM_CLOSE, 0, 0); break;
        case SC_MINIMIZE: ShowWindow(h, SW_MINIMIZE); break;
        case SC_MAXIMIZE: ShowWindow(h, SW_MAXIMIZE); break;
        case SC_RESTORE: ShowWindow(h, SW_RESTORE); break;
        default: break;
      }
      return 0;
    case WM_SYSKEYDOWN:
      // Alt+F4 takes the same route as the desktop's close request, so a window that handles
      // SC_CLOSE or WM_CLOSE sees both.
      if (wParam == VK_F4 && (static_cast<uint32_t>(lParam) & KF_ALTDOWN_BIT) && !w->IsChild())
        SendNow(h, WM_SYSCOMMAND, SC_CLOSE, 0);
      return 0;
    case WM_PAINT: {
      // An empty paint cycle. Without it the window would stay marked and WM_PAINT would return
      // endlessly.
      PAINTSTRUCT ps;
      BeginPaint(h, ps);
      EndPaint(h, ps);
      return 0;
    }
    case WM_ERASEBKGND:
      return w->Class->Cls.hbrBackground >= 0 ? 1 : 0;
    case WM_WINDOWPOSCHANGED: {
      auto wp = reinterpret_cast<const WINDOWPOS*>(lParam);
      if (!wp) return 0;
      // WM_SIZE and WM_MOVE arise here, so a window that handles this message without calling the
      // default gets neither after a change.
      if (!(wp->flags & SWP_NOSIZE)) {
        SIZE s = ClientSize(*w);
        WPARAM kind = w->State == 1 ? SIZE_MINIMIZED : w->State == 2 ? SIZE_MAXIMIZED : SIZE_RESTORED;
        SendNow(h, WM_SIZE, kind, MAKELPARAM(s.cx, s.cy));
      }
      if (!(wp->flags & SWP_NOMOVE)) {
        POINT o = w->IsChild() ? POINT{w->Bounds.left + w->Frame.left, w->Bounds.top + w->Frame.top} : ClientOrigin(*w);
        SendNow(h, WM_MOVE, 0, MAKELPARAM(o.x, o.y));
      }
      return 0;
    }
    case WM_SETCURSOR:
      // The parent may decide first; a nonzero answer ends the matter. The same question climbs
      // from parent to parent this way.
      if (w->IsChild() && SendNow(w->Parent, WM_SETCURSOR, wParam, lParam)) return 1;
      if (LOWORD(static_cast<uintptr_t>(lParam)) == HTCLIENT) {
        if (w->Class->Cls.hCursor != HCURSOR{}) SetCursor(w->Class->Cls.hCursor);
        return w->Class->Cls.hCursor != HCURSOR{} ? 1 : 0;
      }
      SetCursor(LoadCursor(IDC_ARROW));
      return 0;
    case WM_NCHITTEST: {
      POINT p{GET_X_LPARAM(lParam), GET_Y_LPARAM(lParam)};
      RECT wr = ScreenRect(*w);
      if (!wr.Contains(p)) return HTNOWHERE;
      POINT o = ClientOrigin(*w);
      SIZE s = ClientSize(*w);
      if (RECT{o.x, o.y, o.x + s.cx, o.y + s.cy}.Contains(p)) return HTCLIENT;
      if (w->Style & WS_THICKFRAME) {
        bool l = p.x < wr.left + w->Frame.left, r = p.x >= wr.right - w->Frame.right;
        // The top inset includes the caption, so the sizing strip takes its thickness from the
        // left side. With insets {4, 26, 4, 4} the top 4 rows size the window and the 22 below
        // them are caption.
        bool t = p.y < wr.top + w->Frame.left, b = p.y >= wr.bottom - w->Frame.bottom;
        // Corners are tested before edges, because a corner point also meets both edge conditions.
        if (t && l) return HTTOPLEFT;
        if (t && r) return HTTOPRIGHT;
        if (b && l) return HTBOTTOMLEFT;
        if (b && r) return HTBOTTOMRIGHT;
        if (l) return HTLEFT;
        if (r) return HTRIGHT;
        if (t) return HTTOP;
        if (b) return HTBOTTOM;
      }
      if ((w->Style & WS_CAPTION) == WS_CAPTION && p.y < o.y) return HTCAPTION;
      return HTBORDER;
    }
    case WM_ACTIVATE:
      if (LOWORD(wParam) != WA_INACTIVE) SetFocus(h);
      return 0;
    case WM_NCACTIVATE:
      return 1;
    case WM_MOUSEACTIVATE:
      return MA_ACTIVATE;
    case WM_CANCELMODE:
      if (Sys().Capture == h) ReleaseCapture();
      return 0;
    case WM_MOUSEWHEEL:
      // An unhandled wheel message climbs to the parent until a window deals with it or the top
      // level is reached.
      if (w->IsChild()) return SendNow(w->Parent, message, wParam, lParam);
      return 0;
    default:
      return 0;
  }
}

LRESULT CallWindowProc(WNDPROC proc, HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!proc.Fn) return DefWindowProc(h, message, wParam, lParam);
  return proc.Fn(proc.Self, h, message, wParam, lParam);
}

bool GetMessage(MSG& msg, HWND window, UINT first, UINT last) {
  if (!OnMain()) {
    msg = MSG{};
    return false;
  }
  // True for any message but WM_QUIT; the wait inside rules out an empty result on the main
  // thread.
  return GetOrPeek(msg, window, first, last, true, true) == TGet::Message;
}

bool PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT removal) {
  return GetOrPeek(msg, window, first, last, (removal & PM_REMOVE) != 0, false) != TGet::None;
}

bool TranslateMessage(const MSG& msg) {
  if (!gSys || (msg.message != WM_KEYDOWN && msg.message != WM_SYSKEYDOWN)) return false;
  // Text comes from the desktop's text input; the keys it leaves out (control
  // characters) are made here, as the keyboard layout would.
  bool ctrl = GetKeyState(VK_CONTROL) < 0;
  bool alt = GetKeyState(VK_MENU) < 0;
  char16_t ch = 0;
  switch (msg.wParam) {
    case VK_RETURN: ch = ctrl ? 10 : 13; break;
    case VK_ESCAPE: ch = 27; break;
    case VK_BACK: ch = ctrl ? 127 : 8; break;
    case VK_TAB: ch = ctrl ? 0 : 9; break;
    default:
      // Ctrl+C gives 'C' - 'A' + 1 = 3. With Alt held as well nothing is made, since Ctrl and Alt
      // together are how AltGr types characters.
      if (ctrl && !alt && msg.wParam >= 'A' && msg.wParam <= 'Z') ch = static_cast<char16_t>(msg.wParam - 'A' + 1);
      break;
  }
  if (!ch) return false;
  MSG c{msg.hwnd, msg.message == WM_SYSKEYDOWN ? WM_SYSCHAR : WM_CHAR, ch, msg.lParam, msg.time, msg.pt};
  std::lock_guard<std::mutex> g(Sys().Lock);
  // Put at the front, so the character comes right after its key press and ahead of keys already
  // waiting.
  Sys().Posted.push_front(c);
  return true;
}

LRESULT DispatchMessage(const MSG& msg) {
  auto w = Find(msg.hwnd);
  // A message without a window ends here; loops that use thread messages must look at them before
  // dispatching.
  if (!w) return 0;
  return CallProc(w, msg.message, msg.wParam, msg.lParam);
}

bool PostMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!gRunning) return false;
  // Without a window the message goes to the caller's own queue, and only the main thread has one.
  if (IsNone(h)) {
    if (!OnMain()) return false;
  } else if (!Find(h)) {
    return false;
  }
  Post(h, message, wParam, lParam);
  return true;
}

bool PostThreadMessage(std::thread::id thread, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!gRunning || thread != Sys().Main) return false;
  Post(HWND{}, message, wParam, lParam);
  return true;
}

void PostQuitMessage(int exitCode) {
  if (!OnMain()) return;
  std::lock_guard<std::mutex> g(Sys().Lock);
  // Repeated calls before the quit is taken leave one quit with the last exit code.
  Sys().Quit = true;
  Sys().QuitCode = exitCode;
}

LRESULT SendMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!gRunning || !Find(h)) return 0;
  if (OnMain()) return SendNow(h, message, wParam, lParam);
  auto s = std::make_shared<TSent>();
  s->Msg = MSG{h, message, wParam, lParam, static_cast<uint32_t>(WindowClockMs()), {}};
  s->Wait = true;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    Sys().Sent.push_back(s);
  }
  // The wake comes after the message is queued and the lock released, so the main thread finds it
  // on its next pass.
  Sys().Backend->Wake();
  std::unique_lock<std::mutex> l(s->M);
  // The condition covers an answer that came before the wait began as well as wakes without cause.
  // While the caller is held here, what its parameters point to stays alive.
  s->C.wait(l, [&] { return s->Done; });
  return s->Result;
}

bool SendNotifyMessage(HWND h, UINT message, WPARAM wParam, LPARAM lParam) {
  if (!gRunning || !Find(h)) return false;
  if (OnMain()) {
    SendNow(h, message, wParam, lParam);
    return true;
  }
  // Nobody waits for this one, so memory named by the parameters must live until the main thread
  // has handled it.
  auto s = std::make_shared<TSent>();
  s->Msg = MSG{h, message, wParam, lParam, static_cast<uint32_t>(WindowClockMs()), {}};
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    Sys().Sent.push_back(s);
  }
  Sys().Backend->Wake();
  return true;
}

UINT RegisterWindowMessage(std::u16string_view name) {
  if (!gSys || name.empty()) return 0;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto key = Lower(name);
  auto& r = Sys().Registered;
  // The position in the list is the id: the third distinct name gets REGISTERED_MESSAGE_FIRST + 2,
  // and asking again in another ASCII case gives the same.
  auto it = std::find(r.begin(), r.end(), key);
  if (it != r.end()) return REGISTERED_MESSAGE_FIRST + static_cast<UINT>(it - r.begin());
  r.push_back(key);
  return REGISTERED_MESSAGE_FIRST + static_cast<UINT>(r.size() - 1);
}

// ===== timers =====

uintptr_t SetTimer(HWND h, uintptr_t id, UINT elapseMs) {
  if (!OnMain()) return 0;
  if (!IsNone(h) && !Find(h)) return 0;
  UINT interval = std::max<UINT>(elapseMs, kTimerMinimum);
  uint64_t due = WindowClockMs() + interval;
  std::lock_guard<std::mutex> g(Sys().Lock);
  // Without a window the caller's id is ignored and a fresh number is returned, which KillTimer
  // then needs.
  if (IsNone(h)) id = Sys().NextTimerId++;
  // Setting a timer that exists restarts it with the new interval instead of adding a second.
  for (auto& t : Sys().Timers)
    if (t.Window == h && t.Id == id) {
      t.Interval = interval;
      t.Due = due;
      return IsNone(h) ? id : 1;
    }
  Sys().Timers.push_back({h, id, interval, due});
  // A window's timer answers 1 for success, because its own id may be 0.
  return IsNone(h) ? id : 1;
}

bool KillTimer(HWND h, uintptr_t id) {
  if (!OnMain()) return false;
  std::lock_guard<std::mutex> g(Sys().Lock);
  auto& t = Sys().Timers;
  auto it = std::find_if(t.begin(), t.end(), [&](const TTimer& x) { return x.Window == h && x.Id == id; });
  if (it == t.end()) return false;
  // Nothing else needs clearing: TakeMessage makes WM_TIMER on demand, so the timer has none
  // waiting in the queue.
  t.erase(it);
  return true;
}

// ===== painting =====

bool InvalidateRect(HWND h, const RECT* rect, bool erase) {
  auto w = Find(h);
  if (!w || !OnMain()) return false;
  SIZE s = ClientSize(*w);
  // The whole client area, used when rect is null; a given rectangle is clipped to it, and one
  // entirely outside changes nothing.
  RECT r{0, 0, s.cx, s.cy};
  if (rect) r = {std::max(r.left, rect->left), std::max(r.top, rect->top), std::min(r.right, rect->right),
                 std::min(r.bottom, rect->bottom)};
  if (r.IsEmpty()) return true;
  // The old and new areas merge into their bounding box: (0, 0, 10, 10) and (50, 50, 60, 60)
  // become (0, 0, 60, 60).
  if (w->NeedPaint && !w->Update.IsEmpty())
    r = {std::min(r.left, w->Update.left), std::min(r.top, w->Update.top), std::max(r.right, w->Update.right),
         std::max(r.bottom, w->Update.bottom)};
  w->Update = r;
  w->NeedPaint = true;
  // Once asked for, erasing stays due until the next paint, even if a later call does not want it.
  w->Erase = w->Erase || erase;
  return true;
}

bool ValidateRect(HWND h, const RECT* rect) {
  auto w = Find(h);
  if (!w) return false;
  const RECT& u = w->Update;
  // Only a rectangle covering the whole update area clears it. A smaller one leaves the area as it
  // is, since a single rectangle cannot describe the rest.
  if (!rect || (rect->left <= u.left && rect->top <= u.top && rect->right >= u.right && rect->bottom >= u.bottom)) {
    w->NeedPaint = false;
    w->Update = {};
    w->Erase = false;
  }
  return true;
}

bool GetUpdateRect(HWND h, RECT& rect) {
  auto w = Find(h);
  if (!w) return false;
  rect = w->NeedPaint ? w->Update : RECT{};
  return w->NeedPaint;
}

bool BeginPaint(HWND h, PAINTSTRUCT& paint) {
  auto w = Find(h);
  if (!w) return false;
  paint.rcPaint = w->NeedPaint ? w->Update : RECT{};
  paint.fErase = w->Erase;
  if (w->Erase) SendNow(h, WM_ERASEBKGND, 0, 0);
  // Marks are cleared here and not in EndPaint, so an InvalidateRect made while drawing asks for
  // another paint.
  w->NeedPaint = false;
  w->Update = {};
  w->Erase = false;
  return true;
}

bool EndPaint(HWND, const PAINTSTRUCT&) { return true; }

// ===== cursors =====

HCURSOR LoadCursor(uintptr_t id) {
  // The handle is the id itself, so nothing is allocated and nothing has to be freed. An unknown
  // id gives the empty handle.
  switch (id) {
    case IDC_ARROW: case IDC_IBEAM: case IDC_WAIT: case IDC_CROSS: case IDC_UPARROW: case IDC_SIZENWSE:
    case IDC_SIZENESW: case IDC_SIZEWE: case IDC_SIZENS: case IDC_SIZEALL: case IDC_NO: case IDC_HAND:
    case IDC_APPSTARTING: case IDC_HELP:
      return HCURSOR{id};
    default:
      return OwnCursorImage(id) ? HCURSOR{id} : HCURSOR{};
  }
}

HCURSOR SetCursor(HCURSOR cursor) {
  if (!OnMain()) return HCURSOR{};
  HCURSOR old = Sys().Cursor;
  Sys().Cursor = cursor;
  // The backend is bothered only by a real change; mouse moves set the same cursor over and over.
  if (old != cursor) Sys().Backend->ApplyCursor(cursor);
  return old;
}

HCURSOR GetCursor() { return gSys ? Sys().Cursor : HCURSOR{}; }

// ===== displays =====

namespace {
std::vector<detail::TDisplayInfo> DisplaysCopy() {
  std::vector<detail::TDisplayInfo> d;
  // Works on a snapshot, so the queries below need no lock while they compute. Without a running
  // system the list is empty.
  if (gSys) PrimaryDisplay(d);
  return d;
}
}  // namespace

int GetSystemMetrics(int index) {
  auto d = DisplaysCopy();
  RECT primary = d.empty() ? RECT{} : d[0].Bounds;
  RECT all = primary;
  // Grows to the bounding box of all displays: 1920 by 1080 at (0, 0) with 1280 by 1024 at (-1280,
  // 0) gives left -1280 and width 3200.
  for (auto& x : d)
    all = {std::min(all.left, x.Bounds.left), std::min(all.top, x.Bounds.top), std::max(all.right, x.Bounds.right),
           std::max(all.bottom, x.Bounds.bottom)};
  switch (index) {
    case SM_CXSCREEN: return primary.Width();
    case SM_CYSCREEN: return primary.Height();
    case SM_CYCAPTION: return kCaption;
    case SM_CXBORDER: case SM_CYBORDER: return kBorder;
    case SM_CXDLGFRAME: case SM_CYDLGFRAME: return kDialogFrame;
    case SM_CXFRAME: case SM_CYFRAME: return kFrame;
    case SM_CXDOUBLECLK: case SM_CYDOUBLECLK: return 2 * kDoubleClickSlop;
    case SM_XVIRTUALSCREEN: return all.left;
    case SM_YVIRTUALSCREEN: return all.top;
    case SM_CXVIRTUALSCREEN: return all.Width();
    case SM_CYVIRTUALSCREEN: return all.Height();
    case SM_CMONITORS: return static_cast<int>(d.size());
    default: return 0;
  }
}

int GetScreenDeviceCaps(int index) {
  auto d = DisplaysCopy();
  if (index == LOGPIXELSX || index == LOGPIXELSY) return 96;  // text is laid out at a logical 96 dpi
  if (d.empty()) return 0;
  switch (index) {
    case HORZRES: return d[0].Bounds.Width();
    case VERTRES: return d[0].Bounds.Height();
    case BITSPIXEL: return d[0].BitsPerPixel;
    case VREFRESH: return d[0].RefreshRate;
    default: return 0;
  }
}

bool SystemParametersInfo(UINT action, UINT, void* value, UINT) {
  if (action != SPI_GETWORKAREA || !value) return false;
  auto d = DisplaysCopy();
  if (d.empty()) return false;
  *static_cast<RECT*>(value) = d[0].Work;
  return true;
}

bool EnumDisplayMonitors(const MONITORENUMPROC& callback) {
  auto d = DisplaysCopy();
  if (d.empty() || !callback) return false;
  // Monitor handles are positions in the list plus 1, which keeps 0 for no monitor. A callback
  // returning false stops the walk, and the result is still true.
  for (size_t i = 0; i < d.size(); ++i)
    if (!callback(HMONITOR{i + 1}, d[i].Bounds)) break;
  return true;
}

bool GetMonitorInfo(HMONITOR monitor, MONITORINFO& info) {
  auto d = DisplaysCopy();
  uintptr_t i = static_cast<uintptr_t>(monitor);
  // Handles are checked against the current list, which can have become shorter since the handle
  // was given out.
  if (i == 0 || i > d.size()) return false;
  const auto& x = d[i - 1];
  info.rcMonitor = x.Bounds;
  info.rcWork = x.Work;
  info.dwFlags = i == 1 ? MONITORINFOF_PRIMARY : 0;
  info.szDevice = x.Name;
  return true;
}

HMONITOR MonitorFromPoint(POINT point) {
  auto d = DisplaysCopy();
  for (size_t i = 0; i < d.size(); ++i)
    if (d[i].Bounds.Contains(point)) return HMONITOR{i + 1};
  // A point off every display gets the primary one, handle 1.
  return d.empty() ? HMONITOR{} : HMONITOR{1};
}

int GetMonitorRefreshRate(HMONITOR monitor) {
  auto d = DisplaysCopy();
  uintptr_t i = static_cast<uintptr_t>(monitor);
  return i == 0 || i > d.size() ? 0 : d[i - 1].RefreshRate;
}

int GetMonitorBitsPerPixel(HMONITOR monitor) {
  auto d = DisplaysCopy();
  uintptr_t i = static_cast<uintptr_t>(monitor);
  return i == 0 || i > d.size() ? 0 : d[i - 1].BitsPerPixel;
}

// ===== desktop lock =====

bool WTSRegisterSessionNotification(HWND h, uint32_t) {
  auto w = Find(h);
  if (!w) return false;
  w->SessionNotify = true;
  return true;
}

bool WTSUnRegisterSessionNotification(HWND h) {
  auto w = Find(h);
  if (!w || !w->SessionNotify) return false;
  w->SessionNotify = false;
  return true;
}

bool IsDesktopLocked() {
  if (!gSys) return false;
  std::lock_guard<std::mutex> g(Sys().Lock);
  return Sys().Locked;
}

// ===== outside events =====

namespace {
// A disabled top-level window (the owner of a modal dialog) takes no input.
bool InputDisabled(HWND window) {
  // An unknown window does not count as disabled; the later lookups deal with it.
  auto w = Find(window);
  return w && !w->Enabled;
}
}  // namespace

namespace detail {

// Turns a key event into one posted message. The key table is updated first, then the message kind
// is chosen from Alt and Ctrl, and the key data is packed to match.
void SinkKey(HWND window, uint8_t vk, bool down, bool repeat, bool extended) {
  // Messages name the side-neutral key; the scan code and extended flag set below keep the side,
  // and SpecificKey reads them back.
  uint8_t generic = vk;
  uint32_t scan = 0;
  switch (vk) {
    case VK_LSHIFT: generic = VK_SHIFT; scan = 0x2A; break;
    case VK_RSHIFT: generic = VK_SHIFT; scan = 0x36; break;
    case VK_LCONTROL: generic = VK_CONTROL; scan = 0x1D; break;
    case VK_RCONTROL: generic = VK_CONTROL; scan = 0x1D; extended = true; break;
    case VK_LMENU: generic = VK_MENU; scan = 0x38; break;
    case VK_RMENU: generic = VK_MENU; scan = 0x38; extended = true; break;
    default: break;
  }
  bool alt, ctrl, altUsed;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    uint8_t* k = Sys().AsyncKeys;
    // Done before the check for a disabled window, so a key released while a modal dialog is open
    // does not stay down in the table.
    SetKey(k, vk, down);
    alt = k[VK_MENU] & 0x80;
    ctrl = k[VK_CONTROL] & 0x80;
    // A fresh press of Alt starts a new observation; any other key pressed while Alt is down marks
    // it as used.
    if (generic == VK_MENU && down && !repeat) Sys().AltUsed = false;
    else if (generic != VK_MENU && down) Sys().AltUsed = Sys().AltUsed || alt;
    altUsed = Sys().AltUsed;
  }
  UINT msg;
  if (down) {
    // Alt without Ctrl, or F10 alone, makes it a system key. With Ctrl held the key stays an
    // ordinary one, which covers AltGr.
    bool sys = !ctrl && (alt || generic == VK_F10);
    msg = sys ? WM_SYSKEYDOWN : WM_KEYDOWN;
  } else {
    // When Alt itself goes up, alt is already false, so it has its own case: a lone tap gives
    // WM_SYSKEYUP, but after Alt+F4 the release is a plain WM_KEYUP.
    bool sys = !ctrl && (alt || generic == VK_F10 || (generic == VK_MENU && !altUsed));
    msg = sys ? WM_SYSKEYUP : WM_KEYUP;
  }
  // The low bits hold a repeat count of 1 and the scan code starts at bit 16.
  uint32_t data = 1u | (scan << 16) | (extended ? KF_EXTENDED_BIT : 0) | (alt ? KF_ALTDOWN_BIT : 0);
  // A release always says that the key was down before; a press says so only when it repeats.
  if (!down) data |= KF_REPEAT_BIT | KF_UP_BIT;
  else if (repeat) data |= KF_REPEAT_BIT;
  if (InputDisabled(window)) return;
  HWND target = KeyTarget(window);
  if (IsNone(target)) return;
  Post(target, msg, generic, static_cast<LPARAM>(data), Sys().MousePos);
}

void SinkText(HWND window, std::u16string_view text) {
  bool alt, ctrl;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    alt = Sys().AsyncKeys[VK_MENU] & 0x80;
    ctrl = Sys().AsyncKeys[VK_CONTROL] & 0x80;
  }
  if (InputDisabled(window)) return;
  HWND target = KeyTarget(window);
  if (IsNone(target)) return;
  UINT msg = alt && !ctrl ? WM_SYSCHAR : WM_CHAR;
  uint32_t data = 1u | (alt ? KF_ALTDOWN_BIT : 0);
  // One message for each UTF-16 unit, so a character beyond U+FFFF arrives as two messages, high
  // half first.
  for (char16_t c : text) Post(target, msg, c, static_cast<LPARAM>(data), Sys().MousePos);
}

void SinkMouseMove(HWND window, POINT client) {
  if (InputDisabled(window)) return;
  POINT screen;
  auto target = MouseTarget(window, client, screen);
  if (!target) return;
  // A window that has captured the mouse manages the cursor itself, so no WM_SETCURSOR is sent.
  if (IsNone(Sys().Capture)) SetCursorFor(target, screen, WM_MOUSEMOVE);
  // The cursor messages may have destroyed the target.
  if (Find(target->Handle)) PostMouse(target, WM_MOUSEMOVE, screen);
}

void SinkMouseButton(HWND window, int button, bool down, POINT client) {
  int vk = MouseVk(button);
  if (!vk) return;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    // As with keys, the state is recorded even if the window is disabled, so a release is never
    // missed.
    SetKey(Sys().AsyncKeys, static_cast<uint8_t>(vk), down);
  }
  if (InputDisabled(window)) return;
  POINT screen;
  auto target = MouseTarget(window, client, screen);
  if (!target) return;
  UINT base = button == 1 ? WM_LBUTTONDOWN : button == 2 ? WM_RBUTTONDOWN : button == 3 ? WM_MBUTTONDOWN : 0;
  if (!base) return;  // the extra buttons carry no messages here
  // The three messages of a button are consecutive: down, up at +1 and double click at +2.
  UINT msg = down ? base : base + 1;
  if (down) {
    uint64_t now = WindowClockMs();
    TClick& last = Sys().LastClick;
    // A double click needs a class that wants it, the same window and button, at most 500 ms and
    // at most 2 pixels on each axis; otherwise the press is an ordinary one and is remembered.
    bool dbl = (target->Class->Cls.style & CS_DBLCLKS) && last.Window == target->Handle && last.Button == button &&
               now - last.Time <= kDoubleClickMs && std::abs(screen.x - last.Where.x) <= kDoubleClickSlop &&
               std::abs(screen.y - last.Where.y) <= kDoubleClickSlop;
    if (dbl) {
      msg = base + 2;
      last = TClick{};
    } else {
      last = TClick{target->Handle, button, now, screen};
    }
    // Activation runs before the press is posted, so the window is active by the time it handles
    // the click. WM_MOUSEACTIVATE lets it decline.
    if (IsNone(Sys().Capture)) {
      SetCursorFor(target, screen, msg);
      HWND top = TopLevelOf(target->Handle);
      if (Find(target->Handle) && Sys().Active != top &&
          SendNow(target->Handle, WM_MOUSEACTIVATE, HandleValue(top), MAKELPARAM(HTCLIENT, msg)) != MA_NOACTIVATE)
        ActivateInternal(top, false);
    }
  }
  if (Find(target->Handle)) PostMouse(target, msg, screen);
}

void SinkWheel(HWND window, int delta, POINT client) {
  auto top = Find(window);
  if (!top || delta == 0 || !top->Enabled) return;
  POINT o = ClientOrigin(*top);
  POINT screen{o.x + client.x, o.y + client.y};
  // The wheel follows the capture or the keyboard focus, not the window under the pointer.
  HWND target = !IsNone(Sys().Capture) && Find(Sys().Capture) ? Sys().Capture : KeyTarget(window);
  if (IsNone(target)) return;
  uint32_t keys;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    keys = MouseKeys();
  }
  // Unlike the button and move messages, the position is in screen pixels. The keys go in the low
  // word and the delta in the high word.
  Post(target, WM_MOUSEWHEEL, MAKEWPARAM(static_cast<int32_t>(keys), delta), MAKELPARAM(screen.x, screen.y), screen);
}

namespace {
// The frame the desktop reports, when it knows one; true when it changed.
bool AdoptDesktopFrame(const PWindow& w) {
  // Reports before and after a change of style can carry different insets, so the sinks for moving
  // and sizing ask again each time.
  RECT f;
  if (!Sys().Backend->NativeFrame(w->Handle, f)) return false;
  bool changed = !(f == w->Frame);
  w->Frame = f;
  w->FrameFromDesktop = true;
  return changed;
}
}  // namespace

void SinkMoved(HWND window, POINT clientOrigin) {
  auto w = Find(window);
  // While minimized, Bounds hold the normal rectangle, which the desktop's reports must not
  // replace.
  if (!w || w->IsChild() || w->State == 1) return;
  bool frameChanged = AdoptDesktopFrame(w);
  // From client origin to outer corner: (104, 126) with insets left 4 and top 26 gives (100, 100).
  RECT nb = {clientOrigin.x - w->Frame.left, clientOrigin.y - w->Frame.top, 0, 0};
  nb.right = nb.left + w->Bounds.Width();
  nb.bottom = nb.top + w->Bounds.Height();
  // Also ends the echo of a move that the program itself asked for.
  if (nb == w->Bounds && !frameChanged) return;
  w->Bounds = nb;
  if (w->State == 0) w->Normal = nb;
  // With the outer size kept, new insets change the client size, so SWP_NOSIZE is left out and
  // WM_SIZE follows.
  SendPosChanged(w, (frameChanged ? 0 : SWP_NOSIZE) | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SinkResized(HWND window, SIZE client) {
  auto w = Find(window);
  if (!w || w->IsChild() || w->State == 1) return;
  AdoptDesktopFrame(w);
  RECT nb = w->Bounds;
  // The outer size is the client size plus the frame: 640 by 480 with insets {4, 26, 4, 4} gives
  // 648 by 510.
  nb.right = nb.left + client.cx + w->Frame.left + w->Frame.right;
  nb.bottom = nb.top + client.cy + w->Frame.top + w->Frame.bottom;
  if (nb == w->Bounds) return;
  w->Bounds = nb;
  if (w->State == 0) w->Normal = nb;
  SendPosChanged(w, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
  // The handlers may have destroyed the window, so it is looked up before it is marked for
  // painting.
  if (Find(window)) InvalidateTree(w);
}

// Handles a size the desktop proposes: compute the outer rectangle, let the window edit it, apply
// the result, and push it back if it differs from the proposal.
void SinkSizing(HWND window, SIZE client) {
  auto w = Find(window);
  if (!w || w->IsChild() || w->State != 0) {
    SinkResized(window, client);  // minimized or maximized: as the desktop has it
    return;
  }
  AdoptDesktopFrame(w);
  RECT asked = w->Bounds;
  asked.right = asked.left + client.cx + w->Frame.left + w->Frame.right;
  asked.bottom = asked.top + client.cy + w->Frame.top + w->Frame.bottom;
  if (asked == w->Bounds) return;
  // A window without a sizing frame is not sized by the desktop: it goes back.
  if (!(w->Style & WS_THICKFRAME)) {
    // Bounds are unchanged, so pushing them restores the old size on the desktop.
    PushNativeBounds(w);
    return;
  }
  // Kept because the handler edits asked in place, and the comparison at the end needs the
  // original.
  const RECT proposed = asked;
  constexpr WPARAM kBottomRightEdge = 8;  // WMSZ_BOTTOMRIGHT
  SendNow(window, WM_SIZING, kBottomRightEdge, reinterpret_cast<LPARAM>(&asked));
  if (!Find(window)) return;
  if (asked.Width() < 0) asked.right = asked.left;
  if (asked.Height() < 0) asked.bottom = asked.top;
  // Only the size of the edited rectangle is used here; a changed position is not taken over.
  SIZE applied{asked.Width() - w->Frame.left - w->Frame.right, asked.Height() - w->Frame.top - w->Frame.bottom};
  SinkResized(window, {std::max<int32_t>(applied.cx, 0), std::max<int32_t>(applied.cy, 0)});
  // What the window made of it is what the desktop shows.
  if (!(asked == proposed) && Find(window)) PushNativeBounds(w);
}

void NativeWindowEnding(void* nativeWindow) {
  if (TNativeWindowEndHook hook = gNativeWindowEndHook.load()) hook(nativeWindow);
}

void SinkVisible(HWND window, bool visible) {
  auto w = Find(window);
  // A report that matches the known state is usually the echo of a ShowWindow and sends nothing.
  if (!w || w->Visible == visible) return;
  w->Visible = visible;
  SendNow(window, WM_SHOWWINDOW, visible ? 1 : 0, 0);
  if (!Find(window)) return;
  SendPosChanged(w, (visible ? SWP_SHOWWINDOW : SWP_HIDEWINDOW) | SWP_NOMOVE | SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
  // Marked as coming from the desktop, so the backend is not asked to activate anything in return.
  if (!visible && Sys().Active == window && Find(window)) ActivateInternal(HWND{}, true);
}

void SinkState(HWND window, int state) {
  auto w = Find(window);
  if (!w || w->IsChild() || w->State == state) return;
  // Must precede the new state, as in ApplyState: only in state 0 are Bounds the place to restore
  // to.
  if (w->State == 0) w->Normal = w->Bounds;
  if (state == 1) w->RestoreToMaximized = w->State == 2;
  w->State = state;
  // The size and place follow in the desktop's own reports.
  if (state == 1) w->Bounds = w->Normal;
  // SWP_NOSIZE is left out on purpose, so WM_SIZE tells the window its new state even if the size
  // is the same.
  SendPosChanged(w, SWP_NOMOVE | SWP_NOZORDER | SWP_NOACTIVATE);
}

void SinkFocusChanged() {
  HWND fg = Sys().Backend->Foreground();
  // A foreground window that is not in the table leaves the activation as it is; an empty handle
  // means that none of ours is in front.
  if (!IsNone(fg) && !Find(fg)) return;
  if (fg == Sys().Active) return;
  if (IsNone(fg)) ActivateInternal(HWND{}, true);
  else ActivateInternal(fg, true);
}

void SinkExposed(HWND window) {
  if (auto w = Find(window)) InvalidateTree(w);
}

void SinkClose(HWND window) {
  // Sent as a system command, so the window can refuse or ask before WM_CLOSE destroys it.
  if (Find(window)) SendNow(window, WM_SYSCOMMAND, SC_CLOSE, 0);
}

void SinkQuit() { PostQuitMessage(0); }

void SinkSessionLock(bool locked) {
  std::vector<HWND> targets;
  {
    std::lock_guard<std::mutex> g(Sys().Lock);
    // A repeated report of the same state sends nothing.
    if (Sys().Locked == locked) return;
    Sys().Locked = locked;
    // Handles are gathered under the lock and posted to afterwards, because Post takes the lock
    // too.
    for (auto& [k, w] : Sys().Windows)
      if (w->Alive && w->SessionNotify) targets.push_back(w->Handle);
  }
  for (HWND h : targets) Post(h, WM_WTSSESSION_CHANGE, locked ? WTS_SESSION_LOCK : WTS_SESSION_UNLOCK, 1);
}

void SinkDisplaysChanged() {
  // The backend is asked before locking, so other threads are not held up while it looks. Monitor
  // handles given out earlier now refer to the new list.
  auto d = Sys().Backend->Displays();
  std::lock_guard<std::mutex> g(Sys().Lock);
  Sys().Displays = std::move(d);
}

}  // namespace detail

void* NativeWindowOf(HWND window) {
  // Only SDL windows can be drawn into by the 3D layer, so the null backend gives null.
  if (!gRunning || ActiveWindowBackend() != TWindowBackend::Sdl) return nullptr;
  return Sys().Backend->NativeHandle(window);
}

// The exchange returns the old hook in the same step, so a caller can chain to it or put it back
// later.
TNativeWindowEndHook SetNativeWindowEndHook(TNativeWindowEndHook hook) { return gNativeWindowEndHook.exchange(hook); }

void* MakeNativeWindowOf(HWND window) {
  if (!gRunning || !OnMain() || ActiveWindowBackend() != TWindowBackend::Sdl) return nullptr;
  auto w = Find(window);
  if (!w || w->IsChild()) return nullptr;
  // Does nothing when a native window exists already, so asking twice gives the same window.
  EnsureNative(w);
  return Sys().Backend->NativeHandle(window);
}

// ===== message boxes and text =====

int MessageBox(HWND owner, std::u16string_view text, std::u16string_view caption, uint32_t type) {
  return ShowMessageBox(reinterpret_cast<void*>(HandleValue(owner)), Utf16ToUtf8(text), Utf16ToUtf8(caption), type);
}

std::string Utf16ToUtf8(std::u16string_view text) {
  std::string out;
  out.reserve(text.size());
  for (size_t i = 0; i < text.size(); ++i) {
    uint32_t c = text[i];
    // Two surrogates combine into one code point: D83D with DE00 gives 0x10000 + (0x3D << 10) +
    // 0x200 = 0x1F600. The length test keeps a high half at the very end from reading past the
    // text.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c <= 0xDFFF) {
      // A surrogate without its partner has no UTF-8 form and becomes the replacement character.
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      // Three bytes carry 4, 6 and 6 bits: U+20AC becomes E2 82 AC.
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string Utf8ToUtf16(std::string_view text) {
  std::u16string out;
  out.reserve(text.size());
  size_t i = 0;
  while (i < text.size()) {
    auto b = static_cast<unsigned char>(text[i]);
    uint32_t c;
    size_t n;
    // The first byte gives the length of the sequence and its own payload bits. A continuation
    // byte or an impossible lead is replaced alone.
    if (b < 0x80) { c = b; n = 1; }
    else if ((b & 0xE0) == 0xC0) { c = b & 0x1F; n = 2; }
    else if ((b & 0xF0) == 0xE0) { c = b & 0x0F; n = 3; }
    else if ((b & 0xF8) == 0xF0) { c = b & 0x07; n = 4; }
    else { out += u'\uFFFD'; ++i; continue; }
    // A sequence cut off by the end of the text is rejected before any missing byte is read.
    bool ok = i + n <= text.size();
    for (size_t k = 1; ok && k < n; ++k) {
      auto cb = static_cast<unsigned char>(text[i + k]);
      if ((cb & 0xC0) != 0x80) ok = false;
      else c = (c << 6) | (cb & 0x3F);
    }
    // Smallest code point for each length, indexed by the byte count. It rejects overlong forms:
    // C0 80 decodes to 0, below the 0x80 that two bytes must reach.
    static const uint32_t kMin[] = {0, 0, 0x80, 0x800, 0x10000};
    if (!ok || c < kMin[n] || c > 0x10FFFF || (c >= 0xD800 && c <= 0xDFFF)) {
      out += u'\uFFFD';
      // Only one byte is skipped after an error, so a valid character starting at the next byte is
      // not lost.
      ++i;
      continue;
    }
    if (c >= 0x10000) {
      // The reverse of the pairing in Utf16ToUtf8: 0x1F600 leaves 0xF600, whose upper bits 0x3D
      // give D83D and lower ten bits 0x200 give DE00.
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
    i += n;
  }
  return out;
}

}  // namespace zel::platform
