/*
 * Keeps windows, pixels, pointer, cursor and message boxes in memory in place of a real desktop.
 * The NullInject functions wrap an event in a closure and queue it; Pump later runs it, which
 * updates the in-memory record where there is one to update and then tells the window system
 * through a detail::Sink call. The window system's own requests change the same records through
 * the TBackend overrides, and the query functions read them back. When the null backend is not the
 * running one, injections are dropped and queries give empty or false results.
 */
#include "platform/win/NullBackend.h"

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <deque>
#include <functional>
#include <map>
#include <mutex>

#include "platform/win/MessageBox.h"
#include "platform/win/WinAPI.h"
#include "platform/win/WinBackend.h"

namespace zel::platform {
namespace {

// Guards gDisplays, which lives outside the backend so that a screen set before the backend
// starts, or between two runs, is kept.
std::mutex gConfigLock;
std::vector<TNullDisplay> gDisplays = NullDefaultDisplays();

// FLock covers what other threads may touch or what is taken in one go: the event queue, the wake
// flag, the recorded boxes and their answer. The windows, pointer, cursor and capture state have
// no lock and belong to the main thread.
class TNullBackend : public detail::TBackend {
 public:
  struct TNative {
    TNullNativeWindow Info;
    bool HasFrame = false;
    RECT Frame;
    // What the window shows: $00RRGGBB, row by row.
    std::vector<uint32_t> Pixels;
    // The size Pixels is laid out for: a pixel is found at y * PixelSize.cx + x, so the two have
    // to change together.
    SIZE PixelSize;
    std::vector<RECT> Writes;
    TNullLayeredImage Layered;
  };

  std::string DriverName() const override { return "null"; }

  // A negative timeout waits without limit, 0 does not wait, and a positive one waits at most that
  // many milliseconds. Queued events or an earlier Wake end the wait at once.
  void Pump(int timeoutMs) override {
    std::deque<std::function<void()>> batch;
    {
      std::unique_lock<std::mutex> l(FLock);
      auto ready = [&] { return !FEvents.empty() || FWoken; };
      if (timeoutMs < 0) FWake.wait(l, ready);
      else if (timeoutMs > 0) FWake.wait_for(l, std::chrono::milliseconds(timeoutMs), ready);
      // The whole queue is taken and then run with FLock released, so an event may queue more or
      // show a message box without deadlock. What it queues waits for the next Pump.
      batch.swap(FEvents);
      FWoken = false;
    }
    for (auto& f : batch) f();
  }

  void Wake() override {
    std::lock_guard<std::mutex> g(FLock);
    // The flag stays set until a Pump clears it, so a Wake that comes before the wait begins is
    // not lost.
    FWoken = true;
    FWake.notify_all();
  }

  void Queue(std::function<void()> f) {
    std::lock_guard<std::mutex> g(FLock);
    FEvents.push_back(std::move(f));
    FWake.notify_all();
  }

  void CreateNative(HWND window, const detail::TNativeWindowState& s) override {
    TNative n;
    n.Info.Client = s.Client;
    n.Info.Title = s.Title;
    ApplyStyle(n.Info, s.Style, s.ExStyle);
    n.Info.SkipTaskbar = s.Owned || (s.ExStyle & WS_EX_TOOLWINDOW);
    // A window without written pixels counts as one made for OpenGL.
    n.Info.OpenGL = !s.Pixels;
    n.Info.ClickThrough = s.ClickThrough;
    n.Info.Opacity = s.Opacity;
    FNatives[HandleValue(window)] = n;
  }
  void DestroyNative(HWND window) override {
    FNatives.erase(HandleValue(window));
    // A destroyed or hidden window must not stay in the foreground, or Foreground would go on
    // naming it.
    if (FForeground == window) FForeground = HWND{};
  }
  void SetNativeBounds(HWND window, const RECT& client) override {
    if (auto n = Native(window)) n->Info.Client = client;
  }
  void SetNativeTitle(HWND window, const std::u16string& title) override {
    if (auto n = Native(window)) n->Info.Title = title;
  }
  void SetNativeStyle(HWND window, uint32_t style, uint32_t exStyle) override {
    if (auto n = Native(window)) ApplyStyle(n->Info, style, exStyle);
  }
  void SetNativeVisible(HWND window, bool visible) override {
    if (auto n = Native(window)) n->Info.Visible = visible;
    if (!visible && FForeground == window) FForeground = HWND{};
  }
  void SetNativeState(HWND window, int state, const RECT& client) override {
    if (auto n = Native(window)) {
      n->Info.State = state;
      // Minimizing (1) leaves the client rectangle as it was; the other states take the new one.
      if (state != 1) n->Info.Client = client;
    }
  }
  void ActivateNative(HWND window) override { FForeground = window; }
  bool NativeFrame(HWND window, RECT& insets) override {
    auto n = Native(window);
    // False until NullSetDesktopFrame has given this window a frame.
    if (!n || !n->HasFrame) return false;
    insets = n->Frame;
    return true;
  }
  void* NativeHandle(HWND window) override { return Native(window); }

  // Copies a rectangle into the window's pixels. The source pointer is at the rectangle's top left
  // corner, and stride is in bytes and may be negative for rows stored bottom up. There is no
  // clipping: r has to lie inside client.
  bool WritePixels(HWND window, const RECT& r, const uint8_t* row, ptrdiff_t stride, int bitCount,
                   SIZE client) override {
    auto n = Native(window);
    if (!n) return false;
    if (!(n->PixelSize == client)) {
      // The shown pixels follow the client size; what still fits stays.
      std::vector<uint32_t> grown(size_t(std::max(client.cx, 0)) * size_t(std::max(client.cy, 0)), 0);
      for (int32_t y = 0; y < std::min(client.cy, n->PixelSize.cy); ++y)
        for (int32_t x = 0; x < std::min(client.cx, n->PixelSize.cx); ++x)
          grown[size_t(y) * size_t(client.cx) + size_t(x)] = n->Pixels[size_t(y) * size_t(n->PixelSize.cx) + size_t(x)];
      n->Pixels.swap(grown);
      n->PixelSize = client;
    }
    // 3 for 24-bit and 4 for 32-bit sources; a fourth byte is stepped over. Bytes 0x10, 0x20, 0x30
    // are blue, green and red and become 0x00302010.
    const int bytes = bitCount / 8;
    for (int32_t y = r.top; y < r.bottom; ++y) {
      const uint8_t* p = row + ptrdiff_t(y - r.top) * stride;
      uint32_t* out = n->Pixels.data() + size_t(y) * size_t(client.cx);
      for (int32_t x = r.left; x < r.right; ++x, p += bytes)
        out[x] = uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16);
    }
    n->Writes.push_back(r);
    return true;
  }
  // WritePixels has already changed what the window shows, so presenting just reports whether the
  // window exists.
  bool PresentPixels(HWND window, const RECT*, size_t) override { return Native(window) != nullptr; }
  bool ReadPixel(HWND window, POINT p, uint32_t& rgb) override {
    auto n = Native(window);
    if (!n || p.x < 0 || p.y < 0 || p.x >= n->PixelSize.cx || p.y >= n->PixelSize.cy) return false;
    rgb = n->Pixels[size_t(p.y) * size_t(n->PixelSize.cx) + size_t(p.x)];
    return true;
  }
  void SetNativeOpacity(HWND window, uint8_t alpha) override {
    if (auto n = Native(window)) n->Info.Opacity = alpha;
  }
  // Stores the picture with its rows packed together. Unlike in WritePixels, stride counts pixels,
  // not bytes, since it is added to a uint32_t pointer.
  bool SetNativeLayeredImage(HWND window, POINT topLeft, SIZE size, const uint32_t* pixels, ptrdiff_t stride,
                             uint8_t constantAlpha) override {
    auto n = Native(window);
    if (!n) return false;
    TNullLayeredImage& l = n->Layered;
    l.TopLeft = topLeft;
    l.Size = size;
    l.ConstantAlpha = constantAlpha;
    l.Pixels.resize(size_t(size.cx) * size_t(size.cy));
    for (int32_t y = 0; y < size.cy; ++y)
      std::copy_n(pixels + ptrdiff_t(y) * stride, size.cx, l.Pixels.begin() + ptrdiff_t(y) * size.cx);
    return true;
  }
  void SetNativeClickThrough(HWND window, bool on) override {
    if (auto n = Native(window)) n->Info.ClickThrough = on;
  }
  void SetNativeDragColor(HWND, bool, uint32_t) override {}
  void CaptureMouse(bool on) override { FCaptured = on; }
  void ApplyCursor(HCURSOR cursor) override { FCursor = cursor; }
  std::vector<detail::TDisplayInfo> Displays() override {
    std::lock_guard<std::mutex> g(gConfigLock);
    std::vector<detail::TDisplayInfo> r;
    int i = 0;
    // Names count from one in list order: NULL1, NULL2 and so on.
    for (auto& d : gDisplays) r.push_back({d.Bounds, d.WorkArea, d.RefreshRate, d.BitsPerPixel, "NULL" + std::to_string(++i)});
    return r;
  }
  bool CursorPos(POINT& p) override {
    p = FCursorPos;
    return true;
  }
  bool WarpCursor(POINT p) override {
    FCursorPos = p;
    return true;
  }
  HWND Foreground() override { return FForeground; }
  HWND WindowUnderCursor() override { return HWND{}; }
  bool ShowBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags, int& answer) override {
    std::lock_guard<std::mutex> g(FLock);
    // The texts are copied because the views may not outlive the call. Returning true keeps
    // SystemMessageBox from going on to SDL's box.
    FBoxes.push_back({reinterpret_cast<uintptr_t>(owner), std::string(text), std::string(caption), flags});
    answer = FAnswer;
    return true;
  }

  TNative* Native(HWND window) {
    auto it = FNatives.find(HandleValue(window));
    return it == FNatives.end() ? nullptr : &it->second;
  }

  static void ApplyStyle(TNullNativeWindow& i, uint32_t style, uint32_t exStyle) {
    // One of the three styles is enough for a frame: WS_THICKFRAME alone gives a window that is
    // both framed and resizable.
    i.Borderless = !(style & (WS_CAPTION | WS_THICKFRAME | WS_BORDER));
    i.Resizable = (style & WS_THICKFRAME) != 0;
    i.Topmost = (exStyle & WS_EX_TOPMOST) != 0;
  }

  std::map<uintptr_t, TNative> FNatives;
  HWND FForeground{};
  bool FCaptured = false;
  HCURSOR FCursor{static_cast<uintptr_t>(IDC_ARROW)};
  POINT FCursorPos;
  std::mutex FLock;
  std::condition_variable FWake;
  bool FWoken = false;
  std::deque<std::function<void()>> FEvents;
  std::vector<TNullMessageBox> FBoxes;
  int FAnswer = IDOK;
};

// The backend kind is checked before the cast, since CurrentBackend may be of another class.
TNullBackend* Null() {
  if (!WindowSystemRunning() || ActiveWindowBackend() != TWindowBackend::Null) return nullptr;
  return static_cast<TNullBackend*>(detail::CurrentBackend());
}

// Mouse events also move the pointer of the in-memory screen.
void MovePointer(HWND window, int32_t x, int32_t y) {
  POINT p{x, y};
  // ClientToScreen changes p in place; if it fails, the pointer stays where it was.
  if (auto b = Null(); b && ClientToScreen(window, p)) b->FCursorPos = p;
}

void Inject(std::function<void()> f) {
  if (auto b = Null()) b->Queue(std::move(f));
}

}  // namespace

std::unique_ptr<detail::TBackend> detail::CreateNullBackend() { return std::make_unique<TNullBackend>(); }

std::vector<TNullDisplay> NullDefaultDisplays() {
  return {TNullDisplay{{0, 0, 1920, 1080}, {0, 0, 1920, 1040}, 60, 32}};
}

void NullSetDisplays(std::vector<TNullDisplay> displays) {
  {
    std::lock_guard<std::mutex> g(gConfigLock);
    gDisplays = std::move(displays);
  }
  // The lock is released first because Displays takes it too, and the window system may ask for
  // the displays while handling the change. From another thread the new list is stored without a
  // notice.
  if (Null() && IsMainThread()) detail::SinkDisplaysChanged();
}

void NullInjectKey(HWND window, uint8_t vk, bool down, bool repeat, bool extended) {
  Inject([=] { detail::SinkKey(window, vk, down, repeat, extended); });
}

void NullInjectText(HWND window, std::u16string_view text) {
  // The event runs after the caller has returned, so it owns a copy of the text.
  Inject([window, t = std::u16string(text)] { detail::SinkText(window, t); });
}

void NullInjectMouseMove(HWND window, int32_t x, int32_t y) {
  Inject([=] {
    // The pointer moves first, so code handling the event already finds the new position through
    // CursorPos.
    MovePointer(window, x, y);
    detail::SinkMouseMove(window, {x, y});
  });
}

void NullInjectMouseButton(HWND window, int button, bool down, int32_t x, int32_t y) {
  Inject([=] {
    MovePointer(window, x, y);
    detail::SinkMouseButton(window, button, down, {x, y});
  });
}

void NullInjectWheel(HWND window, int32_t delta, int32_t x, int32_t y) {
  // The position is passed on, but the in-memory pointer does not move.
  Inject([=] { detail::SinkWheel(window, delta, {x, y}); });
}

void NullInjectMoved(HWND window, int32_t clientX, int32_t clientY) {
  Inject([=] {
    // Null is used unchecked here and in the events below, so the null backend has to be running
    // still when the event's turn comes.
    if (auto n = Null()->Native(window)) {
      RECT& c = n->Info.Client;
      // The size is kept: {10, 10, 110, 60} moved to (200, 300) becomes {200, 300, 300, 350}. The
      // right side is worked out from the old rectangle before the assignment.
      c = {clientX, clientY, clientX + c.Width(), clientY + c.Height()};
    }
    detail::SinkMoved(window, {clientX, clientY});
  });
}

void NullInjectResized(HWND window, int32_t clientWidth, int32_t clientHeight) {
  Inject([=] {
    if (auto n = Null()->Native(window)) {
      RECT& c = n->Info.Client;
      // The top left corner stays: {10, 10, 110, 60} sized to 200 x 80 becomes {10, 10, 210, 90}.
      c = {c.left, c.top, c.left + clientWidth, c.top + clientHeight};
    }
    detail::SinkResized(window, {clientWidth, clientHeight});
  });
}

void NullInjectVisible(HWND window, bool visible) {
  Inject([=] {
    if (auto n = Null()->Native(window)) n->Info.Visible = visible;
    detail::SinkVisible(window, visible);
  });
}

void NullInjectWindowState(HWND window, int state) {
  Inject([=] {
    if (auto n = Null()->Native(window)) n->Info.State = state;
    detail::SinkState(window, state);
  });
}

void NullInjectFocus(HWND window, bool gained) {
  Inject([=] {
    auto b = Null();
    if (gained) b->FForeground = window;
    else if (b->FForeground == window) b->FForeground = HWND{};
    detail::SinkFocusChanged();
  });
}

void NullInjectExposed(HWND window) {
  Inject([=] { detail::SinkExposed(window); });
}

void NullInjectClose(HWND window) {
  Inject([=] { detail::SinkClose(window); });
}

void NullInjectQuit() {
  Inject([] { detail::SinkQuit(); });
}

void NullInjectSessionLock(bool locked) {
  Inject([=] { detail::SinkSessionLock(locked); });
}

void NullSetDesktopFrame(HWND window, const RECT& insets) {
  // This is queued like an event, so NativeFrame reports the frame after the next Pump, and
  // nothing is sent to the window system.
  Inject([=] {
    if (auto n = Null()->Native(window)) {
      n->HasFrame = true;
      n->Frame = insets;
    }
  });
}

bool NullGetNativeWindow(HWND window, TNullNativeWindow& info) {
  auto b = Null();
  auto n = b ? b->Native(window) : nullptr;
  if (!n) return false;
  info = n->Info;
  return true;
}

int NullNativeWindowCount() {
  auto b = Null();
  return b ? static_cast<int>(b->FNatives.size()) : 0;
}

bool NullReadWindowPixel(HWND window, int32_t x, int32_t y, uint32_t& rgb) {
  auto b = Null();
  return b && b->ReadPixel(window, {x, y}, rgb);
}

std::vector<RECT> NullTakeWindowWrites(HWND window) {
  auto b = Null();
  auto n = b ? b->Native(window) : nullptr;
  if (!n) return {};
  std::vector<RECT> r;
  // Swapping empties the record, so the next call returns just the writes made since this one.
  r.swap(n->Writes);
  return r;
}

bool NullGetLayeredImage(HWND window, TNullLayeredImage& image) {
  auto b = Null();
  auto n = b ? b->Native(window) : nullptr;
  // A window that has had no layered image, or one of zero size, gives false and leaves image
  // untouched.
  if (!n || n->Layered.Pixels.empty()) return false;
  image = n->Layered;
  return true;
}

HCURSOR NullShownCursor() {
  auto b = Null();
  return b ? b->FCursor : HCURSOR{};
}

bool NullMouseCaptured() {
  auto b = Null();
  return b && b->FCaptured;
}

std::vector<TNullMessageBox> NullTakeMessageBoxes() {
  auto b = Null();
  if (!b) return {};
  // The boxes recorded so far are handed over and forgotten.
  std::lock_guard<std::mutex> g(b->FLock);
  std::vector<TNullMessageBox> r;
  r.swap(b->FBoxes);
  return r;
}

void NullSetMessageBoxAnswer(int answer) {
  if (auto b = Null()) {
    std::lock_guard<std::mutex> g(b->FLock);
    // The answer holds for later boxes until it is set again; a newly started backend begins with
    // IDOK.
    b->FAnswer = answer;
  }
}

}  // namespace zel::platform
