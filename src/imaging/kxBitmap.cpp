/*
 * Holds bitmaps in memory as separately allocated rows and copies pixels between them, converting
 * when the formats differ. Copies are clipped by ClipCopyRects, then read row by row through the
 * source's own getters, so the source need not be a TDirectBitmap. New bitmaps for GetAs and Clone
 * come from the BitmapFactory hook, which must be installed first. Classes and pixel formats are
 * compared by address, so each must exist as a single shared record.
 */
#include "imaging/kxBitmap.h"

#include <cstring>
#include <memory>

#include "base/qzExceptions.h"

namespace zel::imaging {

using base::AssertFail;
using base::TColorTriple;
using base::TOwned;

// ---- class references ----

const TBitmapClass* ObjClass() {
  // A local static gives the class one address for the whole run, which InheritsFrom relies on,
  // and it is built on first use whatever the start-up order.
  static const TBitmapClass cls{"TObj", nullptr};
  return &cls;
}

// Walks up the parent chain, starting with cls itself, so a class inherits from itself. A null cls
// gives false.
bool InheritsFrom(const TBitmapClass* cls, const TBitmapClass* base) {
  for (const TBitmapClass* c = cls; c != nullptr; c = c->Parent)
    if (c == base) return true;
  return false;
}

const TBitmapClass* TBitmap::StaticClass() {
  static const TBitmapClass cls{"TBitmap", ObjClass()};
  return &cls;
}
const TBitmapClass* TBitmap::ClassType() const { return StaticClass(); }

ZEL_BITMAP_CLASS_IMPL(TDirectBitmap, TBitmap::StaticClass())

// ---- TBitmap ----

TOwned<TBitmap> TBitmap::Clone() { return GetAs(PixelFormat, ClassType()); }

// Makes a new bitmap of the same size with this one as its source. A null format means the present
// one, and an empty progress callback is replaced by this bitmap's own. The result may be null
// when the factory does not serve the class, as DirectBitmapFactory shows.
TOwned<TBitmap> TBitmap::GetAs(TPixelFormat* format, const TBitmapClass* cls, TProgressEvent progress) {
  if (format == nullptr) format = PixelFormat;
  if (!progress) progress = OnProgress;
  return BitmapFactory(Width, Height, format, cls, this, progress);
}

bool TBitmap::Progress(float fraction) { return OnProgress ? OnProgress(fraction) : true; }

// ---- TDirectBitmap ----

TDirectBitmap::TDirectBitmap(int32_t width, int32_t height, TPixelFormat* format) {
  base::Assert(width > 0);
  base::Assert(height > 0);
  base::Assert(format != nullptr);
  Width = width;
  Height = height;
  PixelFormat = format;
  const size_t rowBytes = static_cast<size_t>(format->BytesPerPixel) * static_cast<size_t>(width);
  // Reserving first means push_back cannot throw after a row has been allocated, which would lose
  // that row.
  FRows.reserve(static_cast<size_t>(height));
  try {
    // The trailing parentheses zero the memory, so a new bitmap starts with all bytes 0.
    for (int32_t y = 0; y < height; ++y) FRows.push_back(new uint8_t[rowBytes]());
  } catch (...) {
    // The destructor does not run for an object whose constructor throws, so the rows made so far
    // are freed here.
    for (uint8_t* row : FRows) delete[] row;
    throw;
  }
}

void TDirectBitmap::Dispose() {
  for (uint8_t* row : FRows) delete[] row;
  // Emptying the list keeps a later call from freeing the same rows again.
  FRows.clear();
  TBitmap::Dispose();
}

// Copies raw bytes in the bitmap's own format and returns how many. high is the last valid byte
// index of the buffer and offset is in bytes. The start must lie inside the bitmap, but count is
// cut at the right edge: width 10, x = 8, count = 5 at 3 bytes per pixel copies 2 pixels and
// returns 6.
int32_t TDirectBitmap::GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                                 int32_t count) {
  if (x < 0 || y < 0 || x >= Width || y >= Height) AssertFail(ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  if (offset < 0) AssertFail(ClassName() + ".GetPixels - Offset out of Bounds");
  if (count > Width - x) count = Width - x;
  if (count <= 0) return 0;
  const int64_t bytes = int64_t{count} * PixelFormat->BytesPerPixel;
  // Summed in 64 bits to avoid overflow. With offset 4 and 6 bytes to copy, high must be at least
  // 9.
  if (int64_t{offset} + bytes > int64_t{high} + 1)
    AssertFail(ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  std::memcpy(buffer + offset, Row(y) + static_cast<size_t>(x) * PixelFormat->BytesPerPixel,
              static_cast<size_t>(bytes));
  return static_cast<int32_t>(bytes);
}

// Shared checks of the typed getters. Unlike GetPixels, nothing is cut to fit: a run past the
// right edge fails. high and offset count pixels here, not bytes. A negative count can pass, so
// each getter tests count > 0 before copying.
void TDirectBitmap::CheckRowAccess(const char* name, int32_t bytes, int32_t high, int32_t offset, int32_t x,
                                   int32_t y, int32_t count) {
  base::Assert(PixelFormat->BytesPerPixel == bytes);
  if (x < 0 || y < 0 || int64_t{x} + count > Width || y >= Height)
    AssertFail(ClassName() + "." + name + " out of Bitmap.Size");
  if (offset < 0 || int64_t{offset} + count > int64_t{high} + 1)
    AssertFail(ClassName() + "." + name + " - Out of Pixel Buffer Bounds");
}

void TDirectBitmap::GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  CheckRowAccess("GetPixels8", 1, high, offset, x, y, count);
  if (count > 0) std::memcpy(buffer + offset, Row(y) + x, static_cast<size_t>(count));
}

void TDirectBitmap::GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                                int32_t count) {
  CheckRowAccess("GetPixels16", 2, high, offset, x, y, count);
  if (count > 0) std::memcpy(buffer + offset, Row(y) + size_t{2} * x, size_t{2} * count);
}

void TDirectBitmap::GetPixels24(TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                                int32_t count) {
  CheckRowAccess("GetPixels24", 3, high, offset, x, y, count);
  if (count > 0) std::memcpy(buffer + offset, Row(y) + size_t{3} * x, size_t{3} * count);
}

void TDirectBitmap::GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                                int32_t count) {
  CheckRowAccess("GetPixels32", 4, high, offset, x, y, count);
  if (count > 0) std::memcpy(buffer + offset, Row(y) + size_t{4} * x, size_t{4} * count);
}

// Cuts a copy to what both bitmaps hold. Moving the left or top edge of one side moves the other
// by the same amount, so pixels keep their pairing. For a destination from -2 to 8 on a bitmap 6
// wide, with the source starting at 0, the result is destLeft 0, sourceLeft 2 and width 6. The
// outputs are written only on success.
bool ClipCopyRects(const TRect& dest, TPoint sourcePoint, TSize destSize, TSize sourceSize, int32_t& destLeft,
                   int32_t& destTop, int32_t& width, int32_t& height, int32_t& sourceLeft, int32_t& sourceTop) {
  const int64_t w64 = int64_t{dest.Right} - dest.Left, h64 = int64_t{dest.Bottom} - dest.Top;
  if (w64 <= 0 || h64 <= 0) return false;
  // All arithmetic is in 64 bits, since sums of extreme coordinates would overflow 32.
  int64_t dl = dest.Left, dt = dest.Top, sl = sourcePoint.X, st = sourcePoint.Y;
  int64_t w = std::min<int64_t>(w64, INT32_MAX), h = std::min<int64_t>(h64, INT32_MAX);
  if (dl < 0) {
    sl -= dl;
    w += dl;
    dl = 0;
  }
  if (dt < 0) {
    st -= dt;
    h += dt;
    dt = 0;
  }
  if (dl + w > destSize.cx) w = destSize.cx - dl;
  if (dt + h > destSize.cy) h = destSize.cy - dt;
  // Runs after the cut to the destination and cannot undo it: the left edge moves right by as much
  // as the width shrinks, so the right edge stays put.
  if (sl < 0) {
    dl -= sl;
    w += sl;
    sl = 0;
  }
  if (st < 0) {
    dt -= st;
    h += st;
    st = 0;
  }
  if (sl + w > sourceSize.cx) w = sourceSize.cx - sl;
  if (st + h > sourceSize.cy) h = sourceSize.cy - st;
  if (w <= 0 || h <= 0) return false;
  destLeft = static_cast<int32_t>(dl);
  destTop = static_cast<int32_t>(dt);
  width = static_cast<int32_t>(w);
  height = static_cast<int32_t>(h);
  sourceLeft = static_cast<int32_t>(sl);
  sourceTop = static_cast<int32_t>(st);
  return true;
}

// Copies without scaling. With equal formats the pixels go straight into the rows; otherwise each
// row passes through a buffer in the source's format and a converter.
void TDirectBitmap::CopyRect(const TRect& dest, TBitmap* source, TPoint sourcePoint) {
  int32_t dl, dt, w, h, sl, st;
  if (!ClipCopyRects(dest, sourcePoint, Size(Width, Height), Size(source->Width, source->Height), dl, dt, w, h, sl, st))
    return;
  const int32_t bpp = PixelFormat->BytesPerPixel;
  if (source->PixelFormat == PixelFormat && bpp >= 1 && bpp <= 4) {
    for (int32_t j = 0; j < h; ++j) {
      uint8_t* row = Row(dt + j);
      // The typed getters count in pixels, so the last index is Width - 1 whatever the pixel size,
      // and dl serves as the offset unchanged.
      const int32_t high = Width - 1;
      switch (bpp) {
        case 1: source->GetPixels8(row, high, dl, sl, st + j, w); break;
        case 2: source->GetPixels16(reinterpret_cast<uint16_t*>(row), high, dl, sl, st + j, w); break;
        case 3: source->GetPixels24(reinterpret_cast<TColorTriple*>(row), high, dl, sl, st + j, w); break;
        default: source->GetPixels32(reinterpret_cast<uint32_t*>(row), high, dl, sl, st + j, w); break;
      }
    }
    return;
  }
  const int32_t sbpp = source->PixelFormat->BytesPerPixel;
  const int32_t bufferBytes = sbpp * w;
  // One row's worth of source pixels, reused for each row.
  std::unique_ptr<uint8_t[]> buffer(new uint8_t[static_cast<size_t>(bufferBytes)]);
  // Looked up once before the loop and only borrowed: nothing here frees it.
  TPixelConverter* converter = ConverterByFormats(PixelFormat, source->PixelFormat);
  for (int32_t j = 0; j < h; ++j) {
    source->GetPixels(buffer.get(), bufferBytes - 1, 0, sl, st + j, w);
    uint8_t* row = Row(dt + j);
    switch (bpp) {
      case 1: converter->ConvertRow8(row, Width - 1, buffer.get(), bufferBytes - 1, dl, 0, w); break;
      case 2:
        converter->ConvertRow16(reinterpret_cast<uint16_t*>(row), Width - 1, buffer.get(), bufferBytes - 1, dl, 0, w);
        break;
      case 3:
        converter->ConvertRow24(reinterpret_cast<TColorTriple*>(row), Width - 1, buffer.get(), bufferBytes - 1, dl, 0,
                                w);
        break;
      case 4:
        converter->ConvertRow32(reinterpret_cast<uint32_t*>(row), Width - 1, buffer.get(), bufferBytes - 1, dl, 0, w);
        break;
      default:
        // Other pixel sizes have no typed call, so the start column is folded into the byte
        // pointer and the offset passed is 0.
        converter->ConvertRow8(row + static_cast<size_t>(dl) * bpp, Width * bpp - 1, buffer.get(), bufferBytes - 1, 0,
                               0, w);
        break;
    }
  }
}

// Copies from the top left corner. A larger source is cut, and a smaller one leaves the remaining
// pixels as they were.
void TDirectBitmap::Assign(TBitmap* source) { CopyRect(Rect(0, 0, Width, Height), source, Point(0, 0)); }

// Takes the colour as 0x00RRGGBB and fills the part of the rectangle that lies inside the bitmap.
void TDirectBitmap::FillRect(const TRect& rect, base::TColorValue color) {
  TRect r;
  if (!IntersectRect(r, rect, Rect(0, 0, Width, Height))) return;
  const uint32_t b = color & 0xFF, g = (color >> 8) & 0xFF, red = (color >> 16) & 0xFF;
  const int32_t bpp = PixelFormat->BytesPerPixel;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* row = Row(y);
    for (int32_t x = r.Left; x < r.Right; ++x) {
      switch (bpp) {
        // A one-byte pixel gets the plain average of the channels: pure red gives 255 / 3 = 85.
        case 1: row[x] = static_cast<uint8_t>((red + g + b) / 3); break;
        // Pure red becomes 31 << 11 = 0xF800 in R5G6B5 and 31 << 10 = 0x7C00 in the other packing.
        case 2: {
          // The fixed packings of the two 16-bit layouts, blue in the low bits.
          uint32_t v = PixelFormat->Name == "R5G6B5" ? (b >> 3) | ((g >> 2) << 5) | ((red >> 3) << 11)
                                                     : (b >> 3) | ((g >> 3) << 5) | ((red >> 3) << 10);
          reinterpret_cast<uint16_t*>(row)[x] = static_cast<uint16_t>(v);
          break;
        }
        case 3:
          row[3 * x] = static_cast<uint8_t>(b);
          row[3 * x + 1] = static_cast<uint8_t>(g);
          row[3 * x + 2] = static_cast<uint8_t>(red);
          break;
        // The value is stored whole, so the top byte of the pixel is whatever the caller put in
        // the top byte of color.
        case 4: reinterpret_cast<uint32_t*>(row)[x] = color; break;
        default: break;
      }
    }
  }
}

// Does not check x against the width, so the caller must pass a position inside the bitmap. The
// address lasts only until the rows are freed.
uint8_t* DirectBitmapPixelAddress(TDirectBitmap* bitmap, int32_t x, int32_t y) {
  return bitmap->Row(y) + static_cast<size_t>(x) * bitmap->PixelFormat->BytesPerPixel;
}

// ---- factory ----

TBitmapFactoryProc BitmapFactory = nullptr;

TOwned<TBitmap> DirectBitmapFactory(int32_t width, int32_t height, TPixelFormat* format, const TBitmapClass* cls,
                                    TBitmap* source, TProgressEvent progress) {
  // Serves a request for TDirectBitmap or one of its ancestors, such as TBitmap. A more derived
  // class gives null, since a plain direct bitmap could not stand in for it.
  if (cls == nullptr || !InheritsFrom(TDirectBitmap::StaticClass(), cls)) return nullptr;
  auto bitmap = base::MakeOwned<TDirectBitmap>(width, height, format);
  // Set before Assign, so the callback is already in place while the source is copied.
  bitmap->OnProgress = progress;
  if (source != nullptr) bitmap->Assign(source);
  return bitmap;
}

// ---- standard formats ----

TPixelFormat* PixelFormatY8 = nullptr;
TPixelFormat* PixelFormatA8 = nullptr;
TPixelFormat* PixelFormatR8G8B8 = nullptr;
TPixelFormat* PixelFormatA8R8G8B8 = nullptr;
TPixelFormat* PixelFormatB8G8R8 = nullptr;
TPixelFormat* PixelFormatA8B8G8R8 = nullptr;
TPixelFormat* PixelFormatB5G6R5 = nullptr;
TPixelFormat* PixelFormatB5G5R5X1 = nullptr;
TPixelFormat* PixelFormatX8B8G8R8 = nullptr;
TPixelFormat* PixelFormatR5G6B5 = nullptr;
TPixelFormat* PixelFormatX1R5G5B5 = nullptr;

// Looks the formats up by name, so the registry behind PixelFormatByName must be ready. The
// globals are null before this runs.
void CreateStandardPixelFormats() {
  PixelFormatY8 = PixelFormatByName("Y8");
  PixelFormatA8 = PixelFormatByName("A8");
  PixelFormatR8G8B8 = PixelFormatByName("R8G8B8");
  PixelFormatA8R8G8B8 = PixelFormatByName("A8R8G8B8");
  PixelFormatB8G8R8 = PixelFormatByName("B8G8R8");
  PixelFormatA8B8G8R8 = PixelFormatByName("A8B8G8R8");
  PixelFormatB5G6R5 = PixelFormatByName("B5G6R5");
  PixelFormatB5G5R5X1 = PixelFormatByName("B5G5R5X1");
  PixelFormatX8B8G8R8 = PixelFormatByName("X8B8G8R8");
  PixelFormatR5G6B5 = PixelFormatByName("R5G6B5");
  PixelFormatX1R5G5B5 = PixelFormatByName("X1R5G5B5");
}

// Only forgets the pointers; the formats themselves are not freed here.
void ClearStandardPixelFormats() {
  PixelFormatY8 = PixelFormatA8 = PixelFormatR8G8B8 = PixelFormatA8R8G8B8 = nullptr;
  PixelFormatB8G8R8 = PixelFormatA8B8G8R8 = PixelFormatB5G6R5 = PixelFormatB5G5R5X1 = nullptr;
  PixelFormatX8B8G8R8 = PixelFormatR5G6B5 = PixelFormatX1R5G5B5 = nullptr;
}

// Overwrites the hook instead of chaining to an earlier factory, so it must run before other
// factories install themselves.
void kxBitmapInit() { BitmapFactory = DirectBitmapFactory; }
void kxBitmapDone() { BitmapFactory = nullptr; }

}  // namespace zel::imaging
