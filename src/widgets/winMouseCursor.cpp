/*
 * Keeps a table of mouse cursors and hands out integer ids for them: 1000 and up index the table,
 * smaller ids name system shapes. Cursors come from a cursor file, parsed and decoded here to
 * 32-bit pixels, or from an image; both ways end in CreateColorCursor and AddEntry. Files are
 * remembered by name, images are not. MouseCursorInit connects these loaders to the application's
 * hooks, and MouseCursorDone disconnects them before clearing the table. The table and its
 * counters are unguarded globals, so calls must come from one thread.
 */
#include "widgets/winMouseCursor.h"

#include <algorithm>
#include <cstring>

#include "app/kxFrameControls.h"
#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxHashUtils.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "platform/win/WinAPI.h"

namespace zel::widgets {

namespace {

struct TCursorEntry {
  platform::HCURSOR Handle{};
  // True if ClearCursors has to destroy the handle.
  bool Owned = false;
};

std::vector<TCursorEntry> gTable;  // its length is the capacity
int32_t gCount = 0;
base::TIntHashList gNames;
bool gNamesReady = false;

constexpr size_t kMaxCursorFile = size_t{4} << 20;
constexpr int32_t kMaxCursorSide = 256;

// The table starts at 16 places and doubles when full. The id is 1000 plus the index, so the first
// entry is 1000 and 0 can mean failure to callers.
int32_t AddEntry(platform::HCURSOR handle, bool owned) {
  if (gCount >= int32_t(gTable.size())) gTable.resize(gTable.empty() ? 16 : gTable.size() * 2);
  if (gCount >= int32_t(gTable.size())) base::AssertFail("winMouseCursor: the table has no room");
  gTable[size_t(gCount)] = {handle, owned};
  return 1000 + gCount++;
}

platform::HCURSOR SystemCursor(int32_t id) {
  using namespace platform;
  switch (id) {
    case 1: return LoadCursor(IDC_SIZEWE);
    case 2: return LoadCursor(IDC_SIZENS);
    case 3: return LoadCursor(IDC_IBEAM);
    case 4: return LoadCursor(IDC_HAND);
    case 5: return LoadCursor(IDC_CROSS);
    case 6: return LoadCursor(IDC_SIZENESW);
    case 7: return LoadCursor(IDC_SIZENWSE);
    case 8: return LoadCursor(IDC_SIZEALL);
    // A null handle, which ApplyCursor takes as "leave the cursor as it is".
    case -1: return HCURSOR{};
    default: return LoadCursor(IDC_ARROW);
  }
}

uint16_t U16(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t U32(const uint8_t* p) { return base::LoadLE32(p); }

// The level-0 pixels of an image as $AARRGGBB rows.
bool ImagePixels(imaging::TImage* image, int32_t& w, int32_t& h, std::vector<uint32_t>& out) {
  if (image == nullptr || image->Store() == nullptr) return false;
  imaging::TBitmap* b = image->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, imaging::TSysBitmap::StaticClass());
  auto* sys = dynamic_cast<imaging::TSysBitmap*>(b);
  if (sys == nullptr || sys->Width <= 0 || sys->Height <= 0 || sys->Width > kMaxCursorSide ||
      sys->Height > kMaxCursorSide)
    return false;
  w = sys->Width;
  h = sys->Height;
  out.resize(size_t(w) * size_t(h));
  for (int32_t y = 0; y < h; ++y) std::memcpy(&out[size_t(y) * size_t(w)], sys->Row32(y), size_t(w) * 4);
  return true;
}

// A picture of a cursor entry through the image loaders: a PNG, or the DIB
// with a file header in front (its height halved: the mask follows).
bool DecodeEntryImage(const uint8_t* p, size_t size, TCursorPixels& out) {
  static const uint8_t kPng[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
  auto stream = base::MakeOwned<base::TMemoryStream>();
  std::u16string name;
  int32_t maskHeight = 0, maskWidth = 0;
  size_t maskOffset = 0;
  bool usesMask = false;
  bool deep = false;  // 32 bits a pixel: its alpha may speak for itself
  if (size >= 8 && std::memcmp(p, kPng, 8) == 0) {
    stream->WriteBuffer(p, int32_t(size), int32_t(size));
    name = u"cursor.png";
  } else {
    if (size < 40 || U32(p) < 40 || U32(p) > size) return false;
    const uint32_t headerSize = U32(p);
    const int32_t width = int32_t(U32(p + 4));
    const int32_t doubled = int32_t(U32(p + 8));
    const uint16_t bits = U16(p + 14);
    const uint32_t compression = U32(p + 16);
    uint32_t colours = U32(p + 32);
    // The stored height counts picture and mask together, so it must be even. The limits on width
    // and height also keep all sizes computed below small.
    if (width <= 0 || width > kMaxCursorSide || doubled <= 0 || doubled % 2 != 0 || doubled / 2 > kMaxCursorSide ||
        compression != 0 || (bits != 1 && bits != 4 && bits != 8 && bits != 24 && bits != 32))
      return false;
    // A count of 0 means the full palette: 16 colours at 4 bits, 256 at 8. Deeper pictures are
    // read as having no palette.
    if (colours == 0 && bits <= 8) colours = 1u << bits;
    if (bits > 8) colours = 0;
    if (colours > 256) return false;
    const int32_t height = doubled / 2;
    const uint64_t table = uint64_t{colours} * 4;
    // Rows are padded to whole 32-bit units: 10 pixels at 24 bits are 240 bits, rounded up to 8
    // units or 32 bytes. The mask uses the same rule at 1 bit a pixel.
    const uint64_t xorRow = ((uint64_t(width) * bits + 31) / 32) * 4;
    const uint64_t andRow = ((uint64_t(width) + 31) / 32) * 4;
    const uint64_t pixels = headerSize + table;
    const uint64_t needed = pixels + xorRow * uint64_t(height);
    if (needed > size) return false;
    // The mask is optional for 32-bit pictures (their alpha decides).
    usesMask = pixels + xorRow * height + andRow * height <= size;
    maskOffset = size_t(pixels + xorRow * height);
    maskWidth = width;
    maskHeight = height;
    deep = bits == 32;
    // Builds the 14-byte file header that an entry lacks: total size at offset 2, start of the
    // pixels at 10. For a 32x32 picture at 32 bits with a 40-byte header, needed is 40 + 4096 =
    // 4136, so the fields hold 4150 and 54.
    uint8_t file[14] = {'B', 'M'};
    base::StoreLE32(file + 2, uint32_t(14 + needed));
    base::StoreLE32(file + 10, uint32_t(14 + pixels));
    std::vector<uint8_t> head(p, p + headerSize);
    base::StoreLE32(head.data() + 8, uint32_t(height));
    // The image size is zeroed because it may count the mask too; 0 is allowed for uncompressed
    // pictures.
    base::StoreLE32(head.data() + 20, 0);
    stream->WriteBuffer(file, 14, 14);
    stream->WriteBuffer(head.data(), int32_t(head.size()), int32_t(head.size()));
    // Stops at needed, so the mask bytes stay out of the stream and are read from the entry itself
    // further down.
    stream->WriteBuffer(p + headerSize, int32_t(needed - headerSize), int32_t(needed - headerSize));
    name = u"cursor.bmp";
  }
  stream->SetPosition(0);
  base::TRef<imaging::TBitmapStore> store = imaging::LoadBitmapStore(stream.get(), name, false, nullptr, nullptr);
  if (!store) return false;
  auto image = base::MakeOwned<imaging::TImage>(store.get());
  if (!ImagePixels(image.get(), out.Width, out.Height, out.Pixels)) return false;
  if (!usesMask || out.Width != maskWidth || out.Height != maskHeight) return true;
  // A 32-bit picture with alpha keeps it; else the mask's set bits are clear.
  auto alphaOf = [](uint32_t v) { return v >> 24; };
  // Alpha that is 0 everywhere or 255 everywhere says nothing about the shape, so in those two
  // cases the mask decides.
  if (deep && std::any_of(out.Pixels.begin(), out.Pixels.end(), [&](uint32_t v) { return alphaOf(v) != 255; }) &&
      std::any_of(out.Pixels.begin(), out.Pixels.end(), [&](uint32_t v) { return alphaOf(v) != 0; }))
    return true;
  const size_t andRow = ((size_t(maskWidth) + 31) / 32) * 4;
  for (int32_t y = 0; y < maskHeight; ++y) {
    const uint8_t* row = p + maskOffset + size_t(maskHeight - 1 - y) * andRow;  // bottom-up
    for (int32_t x = 0; x < maskWidth; ++x) {
      uint32_t& v = out.Pixels[size_t(y) * size_t(maskWidth) + size_t(x)];
      // The leftmost pixel is the highest bit: x = 10 tests 0x20 in byte 1. A set bit clears the
      // pixel completely, a clear bit makes it opaque.
      v = (row[x / 8] & (0x80 >> (x % 8))) ? 0u : (v | 0xFF000000u);
    }
  }
  return true;
}

}  // namespace

// Uses the first directory entry only, whatever the count. On failure out may already be partly
// filled, so callers must go by the result.
bool ReadCursorFile(const uint8_t* data, size_t size, TCursorPixels& out) {
  out = TCursorPixels{};
  if (data == nullptr || size < 6 || size > kMaxCursorFile) return false;
  if (U16(data) != 0 || U16(data + 2) != 2) return false;  // an icon directory of cursors
  const uint16_t count = U16(data + 4);
  if (count == 0 || uint64_t{6} + uint64_t{count} * 16 > size) return false;
  const uint8_t* e = data + 6;
  const uint32_t bytes = U32(e + 8), offset = U32(e + 12);
  // The picture has to start behind the directory, at 38 or later for two entries, and end within
  // the data. The sums are 64-bit so that large offsets cannot wrap round and pass.
  if (offset < 6 + uint64_t{count} * 16 || uint64_t{offset} + bytes > size || bytes == 0) return false;
  if (!DecodeEntryImage(data + offset, bytes, out)) return false;
  // A hot spot outside the picture is moved to its edge: 40 in a 32-pixel width becomes 31.
  out.HotX = std::clamp<int32_t>(U16(e + 4), 0, out.Width - 1);
  out.HotY = std::clamp<int32_t>(U16(e + 6), 0, out.Height - 1);
  return true;
}

platform::HCURSOR GetCursorHandle(int32_t id) {
  // Ids past the count, such as those kept from before ClearCursors, give the arrow instead of
  // reading outside the table.
  if (id >= 1000 && id - 1000 < gCount) return gTable[size_t(id - 1000)].Handle;
  if (id >= 1000) return platform::LoadCursor(platform::IDC_ARROW);
  return SystemCursor(id);
}

void ApplyCursor(int32_t id) {
  const platform::HCURSOR handle = GetCursorHandle(id);
  // Skips the call if the cursor is already showing, as this runs on each mouse event.
  if (handle != platform::HCURSOR{} && handle != platform::GetCursor()) platform::SetCursor(handle);
}

// Returns the known id for a name loaded before, else loads the file. Each failure gives 0 and is
// not remembered, so a file that appears later can still be loaded.
int32_t CursorFromFile(const std::u16string& fileName) {
  if (!gNamesReady) {
    gNames.Init();
    gNamesReady = true;
  }
  const std::string key = base::WideToUTF8(fileName);
  const int32_t known = gNames.GetValue(key, 0);
  if (known != 0) return known;
  if (!base::FileExists(fileName)) return 0;
  std::vector<uint8_t> bytes;
  try {
    base::TFileStream file(fileName, base::GENERIC_READ, base::FILE_SHARE_READ, base::OPEN_EXISTING);
    const int64_t size = file.GetSize();
    if (size <= 0 || uint64_t(size) > kMaxCursorFile) return 0;
    bytes.resize(size_t(size));
    if (file.ReadBuffer(bytes.data(), int32_t(size), int32_t(size)) != int32_t(size)) return 0;
  } catch (...) {
    return 0;
  }
  TCursorPixels pixels;
  if (!ReadCursorFile(bytes.data(), bytes.size(), pixels)) return 0;
  const platform::HCURSOR handle = platform::CreateColorCursor(
      {pixels.Width, pixels.Height, pixels.HotX, pixels.HotY, pixels.Pixels.data()});
  if (handle == platform::HCURSOR{}) return 0;
  // Shared: the cursor stays as long as the process.
  const int32_t id = AddEntry(handle, false);
  gNames.SetValue(key, id);
  return id;
}

// Adds a new entry on each call, even for the same image, so callers should keep the id. The hot
// spot is passed on without being limited to the picture.
int32_t CursorFromImage(imaging::TImage* image, base::TPoint hotSpot) {
  int32_t w = 0, h = 0;
  std::vector<uint32_t> pixels;
  if (!ImagePixels(image, w, h, pixels)) return 0;
  const platform::HCURSOR handle = platform::CreateColorCursor({w, h, hotSpot.X, hotSpot.Y, pixels.data()});
  if (handle == platform::HCURSOR{}) return 0;
  return AddEntry(handle, true);
}

void ClearCursors() {
  for (int32_t i = 0; i < gCount; ++i)
    if (gTable[size_t(i)].Owned) platform::DestroyCursor(gTable[size_t(i)].Handle);
  // The names must go with the table: numbering restarts at 1000, and a remembered name would
  // otherwise return the id of some other cursor.
  gNames.Clear();
  gTable.clear();
  gCount = 0;
}

int32_t CursorCount() { return gCount; }

namespace {
int32_t LoadCursorFileHookImpl(const std::u16string& fileName) { return CursorFromFile(fileName); }
int32_t ImageCursorHookImpl(imaging::TImage* image, base::TPoint hotSpot) { return CursorFromImage(image, hotSpot); }
}  // namespace

void MouseCursorInit() {
  gNames.Init();
  // Keeps CursorFromFile from initialising the list again on its first call.
  gNamesReady = true;
  app::LoadCursorFileHook = LoadCursorFileHookImpl;
  app::ImageCursorHook = ImageCursorHookImpl;
}

void MouseCursorDone() {
  app::LoadCursorFileHook = nullptr;
  app::ImageCursorHook = nullptr;
  ClearCursors();
}

}  // namespace zel::widgets
