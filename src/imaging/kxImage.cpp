/*
 * Produces, converts and caches a picture's bitmaps per mip level, and picks the loader that turns
 * a stream into such a store. GetMipLevel looks for a cached match, then has the virtual producer
 * make the level, then converts the level's first bitmap if it does not fit, all under the store's
 * lock. The stop flag set by StoreProgress decides whether a result is cached or merely kept until
 * the store goes. On the loading side LoadImageFile and LoadImage lead to LoadBitmapStore, which
 * walks the registered loaders; the resulting TImage holds a reference to the store.
 */
#include "imaging/kxImage.h"

#include <cstring>
#include <string>

#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"

namespace zel::imaging {

using base::AssertFail;
using base::TOwned;
using base::TRef;

namespace {
// Leaves the lock on every way out of a scope, also when a producer or a conversion throws inside
// GetMipLevel.
struct TLockGuard {
  explicit TLockGuard(base::TSafeCriticalSection& lock) : Lock(lock) { Lock.Enter(); }
  ~TLockGuard() { Lock.Leave(); }
  base::TSafeCriticalSection& Lock;
};
}  // namespace

// ---- TBitmapStore ----

TBitmapStore::TBitmapStore(const TImageParams& params) : FParams(params) {}

void TBitmapStore::Dispose() {
  for (TLevelCache& cache : FLevels) {
    // Entries below FirstOwned belong to someone else and are skipped. Discarded holds nothing but
    // bitmaps the store owns, so that list is freed whole.
    for (int32_t i = cache.FirstOwned; i < cache.Count; ++i) TObj::Free(cache.Bitmaps[static_cast<size_t>(i)]);
    for (TBitmap* b : cache.Discarded) TObj::Free(b);
  }
  FLevels.clear();
  base::TList::FreeAllOf(FTags);
  TObj::Free(FTags);
  FTags = nullptr;
  FLock.reset();
  TRefObj::Dispose();
}

// A false answer goes back to the bitmap at work and is also noted in FStopped, which GetMipLevel
// reads once the production has returned. Without a user method the work goes on.
bool TBitmapStore::StoreProgress(void* data, float fraction) {
  auto* store = static_cast<TBitmapStore*>(data);
  if (!store->FUserProgress || store->FUserProgress(fraction)) return true;
  store->FStopped.store(true, std::memory_order_relaxed);
  return false;
}

base::TList& TBitmapStore::Tags() {
  // The lock covers the creation of the list, not its later use: threads that share the returned
  // list bracket their work with Enter and Leave.
  TLockGuard guard(*FLock);
  if (FTags == nullptr) FTags = base::MakeOwned<base::TList>().release();
  return *FTags;
}

int32_t TBitmapStore::CachedCount(int32_t level) {
  TLockGuard guard(*FLock);
  return level >= 0 && static_cast<size_t>(level) < FLevels.size() ? FLevels[static_cast<size_t>(level)].Count : 0;
}

TBitmap* TBitmapStore::MatchBitmap(TBitmap* bitmap, const TBitmapClass* cls, TPixelFormat* format) {
  if (bitmap == nullptr) return nullptr;
  if (format != nullptr && bitmap->PixelFormat != format) return nullptr;
  if (cls != nullptr && !InheritsFrom(bitmap->ClassType(), cls)) return nullptr;
  return bitmap;
}

void TBitmapStore::Append(TLevelCache& cache, TBitmap* bitmap, bool owned) {
  // The first bitmap settles ownership for the level: FirstOwned is 0 when the store owns it and 1
  // when it does not. Later entries are conversions, which the store owns, so one index is enough
  // for Dispose.
  if (cache.Count == 0) cache.FirstOwned = owned ? 0 : 1;
  cache.Bitmaps.push_back(bitmap);
  ++cache.Count;
}

TBitmap* TBitmapStore::GetMipLevel(int32_t level, TPixelFormat* format, const TBitmapClass* cls) {
  TLockGuard guard(*FLock);
  if (level < 0) AssertFail("TSysBitmapStore.GetMipLevel - Index<0");
  // Grows by doubling from 4 entries: level 5 asked of an empty store makes 8.
  if (FLevels.size() <= static_cast<size_t>(level)) {
    size_t n = FLevels.empty() ? 4 : FLevels.size();
    while (n <= static_cast<size_t>(level)) n *= 2;
    FLevels.resize(n);
  }
  {
    // The reference must not outlive this block. A producer may call GetMipLevel again for another
    // level and resize FLevels, which would leave it dangling; it is fetched anew after each
    // production.
    TLevelCache& cache = FLevels[static_cast<size_t>(level)];
    for (int32_t i = 0; i < cache.Count; ++i)
      if (TBitmap* m = MatchBitmap(cache.Bitmaps[static_cast<size_t>(i)], cls, format)) return m;
  }

  // Runs one production with a fresh stop note; a stop inside also marks
  // whatever production encloses this one.
  auto produce = [this](auto&& body, bool& cut) {
    // The enclosing production's note is put aside so that it does not count against this one. If
    // it was set and this run ends clean, cut is false but the flag goes back to true; if it was
    // clear and this run stops, the flag ends true and the enclosing production counts as cut too.
    const bool outer = FStopped.exchange(false, std::memory_order_relaxed);
    try {
      body();
    } catch (...) {
      FStopped.store(outer, std::memory_order_relaxed);
      throw;
    }
    cut = FStopped.load(std::memory_order_relaxed);
    FStopped.store(outer || cut, std::memory_order_relaxed);
  };

  TBitmap* source = nullptr;
  bool levelCut = false;
  if (FLevels[static_cast<size_t>(level)].Count == 0) {
    TMipLevelData data;
    produce([&] { GetMipLevel(level, format, cls, data); }, levelCut);
    if (data.Bitmap == nullptr)
      AssertFail("\"" + ClassName() + ".GetMipLevel(" + std::to_string(level) + ")\" Not Assigned");
    if (data.Level != level) AssertFail("Incorrect MipLevelIndex");
    TLevelCache& cache = FLevels[static_cast<size_t>(level)];
    if (levelCut) {
      // Handed to this caller only; the next request produces the level again.
      if (data.Owned) cache.Discarded.push_back(data.Bitmap);
      if (TBitmap* m = MatchBitmap(data.Bitmap, cls, format)) return m;
      source = data.Bitmap;
    } else {
      Append(cache, data.Bitmap, data.Owned);
      if (TBitmap* m = MatchBitmap(data.Bitmap, cls, format)) return m;
    }
  }
  // Conversions start from entry 0, the bitmap as produced, so they do not build on an earlier
  // conversion.
  if (source == nullptr) source = FLevels[static_cast<size_t>(level)].Bitmaps[0];
  // With no format asked for, it was the class that did not match, so the conversion keeps the
  // source's own format.
  TPixelFormat* target = format != nullptr ? format : source->PixelFormat;
  if (target == nullptr) AssertFail("kxBitmap.DefBitmapClass Not Assigned");
  TOwned<TBitmap> converted;
  bool cut = false;
  produce([&] { converted = source->GetAs(target, cls, Progress()); }, cut);
  if (converted == nullptr) AssertFail("Invalid Combination Of Bitmap Parameters");
  TLevelCache& cache = FLevels[static_cast<size_t>(level)];
  TBitmap* result = converted.release();
  // The conversion of a level cut short is as partial as the level, however
  // its own production went: neither becomes the level's base.
  if (cut || levelCut) cache.Discarded.push_back(result);
  else Append(cache, result, true);
  return result;
}

// ---- TImage ----

TImage::TImage(TBitmapStore* store) {
  if (store == nullptr) AssertFail("Assertion failure");
  base::TRefObj::AddRef(store);
  FStore = store;
  // This is a copy: later changes to the store's parameters do not reach this image.
  FParams = store->Params();
}

void TImage::Dispose() {
  if (FStore != nullptr) base::TRefObj::Release(FStore);
  FStore = nullptr;
  base::TList::FreeAllOf(FTags);
  TObj::Free(FTags);
  FTags = nullptr;
  TObj::Dispose();
}

// The clone shares the store and its cached bitmaps. It takes its parameters afresh from the store
// and starts without tags.
TOwned<TImage> TImage::Clone() { return base::MakeOwned<TImage>(FStore); }

base::TList& TImage::Tags() {
  if (FTags == nullptr) FTags = base::MakeOwned<base::TList>().release();
  return *FTags;
}

int32_t MipLevelForSize(TSize size, int32_t wantedWidth, int32_t wantedHeight) {
  // A wanted side of 0 could loop forever: halving rounds up, so a side sticks at 1 and stays
  // larger than 0.
  base::Assert(wantedWidth > 0 && wantedHeight > 0);
  int64_t w = size.cx, h = size.cy;
  int32_t result = 0;
  // For 1000x800 and a wanted 300x300, level 0 passes and level 1 (500x400) passes, but 250x200
  // does not, so the result is 1. A picture that is not larger on both sides gives 0.
  for (int32_t level = 0; w > wantedWidth && h > wantedHeight; ++level) {
    result = level;
    w = (w + 1) / 2;
    h = (h + 1) / 2;
  }
  return result;
}

TBitmap* ImageBitmap(TImage* image) { return image->Store()->GetMipLevel(0, nullptr, nullptr); }

// ---- the registry ----

TImageFromBitmapProc ImageFromBitmapHook = nullptr;

namespace {
std::vector<TImageLoader> Loaders;
}

// Drops leading blanks and control characters, then one "*", and adds a missing dot: " *.png" and
// "png" both become ".png". An empty text or a lone "*" stays empty, with no dot.
std::u16string NormalizeExtension(const std::u16string& extension) {
  size_t i = 0;
  while (i < extension.size() && extension[i] < 33) ++i;
  std::u16string rest = extension.substr(i);
  if (!rest.empty() && rest[0] == u'*') rest.erase(0, 1);
  if (rest.empty() || rest[0] == u'.') return rest;
  return u"." + rest;
}

void RegisterImageLoader(TImageLoaderProc loader, const std::vector<std::u16string>& extensions) {
  if (Loaders.capacity() < 8) Loaders.reserve(8);
  TImageLoader entry;
  entry.Loader = loader;
  for (const std::u16string& e : extensions) entry.Extensions.push_back(NormalizeExtension(e));
  Loaders.push_back(std::move(entry));
}

const std::vector<TImageLoader>& ImageLoaders() { return Loaders; }
void ClearImageLoaders() { Loaders.clear(); }

namespace {
bool StartsWithPngSignature(base::TStream* stream) {
  static const uint8_t kSignature[8] = {137, 80, 78, 71, 13, 10, 26, 10};
  uint8_t head[8] = {};
  // The position is put back after the look ahead, because the loader chosen next reads from
  // there.
  const int64_t position = stream->GetPosition();
  const int32_t n = stream->ReadBuffer(head, 8, 8);
  stream->SetPosition(position);
  return n == 8 && std::memcmp(head, kSignature, 8) == 0;
}
}  // namespace

std::u16string ImageExtensionOf(base::TStream* stream, const std::u16string& name) {
  std::u16string ext = name.empty() ? std::u16string() : base::ExtractFileExt(name);
  if (ext == u".bmp" && StartsWithPngSignature(stream)) ext = u".png";
  return ext;
}

// Loaders are tried in the order they were registered, and the first store wins. With an empty
// extension each loader gets its try. When all refuse, an owned stream is freed here, so the
// caller must not touch it again either way.
TRef<TBitmapStore> LoadBitmapStore(base::TStream* stream, const std::u16string& name, bool owns,
                                   TTransformFactory factory, void* userData) {
  const std::u16string ext = ImageExtensionOf(stream, name);
  const int64_t position = stream->GetPosition();
  for (size_t i = 0; i < Loaders.size(); ++i) {
    // Works on a copy, so the entry stays valid even if the registry changes while the loader
    // runs.
    const TImageLoader loader = Loaders[i];
    if (!ext.empty()) {
      bool listed = false;
      for (const std::u16string& e : loader.Extensions)
        if (base::CompareTextW(e, ext, true) == 0) listed = true;
      if (!listed) continue;
    }
    TRef<TBitmapStore> store;
    try {
      store = loader.Loader(stream, name, owns, factory, userData);
    } catch (...) {
      // A loader lets nothing out; one that does counts as refusing.
      stream->SetPosition(position);
    }
    if (store) return store;
  }
  if (owns) base::TObj::Free(stream);
  return nullptr;
}

TOwned<TImage> LoadImage(base::TStream* stream, const std::u16string& name, bool owns) {
  TRef<TBitmapStore> store = LoadBitmapStore(stream, name, owns, nullptr, nullptr);
  if (!store) return nullptr;
  // The image adds its own reference to the store, so the local one may end here.
  return base::MakeOwned<TImage>(store.get());
}

TOwned<TImage> LoadImageFromStream(base::TStream* stream, const std::u16string& name) {
  return LoadImage(stream, name, false);
}

// A missing file, one that cannot be opened and one that no loader accepts all give nil; no
// exception gets out of the loading.
TOwned<TImage> LoadImageFile(const std::u16string& fileName) {
  if (!base::FileExists(fileName)) return nullptr;
  base::TFileStream* stream = nullptr;
  try {
    stream = new base::TFileStream(fileName, base::GENERIC_READ, base::FILE_SHARE_READ, base::OPEN_EXISTING);
  } catch (...) {
    return nullptr;
  }
  try {
    return LoadImage(stream, fileName, true);
  } catch (...) {
    // LoadImage frees an owned stream on every path it returns by.
    return nullptr;
  }
}

void kxImageInit() {}
void kxImageDone() { ClearImageLoaders(); }

}  // namespace zel::imaging
