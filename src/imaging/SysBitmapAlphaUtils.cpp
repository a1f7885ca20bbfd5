/*
 * Recovers straight colours and alpha in 32-bit pixels, and blends byte rows by a factor. The
 * colour routines work in place and share one table of reciprocals, which each of them makes sure
 * is built before dividing by alpha. NormalizeAlphaBitmap scans first and lets the result decide
 * between filling, unpremultiplying and leaving the pixels alone. The blend has a plain and a
 * vector form with equal results; callers go through BlendRowHook, which SysBitmapAlphaUtilsInit
 * sets.
 */
#include "imaging/SysBitmapAlphaUtils.h"

#include <algorithm>
#include <cstring>
#include <mutex>

#include "app/winCPUInfo.h"
#include "base/qzExceptions.h"

#if defined(__x86_64__) || defined(__i386__)
#include <emmintrin.h>
#define ZEL_X86 1
#endif

namespace zel::imaging {

int32_t AlphaDivTable[256];

void InitAlphaDivTable() {
  // Loaders on several threads may be first: build it exactly once.
  static std::once_flag once;
  std::call_once(once, [] {
    AlphaDivTable[0] = 256;
    // 65280 is 255 × 256, so c × entry >> 8 approximates c × 255 / a without a division per
    // channel. For a = 128 the entry is 510, and c = 64 gives 32640 >> 8 = 127.
    for (int32_t a = 1; a < 256; ++a) AlphaDivTable[a] = 65280 / a;
  });
}

namespace {
inline uint8_t B(uint32_t v, int i) { return static_cast<uint8_t>(v >> (8 * i)); }
}  // namespace

void AlphaFromBlackWhite(TSysBitmap* black, TSysBitmap* white, int32_t width, int32_t height, uint32_t fill) {
  base::Assert(black->PixelFormat == PixelFormatA8R8G8B8);
  base::Assert(white->PixelFormat == PixelFormatR8G8B8);
  InitAlphaDivTable();
  width = std::min({width, black->Width, white->Width});
  height = std::min({height, black->Height, white->Height});
  for (int32_t y = 0; y < height; ++y) {
    // The result replaces the black render; the white one is only read, at 3 bytes a pixel.
    uint32_t* k = black->Row32(y);
    const uint8_t* w = white->Row(y);
    for (int32_t x = 0; x < width; ++x) {
      const uint32_t p = k[x];
      const int32_t bk = B(p, 0), gk = B(p, 1), rk = B(p, 2);
      const int32_t bw = w[3 * x], gw = w[3 * x + 1], rw = w[3 * x + 2];
      // Over black a channel shows c × a, over white the same plus 255 - a, so black - white + 255
      // is the alpha. Black 64 and white 191 give 128, and the colour comes back as 127. Where the
      // channels disagree, the largest alpha wins.
      const int32_t a = std::max({gk - gw + 255, rk - rw + 255, bk - bw + 255});
      if (a >= 255) {
        k[x] = p | 0xFF000000u;
      } else if (a < 1) {
        k[x] = fill;
      } else {
        const uint32_t m = static_cast<uint32_t>(AlphaDivTable[a]);
        // Colours above 255 wrap, as the byte store does.
        k[x] = ((bk * m >> 8) & 0xFF) | (((gk * m >> 8) & 0xFF) << 8) | (((rk * m >> 8) & 0xFF) << 16) |
               (static_cast<uint32_t>(a) << 24);
      }
    }
  }
}

void AlphaFromBlackWhiteBitmaps(TSysBitmap* black, TSysBitmap* white, uint32_t fill) {
  AlphaFromBlackWhite(black, white, black->Width, black->Height, fill);
}

void UnpremultiplyAlpha(TSysBitmap* bitmap, uint32_t fill) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  InitAlphaDivTable();
  for (int32_t y = 0; y < bitmap->Height; ++y) {
    uint32_t* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width; ++x) {
      const uint32_t p = row[x];
      const uint32_t a = p >> 24;
      // With alpha 0 no colour can be recovered, so the pixel becomes fill. Alpha 255 needs no
      // change.
      if (a == 0) row[x] = fill;
      else if (a != 255) {
        // A colour no greater than its alpha stays within 255. A greater one wraps: 200 at alpha
        // 100 gives 200 × 652 >> 8 = 509, stored as 253.
        const uint32_t m = static_cast<uint32_t>(AlphaDivTable[a]);
        row[x] = ((B(p, 0) * m >> 8) & 0xFF) | (((B(p, 1) * m >> 8) & 0xFF) << 8) |
                 (((B(p, 2) * m >> 8) & 0xFF) << 16) | (a << 24);
      }
    }
  }
}

bool ScanAlpha(TSysBitmap* bitmap, bool& allZero) {
  base::Assert(bitmap->PixelFormat == PixelFormatA8R8G8B8);
  allZero = true;
  for (int32_t y = 0; y < bitmap->Height; ++y) {
    const uint32_t* row = bitmap->Row32(y);
    for (int32_t x = 0; x < bitmap->Width; ++x) {
      // This test stands before the return, so allZero is already false when a pixel with alpha
      // ends the scan. A bitmap without pixels yields allZero true and the answer false.
      if (row[x] != 0) allZero = false;
      if ((row[x] >> 24) != 0) return true;
    }
  }
  return false;
}

bool NormalizeAlphaBitmap(TSysBitmap* bitmap, uint32_t fill) {
  bool allZero = false;
  const bool alpha = ScanAlpha(bitmap, allZero);
  // Tested first, because an all-zero bitmap also has no alpha and would otherwise count as opaque
  // colours. Those, with alpha 0 throughout but some colour, are left untouched and answered with
  // false.
  if (allZero) {
    bitmap->FillRect(Rect(0, 0, bitmap->Width, bitmap->Height), fill);
    return true;
  }
  if (alpha) {
    UnpremultiplyAlpha(bitmap, fill);
    return true;
  }
  return false;
}

// ---- the row blend ----

void BlendRow(uint8_t* dest, const uint8_t* source, const uint8_t* base, int32_t count, int32_t factor) {
  const uint32_t f = static_cast<uint32_t>(factor);
  int32_t k = 0;
  for (; k + 4 <= count; k += 4) {
    uint32_t s, b;
    std::memcpy(&s, source + k, 4);
    std::memcpy(&b, base + k, 4);
    // Two 8-bit lanes in each half-word; wrap-around keeps each lane exact.
    const uint32_t s0 = s & 0x00FF00FF, b0 = b & 0x00FF00FF;
    const uint32_t s1 = (s >> 8) & 0x00FF00FF, b1 = (b >> 8) & 0x00FF00FF;
    // A negative difference in the low lane borrows from the upper one; adding b0 carries the same
    // amount back, so the upper lane comes out right. The mask then drops what spilled between the
    // lanes.
    const uint32_t l0 = (b0 + ((f * (s0 - b0)) >> 8)) & 0x00FF00FF;
    const uint32_t l1 = (b1 + ((f * (s1 - b1)) >> 8)) & 0x00FF00FF;
    const uint32_t d = l0 | (l1 << 8);
    std::memcpy(dest + k, &d, 4);
  }
  // Takes the last one to three bytes, or the whole row when count is below 4.
  for (; k < count; ++k) {
    const int32_t b = base[k];
    // Floor division: an arithmetic shift of the signed product.
    dest[k] = static_cast<uint8_t>(b + (((source[k] - b) * factor) >> 8));
  }
}

void BlendRowMMX(uint8_t* dest, const uint8_t* source, const uint8_t* base, int32_t count, int32_t factor) {
  int32_t k = 0;
#ifdef ZEL_X86
  // Factor 256 still fits a 16-bit lane, so the full range of factors works.
  const __m128i f = _mm_set1_epi16(static_cast<short>(factor));
  const __m128i zero = _mm_setzero_si128();
  for (; k + 16 <= count; k += 16) {
    const __m128i s = _mm_loadu_si128(reinterpret_cast<const __m128i*>(source + k));
    const __m128i b = _mm_loadu_si128(reinterpret_cast<const __m128i*>(base + k));
    // Low 16 bits of (s - b) × f, shifted as unsigned: the low byte of the
    // floor quotient, which plus the base (wrapping) is exact.
    const __m128i lo = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpacklo_epi8(s, zero), _mm_unpacklo_epi8(b, zero)), f), 8);
    const __m128i hi = _mm_srli_epi16(
        _mm_mullo_epi16(_mm_sub_epi16(_mm_unpackhi_epi8(s, zero), _mm_unpackhi_epi8(b, zero)), f), 8);
    // For source 100, base 200 and factor 128 the product -12800 reads as 52736, shifted 206, and
    // 206 + 200 wraps to 150. The shifted words are at most 255, so the saturating pack changes
    // nothing.
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + k), _mm_add_epi8(_mm_packus_epi16(lo, hi), b));
  }
#endif
  for (; k < count; ++k) {
    const int32_t b = base[k];
    dest[k] = static_cast<uint8_t>(b + (((source[k] - b) * factor) >> 8));
  }
}

// Starts with the plain form, so blending works before SysBitmapAlphaUtilsInit has run.
TBlendRowProc BlendRowHook = BlendRow;

bool ProcessorHasMMX() {
#ifdef ZEL_X86
  // The processor record of the framework (read at its start-up); the vector
  // form's lanes are SSE2 ones here.
  const uint8_t features = app::CPUInfo().Features;
  // Both bits are required, since BlendRowMMX uses SSE2 instructions despite its name.
  return (features & app::CPU_MMX) != 0 && (features & app::CPU_SSE2) != 0;
#else
  return false;
#endif
}

void SysBitmapAlphaUtilsInit() { BlendRowHook = ProcessorHasMMX() ? BlendRowMMX : BlendRow; }

}  // namespace zel::imaging
