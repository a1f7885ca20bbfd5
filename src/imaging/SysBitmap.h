#pragma once
// Bitmaps over row pointers into memory somebody else owns, the views over
// other bitmaps, and the factory link that makes them.
#include <cstdint>
#include <vector>

#include "imaging/kxBitmap.h"

namespace zel::imaging {

// One pointer per row, top row first; rows need not be evenly spaced.
using TScanLines = std::vector<uint8_t*>;

class TSysBitmap : public TBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  TSysBitmap(TSize size, TPixelFormat* format, TScanLines rows);

  TScanLines ScanLines;
  uint8_t* Row(int32_t y) const { return ScanLines[static_cast<size_t>(y)]; }
  uint32_t* Row32(int32_t y) const { return reinterpret_cast<uint32_t*>(Row(y)); }
  int32_t BytesPerPixel() const { return PixelFormat->BytesPerPixel; }

  int32_t GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels24(base::TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                   int32_t count) override;
  void GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  // Copies with format conversion, row by row, reporting progress before each
  // row (a false answer ends the copy) and 1 at the end.
  void CopyRect(const TRect& dest, TBitmap* source, TPoint sourcePoint);
  void Assign(TBitmap* source);
  // False when the rectangle misses the bitmap; else the progress answer.
  bool FillRect(const TRect& rect, base::TColorValue color);

 protected:
  TSysBitmap() = default;
  void InitRows(TSize size, TPixelFormat* format, TScanLines rows);
};

// A view whose row memory belongs to an owner object, freed with the view when
// owned.
class TRefBitmap : public TSysBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  // A view of the rectangle (cut to the source) of a source bitmap.
  TRefBitmap(const TRect& rect, TSysBitmap* source, bool owns);
  static base::TOwned<TRefBitmap> CreateFromRows(TSize size, TPixelFormat* format, TScanLines rows,
                                                 base::TObj* owner, bool owns);
  void Dispose() override;

  base::TObj* Owner = nullptr;
  bool Owns = false;

 protected:
  TRefBitmap() = default;
};

class TCropBitmap : public TRefBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  TCropBitmap(const TRect& rect, TSysBitmap* source, bool owns) : TRefBitmap(rect, source, owns) {}
};

// Rows over the rows of a TDirectBitmap.
class TSysDirectWrapper : public TSysBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  TSysDirectWrapper(TDirectBitmap* bitmap, bool owns);
  void Dispose() override;

  TDirectBitmap* Bitmap = nullptr;
  bool Owns = false;
};

base::TOwned<TBitmap> SysBitmapFactory(int32_t width, int32_t height, TPixelFormat* format, const TBitmapClass* cls,
                                       TBitmap* source, TProgressEvent progress);

// A new row-pointer bitmap through the factory chain.
base::TOwned<TSysBitmap> CreateSysBitmap(int32_t width, int32_t height, TPixelFormat* format);
base::TOwned<TSysBitmap> CreateSysBitmapOfSize(TSize size, TPixelFormat* format);

// Lifecycle: installs SysBitmapFactory in front of the chain; Done puts the
// previous link back.
void SysBitmapInit();
void SysBitmapDone();

}  // namespace zel::imaging
