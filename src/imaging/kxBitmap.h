#pragma once
// Bitmaps: the abstract TBitmap, TDirectBitmap with one array per row, the
// bitmap factory chain and the standard pixel formats.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "base/qzTypes.h"
#include "imaging/kxPixelFormat.h"

namespace zel::imaging {

// The runtime library's geometry, used throughout imaging.
using base::Bounds;
using base::IntersectRect;
using base::IsRectEmpty;
using base::Point;
using base::Rect;
using base::Size;
using base::TPoint;
using base::TRect;
using base::TSize;

// A class reference for the bitmap classes: requests name a class and accept
// it or any class that derives from it.
struct TBitmapClass {
  const char* Name;
  const TBitmapClass* Parent;
};
bool InheritsFrom(const TBitmapClass* cls, const TBitmapClass* base);
// The root: TObj itself.
const TBitmapClass* ObjClass();

#define ZEL_BITMAP_CLASS_DECL()                    \
 public:                                           \
  static const ::zel::imaging::TBitmapClass* StaticClass(); \
  const ::zel::imaging::TBitmapClass* ClassType() const override;

#define ZEL_BITMAP_CLASS_IMPL(Name, ParentClass)                                \
  const ::zel::imaging::TBitmapClass* Name::StaticClass() { \
    static const ::zel::imaging::TBitmapClass cls{#Name, ParentClass}; \
    return &cls;                                                                \
  }                                                                             \
  const ::zel::imaging::TBitmapClass* Name::ClassType() const { return StaticClass(); }

// A progress method: code and data; returns false to stop.
using TProgressProc = bool (*)(void* data, float fraction);
struct TProgressEvent {
  TProgressProc Code = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
  bool operator()(float fraction) const { return Code(Data, fraction); }
};

class TBitmap : public base::TObj {
 public:
  int32_t Width = 0;
  int32_t Height = 0;
  TPixelFormat* PixelFormat = nullptr;  // shared, never freed here
  TProgressEvent OnProgress;

  static const TBitmapClass* StaticClass();
  virtual const TBitmapClass* ClassType() const;

  // GetAs in the own format and class.
  virtual base::TOwned<TBitmap> Clone();
  // Count pixels of row y from column x as raw bytes into the buffer from the
  // byte offset; returns the bytes copied.
  virtual int32_t GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual void GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual void GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;
  virtual void GetPixels24(base::TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                           int32_t count) = 0;
  virtual void GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) = 0;

  // A new bitmap in the format (nil: the own) and class through the factory,
  // holding a copy of this one; nil when no link makes that class.
  base::TOwned<TBitmap> GetAs(TPixelFormat* format, const TBitmapClass* cls, TProgressEvent progress = {});
  // OnProgress when set, else true.
  bool Progress(float fraction);
};

class TDirectBitmap : public TBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format);
  void Dispose() override;

  uint8_t* Row(int32_t y) const { return FRows[static_cast<size_t>(y)]; }
  uint32_t* Row32(int32_t y) const { return reinterpret_cast<uint32_t*>(Row(y)); }

  int32_t GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels24(base::TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                   int32_t count) override;
  void GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  void CopyRect(const TRect& dest, TBitmap* source, TPoint sourcePoint);
  void Assign(TBitmap* source);
  void FillRect(const TRect& rect, base::TColorValue color);

 private:
  void CheckRowAccess(const char* name, int32_t bytes, int32_t high, int32_t offset, int32_t x, int32_t y,
                      int32_t count);
  std::vector<uint8_t*> FRows;
};

uint8_t* DirectBitmapPixelAddress(TDirectBitmap* bitmap, int32_t x, int32_t y);

// Clips a copy of the destination rectangle from the source point against
// both bitmaps into its corner, size and source corner; false when nothing
// remains.
bool ClipCopyRects(const TRect& dest, TPoint sourcePoint, TSize destSize, TSize sourceSize, int32_t& destLeft,
                   int32_t& destTop, int32_t& width, int32_t& height, int32_t& sourceLeft, int32_t& sourceTop);

// The factory chain: each link handles what it recognises and passes the rest
// to the link installed before it.
using TBitmapFactoryProc = base::TOwned<TBitmap> (*)(int32_t width, int32_t height, TPixelFormat* format,
                                                    const TBitmapClass* cls, TBitmap* source,
                                                    TProgressEvent progress);
extern TBitmapFactoryProc BitmapFactory;

base::TOwned<TBitmap> DirectBitmapFactory(int32_t width, int32_t height, TPixelFormat* format,
                                          const TBitmapClass* cls, TBitmap* source, TProgressEvent progress);

// The standard formats, made at start-up.
extern TPixelFormat* PixelFormatY8;
extern TPixelFormat* PixelFormatA8;
extern TPixelFormat* PixelFormatR8G8B8;
extern TPixelFormat* PixelFormatA8R8G8B8;
extern TPixelFormat* PixelFormatB8G8R8;
extern TPixelFormat* PixelFormatA8B8G8R8;
extern TPixelFormat* PixelFormatB5G6R5;
extern TPixelFormat* PixelFormatB5G5R5X1;
extern TPixelFormat* PixelFormatX8B8G8R8;
// 16-bit layouts with blue in the low bits, as BMP files and DIBs store them.
extern TPixelFormat* PixelFormatR5G6B5;
extern TPixelFormat* PixelFormatX1R5G5B5;

void CreateStandardPixelFormats();
void ClearStandardPixelFormats();

// Lifecycle: installs DirectBitmapFactory as the chain's first link.
void kxBitmapInit();
void kxBitmapDone();

}  // namespace zel::imaging
