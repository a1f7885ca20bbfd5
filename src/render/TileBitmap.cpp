/*
 * Presents a sprite sheet as a larger bitmap without copying it. The constructor builds one lookup
 * table per axis, from view position to source position, along with flags for the border
 * positions. The readers check their range and then fetch pixels through those tables. GetPixels
 * is the byte-based entry that picks the sized reader for the pixel format. Since pixels are read
 * from the source on each call, a source that isn't owned must outlive this object.
 */
#include "render/TileBitmap.h"

#include <algorithm>
#include <cstring>

#include "base/qzExceptions.h"

namespace zel::render {

ZEL_BITMAP_CLASS_IMPL(TTileBitmap, imaging::TBitmap::StaticClass())

namespace {

// View position to source position along one axis: every cell of `cell`
// pixels gets a border pixel before and after it that repeats its edge.
void BuildAxis(int32_t sourceSize, int32_t cells, int32_t cell, std::vector<int32_t>& map,
               std::vector<uint8_t>& border) {
  // For 8 source pixels in 2 cells of 4, the 12 view positions read 0 0 1 2 3 3 4 4 5 6 7 7: the
  // pitch is cell + 2, and the correction takes off the border pixels passed so far, counting one
  // more on a trailing border so that it repeats the pixel before it.
  const int32_t size = sourceSize + 2 * cells;
  map.resize(size_t(std::max(size, 0)));
  border.resize(map.size());
  for (int32_t v = 0; v < size; ++v) {
    int32_t k = v / (cell + 2), d = v % (cell + 2);
    int32_t correction = d == 0 ? 2 * k : d == cell + 1 ? 2 * k + 2 : 2 * k + 1;
    border[size_t(v)] = d == 0 || d == cell + 1;
    map[size_t(v)] = std::clamp(v - correction, 0, std::max(sourceSize - 1, 0));
  }
}

}  // namespace

TTileBitmap::TTileBitmap(imaging::TSysBitmap* source, int32_t columns, int32_t rows, bool owns)
    : Source(source), OwnsSource(owns) {
  base::Assert(source != nullptr, "TTileBitmap: no source");
  // The upper limit keeps cells at least one pixel wide on a sheet that isn't empty: 20 columns
  // asked of an 8-pixel sheet become 8.
  columns = std::clamp(columns, 1, std::max(source->Width, 1));
  rows = std::clamp(rows, 1, std::max(source->Height, 1));
  CellWidth = source->Width / columns;
  CellHeight = source->Height / rows;
  Width = source->Width + 2 * columns;
  Height = source->Height + 2 * rows;
  PixelFormat = source->PixelFormat;
  BuildAxis(source->Width, columns, CellWidth, FColumnMap, FBorderColumns);
  BuildAxis(source->Height, rows, CellHeight, FRowMap, FBorderRows);
}

void TTileBitmap::Dispose() {
  // Source is cleared even when it isn't owned, so reading after Dispose isn't allowed.
  if (OwnsSource) base::TObj::Free(Source);
  Source = nullptr;
  imaging::TBitmap::Dispose();
}

const uint8_t* TTileBitmap::SourcePixel(int32_t x, int32_t y) const {
  return Source->Row(FRowMap[size_t(y)]) + size_t(FColumnMap[size_t(x)]) * size_t(Source->BytesPerPixel());
}

int32_t TTileBitmap::GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  if (x < 0 || y < 0 || x >= Width || y >= Height)
    base::AssertFail(ClassName() + ".GetPixels (X,Y) out of Bitmap.Size");
  if (offset < 0) base::AssertFail(ClassName() + ".GetPixels - Offset out of Bounds");
  // A request past the row's end is shortened here, while the sized readers fail on it: at 4 bytes
  // a pixel, x = 10 and count 5 in a width of 12 return 8 bytes.
  count = std::min(count, Width - x);
  const int32_t bpp = PixelFormat->BytesPerPixel;
  if (count <= 0) return 0;
  // high is the last valid index, not the size. The 64-bit sum can't overflow with large counts.
  if (int64_t{offset} + int64_t{count} * bpp > int64_t{high} + 1)
    base::AssertFail(ClassName() + ".GetPixels - Not Enought Pixel Buffer Space");
  switch (bpp) {
    case 1:
      GetPixels8(buffer, high, offset, x, y, count);
      break;
    // The sized reader writes whole elements, but buffer + offset may not be aligned for them, so
    // the row goes through a typed vector and is copied as bytes.
    case 2: {
      std::vector<uint16_t> t(static_cast<size_t>(count));
      GetPixels16(t.data(), count - 1, 0, x, y, count);
      std::memcpy(buffer + offset, t.data(), size_t(count) * 2);
      break;
    }
    case 3: {
      std::vector<base::TColorTriple> t(static_cast<size_t>(count));
      GetPixels24(t.data(), count - 1, 0, x, y, count);
      std::memcpy(buffer + offset, t.data(), size_t(count) * 3);
      break;
    }
    case 4: {
      std::vector<uint32_t> t(static_cast<size_t>(count));
      GetPixels32(t.data(), count - 1, 0, x, y, count);
      std::memcpy(buffer + offset, t.data(), size_t(count) * 4);
      break;
    }
    default:
      base::AssertFail(ClassName() + ".GetPixels - pixel size");
  }
  return count * bpp;
}

void TTileBitmap::CheckElements(const char* name, int32_t bytes, int32_t high, int32_t offset, int32_t x, int32_t y,
                                int32_t count) {
  base::Assert(PixelFormat->BytesPerPixel == bytes, "TTileBitmap: pixel size");
  if (x < 0 || y < 0 || int64_t{x} + count > Width || y >= Height)
    base::AssertFail(ClassName() + "." + name + " out of Bitmap.Size");
  if (offset < 0 || int64_t{offset} + count > int64_t{high} + 1)
    base::AssertFail(ClassName() + "." + name + " - Out of Pixel Buffer Bounds");
}

template <class T>
void TTileBitmap::ReadRow(T* buffer, int32_t offset, int32_t x, int32_t y, int32_t count) {
  // This copies sizeof(T) bytes a pixel, so CheckElements must first have matched the pixel size
  // to the reader.
  for (int32_t i = 0; i < count; ++i) std::memcpy(buffer + offset + i, SourcePixel(x + i, y), sizeof(T));
}

void TTileBitmap::GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  CheckElements("GetPixels8", 1, high, offset, x, y, count);
  ReadRow(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  CheckElements("GetPixels16", 2, high, offset, x, y, count);
  ReadRow(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels24(base::TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                              int32_t count) {
  CheckElements("GetPixels24", 3, high, offset, x, y, count);
  ReadRow(buffer, offset, x, y, count);
}

void TTileBitmap::GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) {
  CheckElements("GetPixels32", 4, high, offset, x, y, count);
  ReadRow(buffer, offset, x, y, count);
  // Borders of 32-bit cells are transparent.
  const bool borderRow = FBorderRows[size_t(y)] != 0;
  // Clearing the top byte alone leaves the edge's colour in place, so filtering across the border
  // fades the alpha without mixing in black.
  for (int32_t i = 0; i < count; ++i)
    if (borderRow || FBorderColumns[size_t(x + i)]) buffer[offset + i] &= 0x00FFFFFFu;
}

}  // namespace zel::render
