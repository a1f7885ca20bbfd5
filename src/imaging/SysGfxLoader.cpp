/*
 * Loads a packed picture in two stages. LoadGfxImage checks the signature, has a TGfxImage read
 * the field table and copy the remaining bytes into memory, and hands that image to a
 * TGfxBitmapStore. The first request for level 0 goes through GetBitmap to Expand, which inflates
 * the copy under a size cap and parses the result as a bitmap. Errors while loading give nil with
 * the stream put back, whereas errors while expanding give a plain picture of the declared size.
 * The store owns the image, and the image owns the packed bytes and later the pixels.
 */
#include "imaging/SysGfxLoader.h"

#include <cstring>

#include "base/kxStreamUtils.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "imaging/ImageLimits.h"
#include "imaging/kxBitmapLoader.h"
#include "imaging/qzZlibUnpack.h"

namespace zel::imaging {

using base::TOwned;
using base::TStream;

namespace {

constexpr uint8_t kSignature[4] = {'K', 'X', 'G', 'F'};
constexpr int32_t kFieldBuckets = 251;

// True when UTF8ToWide takes the bytes: lead bytes of 1 to 4 byte sequences,
// continuation bytes after them, nothing past U+10FFFF.
bool IsValidUTF8(const std::string& bytes) {
  size_t i = 0;
  while (i < bytes.size()) {
    const auto lead = static_cast<uint8_t>(bytes[i]);
    size_t n;
    uint32_t v;
    if (lead < 0x80) n = 1, v = lead;
    else if (lead >= 0xC0 && lead <= 0xDF) n = 2, v = lead & 0x1Fu;
    else if (lead >= 0xE0 && lead <= 0xEF) n = 3, v = lead & 0x0Fu;
    else if (lead >= 0xF0 && lead <= 0xF7) n = 4, v = lead & 0x07u;
    else return false;
    // The whole sequence must fit before its continuation bytes are read, so a lead byte cut off
    // at the end of the text is refused.
    if (i + n > bytes.size()) return false;
    for (size_t k = 1; k < n; ++k) {
      const auto b = static_cast<uint8_t>(bytes[i + k]);
      if (b < 0x80 || b > 0xBF) return false;
      v = (v << 6) | (b & 0x3Fu);
    }
    // Four-byte sequences can encode more than Unicode allows: F4 90 80 80 gives 0x110000 and is
    // refused here.
    if (v > 0x10FFFF) return false;
    i += n;
  }
  return true;
}

// A 2-byte length and that many bytes of UTF-8.
bool ReadGfxString(TStream* stream, std::u16string& text) {
  uint8_t length[2];
  if (stream->ReadBuffer(length, 2, 2) != 2) return false;
  // The low byte comes first: 34 12 means 0x1234, or 4660 bytes. Two bytes keep n within 65535, so
  // the allocation stays small even for a damaged length.
  const int32_t n = length[0] | length[1] << 8;
  std::string bytes(static_cast<size_t>(n), '\0');
  if (n > 0 && stream->ReadBuffer(bytes.data(), n, n) != n) return false;
  if (!IsValidUTF8(bytes)) return false;
  text = base::UTF8ToWide(bytes);
  return true;
}

// The expansion's destination: takes nothing past the cap, which the inflater
// reports as an error.
class TCappedMemoryStream : public base::TMemoryStream {
 public:
  explicit TCappedMemoryStream(int64_t cap) : FCap(cap) {}
  // Room is counted from the current position. A write that crosses the cap is shortened, and one
  // that starts at or past it returns 0.
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override {
    const int64_t room = FCap - GetPosition();
    if (room <= 0) return 0;
    if (count > room) count = static_cast<int32_t>(room);
    return TMemoryStream::Write(buffer, bufferSize, count, offset);
  }

 private:
  int64_t FCap;
};

// A window over the whole stream carrying the progress call of another, when
// that one is a window with a call.
TOwned<base::TPartialStream> WindowLike(TStream* stream, bool owns, base::TPartialStream* like) {
  // The window starts at offset 0 whatever the stream's position. A nil like is accepted, so
  // callers can pass the result of a dynamic_cast directly.
  auto window = base::MakeOwned<base::TPartialStream>(stream, owns, stream->GetSize(), 0);
  if (like != nullptr && like->ProgressCallback() != nullptr)
    window->SetProgressCallback(like->ChunkSize(), like->ProgressCallback(), like->ProgressUser());
  return window;
}

}  // namespace

int64_t GfxExpansionCap(int32_t width, int32_t height) {
  // Width is widened before the multiplication so that the product cannot overflow 32 bits. For
  // 100 × 50 the cap is 1162 + 20000 + 1048576 = 1069738 bytes.
  return kGfxBmpHeaderRoom + int64_t{width} * height * 4 + kGfxExpansionMargin;
}

// ---- TGfxImage ----

TGfxImage::TGfxImage() : FFields(new base::THashList(kFieldBuckets)) {}

void TGfxImage::Dispose() {
  if (FFields != nullptr) FFields->ClearAll(true);
  TObj::Free(FFields);
  FFields = nullptr;
  TObj::Free(Payload);
  Payload = nullptr;
  TObj::Free(FBitmap);
  FBitmap = nullptr;
  TObj::Dispose();
}

bool TGfxImage::GetText(const std::u16string& key, std::u16string& text) {
  base::TKeyItem* item = nullptr;
  if (!FFields->TryFind(key, item) || item->Count() == 0) return false;
  text = static_cast<TFieldValue*>(item->Get(0))->Value;
  return true;
}

// On failure value keeps what it held, because the conversion throws before the assignment.
bool TGfxImage::GetInteger(const std::u16string& key, int32_t& value) {
  std::u16string text;
  if (!GetText(key, text)) return false;
  try {
    value = base::StrToIntW(text);
    return true;
  } catch (const base::EConvertError&) {
    return false;
  }
}

// Leaves the stream just after the last field, which is where CopyPayload starts. All four of
// File, Width, Height and OriginalSize are required; other keys are stored without being checked.
bool TGfxImage::ReadHeader(TStream* stream) {
  uint8_t head[6];
  if (stream->ReadBuffer(head, 6, 6) != 6 || std::memcmp(head, kSignature, 4) != 0) return false;
  const int32_t count = head[4] | head[5] << 8;
  for (int32_t i = 0; i < count; ++i) {
    std::u16string key, value;
    if (!ReadGfxString(stream, key) || !ReadGfxString(stream, value)) return false;
    bool isNew = false;
    base::TKeyItem* item = FFields->FindOrAddEx(key, isNew);
    if (isNew) item->Add(new TFieldValue(std::move(value)));  // the first occurrence counts
  }
  if (!GetText(u"File", FileName) || !GetInteger(u"Width", Width) || !GetInteger(u"Height", Height) ||
      !GetInteger(u"OriginalSize", OriginalSize))
    return false;
  // The damaged picture is made at the declared size: it must be one we may
  // allocate.
  return ImageSizeAllowed(Width, Height);
}

bool TGfxImage::CopyPayload(TStream* stream) {
  const int64_t size = stream->GetSize();
  // A negative size means the length is unknown: -1 then passes the limit test, the copy runs to
  // the end of the stream, and the length check after it is skipped.
  const int64_t remaining = size < 0 ? -1 : size - stream->GetPosition();
  if (remaining > base::kMaxMemoryStreamSize) return false;
  auto copy = base::MakeOwned<base::TMemoryStream>();
  const int64_t copied = copy->CopyFrom(stream, remaining < 0 ? base::kCopyToEnd : remaining);
  if (remaining >= 0 && copied != remaining) return false;
  copy->SetPosition(0);
  // The source stream may be gone by the time the picture is expanded, so its progress call is
  // carried over to a window around the copy. The window owns the copy, hence the release once it
  // has been built.
  if (auto* window = dynamic_cast<base::TPartialStream*>(stream)) {
    TOwned<base::TPartialStream> wrapped = WindowLike(copy.get(), true, window);
    copy.release();
    Payload = wrapped.release();
  } else {
    Payload = copy.release();
  }
  return true;
}

// With a nonzero flag only the header is read and Payload stays nil, so a later GetBitmap gives
// the damaged colour.
bool TGfxImage::LoadFromStream(TStream* stream, const std::u16string& name, int32_t flag) {
  const int64_t position = stream->GetPosition();
  bool ok = false;
  try {
    ok = ReadHeader(stream) && (flag != 0 || CopyPayload(stream));
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    stream->SetPosition(position);
    return false;
  }
  PixelFormat = PixelFormatA8R8G8B8;
  Name = name;
  return true;
}

TOwned<TDirectBitmap> TGfxImage::Expand() {
  if (Payload == nullptr) return nullptr;
  try {
    Payload->SetPosition(0);
    auto expanded = base::MakeOwned<TCappedMemoryStream>(GfxExpansionCap(Width, Height));
    auto inflator = base::MakeOwned<TInflator>();
    inflator->Inflate(Payload, expanded.get());
    expanded->SetPosition(0);
    // The view does not own the expanded bytes. It is declared after them and so destroyed before
    // them.
    TOwned<base::TPartialStream> view =
        WindowLike(expanded.get(), false, dynamic_cast<base::TPartialStream*>(Payload));
    TOwned<TDirectBitmap> bitmap = LoadBitmapFromStream(view.get());
    // A picture of another size than declared counts as damaged, so that
    // every level agrees with the store's size.
    if (bitmap && (bitmap->Width != Width || bitmap->Height != Height)) bitmap.reset();
    return bitmap;
  } catch (...) {
    return nullptr;
  }
}

TDirectBitmap* TGfxImage::GetBitmap() {
  if (FExpanded) return FBitmap;
  // Set before the work, so expansion is tried only once: if even the substitute picture cannot be
  // made, later calls return nil instead of trying again.
  FExpanded = true;
  TOwned<TDirectBitmap> bitmap = Expand();
  if (!bitmap) {
    bitmap = base::MakeOwned<TDirectBitmap>(Width, Height, PixelFormatA8R8G8B8);
    for (int32_t y = 0; y < Height; ++y) {
      uint32_t* row = bitmap->Row32(y);
      for (int32_t x = 0; x < Width; ++x) row[x] = kGfxDamagedColor;
    }
  }
  // The packed bytes are of no more use whether expansion succeeded or not, since FBitmap now
  // answers every call.
  TObj::Free(Payload);
  Payload = nullptr;
  FBitmap = bitmap.release();
  return FBitmap;
}

// ---- TGfxBitmapStore ----

TGfxBitmapStore::TGfxBitmapStore(const std::u16string& name, TGfxImage* image, TTransformFactory factory,
                                 void* userData)
    : TSysBitmapStore(name, Size(image->Width, image->Height), PixelFormatA8R8G8B8, factory, userData),
      FImage(image) {}

void TGfxBitmapStore::Dispose() {
  // The wrapper goes first because its rows lie in the bitmap that the image frees.
  TObj::Free(FLevel0);
  FLevel0 = nullptr;
  TObj::Free(FImage);
  FImage = nullptr;
  TSysBitmapStore::Dispose();
}

void TGfxBitmapStore::LoadLevel(int32_t level, TMipLevelData& data) {
  data.Level = level;
  // Other levels get only their number here; data.Bitmap is left as the caller passed it.
  if (level != 0) return;
  // The wrapper is made once and reused. Neither it nor data owns the pixels, so the result is
  // valid only as long as this store.
  if (FLevel0 == nullptr) FLevel0 = new TSysDirectWrapper(FImage->GetBitmap(), false);
  data.Bitmap = FLevel0;
  data.Owned = false;
}

// ---- the loader ----

bool CheckGfxSignature(TStream* stream) {
  uint8_t head[4];
  return stream->ReadBuffer(head, 4, 4) == 4 && std::memcmp(head, kSignature, 4) == 0;
}

base::TRef<TBitmapStore> LoadGfxImage(TStream* stream, const std::u16string& name, bool owns,
                                      TTransformFactory factory, void* userData) {
  const int64_t position = stream->GetPosition();
  try {
    const bool signed_ = CheckGfxSignature(stream);
    // The check has moved the stream on by 4 bytes, and ReadHeader reads the signature again.
    stream->SetPosition(position);
    if (!signed_) return nullptr;
    auto image = base::MakeOwned<TGfxImage>();
    if (!image->LoadFromStream(stream, name, 0)) return nullptr;
    auto store = base::MakeRef<TGfxBitmapStore>(name, image.get(), factory, userData);
    // Released only after the store exists, so an exception while making the store still frees the
    // image.
    image.release();
    // The stream is freed on success only; after a nil result it still belongs to the caller.
    // Freeing it is possible because the payload is a copy in memory.
    if (owns) base::TObj::Free(stream);
    return store;
  } catch (...) {
    stream->SetPosition(position);
    return nullptr;
  }
}

void SysGfxLoaderInit() {
  // LoadGfxImage decides by signature and not by the name, so a packed picture may carry one of
  // the ordinary extensions. A real PNG or GIF gets nil, with the position restored.
  RegisterImageLoader(LoadGfxImage, {u".kxgfx", u".bmp", u".dib", u".png", u".gif"});
}

}  // namespace zel::imaging
