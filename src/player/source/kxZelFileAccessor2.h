#pragma once
// The one way every part of the player opens a file of the current show: a
// file accessor in front of a reference-counted file source, and the
// process-wide image cache that lets every user of the same file of the same
// source share one decoded store while any of them holds it.
#include <cstdint>
#include <string>
#include <mutex>
#include <vector>

#include "base/FileStream.h"
#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "imaging/kxImage.h"

namespace zel::player {

class TFileSource;
class TImageHandle;

// A provider answers a name with an image (the caller frees it) or nil.
using TImageProviderProc = base::TOwned<imaging::TImage> (*)(void* data, TFileSource* source,
                                                            const std::u16string& name);

// A registered image provider; disposing it takes it off its source.
class TCallbackHandle : public base::TObj {
 public:
  TCallbackHandle(TFileSource* source, TImageProviderProc proc, void* data)
      : FSource(source), FProc(proc), FData(data) {}
  void Dispose() override;

  TFileSource* Source() const { return FSource; }
  TImageProviderProc Proc() const { return FProc; }
  void* Data() const { return FData; }

 private:
  friend class TFileSource;
  TFileSource* FSource;  // nil once the source is gone
  TImageProviderProc FProc;
  void* FData;
};

class TFileSource : public base::TRefObj {
 public:
  TFileSource();
  void Dispose() override;

  // The stream of a show file, or nil; called under the source's lock.
  virtual base::TStream* OpenFile(const std::u16string& name) = 0;

  // OpenFile under the lock, handed out as a window over the whole stream
  // that owns it and polls LoadCallBack after every piece of 256 bytes.
  base::TStream* OpenStream(const std::u16string& name);
  // Appended; the caller frees the handle.
  TCallbackHandle* AddImageProvider(TImageProviderProc proc, void* data);
  // A cached image of the name, or nil: the provider's picture, else the
  // decoded file, else a placeholder; one store per name and source while any
  // image of it is alive. Its store's loads poll LoadCallBack.
  base::TOwned<imaging::TImage> LoadCachedImage(const std::u16string& name);

  int32_t SerialNumber() const { return FSerialNumber; }
  // Given to the image loaders for each store they make (a rotation, say).
  imaging::TTransformFactory ImageTransform = nullptr;
  void* ImageTransformData = nullptr;

 private:
  friend class TCallbackHandle;
  std::vector<TCallbackHandle*> ProvidersCopy();
  void RemoveProvider(TCallbackHandle* handle);

  base::TOwned<base::TSafeCriticalSection> FLock;
  int32_t FSerialNumber;
  std::mutex FProvidersLock;
  std::vector<TCallbackHandle*> FProviders;
};

// A file stream that answers a failed read with 0 bytes instead of raising.
class TFileStreamEx : public base::TFileStream {
 public:
  using TFileStream::TFileStream;
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
};

// Plain files on disk, opened for reading; others may read, write and delete.
class TRealFileSource : public TFileSource {
 public:
  base::TStream* OpenFile(const std::u16string& name) override;
};

// A stream-replacing filter run on every stream the source opened.
using TOpenFilterProc = void (*)(const std::u16string& name, base::TStream*& stream);
using TFallbackOpenerProc = base::TStream* (*)(void* data, const std::u16string& name);

class TFileAccessor : public base::TObj {
 public:
  // Takes a reference on the source, which must be given.
  explicit TFileAccessor(TFileSource* source);
  void Dispose() override;
  // The same source and base folder; no filter, no fall-back opener.
  virtual base::TOwned<TFileAccessor> Clone();

  // The source's stream, then the filter; without a stream, the fall-back.
  base::TStream* OpenStream(const std::u16string& name);
  // True when the name is a file, or when the base folder holds a file of the
  // name's last component (the name is then replaced by that path).
  bool ResolveFileName(std::u16string& name) const;
  // A plain file stream of the resolved name, bypassing the source; nil when
  // it does not resolve or open.
  base::TFileStream* OpenFileStream(const std::u16string& name) const;
  // The source's cached image (its store's loads poll LoadCallBack); nil for none.
  base::TOwned<imaging::TImage> LoadImage(const std::u16string& name);

  TFileSource* Source() const { return FSource.get(); }
  TOpenFilterProc OpenFilter = nullptr;
  TFallbackOpenerProc FallbackOpener = nullptr;
  void* FallbackData = nullptr;
  std::u16string BaseFolder;

 private:
  base::TRef<TFileSource> FSource;
};

// The cached image: a TImage over its handle's store that keeps the handle
// alive; freeing the last one of a file frees its store.
class TZelImage : public imaging::TImage {
 public:
  explicit TZelImage(TImageHandle* handle);
  void Dispose() override;
  base::TOwned<imaging::TImage> Clone() override;
  TImageHandle* Handle() const { return FHandle; }

 private:
  TImageHandle* FHandle;
};

// The lines of a placeholder picture, kept on its store's tags so that tests
// and the log can read what it says.
class TMissingImageTag : public base::TObj {
 public:
  explicit TMissingImageTag(std::vector<std::u16string> lines) : Lines(std::move(lines)) {}
  std::vector<std::u16string> Lines;
};

inline constexpr char16_t kImageNotFound[] = u"Image not found:";
inline constexpr char16_t kImageLoadError[] = u"Image load error:";
inline constexpr char16_t kVideoNotFound[] = u"Video not found:";
inline constexpr char16_t kVideoLoadError[] = u"Video load error:";
inline constexpr char16_t kPathLabel[] = u"Path:";

// The picture that stands for a file that is missing or does not decode: the
// message, the file's last path component, "Path:" and its folder.
base::TOwned<imaging::TImage> CreateMissingImage(const std::u16string& fileName, bool fileWasOpened, bool isVideo);
// The tag lines of a placeholder picture; empty for any other image.
std::vector<std::u16string> MissingImageLines(imaging::TImage* image);

// The process-wide accessor over plain files.
TFileAccessor* DefaultFileAccessor();
// A new accessor over a new plain-file source, with the default accessor's
// base folder.
base::TOwned<TFileAccessor> CreateDefaultFileAccessor();
// Live handles of the image cache.
int32_t ImageCacheHandleCount();

void FileAccessorInit();
void FileAccessorDone();

}  // namespace zel::player
