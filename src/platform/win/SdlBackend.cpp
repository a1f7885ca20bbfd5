// The SDL2 backend: top-level windows are SDL windows; SDL's events become the
// window system's outside events. Every SDL call runs on the main thread but
// the wake-up, which SDL allows from any thread.
#include <SDL.h>

#include <map>
#include <mutex>

#include "platform/win/SdlKeyMap.h"
#include "platform/win/WinAPI.h"
#include "platform/win/WinBackend.h"

namespace zel::platform {
namespace {

// ApplyCursor falls back on this when it has no image cursor for an id, so the program's own
// cursors also end up as the arrow if SDL cannot make them.
SDL_SystemCursor NearestSystemCursor(uintptr_t id) {
  switch (id) {
    case IDC_IBEAM: return SDL_SYSTEM_CURSOR_IBEAM;
    case IDC_WAIT: return SDL_SYSTEM_CURSOR_WAIT;
    case IDC_CROSS: return SDL_SYSTEM_CURSOR_CROSSHAIR;
    case IDC_SIZENWSE: return SDL_SYSTEM_CURSOR_SIZENWSE;
    case IDC_SIZENESW: return SDL_SYSTEM_CURSOR_SIZENESW;
    case IDC_SIZEWE: return SDL_SYSTEM_CURSOR_SIZEWE;
    case IDC_SIZENS: return SDL_SYSTEM_CURSOR_SIZENS;
    case IDC_SIZEALL: return SDL_SYSTEM_CURSOR_SIZEALL;
    case IDC_NO: return SDL_SYSTEM_CURSOR_NO;
    case IDC_HAND: return SDL_SYSTEM_CURSOR_HAND;
    case IDC_APPSTARTING: return SDL_SYSTEM_CURSOR_WAITARROW;
    default: return SDL_SYSTEM_CURSOR_ARROW;  // also the up arrow and help, which SDL lacks
  }
}

// RGB888 has 24 colour bits in 4 bytes and gives 32; RGB565 takes 2 bytes and gives 16.
int Bits(uint32_t format) {
  // A 24-bit desktop keeps its pixels in 32 bits, as the system reports it.
  return SDL_BYTESPERPIXEL(format) == 4 ? 32 : static_cast<int>(SDL_BITSPERPIXEL(format));
}

// Two maps tie the window system's handles to SDL: FWindows leads from a handle to its SDL window
// for requests, and FById leads from SDL's window id back to the handle for events. They are
// changed together under FMapLock. Pump takes SDL's events and Handle turns them into detail::Sink
// calls.
class TSdlBackend : public detail::TBackend {
 public:
  // The hints come before the video start, since SDL reads the screen saver hint while starting.
  // Closing the last window then does not end the program by itself, the click that focuses a
  // window is also delivered as a click, and the screen saver stays allowed.
  bool Start() {
    SDL_SetHint(SDL_HINT_QUIT_ON_LAST_WINDOW_CLOSE, "0");
    SDL_SetHint(SDL_HINT_MOUSE_FOCUS_CLICKTHROUGH, "1");
    SDL_SetHint(SDL_HINT_VIDEO_ALLOW_SCREENSAVER, "1");
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    FWakeEvent = SDL_RegisterEvents(1);
    return true;
  }

  ~TSdlBackend() override {
    for (auto& [h, w] : FWindows) {
      // The notice goes out while the SDL window still exists, so that what was attached to it can
      // be let go first. Windows and cursors have to be gone before the video subsystem ends.
      detail::NativeWindowEnding(w);
      SDL_DestroyWindow(w);
    }
    for (auto& [id, c] : FCursors) SDL_FreeCursor(c);
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
  }

  std::string DriverName() const override {
    const char* d = SDL_GetCurrentVideoDriver();
    return d ? d : "";
  }

  // Handles what is waiting and returns without a wait if there was something, so the caller can
  // deal with the results. Otherwise it waits up to timeoutMs, with -1 meaning no limit, then also
  // takes what arrived together with the first event.
  void Pump(int timeoutMs) override {
    SDL_Event ev;
    bool any = false;
    while (SDL_PollEvent(&ev)) {
      Handle(ev);
      any = true;
    }
    if (any || timeoutMs == 0) return;
    if (SDL_WaitEventTimeout(&ev, timeoutMs)) {
      Handle(ev);
      while (SDL_PollEvent(&ev)) Handle(ev);
    }
  }

  void Wake() override {
    SDL_Event ev{};
    // The event carries no data. It ends the wait in Pump and then falls through Handle's default
    // branch; pushed before the wait starts, it stays in SDL's queue and ends that wait at once.
    ev.type = FWakeEvent;
    SDL_PushEvent(&ev);
  }

  void CreateNative(HWND window, const detail::TNativeWindowState& s) override {
    // Windows start hidden and appear through SetNativeVisible.
    uint32_t flags = SDL_WINDOW_HIDDEN | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= StyleFlags(s.Style, s.ExStyle);
    if (s.Owned || (s.ExStyle & WS_EX_TOOLWINDOW)) flags |= SDL_WINDOW_SKIP_TASKBAR;
    std::string title = Utf16ToUtf8(s.Title);
    // SDL windows are at least one pixel each way, so an empty client rectangle opens as 1 x 1.
    int cx = std::max(1, s.Client.Width()), cy = std::max(1, s.Client.Height());
    // Windows are drawn into through OpenGL (the 3D layer); without GL they still open.
    SDL_Window* w = SDL_CreateWindow(title.c_str(), s.Client.left, s.Client.top, cx, cy, flags | SDL_WINDOW_OPENGL);
    if (!w) w = SDL_CreateWindow(title.c_str(), s.Client.left, s.Client.top, cx, cy, flags);
    // If both attempts fail, no map entry is made. Later calls for this handle find no window and
    // do nothing or report failure.
    if (!w) return;
    std::lock_guard<std::mutex> g(FMapLock);
    FWindows[HandleValue(window)] = w;
    FById[SDL_GetWindowID(w)] = window;
  }

  void DestroyNative(HWND window) override {
    auto w = Window(window);
    if (!w) return;
    {
      // The entries go first, so no lookup can return the window while it is being destroyed. The
      // lock ends before the notice, because code that looks up a window from there would need it
      // again. SDL events still queued for the old id find no handle, and WindowEvent drops them.
      std::lock_guard<std::mutex> g(FMapLock);
      FById.erase(SDL_GetWindowID(w));
      FWindows.erase(HandleValue(window));
    }
    detail::NativeWindowEnding(w);
    SDL_DestroyWindow(w);
  }

  void SetNativeBounds(HWND window, const RECT& c) override {
    if (auto w = Window(window)) {
      SDL_SetWindowPosition(w, c.left, c.top);
      SDL_SetWindowSize(w, std::max(1, c.Width()), std::max(1, c.Height()));
    }
  }

  void SetNativeTitle(HWND window, const std::u16string& title) override {
    if (auto w = Window(window)) SDL_SetWindowTitle(w, Utf16ToUtf8(title).c_str());
  }

  void SetNativeStyle(HWND window, uint32_t style, uint32_t exStyle) override {
    auto w = Window(window);
    if (!w) return;
    // Reuses the creation flags so that both paths read a style alike. The taskbar flag is not
    // among them: it is set in CreateNative and stays as it was.
    uint32_t f = StyleFlags(style, exStyle);
    SDL_SetWindowBordered(w, (f & SDL_WINDOW_BORDERLESS) ? SDL_FALSE : SDL_TRUE);
    SDL_SetWindowResizable(w, (f & SDL_WINDOW_RESIZABLE) ? SDL_TRUE : SDL_FALSE);
    SDL_SetWindowAlwaysOnTop(w, (f & SDL_WINDOW_ALWAYS_ON_TOP) ? SDL_TRUE : SDL_FALSE);
  }

  void SetNativeVisible(HWND window, bool visible) override {
    if (auto w = Window(window)) visible ? SDL_ShowWindow(w) : SDL_HideWindow(w);
  }

  // State 1 minimizes, 2 maximizes, and other values restore. The client rectangle is used for
  // maximizing alone; restoring leaves the old bounds to SDL.
  void SetNativeState(HWND window, int state, const RECT& client) override {
    auto w = Window(window);
    if (!w) return;
    if (state == 1) {
      SDL_MinimizeWindow(w);
    } else if (state == 2) {
      // Without a window manager nothing would maximize it, so it also takes
      // the work area itself.
      SetNativeBounds(window, client);
      SDL_MaximizeWindow(w);
    } else {
      SDL_RestoreWindow(w);
    }
  }

  void ActivateNative(HWND window) override {
    if (auto w = Window(window)) {
      SDL_RaiseWindow(w);
      // X11 reports an error when the focus is given to a window that is not viewable, so a hidden
      // window is raised but not focused.
      if (SDL_GetWindowFlags(w) & SDL_WINDOW_SHOWN) SDL_SetWindowInputFocus(w);
    }
  }

  bool NativeFrame(HWND window, RECT& insets) override {
    auto w = Window(window);
    if (!w) return false;
    int top = 0, left = 0, bottom = 0, right = 0;
    if (SDL_GetWindowBordersSize(w, &top, &left, &bottom, &right) != 0) {
      // No window manager tells us: the client area is the whole window.
      insets = {};
      return true;
    }
    // SDL reports top, left, bottom, right, while RECT is ordered left, top, right, bottom.
    insets = {left, top, right, bottom};
    return true;
  }

  void* NativeHandle(HWND window) override { return Window(window); }

  void CaptureMouse(bool on) override { SDL_CaptureMouse(on ? SDL_TRUE : SDL_FALSE); }

  void ApplyCursor(HCURSOR cursor) override {
    uintptr_t id = static_cast<uintptr_t>(cursor);
    // The null cursor hides the pointer; the SDL_ENABLE at the end brings it back for the next
    // real one.
    if (id == 0) {
      SDL_ShowCursor(SDL_DISABLE);
      return;
    }
    // Each id's cursor is made once and kept until the backend ends, as SDL may still be showing
    // it. The reference lets the code below fill the map entry directly; if both ways of making
    // one fail, the entry stays null and the next call tries again.
    SDL_Cursor*& c = FCursors[id];
    if (!c) {
      if (const TCursorImage* img = OwnCursorImage(id)) {
        // The surface borrows the image's pixels rather than copying them, and SDL does not write
        // to them here. Rows are Width * 4 bytes apart, 96 for the 24-pixel column splitter, and
        // ARGB8888 matches the 0xAARRGGBB values in the image.
        SDL_Surface* s = SDL_CreateRGBSurfaceWithFormatFrom(const_cast<uint32_t*>(img->Pixels), img->Width,
                                                            img->Height, 32, img->Width * 4, SDL_PIXELFORMAT_ARGB8888);
        if (s) {
          c = SDL_CreateColorCursor(s, img->HotX, img->HotY);
          // SDL_CreateColorCursor takes its own copy, so the surface can go at once.
          SDL_FreeSurface(s);
        }
      }
      if (!c) c = SDL_CreateSystemCursor(NearestSystemCursor(id));
    }
    if (c) SDL_SetCursor(c);
    SDL_ShowCursor(SDL_ENABLE);
  }

  std::vector<detail::TDisplayInfo> Displays() override {
    std::vector<detail::TDisplayInfo> r;
    int n = SDL_GetNumVideoDisplays();
    for (int i = 0; i < n; ++i) {
      SDL_Rect b, u;
      // A display whose bounds cannot be read is left out, so the list may be shorter than SDL's
      // count.
      if (SDL_GetDisplayBounds(i, &b) != 0) continue;
      if (SDL_GetDisplayUsableBounds(i, &u) != 0) u = b;
      detail::TDisplayInfo d;
      // Right and bottom lie just past the last pixel: a 1280 x 1024 display placed at (1920, 0)
      // becomes {1920, 0, 3200, 1024}.
      d.Bounds = {b.x, b.y, b.x + b.w, b.y + b.h};
      d.Work = {u.x, u.y, u.x + u.w, u.y + u.h};
      SDL_DisplayMode m;
      if (SDL_GetCurrentDisplayMode(i, &m) == 0) {
        d.RefreshRate = m.refresh_rate;
        d.BitsPerPixel = Bits(m.format);
      }
      const char* name = SDL_GetDisplayName(i);
      d.Name = name ? name : "";
      r.push_back(d);
    }
    return r;
  }

  bool CursorPos(POINT& p) override {
    int x = 0, y = 0;
    // The global state is in screen pixels; SDL's plain mouse state would be relative to the
    // focused window.
    SDL_GetGlobalMouseState(&x, &y);
    p = {x, y};
    return true;
  }

  bool WarpCursor(POINT p) override { return SDL_WarpMouseGlobal(p.x, p.y) == 0; }

  // The null handle comes back when the focus is not on a window in FById, for instance when
  // another program has it.
  HWND Foreground() override { return Handle(SDL_GetKeyboardFocus()); }
  HWND WindowUnderCursor() override { return Handle(SDL_GetMouseFocus()); }

  // Returning false sends SystemMessageBox on to SDL's message box, with the owner's SDL window as
  // parent.
  bool ShowBox(void*, std::string_view, std::string_view, uint32_t, int&) override { return false; }

 private:
  static uint32_t StyleFlags(uint32_t style, uint32_t exStyle) {
    uint32_t f = 0;
    // WS_BORDER by itself does not count here, so a window with just that style is borderless.
    if (!(style & (WS_CAPTION | WS_THICKFRAME))) f |= SDL_WINDOW_BORDERLESS;
    if (style & WS_THICKFRAME) f |= SDL_WINDOW_RESIZABLE;
    if (exStyle & WS_EX_TOPMOST) f |= SDL_WINDOW_ALWAYS_ON_TOP;
    return f;
  }

  SDL_Window* Window(HWND h) {
    std::lock_guard<std::mutex> g(FMapLock);
    auto it = FWindows.find(HandleValue(h));
    return it == FWindows.end() ? nullptr : it->second;
  }

  HWND Handle(SDL_Window* w) {
    if (!w) return HWND{};
    std::lock_guard<std::mutex> g(FMapLock);
    auto it = FById.find(SDL_GetWindowID(w));
    return it == FById.end() ? HWND{} : it->second;
  }

  // Events name their window by SDL's id. An id that is not in the map gives the null handle.
  HWND HandleOfId(uint32_t id) {
    std::lock_guard<std::mutex> g(FMapLock);
    auto it = FById.find(id);
    return it == FById.end() ? HWND{} : it->second;
  }

  void Handle(const SDL_Event& ev) {
    switch (ev.type) {
      case SDL_QUIT:
        detail::SinkQuit();
        break;
      case SDL_WINDOWEVENT:
        WindowEvent(ev.window);
        break;
      case SDL_KEYDOWN:
      case SDL_KEYUP: {
        TVirtualKey k = SdlKeyToVirtualKey(ev.key.keysym.sym, ev.key.keysym.scancode);
        // Keys without a virtual-key code have Vk 0 and are dropped.
        if (k.Vk)
          detail::SinkKey(HandleOfId(ev.key.windowID), k.Vk, ev.type == SDL_KEYDOWN, ev.key.repeat != 0, k.Extended);
        break;
      }
      case SDL_TEXTINPUT:
        detail::SinkText(HandleOfId(ev.text.windowID), Utf8ToUtf16(ev.text.text));
        break;
      case SDL_MOUSEMOTION:
        detail::SinkMouseMove(HandleOfId(ev.motion.windowID), {ev.motion.x, ev.motion.y});
        break;
      case SDL_MOUSEBUTTONDOWN:
      case SDL_MOUSEBUTTONUP: {
        // SDL numbers the middle button 2 and the right one 3; the window system has them the
        // other way round. Buttons beyond the fifth become 0 and are ignored.
        int b = ev.button.button == SDL_BUTTON_LEFT     ? 1
                : ev.button.button == SDL_BUTTON_RIGHT  ? 2
                : ev.button.button == SDL_BUTTON_MIDDLE ? 3
                : ev.button.button == SDL_BUTTON_X1     ? 4
                : ev.button.button == SDL_BUTTON_X2     ? 5
                                                        : 0;
        if (b)
          detail::SinkMouseButton(HandleOfId(ev.button.windowID), b, ev.type == SDL_MOUSEBUTTONDOWN,
                                  {ev.button.x, ev.button.y});
        break;
      }
      case SDL_MOUSEWHEEL: {
        float y = ev.wheel.preciseY;
        if (ev.wheel.direction == SDL_MOUSEWHEEL_FLIPPED) y = -y;
        // The half added away from zero makes the cast round to the nearest instead of cutting
        // off. With WHEEL_DELTA at 120, a step of -0.33 is -39.6, then -40.1, and becomes -40; the
        // cast alone would give -39.
        int delta = static_cast<int>(y * WHEEL_DELTA + (y < 0 ? -0.5f : 0.5f));
        detail::SinkWheel(HandleOfId(ev.wheel.windowID), delta, {ev.wheel.mouseX, ev.wheel.mouseY});
        break;
      }
      case SDL_DISPLAYEVENT:
        detail::SinkDisplaysChanged();
        break;
      default:
        break;
    }
  }

  void WindowEvent(const SDL_WindowEvent& e) {
    HWND h = HandleOfId(e.windowID);
    SDL_Window* w = Window(h);
    // Events of a window already destroyed, or not made here, stop at this point.
    if (!w) return;
    switch (e.event) {
      case SDL_WINDOWEVENT_SHOWN: detail::SinkVisible(h, true); break;
      case SDL_WINDOWEVENT_HIDDEN: detail::SinkVisible(h, false); break;
      case SDL_WINDOWEVENT_EXPOSED: detail::SinkExposed(h); break;
      case SDL_WINDOWEVENT_MOVED: {
        // Reports may lag behind; the window's present place is what counts.
        int x = 0, y = 0;
        SDL_GetWindowPosition(w, &x, &y);
        detail::SinkMoved(h, {x, y});
        break;
      }
      case SDL_WINDOWEVENT_SIZE_CHANGED: {
        // A size the desktop chose comes again right after as RESIZED, which
        // asks the window first; a size the program set comes only here.
        if (ResizedFollows(e.windowID)) break;
        int cx = 0, cy = 0;
        SDL_GetWindowSize(w, &cx, &cy);
        detail::SinkResized(h, {cx, cy});
        break;
      }
      case SDL_WINDOWEVENT_RESIZED:
        // data1 and data2 are the new width and height. This goes to SinkSizing, not SinkResized,
        // so that the window can have its say on a size chosen by the desktop.
        detail::SinkSizing(h, {e.data1, e.data2});
        break;
      case SDL_WINDOWEVENT_MINIMIZED: detail::SinkState(h, 1); break;
      case SDL_WINDOWEVENT_MAXIMIZED: detail::SinkState(h, 2); break;
      case SDL_WINDOWEVENT_RESTORED: detail::SinkState(h, 0); break;
      case SDL_WINDOWEVENT_FOCUS_GAINED:
      // Gain and loss send the same notice without a handle; Foreground gives the window that has
      // the focus now.
      case SDL_WINDOWEVENT_FOCUS_LOST: detail::SinkFocusChanged(); break;
      case SDL_WINDOWEVENT_CLOSE: detail::SinkClose(h); break;
      default: break;
    }
  }

  // Whether the next window event waiting is a RESIZED of that window.
  static bool ResizedFollows(uint32_t windowId) {
    SDL_Event next;
    // Peeking leaves the event in the queue for Pump. Events of other types in between are passed
    // over, but the first window event decides, even if it belongs to another window.
    return SDL_PeepEvents(&next, 1, SDL_PEEKEVENT, SDL_WINDOWEVENT, SDL_WINDOWEVENT) == 1 &&
           next.window.windowID == windowId && next.window.event == SDL_WINDOWEVENT_RESIZED;
  }

  uint32_t FWakeEvent = 0;
  std::mutex FMapLock;  // the handle maps are also read from other threads (NativeWindowOf)
  std::map<uintptr_t, SDL_Window*> FWindows;
  std::map<uint32_t, HWND> FById;
  std::map<uintptr_t, SDL_Cursor*> FCursors;
};

}  // namespace

std::unique_ptr<detail::TBackend> detail::CreateSdlBackend() {
  auto b = std::make_unique<TSdlBackend>();
  // Without a video driver SDL cannot start, and the caller gets null in place of a backend.
  if (!b->Start()) return nullptr;
  return b;
}

}  // namespace zel::platform
