#pragma once
// What a source is before it plays: where its audio starts, how long it is,
// which decoder it needs and what PCM it yields. RIFF/WAVE through TRiffInfo,
// MPEG audio (by extension) through TMpegInfo, anything else through the
// media-info hook of the decoder modules.
#include <cstdint>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "platform/kernel/WaveFormat.h"

namespace zel::media {

// Type codes of TAudioFormatRecord.
enum : uint8_t {
  kTypeNone = 0,
  kTypePcm = 1,
  kTypeAdpcm = 2,
  kTypeFloat = 3,
  kTypeMpeg = 4,
  kTypeWma = 5,
  kTypeOgg = 6,
  kTypeApe = 7,
  kTypeAac = 8,
  kTypeComposite = 9,
  kTypeVideoLibrary = 10,
};

// Zero-filled before each extraction. The format and its extra bytes lie
// one after the other, as the audio compression manager reads them.
struct TAudioFormatRecord {
  uint32_t DataOffset = 0;      // first audio byte (RIFF: the "data" contents; MPEG: the first frame)
  uint32_t DataBytes = 0;       // RIFF: the "data" size; MPEG: to the end, less an ID3v1 tag
  uint32_t Duration = 0;        // ms, 0 .. 2^31 - 1
  uint32_t StreamDuration = 0;  // MPEG: the whole stream at the nominal bit rate
  uint32_t LargestFrame = 0;    // MPEG
  double MsPerFrame = 0;        // MPEG; 26.0 when it cannot be derived
  uint32_t MpegInRiff = 0;      // 1: MPEG Layer 3 inside a RIFF container
  uint8_t TypeCode = kTypeNone;
  platform::WAVEFORMATEX Format{};
  uint8_t Extra[32] = {};  // ADPCM: samples per block, coefficient count, 7 coefficient pairs
  int32_t Vbr = 0;         // MPEG: -1 when a Xing or VBRI header was found

  void Clear() { *this = TAudioFormatRecord(); }
  uint16_t SamplesPerBlock() const { return uint16_t(Extra[0] | (Extra[1] << 8)); }
  uint16_t CoefCount() const { return uint16_t(Extra[2] | (Extra[3] << 8)); }
};

// Durations are kept within 0 .. 2^31 - 1.
uint32_t LimitDuration(double ms);

// For formats the engine does not read itself; set by the decoder modules' unit.
using TMediaInfoHook = bool (*)(base::TStream* stream, const std::u16string& extension, TAudioFormatRecord& record);
extern TMediaInfoHook MediaInfoHook;

class TMediaInfoExtractor : public base::TObj {
 public:
  bool Extract(base::TStream* stream, const std::u16string& extension, TAudioFormatRecord& record);
};

// The extension of a name: from its last "." on (with the "."), empty without one.
std::u16string ExtensionOf(const std::u16string& name);

}  // namespace zel::media
