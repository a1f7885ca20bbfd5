#pragma once
// Pixel formats parsed from their names, the process-wide registry of formats
// and converters, and the converters themselves.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/kxPixelFormat.h"

namespace zel::imaging {

// Channel codes of a format's channel list.
enum : uint8_t { ccX = 0, ccR = 1, ccG = 2, ccB = 3, ccA = 4 /* A or Y */ };

struct TConvertChannel {
  uint8_t Code = ccX;
  int32_t Bits = 0;
};

// Channels from the least significant bits of a pixel (first in memory) up.
struct TConvertFormat {
  std::vector<TConvertChannel> Channels;
  int32_t Count() const { return static_cast<int32_t>(Channels.size()); }
};

// Reads the name's channels: letters R G B A Y X set the current entry's
// channel, a digit run sets its bit count and closes it, anything else is
// skipped. The name lists the most significant channel first.
void ParsePixelFormatName(const std::string& name, TConvertFormat& out);

class TCommonPixelFormat : public TPixelFormat {
 public:
  TConvertFormat Format;
  void Init(const std::string& name);
};

// The registered format of the name, made and registered on first request.
TPixelFormat* GetPixelFormat(const std::string& name);
// The registered converter of the pair, made and registered on first request.
TPixelConverter* GetConverter(TPixelFormat* target, TPixelFormat* source);
// Stores the converter under the pair; an earlier one is replaced and freed.
void RegisterConverter(TPixelFormat* target, TPixelFormat* source, TPixelConverter* converter);

// ---- converter classes ----

class TDirectConvertor : public TConvertOperator {
 public:
  explicit TDirectConvertor(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}
  void Convert(void* dest, const void* source, int32_t count) override;

 private:
  int32_t FBytesPerPixel;
};

struct TConvertByte {
  std::vector<int32_t> CopySource, CopyTarget;   // copied channels
  std::vector<int32_t> ConstTarget;              // channels the source lacks
  std::vector<uint8_t> ConstValue;
  int32_t SourceStep = 0, TargetStep = 0;
};

class TByteConvertor : public TConvertOperator {
 public:
  TByteConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& source);
  void Convert(void* dest, const void* source, int32_t count) override;
  const TConvertByte& Data() const { return FData; }

 private:
  TConvertByte FData;
};

class TBitConvertor : public TConvertOperator {
 public:
  TBitConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& source);
  void Convert(void* dest, const void* source, int32_t count) override;

 private:
  uint32_t ConvertPixel(uint32_t value) const;
  TConvertFormat FTarget, FSource;
  int32_t FTargetBytes = 0, FSourceBytes = 0;
  int32_t FOffset[5] = {-1, -1, -1, -1, -1};  // table offset per channel code, -1 constant
  uint32_t FConst[5] = {0, 0, 0, 0, 255};
  std::vector<uint32_t> FTable;
};

// One grey byte into a colour format of bit-packed channels: the grey goes to
// R, G and B of the target through the bit converter of "R8G8B8".
class TGreyToBitConvertor : public TConvertOperator {
 public:
  TGreyToBitConvertor(const TCommonPixelFormat& target, const TCommonPixelFormat& rgb);
  void Convert(void* dest, const void* source, int32_t count) override;

 private:
  TBitConvertor FColor;
};

// Formats outside what the byte and bit rules cover (channels over 16 bits,
// pixels over 32 bits): the target is written as zero.
class TZeroConvertor : public TConvertOperator {
 public:
  explicit TZeroConvertor(int32_t bytesPerPixel) : FBytesPerPixel(bytesPerPixel) {}
  void Convert(void* dest, const void* source, int32_t count) override;

 private:
  int32_t FBytesPerPixel;
};

class TAYtoRGBConvertor : public TConvertOperator {
 public:
  void Convert(void* dest, const void* source, int32_t count) override;
};
class TRGBToRGBA : public TConvertOperator {
 public:
  void Convert(void* dest, const void* source, int32_t count) override;
};
class TRGBAToRGB : public TConvertOperator {
 public:
  void Convert(void* dest, const void* source, int32_t count) override;
};
class TR5G6B5ToBGR8 : public TConvertOperator {
 public:
  void Convert(void* dest, const void* source, int32_t count) override;
};
class TX1R5G5B5ToBGR8 : public TConvertOperator {
 public:
  void Convert(void* dest, const void* source, int32_t count) override;
};

// The 24/32-bit row loops: the plain forms and the forms the converters run
// (vector code where the processor has it). Both touch exactly 3 × count
// bytes of the 24-bit side.
void RGBToRGBARowPlain(uint8_t* dest, const uint8_t* source, int32_t count);
void RGBToRGBARow(uint8_t* dest, const uint8_t* source, int32_t count);
void RGBAToRGBRowPlain(uint8_t* dest, const uint8_t* source, int32_t count);
void RGBAToRGBRow(uint8_t* dest, const uint8_t* source, int32_t count);

// Lifecycle: registry, hooks, standard formats, special converters.
void SysPixelFormatInit();
void SysPixelFormatDone();

}  // namespace zel::imaging
