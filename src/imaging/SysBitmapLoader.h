#pragma once
// The image loader of ".bmp" and ".dib" files.
#include "imaging/kxImage.h"

namespace zel::imaging {

base::TRef<TBitmapStore> LoadBitmapImage(base::TStream* stream, const std::u16string& name, bool owns,
                                         TTransformFactory factory, void* userData);

// Registers the loader (its place: second, after the packed format).
void SysBitmapLoaderInit();

}  // namespace zel::imaging
