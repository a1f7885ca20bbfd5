/*
 * Resizes one-channel bitmaps in two passes: each axis turns destination positions into lists of
 * weighted source indices, which StretchGray sums first along the rows and then along the columns.
 * Between the passes the values sit in a 16-bit plane, so the first rounding costs little
 * precision. The lists are rebuilt for the second axis because indices are then reflected at the
 * source's height, not its width. A stop from the callback cuts short just the loop that saw it;
 * later phases still run on what was produced.
 */
#include "imaging/Resample.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "imaging/qzLoadCallBack.h"

namespace zel::imaging {

// ---- kernels, in single precision ----

float BoxFilter(float x) { return x > -0.5f && x <= 0.5f ? 1.0f : 0.0f; }

float TriangleFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? 1.0f - a : 0.0f;
}

// The cubic 2a³ - 3a² + 1 in factored form: at 0.5 it gives (1 - 3) × 0.25 + 1 = 0.5.
float HermiteFilter(float x) {
  const float a = std::fabs(x);
  return a < 1.0f ? (2.0f * a - 3.0f) * a * a + 1.0f : 0.0f;
}

// The two pieces meet at 0.5, where both give 0.5, so the weight has no jump there.
float BellFilter(float x) {
  const float a = std::fabs(x);
  if (a < 0.5f) return 0.75f - a * a;
  if (a < 1.5f) {
    const float t = a - 1.5f;
    return 0.5f * t * t;
  }
  return 0.0f;
}

// The peak is 2/3, with 1/6 at a distance of 1, so this kernel smooths even at scale 1.
float SplineFilter(float x) {
  const float a = std::fabs(x);
  if (a < 1.0f) return 0.5f * a * a * a - a * a + 2.0f / 3.0f;
  if (a < 2.0f) {
    const float t = 2.0f - a;
    return t * t * t / 6.0f;
  }
  return 0.0f;
}

namespace {
float Sinc(float x) {
  // The limit at 0; the division below would give 0 / 0, a NaN that spreads through the sum.
  if (x == 0.0f) return 1.0f;
  const float p = x * static_cast<float>(M_PI);
  return std::sin(p) / p;
}
}  // namespace

// Negative between 1 and 2, so a weighted sum can leave the pixel range; the clamps in ToPlane and
// ToByte catch that.
float Lanczos3Filter(float x) {
  const float a = std::fabs(x);
  return a < 3.0f ? Sinc(a) * Sinc(a / 3.0f) : 0.0f;
}

float MitchellFilter(float x) {
  const float a = std::fabs(x);
  const float a2 = a * a, a3 = a2 * a;
  if (a < 1.0f) return (7.0f * a3 - 12.0f * a2 + 16.0f / 3.0f) / 6.0f;
  if (a < 2.0f) return (-7.0f / 3.0f * a3 + 12.0f * a2 - 20.0f * a + 32.0f / 3.0f) / 6.0f;
  return 0.0f;
}

// The last value is the distance beyond which the kernel is 0. A smaller one would make
// BuildContributors cut the kernel off.
const TResampleFilter ResampleFilters[ResampleFilterCount] = {
    {"Box", BoxFilter, 0.5f},         {"Triangle", TriangleFilter, 1.0f}, {"Hermite", HermiteFilter, 1.0f},
    {"Bell", BellFilter, 1.5f},       {"B-Spline", SplineFilter, 2.0f},   {"Lanczos3", Lanczos3Filter, 3.0f},
    {"Mitchell", MitchellFilter, 2.0f},
};

// ---- contributors ----

namespace {

// Reflected at 0 (-j) and after the last pixel (2N - 1 - j) until inside:
// one reflection leaves sources narrower than the kernel outside.
int32_t Mirror(int64_t j, int64_t n) {
  while (j < 0 || j >= n) j = j < 0 ? -j : 2 * n - 1 - j;
  // The left edge pixel is not repeated, the right one is: with n = 4, -1 becomes 1 and 4 becomes
  // 3. With n = 2, -3 goes to 3 and then to 0.
  return static_cast<int32_t>(j);
}

}  // namespace

// Weights are not normalised to a sum of 1. Reflection can list one index twice, which is harmless
// as the weights are simply added.
void BuildContributors(int32_t i, int32_t count, TFilterProc filter, float support, float scale,
                       std::vector<TContributor>& out) {
  out.clear();
  const float centre = static_cast<float>(double(i) / scale);
  if (scale >= 1.0f) {
    const int64_t left = static_cast<int64_t>(std::floor(double(centre) - support));
    const int64_t right = static_cast<int64_t>(std::ceil(double(centre) + support));
    for (int64_t j = left; j <= right; ++j) {
      const float w = filter(static_cast<float>(double(centre) - double(j)));
      if (w != 0.0f) out.push_back({Mirror(j, count), w});
    }
  } else {
    // When shrinking, the kernel is widened by 1 / scale and its height divided by the same,
    // keeping the sum near 1. Triangle at scale 0.5, i = 3: centre 6, width 2, and indices 5, 6, 7
    // weigh 0.25, 0.5, 0.25.
    const float width = static_cast<float>(double(support) / scale);
    const float fscale = static_cast<float>(1.0 / scale);
    const int64_t left = static_cast<int64_t>(std::floor(double(centre) - width));
    const int64_t right = static_cast<int64_t>(std::ceil(double(centre) + width));
    for (int64_t j = left; j <= right; ++j) {
      const float w = static_cast<float>(filter(static_cast<float>((double(centre) - double(j)) / fscale)) / fscale);
      if (w != 0.0f) out.push_back({Mirror(j, count), w});
    }
  }
}

namespace {

using TLists = std::vector<std::vector<TContributor>>;

// The lists of one axis; a stop leaves the rest empty.
void BuildLists(int32_t n, int32_t count, TFilterProc filter, float support, float scale, void* context,
                TLists& lists) {
  // All lists exist before the first poll, so after a stop the sums over the unfilled ones are
  // simply 0.
  lists.assign(static_cast<size_t>(n), {});
  for (int32_t i = 0; i < n; ++i) {
    BuildContributors(i, count, filter, support, scale, lists[static_cast<size_t>(i)]);
    if (!CallLoadCallBack(context)) return;
  }
}

// Clamped before the conversion, as an out-of-range float has no defined uint16_t value. 255
// becomes 65525.
inline uint16_t ToPlane(float s) {
  s = std::clamp(s, 0.0f, 255.0f);
  return static_cast<uint16_t>(std::nearbyint(s * UpScale16));
}

inline uint8_t ToByte(float s, const uint8_t* tone) {
  s = std::clamp(s, 0.0f, 65535.0f);
  if (tone == nullptr) return static_cast<uint8_t>(std::nearbyint(s * DownScale16));
  // The clamp keeps the index within 0 … 4095; a plane value of 65525 reads entry 4094.
  return tone[static_cast<int32_t>(std::nearbyint(s * 4095.0f / 65535.0f))];
}

void CheckArguments(TSysBitmap* source, TSysBitmap* dest, float support, float scale, int32_t toneHigh) {
  if (source->Width <= 1 || source->Height <= 1) throw base::Exception("Source bitmap too small");
  base::Assert(source->BytesPerPixel() == 1);
  base::Assert(dest->BytesPerPixel() == 1);
  base::Assert(std::isfinite(scale) && scale > 0 && std::isfinite(support) && support >= 0);
  base::Assert(toneHigh < 0 || toneHigh == 4095, "Tone table must hold 4096 entries");
}

}  // namespace

// Sums in single precision in contributor order, products and sums rounded
// apart (no fused multiply-add: the build targets no such instruction).
void StretchGray(TSysBitmap* source, TSysBitmap* dest, TFilterProc filter, float support, float scale,
                 void* context, const uint8_t* toneTable, int32_t toneHigh) {
  CheckArguments(source, dest, support, scale, toneHigh);
  const uint8_t* tone = toneHigh >= 0 ? toneTable : nullptr;
  const int32_t sw = source->Width, sh = source->Height, dw = dest->Width, dh = dest->Height;
  const size_t plane = static_cast<size_t>(sh);

  // Horizontal: every source row into the columns of the 16-bit plane
  // (one array of source-height values per destination column).
  TLists lists;
  BuildLists(dw, sw, filter, support, scale, context, lists);
  // Stored column by column, so the vertical pass reads contiguous memory. The zero fill covers
  // rows skipped after a stop.
  std::vector<uint16_t> work(static_cast<size_t>(dw) * plane);
  for (int32_t r = 0; r < sh; ++r) {
    const uint8_t* row = source->Row(r);
    for (int32_t i = 0; i < dw; ++i) {
      float s = 0.0f;
      for (const TContributor& c : lists[static_cast<size_t>(i)]) s = s + c.Weight * static_cast<float>(row[c.Index]);
      work[static_cast<size_t>(i) * plane + static_cast<size_t>(r)] = ToPlane(s);
    }
    if (!CallLoadCallBack(context)) break;
  }

  // Vertical: every plane column into the destination column.
  BuildLists(dh, sh, filter, support, scale, context, lists);
  for (int32_t c = 0; c < dw; ++c) {
    const uint16_t* col = work.data() + static_cast<size_t>(c) * plane;
    for (int32_t i = 0; i < dh; ++i) {
      float s = 0.0f;
      for (const TContributor& k : lists[static_cast<size_t>(i)]) s = s + k.Weight * static_cast<float>(col[k.Index]);
      dest->Row(i)[c] = ToByte(s, tone);
    }
    // After a stop the columns further right keep what dest held before.
    if (!CallLoadCallBack(context)) break;
  }
}

}  // namespace zel::imaging
