/*
 * Opens videos through a replaceable hook and frees the objects a source has gathered.
 */
#include "imaging/kxVideoSource.h"

namespace zel::imaging {

TVideoSourceHook VideoSourceHook = nullptr;

void TFrameSource::Dispose() {
  // Objects are freed before the list that holds them; without a call to Objects there is no list.
  if (FObjects) FObjects->FreeAllSafe();
  FObjects.reset();
  base::TObj::Dispose();
}

base::TList* TFrameSource::Objects() {
  if (!FObjects) FObjects = base::MakeOwned<base::TList>();
  return FObjects.get();
}

TFrameSource* CreateVideoSource(base::TStream* stream, bool ownsStream, const std::u16string& name) {
  if (VideoSourceHook == nullptr) return nullptr;
  return VideoSourceHook(stream, ownsStream, name);
}

}  // namespace zel::imaging
