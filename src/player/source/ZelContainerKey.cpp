#include "player/source/ZelContainerKey.h"

// The build gives this one file the key; nothing else sees the macro.
#ifndef ZEL_CONTAINER_KEY
#error "ZEL_CONTAINER_KEY is set by the build"
#endif

namespace zel::player {

const std::string& ContainerKeyText() {
  static const std::string key = ZEL_CONTAINER_KEY;
  static_assert(sizeof(ZEL_CONTAINER_KEY) == 33, "the container key has 32 hexadecimal digits");
  return key;
}

}  // namespace zel::player
