/*
 * Resizes four-byte pixel images by linear interpolation, with the first and last pixels of both
 * images aligned. Pass finds the two source rows around each destination row, blends them into a
 * buffer, and lets a row procedure stretch the result using a table of column positions and
 * fractions. Fractions run from 0 to 256, so the shift by 8 can give the second value exactly. The
 * SSE2 loops and the plain ones produce the same bytes, and the plain ones also finish the pixels
 * left over from groups of four.
 */
#include "imaging/SysBilinearUtils.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "imaging/SysBitmapAlphaUtils.h"

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace zel::imaging {

// Rounds up to whole bytes: 24 gives 3, 25 and 32 give 4.
int32_t BytesPerPixelOf(int32_t bits) { return (bits - 1) / 8 + 1; }

// Takes row addresses, not pixels, so the result is usable only while the bitmap keeps its pixel
// memory.
TBitmapParams GetBitmapParams(TSysBitmap* bitmap) {
  TBitmapParams p;
  p.Width = bitmap->Width;
  p.Height = bitmap->Height;
  p.BitsPerPixel = bitmap->PixelFormat->BitsPerPixel;
  p.ScanLines = bitmap->ScanLines;
  return p;
}

void AllocBitmapParams(int32_t width, int32_t height, int32_t bitsPerPixel, std::vector<uint8_t>& buffer,
                       TBitmapParams& params) {
  base::Assert(width >= 0 && height >= 0 && bitsPerPixel >= 1);
  const size_t bpp = static_cast<size_t>(BytesPerPixelOf(bitsPerPixel));
  const size_t rowBytes = static_cast<size_t>(width) * bpp;
  // The rows point into this buffer, so the caller must keep it alive and unresized as long as
  // params is used. Rows are packed without padding: 3 pixels of 24 bits take 9 bytes.
  buffer.assign(rowBytes * static_cast<size_t>(height), 0);
  params.Width = width;
  params.Height = height;
  params.BitsPerPixel = bitsPerPixel;
  params.ScanLines.resize(static_cast<size_t>(height));
  for (int32_t i = 0; i < height; ++i) params.ScanLines[static_cast<size_t>(i)] = buffer.data() + rowBytes * i;
}

// Reads the pixel after Index even when Frac is 0, so that memory must be readable. The shift
// rounds down: from 10 to 13 at 128 gives 10 + 1, from 13 to 10 gives 13 - 2, both 11.
void LerpRow32Plain(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t, int32_t destWidth) {
  for (int32_t k = 0; k < destWidth; ++k) {
    const uint8_t* a = source + size_t{4} * table[k].Index;
    const int32_t f = table[k].Frac;
    for (int c = 0; c < 4; ++c) dest[4 * k + c] = static_cast<uint8_t>(a[c] + (((a[4 + c] - a[c]) * f) >> 8));
  }
}

void LerpRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry* table, int32_t tableHigh,
               int32_t destWidth) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Two destination pixels per lane set: a and b of each side by side, the
  // low 16 bits of (b - a) × f shifted as unsigned, added to a with wrap-around
  // (exact, as in the row blend).
  auto pair = [&](int32_t j) {
    const __m128i ab0 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + size_t{4} * table[j].Index));
    const __m128i ab1 = _mm_loadl_epi64(reinterpret_cast<const __m128i*>(source + size_t{4} * table[j + 1].Index));
    const __m128i x = _mm_unpacklo_epi32(ab0, ab1);  // a0 a1 b0 b1
    const short f0 = static_cast<short>(table[j].Frac), f1 = static_cast<short>(table[j + 1].Frac);
    const __m128i f = _mm_set_epi16(f1, f1, f1, f1, f0, f0, f0, f0);
    const __m128i d = _mm_sub_epi16(_mm_unpackhi_epi8(x, zero), _mm_unpacklo_epi8(x, zero));
    // Only bits 8 to 15 of the product matter. For a = 13, b = 10, f = 128 the product -384 is
    // 65152 as unsigned, shifted 254, and 13 + 254 wraps to 11, as in the plain loop.
    const __m128i q = _mm_srli_epi16(_mm_mullo_epi16(d, f), 8);
    return _mm_add_epi8(_mm_packus_epi16(q, zero), x);  // low 8 bytes: the two pixels
  };
  for (; k + 4 <= destWidth; k += 4) {
    const __m128i p01 = pair(k), p23 = pair(k + 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + size_t{4} * k), _mm_unpacklo_epi64(p01, p23));
  }
#endif
  // Only dest and table move on; Index counts from the start of the source row.
  if (k < destWidth) LerpRow32Plain(dest + size_t{4} * k, source, table + k, tableHigh - k, destWidth - k);
}

// Used for equal widths, where each column maps to itself and the table is not needed.
void CopyRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry*, int32_t, int32_t destWidth) {
  if (destWidth > 0) std::memmove(dest, source, size_t{4} * static_cast<size_t>(destWidth));
}

void FillRow32(uint8_t* dest, const uint8_t* source, const TBilinearEntry*, int32_t, int32_t destWidth) {
  uint32_t v;
  std::memcpy(&v, source, 4);
  for (int32_t k = 0; k < destWidth; ++k) std::memcpy(dest + size_t{4} * k, &v, 4);
}

// Column c reads position c × (S - 1) / (D - 1). For D = 5 and S = 3, column 1 lies at 0.5 and
// gets index 0, fraction 128; the last gets index 1, fraction 256. With S = 1 all entries stay at
// index 0, fraction 0.
void BuildBilinearTable(std::vector<TBilinearEntry>& table, int32_t destWidth, int32_t sourceWidth) {
  table.assign(static_cast<size_t>(std::max(destWidth, 0)), {});
  const int32_t D = destWidth, S = sourceWidth;
  for (int32_t c = 0; c < D; ++c) {
    const double x = D < 2 ? 0.0 : static_cast<double>(c) * (S - 1) / (D - 1);
    const double t = std::trunc(x);
    table[static_cast<size_t>(c)] = {static_cast<uint32_t>(t), static_cast<uint16_t>(std::nearbyint((x - t) * 256))};
  }
  // The last column reads column S - 1 as the "next" of S - 2, never past it.
  if (S > 1 && D > 0) table[static_cast<size_t>(D - 1)] = {static_cast<uint32_t>(S - 2), 256};
}

namespace {

// For a shrinking width: the vertical blend of rows base and next (factor g)
// taken only at the columns the table reads, then the horizontal lerp. Per
// byte the same floor arithmetic as BlendRowHook followed by LerpRow32.
void BlendLerpRow32(uint8_t* dest, const uint8_t* base, const uint8_t* next, const TBilinearEntry* table,
                    int32_t destWidth, int32_t g) {
  int32_t k = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // The 16-bit sum can carry past the byte, as in 13 + 254 = 267; the mask brings it back to 11.
  // Without it the pack would saturate to 255.
  const __m128i low = _mm_set1_epi16(0xFF);
  const __m128i gv = _mm_set1_epi16(static_cast<short>(g));
  auto blend = [&](__m128i b, __m128i s, __m128i f) {
    return _mm_and_si128(_mm_add_epi16(b, _mm_srli_epi16(_mm_mullo_epi16(_mm_sub_epi16(s, b), f), 8)), low);
  };
  auto pair = [&](int32_t j) {
    const size_t i0 = size_t{4} * table[j].Index, i1 = size_t{4} * table[j + 1].Index;
    const __m128i x0 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i0)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(base + i1)));
    const __m128i x1 = _mm_unpacklo_epi32(_mm_loadl_epi64(reinterpret_cast<const __m128i*>(next + i0)),
                                          _mm_loadl_epi64(reinterpret_cast<const __m128i*>(next + i1)));
    // Rows are blended before columns, as in the buffered route; both steps round down, so
    // swapping them could change results.
    const __m128i a = blend(_mm_unpacklo_epi8(x0, zero), _mm_unpacklo_epi8(x1, zero), gv);  // a0 a1
    const __m128i b = blend(_mm_unpackhi_epi8(x0, zero), _mm_unpackhi_epi8(x1, zero), gv);  // b0 b1
    const short f0 = static_cast<short>(table[j].Frac), f1 = static_cast<short>(table[j + 1].Frac);
    return blend(a, b, _mm_set_epi16(f1, f1, f1, f1, f0, f0, f0, f0));
  };
  for (; k + 4 <= destWidth; k += 4) {
    const __m128i v = _mm_packus_epi16(pair(k), pair(k + 2));
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + size_t{4} * k), v);
  }
#endif
  for (; k < destWidth; ++k) {
    const size_t i = size_t{4} * table[k].Index;
    const int32_t f = table[k].Frac;
    for (int c = 0; c < 4; ++c) {
      const int32_t a = base[i + c] + (((next[i + c] - base[i + c]) * g) >> 8);
      const int32_t b = base[i + 4 + c] + (((next[i + 4 + c] - base[i + 4 + c]) * g) >> 8);
      dest[size_t{4} * k + c] = static_cast<uint8_t>(a + (((b - a) * f) >> 8));
    }
  }
}

void Pass(const TBitmapParams& d, const TBitmapParams& s, TBilinearRowProc proc, TBilinearParams& p) {
  if (d.Width <= 0 || d.Height <= 0 || s.Width <= 0 || s.Height <= 0) return;
  p.RowProc = proc;
  const int32_t n = BytesPerPixelOf(s.BitsPerPixel) * s.Width;
  // A source one pixel wide gets room for a second one, because LerpRow32 loads the following
  // pixel even at fraction 0.
  const size_t need = static_cast<size_t>(n) * (s.Width == 1 ? 2 : 1);
  if (p.Buffer.size() < need) p.Buffer.resize(need, 0);
  // The table depends on the two widths alone, so it is kept in p and rebuilt only when one of
  // them changes.
  if (p.Table.empty() || p.DestWidth != d.Width || p.SourceWidth != s.Width) {
    BuildBilinearTable(p.Table, d.Width, s.Width);
    p.DestWidth = d.Width;
    p.SourceWidth = s.Width;
  }
  const int32_t high = static_cast<int32_t>(p.Table.size()) - 1;
  const double e = d.Height < 2 ? 0.0 : static_cast<double>(s.Height - 1) / (d.Height - 1);
  for (int32_t i = 0; i < d.Height; ++i) {
    uint8_t* out = d.ScanLines[static_cast<size_t>(i)];
    // With a single source row, the first turn leaves it in the buffer and the other rows are made
    // from that.
    if (i > 0 && s.Height < 2) {
      p.RowProc(out, p.Buffer.data(), p.Table.data(), high, d.Width);
      continue;
    }
    const double y = e * i;
    const double t = std::trunc(y);
    // Guards against e × i rounding to beyond the last row. If it rounds just below a whole number
    // instead, g becomes 256 and the next row counts in full.
    const int32_t index = std::min(static_cast<int32_t>(t), s.Height - 1);
    const int32_t g = static_cast<int32_t>(std::nearbyint((y - t) * 256));
    const int32_t next = index + 1 < s.Height ? index + 1 : index;
    // When shrinking, many source columns are never read, so blending the entire row first would
    // be wasted work. A width above 1 is required because the pixel after Index is read from the
    // source rows themselves.
    if (g > 0 && proc == LerpRow32 && d.Width < s.Width && s.Width > 1) {
      BlendLerpRow32(out, s.ScanLines[static_cast<size_t>(index)], s.ScanLines[static_cast<size_t>(next)],
                     p.Table.data(), d.Width, g);
    } else if (g > 0 || s.Height == 1 || s.Width == 1) {
      // Also taken at g = 0 for a source one row high, since later rows reuse the buffer, and for
      // one a pixel wide, since only the buffer has the spare pixel.
      BlendRowHook(p.Buffer.data(), s.ScanLines[static_cast<size_t>(next)], s.ScanLines[static_cast<size_t>(index)],
                   n, g);
      p.RowProc(out, p.Buffer.data(), p.Table.data(), high, d.Width);
    } else {
      p.RowProc(out, s.ScanLines[static_cast<size_t>(index)], p.Table.data(), high, d.Width);
    }
  }
}

}  // namespace

void BilinearResize32(const TBitmapParams& dest, const TBitmapParams& source) {
  // 25 to 32 bits all mean four bytes a pixel, which the row procedures assume.
  base::Assert(dest.BitsPerPixel >= 25 && dest.BitsPerPixel <= 32);
  base::Assert(source.BitsPerPixel >= 25 && source.BitsPerPixel <= 32);
  TBilinearParams p;
  // A one-row source is stretched sideways once into a temporary line, which is then copied to all
  // destination rows. The second Pass sees other widths in general and rebuilds the table in p as
  // needed.
  if (source.Height == 1) {
    std::vector<uint8_t> buffer;
    TBitmapParams line;
    AllocBitmapParams(dest.Width, 1, 32, buffer, line);
    Pass(line, source, LerpRow32, p);
    Pass(dest, line, CopyRow32, p);
    return;
  }
  // Equal widths are tested first, so a one-pixel source going to one pixel is copied, not filled.
  TBilinearRowProc proc = dest.Width == source.Width ? CopyRow32 : (source.Width == 1 ? FillRow32 : LerpRow32);
  Pass(dest, source, proc, p);
}

}  // namespace zel::imaging
