/*
 * Turns contours into anti-aliased coverage, one sub-scanline at a time. TOutline stores each edge
 * from its upper end down, and Close sorts the edges by top. Rasterize keeps a list of the edges
 * crossing the current sub-scanline, orders it by x and lets AddSpan count the filled stretches
 * between them; FlushRow hands each finished pixel row to OnSpan. The running x lives in the
 * outline's own items, so one outline can serve only one pass at a time.
 */
#include "imaging/kxRasterizer.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/qzExceptions.h"

namespace zel::imaging {

namespace {
constexpr int64_t kNoEdge = std::numeric_limits<int64_t>::max();

// Nearest, halves to even, for |v| below 2^51: adding and taking away 1.5 × 2^52
// leaves the rounded value in the default rounding mode, without a call.
inline double RoundEven(double v) {
  constexpr double kShift = 6755399441055744.0;
  const double t = v + kShift;
  return t - kShift;
}
}  // namespace

int32_t ToFixed16(float v) {
  const double d = double(v) * 16.0;
  if (std::isnan(d)) return 0;
  // Values this large end at the clamp anyway, and RoundEven's shift would not hold for all of
  // them. As an example of the rounding, 1.53125 gives 24.5 and becomes 24.
  const double f = std::fabs(d) < 1e15 ? RoundEven(d) : d;
  if (f < -2147483647.0) return -2147483647;
  if (f > 2147483647.0) return 2147483647;
  return int32_t(f);
}

// ---- TOutline ----

void TOutline::Clear() {
  FCount = 0;
  // Counts as closed, so that the next MoveTo adds no edge back to a start point already dropped.
  // The item storage stays for reuse.
  FClosed = true;
}

// The slot may hold an edge from before a Clear, so the caller must set every field. The reference
// lasts only until the next call, which may move the array.
TOutlineItem& TOutline::NewItem() {
  if (FCount >= int32_t(FItems.size())) {
    const size_t grown = FItems.empty() ? 16 : FItems.size() * 2;
    base::Assert(grown > size_t(FCount));
    FItems.resize(grown);
  }
  return FItems[size_t(FCount++)];
}

void TOutline::MoveTo(TPointF p) {
  if (!FClosed) AddPoint(FStart);
  FClosed = false;
  FStart = p;
  FLastX = ToFixed16(p.x);
  FLastY = ToFixed16(p.y);
}

void TOutline::AddPoint(TPointF p) {
  if (FClosed) base::AssertFail("TOutline.AddPoint Error: No Start Point or Closed Outline");
  const int32_t px = ToFixed16(p.x), py = ToFixed16(p.y);
  // A horizontal edge crosses no sub-scanline and is skipped, but the last point still moves on.
  // From (0, 0) to (2, 1) the fixed-point edge has height 16 and slope 32 / 16 = 2; drawn the
  // other way it is the same edge with direction -1.
  if (py != FLastY) {
    TOutlineItem& item = NewItem();
    if (py < FLastY) {
      item.X0 = px;
      item.Y0 = py;
      item.Height = int64_t{FLastY} - py;
      item.Slope = float(double(int64_t{FLastX} - px) / double(item.Height));
      item.Direction = -1;
    } else {
      item.X0 = FLastX;
      item.Y0 = FLastY;
      item.Height = int64_t{py} - FLastY;
      item.Slope = float(double(int64_t{px} - FLastX) / double(item.Height));
      item.Direction = 1;
    }
    item.CurX = item.X0;
  }
  FLastX = px;
  FLastY = py;
}

void TOutline::Close() {
  if (FClosed) return;
  // Must run before the contour is marked closed, because AddPoint fails on a closed outline.
  AddPoint(FStart);
  FOrder.resize(size_t(FCount));
  for (int32_t i = 0; i < FCount; ++i) FOrder[size_t(i)] = i;
  // By top; edges with one top join the active list together and are then
  // ordered by x, so their order among themselves changes nothing.
  std::sort(FOrder.begin(), FOrder.end(), [this](int32_t a, int32_t b) {
    return FItems[size_t(a)].Y0 < FItems[size_t(b)].Y0;
  });
  FClosed = true;
}

// ---- TRasterizer ----

TRasterizer::TRasterizer() { InitSortCallbacks(FSort, CompareX, this, SwapActive, this); }

// The sorter passes positions in the active list, not edge numbers, hence the double lookup.
int TRasterizer::CompareX(void* data, int32_t i, int32_t j) {
  auto* r = static_cast<TRasterizer*>(data);
  const int64_t a = r->FOutline->FItems[size_t(r->FActive[size_t(i)])].CurX;
  const int64_t b = r->FOutline->FItems[size_t(r->FActive[size_t(j)])].CurX;
  return a < b ? -1 : (a > b ? 1 : 0);
}

void TRasterizer::SwapActive(void* data, int32_t i, int32_t j) {
  auto* r = static_cast<TRasterizer*>(data);
  std::swap(r->FActive[size_t(i)], r->FActive[size_t(j)]);
}

void TRasterizer::AddActive(int32_t edge) {
  if (FActiveCount >= int32_t(FActive.size())) {
    const size_t grown = FActive.empty() ? 16 : FActive.size() * 2;
    base::Assert(grown > size_t(FActiveCount));
    FActive.resize(grown);
  }
  FActive[size_t(FActiveCount++)] = edge;
}

// Closes the gaps left by ended edges (-1) and keeps the order of the rest, which the insertion
// sort profits from.
void TRasterizer::PackActive() {
  int32_t n = 0;
  for (int32_t i = 0; i < FActiveCount; ++i)
    if (FActive[size_t(i)] >= 0) FActive[size_t(n++)] = FActive[size_t(i)];
  FActiveCount = n;
}

[[gnu::always_inline]] inline bool TRasterizer::AddSpan(const TOutlineItem& edge) {
  const int64_t end = std::min(edge.CurX, FXLimit);
  if (FWinding == 0) FSpanDirection = edge.Direction;
  // An edge left of the bitmap adds no coverage, yet its direction still counts in the winding
  // below.
  if (end > FXCursor) {
    // FSpanDirection is the direction of the edge that left winding 0, so the product is positive
    // inside the shape. At winding 2 the non-zero mask -1 fills (2 & -1 = 2), while the even-odd
    // mask 1 does not (2 & 1 = 0).
    if (((FWinding * FSpanDirection) & FFillMask) > 0) {
      // From cursor 5 to end 40 the cells are 0 and 2: cell 0 gets 11, cell 2 gets 8 and cell 1
      // gets 16 through the run deltas, 35 in all.
      const int32_t a = int32_t(FXCursor >> 4), b = int32_t((end - 1) >> 4);
      const int32_t f = int32_t(FXCursor & 15), e = int32_t((end - 1) & 15);
      if (a == b) {
        FCoverage[size_t(a)] = uint16_t(FCoverage[size_t(a)] + (e - f + 1));
      } else {
        FCoverage[size_t(a)] = uint16_t(FCoverage[size_t(a)] + (16 - f));
        FCoverage[size_t(b)] = uint16_t(FCoverage[size_t(b)] + (e + 1));
        if (b > a + 1) {
          FRunDelta[size_t(a + 1)] += 16;
          FRunDelta[size_t(b)] -= 16;
        }
      }
      FFirstTouched = std::min(FFirstTouched, a);
      FLastTouched = std::max(FLastTouched, b);
    }
    FXCursor = end;
  }
  FWinding += edge.Direction;
  // False stops the row: the edges are ordered by x, so those that follow lie past the right
  // border too.
  return edge.CurX < FXLimit;
}

void TRasterizer::FlushRow(int64_t subline) {
  if (FFirstTouched > FLastTouched) return;
  int32_t run = 0;
  for (int32_t x = FFirstTouched; x <= FLastTouched; ++x) {
    run += FRunDelta[size_t(x)];
    FRunDelta[size_t(x)] = 0;
    FCoverage[size_t(x)] = uint16_t(FCoverage[size_t(x)] + run);
  }
  FOutline->OnSpan.Code(FOutline->OnSpan.Data, FOutline, int32_t(subline >> 4), FFirstTouched, FLastTouched,
                        FCoverage);
  // Cleared only after the call-back has read the row; the next row relies on zero cells.
  std::fill(FCoverage.begin() + FFirstTouched, FCoverage.begin() + FLastTouched + 1, uint16_t(0));
  FFirstTouched = 2147483647;
  FLastTouched = 0;
}

void TRasterizer::Rasterize(TOutline* outline, int32_t width, int32_t height) {
  if (outline == nullptr || !outline->OnSpan || outline->FCount == 0) return;
  outline->Close();
  if (width <= 0 || height <= 0 || outline->FCount == 0) return;
  FOutline = outline;
  FFillMask = outline->EvenOdd ? 1 : -1;
  FActiveCount = 0;
  FXLimit = int64_t{width} * 16;
  // The cells stay zero between calls: every flush clears what it touched.
  if (FCoverage.size() < size_t(width)) {
    FCoverage.resize(size_t(width), 0);
    FRunDelta.resize(size_t(width), 0);
  }
  FFirstTouched = 2147483647;
  FLastTouched = 0;
  const int64_t limit = int64_t{height} * 16;
  const int32_t count = outline->FCount;
  const auto& order = outline->FOrder;
  auto& items = outline->FItems;
  // j is the current sub-scanline, c the top of the next edge still to join, and k that edge's
  // place in the order. Edges starting above the bitmap join at 0 with their x already advanced.
  int64_t c = std::max<int64_t>(0, items[size_t(order[0])].Y0);
  int64_t j = c;
  int32_t k = 0;
  while (true) {
    if (FActiveCount == 0) {
      // With no active edge the walk jumps over the gap to c, so a partly covered row must go out
      // first if c lies in another row.
      if ((c >> 4) != (j >> 4)) FlushRow(j);
      j = c;
    }
    if (j >= limit) {
      if (j == kNoEdge) return;
      break;
    }
    int32_t joined = 0;
    while (k < count && items[size_t(order[size_t(k)])].Y0 <= j) {
      AddActive(order[size_t(k)]);
      ++k;
      ++joined;
    }
    c = k < count ? int64_t{items[size_t(order[size_t(k)])].Y0} : kNoEdge;
    bool ended = false;
    for (int32_t i = 0; i < FActiveCount; ++i) {
      TOutlineItem& edge = items[size_t(FActive[size_t(i)])];
      const int64_t dy = j - edge.Y0;
      // An edge covers its top sub-scanline but not its bottom one, so two edges meeting at a
      // vertex are not both counted there.
      if (dy >= edge.Height) {
        FActive[size_t(i)] = -1;
        ended = true;
      } else {
        // Bounded far beyond any bitmap, so the conversion stays defined.
        const double x = std::clamp((double(dy) + 0.5) * double(edge.Slope), -1e15, 1e15);
        // Sampled at the middle of the sub-scanline and worked out from the top each time, so
        // rounding errors do not add up: slope 2 gives 1 at dy 0 and 7 at dy 3.
        edge.CurX = int64_t(RoundEven(x)) + edge.X0;
      }
    }
    if (ended) PackActive();
    if (FActiveCount == 0 && c == kNoEdge) break;
    if (FActiveCount > 1) {
      if (joined <= 10) {
        // Nearly sorted from the previous sub-scanline: insertion in place,
        // which orders as the shaker sort does (ties never change coverage).
        int32_t* a = FActive.data();
        for (int32_t i = 1; i < FActiveCount; ++i) {
          const int32_t e = a[i];
          const int64_t x = items[size_t(e)].CurX;
          int32_t k = i;
          while (k > 0 && items[size_t(a[k - 1])].CurX > x) {
            a[k] = a[k - 1];
            --k;
          }
          a[k] = e;
        }
      } else {
        SortRange(FSort, 0, FActiveCount - 1);
      }
    }
    FXCursor = 0;
    FWinding = 0;
    for (int32_t i = 0; i < FActiveCount; ++i)
      if (!AddSpan(items[size_t(FActive[size_t(i)])])) break;
    ++j;
    // j has already moved on, so j - 1 names the row just finished.
    if ((j & 15) == 0) FlushRow(j - 1);
  }
  // Sends the last, partly walked row; at a multiple of 16 it has gone out already.
  if ((j & 15) != 0) FlushRow(j);
}

}  // namespace zel::imaging
