#pragma once
// PCM of any supported layout to another rate, channel count and depth, block
// by block: quadratic (three-point Lagrange) interpolation that keeps its
// history and fractional position between blocks, so blocks join without
// clicks.
//
// Input: 1 or 2 channels of 8-bit unsigned, 16-bit, 24-bit (its upper 16
// bits), 32-bit integer (its upper 16 bits) or 32-bit IEEE float (NaN reads
// as 0); 6 channels of 16 bits, mixed down to stereo. Output: 1 or 2 channels
// of 8 or 16 bits. Only whole input frames are converted.
#include <cstdint>

#include "platform/kernel/WaveFormat.h"

namespace zel::media {

class TPcmResampler {
 public:
  // Takes both formats and the input byte count; the output bytes that
  // Resample will write.
  uint32_t Prepare(const platform::WAVEFORMATEX& input, const platform::WAVEFORMATEX& output, uint32_t inputBytes);
  // Converts the prepared block: the fast form for 16-bit output, the plain
  // one otherwise. Both give the same bytes.
  void Resample(const uint8_t* input, uint8_t* output);
  // The reference form: one routine for every layout.
  void ResamplePlain(const uint8_t* input, uint8_t* output);

  // True for the layouts above.
  static bool InputSupported(const platform::WAVEFORMATEX& format);
  static bool OutputSupported(const platform::WAVEFORMATEX& format);

  uint32_t PredictedBytes() const { return FOutputBytes; }
  double Position() const { return FPosition; }

 private:
  template <int Kind, int Channels, int OutChannels>
  void ResampleFast(const uint8_t* input, uint8_t* output);

  uint32_t FInRate = 0, FInChannels = 0, FInBits = 0;
  bool FInFloat = false;
  uint32_t FInputBytes = 0;
  uint32_t FOutRate = 0, FOutChannels = 0, FOutBits = 0;
  uint32_t FOutputBytes = 0;
  double FHistory[4] = {0, 0, 0, 0};  // left x[n-1], left x[n-2], right x[n-1], right x[n-2]
  double FPosition = 0;
};

}  // namespace zel::media
