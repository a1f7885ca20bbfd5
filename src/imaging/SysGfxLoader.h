#pragma once
// The own packed picture format: "KXGF", a table of text fields, then a raw
// deflated BMP file. The header is read at load; the payload is kept packed
// and expanded only when level 0 is first asked for.
#include <cstdint>
#include <string>

#include "base/Streams.h"
#include "base/kxHashLists.h"
#include "imaging/SysImage.h"
#include "imaging/kxBitmap.h"

namespace zel::imaging {

// Room a 32-bit BMP needs besides its pixels (file and largest info header, a
// full colour table), and the slack allowed past that: an expansion beyond it
// is damaged, so a small file cannot inflate without bound.
constexpr int64_t kGfxBmpHeaderRoom = 14 + 124 + 256 * 4;
constexpr int64_t kGfxExpansionMargin = 1024 * 1024;
// What the payload of a picture of this size may expand to.
int64_t GfxExpansionCap(int32_t width, int32_t height);

// The colour of a picture whose payload is damaged.
constexpr uint32_t kGfxDamagedColor = 0xFF00FF00;

// The value text of one field.
class TFieldValue : public base::TObj {
 public:
  explicit TFieldValue(std::u16string value) : Value(std::move(value)) {}
  std::u16string Value;
};

class TGfxImage : public base::TObj {
 public:
  TGfxImage();
  void Dispose() override;

  // Reads the header from the stream's position and, with flag 0, copies the
  // rest of the stream as the payload. On failure the stream is put back.
  bool LoadFromStream(base::TStream* stream, const std::u16string& name, int32_t flag);
  // The first field of the key (compared with case); false when absent, or
  // for GetInteger when its whole text is no integer.
  bool GetText(const std::u16string& key, std::u16string& text);
  bool GetInteger(const std::u16string& key, int32_t& value);
  // The picture, expanded on the first call (green at the declared size when
  // the payload is damaged); the image owns it.
  TDirectBitmap* GetBitmap();

  int32_t Width = 0;
  int32_t Height = 0;
  std::u16string FileName;  // the "File" field
  int32_t OriginalSize = 0;
  base::TStream* Payload = nullptr;  // nil once expanded
  TPixelFormat* PixelFormat = nullptr;
  std::u16string Name;

 private:
  base::THashList* FFields = nullptr;  // key → TFieldValue, owned
  TDirectBitmap* FBitmap = nullptr;
  bool FExpanded = false;

  bool ReadHeader(base::TStream* stream);
  bool CopyPayload(base::TStream* stream);
  base::TOwned<TDirectBitmap> Expand();
};

class TGfxBitmapStore : public TSysBitmapStore {
 public:
  // Takes the image.
  TGfxBitmapStore(const std::u16string& name, TGfxImage* image, TTransformFactory factory, void* userData);
  void Dispose() override;
  // Level 0 is the image's picture (the image keeps it); the others are halved.
  void LoadLevel(int32_t level, TMipLevelData& data) override;

  TGfxImage* Image() const { return FImage; }

 private:
  TGfxImage* FImage = nullptr;
  TSysDirectWrapper* FLevel0 = nullptr;  // rows over the image's picture
};

// True when the next 4 bytes are the signature (the position moves on).
bool CheckGfxSignature(base::TStream* stream);

base::TRef<TBitmapStore> LoadGfxImage(base::TStream* stream, const std::u16string& name, bool owns,
                                      TTransformFactory factory, void* userData);

// Registers the loader (its place: first).
void SysGfxLoaderInit();

}  // namespace zel::imaging
