#pragma once
// Device-independent bitmaps as the system's own bitmaps. On Linux there are
// no GDI sections: a DIB is plain memory with its header and row table, and
// TDibBitmap shows it as a TSysBitmap, top row first.
#include <cstdint>
#include <vector>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "imaging/SysBitmap.h"
#include "platform/gdi/Gdi.h"

namespace zel::app {

enum : uint32_t { BI_RGB = 0, BI_RLE8 = 1, BI_RLE4 = 2, BI_BITFIELDS = 3 };

struct TBitmapInfoHeader {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = BI_RGB;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};
static_assert(sizeof(TBitmapInfoHeader) == 40);

struct TRGBQuad {
  uint8_t rgbBlue = 0, rgbGreen = 0, rgbRed = 0, rgbReserved = 0;
};

struct TBitmapInfo {
  TBitmapInfoHeader bmiHeader;
  TRGBQuad bmiColors[256];  // the colour table, or the three channel masks for bit fields
};

class TFastDIB : public base::TObj {
 public:
  using TChangeProc = void (*)(void* data, TFastDIB* sender);

  TFastDIB();
  void Dispose() override;

  // SetSizeEx with no memory and no channel bits.
  void SetSize(int32_t width, int32_t height, int32_t bitCount);
  // Memory given is used, not owned; without memory the DIB allocates its own
  // (zero-filled). Channel bits make a bit-field DIB.
  void SetSizeEx(uint8_t* memory, int32_t width, int32_t blueBits, int32_t greenBits, int32_t redBits,
                 int32_t bitCount, int32_t height);
  void SetSizeFromInfo(const TBitmapInfo& info);
  void Assign(const TFastDIB& other, bool withPixels);
  // 32 bits only: when no alpha byte is set, every alpha becomes 255.
  void FixAlpha();
  // Run-length pixel data of the DIB's own size into its rows; runs are cut at
  // the row's end, data past the given bytes is never read.
  void DecodeRLE8(const uint8_t* data, size_t size);
  void DecodeRLE4(const uint8_t* data, size_t size);

  // A BMP file: file header, the info header as held, the colour table (or
  // masks) and the rows as held. SaveToFile replaces the file through the file
  // gate; false when that failed.
  void SaveToStream(base::TStream* stream);
  bool SaveToFile(const std::u16string& path);

  // A TDibBitmap over this DIB in the format of its bit count.
  base::TOwned<class TDibBitmap> CreateBitmap(bool owns);

  // The DIB's own memory context, its bitmap over the DIB's rows selected
  // (made on first use; 24 and 32 bits only, else nil). A new size makes them anew.
  platform::HDC DC();
  platform::HBITMAP BitmapHandle();
  // Copies the whole DIB to the context at (x, y).
  void Draw(platform::HDC dc, int32_t x, int32_t y);

  int32_t Width() const { return Info.bmiHeader.biWidth; }
  int32_t Height() const { return FRowCount; }
  int32_t BitCount() const { return Info.bmiHeader.biBitCount; }
  int32_t BytesPerRow() const { return FBytesPerRow; }
  int32_t RowPadding() const { return FPadding; }
  uint8_t* Bits() const { return FBits; }
  // Rows in memory order: the bottom row first for the usual bottom-up DIB.
  uint8_t* MemoryRow(int32_t i) const { return FRows[static_cast<size_t>(i)]; }
  int32_t AllocationCount() const { return FAllocations; }

  TChangeProc OnChange = nullptr;
  void* OnChangeData = nullptr;
  TBitmapInfo Info;
  uint8_t BlueBits = 0, GreenBits = 0, RedBits = 0;
  uint8_t BlueLack = 0, GreenLack = 0, RedLack = 0;  // bits each lacks to 8
  uint8_t GreenShift = 0, RedShift = 0;
  bool UseDIBSection = true;  // plain memory either way on Linux

 private:
  void ReleasePixels();
  void ReleaseContext();
  platform::HDC FDC = nullptr;
  platform::HBITMAP FBitmap = nullptr;
  platform::HGDIOBJ FOldBitmap = nullptr;
  int32_t FBytesPerRow = 0;
  int32_t FRowCount = 0;
  int32_t FPadding = 0;
  uint8_t* FBits = nullptr;
  bool FOwnsBits = false;
  std::vector<uint8_t*> FRows;
  int32_t FAllocations = 0;
};

class TDibBitmap : public imaging::TSysBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  TDibBitmap(TFastDIB* dib, imaging::TPixelFormat* format, bool owns);
  void Dispose() override;

  TFastDIB* DIB = nullptr;
  bool Owns = false;
};

// 8 "Y8", 15 "X1R5G5B5", 16 "R5G6B5", 24 "R8G8B8", 32 "A8R8G8B8"; any other
// count fails an assertion.
imaging::TPixelFormat* PixelFormatForBitCount(int32_t bitCount);

base::TOwned<TDibBitmap> NewDibBitmap(int32_t width, int32_t height, int32_t bitCount);

// The green depth of the screen's 16-bit mode.
int32_t Detect16BitGreenBits();

base::TOwned<imaging::TBitmap> DibBitmapFactory(int32_t width, int32_t height, imaging::TPixelFormat* format,
                                                const imaging::TBitmapClass* cls, imaging::TBitmap* source,
                                                imaging::TProgressEvent progress);

// Lifecycle: installs DibBitmapFactory as the chain's last link.
void FastDIBInit();
void FastDIBDone();

}  // namespace zel::app
