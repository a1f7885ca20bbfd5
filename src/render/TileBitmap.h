#pragma once
// A sprite sheet read with a one-pixel border around every cell: each border
// repeats the cell's own edge pixel (transparent at 32 bits), so that one
// cell drawn with linear filtering never shows its neighbours.
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace zel::render {

class TTileBitmap : public imaging::TBitmap {
  ZEL_BITMAP_CLASS_DECL()
 public:
  // Columns and rows below 1 count as 1, and are cut to the source's size.
  TTileBitmap(imaging::TSysBitmap* source, int32_t columns, int32_t rows, bool owns);
  void Dispose() override;

  int32_t GetPixels(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels8(uint8_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels16(uint16_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;
  void GetPixels24(base::TColorTriple* buffer, int32_t high, int32_t offset, int32_t x, int32_t y,
                   int32_t count) override;
  void GetPixels32(uint32_t* buffer, int32_t high, int32_t offset, int32_t x, int32_t y, int32_t count) override;

  bool IsBorderColumn(int32_t x) const { return x >= 0 && x < Width && FBorderColumns[size_t(x)]; }
  bool IsBorderRow(int32_t y) const { return y >= 0 && y < Height && FBorderRows[size_t(y)]; }
  // The source position a view position shows.
  int32_t SourceColumn(int32_t x) const { return FColumnMap[size_t(x)]; }
  int32_t SourceRow(int32_t y) const { return FRowMap[size_t(y)]; }

  imaging::TSysBitmap* Source = nullptr;
  int32_t CellWidth = 0, CellHeight = 0;
  bool OwnsSource = false;

 private:
  // The sized readers' common part: checks and the source pixels of the row.
  const uint8_t* SourcePixel(int32_t x, int32_t y) const;
  void CheckElements(const char* name, int32_t bytes, int32_t high, int32_t offset, int32_t x, int32_t y,
                     int32_t count);
  template <class T>
  void ReadRow(T* buffer, int32_t offset, int32_t x, int32_t y, int32_t count);

  std::vector<uint8_t> FBorderColumns, FBorderRows;
  std::vector<int32_t> FColumnMap, FRowMap;
};

}  // namespace zel::render
