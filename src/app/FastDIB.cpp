/*
 * Holds an uncompressed bitmap in one block of memory and lends it to GDI, to streams and to the
 * imaging classes. SetSizeEx lays out the header, masks, row addresses and memory; the other
 * sizing methods and Assign go through it. The run-length decoders and FixAlpha write through
 * those row addresses, so a size must be set first. The device context is made on demand over the
 * same pixels and dropped before they are. TDibBitmap presents the rows top first, and the factory
 * at the end supplies such bitmaps between FastDIBInit and FastDIBDone.
 */
#include "app/FastDIB.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "base/FileStream.h"
#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"

namespace zel::app {

using base::TOwned;
using imaging::TBitmap;
using imaging::TBitmapClass;
using imaging::TPixelFormat;

ZEL_BITMAP_CLASS_IMPL(TDibBitmap, imaging::TSysBitmap::StaticClass())

namespace {

// The channel masks share storage with the first three colour entries: 0 is red, 1 green, 2 blue.
uint32_t& MaskEntry(TBitmapInfo& info, int i) {
  static_assert(sizeof(TRGBQuad) == sizeof(uint32_t));
  return *reinterpret_cast<uint32_t*>(&info.bmiColors[i]);
}

// Counts from the lowest to the highest set bit: 0x07E0 has bits 5 to 10, so 6. Zero is answered
// first because the bit-scan builtins are undefined for it.
int32_t MaskWidth(uint32_t mask) {
  if (mask == 0) return 0;
  int32_t low = __builtin_ctz(mask), high = 31 - __builtin_clz(mask);
  return high - low + 1;
}

// Bits a channel falls short of 8: a 5-bit channel lacks 3.
uint8_t Lack(int32_t bits) { return static_cast<uint8_t>(bits >= 8 ? 0 : 8 - bits); }

}  // namespace

// ---- TFastDIB ----

TFastDIB::TFastDIB() = default;

void TFastDIB::Dispose() {
  ReleasePixels();
  base::TObj::Dispose();
}

// Drops the GDI objects but not the pixels. The old bitmap is selected back first, since GDI does
// not delete a bitmap that is still selected into a context.
void TFastDIB::ReleaseContext() {
  if (FDC != nullptr) {
    platform::SelectObject(FDC, FOldBitmap);
    platform::DeleteDC(FDC);
  }
  if (FBitmap != nullptr) platform::DeleteObject(FBitmap);
  FDC = nullptr;
  FBitmap = nullptr;
  FOldBitmap = nullptr;
}

// Made at the first call and kept until ReleaseContext. Other depths than 24 and 32, or a DIB
// without pixels, give null, so callers must test the result.
platform::HDC TFastDIB::DC() {
  if (FDC != nullptr) return FDC;
  if (FBits == nullptr || (BitCount() != 24 && BitCount() != 32)) return nullptr;
  platform::BITMAPINFOHEADER h;
  h.biWidth = Info.bmiHeader.biWidth;
  h.biHeight = Info.bmiHeader.biHeight;
  h.biBitCount = Info.bmiHeader.biBitCount;
  FBitmap = platform::CreateDIBSectionOn(h, FBits);
  if (FBitmap == nullptr) return nullptr;
  FDC = platform::CreateCompatibleDC(nullptr);
  FOldBitmap = platform::SelectObject(FDC, FBitmap);
  return FDC;
}

platform::HBITMAP TFastDIB::BitmapHandle() {
  // Called for its side effect of creating FBitmap; the handle stays null when no context can be
  // made.
  DC();
  return FBitmap;
}

void TFastDIB::Draw(platform::HDC dc, int32_t x, int32_t y) {
  if (platform::HDC own = DC()) platform::BitBlt(dc, x, y, Width(), Height(), own, 0, 0, platform::SRCCOPY);
}

void TFastDIB::ReleasePixels() {
  // The GDI bitmap lies over FBits, so it has to go before the memory does. Memory passed in by a
  // caller is forgotten, not freed.
  ReleaseContext();
  if (FOwnsBits) std::free(FBits);
  FBits = nullptr;
  FOwnsBits = false;
}

void TFastDIB::SetSize(int32_t width, int32_t height, int32_t bitCount) {
  SetSizeEx(nullptr, width, 0, 0, 0, bitCount, height);
}

// Widths come in the order blue, green, red. All three zero means a plain layout with default
// widths, and a bit count of 0 means 32. A negative height means top-down rows. Without memory,
// the DIB allocates its own zeroed block.
void TFastDIB::SetSizeEx(uint8_t* memory, int32_t width, int32_t blueBits, int32_t greenBits, int32_t redBits,
                         int32_t bitCount, int32_t height) {
  if (bitCount == 0) {
    bitCount = 32;  // the screen's depth here
    blueBits = greenBits = redBits = 8;
  }
  const bool bitFields = blueBits != 0 || greenBits != 0 || redBits != 0;
  int32_t b = blueBits, g = greenBits, r = redBits;
  if (!bitFields) {
    // Plain 16-bit pixels are 5-5-5; a 5-6-5 layout needs its widths passed explicitly.
    if (bitCount == 16) b = g = r = 5;
    else if (bitCount >= 24) b = g = r = 8;
  }
  // An unchanged layout keeps the present pixels, without clearing them or calling OnChange.
  // Passing memory skips this shortcut, as the block itself changes.
  if (memory == nullptr && FBits != nullptr && width == Info.bmiHeader.biWidth && height == Info.bmiHeader.biHeight &&
      bitCount == Info.bmiHeader.biBitCount && b == BlueBits && g == GreenBits && r == RedBits)
    return;

  base::Assert(width >= 0 && bitCount > 0 && bitCount <= 32);
  const int64_t rows = height < 0 ? -int64_t{height} : height;
  // An empty image passes without the limit check; it gets no memory further down.
  base::Assert((width == 0 || rows == 0) || imaging::ImageSizeAllowed(width, rows), "DIB size out of range");

  Info.bmiHeader.biSize = 40;
  Info.bmiHeader.biWidth = width;
  Info.bmiHeader.biHeight = height;
  Info.bmiHeader.biPlanes = 1;
  Info.bmiHeader.biBitCount = static_cast<uint16_t>(bitCount);
  Info.bmiHeader.biCompression = bitFields ? BI_BITFIELDS : BI_RGB;
  if (bitCount == 16 || bitCount == 32) {
    // Channels are packed from the low bits up: blue, green, red. Widths 5, 6, 5 give 0x001F,
    // 0x07E0 and 0xF800. The tests against 32 avoid a shift by the full width of the type, which
    // is undefined.
    uint32_t blue = b >= 32 ? 0xFFFFFFFFu : (1u << b) - 1;
    uint32_t green = (g + b >= 32 ? 0xFFFFFFFFu : (1u << (g + b)) - 1) & ~blue;
    uint32_t all = b + g + r >= 32 ? 0xFFFFFFFFu : (1u << (b + g + r)) - 1;
    MaskEntry(Info, 0) = all & ~blue & ~green;
    MaskEntry(Info, 1) = green;
    MaskEntry(Info, 2) = blue;
  }
  BlueBits = static_cast<uint8_t>(b);
  GreenBits = static_cast<uint8_t>(g);
  RedBits = static_cast<uint8_t>(r);
  BlueLack = Lack(b);
  GreenLack = Lack(g);
  RedLack = Lack(r);
  GreenShift = static_cast<uint8_t>(b);
  RedShift = static_cast<uint8_t>(b + g);

  // A row is rounded up to whole bytes, then to four bytes. Five pixels of 24 bits take 120 bits,
  // or 15 bytes, so the row is 16 bytes with 1 of padding. The 64-bit arithmetic keeps the
  // products from overflowing.
  const int64_t bitsPerRow = ((int64_t{width} * bitCount + 7) / 8) * 8;
  const int64_t bytesPerRow = ((bitsPerRow + 31) & ~int64_t{31}) / 8;
  FBytesPerRow = static_cast<int32_t>(bytesPerRow);
  FPadding = static_cast<int32_t>(bytesPerRow - bitsPerRow / 8);
  FRowCount = static_cast<int32_t>(rows);
  const int64_t imageSize = bytesPerRow * rows;
  Info.bmiHeader.biSizeImage = static_cast<uint32_t>(imageSize);

  if (memory != nullptr) {
    // The caller keeps ownership of this block. It must hold bytesPerRow * rows bytes and outlive
    // its use here.
    ReleasePixels();
    FBits = memory;
  } else {
    ReleasePixels();
    if (imageSize > 0) {
      FBits = static_cast<uint8_t*>(std::calloc(static_cast<size_t>(imageSize), 1));
      if (FBits == nullptr) throw base::EOutOfMemory();
      FOwnsBits = true;
      ++FAllocations;
    }
  }
  // Rows are listed in memory order, so row 0 is the bottom of the picture when the height is
  // positive. An empty image has null entries.
  FRows.assign(static_cast<size_t>(rows), nullptr);
  if (FBits != nullptr)
    for (int64_t i = 0; i < rows; ++i) FRows[static_cast<size_t>(i)] = FBits + i * bytesPerRow;
  if (OnChange) OnChange(OnChangeData, this);
}

void TFastDIB::SetSizeFromInfo(const TBitmapInfo& info) {
  // SetSizeEx rewrites Info, so without the copy the resolution and colours read below could
  // already be changed.
  TBitmapInfo source = info;  // info may be our own
  const int32_t bits = source.bmiHeader.biBitCount;
  const uint32_t redMask = MaskEntry(source, 0), greenMask = MaskEntry(source, 1), blueMask = MaskEntry(source, 2);
  uint32_t compression = source.bmiHeader.biCompression;
  // Run-length data is decoded afterwards: the layout is plain or bit fields.
  if (compression == BI_RLE8 || compression == BI_RLE4)
    compression = (redMask | greenMask | blueMask) != 0 && bits > 8 ? BI_BITFIELDS : BI_RGB;
  int32_t b = 0, g = 0, r = 0;
  // Other layouts leave the widths at zero, which makes SetSizeEx choose its defaults.
  if ((bits == 16 || bits == 32) && compression == BI_BITFIELDS) {
    b = MaskWidth(blueMask);
    g = MaskWidth(greenMask);
    r = MaskWidth(redMask);
  }
  SetSizeEx(nullptr, source.bmiHeader.biWidth, b, g, r, bits, source.bmiHeader.biHeight);
  Info.bmiHeader.biXPelsPerMeter = source.bmiHeader.biXPelsPerMeter;
  Info.bmiHeader.biYPelsPerMeter = source.bmiHeader.biYPelsPerMeter;
  Info.bmiHeader.biClrUsed = source.bmiHeader.biClrUsed;
  Info.bmiHeader.biClrImportant = source.bmiHeader.biClrImportant;
  // Deeper formats are left out because the first colour entries hold the masks SetSizeEx has just
  // written.
  if (bits <= 8) std::memcpy(Info.bmiColors, source.bmiColors, sizeof Info.bmiColors);
}

void TFastDIB::Assign(const TFastDIB& other, bool withPixels) {
  if (&other == this) return;
  // Widths are passed on for bit fields only; otherwise zeros keep the copy's layout plain.
  const bool fields = other.Info.bmiHeader.biCompression == BI_BITFIELDS;
  SetSizeEx(nullptr, other.Width(), fields ? other.BlueBits : 0, fields ? other.GreenBits : 0,
            fields ? other.RedBits : 0, other.BitCount(), other.Info.bmiHeader.biHeight);
  Info.bmiHeader = other.Info.bmiHeader;
  std::memcpy(Info.bmiColors, other.Info.bmiColors, sizeof Info.bmiColors);
  // Both DIBs now have the same row length and row order, so the block is copied whole, padding
  // included.
  if (withPixels && FBits != nullptr && other.FBits != nullptr)
    std::memcpy(FBits, other.FBits, static_cast<size_t>(FBytesPerRow) * static_cast<size_t>(FRowCount));
}

void TFastDIB::FixAlpha() {
  base::Assert(BitCount() == 32, "TFastDIB.FixAlpha - 32 bits only");
  const int32_t w = Width();
  // One nonzero alpha byte shows that the channel is in use, and the image is left alone. Only an
  // image whose alpha is zero throughout is made opaque.
  for (int32_t i = 0; i < FRowCount; ++i)
    for (int32_t x = 0; x < w; ++x)
      if (FRows[static_cast<size_t>(i)][4 * x + 3] != 0) return;
  for (int32_t i = 0; i < FRowCount; ++i)
    for (int32_t x = 0; x < w; ++x) FRows[static_cast<size_t>(i)][4 * x + 3] = 255;
}

namespace {

// Walks run-length data; Put(row, x, value) writes one pixel inside the row.
template <class PutFn>
void DecodeRLE(const uint8_t* data, size_t size, int32_t width, int32_t rows, bool nibbles, PutFn put) {
  size_t pos = 0;
  int64_t x = 0, y = 0;
  // Each round needs a whole byte pair and a row inside the image, so a jump past the last row
  // ends the decoding. Rows count in memory order.
  while (y < rows && pos + 2 <= size) {
    const uint8_t n = data[pos++];
    const uint8_t v = data[pos++];
    if (n > 0) {
      // In nibble mode the two halves of v alternate, high first: count 5 with 0x3A gives 3, A, 3,
      // A, 3. Pixels beyond the width are dropped, but x still advances.
      for (int32_t k = 0; k < n; ++k, ++x) {
        uint8_t value = nibbles ? ((k & 1) ? (v & 15) : (v >> 4)) : v;
        if (x < width) put(static_cast<int32_t>(y), static_cast<int32_t>(x), value);
      }
      continue;
    }
    // After a zero count the second byte is a command: 0 ends the row, 1 ends the data, 2 moves
    // right and on by the next two bytes, and larger values announce that many literal pixels.
    // Pixels jumped over keep their former content.
    if (v == 0) {
      x = 0;
      ++y;
    } else if (v == 1) {
      return;
    } else if (v == 2) {
      if (pos + 2 > size) return;
      x += data[pos];
      y += data[pos + 1];
      pos += 2;
    } else {
      // Literal data is padded to an even number of bytes: 3 byte pixels take 4, and 5 nibbles
      // fill 3 bytes and also take 4.
      const size_t bytes = nibbles ? ((v + 3) / 4) * 2 : ((v + 1) / 2) * 2;
      for (int32_t k = 0; k < v; ++k, ++x) {
        size_t at = pos + (nibbles ? static_cast<size_t>(k / 2) : static_cast<size_t>(k));
        if (at >= size) return;
        uint8_t value = nibbles ? ((k & 1) ? (data[at] & 15) : (data[at] >> 4)) : data[at];
        if (x < width) put(static_cast<int32_t>(y), static_cast<int32_t>(x), value);
      }
      pos += bytes;
    }
  }
}

}  // namespace

void TFastDIB::DecodeRLE8(const uint8_t* data, size_t size) {
  base::Assert(BitCount() == 8, "TFastDIB.DecodeRLE8 - 8 bits only");
  if (FBits == nullptr) return;
  DecodeRLE(data, size, Width(), FRowCount, false,
            [this](int32_t y, int32_t x, uint8_t v) { FRows[static_cast<size_t>(y)][x] = v; });
}

void TFastDIB::DecodeRLE4(const uint8_t* data, size_t size) {
  base::Assert(BitCount() == 4, "TFastDIB.DecodeRLE4 - 4 bits only");
  if (FBits == nullptr) return;
  DecodeRLE(data, size, Width(), FRowCount, true, [this](int32_t y, int32_t x, uint8_t v) {
    uint8_t& b = FRows[static_cast<size_t>(y)][x / 2];
    // Even columns use the high nibble. The other half is preserved, as it belongs to the
    // neighbouring pixel.
    b = (x & 1) ? static_cast<uint8_t>((b & 0xF0) | v) : static_cast<uint8_t>((b & 0x0F) | (v << 4));
  });
}

void TFastDIB::SaveToStream(base::TStream* stream) {
  const TBitmapInfoHeader& h = Info.bmiHeader;
  int64_t table = 0;
  // The table is the stated number of colours up to 256, else three masks for bit fields, else a
  // full palette: 1024 bytes at 8 bits.
  if (h.biClrUsed != 0) table = 4 * int64_t{std::min<uint32_t>(h.biClrUsed, 256)};
  else if (h.biCompression == BI_BITFIELDS) table = 12;
  else if (h.biBitCount <= 8) table = 4 * (int64_t{1} << h.biBitCount);
  const int64_t image = int64_t{FBytesPerRow} * FRowCount;
  uint8_t head[54] = {};
  head[0] = 'B';
  head[1] = 'M';
  // The pixels start after 14 + 40 header bytes and the table. A 2 x 2 image of 24 bits has two
  // 8-byte rows, so they start at 54 and the file has 70 bytes.
  base::StoreLE32(head + 2, static_cast<uint32_t>(54 + table + image));
  base::StoreLE32(head + 6, 0);
  base::StoreLE32(head + 10, static_cast<uint32_t>(54 + table));
  std::memcpy(head + 14, &h, 40);
  stream->WriteBuffer(head, 54, 54);
  if (table > 0) stream->WriteBuffer(Info.bmiColors, static_cast<int32_t>(table), static_cast<int32_t>(table));
  // Rows go out in memory order with their padding; the sign of the stored height tells a reader
  // which way up they are.
  for (int32_t i = 0; i < FRowCount && FBits != nullptr; ++i)
    if (stream->WriteBuffer(FRows[static_cast<size_t>(i)], FBytesPerRow, FBytesPerRow) != FBytesPerRow)
      throw base::EStreamWriteError();
}

bool TFastDIB::SaveToFile(const std::u16string& path) {
  auto memory = base::MakeOwned<base::TMemoryStream>();
  SaveToStream(memory.get());
  // Writing left the position at the end of the stream.
  memory->SetPosition(0);
  return base::SaveStreamToFile(memory.get(), path);
}

// With owns true the bitmap frees this DIB when disposed; otherwise the DIB must outlive it.
TOwned<TDibBitmap> TFastDIB::CreateBitmap(bool owns) {
  return base::MakeOwned<TDibBitmap>(this, PixelFormatForBitCount(BitCount()), owns);
}

// ---- TDibBitmap ----

TDibBitmap::TDibBitmap(TFastDIB* dib, TPixelFormat* format, bool owns) {
  base::Assert(dib != nullptr && format != nullptr);
  if (format->BitsPerPixel != dib->BitCount()) base::AssertFail("Pixel Formats Not Compatible");
  imaging::TScanLines rows(static_cast<size_t>(dib->Height()));
  // A bottom-up DIB keeps its top row last in memory.
  const bool bottomUp = dib->Info.bmiHeader.biHeight > 0;
  // With three bottom-up rows, picture row 0 is memory row 2. The addresses are gathered once, so
  // the DIB must not be resized while the bitmap is in use.
  for (int32_t i = 0; i < dib->Height(); ++i)
    rows[static_cast<size_t>(i)] = dib->MemoryRow(bottomUp ? dib->Height() - 1 - i : i);
  InitRows(imaging::Size(dib->Width(), dib->Height()), format, std::move(rows));
  DIB = dib;
  Owns = owns;
}

void TDibBitmap::Dispose() {
  if (Owns) base::TObj::Free(DIB);
  DIB = nullptr;
  imaging::TSysBitmap::Dispose();
}

// ---- helpers and the factory link ----

namespace {
TPixelFormat* StandardFormatOf(int32_t bitCount) {
  switch (bitCount) {
    case 8: return imaging::PixelFormatByName("Y8");
    case 15: return imaging::PixelFormatByName("X1R5G5B5");
    case 16: return imaging::PixelFormatByName("R5G6B5");
    case 24: return imaging::PixelFormatByName("R8G8B8");
    case 32: return imaging::PixelFormatByName("A8R8G8B8");
    default: return nullptr;
  }
}
// The factory that was installed before FastDIBInit; requests not handled here go to it.
imaging::TBitmapFactoryProc PreviousFactory = nullptr;
}  // namespace

TPixelFormat* PixelFormatForBitCount(int32_t bitCount) {
  TPixelFormat* format = StandardFormatOf(bitCount);
  if (format == nullptr) base::AssertFail("PixelFormatForBitCount - Invalid Bit Count");
  return format;
}

int32_t Detect16BitGreenBits() { return 6; }

TOwned<TDibBitmap> NewDibBitmap(int32_t width, int32_t height, int32_t bitCount) {
  auto dib = base::MakeOwned<TFastDIB>();
  // StandardFormatOf answers R5G6B5 for 16 bits, while SetSize would lay the pixels out as 5-5-5,
  // so the widths are given here.
  if (bitCount == 16) dib->SetSizeEx(nullptr, width, 5, Detect16BitGreenBits(), 5, 16, height);
  else dib->SetSize(width, height, bitCount);
  auto bitmap = dib->CreateBitmap(true);
  // Released only once the bitmap has taken over, so a failure in CreateBitmap still frees the
  // DIB.
  dib.release();
  return bitmap;
}

TOwned<TBitmap> DibBitmapFactory(int32_t width, int32_t height, TPixelFormat* format, const TBitmapClass* cls,
                                 TBitmap* source, imaging::TProgressEvent progress) {
  // The format must be the very object registered under the standard name, not merely one of equal
  // depth. Depth 15 is passed on although it has a standard format.
  if (cls == TDibBitmap::StaticClass() && format != nullptr && format->BitsPerPixel != 15 &&
      StandardFormatOf(format->BitsPerPixel) == format) {
    auto bitmap = NewDibBitmap(width, height, format->BitsPerPixel);
    // Set before Assign so that the handler is in place during the copy.
    bitmap->OnProgress = progress;
    if (source != nullptr) bitmap->Assign(source);
    return bitmap;
  }
  return PreviousFactory ? PreviousFactory(width, height, format, cls, source, progress) : nullptr;
}

// Call once before FastDIBDone: a second call would store DibBitmapFactory as its own fallback,
// and a request it passes on would recurse without end.
void FastDIBInit() {
  PreviousFactory = imaging::BitmapFactory;
  imaging::BitmapFactory = DibBitmapFactory;
}

void FastDIBDone() {
  // Puts back the factory saved by FastDIBInit, which also drops one installed in between.
  imaging::BitmapFactory = PreviousFactory;
  PreviousFactory = nullptr;
}

}  // namespace zel::app
