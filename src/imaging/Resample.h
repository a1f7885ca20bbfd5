#pragma once
// Separable filter-kernel resampling of one-channel 8-bit bitmaps, through a
// 16-bit intermediate plane, with the catalogue of seven named kernels. The
// drop-shadow blur reduces and enlarges alpha planes with it.
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"

namespace zel::imaging {

using TFilterProc = float (*)(float x);

struct TResampleFilter {
  const char* Name;
  TFilterProc Filter;
  float Support;
};

float BoxFilter(float x);
float TriangleFilter(float x);
float HermiteFilter(float x);
float BellFilter(float x);
float SplineFilter(float x);
float Lanczos3Filter(float x);
float MitchellFilter(float x);

// "Box", "Triangle", "Hermite", "Bell", "B-Spline", "Lanczos3", "Mitchell".
inline constexpr int32_t ResampleFilterCount = 7;
extern const TResampleFilter ResampleFilters[ResampleFilterCount];

// The single nearest to 65525 / 255, and to 1 / 257.
inline constexpr float UpScale16 = 256.96078f;
inline constexpr float DownScale16 = 1.0f / 257.0f;

// One source index and its weight.
struct TContributor {
  int32_t Index;
  float Weight;
};

// The contributors of destination index i along an axis of n destination and
// count source pixels; scale maps destination to source (source = i / scale).
// Indices outside the source are reflected at its edges until inside.
void BuildContributors(int32_t i, int32_t count, TFilterProc filter, float support, float scale,
                       std::vector<TContributor>& out);

// Resamples source into dest (both 1 byte a pixel; the caller sizes dest)
// with the same scale on both axes. A source of width or height 1 or less
// raises "Source bitmap too small" before anything else. toneTable (toneHigh
// + 1 entries, none when toneHigh < 0) must hold 4096 entries; it then maps
// the result at twelve-bit precision. LoadCallBack is polled with the context
// after every list entry, source row and destination column; a stop ends that
// phase and leaves the destination partly written.
void StretchGray(TSysBitmap* source, TSysBitmap* dest, TFilterProc filter, float support, float scale,
                 void* context, const uint8_t* toneTable, int32_t toneHigh);

}  // namespace zel::imaging
