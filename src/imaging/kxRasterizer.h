#pragma once
// The scan-line rasterizer: closed polygons in 1/16-pixel fixed point become
// anti-aliased coverage, 16 sub-scanlines per row and 1/16 pixel across, so a
// fully covered pixel collects 256. Each finished row goes to the outline's
// span call-back as an array of coverage values; nothing here knows colours.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxSort2.h"

namespace zel::imaging {

class TOutline;

// (data, sender, pixel row, first and last column, coverage row): only the
// cells first .. last hold values to read.
struct TOutlineSpanEvent {
  void (*Code)(void* data, TOutline* sender, int32_t y, int32_t first, int32_t last,
               const std::vector<uint16_t>& coverage) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

// One edge; horizontal edges are never stored. The height and the running x
// are 64-bit, so no arithmetic near the clamp limits overflows.
struct TOutlineItem {
  int32_t X0 = 0;      // fixed point, the upper end
  int32_t Y0 = 0;
  int64_t CurX = 0;    // at the sub-scanline being processed
  int64_t Height = 0;  // sub-scanlines covered, > 0
  float Slope = 0;
  int32_t Direction = 1;  // -1 drawn upward
};

// A pixel coordinate in 1/16 pixel, rounded half to even and clamped to
// ±2147483647; a value that is not a number counts as 0.
int32_t ToFixed16(float v);

class TOutline : public base::TObj {
 public:
  TOutline() = default;

  void Clear();
  // Closes an open contour first, then starts a new one at the point.
  void MoveTo(TPointF p);
  // The edge from the last point; fails the assertion when no contour is open.
  void AddPoint(TPointF p);
  // Adds the closing edge and sorts the edges by their tops.
  void Close();

  int32_t Count() const { return FCount; }
  bool Closed() const { return FClosed; }
  const TOutlineItem& Item(int32_t i) const { return FItems[size_t(i)]; }
  const std::vector<int32_t>& Order() const { return FOrder; }

  bool EvenOdd = false;
  TOutlineSpanEvent OnSpan;

 private:
  friend class TRasterizer;
  TOutlineItem& NewItem();
  std::vector<TOutlineItem> FItems;  // capacity 16, then doubling
  int32_t FCount = 0;
  bool FClosed = true;
  TPointF FStart;
  int32_t FLastX = 0, FLastY = 0;
  std::vector<int32_t> FOrder;
};

class TRasterizer : public base::TObj {
 public:
  TRasterizer();
  // Rows of [0, width) × [0, height) that received coverage, in increasing order.
  void Rasterize(TOutline* outline, int32_t width, int32_t height);

 private:
  static int CompareX(void* data, int32_t i, int32_t j);
  static void SwapActive(void* data, int32_t i, int32_t j);
  void AddActive(int32_t edge);
  void PackActive();
  bool AddSpan(const TOutlineItem& edge);
  void FlushRow(int64_t subline);

  TSortCallbacks FSort;
  TOutline* FOutline = nullptr;
  std::vector<int32_t> FActive;
  int32_t FActiveCount = 0;
  std::vector<uint16_t> FCoverage;  // only grows
  // Whole cells between a span's ends: +16 from a cell on, -16 at its end,
  // summed once per row, which gives the same counts as adding 16 per cell
  // on every sub-scanline.
  std::vector<int32_t> FRunDelta;
  int64_t FXLimit = 0;
  int64_t FXCursor = 0;
  int32_t FWinding = 0;
  int32_t FSpanDirection = 1;
  int32_t FFirstTouched = 2147483647;
  int32_t FLastTouched = 0;
  int32_t FFillMask = -1;
};

}  // namespace zel::imaging
