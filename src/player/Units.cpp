#include "player/Units.h"

#include "player/source/kxTempManager.h"
#include "player/source/kxZelSlideRandom.h"

namespace zel::player {

void InitUnits() {
  ShellInit();        // COM for the main thread
  TempManagerInit();  // temporary folders
  SlideRandomInit();  // the slide orders and their lock
}

void DoneUnits() {
  SlideRandomDone();
  TempManagerDone();  // the folders go with their content
  ShellDone();
}

}  // namespace zel::player
