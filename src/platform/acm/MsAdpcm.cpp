/*
 * Turns one MS ADPCM block at a time into interleaved 16-bit samples. A block carries a predictor
 * index, a step and two starting samples for each channel, so it decodes without its neighbours;
 * Expand then advances that state nibble by nibble. The decoder does not check the format itself,
 * so MsAdpcmFormatValid must have passed first.
 */
#include "platform/acm/MsAdpcm.h"

#include <algorithm>
#include <climits>
#include <cstring>

namespace zel::platform::acm {

namespace {

constexpr int32_t kAdaptation[16] = {230, 230, 230, 230, 307, 409, 512, 614,
                                     768, 614, 512, 409, 307, 230, 230, 230};
// Keeps the step below what the adaptation table can overflow.
constexpr int32_t kMaxDelta = INT_MAX / 768;

struct TChannelState {
  int32_t Coef1, Coef2, Delta, Sample1, Sample2;
};

int16_t ReadInt16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

// Predicts from the last two samples, then adds the signed nibble times the step. With samples 100
// and 50, coefficients 256 and 0 and step 16, nibble 15 counts as -1 and gives 84; the step
// becomes 14 and is raised to 16.
int16_t Expand(TChannelState& c, int nibble) {
  int64_t predictor = (int64_t(c.Sample1) * c.Coef1 + int64_t(c.Sample2) * c.Coef2) / 256;
  predictor += int64_t((nibble & 8) ? nibble - 16 : nibble) * c.Delta;
  c.Sample2 = c.Sample1;
  c.Sample1 = int32_t(std::clamp<int64_t>(predictor, -32768, 32767));
  c.Delta = (kAdaptation[nibble] * c.Delta) >> 8;
  if (c.Delta < 16) c.Delta = 16;
  if (c.Delta > kMaxDelta) c.Delta = kMaxDelta;
  return int16_t(c.Sample1);
}

}  // namespace

int MsAdpcmMaxSamplesPerBlock(uint32_t blockAlign, int channels) {
  if (channels < 1 || channels > 2 || blockAlign < uint32_t(7 * channels)) return 0;
  // Seven header bytes per channel already give two frames, and each further byte holds two
  // samples: 256 bytes mono give 2 + 249 * 2 = 500.
  int64_t frames = 2 + (int64_t(blockAlign) - 7 * channels) * 2 / channels;
  return int(std::min<int64_t>(frames, INT_MAX));
}

bool MsAdpcmFormatValid(const TMsAdpcmFormat& f) {
  int most = MsAdpcmMaxSamplesPerBlock(f.BlockAlign, f.Channels);
  return most >= 2 && f.SamplesPerBlock >= 2 && f.SamplesPerBlock <= most && f.CoefCount >= 1 &&
         f.CoefCount <= 7;
}

bool DecodeMsAdpcmBlock(const TMsAdpcmFormat& f, const uint8_t* block, int16_t* out) {
  const int ch = f.Channels;
  TChannelState state[2] = {};
  for (int c = 0; c < ch; ++c) {
    int predictor = block[c];
    // One bad index silences the whole block, both channels included, so the output is fully
    // written either way.
    if (predictor >= f.CoefCount) {
      std::memset(out, 0, size_t(f.SamplesPerBlock) * ch * sizeof(int16_t));
      return false;
    }
    state[c].Coef1 = f.Coefs[predictor][0];
    state[c].Coef2 = f.Coefs[predictor][1];
  }
  const uint8_t* p = block + ch;
  for (int c = 0; c < ch; ++c, p += 2) state[c].Delta = ReadInt16(p);
  for (int c = 0; c < ch; ++c, p += 2) state[c].Sample1 = ReadInt16(p);
  for (int c = 0; c < ch; ++c, p += 2) state[c].Sample2 = ReadInt16(p);
  // The two header samples come first, the older one before the newer.
  for (int c = 0; c < ch; ++c) *out++ = int16_t(state[c].Sample2);
  for (int c = 0; c < ch; ++c) *out++ = int16_t(state[c].Sample1);
  // Then one nibble a sample, high nibble first; stereo alternates channels.
  const int nibbles = (f.SamplesPerBlock - 2) * ch;
  for (int k = 0; k < nibbles; ++k) {
    uint8_t byte = p[k >> 1];
    int nibble = (k & 1) ? (byte & 0x0F) : (byte >> 4);
    *out++ = Expand(state[ch == 2 ? (k & 1) : 0], nibble);
  }
  return true;
}

}  // namespace zel::platform::acm
