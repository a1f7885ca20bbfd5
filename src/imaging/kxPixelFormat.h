#pragma once
// The abstract pixel layout and row converter, and the two hooks through which
// every format and converter is fetched.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"
#include "base/SysObj.h"

namespace zel::imaging {

// Colour kinds of a format.
enum : uint8_t {
  ckColor = 0,       // colour channels, no alpha
  ckNoColor = 2,     // only A, Y or X channels
  ckColorAlpha = 3,  // colour channels with an A or Y channel
};

class TPixelFormat : public base::TObj {
 public:
  std::string Name;
  uint8_t ColorKind = ckColor;
  uint8_t Reserved = 0;
  bool NonByte = false;  // some channel is not a whole number of bytes
  bool HasAlpha = false;
  int32_t BytesPerPixel = 1;
  int32_t BitsPerPixel = 0;
};

// Converts rows between two formats. The row operations take the destination
// row (elements of 1 to 4 bytes) with its high index, the source bytes with
// their high index, the first destination pixel, a byte offset into the
// source and a pixel count.
class TPixelConverter : public base::TObj {
 public:
  virtual void ConvertRow8(uint8_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh,
                           int32_t first, int32_t offset, int32_t count) = 0;
  virtual void ConvertRow16(uint16_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh,
                            int32_t first, int32_t offset, int32_t count) = 0;
  virtual void ConvertRow24(base::TColorTriple* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh,
                            int32_t first, int32_t offset, int32_t count) = 0;
  virtual void ConvertRow32(uint32_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh,
                            int32_t first, int32_t offset, int32_t count) = 0;
};

// A converter that works on plain addresses: the four row operations call
// Convert(destination, source, count) on whole pixels.
class TConvertOperator : public TPixelConverter {
 public:
  void ConvertRow8(uint8_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh, int32_t first,
                   int32_t offset, int32_t count) override;
  void ConvertRow16(uint16_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh, int32_t first,
                    int32_t offset, int32_t count) override;
  void ConvertRow24(base::TColorTriple* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh,
                    int32_t first, int32_t offset, int32_t count) override;
  void ConvertRow32(uint32_t* row, int32_t rowHigh, const uint8_t* buffer, int32_t bufferHigh, int32_t first,
                    int32_t offset, int32_t count) override;

  // Converts count whole pixels; a count of 0 or less converts nothing.
  virtual void Convert(void* dest, const void* source, int32_t count) = 0;
};

using TPixelFormatByNameProc = TPixelFormat* (*)(const std::string& name);
using TConverterByFormatsProc = TPixelConverter* (*)(TPixelFormat* target, TPixelFormat* source);

// Set by SysPixelFormat's initialization.
extern TPixelFormatByNameProc PixelFormatByName;
extern TConverterByFormatsProc ConverterByFormats;

}  // namespace zel::imaging
