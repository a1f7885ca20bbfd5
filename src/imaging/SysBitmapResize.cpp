/*
 * Stretches one rectangle of a bitmap into another by bilinear interpolation. BuildSteps runs once
 * for the columns and once for the rows, clips to the destination and works out source indexes and
 * weights; Stretch then combines the two lists pixel by pixel. Nothing is drawn when either axis
 * has no visible part. The two entry points assert the pixel formats and pick the bytes per pixel.
 */
#include "imaging/SysBitmapResize.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::imaging {

namespace {

struct TStretchStep {
  int32_t X0, X1, F;
};

// Positions of the visible destination columns (or rows) [first, last].
bool BuildSteps(int64_t destLeft, int64_t destSpan, int64_t destSize, int64_t sourceLeft, int64_t sourceRight,
                int64_t sourceSpan, int64_t sourceSize, int64_t& first, std::vector<TStretchStep>& steps) {
  // Spans less one map corners to corners. Destination span 5 and source span 3 give a step of
  // 1/4, so i = 1 lands at x = 0.5, halfway between the first two source pixels, with F = 32768.
  const int64_t dw = destSpan - 1, sw = sourceSpan - 1;
  const double step = dw > 0 ? 1.0 / static_cast<double>(dw) : 0.0;
  // Counted from the rectangle's edge: a destLeft of -3 skips the first 3 positions.
  first = std::max<int64_t>(0, -destLeft);
  const int64_t last = std::min<int64_t>(dw, destSize - destLeft - 1);
  const int64_t m = std::min(sourceRight, sourceSize) - 1;
  steps.clear();
  if (last < first || m < 0) return false;
  steps.reserve(static_cast<size_t>(last - first + 1));
  for (int64_t i = first; i <= last; ++i) {
    const double x = static_cast<double>(i) * step * static_cast<double>(sw);
    const double t = std::trunc(x);
    int64_t x0 = std::clamp<int64_t>(static_cast<int64_t>(t) + sourceLeft, 0, m);
    // On the last source pixel x1 equals x0, so nothing beyond m is read.
    int64_t x1 = std::clamp<int64_t>(x0 + 1, 0, m);
    // Rounding to nearest, halves to even (the default mode).
    const int32_t f = static_cast<int32_t>(std::nearbyint((x - t) * 65536.0 - 0.5));
    steps.push_back({static_cast<int32_t>(x0), static_cast<int32_t>(x1), f});
  }
  return true;
}

template <int N>
void Stretch(TSysBitmap* dest, TSysBitmap* source, const TRect& dr, const TRect& sr, bool useFill, uint32_t fill) {
  int64_t firstCol = 0, firstRow = 0;
  std::vector<TStretchStep> cols, rows;
  if (!BuildSteps(dr.Left, int64_t{dr.Right} - dr.Left, dest->Width, sr.Left, sr.Right, int64_t{sr.Right} - sr.Left,
                  source->Width, firstCol, cols))
    return;
  if (!BuildSteps(dr.Top, int64_t{dr.Bottom} - dr.Top, dest->Height, sr.Top, sr.Bottom, int64_t{sr.Bottom} - sr.Top,
                  source->Height, firstRow, rows))
    return;
  for (size_t j = 0; j < rows.size(); ++j) {
    const TStretchStep& r = rows[j];
    const uint8_t* r0 = source->Row(r.X0);
    const uint8_t* r1 = source->Row(r.X1);
    uint8_t* out = dest->Row(static_cast<int32_t>(dr.Top + firstRow + static_cast<int64_t>(j))) +
                   (dr.Left + firstCol) * N;
    for (size_t i = 0; i < cols.size(); ++i) {
      const TStretchStep& c = cols[i];
      uint8_t px[N];
      for (int k = 0; k < N; ++k) {
        const int32_t a0 = r0[c.X0 * N + k], b0 = r0[c.X1 * N + k];
        const int32_t a1 = r1[c.X0 * N + k], b1 = r1[c.X1 * N + k];
        // The division truncates toward zero, for rising and falling steps alike: from 10 to 20 at
        // F = 32768 gives 15.
        const int64_t c0 = a0 + (int64_t{b0 - a0} * c.F) / 65536;
        const int64_t c1 = a1 + (int64_t{b1 - a1} * c.F) / 65536;
        px[k] = static_cast<uint8_t>(c0 + ((c1 - c0) * r.F) / 65536);
      }
      bool transparent = false;
      // Compiled for four-byte pixels only, as the fill is four bytes wide.
      if constexpr (N == 4) transparent = useFill && px[3] == 0;
      if (transparent) std::memcpy(out + i * N, &fill, 4);
      else std::memcpy(out + i * N, px, N);
    }
  }
}

}  // namespace

void StretchBilinear24(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect) {
  base::Assert(dest->PixelFormat == PixelFormatR8G8B8);
  base::Assert(source->PixelFormat == PixelFormatR8G8B8);
  Stretch<3>(dest, source, destRect, sourceRect, false, 0);
}

void StretchBilinear32(TSysBitmap* dest, TSysBitmap* source, const TRect& destRect, const TRect& sourceRect,
                       uint32_t fill) {
  base::Assert(dest->PixelFormat == PixelFormatA8R8G8B8);
  base::Assert(source->PixelFormat == PixelFormatA8R8G8B8);
  Stretch<4>(dest, source, destRect, sourceRect, true, fill);
}

}  // namespace zel::imaging
