/*
 * Turns a stream into an image store by way of a direct bitmap and its wrapper, and registers that
 * loader for two extensions; a failed load returns null with the stream position restored.
 */
#include "imaging/SysBitmapLoader.h"

#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "imaging/SysImage.h"
#include "imaging/kxBitmapLoader.h"

namespace zel::imaging {

base::TRef<TBitmapStore> LoadBitmapImage(base::TStream* stream, const std::u16string& name, bool owns,
                                         TTransformFactory factory, void* userData) {
  const int64_t position = stream->GetPosition();
  try {
    base::TOwned<TDirectBitmap> bitmap = LoadBitmapFromStream(stream);
    if (!bitmap) {
      stream->SetPosition(position);
      return nullptr;
    }
    auto wrapper = base::MakeOwned<TSysDirectWrapper>(bitmap.get(), true);
    // Released only once the wrapper exists; until then the TOwned still frees it.
    bitmap.release();
    auto store = base::MakeRef<TWrapperBitmapStore>(name, wrapper.get(), true, factory, userData);
    wrapper.release();
    // Only success frees the stream.
    if (owns) base::TObj::Free(stream);
    return store;
  } catch (...) {
    stream->SetPosition(position);
    return nullptr;
  }
}

void SysBitmapLoaderInit() { RegisterImageLoader(LoadBitmapImage, {u".bmp", u".dib"}); }

}  // namespace zel::imaging
