#include "player/Units.h"

#include "player/source/kxTempManager.h"

namespace zel::player {

void InitUnits() {
  ShellInit();        // COM for the main thread
  TempManagerInit();  // temporary folders
}

void DoneUnits() {
  TempManagerDone();  // the folders go with their content
  ShellDone();
}

}  // namespace zel::player
