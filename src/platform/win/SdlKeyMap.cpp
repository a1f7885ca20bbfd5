/*
 * Translates an SDL key code, with the scancode as a fallback, into a Windows virtual-key code and
 * its extended-key flag. A lookup runs through fixed stages: letters and digits by arithmetic,
 * then a table by key code, then letters and finally punctuation by place on the keyboard. The
 * first stage that matches decides, so what the layout calls a key outweighs where the key sits.
 * Both tables are constant and the lookup keeps no state between calls. A key that no stage knows
 * gives code 0.
 */
#include "platform/win/SdlKeyMap.h"

#include <SDL.h>

#include "platform/win/WinTypes.h"

namespace zel::platform {
namespace {

struct TEntry {
  // Compared for equality in a scan from the top, so the rows need no order; if a key stood twice,
  // the first row would win.
  SDL_Keycode Key;
  // Not unique: SDLK_RETURN and SDLK_KP_ENTER both give VK_RETURN and are told apart by Extended
  // alone.
  uint8_t Vk;
  bool Extended;
};

// Letters and digits have no rows because SdlKeyToVirtualKey answers them before it scans. Some
// shifted characters stand beside their unshifted key, so that a layout reporting either one as
// the key code reaches the same virtual key: SDLK_COLON and SDLK_SEMICOLON both give VK_OEM_1.
constexpr TEntry kTable[] = {
    {SDLK_BACKSPACE, VK_BACK, false},
    {SDLK_TAB, VK_TAB, false},
    {SDLK_CLEAR, VK_CLEAR, false},
    {SDLK_RETURN, VK_RETURN, false},
    {SDLK_RETURN2, VK_RETURN, false},
    {SDLK_PAUSE, VK_PAUSE, false},
    {SDLK_CAPSLOCK, VK_CAPITAL, false},
    {SDLK_ESCAPE, VK_ESCAPE, false},
    {SDLK_SPACE, VK_SPACE, false},
    {SDLK_PAGEUP, VK_PRIOR, true},
    {SDLK_PAGEDOWN, VK_NEXT, true},
    {SDLK_END, VK_END, true},
    {SDLK_HOME, VK_HOME, true},
    {SDLK_LEFT, VK_LEFT, true},
    {SDLK_UP, VK_UP, true},
    {SDLK_RIGHT, VK_RIGHT, true},
    {SDLK_DOWN, VK_DOWN, true},
    {SDLK_SELECT, VK_SELECT, false},
    {SDLK_EXECUTE, VK_EXECUTE, false},
    {SDLK_PRINTSCREEN, VK_SNAPSHOT, true},
    {SDLK_INSERT, VK_INSERT, true},
    {SDLK_DELETE, VK_DELETE, true},
    {SDLK_HELP, VK_HELP, false},
    {SDLK_LGUI, VK_LWIN, true},
    {SDLK_RGUI, VK_RWIN, true},
    {SDLK_APPLICATION, VK_APPS, true},
    {SDLK_SLEEP, VK_SLEEP, false},
    {SDLK_KP_0, VK_NUMPAD0, false},
    {SDLK_KP_1, VK_NUMPAD0 + 1, false},
    {SDLK_KP_2, VK_NUMPAD0 + 2, false},
    {SDLK_KP_3, VK_NUMPAD0 + 3, false},
    {SDLK_KP_4, VK_NUMPAD0 + 4, false},
    {SDLK_KP_5, VK_NUMPAD0 + 5, false},
    {SDLK_KP_6, VK_NUMPAD0 + 6, false},
    {SDLK_KP_7, VK_NUMPAD0 + 7, false},
    {SDLK_KP_8, VK_NUMPAD0 + 8, false},
    {SDLK_KP_9, VK_NUMPAD9, false},
    {SDLK_KP_MULTIPLY, VK_MULTIPLY, false},
    {SDLK_KP_PLUS, VK_ADD, false},
    {SDLK_KP_MINUS, VK_SUBTRACT, false},
    {SDLK_KP_PERIOD, VK_DECIMAL, false},
    {SDLK_KP_DECIMAL, VK_DECIMAL, false},
    {SDLK_KP_DIVIDE, VK_DIVIDE, true},
    {SDLK_KP_ENTER, VK_RETURN, true},
    {SDLK_KP_COMMA, VK_SEPARATOR, false},
    {SDLK_KP_EQUALS, VK_OEM_PLUS, false},
    {SDLK_F1, VK_F1, false},
    {SDLK_F2, VK_F1 + 1, false},
    {SDLK_F3, VK_F1 + 2, false},
    {SDLK_F4, VK_F1 + 3, false},
    {SDLK_F5, VK_F1 + 4, false},
    {SDLK_F6, VK_F1 + 5, false},
    {SDLK_F7, VK_F1 + 6, false},
    {SDLK_F8, VK_F1 + 7, false},
    {SDLK_F9, VK_F1 + 8, false},
    {SDLK_F10, VK_F1 + 9, false},
    {SDLK_F11, VK_F1 + 10, false},
    {SDLK_F12, VK_F1 + 11, false},
    {SDLK_F13, VK_F1 + 12, false},
    {SDLK_F14, VK_F1 + 13, false},
    {SDLK_F15, VK_F1 + 14, false},
    {SDLK_F16, VK_F1 + 15, false},
    {SDLK_F17, VK_F1 + 16, false},
    {SDLK_F18, VK_F1 + 17, false},
    {SDLK_F19, VK_F1 + 18, false},
    {SDLK_F20, VK_F1 + 19, false},
    {SDLK_F21, VK_F1 + 20, false},
    {SDLK_F22, VK_F1 + 21, false},
    {SDLK_F23, VK_F1 + 22, false},
    {SDLK_F24, VK_F24, false},
    {SDLK_NUMLOCKCLEAR, VK_NUMLOCK, true},
    {SDLK_SCROLLLOCK, VK_SCROLL, false},
    {SDLK_LSHIFT, VK_LSHIFT, false},
    {SDLK_RSHIFT, VK_RSHIFT, false},
    {SDLK_LCTRL, VK_LCONTROL, false},
    {SDLK_RCTRL, VK_RCONTROL, true},
    {SDLK_LALT, VK_LMENU, false},
    {SDLK_RALT, VK_RMENU, true},
    {SDLK_AC_BACK, VK_BROWSER_BACK, true},
    {SDLK_AC_FORWARD, VK_BROWSER_FORWARD, true},
    {SDLK_AC_REFRESH, VK_BROWSER_REFRESH, true},
    {SDLK_AC_STOP, VK_BROWSER_STOP, true},
    {SDLK_AC_SEARCH, VK_BROWSER_SEARCH, true},
    {SDLK_AC_HOME, VK_BROWSER_HOME, true},
    {SDLK_AUDIOMUTE, VK_VOLUME_MUTE, true},
    {SDLK_VOLUMEDOWN, VK_VOLUME_DOWN, true},
    {SDLK_VOLUMEUP, VK_VOLUME_UP, true},
    {SDLK_AUDIONEXT, VK_MEDIA_NEXT_TRACK, true},
    {SDLK_AUDIOPREV, VK_MEDIA_PREV_TRACK, true},
    {SDLK_AUDIOSTOP, VK_MEDIA_STOP, true},
    {SDLK_AUDIOPLAY, VK_MEDIA_PLAY_PAUSE, true},
    {SDLK_SEMICOLON, VK_OEM_1, false},
    {SDLK_COLON, VK_OEM_1, false},
    {SDLK_EQUALS, VK_OEM_PLUS, false},
    {SDLK_PLUS, VK_OEM_PLUS, false},
    {SDLK_COMMA, VK_OEM_COMMA, false},
    {SDLK_LESS, VK_OEM_COMMA, false},
    {SDLK_MINUS, VK_OEM_MINUS, false},
    {SDLK_UNDERSCORE, VK_OEM_MINUS, false},
    {SDLK_PERIOD, VK_OEM_PERIOD, false},
    {SDLK_GREATER, VK_OEM_PERIOD, false},
    {SDLK_SLASH, VK_OEM_2, false},
    {SDLK_QUESTION, VK_OEM_2, false},
    {SDLK_BACKQUOTE, VK_OEM_3, false},
    {SDLK_LEFTBRACKET, VK_OEM_4, false},
    {SDLK_BACKSLASH, VK_OEM_5, false},
    {SDLK_RIGHTBRACKET, VK_OEM_6, false},
    {SDLK_QUOTE, VK_OEM_7, false},
    {SDLK_QUOTEDBL, VK_OEM_7, false},
};

// Keys whose code a layout gives as a letter of its own ('ä', 'ñ'...) are
// named by their place on the keyboard, as the virtual keys of such layouts are.
struct TScanEntry {
  SDL_Scancode Scan;
  uint8_t Vk;
};

// Consulted last. VK_OEM_102 can be reached only here, since the table by key code has no row for
// it. None of these keys is extended, so the rows carry no flag.
constexpr TScanEntry kByPlace[] = {
    {SDL_SCANCODE_SEMICOLON, VK_OEM_1},  {SDL_SCANCODE_EQUALS, VK_OEM_PLUS},
    {SDL_SCANCODE_COMMA, VK_OEM_COMMA},  {SDL_SCANCODE_MINUS, VK_OEM_MINUS},
    {SDL_SCANCODE_PERIOD, VK_OEM_PERIOD}, {SDL_SCANCODE_SLASH, VK_OEM_2},
    {SDL_SCANCODE_GRAVE, VK_OEM_3},      {SDL_SCANCODE_LEFTBRACKET, VK_OEM_4},
    {SDL_SCANCODE_BACKSLASH, VK_OEM_5},  {SDL_SCANCODE_RIGHTBRACKET, VK_OEM_6},
    {SDL_SCANCODE_APOSTROPHE, VK_OEM_7}, {SDL_SCANCODE_NONUSBACKSLASH, VK_OEM_102},
};

}  // namespace

TVirtualKey SdlKeyToVirtualKey(int32_t sdlKey, int32_t scancode) {
  // SDL's letter codes are the lower-case ASCII values, while virtual keys use the upper-case
  // ones: SDLK_c is 2 past SDLK_a and gives 'A' + 2 = 'C'.
  if (sdlKey >= SDLK_a && sdlKey <= SDLK_z) return {static_cast<uint8_t>('A' + (sdlKey - SDLK_a)), false};
  if (sdlKey >= SDLK_0 && sdlKey <= SDLK_9) return {static_cast<uint8_t>('0' + (sdlKey - SDLK_0)), false};
  for (const auto& e : kTable)
    if (e.Key == sdlKey) return {e.Vk, e.Extended};
  // Reached when the layout's own code matched nothing above, as with a Cyrillic letter: the key
  // at SDL_SCANCODE_B then gives 'B', which keeps shortcuts on their usual keys. The default
  // scancode 0 lies below SDL_SCANCODE_A and matches neither this range nor the table after it.
  if (scancode >= SDL_SCANCODE_A && scancode <= SDL_SCANCODE_Z)
    return {static_cast<uint8_t>('A' + (scancode - SDL_SCANCODE_A)), false};
  for (const auto& e : kByPlace)
    if (e.Scan == scancode) return {e.Vk, false};
  // Callers must test Vk for 0 before using the result as a key.
  return {0, false};
}

}  // namespace zel::platform
