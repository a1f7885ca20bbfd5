/*
 * Converts PCM blocks between rates, channel counts and depths. Prepare stores both formats and
 * counts the output by running the same position loop as the converters; the caller makes room for
 * that many bytes, then calls Resample once for the block. Resample picks a compiled variant of
 * the fast loop for 16-bit output and the plain loop otherwise. Each loop reads a frame as left
 * and right on the 16-bit scale, emits outputs while the position lies before that frame, and
 * leaves the last two frames and the leftover position in the object for the next block.
 */
#include "media/PcmResample.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::media {

using platform::WAVEFORMATEX;

namespace {

// The input layouts, as the fast form's template argument.
enum TKind { kU8, kS16, kS24, kS32, kF32, kS16x6, kNone };

// The one gate for input layouts: whatever maps to kNone is refused by InputSupported and skipped
// by the converters. Six channels are accepted only as 16-bit integers, and float only at 32 bits.
TKind KindOf(uint32_t bits, uint32_t channels, bool isFloat) {
  if (channels == 6) return bits == 16 && !isFloat ? kS16x6 : kNone;
  if (channels != 1 && channels != 2) return kNone;
  switch (bits) {
    case 8:
      return isFloat ? kNone : kU8;
    case 16:
      return isFloat ? kNone : kS16;
    case 24:
      return isFloat ? kNone : kS24;
    case 32:
      return isFloat ? kF32 : kS32;
    default:
      return kNone;
  }
}

inline int32_t S16(const uint8_t* p) { return int16_t(uint16_t(p[0] | (p[1] << 8))); }

inline int32_t FloatValue(const uint8_t* p) {
  float v;
  std::memcpy(&v, p, 4);
  // NaN would pass through the clamp unchanged and has no integer value to convert to, so it is
  // caught first.
  if (std::isnan(v)) return 0;
  // Limited before the conversion; 1.5 still reads 49150.
  double x = std::clamp(double(v) * 32767.0, -1073741824.0, 1073741824.0);
  // Rounds to nearest with ties to even in the default rounding mode: 1.5 gives 49150.5 and so
  // 49150.
  return int32_t(std::lrint(x));
}

// One channel value of a frame on the 16-bit scale.
template <int Kind>
inline int32_t Value(const uint8_t* p) {
  // Moves the unsigned midpoint to zero and scales up: 128 gives 0, 0 gives -32768 and 255 gives
  // 32512.
  if constexpr (Kind == kU8) return (int32_t(p[0]) - 128) * 256;
  if constexpr (Kind == kS16 || Kind == kS16x6) return S16(p);
  // The samples are little-endian, so skipping the lowest byte leaves the upper 16 bits; the
  // 32-bit case skips two.
  if constexpr (Kind == kS24) return S16(p + 1);
  if constexpr (Kind == kS32) return S16(p + 2);
  if constexpr (Kind == kF32) return FloatValue(p);
  return 0;
}

template <int Kind>
constexpr uint32_t SampleBytes() {
  return Kind == kU8 ? 1 : Kind == kS24 ? 3 : (Kind == kS32 || Kind == kF32) ? 4 : 2;
}

// The frame as left and right. Six channels come as front left, front right,
// centre, low frequency, back left, back right: each side takes its front,
// the centre, the low frequency and its back channel, unscaled.
template <int Kind, int Channels>
inline void ReadFrame(const uint8_t* p, int32_t& l, int32_t& r) {
  constexpr uint32_t b = SampleBytes<Kind>();
  if constexpr (Kind == kS16x6) {
    int32_t fl = S16(p), fr = S16(p + 2), fc = S16(p + 4), lfe = S16(p + 6), bl = S16(p + 8), br = S16(p + 10);
    // The sum may go well past 16 bits, up to 4 * 32767 = 131068. It stays whole here, and the
    // clamp in Interpolate brings the result back into range.
    l = fl + fc + lfe + bl;
    r = fr + fc + lfe + br;
  } else if constexpr (Channels == 1) {
    l = r = Value<Kind>(p);
  } else {
    l = Value<Kind>(p);
    r = Value<Kind>(p + b);
  }
}

// Turns the run-time layout into the matching ReadFrame instance, once per frame. The fast form
// makes this choice once per block instead. An unknown kind reads as silence.
void ReadFrameAny(TKind kind, uint32_t channels, const uint8_t* p, int32_t& l, int32_t& r) {
  switch (kind) {
    case kU8:
      channels == 1 ? ReadFrame<kU8, 1>(p, l, r) : ReadFrame<kU8, 2>(p, l, r);
      break;
    case kS16:
      channels == 1 ? ReadFrame<kS16, 1>(p, l, r) : ReadFrame<kS16, 2>(p, l, r);
      break;
    case kS24:
      channels == 1 ? ReadFrame<kS24, 1>(p, l, r) : ReadFrame<kS24, 2>(p, l, r);
      break;
    case kS32:
      channels == 1 ? ReadFrame<kS32, 1>(p, l, r) : ReadFrame<kS32, 2>(p, l, r);
      break;
    case kF32:
      channels == 1 ? ReadFrame<kF32, 1>(p, l, r) : ReadFrame<kF32, 2>(p, l, r);
      break;
    case kS16x6:
      ReadFrame<kS16x6, 6>(p, l, r);
      break;
    default:
      l = r = 0;
  }
}

// The interpolation through x2 at t = 0, x1 at t = 1 and x0 at t = 2, with
// the weights (t - 1)(t - 2), 2t(2 - t) and t(t - 1); the rounded sum is
// halved (toward zero) and clamped.
inline int32_t Interpolate(int32_t x2, int32_t x1, int32_t x0, double a, double b, double c) {
  // The weights add up to 2, hence the halving afterwards. At t = 1.5 they are -0.25, 1.5 and
  // 0.75, so the samples 0, 100, 200 give 300 and then 150, midway between the last two.
  int64_t w = std::lrint(x2 * a + x1 * b + x0 * c);
  return int32_t(std::clamp<int64_t>(w / 2, -32768, 32767));
}

// Writes the low byte first whatever the host's byte order. The value must already fit 16 bits,
// which Interpolate's clamp ensures.
inline void Put16(uint8_t* p, int32_t v) {
  auto u = uint16_t(int16_t(v));
  p[0] = uint8_t(u);
  p[1] = uint8_t(u >> 8);
}

uint32_t FrameBytesOf(uint32_t channels, uint32_t bits) { return channels * (bits / 8); }

}  // namespace

// Any tag other than IEEE float is taken as integer PCM here; the tag itself is not checked
// further.
bool TPcmResampler::InputSupported(const WAVEFORMATEX& f) {
  return KindOf(f.wBitsPerSample, f.nChannels, f.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT) != kNone &&
         f.nSamplesPerSec > 0;
}

bool TPcmResampler::OutputSupported(const WAVEFORMATEX& f) {
  return (f.nChannels == 1 || f.nChannels == 2) && (f.wBitsPerSample == 8 || f.wBitsPerSample == 16) &&
         f.nSamplesPerSec > 0;
}

// Stores the formats even when it then returns 0. FPosition is read but not moved, so repeating
// the call with the same arguments gives the same count until a block is converted.
uint32_t TPcmResampler::Prepare(const WAVEFORMATEX& input, const WAVEFORMATEX& output, uint32_t inputBytes) {
  FInRate = input.nSamplesPerSec;
  FInChannels = input.nChannels;
  FInBits = input.wBitsPerSample;
  FInFloat = input.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT;
  FInputBytes = inputBytes;
  FOutRate = output.nSamplesPerSec;
  FOutChannels = output.nChannels;
  FOutBits = output.wBitsPerSample;
  FOutputBytes = 0;
  // Has to come before the divisions below: a supported layout has a non-zero frame size and a
  // non-zero output rate. The zero already in FOutputBytes makes Resample do nothing.
  if (!InputSupported(input) || !OutputSupported(output)) return 0;
  const uint32_t frames = inputBytes / FrameBytesOf(FInChannels, FInBits);
  const double s = double(FInRate) / double(FOutRate);
  double pos = FPosition;
  uint64_t outputs = 0;
  // Repeats the converters' additions rather than using a formula, so rounding in pos builds up
  // identically and the count matches what they write. From 22050 to 44100 Hz the step is 0.5:
  // starting at 0, each frame gives two outputs, and 4 frames in 16-bit stereo give 32 bytes.
  for (uint32_t k = 1; k <= frames; ++k)
    while (double(k) > pos) {
      ++outputs;
      pos += s;
    }
  uint64_t bytes = outputs * (FOutChannels == 2 ? 2 : 1) * (FOutBits == 16 ? 2 : 1);
  FOutputBytes = uint32_t(std::min<uint64_t>(bytes, UINT32_MAX));
  return FOutputBytes;
}

void TPcmResampler::ResamplePlain(const uint8_t* input, uint8_t* output) {
  const TKind kind = KindOf(FInBits, FInChannels, FInFloat);
  // Also keeps the frame size below from being zero. Returning here leaves history and position as
  // they were.
  if (kind == kNone || FOutputBytes == 0) return;
  const uint32_t frameBytes = FrameBytesOf(FInChannels, FInBits);
  const uint32_t frames = FInputBytes / frameBytes;
  const double s = double(FInRate) / double(FOutRate);
  // The history is stored as doubles but holds whole sample values, so the rounding loses nothing.
  int32_t l1 = int32_t(std::lrint(FHistory[0])), l2 = int32_t(std::lrint(FHistory[1]));
  int32_t r1 = int32_t(std::lrint(FHistory[2])), r2 = int32_t(std::lrint(FHistory[3]));
  double pos = FPosition;
  uint32_t k = 0;
  uint8_t* out = output;
  while (k < frames) {
    int32_t l0, r0;
    ReadFrameAny(kind, FInChannels, input + size_t(k) * frameBytes, l0, r0);
    ++k;
    while (double(k) > pos) {
      // On entry pos is at least k - 1 and below k, so t runs from 1 up to but not including 2:
      // the output lies between the previous frame and the current one. The very first output, at
      // t = 1, is therefore the zero history, and the sound runs one frame late.
      double t = pos + 2.0 - double(k);
      double a = (t - 1.0) * (t - 2.0), b = 2.0 * t * (2.0 - t), c = t * (t - 1.0);
      int32_t l = Interpolate(l2, l1, l0, a, b, c);
      int32_t r = FInChannels == 1 ? l : Interpolate(r2, r1, r0, a, b, c);
      if (FOutChannels == 1) {
        // The average of both sides, toward zero; a mono source has equal sides and comes through
        // unchanged.
        int32_t m = (l + r) / 2;
        if (FOutBits == 16) {
          Put16(out, m);
          out += 2;
        } else {
          *out++ = uint8_t(m / 256 + 128);
        }
      } else if (FOutBits == 16) {
        Put16(out, l);
        Put16(out + 2, r);
        out += 4;
      } else {
        // Back to unsigned around 128: -32768 gives 0, 0 gives 128 and 32767 gives 255. The
        // division is toward zero, so values from -255 to 255 all become 128.
        out[0] = uint8_t(l / 256 + 128);
        out[1] = uint8_t(r / 256 + 128);
        out += 2;
      }
      pos += s;
    }
    // The older sample must be moved first, or it would be overwritten by the newer one.
    l2 = l1;
    l1 = l0;
    r2 = r1;
    r1 = r0;
  }
  FHistory[0] = l1;
  FHistory[1] = l2;
  FHistory[2] = r1;
  FHistory[3] = r2;
  // Makes the position relative to the next block. At a step of 2, three frames emit at 0 and 2
  // and leave pos at 4, so 1 is kept; the next block then skips its first frame and emits on its
  // second.
  FPosition = pos - double(k);
}

// The plain loop with layout and channel counts fixed at compile time, for 16-bit output only.
// Arithmetic and order of operations must stay those of ResamplePlain, or the bytes would differ.
template <int Kind, int Channels, int OutChannels>
void TPcmResampler::ResampleFast(const uint8_t* input, uint8_t* output) {
  constexpr uint32_t frameBytes = Kind == kS16x6 ? 12 : SampleBytes<Kind>() * Channels;
  const uint32_t frames = FInputBytes / frameBytes;
  const double s = double(FInRate) / double(FOutRate);
  int32_t l1 = int32_t(std::lrint(FHistory[0])), l2 = int32_t(std::lrint(FHistory[1]));
  int32_t r1 = int32_t(std::lrint(FHistory[2])), r2 = int32_t(std::lrint(FHistory[3]));
  double pos = FPosition;
  uint8_t* out = output;
  const uint8_t* in = input;
#if defined(__SSE2__)
  // Both channels in one register: the same double operations lane by lane,
  // so the bytes equal the plain form's. Float input can leave the 32-bit
  // range before the clamp and stays on the scalar path.
  if constexpr (Kind != kF32 && Channels != 1 && OutChannels == 2) {
    // The intrinsic takes the high lane first, so left sits in the low lane and right in the high
    // one.
    __m128d h2 = _mm_set_pd(double(r2), double(l2)), h1 = _mm_set_pd(double(r1), double(l1));
    int32_t l0 = 0, r0 = 0;
    for (uint32_t k = 1; k <= frames; ++k, in += frameBytes) {
      ReadFrame<Kind, Channels>(in, l0, r0);
      const __m128d h0 = _mm_set_pd(double(r0), double(l0));
      const double dk = double(k);
      while (dk > pos) {
        const double t = pos + 2.0 - dk;
        const __m128d a = _mm_set1_pd((t - 1.0) * (t - 2.0)), b = _mm_set1_pd(2.0 * t * (2.0 - t)),
                      c = _mm_set1_pd(t * (t - 1.0));
        // Added in the scalar order, the two older frames first; another grouping could round
        // differently.
        const __m128d sum = _mm_add_pd(_mm_add_pd(_mm_mul_pd(h2, a), _mm_mul_pd(h1, b)), _mm_mul_pd(h0, c));
        __m128i w = _mm_cvtpd_epi32(sum);                        // nearest, ties to even
        // Adding the sign bit before the shift matches integer division: -3 becomes -2 and then
        // -1, where a bare shift would give -2.
        w = _mm_srai_epi32(_mm_add_epi32(w, _mm_srli_epi32(w, 31)), 1);  // halved toward zero
        // The low 32 bits hold left and then right, already in output order.
        const int32_t pair = _mm_cvtsi128_si32(_mm_packs_epi32(w, w));   // clamped to 16 bits
        std::memcpy(out, &pair, 4);
        out += 4;
        pos += s;
      }
      h2 = h1;
      h1 = h0;
    }
    // Without a frame l0 and r0 are still zero, and copying them would wipe the history. Otherwise
    // h2 already holds the frame before the last.
    if (frames > 0) {
      double lanes[2];
      _mm_storeu_pd(lanes, h2);
      l2 = int32_t(lanes[0]);
      r2 = int32_t(lanes[1]);
      l1 = l0;
      r1 = r0;
    }
    FHistory[0] = l1;
    FHistory[1] = l2;
    FHistory[2] = r1;
    FHistory[3] = r2;
    FPosition = pos - double(frames);
    return;
  }
#endif
  for (uint32_t k = 1; k <= frames; ++k, in += frameBytes) {
    int32_t l0, r0;
    ReadFrame<Kind, Channels>(in, l0, r0);
    const double dk = double(k);
    while (dk > pos) {
      // The weights are shared by both channels.
      const double t = pos + 2.0 - dk;
      const double a = (t - 1.0) * (t - 2.0), b = 2.0 * t * (2.0 - t), c = t * (t - 1.0);
      const int32_t l = Interpolate(l2, l1, l0, a, b, c);
      // Mono input has the same history on both sides, so the left result serves for both.
      const int32_t r = Channels == 1 ? l : Interpolate(r2, r1, r0, a, b, c);
      if constexpr (OutChannels == 2) {
        Put16(out, l);
        Put16(out + 2, r);
        out += 4;
      } else {
        Put16(out, (l + r) / 2);
        out += 2;
      }
      pos += s;
    }
    l2 = l1;
    l1 = l0;
    r2 = r1;
    r1 = r0;
  }
  FHistory[0] = l1;
  FHistory[1] = l2;
  FHistory[2] = r1;
  FHistory[3] = r2;
  FPosition = pos - double(frames);
}

void TPcmResampler::Resample(const uint8_t* input, uint8_t* output) {
  const TKind kind = KindOf(FInBits, FInChannels, FInFloat);
  if (kind == kNone || FOutputBytes == 0) return;
  // The fast variants write 16-bit samples only.
  if (FOutBits != 16) return ResamplePlain(input, output);
  const bool stereoOut = FOutChannels == 2;
  const bool mono = FInChannels == 1;
// Each case picks one of four variants by mono or stereo on either side. Six-channel input has its
// own case, since its channel count is fixed.
#define ZEL_FAST(K)                                                                   \
  case K:                                                                             \
    if (mono)                                                                         \
      stereoOut ? ResampleFast<K, 1, 2>(input, output) : ResampleFast<K, 1, 1>(input, output); \
    else                                                                              \
      stereoOut ? ResampleFast<K, 2, 2>(input, output) : ResampleFast<K, 2, 1>(input, output); \
    break;
  switch (kind) {
    ZEL_FAST(kU8)
    ZEL_FAST(kS16)
    ZEL_FAST(kS24)
    ZEL_FAST(kS32)
    ZEL_FAST(kF32)
    case kS16x6:
      stereoOut ? ResampleFast<kS16x6, 6, 2>(input, output) : ResampleFast<kS16x6, 6, 1>(input, output);
      break;
    default:
      break;
  }
#undef ZEL_FAST
}

}  // namespace zel::media
