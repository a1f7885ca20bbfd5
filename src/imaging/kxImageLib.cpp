/*
 * Lets external image libraries act as loaders in the image registry. RegisterImageLibrary notes a
 * library's path and extensions and registers LoadLibraryImage for them; the library itself is
 * loaded when the first matching picture comes. LoadLibraryImage offers the stream to the
 * libraries through call-backs that see it from its current position, and an accepted picture
 * becomes a TImageLibStore. That store keeps the library referenced and the image open, and reads
 * the pixels when level 0 is first produced.
 */
#include "imaging/kxImageLib.h"

#include <cstring>
#include <mutex>
#include <unordered_set>

#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/ImageLimits.h"

namespace zel::imaging {

using base::TRef;

// ---- TImageLib ----

bool TImageLib::Load(const std::u16string& path) {
  // All or nothing: if one of the four entry points is missing, the module is freed and every
  // pointer is cleared, so a loaded library can be called without checking each of them.
  Module = base::LoadDll(path);
  if (Module == nullptr) return false;
  OpenImage = reinterpret_cast<TOpenImageProc>(base::GetDllProc(Module, "OpenImage"));
  OpenImageFile = reinterpret_cast<TOpenImageFileProc>(base::GetDllProc(Module, "OpenImageFile"));
  ReadImage = reinterpret_cast<TReadImageProc>(base::GetDllProc(Module, "ReadImage"));
  CloseImage = reinterpret_cast<TCloseImageProc>(base::GetDllProc(Module, "CloseImage"));
  if (OpenImage && OpenImageFile && ReadImage && CloseImage) return true;
  base::FreeDll(Module);
  Module = nullptr;
  OpenImage = nullptr;
  OpenImageFile = nullptr;
  ReadImage = nullptr;
  CloseImage = nullptr;
  return false;
}

void TImageLib::Dispose() {
  base::FreeDll(Module);
  Module = nullptr;
  TRefObj::Dispose();
}

// ---- TImageLibStore ----

TImageLibStore::TImageLibStore(const std::u16string& name, TImageLib* library, const TImageData& data,
                               TPixelFormat* format, TTransformFactory factory, void* userData)
    : TSysBitmapStore(name, Size(data.Width, data.Height), format, factory, userData), FData(data) {
  // The store takes over the open image in FData and closes it in Dispose. Its reference keeps the
  // library's code loaded until then, even after the registry has let go.
  base::TRefObj::AddRef(library);
  FLibrary = library;
}

void TImageLibStore::Dispose() {
  // The image is closed before the library may go.
  if (FLibrary != nullptr) {
    FLibrary->CloseImage(&FData);
    base::TRefObj::Release(FLibrary);
    FLibrary = nullptr;
  }
  TSysBitmapStore::Dispose();
}

void TImageLibStore::LoadLevel(int32_t level, TMipLevelData& data) {
  // The library delivers the full size alone. For other levels data.Bitmap stays nil here.
  if (level != 0) return;
  // Rows doubles as the mark that the pixels have been read, so ReadImage is not repeated once it
  // has succeeded. If it is still nil afterwards, the level stays without a bitmap.
  if (FData.Rows == nullptr) FLibrary->ReadImage(&FData);
  if (FData.Rows == nullptr) return;
  TScanLines rows(FData.Rows, FData.Rows + FData.Height);
  data.Bitmap = new TSysBitmap(Size(FData.Width, FData.Height), FParams.PixelFormat, std::move(rows));
  data.Owned = true;
  data.Level = 0;
}

// ---- the registry of libraries ----

namespace {

// One registered library. Library and Failed change under LibrariesLock; Extensions holds keys in
// the form LibraryExtensionKey makes, such as ".PNG".
struct TLibLoader {
  std::u16string Path;
  TImageLib* Library = nullptr;  // nil until first use
  bool Failed = false;
  std::unordered_set<std::string> Extensions;
};

std::vector<TLibLoader> Libraries;
// Two threads loading their first picture of a library must not both load it.
std::mutex LibrariesLock;

// The stream call-backs of one OpenImage call.
int64_t StreamGetSize(void* stream) { return static_cast<base::TStream*>(stream)->GetSize(); }
// Failures end here, since an exception must not unwind through the library's code that called
// back.
void StreamSetSize(void* stream, int64_t size) {
  try {
    static_cast<base::TStream*>(stream)->SetSize(size);
  } catch (...) {
  }
}
// Sets the position on each call, so the library may read in any order. A failure reads as 0
// bytes.
int32_t StreamReadAt(void* stream, void* buffer, int32_t count, int64_t position) {
  if (count <= 0 || buffer == nullptr) return 0;
  try {
    auto* s = static_cast<base::TStream*>(stream);
    s->SetPosition(position);
    return s->ReadBuffer(buffer, count, count);
  } catch (...) {
    return 0;
  }
}
int32_t StreamWriteAt(void* stream, const void* buffer, int32_t count, int64_t position) {
  if (count <= 0 || buffer == nullptr) return 0;
  try {
    auto* s = static_cast<base::TStream*>(stream);
    s->SetPosition(position);
    return s->WriteBuffer(buffer, count, count);
  } catch (...) {
    return 0;
  }
}

// The picture starts at the stream's position: positions the library asks
// for count from there.
struct TWindow {
  base::TStream* Stream;
  int64_t Start;
};
int64_t WindowGetSize(void* w) {
  auto* win = static_cast<TWindow*>(w);
  const int64_t size = StreamGetSize(win->Stream);
  // With a start of 100 in a stream of 350 bytes the library sees 250. A start past the end gives
  // 0 rather than a negative size.
  return size < win->Start ? 0 : size - win->Start;
}
void WindowSetSize(void* w, int64_t size) {
  auto* win = static_cast<TWindow*>(w);
  StreamSetSize(win->Stream, win->Start + size);
}
int32_t WindowReadAt(void* w, void* buffer, int32_t count, int64_t position) {
  auto* win = static_cast<TWindow*>(w);
  // Position 20 in a window starting at 100 reads from 120. A negative position is refused, as it
  // would reach bytes in front of the picture.
  return position < 0 ? 0 : StreamReadAt(win->Stream, buffer, count, win->Start + position);
}
int32_t WindowWriteAt(void* w, const void* buffer, int32_t count, int64_t position) {
  auto* win = static_cast<TWindow*>(w);
  return position < 0 ? 0 : StreamWriteAt(win->Stream, buffer, count, win->Start + position);
}

TRef<TBitmapStore> OpenLibraryImage(TLibLoader& loader, const std::string& key, const TImageLibCallbacks& callbacks,
                                    const std::u16string& name, TTransformFactory factory, void* userData) {
  {
    // The lock covers the choice and the loading, not the decoding, so pictures can be opened in
    // parallel. Library is not changed again once set, until kxImageLibDone.
    std::lock_guard<std::mutex> lock(LibrariesLock);
    if (loader.Failed || loader.Extensions.count(key) == 0) return nullptr;
    if (loader.Library == nullptr) {
      // Detach leaves the first reference with the registry, which gives it back in
      // kxImageLibDone, or below when loading fails.
      TImageLib* library = base::MakeRef<TImageLib>().Detach();
      if (!library->Load(loader.Path)) {
        // Tried once: never loaded again in this run.
        loader.Failed = true;
        base::TRefObj::Release(library);
        return nullptr;
      }
      loader.Library = library;
    }
  }
  TImageData data;
  // Rows must start as nil, because LoadLevel takes anything else for pixels already read.
  std::memset(&data, 0, sizeof data);
  if (loader.Library->OpenImage(&data, &callbacks) == 0) return nullptr;
  // Just 24 and 32 bits per pixel are taken; another depth, such as 8, leaves format nil and the
  // picture is refused.
  TPixelFormat* format = data.BitsPerPixel == 24 ? PixelFormatR8G8B8
                         : data.BitsPerPixel == 32 ? PixelFormatA8R8G8B8
                                                   : nullptr;
  // From a successful OpenImage on, each way out either closes the image or hands it to a store.
  // The size is checked before a store is built on it.
  if (format == nullptr || !ImageSizeAllowed(data.Width, data.Height)) {
    loader.Library->CloseImage(&data);
    return nullptr;
  }
  try {
    return base::MakeRef<TImageLibStore>(name, loader.Library, data, format, factory, userData);
  } catch (...) {
    loader.Library->CloseImage(&data);
    throw;
  }
}

}  // namespace

std::string LibraryExtensionKey(const std::u16string& name) {
  return base::WideToUTF8(base::UpperCaseW(base::ExtractFileExt(name)));
}

bool RegisterImageLibrary(const std::u16string& path, const std::vector<std::u16string>& extensions) {
  std::u16string resolved;
  base::ExpandRelativePath(path, true, resolved);
  // True means that the file exists, not that it can be loaded; that shows at the first picture.
  if (!base::FileExists(resolved)) return false;
  RegisterImageLoader(LoadLibraryImage, extensions);
  if (Libraries.capacity() < 4) Libraries.reserve(4);
  TLibLoader loader;
  loader.Path = resolved;
  // The "x" turns a bare extension into a file name, so both sides of the comparison go through
  // the same function: "png" becomes "x.png" and then ".PNG".
  for (const std::u16string& e : extensions) loader.Extensions.insert(LibraryExtensionKey(u"x" + NormalizeExtension(e)));
  // Adding an entry may move the others, so registration must not overlap with LoadLibraryImage,
  // which walks this vector by reference.
  Libraries.push_back(std::move(loader));
  return true;
}

TRef<TBitmapStore> LoadLibraryImage(base::TStream* stream, const std::u16string& name, bool owns,
                                    TTransformFactory factory, void* userData) {
  // The extension the registry chose by, so PNG data named ".bmp" reaches
  // the PNG library too.
  const std::string key = LibraryExtensionKey(u"x" + ImageExtensionOf(stream, name));
  const int64_t position = stream->GetPosition();
  // The window lives on this stack frame, and an owned stream is freed on success. The library
  // must therefore have taken what it needs from the stream before this call returns.
  TWindow window{stream, position};
  const TImageLibCallbacks callbacks{&window, WindowGetSize, WindowSetSize, WindowReadAt, WindowWriteAt};
  for (TLibLoader& loader : Libraries) {
    TRef<TBitmapStore> store;
    try {
      store = OpenLibraryImage(loader, key, callbacks, name, factory, userData);
    } catch (...) {
      // A throwing library counts as one that refused, and the next is tried. None needs the
      // stream rewound, since each call-back sets its own position.
      store = nullptr;
    }
    if (store) {
      if (owns) base::TObj::Free(stream);
      return store;
    }
  }
  // On refusal the stream goes back to where it was and is not freed, even when owned:
  // LoadBitmapStore may offer it to further loaders and frees it itself at the end.
  stream->SetPosition(position);
  return nullptr;
}

bool RegisterPngDecoderLibrary() { return RegisterImageLibrary(PngDecoderLibraryPath, {u".png"}); }

void kxImageLibDone() {
  // Gives up the registry's references. A library whose pictures are still in use stays loaded
  // until the last of their stores is disposed.
  for (TLibLoader& loader : Libraries)
    if (loader.Library != nullptr) base::TRefObj::Release(loader.Library);
  Libraries.clear();
}

}  // namespace zel::imaging
