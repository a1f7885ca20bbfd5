#include "imaging/SysBitmapUtils.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/qzExceptions.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::imaging {

namespace {

// ---- resampling ----

struct TColumnStep {
  int64_t X0, X1;
  uint32_t F;
};

template <int N>
void Resample(TSysBitmap* source, TSysBitmap* dest) {
  const int64_t W = source->Width, H = source->Height, w = dest->Width, h = dest->Height;
  if (W < 1 || H < 1 || w < 1 || h < 1) return;
  // 64-bit positions: (W - 1) × 65536 overflows 32 bits past 32768 columns.
  const int64_t xstep = ((W - 1) * 65536) / w;
  const int64_t ystep = ((H - 1) * 65536) / h;
  std::vector<TColumnStep> cols(static_cast<size_t>(w));
  for (int64_t i = 0; i < w; ++i) {
    const int64_t X = 32768 + i * xstep;
    const int64_t x0 = X >> 16;
    cols[static_cast<size_t>(i)] = {x0 * N, (x0 + 1 >= W ? x0 : x0 + 1) * N, static_cast<uint32_t>(X & 65535)};
  }
  for (int64_t j = 0; j < h; ++j) {
    const int64_t Y = 32768 + j * ystep;
    const int64_t y0 = Y >> 16;
    const int64_t y1 = y0 >= H - 1 ? y0 : y0 + 1;
    const uint32_t fy = static_cast<uint32_t>(Y & 65535);
    const uint32_t wy0 = 65536 - fy, wy1 = fy + 1;
    const uint8_t* r0 = source->Row(static_cast<int32_t>(y0));
    const uint8_t* r1 = source->Row(static_cast<int32_t>(y1));
    uint8_t* out = dest->Row(static_cast<int32_t>(j));
    for (int64_t i = 0; i < w; ++i) {
      const TColumnStep& c = cols[static_cast<size_t>(i)];
      const uint32_t t0 = static_cast<uint32_t>((uint64_t{wy0} * c.F) >> 16);
      const uint32_t t1 = static_cast<uint32_t>((uint64_t{wy1} * c.F) >> 16);
      const uint32_t w00 = wy0 - t0, w10 = t0, w01 = wy1 - t1, w11 = t1;
      for (int k = 0; k < N; ++k) {
        uint32_t v = w00 * r0[c.X0 + k] + w10 * r0[c.X1 + k] + w01 * r1[c.X0 + k] + w11 * r1[c.X1 + k];
        out[i * N + k] = static_cast<uint8_t>(v >> 16);
      }
    }
  }
}

// ---- half size ----

inline int32_t Clamp(int64_t v, int32_t n) { return v < 0 ? 0 : (v >= n ? n - 1 : static_cast<int32_t>(v)); }

// One destination pixel with every neighbour clamped to the source.
template <int N>
inline void HalfPixelClamped(TSysBitmap* s, uint8_t* out, int32_t x, int32_t y) {
  const int32_t W = s->Width, H = s->Height;
  const int32_t xs[3] = {Clamp(2 * int64_t{x} - 1, W), Clamp(2 * int64_t{x}, W), Clamp(2 * int64_t{x} + 1, W)};
  const uint8_t* rows[3] = {s->Row(Clamp(2 * int64_t{y} - 1, H)), s->Row(Clamp(2 * int64_t{y}, H)),
                            s->Row(Clamp(2 * int64_t{y} + 1, H))};
  static constexpr uint32_t kWeight[3] = {1, 2, 1};
  for (int k = 0; k < N; ++k) {
    uint32_t sum = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) sum += kWeight[r] * kWeight[c] * rows[r][size_t(xs[c]) * N + k];
    out[k] = static_cast<uint8_t>(sum >> 4);
  }
}

// Interior pixels x = first … last of row y, read without clamping.
template <int N>
void HalfRowPlain(TSysBitmap* s, TSysBitmap* d, int32_t y, int32_t first, int32_t last, std::vector<uint16_t>&) {
  const uint8_t* r0 = s->Row(2 * y - 1);
  const uint8_t* r1 = s->Row(2 * y);
  const uint8_t* r2 = s->Row(2 * y + 1);
  uint8_t* out = d->Row(y);
  for (int32_t x = first; x <= last; ++x) {
    const size_t a = size_t(2 * x - 1) * N, b = a + N, c = b + N;
    for (int k = 0; k < N; ++k) {
      uint32_t sum = r0[a + k] + 2u * r0[b + k] + r0[c + k] + 2u * (r1[a + k] + 2u * r1[b + k] + r1[c + k]) +
                     r2[a + k] + 2u * r2[b + k] + r2[c + k];
      out[size_t(x) * N + k] = static_cast<uint8_t>(sum >> 4);
    }
  }
}

// The same through a row of vertical 1-2-1 sums: the 3 × 3 sum is the
// horizontal 1-2-1 sum of the vertical ones, so the result is identical.
template <int N>
void HalfRowFast(TSysBitmap* s, TSysBitmap* d, int32_t y, int32_t first, int32_t last, std::vector<uint16_t>& v) {
  if (last < first) return;
  const uint8_t* r0 = s->Row(2 * y - 1);
  const uint8_t* r1 = s->Row(2 * y);
  const uint8_t* r2 = s->Row(2 * y + 1);
  const size_t begin = size_t(2 * first - 1) * N, end = size_t(2 * last + 2) * N;  // bytes used
  if (v.size() < end + 16) v.resize(end + 16);
  uint16_t* vs = v.data();
  size_t i = begin;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= end; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                               _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 1));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                               _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i + 8), hi);
  }
#endif
  for (; i < end; ++i) vs[i] = static_cast<uint16_t>(r0[i] + 2u * r1[i] + r2[i]);

  uint8_t* out = d->Row(y);
  int32_t x = first;
#if defined(__SSE2__)
  if constexpr (N == 4) {
    // Two destination pixels from the pair sums s(j) = v(j) + v(j + 1):
    // pixel x is s(2x - 1) + s(2x), the two halves of one 128-bit sum.
    auto pairSums = [vs](int32_t j) {
      const uint16_t* p = vs + size_t(j) * 4;
      return _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
    };
    for (; x + 3 <= last; x += 4) {
      __m128i s1 = pairSums(2 * x - 1), s2 = pairSums(2 * x + 1);
      __m128i s3 = pairSums(2 * x + 3), s4 = pairSums(2 * x + 5);
      __m128i h01 = _mm_add_epi16(_mm_unpacklo_epi64(s1, s2), _mm_unpackhi_epi64(s1, s2));
      __m128i h23 = _mm_add_epi16(_mm_unpacklo_epi64(s3, s4), _mm_unpackhi_epi64(s3, s4));
      __m128i px = _mm_packus_epi16(_mm_srli_epi16(h01, 4), _mm_srli_epi16(h23, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4), px);
    }
  }
#endif
  for (; x <= last; ++x) {
    const size_t a = size_t(2 * x - 1) * N;
    for (int k = 0; k < N; ++k)
      out[size_t(x) * N + k] = static_cast<uint8_t>((vs[a + k] + 2u * vs[a + N + k] + vs[a + 2 * N + k]) >> 4);
  }
}

template <int N, bool Fast>
void HalfSize(TSysBitmap* s, TSysBitmap* d) {
  const int32_t W = s->Width, H = s->Height, w = d->Width, h = d->Height;
  if (W < 1 || H < 1 || w < 1 || h < 1) return;
  const int32_t bw = std::min(w, W / 2), bh = std::min(h, H / 2);
  const float step = 1.0f / static_cast<float>(bh + h);
  float fraction = 0;
  auto report = [&]() {
    bool go = s->Progress(fraction);
    fraction += step;
    return go;
  };
  std::vector<uint16_t> sums;
  // The interior block, without clamping.
  for (int32_t y = 1; y < bh; ++y) {
    if (!report()) return;
    if (Fast) HalfRowFast<N>(s, d, y, 1, bw - 1, sums);
    else HalfRowPlain<N>(s, d, y, 1, bw - 1, sums);
  }
  // Row 0 and column 0 of the block, then the right columns and the bottom
  // rows, all with clamped reads.
  for (int32_t x = 0; x < bw; ++x) HalfPixelClamped<N>(s, d->Row(0) + size_t(x) * N, x, 0);
  if (!report()) return;
  for (int32_t y = 1; y < bh; ++y) HalfPixelClamped<N>(s, d->Row(y), 0, y);
  for (int32_t y = 0; y < bh; ++y) {
    if (!report()) return;
    for (int32_t x = bw; x < w; ++x) HalfPixelClamped<N>(s, d->Row(y) + size_t(x) * N, x, y);
  }
  for (int32_t y = bh; y < h; ++y) {
    if (!report()) return;
    for (int32_t x = 0; x < w; ++x) HalfPixelClamped<N>(s, d->Row(y) + size_t(x) * N, x, y);
  }
  s->Progress(1);
}

// ---- turns ----

template <int N>
bool Rotate180(TSysBitmap* b) {
  const int32_t W = b->Width, H = b->Height;
  int32_t i = 0, j = H - 1;
  const float step = H > 0 ? 2.0f / static_cast<float>(H) : 0;
  float fraction = 0;
  uint8_t tmp[N];
  while (b->Progress(fraction) && j >= i) {
    uint8_t* top = b->Row(i);
    uint8_t* bottom = b->Row(j);
    const int32_t n = i == j ? (W - 1) / 2 + 1 : W;
    for (int32_t x = 0; x < n; ++x) {
      uint8_t* p = top + size_t(x) * N;
      uint8_t* q = bottom + size_t(W - 1 - x) * N;
      if (p == q) continue;
      std::memcpy(tmp, p, N);
      std::memcpy(p, q, N);
      std::memcpy(q, tmp, N);
    }
    ++i;
    --j;
    fraction += step;
  }
  return b->Progress(1);
}

template <int N, bool Clockwise>
void RotateQuarter(TSysBitmap* s, TSysBitmap* d) {
  const int32_t W = s->Width, H = s->Height;
  for (int32_t i = 0; i < H; ++i) {
    if (!s->Progress(static_cast<float>(i) / static_cast<float>(H))) break;
    if (Clockwise) {
      // Destination column i takes source row H - 1 - i.
      const uint8_t* row = s->Row(H - 1 - i);
      for (int32_t x = 0; x < W; ++x) std::memcpy(d->Row(x) + size_t(i) * N, row + size_t(x) * N, N);
    } else {
      const uint8_t* row = s->Row(i);
      for (int32_t x = 0; x < W; ++x) std::memcpy(d->Row(W - 1 - x) + size_t(i) * N, row + size_t(x) * N, N);
    }
  }
  s->Progress(1);
}

void CheckTurn(TSysBitmap* s, TSysBitmap* d, int32_t bpp) {
  base::Assert(s->BytesPerPixel() == bpp);
  base::Assert(d->BytesPerPixel() == bpp);
  base::Assert(s->Width == d->Height);
  base::Assert(s->Height == d->Width);
}

}  // namespace

void ResampleBitmap24(TSysBitmap* source, TSysBitmap* dest) { Resample<3>(source, dest); }
void ResampleBitmap32(TSysBitmap* source, TSysBitmap* dest) { Resample<4>(source, dest); }

void HalfSizeBitmap24(TSysBitmap* source, TSysBitmap* dest) {
  base::Assert(source->BytesPerPixel() == 3);
  base::Assert(dest->BytesPerPixel() == 3);
  HalfSize<3, true>(source, dest);
}
void HalfSizeBitmap32(TSysBitmap* source, TSysBitmap* dest) {
  base::Assert(source->BytesPerPixel() == 4);
  base::Assert(dest->BytesPerPixel() == 4);
  HalfSize<4, true>(source, dest);
}
void HalfSizeBitmap24Plain(TSysBitmap* source, TSysBitmap* dest) {
  base::Assert(source->BytesPerPixel() == 3 && dest->BytesPerPixel() == 3);
  HalfSize<3, false>(source, dest);
}
void HalfSizeBitmap32Plain(TSysBitmap* source, TSysBitmap* dest) {
  base::Assert(source->BytesPerPixel() == 4 && dest->BytesPerPixel() == 4);
  HalfSize<4, false>(source, dest);
}

bool Rotate180Bitmap32(TSysBitmap* bitmap) {
  base::Assert(bitmap->PixelFormat->BitsPerPixel == 32);
  return Rotate180<4>(bitmap);
}
bool Rotate180Bitmap24(TSysBitmap* bitmap) {
  base::Assert(bitmap->PixelFormat->BitsPerPixel == 24);
  return Rotate180<3>(bitmap);
}

void RotateClockwise24(TSysBitmap* source, TSysBitmap* dest) {
  CheckTurn(source, dest, 3);
  RotateQuarter<3, true>(source, dest);
}
void RotateClockwise32(TSysBitmap* source, TSysBitmap* dest) {
  CheckTurn(source, dest, 4);
  RotateQuarter<4, true>(source, dest);
}
void RotateCounterClockwise24(TSysBitmap* source, TSysBitmap* dest) {
  CheckTurn(source, dest, 3);
  RotateQuarter<3, false>(source, dest);
}
void RotateCounterClockwise32(TSysBitmap* source, TSysBitmap* dest) {
  CheckTurn(source, dest, 4);
  RotateQuarter<4, false>(source, dest);
}

}  // namespace zel::imaging
