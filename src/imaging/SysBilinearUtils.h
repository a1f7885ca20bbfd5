#pragma once
// Bilinear resize of 32-bit scan-line images in two separable passes: the
// vertical blend of whole rows through BlendRowHook, then a row procedure
// over a column table of 8-bit fractions.
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace zel::imaging {

struct TBitmapParams {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitsPerPixel = 0;
  TScanLines ScanLines;  // not owned
};

// Index is the source column (32 bits: pictures may be wider than 65535),
// Frac the weight of the next column, 0 … 256.
struct TBilinearEntry {
  uint32_t Index = 0;
  uint16_t Frac = 0;
};

using TBilinearRowProc = void (*)(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table,
                                  int32_t tableHigh, int32_t destWidth);

struct TBilinearParams {
  TBilinearRowProc RowProc = nullptr;
  std::vector<uint8_t> Buffer;
  std::vector<TBilinearEntry> Table;
  int32_t SourceWidth = 0;
  int32_t DestWidth = 0;
};

int32_t BytesPerPixelOf(int32_t bits);
TBitmapParams GetBitmapParams(TSysBitmap* bitmap);
void AllocBitmapParams(int32_t width, int32_t height, int32_t bitsPerPixel, std::vector<uint8_t>& buffer,
                       TBitmapParams& params);

// Both images 25 … 32 bits a pixel.
void BilinearResize32(const TBitmapParams& dest, const TBitmapParams& source);

// Row procedures over 32-bit pixels. LerpRow32Plain is the reference of the
// vector LerpRow32.
void LerpRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t tableHigh,
               int32_t destWidth);
void LerpRow32Plain(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t tableHigh,
                    int32_t destWidth);
void CopyRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t tableHigh,
               int32_t destWidth);
void FillRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t tableHigh,
               int32_t destWidth);

// The column table of destWidth entries over sourceWidth columns.
void BuildBilinearTable(std::vector<TBilinearEntry>& table, int32_t destWidth, int32_t sourceWidth);

}  // namespace zel::imaging
