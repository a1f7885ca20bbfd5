#include "render/Units.h"

#include "render/DXDev3D.h"
#include "render/BroomGenerator.h"
#include "render/Dev3DApp2.h"
#include "render/DrawManager3D2.h"
#include "render/UnsharpShaders.h"
#include "render/VideoShaders.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawManager2.h"

namespace zel::render {

void InitUnits() {
  // The device mutex and the engine creator, then the engine getter's lock.
  DXDev3DInit();
  Dev3DApp2Init();
  // The draw lock, the drawer's shaders, then the drawer mutex.
  kxDrawManager2Init();
  VideoShadersInit();
  UnsharpShadersInit();
  DrawManager3D2Init();
  // The transitions' ease tables.
  kxDrawFilterInit();
  BroomGeneratorInit();
}

void DoneUnits() {
  BroomGeneratorDone();
  kxDrawFilterDone();
  DrawManager3D2Done();
  UnsharpShadersDone();
  VideoShadersDone();
  kxDrawManager2Done();
  // Then the engine, while the window system still runs.
  Dev3DApp2Done();
  DXDev3DDone();
}

}  // namespace zel::render
