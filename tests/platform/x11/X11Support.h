#pragma once
// What the real-window tests ask of the X server themselves.
#include <SDL.h>
#include <SDL_syswm.h>
// Xlib's macros (None, Bool...) come last, after everything they could clash with.
#include <X11/Xlib.h>

namespace zel::test {

// Sends the close request the desktop sends when the close button is pressed.
// False when the SDL window has no X window.
inline bool SendCloseRequest(Display* display, SDL_Window* window) {
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  if (!SDL_GetWindowWMInfo(window, &info)) return false;
  XEvent ev{};
  ev.xclient.type = ClientMessage;
  ev.xclient.window = info.info.x11.window;
  ev.xclient.message_type = XInternAtom(display, "WM_PROTOCOLS", False);
  ev.xclient.format = 32;
  ev.xclient.data.l[0] = static_cast<long>(XInternAtom(display, "WM_DELETE_WINDOW", False));
  ev.xclient.data.l[1] = CurrentTime;
  XSendEvent(display, info.info.x11.window, False, NoEventMask, &ev);
  XSync(display, False);
  return true;
}

}  // namespace zel::test
