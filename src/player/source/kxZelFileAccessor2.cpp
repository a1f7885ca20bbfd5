/*
 * Opens files through a source and lets images of the same file share one decoded store. A
 * TFileAccessor passes requests to its TFileSource. LoadCachedImage finds or adds a TImageHandle
 * under the process-wide cache lock, then fills its store under the handle's own lock, asking the
 * providers first, then the file, then the placeholder maker. Each TZelImage holds a reference to
 * its handle, and the last release removes the handle from the cache. FileAccessorInit must run
 * before the first cached load.
 */
#include "player/source/kxZelFileAccessor2.h"

#include "imaging/kxTextProducer2.h"

#include <algorithm>
#include <unordered_map>
#include <utility>

#include "base/FileUtils.h"
#include "base/kxStreamUtils.h"
#include "base/qzStringUtils.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/qzLoadCallBack.h"

namespace zel::player {

using base::Assert;

using base::MakeOwned;
using base::TOwned;
using base::TRef;
using base::TStream;
using imaging::TImage;

// ---- the image cache ----

// One decoded file of one source, shared by every cached image of it.
class TImageHandle : public base::TRefObj {
 public:
  TImageHandle(std::u16string key, int32_t serial) : Key(std::move(key)), SerialNumber(serial) {}
  void Dispose() override;

  // The upper-cased file name; Dispose uses it to find the bucket again, so it must not change.
  const std::u16string Key;
  // Tells apart handles of different sources that share a bucket because their file names match.
  const int32_t SerialNumber;
  base::TOwned<base::TSafeCriticalSection> Lock = MakeOwned<base::TSafeCriticalSection>();
  TRef<imaging::TBitmapStore> Store;
  // Set even when no store could be made, so a failed load is not repeated while the handle lives.
  // Read and written under Lock.
  bool Loaded = false;
};

namespace {

// Guards the buckets, the handle count, the serial counter and every handle's
// reference count. Taken before a handle's lock, never after it.
std::mutex gCacheLock;
// Upper-cased name to the handles of that name, one per source. The pointers hold no reference: a
// handle takes itself out when its last reference goes.
std::unordered_map<std::u16string, std::vector<TImageHandle*>>* gCache = nullptr;
int32_t gHandleCount = 0;
int32_t gSerialCounter = 0;
TFileAccessor* gDefaultAccessor = nullptr;

// Drops a reference under the cache lock; the last one frees the handle,
// which then leaves its bucket.
void ReleaseHandle(TImageHandle* handle) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  handle->_Release();
}

class THandleLock {
 public:
  explicit THandleLock(base::TSafeCriticalSection* lock) : FLock(lock) { FLock->Enter(); }
  ~THandleLock() { FLock->Leave(); }

 private:
  base::TSafeCriticalSection* FLock;
};

void WindowProgress(void* user, base::TPartialStream*) { imaging::CallLoadCallBack(user); }

// Store loads poll LoadCallBack and always go on. The polls need no context.
bool AccessorProgress(void* data, float) {
  imaging::CallLoadCallBack(data);
  return true;
}

}  // namespace

void TImageHandle::Dispose() {
  // Runs under the cache lock (the last release).
  if (gCache != nullptr) {
    auto it = gCache->find(Key);
    if (it != gCache->end()) {
      auto& bucket = it->second;
      // An emptied bucket is erased as well, so names no longer in use do not pile up in the map.
      bucket.erase(std::remove(bucket.begin(), bucket.end(), this), bucket.end());
      if (bucket.empty()) gCache->erase(it);
    }
  }
  --gHandleCount;
  Store = nullptr;
  Lock.reset();
  TRefObj::Dispose();
}

int32_t ImageCacheHandleCount() {
  std::lock_guard<std::mutex> lock(gCacheLock);
  return gHandleCount;
}

// ---- TZelImage ----

TZelImage::TZelImage(TImageHandle* handle) : TImage(handle->Store.get()), FHandle(handle) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  // The caller must already hold a reference, or the handle could go before this line:
  // LoadCachedImage keeps one through its drop object, Clone through the image being cloned.
  FHandle->_AddRef();
}

void TZelImage::Dispose() {
  TImage::Dispose();
  // The pointer is cleared before the release, so a repeated Dispose cannot give the reference
  // back twice.
  if (TImageHandle* handle = std::exchange(FHandle, nullptr)) ReleaseHandle(handle);
}

// Shares the handle and its store; nothing is decoded again.
TOwned<TImage> TZelImage::Clone() { return TOwned<TImage>(new TZelImage(FHandle)); }

// ---- TCallbackHandle ----

void TCallbackHandle::Dispose() {
  // The source is null here when it was disposed first, and there is then no list to leave.
  if (FSource != nullptr) FSource->RemoveProvider(this);
  FSource = nullptr;
  TObj::Dispose();
}

// ---- TFileSource ----

TFileSource::TFileSource() : FLock(MakeOwned<base::TSafeCriticalSection>()) {
  std::lock_guard<std::mutex> lock(gCacheLock);
  // Serials start at 1 and are not reused when a source goes, so a new source does not pick up
  // handles left by an earlier one.
  FSerialNumber = ++gSerialCounter;
}

void TFileSource::Dispose() {
  {
    // The handles belong to whoever registered them; they only forget us.
    std::lock_guard<std::mutex> lock(FProvidersLock);
    // Without this, a handle disposed later would call RemoveProvider on a source that is gone.
    for (TCallbackHandle* h : FProviders) h->FSource = nullptr;
    FProviders.clear();
  }
  FLock.reset();
  TRefObj::Dispose();
}

TStream* TFileSource::OpenStream(const std::u16string& name) {
  TStream* stream = nullptr;
  {
    // The source's lock covers only OpenFile and is left before the window is built.
    THandleLock lock(FLock.get());
    stream = OpenFile(name);
  }
  if (stream == nullptr) return nullptr;
  base::TPartialStream* window;
  try {
    window = new base::TPartialStream(stream, true, stream->GetSize(), 0);
  } catch (...) {
    // No window exists to own the stream in this case, so it is freed here before the exception
    // goes on.
    base::TObj::Free(stream);
    throw;
  }
  window->SetProgressCallback(32768, WindowProgress, window);
  return window;
}

TCallbackHandle* TFileSource::AddImageProvider(TImageProviderProc proc, void* data) {
  auto* handle = new TCallbackHandle(this, proc, data);
  std::lock_guard<std::mutex> lock(FProvidersLock);
  FProviders.push_back(handle);
  return handle;
}

std::vector<TCallbackHandle*> TFileSource::ProvidersCopy() {
  // A snapshot lets LoadCachedImage call the providers without holding FProvidersLock, so a
  // provider may itself add or remove one.
  std::lock_guard<std::mutex> lock(FProvidersLock);
  return FProviders;
}

void TFileSource::RemoveProvider(TCallbackHandle* handle) {
  std::lock_guard<std::mutex> lock(FProvidersLock);
  FProviders.erase(std::remove(FProviders.begin(), FProviders.end(), handle), FProviders.end());
}

TOwned<TImage> TFileSource::LoadCachedImage(const std::u16string& name) {
  // Makes the lookup ignore case: "a.jpg" and "A.JPG" of one source share a handle. The file
  // itself is still opened by the name as given.
  const std::u16string key = base::UpperCaseW(name);
  TImageHandle* handle = nullptr;
  {
    std::lock_guard<std::mutex> lock(gCacheLock);
    Assert(gCache != nullptr, "Image cache not initialized");
    auto& bucket = (*gCache)[key];
    for (TImageHandle* h : bucket)
      if (h->SerialNumber == FSerialNumber) {
        handle = h;
        handle->_AddRef();
        break;
      }
    if (handle == nullptr) {
      // No _AddRef here, unlike for a found handle: the reference a new handle starts with is the
      // one the drop object gives up.
      handle = new TImageHandle(key, FSerialNumber);
      bucket.push_back(handle);
      ++gHandleCount;
    }
  }
  // Dropped on every path, under the cache lock; the images keep their own.
  struct TDrop {
    TImageHandle* H;
    ~TDrop() { ReleaseHandle(H); }
  } drop{handle};

  {
    // A second thread asking for the same file waits here and then finds Loaded set, so the file
    // is decoded once. The cache lock is already free, so other files are not held up. This lock
    // is left before drop runs, which matters because the last release also destroys the lock.
    THandleLock lock(handle->Lock.get());
    if (!handle->Loaded) {
      for (TCallbackHandle* provider : ProvidersCopy()) {
        TOwned<TImage> image = provider->Proc()(provider->Data(), this, name);
        if (image) {
          // The first provider to return an image wins, and the file is then not opened at all.
          // Only the store is kept; the image object goes at the end of the loop body.
          handle->Store = TRef<imaging::TBitmapStore>::Share(image->Store());
          break;
        }
      }
      bool opened = false;
      if (!handle->Store) {
        if (TStream* stream = OpenStream(name)) {
          // Chooses the placeholder's text: a file that opened but gave no store shows the load
          // error, one that did not open shows the not-found message.
          opened = true;
          handle->Store = imaging::LoadBitmapStore(stream, name, true, ImageTransform, ImageTransformData);
        }
      }
      if (!handle->Store) {
        TOwned<TImage> missing = CreateMissingImage(name, opened, false);
        if (missing) handle->Store = TRef<imaging::TBitmapStore>::Share(missing->Store());
      }
      // Set once, before any other user can reach the store: setting it on
      // every request would race with a level being made on another thread.
      if (handle->Store) handle->Store->SetProgress({AccessorProgress, nullptr});
      // Reached only without an exception; after one, Loaded stays false and the next request
      // tries again.
      handle->Loaded = true;
    }
  }
  if (!handle->Store) return nullptr;
  return TOwned<TImage>(new TZelImage(handle));
}

// ---- plain files ----

int32_t TFileStreamEx::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  try {
    return TFileStream::Read(buffer, bufferSize, count, offset);
  } catch (const base::EStreamError&) {
    // A read error looks like zero bytes read, so the reader meets an early end of data instead of
    // an exception.
    return 0;
  }
}

TStream* TRealFileSource::OpenFile(const std::u16string& name) {
  try {
    return new TFileStreamEx(name, base::GENERIC_READ,
                             base::FILE_SHARE_READ | base::FILE_SHARE_WRITE | base::FILE_SHARE_DELETE,
                             base::OPEN_EXISTING);
  } catch (const base::Exception&) {
    // Any failure to open counts as an absent file: OpenStream passes the null on.
    return nullptr;
  }
}

// ---- TFileAccessor ----

TFileAccessor::TFileAccessor(TFileSource* source) {
  Assert(source != nullptr, "File accessor without a source");
  // The accessor holds its own reference, so the source lives at least as long as the accessor
  // does.
  FSource = TRef<TFileSource>::Share(source);
}

void TFileAccessor::Dispose() {
  FSource = nullptr;
  TObj::Dispose();
}

TOwned<TFileAccessor> TFileAccessor::Clone() {
  // The clone uses the same source and therefore the same cached images.
  auto clone = MakeOwned<TFileAccessor>(FSource.get());
  clone->BaseFolder = BaseFolder;
  return clone;
}

TStream* TFileAccessor::OpenStream(const std::u16string& name) {
  TStream* stream = FSource->OpenStream(name);
  // The filter gets the pointer by reference and may replace the stream or set it to null; a null
  // then goes to the fallback like a file that was not found. A stream from the fallback is not
  // filtered.
  if (stream != nullptr && OpenFilter != nullptr) OpenFilter(name, stream);
  if (stream == nullptr && FallbackOpener != nullptr) stream = FallbackOpener(FallbackData, name);
  return stream;
}

bool TFileAccessor::ResolveFileName(std::u16string& name) const {
  if (base::FileExists(name)) return true;
  if (BaseFolder.empty()) return false;
  // Only the last part of the name is kept: "/old/pics/a.jpg" with the base folder "/show" becomes
  // "/show/a.jpg". The caller's name changes only if that file exists.
  const std::u16string candidate = base::CombinePath(BaseFolder, base::ExtractFileName(name));
  if (!base::FileExists(candidate)) return false;
  name = candidate;
  return true;
}

base::TFileStream* TFileAccessor::OpenFileStream(const std::u16string& name) const {
  std::u16string resolved = name;
  if (!ResolveFileName(resolved)) return nullptr;
  try {
    return new base::TFileStream(resolved, base::GENERIC_READ,
                                 base::FILE_SHARE_READ | base::FILE_SHARE_WRITE | base::FILE_SHARE_DELETE,
                                 base::OPEN_EXISTING);
  } catch (const base::Exception&) {
    return nullptr;
  }
}

// Goes straight to the source, so neither OpenFilter nor FallbackOpener has a part in cached
// images.
TOwned<TImage> TFileAccessor::LoadImage(const std::u16string& name) { return FSource->LoadCachedImage(name); }

// ---- placeholder pictures ----

TOwned<TImage> CreateMissingImage(const std::u16string& fileName, bool fileWasOpened, bool isVideo) {
  const char16_t* message = isVideo ? (fileWasOpened ? kVideoLoadError : kVideoNotFound)
                                    : (fileWasOpened ? kImageLoadError : kImageNotFound);
  std::vector<std::u16string> lines{message, base::ExtractFileName(fileName), kPathLabel,
                                    base::ExtractFilePath(fileName, false)};
  // Yellow text on blue, a quarter of the 72-point default font.
  auto producer = base::MakeOwned<imaging::TTextProducer>();
  producer->SetText(imaging::CreateSimpleVectorText(imaging::DefaultVectorFontParams, lines).release(), true);
  TOwned<TImage> image = producer->RenderSimple(0xFFFFFF00, 0xFF0000FF, 0.25);
  if (!image) {
    // When the text cannot be rendered, a plain blue square of 64 x 64 stands in. This way needs
    // ImageFromBitmapHook to be set beforehand.
    TOwned<imaging::TSysBitmap> bitmap = imaging::CreateSysBitmap(64, 64, imaging::GetPixelFormat("A8R8G8B8"));
    bitmap->FillRect(base::Rect(0, 0, 64, 64), 0xFF0000FF);
    Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
    image = imaging::ImageFromBitmapHook(bitmap.release(), true, fileName);
  }
  // The tag sits on the store, not on the image, so images that later share the store, cached ones
  // included, still answer MissingImageLines.
  if (image) image->Store()->Tags().Add(new TMissingImageTag(std::move(lines)));
  return image;
}

std::vector<std::u16string> MissingImageLines(TImage* image) {
  if (image == nullptr) return {};
  base::TList& tags = image->Store()->Tags();
  for (int32_t i = 0; i < tags.Count(); ++i)
    if (auto* tag = dynamic_cast<TMissingImageTag*>(tags.Get(i))) return tag->Lines;
  // An empty list means the image is not a placeholder.
  return {};
}

// ---- the default accessor ----

TFileAccessor* DefaultFileAccessor() { return gDefaultAccessor; }

TOwned<TFileAccessor> CreateDefaultFileAccessor() {
  // This reference ends on return; the one taken by the accessor keeps the source alive.
  TRef<TRealFileSource> source = base::MakeRef<TRealFileSource>();
  auto accessor = MakeOwned<TFileAccessor>(source.get());
  // A new accessor takes over the base folder of the current default; the first one, made by
  // FileAccessorInit, has none to copy.
  if (gDefaultAccessor != nullptr) accessor->BaseFolder = gDefaultAccessor->BaseFolder;
  return accessor;
}

void FileAccessorInit() {
  {
    std::lock_guard<std::mutex> lock(gCacheLock);
    if (gCache == nullptr) gCache = new std::unordered_map<std::u16string, std::vector<TImageHandle*>>();
  }
  if (gDefaultAccessor == nullptr) gDefaultAccessor = CreateDefaultFileAccessor().release();
}

void FileAccessorDone() {
  base::TObj::Free(gDefaultAccessor);
  gDefaultAccessor = nullptr;
  std::lock_guard<std::mutex> lock(gCacheLock);
  // Live handles still point into the cache: it stays then.
  if (gHandleCount == 0) {
    // A cache that stays because of live handles is found again by the next FileAccessorInit,
    // which makes a new one only when there is none.
    delete gCache;
    gCache = nullptr;
  }
}

}  // namespace zel::player
