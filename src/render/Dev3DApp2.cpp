#include "render/Dev3DApp2.h"

#include "base/SysLock.h"

namespace zel::render {
namespace {

base::TLockHandle gEngineLock = nullptr;
base::TOwned<app::T3DEngine> gEngine;

}  // namespace

app::T3DEngine* Get3DEngine() {
  base::EnterLock(gEngineLock);
  if (!gEngine && app::Engine3DCreator) gEngine = app::Engine3DCreator();
  app::T3DEngine* engine = gEngine.get();
  base::LeaveLock(gEngineLock);
  return engine;
}

void Dev3DApp2Init() {
  if (!gEngineLock) base::CreateLockHandle(gEngineLock);
}

void Dev3DApp2Done() {
  if (!gEngineLock) return;
  base::EnterLock(gEngineLock);
  gEngine.reset();
  base::LeaveLock(gEngineLock);
}

}  // namespace zel::render
