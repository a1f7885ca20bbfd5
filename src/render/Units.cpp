#include "render/Units.h"

#include "render/DXDev3D.h"
#include "render/Dev3DApp2.h"

namespace zel::render {

void InitUnits() {
  // The device mutex and the engine creator, then the engine getter's lock.
  DXDev3DInit();
  Dev3DApp2Init();
}

void DoneUnits() {
  // The engine goes first, while the window system still runs.
  Dev3DApp2Done();
  DXDev3DDone();
}

}  // namespace zel::render
