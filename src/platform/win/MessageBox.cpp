#include "platform/win/MessageBox.h"

#include <SDL.h>

#include <mutex>

namespace zel::platform {
namespace {

std::mutex gLock;
MessageBoxHandler gHandler;

int SdlMessageBox(void*, std::string_view text, std::string_view caption, uint32_t flags) {
  std::string t(text), c(caption);
  uint32_t kind = SDL_MESSAGEBOX_INFORMATION;
  if ((flags & 0xF0) == MB_ICONERROR) kind = SDL_MESSAGEBOX_ERROR;
  else if ((flags & 0xF0) == MB_ICONWARNING) kind = SDL_MESSAGEBOX_WARNING;

  SDL_MessageBoxButtonData buttons[2];
  int count = 0;
  switch (flags & 0x0F) {
    case MB_OKCANCEL:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDOK, "OK"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDCANCEL, "Cancel"};
      count = 2;
      break;
    case MB_YESNO:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT, IDYES, "Yes"};
      buttons[1] = {SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDNO, "No"};
      count = 2;
      break;
    default:
      buttons[0] = {SDL_MESSAGEBOX_BUTTON_RETURNKEY_DEFAULT | SDL_MESSAGEBOX_BUTTON_ESCAPEKEY_DEFAULT, IDOK,
                    "OK"};
      count = 1;
  }
  SDL_MessageBoxData data{kind, nullptr, c.c_str(), t.c_str(), count, buttons, nullptr};
  int pressed = IDCANCEL;
  if (SDL_ShowMessageBox(&data, &pressed) != 0) {
    // No display: the text still reaches the user through standard error.
    fprintf(stderr, "%s: %s\n", c.c_str(), t.c_str());
    return (flags & 0x0F) == MB_OK ? IDOK : IDCANCEL;
  }
  return pressed;
}

}  // namespace

int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags) {
  MessageBoxHandler h;
  {
    std::lock_guard<std::mutex> g(gLock);
    h = gHandler;
  }
  return h ? h(owner, text, caption, flags) : SdlMessageBox(owner, text, caption, flags);
}

MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler) {
  std::lock_guard<std::mutex> g(gLock);
  MessageBoxHandler old = std::move(gHandler);
  gHandler = std::move(handler);
  return old;
}

}  // namespace zel::platform
