#pragma once
// The one table from SDL's key codes to the virtual-key codes the window code
// works with. Kept apart so that it can be read and tested as a table.
#include <cstdint>

namespace zel::platform {

struct TVirtualKey {
  uint8_t Vk;     // 0: no virtual key
  bool Extended;  // the key-data bit of the keys off the main block
};

// sdlKey is an SDL_Keycode. Letters give 'A'..'Z', digits '0'..'9'; the
// modifiers give their left or right code (VK_LSHIFT, VK_RMENU...). A code the
// table lacks is looked up by the key's place (scancode, an SDL_Scancode).
TVirtualKey SdlKeyToVirtualKey(int32_t sdlKey, int32_t scancode = 0);

}  // namespace zel::platform
