#include "player/ui/ZelShowPassword.h"

// The build gives this one file the password; nothing else sees the macro.
#ifndef ZEL_SHOW_PASSWORD
#error "ZEL_SHOW_PASSWORD is set by the build"
#endif

namespace zel::player {

std::u16string DefaultShowPassword() {
  static constexpr char kPassword[] = ZEL_SHOW_PASSWORD;
  return std::u16string(kPassword, kPassword + sizeof(kPassword) - 1);
}

}  // namespace zel::player
