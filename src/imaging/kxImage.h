#pragma once
// Images and image stores: a store produces its picture at mip levels on
// demand, caches every level and conversion, and serialises this under its own
// lock; the loader registry turns streams into stores by file extension.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/kxLists.h"
#include "base/qzThreads2.h"
#include "imaging/kxBitmap.h"

namespace zel::base {
class TStream;
}

namespace zel::imaging {

struct TImageParams {
  std::u16string Name;
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat* PixelFormat = nullptr;  // the image's natural format
};

struct TLevelCache {
  std::vector<TBitmap*> Bitmaps;  // entry 0 as produced, then conversions
  int32_t Count = 0;
  int32_t FirstOwned = 0;
  // Productions that were cut short (and their conversions): handed to their
  // caller, never matched, freed with the store. The caller reads one outside
  // the store's lock, maybe on another thread, for as long as it likes: no
  // later request can tell when it is done, so none frees it earlier.
  std::vector<TBitmap*> Discarded;
};

struct TMipLevelData {
  TBitmap* Bitmap = nullptr;
  bool Owned = false;
  int32_t Level = 0;
};

class TBitmapStore;
class TSysBitmapStore;

// A level transform, applied to each bitmap a store loads, and its factory,
// called once by the store's constructor (it may change the parameters).
using TLevelTransform = void (*)(TSysBitmapStore* store, TMipLevelData& data);
using TTransformFactory = TLevelTransform (*)(void* userData, TImageParams& params);

class TBitmapStore : public base::TRefObj {
 public:
  explicit TBitmapStore(const TImageParams& params);
  void Dispose() override;

  // The one way to pixels: level 0 is the full size, each further level half
  // of the previous one (rounded up). The bitmap belongs to the store.
  TBitmap* GetMipLevel(int32_t level, TPixelFormat* format = nullptr, const TBitmapClass* cls = nullptr);

  // The level producer.
  virtual void GetMipLevel(int32_t level, TPixelFormat* format, const TBitmapClass* cls, TMipLevelData& data) = 0;
  // The bitmap itself when it has the format (nil: any) and the class (nil:
  // any) or a class it inherits from; else nil.
  virtual TBitmap* MatchBitmap(TBitmap* bitmap, const TBitmapClass* cls, TPixelFormat* format);

  // Objects others attach to the store, released or freed with it.
  base::TList& Tags();
  const TImageParams& Params() const { return FParams; }
  TImageParams& Params() { return FParams; }

  // The user's progress method (for example one that polls LoadCallBack).
  void SetProgress(TProgressEvent progress) { FUserProgress = progress; }
  // What every bitmap the store makes gets as OnProgress: the user's method,
  // with a false answer noted so that a level cut short is not cached.
  TProgressEvent Progress() { return {StoreProgress, this}; }
  // The user's method alone, for reports that cannot cut a level short (the
  // final 1 after a complete level).
  bool UserProgress(float fraction) { return !FUserProgress || FUserProgress(fraction); }

  int32_t CachedCount(int32_t level);

  // The store's own lock (re-entrant), for those who read and grow its tag
  // list from more than one thread.
  void Enter() { FLock->Enter(); }
  void Leave() { FLock->Leave(); }

 protected:
  base::TOwned<base::TSafeCriticalSection> FLock = base::MakeOwned<base::TSafeCriticalSection>();
  std::vector<TLevelCache> FLevels;
  base::TList* FTags = nullptr;
  TImageParams FParams;
  TProgressEvent FUserProgress;
  std::atomic<bool> FStopped{false};

 private:
  static bool StoreProgress(void* data, float fraction);
  void Append(TLevelCache& cache, TBitmap* bitmap, bool owned);
};

class TImage : public base::TObj {
 public:
  explicit TImage(TBitmapStore* store);
  void Dispose() override;
  virtual base::TOwned<TImage> Clone();

  TBitmapStore* Store() const { return FStore; }
  const TImageParams& Params() const { return FParams; }
  base::TList& Tags();

 private:
  TBitmapStore* FStore = nullptr;
  TImageParams FParams;
  base::TList* FTags = nullptr;
};

// The last level at which both sides were still larger than wanted.
int32_t MipLevelForSize(TSize size, int32_t wantedWidth, int32_t wantedHeight);
// Level 0 in any format and class.
TBitmap* ImageBitmap(TImage* image);

// ---- the loader registry ----

// Reads from the stream's position. A refusal leaves the stream where it was
// and does not free it; an accepted stream is freed when owned.
using TImageLoaderProc = base::TRef<TBitmapStore> (*)(base::TStream* stream, const std::u16string& name, bool owns,
                                                     TTransformFactory factory, void* userData);

struct TImageLoader {
  TImageLoaderProc Loader = nullptr;
  std::vector<std::u16string> Extensions;  // ".ext"
};

std::u16string NormalizeExtension(const std::u16string& extension);
void RegisterImageLoader(TImageLoaderProc loader, const std::vector<std::u16string>& extensions);
const std::vector<TImageLoader>& ImageLoaders();
void ClearImageLoaders();

// The extension loaders are chosen by: the name's, except that PNG data named
// ".bmp" counts as ".png".
std::u16string ImageExtensionOf(base::TStream* stream, const std::u16string& name);

base::TRef<TBitmapStore> LoadBitmapStore(base::TStream* stream, const std::u16string& name, bool owns,
                                         TTransformFactory factory, void* userData);
base::TOwned<TImage> LoadImage(base::TStream* stream, const std::u16string& name, bool owns);
base::TOwned<TImage> LoadImageFromStream(base::TStream* stream, const std::u16string& name);
base::TOwned<TImage> LoadImageFile(const std::u16string& fileName);

// (bitmap, owns, name) → image; set by SysImage.
using TImageFromBitmapProc = base::TOwned<TImage> (*)(TBitmap* bitmap, bool owns, const std::u16string& name);
extern TImageFromBitmapProc ImageFromBitmapHook;

// Lifecycle: Done clears the registry.
void kxImageInit();
void kxImageDone();

}  // namespace zel::imaging
