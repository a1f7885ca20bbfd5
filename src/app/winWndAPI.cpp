/*
 * Implements the table of window operations on top of the platform layer and keeps the list of
 * window subclasses. SubclassWindow puts NodeProc together with a node's address into the window's
 * procedure slot; NodeProc then calls the node's method or, once the node is a forwarder, the
 * procedure before it. UnsubclassWindow erases a node that is on top and turns a covered one into
 * a forwarder. WndAPIInit has to run before the subclass functions, since they reach the slot
 * through WindowAPI. The node list has no lock and relies on main-thread use.
 */
#include "app/winWndAPI.h"

#include <cfenv>
#include <list>

#include "base/qzExceptions.h"
#include "platform/win/MessageBox.h"

namespace zel::app {

using namespace platform;

namespace {

class TDefaultWndAPI final : public TWndAPI {
 public:
  ~TDefaultWndAPI() override = default;
};
TDefaultWndAPI gTable;

// The position is the show index callers pass, so the order must not change: index 3 gives
// SW_RESTORE.
constexpr int kShowCommands[] = {SW_HIDE,        SW_MAXIMIZE,      SW_MINIMIZE,        SW_RESTORE,
                                 SW_SHOW,        SW_SHOWDEFAULT,   SW_SHOWMAXIMIZED,   SW_SHOWMINIMIZED,
                                 SW_SHOWMINNOACTIVE, SW_SHOWNA,    SW_SHOWNOACTIVATE,  SW_SHOWNORMAL};

// One installed subclass. The window's slot, or a later subclass, holds the node's address, so a
// node may be neither moved nor erased while one of them can still call it.
struct TSubclassNode {
  HWND Window{};
  WNDPROC Method;
  WNDPROC Previous;
  bool Forwarder = false;  // removed while a later subclass sat on top of it
};

// A list, because its elements keep their addresses when others are added or erased; a vector
// would leave the installed thunks dangling.
std::list<TSubclassNode> gNodes;  // newest first

LRESULT NodeProc(void* self, HWND h, UINT m, WPARAM w, LPARAM l);

// The same node gives an equal pair each time, which is how UnsubclassWindow recognises whether
// the node is still on top.
WNDPROC ThunkOf(TSubclassNode& n) { return {&NodeProc, &n}; }

LRESULT NodeProc(void* self, HWND h, UINT m, WPARAM w, LPARAM l) {
  auto node = static_cast<TSubclassNode*>(self);
  // The method may unsubclass itself during the call, so the node is not touched afterwards.
  if (!node->Forwarder) return node->Method.Fn(node->Method.Self, h, m, w, l);
  // Copied first, because the node can be erased while the call runs, for example when the window
  // is destroyed inside it. For the same reason the removal below compares addresses and reads
  // nothing from the node.
  WNDPROC previous = node->Previous;
  LRESULT r = WindowAPI->CallWindowProc(previous, h, m, w, l);
  // The window's last message: the forwarder goes with it.
  if (m == WM_NCDESTROY)
    gNodes.remove_if([node](const TSubclassNode& n) { return &n == node; });
  return r;
}

}  // namespace

TWndAPI* WindowAPI = nullptr;

// Counts char16_t units, not bytes, and zero-fills them. The buffer comes from new[], so it has to
// be released through FreeBuffer.
char16_t* TWndAPI::AllocWideBuffer(size_t count) { return new char16_t[count](); }

void TWndAPI::FreeBuffer(char16_t* buffer) { delete[] buffer; }

char16_t* TWndAPI::CopyToWideBuffer(std::u16string_view text) {
  if (text.empty()) return nullptr;
  // One unit more for the terminator: "abc" takes four.
  char16_t* b = AllocWideBuffer(text.size() + 1);
  text.copy(b, text.size());
  b[text.size()] = 0;
  return b;
}

void TWndAPI::SetWideString(const char16_t* chars, int length, std::u16string& text) {
  if (!chars) {
    text.clear();
    return;
  }
  // With an explicit length, zeros inside the text are kept; a negative length stops at the first
  // zero.
  text = length < 0 ? std::u16string(chars) : std::u16string(chars, static_cast<size_t>(length));
}

ATOM TWndAPI::RegisterClass(const WNDCLASS& cls) { return platform::RegisterClass(cls); }

bool TWndAPI::UnregisterClass(std::u16string_view name, void*) { return platform::UnregisterClass(name); }

HWND TWndAPI::CreateWindow(const TWndCreateParams& p, void* creationData) {
  // Window procedures may change the floating-point environment; the caller keeps its own.
  std::fenv_t env;
  std::fegetenv(&env);
  HWND h = platform::CreateWindowEx(p.ExStyle, p.ClassName, p.WindowName, p.Style, p.X, p.Y, p.Width, p.Height,
                                    p.Parent, creationData);
  std::fesetenv(&env);
  return h;
}

bool TWndAPI::DestroyWindow(HWND window) { return platform::DestroyWindow(window); }

bool TWndAPI::ShowWindow(HWND window, int showIndex, bool direct) {
  if (showIndex < 0 || showIndex > 11) return false;
  int cmd = kShowCommands[showIndex];
  if (direct) return platform::ShowWindow(window, cmd);
  // The placement is read first so that writing it back changes the show command and keeps the
  // stored positions.
  WINDOWPLACEMENT p;
  if (!platform::GetWindowPlacement(window, p)) return false;
  p.showCmd = static_cast<UINT>(cmd);
  return platform::SetWindowPlacement(window, p);
}

LRESULT TWndAPI::CallWindowProc(WNDPROC proc, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::CallWindowProc(proc, window, message, wParam, lParam);
}

LRESULT TWndAPI::DefWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::DefWindowProc(window, message, wParam, lParam);
}

bool TWndAPI::GetMessage(MSG& msg, HWND window, UINT first, UINT last) {
  return platform::GetMessage(msg, window, first, last);
}

bool TWndAPI::PeekMessage(MSG& msg, HWND window, UINT first, UINT last, UINT removal) {
  return platform::PeekMessage(msg, window, first, last, removal);
}

bool TWndAPI::PostMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::PostMessage(window, message, wParam, lParam);
}

LRESULT TWndAPI::SendMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::SendMessage(window, message, wParam, lParam);
}

bool TWndAPI::SendNotifyMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  return platform::SendNotifyMessage(window, message, wParam, lParam);
}

bool TWndAPI::TranslateMessage(const MSG& msg) { return platform::TranslateMessage(msg); }

LRESULT TWndAPI::DispatchMessage(const MSG& msg) { return platform::DispatchMessage(msg); }

void TWndAPI::GetWindowText(HWND window, std::u16string& text) { text = platform::GetWindowText(window); }

bool TWndAPI::SetWindowText(HWND window, std::u16string_view text) { return platform::SetWindowText(window, text); }

int32_t TWndAPI::GetWindowLong(HWND window, int8_t index) { return platform::GetWindowLong(window, index); }

int32_t TWndAPI::SetWindowLong(HWND window, int8_t index, int32_t value) {
  return platform::SetWindowLong(window, index, value);
}

void TWndAPI::GetWindowBounds(HWND window, RECT& rect) {
  // Cleared first: when the calls below fail, the caller gets an empty rectangle rather than old
  // values.
  rect = {};
  if (platform::IsIconic(window)) {
    WINDOWPLACEMENT p;
    if (platform::GetWindowPlacement(window, p)) rect = p.rcNormalPosition;
    return;
  }
  if (!platform::GetWindowRect(window, rect)) return;
  // Both corners are moved from screen to parent pixels. With the parent's client origin at (100,
  // 50), a child at (110, 70)-(160, 90) becomes (10, 20)-(60, 40).
  if (static_cast<uint32_t>(platform::GetWindowLong(window, GWL_STYLE)) & WS_CHILD) {
    HWND parent = platform::GetParent(window);
    POINT a{rect.left, rect.top}, b{rect.right, rect.bottom};
    platform::ScreenToClient(parent, a);
    platform::ScreenToClient(parent, b);
    rect = {a.x, a.y, b.x, b.y};
  }
}

int TWndAPI::MessageBox(HWND window, std::u16string_view text, uint32_t type, std::u16string_view caption) {
  // The platform call takes the caption before the type, the reverse of this method's order.
  return platform::MessageBox(window, text, caption, type);
}

UINT TWndAPI::RegisterWindowMessage(std::u16string_view name) { return platform::RegisterWindowMessage(name); }

WNDPROC TWndAPI::GetWindowProc(HWND window) { return platform::GetWindowProc(window); }

WNDPROC TWndAPI::SetWindowProc(HWND window, WNDPROC proc) { return platform::SetWindowProc(window, proc); }

WNDPROC SubclassWindow(HWND window, WNDPROCFN method, void* object) {
  base::Assert(platform::IsMainThread(), "SubclassWindow: not the main thread");
  base::Assert(platform::IsWindow(window), "SubclassWindow: no window");
  // The node goes into the list before the slot is set, since the thunk needs its final address.
  // Previous is filled from the exchange itself.
  gNodes.push_front(TSubclassNode{window, WNDPROC{method, object}, WNDPROC{}, false});
  TSubclassNode& n = gNodes.front();
  n.Previous = WindowAPI->SetWindowProc(window, ThunkOf(n));
  return n.Previous;
}

void UnsubclassWindow(HWND window, WNDPROC previous, WNDPROCFN method, void* object) {
  base::Assert(platform::IsMainThread(), "UnsubclassWindow: not the main thread");
  WNDPROC m{method, object};
  // The previous procedure is part of the match, so the same method installed twice on one window
  // gives two distinct entries. Forwarders are passed over, so removing a subclass twice ends in
  // the assertion.
  auto it = gNodes.begin();
  for (; it != gNodes.end(); ++it)
    if (!it->Forwarder && it->Window == window && it->Method == m && it->Previous == previous) break;
  if (it == gNodes.end()) base::AssertFail("UnsubclassWindow: subclass not found");
  bool exists = platform::IsWindow(window);
  // With A installed first and B on top, the slot holds B's thunk and B's previous procedure is
  // A's thunk. Erasing A would leave B calling a freed node.
  if (exists && !(WindowAPI->GetWindowProc(window) == ThunkOf(*it))) {
    // A later subclass still calls this one: it passes everything on from now on.
    it->Forwarder = true;
    return;
  }
  if (exists) WindowAPI->SetWindowProc(window, previous);
  // Erased last, when the slot no longer refers to the node or the window is gone.
  gNodes.erase(it);
}

int SubclassCount() { return static_cast<int>(gNodes.size()); }

void WndAPIInit() { WindowAPI = &gTable; }

}  // namespace zel::app
