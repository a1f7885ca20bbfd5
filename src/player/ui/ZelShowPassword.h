#pragma once
// The player's default show password: what a protected show that stores no
// password of its own opens with. Set at build time (CMake cache variable
// ZEL_SHOW_PASSWORD, letters and digits, empty by default: then such a show
// opens with no text); never logged or shown.
#include <string>

namespace zel::player {

// A fresh copy; the caller wipes it after use.
std::u16string DefaultShowPassword();

}  // namespace zel::player
