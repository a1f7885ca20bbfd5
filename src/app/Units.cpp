#include "app/Units.h"

#include "app/qzScreen.h"
#include "app/winCPUInfo.h"
#include "app/winWndAPI.h"

namespace zel::app {

bool InitUnits(platform::TWindowBackend backend) {
  if (!platform::StartWindowSystem(backend)) return false;
  WndAPIInit();
  InitMultiMonitor();
  InitCPUInfo();
  return true;
}

void DoneUnits() {
  DoneScreen();
  platform::StopWindowSystem();
}

}  // namespace zel::app
