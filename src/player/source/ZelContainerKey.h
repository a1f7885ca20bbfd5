#pragma once
// The cipher key of enciphered show-container entries: one fixed text of 32
// hexadecimal digits, the same for every container and entry, shared by the
// reader and zelpack. It is set at build time (CMake cache variable
// ZEL_CONTAINER_KEY) and is never logged or printed.
#include <string>

namespace zel::player {

const std::string& ContainerKeyText();

}  // namespace zel::player
