/*
 * Keeps a list of rectangles that Include extends without covering any area twice. A new rectangle
 * is cut around the items already there, and the pieces left over are appended by Add. Items is
 * used as raw capacity: just the first Count entries are valid, so the loops run to Count and not
 * to the vector's size.
 */
#include "base/kxRectUtils.h"

#include "base/qzExceptions.h"

namespace zel::base {

// Edges from outside input wrap as OffsetRect's do, never overflow.
void MoveRect(TRect& r, int32_t dx, int32_t dy) { OffsetRect(r, dx, dy); }

void ExtendRect(TRect& r, const TRect& other) {
  if (other.Left < r.Left) r.Left = other.Left;
  if (other.Top < r.Top) r.Top = other.Top;
  if (other.Right > r.Right) r.Right = other.Right;
  if (other.Bottom > r.Bottom) r.Bottom = other.Bottom;
}

void TRectList::Clear() {
  // Swapping with an empty temporary gives the storage back, which the vector's own clear would
  // not promise.
  std::vector<TRect>().swap(Items);
  Count = 0;
}

int32_t TRectList::Add(const TRect& r) {
  if (Count < 0) AssertFail("Assertion failure");
  if (IsRectEmpty(r)) return -1;
  if (size_t(Count) >= Items.size()) Items.resize(Items.empty() ? 4 : Items.size() * 2);
  Items[size_t(Count)] = r;
  return Count++;
}

void TRectList::Include(const TRect& r) {
  if (IsRectEmpty(r)) return;
  // With one item, a larger r can simply replace it. For item (0,0,10,10) and r (0,0,20,20) the
  // list stays at one rectangle, where cutting would leave three.
  if (Count == 1) {
    TRect overlap;
    if (!IntersectRect(overlap, r, Items[0])) {
      Add(r);
      return;
    }
    if (overlap == r) return;
    if (overlap == Items[0]) {
      Items[0] = r;
      return;
    }
  }
  // Count is passed by value, so the pieces added on the way stay outside the tested range. They
  // need no test, being disjoint parts of the same r.
  AddUncovered(0, Count, r);
}

void TRectList::AddUncovered(int32_t i, int32_t n, const TRect& r) {
  // Depth-first over the items with an explicit stack, so a long list cannot
  // exhaust the call stack; pieces are visited (and added) in the order
  // above, below, left, right.
  struct Piece {
    int32_t I;
    TRect R;
  };
  std::vector<Piece> stack{{i, r}};
  while (!stack.empty()) {
    Piece p = stack.back();
    stack.pop_back();
    for (;;) {
      if (p.I >= n) {
        Add(p.R);
        break;
      }
      TRect overlap;
      if (!IntersectRect(overlap, p.R, Items[size_t(p.I)])) {
        ++p.I;
        continue;
      }
      if (overlap == p.R) break;  // covered
      const TRect& R = p.R;
      // Above and below take the full width, left and right just the height of the overlap, so the
      // pieces never overlap. R (0,0,10,10) with overlap (2,2,5,5) gives (0,0,10,2), (0,5,10,10),
      // (0,2,2,5) and (5,2,10,5).
      const TRect pieces[4] = {
          Rect(R.Left, R.Top, R.Right, overlap.Top),
          Rect(R.Left, overlap.Bottom, R.Right, R.Bottom),
          Rect(R.Left, overlap.Top, overlap.Left, overlap.Bottom),
          Rect(overlap.Right, overlap.Top, R.Right, overlap.Bottom),
      };
      // Pushed in reverse so that the piece above is popped first. Each piece already lies outside
      // item p.I, so its tests go on at the next one.
      for (int k = 3; k >= 0; --k)
        if (!IsRectEmpty(pieces[k])) stack.push_back({p.I + 1, pieces[k]});
      break;
    }
  }
}

void TRectList::GetBounds(TRect& out) const {
  if (Count <= 0) {
    out = TRect{};
    return;
  }
  // Starts from a real item; starting from the zero rectangle would pull the origin into the
  // bounds.
  out = Items[0];
  for (int32_t k = 1; k < Count; ++k) ExtendRect(out, Items[size_t(k)]);
}

void TRectList::Offset(int32_t dx, int32_t dy) {
  for (int32_t k = 0; k < Count; ++k) MoveRect(Items[size_t(k)], dx, dy);
}

bool TRectList::ContainsPoint(int32_t x, int32_t y) const {
  for (int32_t k = 0; k < Count; ++k)
    if (PointInRectXY(Items[size_t(k)], x, y)) return true;
  return false;
}

}  // namespace zel::base
