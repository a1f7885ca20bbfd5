#pragma once
// The system's description of a PCM or compressed audio format, shared by the
// sound output and the audio compression stand-ins. Packed as the system
// lays it out: 18 bytes, so that extra format bytes can follow it directly.
#include <cstdint>
#include <cstring>

namespace zel::platform {

#pragma pack(push, 1)
struct WAVEFORMATEX {
  uint16_t wFormatTag;
  uint16_t nChannels;
  uint32_t nSamplesPerSec;
  uint32_t nAvgBytesPerSec;
  uint16_t nBlockAlign;
  uint16_t wBitsPerSample;
  uint16_t cbSize;
};
#pragma pack(pop)
static_assert(sizeof(WAVEFORMATEX) == 18);

constexpr uint16_t WAVE_FORMAT_PCM = 1;
constexpr uint16_t WAVE_FORMAT_ADPCM = 2;
constexpr uint16_t WAVE_FORMAT_IEEE_FLOAT = 3;
constexpr uint16_t WAVE_FORMAT_DVI_ADPCM = 0x11;
constexpr uint16_t WAVE_FORMAT_MPEGLAYER3 = 0x55;

// Byte comparison of the 18 bytes, as the system's callers compare formats.
inline bool SameWaveFormat(const WAVEFORMATEX& a, const WAVEFORMATEX& b) {
  return std::memcmp(&a, &b, sizeof(WAVEFORMATEX)) == 0;
}

}  // namespace zel::platform
