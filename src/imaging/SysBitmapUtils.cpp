/*
 * Works directly on the rows of 24 and 32 bit bitmaps: scaling, turning, alpha blending, building
 * masks, graying and tiling. Many public functions assert their formats and then call a template
 * keyed on the bytes per pixel. The row blenders share reciprocals and a table that InitBlendTable
 * fills once, so it has to run before they are read. Longer loops ask Progress between rows and
 * stop at a false answer, which leaves the rows already written as they are. The tiling functions
 * cut an area into cells and hand each one to a copy or a blend.
 */
#include "imaging/SysBitmapUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <mutex>
#include <vector>

#include "base/qzExceptions.h"
#include "imaging/kxImage.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif
#if defined(__x86_64__) || defined(__i386__)
#include <immintrin.h>
// Lets the AVX2 blender be compiled by its target attribute in an x86 build without AVX2 flags;
// whether it runs is decided at run time.
#define ZEL_X86 1
#endif

namespace zel::imaging {

namespace {

// ---- resampling ----

struct TColumnStep {
  // Byte offsets into a row, already multiplied by the bytes per pixel, not column numbers.
  int64_t X0, X1;
  uint32_t F;
};

// Bilinear resampling in 16.16 fixed point. The column positions are the same for each row, so
// they are worked out once and kept in cols. Both bitmaps must hold N bytes per pixel, and an
// empty side on either one means nothing is done.
template <int N>
void Resample(TSysBitmap* source, TSysBitmap* dest) {
  const int64_t W = source->Width, H = source->Height, w = dest->Width, h = dest->Height;
  if (W < 1 || H < 1 || w < 1 || h < 1) return;
  // 64-bit positions: (W - 1) × 65536 overflows 32 bits past 32768 columns.
  const int64_t xstep = ((W - 1) * 65536) / w;
  const int64_t ystep = ((H - 1) * 65536) / h;
  std::vector<TColumnStep> cols(static_cast<size_t>(w));
  for (int64_t i = 0; i < w; ++i) {
    // Positions start half a source pixel in. For W = 5 and w = 4 the step is 65536, so X runs
    // 32768, 98304 and so on: each output pixel lies midway between two source columns.
    const int64_t X = 32768 + i * xstep;
    const int64_t x0 = X >> 16;
    cols[static_cast<size_t>(i)] = {x0 * N, (x0 + 1 >= W ? x0 : x0 + 1) * N, static_cast<uint32_t>(X & 65535)};
  }
  for (int64_t j = 0; j < h; ++j) {
    const int64_t Y = 32768 + j * ystep;
    const int64_t y0 = Y >> 16;
    // The last row stands in for its missing neighbour, so a source one row high is read twice at
    // row 0.
    const int64_t y1 = y0 >= H - 1 ? y0 : y0 + 1;
    const uint32_t fy = static_cast<uint32_t>(Y & 65535);
    // The two row weights add up to 65537, one more than the shift by 16 divides by.
    const uint32_t wy0 = 65536 - fy, wy1 = fy + 1;
    const uint8_t* r0 = source->Row(static_cast<int32_t>(y0));
    const uint8_t* r1 = source->Row(static_cast<int32_t>(y1));
    uint8_t* out = dest->Row(static_cast<int32_t>(j));
    for (int64_t i = 0; i < w; ++i) {
      const TColumnStep& c = cols[static_cast<size_t>(i)];
      const uint32_t t0 = static_cast<uint32_t>((uint64_t{wy0} * c.F) >> 16);
      const uint32_t t1 = static_cast<uint32_t>((uint64_t{wy1} * c.F) >> 16);
      // The four weights also total 65537. A flat area of 255 sums to 65537 × 255 = 16711935,
      // which fits 32 bits and shifts down to exactly 255, so flat colours come through unchanged.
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
  // The window is centred on source pixel (2x, 2y). At x = 0 the columns become 0, 0 and 1, so
  // column 0 carries three quarters of the weight. The 64-bit product keeps 2x from overflowing
  // before the clamp.
  const int32_t xs[3] = {Clamp(2 * int64_t{x} - 1, W), Clamp(2 * int64_t{x}, W), Clamp(2 * int64_t{x} + 1, W)};
  const uint8_t* rows[3] = {s->Row(Clamp(2 * int64_t{y} - 1, H)), s->Row(Clamp(2 * int64_t{y}, H)),
                            s->Row(Clamp(2 * int64_t{y} + 1, H))};
  static constexpr uint32_t kWeight[3] = {1, 2, 1};
  for (int k = 0; k < N; ++k) {
    uint32_t sum = 0;
    for (int r = 0; r < 3; ++r)
      for (int c = 0; c < 3; ++c) sum += kWeight[r] * kWeight[c] * rows[r][size_t(xs[c]) * N + k];
    // The nine weights add up to 16, so the shift by 4 gives the mean, rounded down.
    out[k] = static_cast<uint8_t>(sum >> 4);
  }
}

// Interior pixels x = first … last of row y, read without clamping.
template <int N>
void HalfRowPlain(TSysBitmap* s, TSysBitmap* d, int32_t y, int32_t first, int32_t last, std::vector<uint16_t>&) {
  // Rows are read unclamped, so y must be at least 1 and 2y + 1 below the source height. HalfSize
  // keeps to this by running y from 1 to below bh, which is at most H / 2. The unnamed last
  // parameter only matches the signature of HalfRowFast.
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
  // A block one pixel wide has no interior: bw = 1 arrives here as last = 0.
  if (last < first) return;
  const uint8_t* r0 = s->Row(2 * y - 1);
  const uint8_t* r1 = s->Row(2 * y);
  const uint8_t* r2 = s->Row(2 * y + 1);
  // Covers columns 2 × first - 1 to 2 × last + 1. With first = 1, last = 3 and N = 4 that is bytes
  // 4 to 31, columns 1 to 7.
  const size_t begin = size_t(2 * first - 1) * N, end = size_t(2 * last + 2) * N;  // bytes used
  // The buffer belongs to the caller and is reused for the next rows, so it grows on the first one
  // only. It is indexed by the source byte offset, which leaves the entries below begin unused.
  if (v.size() < end + 16) v.resize(end + 16);
  uint16_t* vs = v.data();
  size_t i = begin;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  for (; i + 16 <= end; i += 16) {
    __m128i a = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r0 + i));
    __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r1 + i));
    __m128i c = _mm_loadu_si128(reinterpret_cast<const __m128i*>(r2 + i));
    // Bytes are widened to 16 bits before adding, since a vertical sum reaches 4 × 255 = 1020.
    __m128i lo = _mm_add_epi16(_mm_add_epi16(_mm_unpacklo_epi8(a, zero), _mm_unpacklo_epi8(c, zero)),
                               _mm_slli_epi16(_mm_unpacklo_epi8(b, zero), 1));
    __m128i hi = _mm_add_epi16(_mm_add_epi16(_mm_unpackhi_epi8(a, zero), _mm_unpackhi_epi8(c, zero)),
                               _mm_slli_epi16(_mm_unpackhi_epi8(b, zero), 1));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i), lo);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(vs + i + 8), hi);
  }
#endif
  // Finishes the bytes left over from the 16-byte steps, or does the whole row when SSE2 is
  // absent.
  for (; i < end; ++i) vs[i] = static_cast<uint16_t>(r0[i] + 2u * r1[i] + r2[i]);

  uint8_t* out = d->Row(y);
  int32_t x = first;
#if defined(__SSE2__)
  if constexpr (N == 4) {
    // Two destination pixels from the pair sums s(j) = v(j) + v(j + 1):
    // pixel x is s(2x - 1) + s(2x), the two halves of one 128-bit sum.
    auto pairSums = [vs](int32_t j) {
      // j is a source column, and each column has four sums, one per channel.
      const uint16_t* p = vs + size_t(j) * 4;
      return _mm_add_epi16(_mm_loadu_si128(reinterpret_cast<const __m128i*>(p)),
                           _mm_loadu_si128(reinterpret_cast<const __m128i*>(p + 4)));
    };
    // The bound x + 3 <= last also limits the reads: the last load ends at entry (2x + 8) × 4,
    // which is no further than end. With x = 1 and last = 4 both are 40.
    for (; x + 3 <= last; x += 4) {
      __m128i s1 = pairSums(2 * x - 1), s2 = pairSums(2 * x + 1);
      __m128i s3 = pairSums(2 * x + 3), s4 = pairSums(2 * x + 5);
      // The low halves of s1 and s2 belong to the first pair of columns of pixels x and x + 1, the
      // high halves to the second pair, so one addition completes both pixels.
      __m128i h01 = _mm_add_epi16(_mm_unpacklo_epi64(s1, s2), _mm_unpackhi_epi64(s1, s2));
      __m128i h23 = _mm_add_epi16(_mm_unpacklo_epi64(s3, s4), _mm_unpackhi_epi64(s3, s4));
      // A full sum is at most 16 × 255 = 4080 and at most 255 after the shift, so the saturating
      // pack clips nothing.
      __m128i px = _mm_packus_epi16(_mm_srli_epi16(h01, 4), _mm_srli_epi16(h23, 4));
      _mm_storeu_si128(reinterpret_cast<__m128i*>(out + size_t(x) * 4), px);
    }
  }
#endif
  // Takes the pixels that did not fill a group of four, and the whole row for 24 bit.
  for (; x <= last; ++x) {
    const size_t a = size_t(2 * x - 1) * N;
    for (int k = 0; k < N; ++k)
      out[size_t(x) * N + k] = static_cast<uint8_t>((vs[a + k] + 2u * vs[a + N + k] + vs[a + 2 * N + k]) >> 4);
  }
}

// Halves with a 1-2-1 filter in both directions. The interior goes through a row routine that
// reads without clamping, and the edges through HalfPixelClamped. Fast changes only how the
// interior sums are formed, not their values. A false answer from Progress returns at once, with
// the remaining pixels unwritten and no closing Progress(1).
template <int N, bool Fast>
void HalfSize(TSysBitmap* s, TSysBitmap* d) {
  const int32_t W = s->Width, H = s->Height, w = d->Width, h = d->Height;
  if (W < 1 || H < 1 || w < 1 || h < 1) return;
  // The block in which the neighbour at 2x + 1 still exists. For W = 5 it is 2 columns: x = 1
  // reads up to column 3, while x = 2 would need column 5 and has to be clamped.
  const int32_t bw = std::min(w, W / 2), bh = std::min(h, H / 2);
  // With bh at least 1, report is called bh - 1 times for the interior, once for row 0, bh times
  // for the right columns and h - bh times for the bottom rows, which makes bh + h. Adding or
  // dropping a report call means changing this divisor.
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
  // The interior rows start at x = 1, because x = 0 would read column -1.
  for (int32_t y = 1; y < bh; ++y) HalfPixelClamped<N>(s, d->Row(y), 0, y);
  for (int32_t y = 0; y < bh; ++y) {
    if (!report()) return;
    for (int32_t x = bw; x < w; ++x) HalfPixelClamped<N>(s, d->Row(y) + size_t(x) * N, x, y);
  }
  // Runs when the destination is taller than H / 2. H = 5 with h = 3 gives bh = 2, so row 2 is
  // filled here; a source one row high has bh = 0 and gets all its rows here.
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
  // The rows i and j close in from top and bottom, and pixel x of the one changes places with
  // pixel W - 1 - x of the other, so the turn needs no second bitmap.
  int32_t i = 0, j = H - 1;
  const float step = H > 0 ? 2.0f / static_cast<float>(H) : 0;
  float fraction = 0;
  uint8_t tmp[N];
  // Progress comes before the bound test, so it is asked once more after the last pair. A false
  // answer leaves the outer rows turned and the inner ones as they were.
  while (b->Progress(fraction) && j >= i) {
    uint8_t* top = b->Row(i);
    uint8_t* bottom = b->Row(j);
    // In the middle row of an odd height both ends are in the same row, so only half of it is
    // walked; the full width would swap each pair back again. W = 5 gives 3 steps, the last on the
    // centre pixel, which is its own partner.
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

// Turns by 90 degrees into a second bitmap with the sides swapped. Source rows are still read
// after destination rows have been written, so source and dest must be different bitmaps. A false
// answer from Progress ends the copy early, but Progress(1) is still called.
template <int N, bool Clockwise>
void RotateQuarter(TSysBitmap* s, TSysBitmap* d) {
  const int32_t W = s->Width, H = s->Height;
  for (int32_t i = 0; i < H; ++i) {
    if (!s->Progress(static_cast<float>(i) / static_cast<float>(H))) break;
    if (Clockwise) {
      // Destination column i takes source row H - 1 - i.
      const uint8_t* row = s->Row(H - 1 - i);
      // Source pixel (0, 0) is reached at i = H - 1 and lands in row 0, column H - 1: the top left
      // corner moves to the top right.
      for (int32_t x = 0; x < W; ++x) std::memcpy(d->Row(x) + size_t(i) * N, row + size_t(x) * N, N);
    } else {
      const uint8_t* row = s->Row(i);
      // Here source pixel (0, 0) lands in column 0 of row W - 1, the bottom left corner.
      for (int32_t x = 0; x < W; ++x) std::memcpy(d->Row(W - 1 - x) + size_t(i) * N, row + size_t(x) * N, N);
    }
  }
  s->Progress(1);
}

// RotateQuarter writes without bounds checks, so the sides must match crosswise: a 3 × 2 source
// needs a 2 × 3 destination.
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
// Sums the nine pixels directly instead of through the row of vertical sums; the integer sums are
// the same, so the output equals that of HalfSizeBitmap24.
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

// ---- the blend table ----

namespace {

// Static storage: built once, never freed, so no reader can see it go.
TBlendEntry gBlendTable[65536];
std::once_flag gBlendOnce;
// Stored with release order after both tables are filled. A thread that sees true through an
// acquire load therefore also sees the finished entries.
std::atomic<bool> gBlendBuilt{false};

inline uint32_t A(uint32_t p) { return p >> 24; }
// Channel i counted from the lowest byte; the blenders use 0 to 2 for the colours and leave 3, the
// alpha, to A.
inline int32_t Ch(uint32_t p, int i) { return static_cast<int32_t>((p >> (8 * i)) & 0xFF); }

// The reciprocal of an alpha as the table stores it.
int32_t ReciprocalOf(int32_t alpha) {
  // Avoids dividing by zero; the entry for alpha 0 is simply 0.
  if (alpha == 0) return 0;
  const int32_t r = static_cast<int32_t>(std::nearbyint(1048576.0 / alpha));
  // Only alpha 255 rounds to 4112, and that is slightly too small: 65025 × 4112 >> 20 is 254. With
  // 4113 the result is 255, so white blended onto opaque white stays white.
  return r == 4112 ? 4113 : r;
}

// The 256 reciprocals the vector form reads by result alpha.
int32_t gReciprocals[256];

}  // namespace

// May be called any number of times and from several threads: the first call builds, and calls
// arriving meanwhile wait until it is done.
void InitBlendTable() {
  std::call_once(gBlendOnce, [] {
    // The reciprocals come first because the loop below copies them into the entries.
    for (int32_t a = 0; a < 256; ++a) gReciprocals[a] = ReciprocalOf(a);
    for (int32_t dA = 0; dA < 256; ++dA)
      for (int32_t sA = 0; sA < 256; ++sA) {
        // The destination alpha is the high part of the index and the source alpha the low part;
        // BlendRow32Plain looks entries up in the same order.
        TBlendEntry& e = gBlendTable[dA * 256 + sA];
        // For both alphas at 128 this is 255 - 127 × 127 / 255 = 192, and the destination weight
        // below is 128 × 127 / 255 = 63. Both divisions truncate, which the other blenders have to
        // repeat exactly.
        e.Alpha = 255 - ((255 - dA) * (255 - sA)) / 255;
        e.DstWeight = dA * (255 - sA) / 255;
        e.InvAlpha = e.Alpha != 0 ? 1.0f / static_cast<float>(e.Alpha) : 0.0f;
        e.Reciprocal = gReciprocals[e.Alpha];
      }
    gBlendBuilt.store(true, std::memory_order_release);
  });
}

// Does not build the table: the result is null until InitBlendTable has finished once.
const TBlendEntry* BlendTable() { return gBlendBuilt.load(std::memory_order_acquire) ? gBlendTable : nullptr; }
bool BlendTableBuilt() { return gBlendBuilt.load(std::memory_order_acquire); }

void BlendRow32Plain(uint32_t* dest, const uint32_t* source, int32_t count) {
  InitBlendTable();
  for (int32_t i = 0; i < count; ++i) {
    const uint32_t s = source[i], d = dest[i];
    const uint32_t sA = A(s), dA = A(d);
    if (sA == 0) continue;
    // An opaque source hides the destination, and an empty destination has no colour to mix in, so
    // both cases are plain copies.
    if (sA == 255 || dA == 0) {
      dest[i] = s;
      continue;
    }
    const TBlendEntry& e = gBlendTable[dA * 256 + sA];
    uint32_t out = d & 0x00FFFFFF;
    if (e.Alpha != 0) {
      out = 0;
      for (int c = 0; c < 3; ++c) {
        // With both alphas at 128, destination 100 and source 200 the sum is 63 × 100 + 200 × 128
        // = 31900. Times the reciprocal 5461 and shifted by 20 it gives 166.
        const int64_t v = (int64_t{e.DstWeight} * Ch(d, c) + int64_t{Ch(s, c)} * sA) * e.Reciprocal;
        out |= static_cast<uint32_t>((v >> 20) & 0xFF) << (8 * c);
      }
    }
    dest[i] = out | static_cast<uint32_t>(e.Alpha) << 24;
  }
}

namespace {

// x div 255 for 0 <= x <= 65025.
inline uint32_t Div255(uint32_t x) { return (x + 1 + (x >> 8)) >> 8; }

// One pixel of the table's blend with the entry computed on the spot.
inline uint32_t BlendPixelDirect(uint32_t d, uint32_t s) {
  // Takes the same early exits as BlendRow32Plain in the same order. It reads gReciprocals, so
  // InitBlendTable must have run before.
  const uint32_t sA = A(s), dA = A(d);
  if (sA == 0) return d;
  if (sA == 255 || dA == 0) return s;
  // Neither product exceeds 65025, the limit up to which Div255 is exact, so alpha and weight
  // equal the table's.
  const uint32_t alpha = 255 - Div255((255 - dA) * (255 - sA));
  const uint32_t weight = Div255(dA * (255 - sA));
  const uint32_t r = static_cast<uint32_t>(gReciprocals[alpha]);
  uint32_t out = alpha << 24;
  for (int c = 0; c < 3; ++c) {
    const uint32_t v = ((weight * static_cast<uint32_t>(Ch(d, c)) + static_cast<uint32_t>(Ch(s, c)) * sA) * r) >> 20;
    out |= (v & 0xFF) << (8 * c);
  }
  return out;
}

#ifdef ZEL_X86
// x div 255 in every lane, for lanes up to 65025: (x × 32897) shr 23, the
// high half of a 16-bit product shifted by 7.
__attribute__((target("avx2"))) inline __m256i Div255x8(__m256i x) {
  // Each 32-bit lane has an empty upper half, and so has the constant, so the 16-bit multiply
  // leaves the quotient alone in its lane. For 65025 the result is 255.
  return _mm256_srli_epi32(_mm256_mulhi_epu16(x, _mm256_set1_epi32(32897)), 7);
}

// Eight pixels a step: every lane computes the entry of its own pair; lanes
// whose source is transparent keep the destination, opaque sources and empty
// destinations take the source. The reciprocal is the rounded single-precision
// quotient: its error stays below 2^-4 / Alpha, less than the distance
// 1 / (2 Alpha) of any quotient from a half. The products stay below 2^31
// (the weighted sum is at most 255 × (Alpha + 1), the reciprocal about
// 2^20 / Alpha), and every colour comes out at most 255.
__attribute__((target("avx2"))) void BlendRow32AVX2(uint32_t* dest, const uint32_t* source, int32_t count) {
  const __m256i k255 = _mm256_set1_epi32(255);
  const __m256i zero = _mm256_setzero_si256();
  const __m256i one = _mm256_set1_epi32(1);
  const __m256i k4112 = _mm256_set1_epi32(4112);
  const __m256 two20 = _mm256_set1_ps(1048576.0f);
  // Byte c of every pixel into the low byte of its lane.
  const __m256i pick[3] = {
      _mm256_setr_epi8(0, -1, -1, -1, 4, -1, -1, -1, 8, -1, -1, -1, 12, -1, -1, -1, 0, -1, -1, -1, 4, -1, -1, -1, 8,
                       -1, -1, -1, 12, -1, -1, -1),
      _mm256_setr_epi8(1, -1, -1, -1, 5, -1, -1, -1, 9, -1, -1, -1, 13, -1, -1, -1, 1, -1, -1, -1, 5, -1, -1, -1, 9,
                       -1, -1, -1, 13, -1, -1, -1),
      _mm256_setr_epi8(2, -1, -1, -1, 6, -1, -1, -1, 10, -1, -1, -1, 14, -1, -1, -1, 2, -1, -1, -1, 6, -1, -1, -1,
                       10, -1, -1, -1, 14, -1, -1, -1)};
  // Channel-major bytes of four pixels back into pixels.
  const __m256i interleave = _mm256_setr_epi8(0, 4, 8, 12, 1, 5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15, 0, 4, 8, 12, 1,
                                              5, 9, 13, 2, 6, 10, 14, 3, 7, 11, 15);
  int32_t i = 0;
  for (; i + 8 <= count; i += 8) {
    const __m256i s = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(source + i));
    const __m256i sA = _mm256_srli_epi32(s, 24);
    const __m256i skip = _mm256_cmpeq_epi32(sA, zero);
    // With eight transparent source pixels the destination is neither loaded nor stored.
    if (_mm256_movemask_epi8(skip) == -1) continue;
    const __m256i d = _mm256_loadu_si256(reinterpret_cast<const __m256i*>(dest + i));
    const __m256i dA = _mm256_srli_epi32(d, 24);
    const __m256i copy = _mm256_or_si256(_mm256_cmpeq_epi32(sA, k255), _mm256_cmpeq_epi32(dA, zero));
    __m256i out;
    // When each lane either keeps or copies, the arithmetic is left out altogether.
    if (_mm256_movemask_epi8(_mm256_or_si256(skip, copy)) == -1) {
      // A lane can be in both masks, when both alphas are 0. The skip mask decides, just as the
      // scalar form tests sA == 0 first.
      out = _mm256_blendv_epi8(s, d, skip);
    } else {
      const __m256i isA = _mm256_sub_epi32(k255, sA);
      // The products fit 16 bits: 16-bit multiplies of the low halves.
      const __m256i alpha = _mm256_sub_epi32(k255, Div255x8(_mm256_mullo_epi16(_mm256_sub_epi32(k255, dA), isA)));
      const __m256i weight = Div255x8(_mm256_mullo_epi16(dA, isA));
      // Lanes of alpha 0 (skipped ones) give garbage that is thrown away.
      __m256i recip = _mm256_cvtps_epi32(_mm256_div_ps(two20, _mm256_cvtepi32_ps(alpha)));
      // The same step from 4112 to 4113 as in ReciprocalOf; without it the vector and scalar
      // results would differ at alpha 255.
      recip = _mm256_add_epi32(recip, _mm256_and_si256(_mm256_cmpeq_epi32(recip, k4112), one));
      __m256i v[3];
      for (int c = 0; c < 3; ++c) {
        const __m256i dc = _mm256_shuffle_epi8(d, pick[c]);
        const __m256i sc = _mm256_shuffle_epi8(s, pick[c]);
        // Each product is at most 255 × 255 = 65025 and fits the low 16 bits, but the sum is
        // multiplied by the reciprocal next and needs the full 32-bit multiply.
        const __m256i sum = _mm256_add_epi32(_mm256_mullo_epi16(weight, dc), _mm256_mullo_epi16(sc, sA));
        v[c] = _mm256_srli_epi32(_mm256_mullo_epi32(sum, recip), 20);
      }
      // The packs work within each 128-bit half, so pixels 0 to 3 stay in the lower half and 4 to
      // 7 in the upper. Each half then holds four bytes of every channel in turn, with alpha last,
      // which the shuffle sorts back into pixels.
      const __m256i bytes =
          _mm256_packus_epi16(_mm256_packus_epi32(v[0], v[1]), _mm256_packus_epi32(v[2], alpha));
      const __m256i blended = _mm256_shuffle_epi8(bytes, interleave);
      // The copy mask goes first and the skip mask second, so that skip wins in lanes that have
      // both.
      out = _mm256_blendv_epi8(blended, s, copy);
      out = _mm256_blendv_epi8(out, d, skip);
    }
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(dest + i), out);
  }
  // The last count % 8 pixels go through the scalar form.
  for (; i < count; ++i) dest[i] = BlendPixelDirect(dest[i], source[i]);
}

// Asked once at startup rather than for each row.
const bool HasAVX2ForBlend = __builtin_cpu_supports("avx2");
#endif

}  // namespace

void BlendRow32Fast(uint32_t* dest, const uint32_t* source, int32_t count) {
  InitBlendTable();  // the reciprocals
#ifdef ZEL_X86
  // Both routes work out the same alpha, weight and reciprocal for a pixel, so the choice affects
  // speed and not the output.
  if (HasAVX2ForBlend) return BlendRow32AVX2(dest, source, count);
#endif
  for (int32_t i = 0; i < count; ++i) dest[i] = BlendPixelDirect(dest[i], source[i]);
}

void BlendRow32(uint32_t* dest, const uint32_t* source, int32_t count) { BlendRow32Fast(dest, source, count); }

bool AlphaBlit32To32(TSysBitmap* dest, int32_t x, int32_t y, int32_t width, int32_t height, TSysBitmap* source,
                     int32_t sourceX, int32_t sourceY) {
  base::Assert(dest->BytesPerPixel() == 4);
  base::Assert(source->BytesPerPixel() == 4);
  // The far edges are added in 64 bits and capped: x = 10 with a width of INT32_MAX ends at
  // INT32_MAX instead of wrapping to a negative edge.
  const TRect area = Rect(x, y, static_cast<int32_t>(std::min<int64_t>(int64_t{x} + width, INT32_MAX)),
                          static_cast<int32_t>(std::min<int64_t>(int64_t{y} + height, INT32_MAX)));
  TBlitRect r;
  // False tells the caller that clipping left nothing to blend.
  if (!ClipBlit(dest, source, area, Point(sourceX, sourceY), r)) return false;
  InitBlendTable();
  for (int32_t j = 0; j < r.Height; ++j)
    BlendRow32(dest->Row32(r.DestTop + j) + r.DestLeft, source->Row32(r.SourceTop + j) + r.SourceLeft, r.Width);
  return true;
}

// ---- blits ----

void SetAlphaInRect(TSysBitmap* bitmap, const TRect& rect, uint8_t alpha) {
  base::Assert(bitmap->BytesPerPixel() == 4);
  TRect r;
  // The loop below addresses rows and columns directly, so the rectangle has to be cut to the
  // bitmap first.
  if (!IntersectRect(r, rect, Rect(0, 0, bitmap->Width, bitmap->Height))) return;
  const float step = 1.0f / static_cast<float>(r.Bottom - r.Top);
  float fraction = 0;
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    if (!bitmap->Progress(fraction)) return;
    fraction += step;
    // Points at the alpha byte, the fourth of the pixel, and moves on by 4, so the colours stay
    // untouched. Left = 2 starts at byte 11.
    uint8_t* p = bitmap->Row(y) + size_t(r.Left) * 4 + 3;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 4) *p = alpha;
  }
}

// Both sizes go into the clip, and callers read the fields of out only after a true result.
bool ClipBlit(const TBitmap* dest, const TBitmap* source, const TRect& destRect, TPoint sourcePoint, TBlitRect& out) {
  return ClipCopyRects(destRect, sourcePoint, Size(dest->Width, dest->Height), Size(source->Width, source->Height),
                       out.DestLeft, out.DestTop, out.Width, out.Height, out.SourceLeft, out.SourceTop);
}

void AlphaBlit32To24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint sourcePoint) {
  base::Assert(source->BytesPerPixel() == 4);
  base::Assert(dest->BytesPerPixel() == 3);
  AlphaBlitRows32To24(dest, source, destRect, sourcePoint);
}

// Blends on a scale of 256 without the table. At least one alpha must be above 0, or e is 0 and
// the division below fails; AlphaBlitOver32 calls it only with both alphas from 1 to 254. With
// both at 128, e is 192 and f is 341; colours 100 under 200 give (12800 + 128 × 150) × 341 >> 16 =
// 166.
void CompositePixel32(uint32_t& dest, uint32_t source) {
  const int32_t sA = static_cast<int32_t>(A(source)), dA = static_cast<int32_t>(A(dest));
  const int32_t e = dA + sA - ((sA * dA) >> 8);
  const int32_t f = 65536 / e;
  // e can reach 256, for instance 254 + 254 - 252, which would not fit the alpha byte.
  uint32_t out = static_cast<uint32_t>(e >= 256 ? 255 : e) << 24;
  for (int c = 0; c < 3; ++c) {
    const int32_t cd = Ch(dest, c), cs = Ch(source, c);
    const int64_t v = (int64_t{cd * dA + sA * (cs - ((cd * dA) >> 8))} * f) >> 16;
    out |= static_cast<uint32_t>(v & 0xFF) << (8 * c);
  }
  dest = out;
}

// Sorts pixels by their alphas, cheapest case first: transparent sources are skipped, opaque
// sources and empty destinations are copied, opaque destinations get a simple mix, and only the
// rest pays for the division in CompositePixel32.
void AlphaBlitOver32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint sourcePoint) {
  base::Assert(source->BytesPerPixel() == 4);
  base::Assert(dest->BytesPerPixel() == 4);
  TBlitRect r;
  if (!ClipBlit(dest, source, destRect, sourcePoint, r)) return;
  for (int32_t j = 0; j < r.Height; ++j) {
    uint32_t* d = dest->Row32(r.DestTop + j) + r.DestLeft;
    const uint32_t* s = source->Row32(r.SourceTop + j) + r.SourceLeft;
    for (int32_t i = 0; i < r.Width; ++i) {
      const uint32_t sp = s[i];
      const uint32_t sA = A(sp), dA = A(d[i]);
      if (sA == 0) continue;
      if (sA == 255 || dA == 0) {
        d[i] = sp;
      } else if (dA == 255) {
        // An opaque destination stays opaque, so only the colours move toward the source: from 100
        // to 200 at sA = 128 adds 12800 >> 8 = 50 and gives 150.
        uint32_t out = 0xFF000000u;
        for (int c = 0; c < 3; ++c) {
          const int32_t cd = Ch(d[i], c);
          // The arithmetic shift floors: the step is taken downward.
          out |= static_cast<uint32_t>((cd + (((Ch(sp, c) - cd) * static_cast<int32_t>(sA)) >> 8)) & 0xFF)
                 << (8 * c);
        }
        d[i] = out;
      } else {
        CompositePixel32(d[i], sp);
      }
    }
  }
}

// ---- masks and looks ----

namespace {

// row(y) for the rows first … end - 1, the bitmap's progress asked before
// each (the fraction growing by 1 / count); false at the first false answer
// of either.
template <class F>
bool RowsWithProgress(TSysBitmap* b, int32_t first, int32_t end, F row) {
  // An empty range must not divide by zero; it calls neither Progress nor row and counts as a
  // success.
  const float step = end > first ? 1.0f / static_cast<float>(end - first) : 0;
  float fraction = 0;
  for (int32_t y = first; y < end; ++y) {
    if (!b->Progress(fraction)) return false;
    fraction += step;
    if (!row(y)) return false;
  }
  return true;
}

inline bool GrayPixel(int32_t r, int32_t g, int32_t b) {
  // Channels may differ by up to 2 and still count as gray: 100, 102, 101 passes, 100, 103, 101
  // does not.
  return std::abs(r - g) < 3 && std::abs(r - b) < 3 && std::abs(g - b) < 3;
}

// Alpha max(R, G, B, 1) with MaskColor or the colours divided by it.
inline void BrightnessPixel(uint8_t* out, int32_t b, int32_t g, int32_t r, bool maskColor) {
  // The 1 keeps the divisions below from dividing by zero and gives black pixels alpha 1 instead
  // of 0. The channels arrive by value, so out may be the very pixel they came from.
  const int32_t a = std::max({r, g, b, 1});
  if (maskColor) {
    out[0] = MaskColor.Blue, out[1] = MaskColor.Green, out[2] = MaskColor.Red;
  } else {
    // Scales the brightest channel to 255 while alpha takes over the brightness: red 200, green
    // 100, blue 50 become 255, 127, 63 with alpha 200.
    out[0] = static_cast<uint8_t>(b * 255 / a);
    out[1] = static_cast<uint8_t>(g * 255 / a);
    out[2] = static_cast<uint8_t>(r * 255 / a);
  }
  out[3] = static_cast<uint8_t>(a);
}

}  // namespace

// Needs two passes, because whether MaskColor replaces the colours depends on the whole picture: a
// single pixel that is not gray makes all pixels keep their own hue. Each pass takes half of the
// progress range.
void MaskFromBrightness24(TSysBitmap* source, TSysBitmap* dest) {
  base::Assert(source->PixelFormat == PixelFormatR8G8B8);
  base::Assert(dest->PixelFormat == PixelFormatA8R8G8B8);
  base::Assert(source->Width == dest->Width && source->Height == dest->Height);
  const int32_t W = source->Width, H = source->Height;
  const float step = H > 0 ? 0.5f / static_cast<float>(H) : 0;
  float fraction = 0;
  bool gray = true;
  for (int32_t y = 0; y < H; ++y) {
    if (!source->Progress(fraction)) return;
    fraction += step;
    const uint8_t* s = source->Row(y);
    // Once a coloured pixel is found the remaining rows are no longer examined, but they still
    // report their progress.
    for (int32_t x = 0; x < W && gray; ++x, s += 3) gray = GrayPixel(s[2], s[1], s[0]);
  }
  fraction = 0.5f;
  for (int32_t y = 0; y < H; ++y) {
    if (!source->Progress(fraction)) return;
    fraction += step;
    const uint8_t* s = source->Row(y);
    uint8_t* d = dest->Row(y);
    for (int32_t x = 0; x < W; ++x, s += 3, d += 4) BrightnessPixel(d, s[0], s[1], s[2], gray);
  }
  source->Progress(1);
}

// Works in place and leaves the choice of MaskColor to the caller instead of testing for gray. The
// old alpha is overwritten without being read.
void MaskFromBrightness32(TSysBitmap* bitmap, bool useMaskColor) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  const bool done = RowsWithProgress(bitmap, 0, bitmap->Height, [&](int32_t y) {
    uint8_t* p = bitmap->Row(y);
    for (int32_t x = 0; x < bitmap->Width; ++x, p += 4) BrightnessPixel(p, p[0], p[1], p[2], useMaskColor);
    return true;
  });
  if (done) bitmap->Progress(1);
}

// True when the alpha is 0 throughout or 255 throughout; a mixture of the two is false. After a
// partial alpha or a stop by Progress, gray speaks only for the pixels seen until then. An empty
// bitmap gives true for both.
bool IsAlphaUnused(TSysBitmap* bitmap, bool& gray) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  gray = true;
  bool allZero = true, allOpaque = true;
  // A partial alpha ends the walk at once: false.
  const bool done = RowsWithProgress(bitmap, 0, bitmap->Height, [&](int32_t y) {
    const uint8_t* p = bitmap->Row(y);
    for (int32_t x = 0; x < bitmap->Width; ++x, p += 4) {
      const uint8_t a = p[3];
      if (a != 0 && a != 255) return false;
      if (a != 0) allZero = false;
      if (a != 255) allOpaque = false;
      if (gray && !GrayPixel(p[2], p[1], p[0])) gray = false;
    }
    return true;
  });
  return done && (allZero || allOpaque);
}

// Compares colours without their alpha and passes over fully transparent pixels, so a bitmap with
// no visible pixel counts as a single colour. A false answer from Progress also returns false.
bool IsSingleColor(TSysBitmap* bitmap) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  bool first = true;
  uint32_t color = 0;
  return RowsWithProgress(bitmap, 0, bitmap->Height, [&](int32_t y) {
    const uint32_t* p = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width; ++x) {
      if (A(p[x]) == 0) continue;
      const uint32_t c = p[x] & 0x00FFFFFF;
      // The first visible pixel sets the colour that the others are compared with, across row
      // borders too.
      if (first) {
        color = c;
        first = false;
      } else if (c != color) {
        return false;
      }
    }
    return true;
  });
}

// Replaces the colours and keeps each pixel's alpha, so the shape of the image survives.
void FillMaskColor(TSysBitmap* bitmap) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  const bool done = RowsWithProgress(bitmap, 0, bitmap->Height, [&](int32_t y) {
    uint8_t* p = bitmap->Row(y);
    for (int32_t x = 0; x < bitmap->Width; ++x, p += 4)
      p[0] = MaskColor.Blue, p[1] = MaskColor.Green, p[2] = MaskColor.Red;
    return true;
  });
  if (done) bitmap->Progress(1);
}

namespace {
void GrayLook(TSysBitmap* bitmap, bool disabled) {
  // Null and other pixel sizes are left alone without an assert, unlike in the mask functions
  // above.
  if (bitmap == nullptr || bitmap->BytesPerPixel() != 4) return;
  for (int32_t y = 0; y < bitmap->Height; ++y) {
    uint8_t* p = bitmap->Row(y);
    for (int32_t x = 0; x < bitmap->Width; ++x, p += 4) {
      // A plain mean of the three channels, rounded down: 30, 60, 90 becomes 60.
      const uint8_t g = static_cast<uint8_t>((p[0] + p[1] + p[2]) / 3);
      p[0] = p[1] = p[2] = g;
      // Leaves a quarter of the alpha, so 255 becomes 63 and the image looks faded.
      if (disabled) p[3] = static_cast<uint8_t>(p[3] >> 2);
    }
  }
}
}  // namespace

void GrayBitmap32(TSysBitmap* bitmap) { GrayLook(bitmap, false); }
void DisabledBitmap32(TSysBitmap* bitmap) { GrayLook(bitmap, true); }

// ---- tiling ----

namespace {
// The offset brought into one tile: a negative one once more than a tile
// away is first taken modulo the tile.
int64_t ReduceOffset(int64_t o, int64_t t) {
  // For a tile of 10, -3 becomes 7 and -25 becomes first -5 and then 5. The tile size must be
  // above 0.
  if (o < 0) {
    if (-o > t) o %= t;
    o += t;
  }
  // The result lies from 0 to t with both ends included, so an offset of 10 for a tile of 10 stays
  // 10. TileBitmap32 starts one tile earlier and can use either end.
  if (o > t) o %= t;
  return o;
}

TRect Rect64(int64_t l, int64_t t, int64_t r, int64_t b) {
  // Edges are computed in 64 bits and capped here, so tiles near the 32-bit limits do not wrap
  // around.
  auto c = [](int64_t v) { return static_cast<int32_t>(std::clamp<int64_t>(v, INT32_MIN, INT32_MAX)); };
  return Rect(c(l), c(t), c(r), c(b));
}
}  // namespace

void TileBitmap32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, TPoint offset,
                  const TRect& sourceRect) {
  base::Assert(dest->BytesPerPixel() == 4);
  base::Assert(source->BytesPerPixel() == 4);
  const int64_t tw = int64_t{sourceRect.Right} - sourceRect.Left, th = int64_t{sourceRect.Bottom} - sourceRect.Top;
  // Also protects the modulo and the divisions below from a zero tile size.
  if (tw <= 0 || th <= 0) return;
  // Only the tiles that meet the destination bitmap matter.
  TRect area;
  if (!IntersectRect(area, destRect, Rect(0, 0, dest->Width, dest->Height))) return;
  const int64_t ox = ReduceOffset(offset.X, tw), oy = ReduceOffset(offset.Y, th);
  // Starting a tile before the offset covers the strip between the rectangle's edge and the first
  // whole tile.
  int64_t y0 = int64_t{destRect.Top} + oy - th, x0 = int64_t{destRect.Left} + ox - tw;
  // Skip whole tiles before the visible area, keeping the grid.
  if (y0 + th <= area.Top) y0 += (area.Top - y0) / th * th;
  if (x0 + tw <= area.Left) x0 += (area.Left - x0) / tw * tw;
  for (int64_t y = y0; y < destRect.Bottom && y < area.Bottom; y += th)
    for (int64_t x = x0; x < destRect.Right && x < area.Right; x += tw) {
      TRect r;
      if (!IntersectRect(r, Rect64(x, y, x + tw, y + th), destRect)) continue;
      // A tile cut at its left or top is read from further inside by the same amount: one at x =
      // -5 cut to 0 starts 5 columns into sourceRect.
      dest->CopyRect(r, source,
                     Point(static_cast<int32_t>(sourceRect.Left + (r.Left - x)),
                           static_cast<int32_t>(sourceRect.Top + (r.Top - y))));
    }
}

void TileBitmapClipped(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& clip,
                       const TRect& sourceRect) {
  TRect r;
  if (!IntersectRect(r, destRect, clip)) return;
  // The offset is zero or negative and ties the pattern to destRect, not to the clip. With
  // destRect.Left = 10, a clip from 25 and tiles of 10 it is -15, which puts a tile at 20, still
  // on the grid 10, 20, 30.
  TileBitmap32(dest, source, r, Point(destRect.Left - r.Left, destRect.Top - r.Top), sourceRect);
}

// The first cell of a grid that starts at the origin, relative to the
// rectangle's edge: c is the origin's edge minus the rectangle's (an origin
// right of the edge gives c > 0, and then a whole cell to the left when c is a
// multiple of the cell).
int64_t FirstTileOffset(int64_t c, int64_t w) {
  // With a cell of 10, c = 3 gives -7, c = 10 gives -10, c = -4 stays -4 and c = -25 gives -5. The
  // result is never above 0, so the first cell starts at or before the edge. The cell size must be
  // above 0.
  if (c > 0) return c - w * (c / w + 1);
  if (c < 0 && (-c) / w > 0) return -((-c) % w);
  return c;
}

void DrawImageTiled(TSysBitmap* dest, const TRect& rect, TImage* image, bool forceCopy, const TRect& origin) {
  if (image == nullptr || IsRectEmpty(rect)) return;
  const int64_t w = image->Params().Width, h = image->Params().Height;
  if (w <= 0 || h <= 0) return;
  TRect area;
  if (!IntersectRect(area, rect, Rect(0, 0, dest->Width, dest->Height))) return;

  TPixelFormat* format = image->Params().PixelFormat;
  // An image without a known format, or with one that has no alpha, is copied, as there is nothing
  // to blend.
  const bool copy = forceCopy || format == nullptr || !format->HasAlpha;
  TBitmap* tile = nullptr;
  TSysBitmap* work = dest;
  base::TOwned<TSysBitmap> copyOfDest;
  bool over = false;
  if (copy) {
    tile = image->Store()->GetMipLevel(0, dest->PixelFormat, nullptr);
  } else {
    // The blend functions read rows of four-byte pixels, so this path asks for that format and a
    // TSysBitmap, while the copy path asks for the destination's own format.
    tile = image->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, TSysBitmap::StaticClass());
    over = dest->PixelFormat->HasAlpha;
    TPixelFormat* working = over ? PixelFormatA8R8G8B8 : PixelFormatR8G8B8;
    // The blends write only the two working formats. A destination in another format is converted
    // into a temporary bitmap, blended there and converted back at the end.
    if (dest->PixelFormat != working) {
      copyOfDest = CreateSysBitmapOfSize(Size(dest->Width, dest->Height), working);
      copyOfDest->Assign(dest);
      work = copyOfDest.get();
    }
  }
  // Leaving here does not touch the destination, since the temporary bitmap is assigned back only
  // after the cells are drawn.
  if (tile == nullptr) return;
  auto* sysTile = dynamic_cast<TSysBitmap*>(tile);
  if (!copy && sysTile == nullptr) return;

  ForEachTileCell(rect, area, origin, w, h, [&](const TRect& cell, TPoint at) {
    if (copy) work->CopyRect(cell, tile, at);
    else if (over) AlphaBlitOver32(work, sysTile, cell, at);
    else AlphaBlit32To24(work, sysTile, cell, at);
  });
  // Copies back the whole bitmap, not just the drawn area.
  if (copyOfDest) dest->Assign(copyOfDest.get());
}

void DrawImageFrame(TSysBitmap* dest, const TRect& frame, TImage* image, const TRect& clip) {
  const int32_t x = frame.Left, y = frame.Top;
  const int64_t w = int64_t{frame.Right} - frame.Left, h = int64_t{frame.Bottom} - frame.Top;
  // Four strips one pixel thick. The right strip starts below the top one, and the bottom strip
  // leaves out both corners, which the left and right strips already cover.
  const TRect edges[4] = {Rect64(x, y, x + w, y + 1), Rect64(x, y, x + 1, y + h),
                          Rect64(x + w - 1, y + 1, x + w, y + h), Rect64(x + 1, y + h - 1, x + w - 1, y + h)};
  for (const TRect& e : edges) {
    TRect r;
    // Each strip is drawn with the frame as the origin, so the pattern is placed from the frame's
    // corner and not from the strip or the clip.
    if (IntersectRect(r, e, clip)) DrawImageTiled(dest, r, image, false, frame);
  }
}

}  // namespace zel::imaging
