#pragma once
// Microsoft ADPCM blocks to 16-bit PCM.
#include <cstdint>

namespace zel::platform::acm {

struct TMsAdpcmFormat {
  int Channels = 0;           // 1 or 2
  uint32_t BlockAlign = 0;    // bytes of one block
  int SamplesPerBlock = 0;    // frames one block gives
  int CoefCount = 0;          // 1 to 7
  int16_t Coefs[7][2] = {};   // predictor pairs
};

// The most frames a block of that size and channel count can hold.
int MsAdpcmMaxSamplesPerBlock(uint32_t blockAlign, int channels);
// Channels 1 or 2, a block holding its headers, 2 .. the most samples per
// block, 1 to 7 coefficient pairs.
bool MsAdpcmFormatValid(const TMsAdpcmFormat& format);

// One block into SamplesPerBlock interleaved frames. A block whose predictor
// index has no coefficient pair decodes to silence (false).
bool DecodeMsAdpcmBlock(const TMsAdpcmFormat& format, const uint8_t* block, int16_t* out);

}  // namespace zel::platform::acm
