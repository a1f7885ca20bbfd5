#pragma once
// The JPEG loader and its store: levels 0 to 3 come straight from the
// decoder's scaling, deeper ones are halved from level 3.
#include "imaging/SysImage.h"
#include "imaging/winJpeg.h"

namespace zel::imaging {

class TJpegBitmapStore : public TSysBitmapStore {
 public:
  TJpegBitmapStore(const std::u16string& name, TJpegImage* image, TTransformFactory factory, void* userData);
  void Dispose() override;
  void LoadLevel(int32_t level, TMipLevelData& data) override;
  // The decoded picture at the scale as an "R8G8B8" DIB bitmap.
  base::TOwned<app::TDibBitmap> DecodeLevel(int32_t scale);
  // The image's percent as a fraction to the store's progress method.
  bool ImageProgress(int32_t percent);

  TJpegImage* Image() const { return FImage; }

 private:
  TJpegImage* FImage = nullptr;  // owned
};

base::TRef<TBitmapStore> LoadJpegImage(base::TStream* stream, const std::u16string& name, bool owns,
                                       TTransformFactory factory, void* userData);

// Registers the loader (its place: third).
void winJpegLoaderInit();

}  // namespace zel::imaging
