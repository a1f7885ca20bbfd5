#include "player/Units.h"

#include "player/source/kxZelFileAccessor2.h"

namespace zel::player {

void InitUnits() {
  // The image cache and the default accessor.
  FileAccessorInit();
}

void DoneUnits() { FileAccessorDone(); }

}  // namespace zel::player
