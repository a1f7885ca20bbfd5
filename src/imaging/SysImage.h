#pragma once
// The bitmap-backed stores: levels loaded by the store, the rest halved from
// the level above; the store over one bitmap; images from bitmaps; and the
// rotation transforms.
#include <string>

#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"

namespace zel::imaging {

class TSysBitmapStore : public TBitmapStore {
 public:
  // The factory (may be nil) is called once with the user data and the
  // parameters, which it may change; it gives the level transform or nil.
  TSysBitmapStore(const std::u16string& name, TSize size, TPixelFormat* format, TTransformFactory factory,
                  void* userData);

  using TBitmapStore::GetMipLevel;
  void GetMipLevel(int32_t level, TPixelFormat* format, const TBitmapClass* cls, TMipLevelData& data) override;
  TBitmap* MatchBitmap(TBitmap* bitmap, const TBitmapClass* cls, TPixelFormat* format) override;
  // The store's own level; nil (data.Bitmap) when it has none for the level.
  virtual void LoadLevel(int32_t level, TMipLevelData& data) = 0;

  TLevelTransform Transform = nullptr;
};

class TWrapperBitmapStore : public TSysBitmapStore {
 public:
  TWrapperBitmapStore(const std::u16string& name, TBitmap* bitmap, bool owns, TTransformFactory factory,
                      void* userData);
  void Dispose() override;
  void LoadLevel(int32_t level, TMipLevelData& data) override;

 private:
  TBitmap* FBitmap = nullptr;
  bool FOwns = false;
  TProgressEvent FOwnProgress;  // the bitmap's own, given back when the store goes
};

base::TOwned<TImage> CreateImageFromBitmap(TBitmap* bitmap, bool owns, const std::u16string& name);

void RotateStore180(TSysBitmapStore* store, TMipLevelData& data);
void RotateStore90(TSysBitmapStore* store, TMipLevelData& data);
void RotateStore270(TSysBitmapStore* store, TMipLevelData& data);
extern TLevelTransform Rotate180Hook;
extern TLevelTransform Rotate90Hook;
extern TLevelTransform Rotate270Hook;

// Lifecycle: sets ImageFromBitmapHook and the rotation hooks.
void SysImageInit();
void SysImageDone();

}  // namespace zel::imaging
