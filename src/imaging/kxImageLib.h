#pragma once
// Outside image decoder libraries: each registered with a path and its
// extensions, loaded on first use, and kept loaded while any image decoded
// through it lives. One loader serves them all.
#include <string>
#include <vector>

#include "base/FileAPI.h"
#include "imaging/ImageLibRecord.h"
#include "imaging/SysImage.h"

namespace zel::imaging {

class TImageLib : public base::TRefObj {
 public:
  // The library and its four entry points; false (unloaded again) when any is missing.
  bool Load(const std::u16string& path);
  void Dispose() override;

  base::TModuleHandle Module = nullptr;
  TOpenImageProc OpenImage = nullptr;
  TOpenImageFileProc OpenImageFile = nullptr;
  TReadImageProc ReadImage = nullptr;
  TCloseImageProc CloseImage = nullptr;
};

class TImageLibStore : public TSysBitmapStore {
 public:
  TImageLibStore(const std::u16string& name, TImageLib* library, const TImageData& data, TPixelFormat* format,
                 TTransformFactory factory, void* userData);
  void Dispose() override;
  void LoadLevel(int32_t level, TMipLevelData& data) override;

 private:
  TImageLib* FLibrary = nullptr;  // one reference
  TImageData FData;
};

// The extension with its dot, upper-cased, as UTF-8 (".PNG").
std::string LibraryExtensionKey(const std::u16string& name);

// Resolved against the program's folder; false when no such file exists.
bool RegisterImageLibrary(const std::u16string& path, const std::vector<std::u16string>& extensions);

base::TRef<TBitmapStore> LoadLibraryImage(base::TStream* stream, const std::u16string& name, bool owns,
                                          TTransformFactory factory, void* userData);

// The program's PNG decoder module, beside the executable.
inline constexpr char16_t PngDecoderLibraryPath[] = u"modules/kxpnglib.so";
// Registers ".png" on the PNG decoder module when its file exists (the program
// body does this at start-up).
bool RegisterPngDecoderLibrary();

// Lifecycle: Done releases each library and clears the table.
void kxImageLibDone();

}  // namespace zel::imaging
