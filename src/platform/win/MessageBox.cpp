/*
 * Shows a message box through whichever of three routes applies: an installed handler, the running
 * window backend's own box, or SDL's simple message box. ShowMessageBox picks the handler if there
 * is one; otherwise SystemMessageBox asks the backend, on the main thread, and falls back to
 * SdlMessageBox. The handler is the one piece of shared state, and gLock guards it.
 */
#include "platform/win/MessageBox.h"

#include <SDL.h>

#include <cstdio>
#include <mutex>

#include "platform/win/WinAPI.h"
#include "platform/win/WinBackend.h"

namespace zel::platform {
namespace {

std::mutex gLock;
MessageBoxHandler gHandler;

struct TButtons {
  SDL_MessageBoxButtonData Data[3];
  int Count = 0;
  // There is no bounds check: Data has room for three buttons, the largest set ButtonsFor builds.
  void Add(uint32_t flags, int id, const char* text) { Data[Count++] = {flags, id, text}; }
};

TButtons ButtonsFor(uint32_t flags) {
  constexpr uint32_t kReturn = SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT;
  constexpr uint32_t kEscape = SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT;
  TButtons b;
  // The low four bits pick the button set. MB_OK is 0 and takes the default branch, as does an
  // unknown value.
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      b.Add(kReturn, IDOK, "OK");
      b.Add(kEscape, IDCANCEL, "Cancel");
      break;
    case MB_ABORTRETRYIGNORE:
      b.Add(kReturn, IDABORT, "Abort");
      b.Add(0, IDRETRY, "Retry");
      b.Add(kEscape, IDIGNORE, "Ignore");
      break;
    case MB_YESNOCANCEL:
      b.Add(kReturn, IDYES, "Yes");
      b.Add(0, IDNO, "No");
      b.Add(kEscape, IDCANCEL, "Cancel");
      break;
    case MB_YESNO:
      b.Add(kReturn, IDYES, "Yes");
      b.Add(kEscape, IDNO, "No");
      break;
    case MB_RETRYCANCEL:
      b.Add(kReturn, IDRETRY, "Retry");
      b.Add(kEscape, IDCANCEL, "Cancel");
      break;
    default:
      b.Add(kReturn | kEscape, IDOK, "OK");
  }
  return b;
}

int SdlMessageBox(SDL_Window* parent, std::string_view text, std::string_view caption, uint32_t flags) {
  std::string t(text), c(caption);
  uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
  // The icon is a number in bits 4 to 7, not separate flags: 0x30 is a warning although it
  // contains the error bit 0x10, so the whole field is compared. Question and information icons
  // keep the information kind.
  if ((flags & 0xF0) == MB_ICONERROR) kind = SDL_MESSAGEBOX_ERROR;
  else if ((flags & 0xF0) == MB_ICONWARNING) kind = SDL_MESSAGEBOX_WARNING;
  TButtons buttons = ButtonsFor(flags);
  SDL_MessageBoxData data{kind, parent, c.c_str(), t.c_str(), buttons.Count, buttons.Data, nullptr};
  int pressed = -1;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    // No display: the text still reaches the user through standard error.
    fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  }
  // Closed without a button: the escape button's answer.
  if (pressed < 0) {
    // Closing a Yes/No box therefore answers IDNO, and closing an Abort/Retry/Ignore box answers
    // IDIGNORE.
    for (int i = 0; i < buttons.Count; ++i)
      if (buttons.Data[i].flags & SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT) return buttons.Data[i].buttonid;
    return IDCANCEL;
  }
  return pressed;
}

int SystemMessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags) {
  SDL_Window* parent = nullptr;
  if (IsMainThread()) {
    if (auto b = detail::CurrentBackend()) {
      int answer = IDOK;
      if (b->ShowBox(owner, text, caption, flags, answer)) return answer;
      // NativeHandle gives an SDL_Window only on the SDL backend, so the kind is checked before
      // the cast.
      if (owner && ActiveWindowBackend() == TWindowBackend::Sdl)
        parent = static_cast<SDL_Window*>(b->NativeHandle(HWND{reinterpret_cast<uintptr_t>(owner)}));
    }
  }
  return SdlMessageBox(parent, text, caption, flags);
}

}  // namespace

int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags) {
  MessageBoxHandler h;
  {
    std::lock_guard<std::mutex> g(gLock);
    // The handler is copied and then called outside the lock, because it may itself show a box or
    // replace the handler, and gLock is not recursive.
    h = gHandler;
  }
  return h ? h(owner, text, caption, flags) : SystemMessageBox(owner, text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(gLock);
  MessageBoxHandler old = std::move(gHandler);
  gHandler = std::move(handler);
  return old;
}

}  // namespace zel::platform
