#include "base/kxSort.h"

namespace zel::base {

void TSorter::Sort() {
  int32_t n = Count();
  if (n >= 2) QuickSort(0, n - 1);
}

void TSorter::SortRange(int32_t lo, int32_t hi) {
  if (lo < hi) QuickSort(lo, hi);
}

bool TSorter::Find(TSortKey key, int32_t& index) { return SearchSorted(key, 0, Count() - 1, index); }

bool TSorter::FindRange(TSortKey key, int32_t lo, int32_t& index, int32_t hi) {
  return SearchSorted(key, lo, hi, index);
}

void TSorter::QuickSort(int32_t lo, int32_t hi) {
  while (lo < hi) {
    int32_t i = lo, j = hi, p = lo + (hi - lo) / 2;
    do {
      while (Compare(i, p) < 0) ++i;
      while (Compare(j, p) > 0) --j;
      if (i <= j) {
        // The pivot index follows the pivot element.
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        Exchange(i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    // The parts lo..j and i..hi are disjoint, so sorting them in either order
    // gives the same result; the larger one is taken by the loop.
    if (j - lo < hi - i) {
      if (lo < j) QuickSort(lo, j);
      lo = i;
    } else {
      if (i < hi) QuickSort(i, hi);
      hi = j;
    }
  }
}

bool TSorter::SearchSorted(TSortKey key, int32_t lo, int32_t hi, int32_t& index) {
  for (;;) {
    int32_t d = hi - lo;
    if (d < 0) {
      index = lo;
      return false;
    }
    if (d == 0) {
      int c = CompareKey(key, lo);
      index = c > 0 ? lo + 1 : lo;
      return c == 0;
    }
    if (d == 1) {
      int c = CompareKey(key, lo);
      if (c > 0) {
        c = CompareKey(key, hi);
        index = c > 0 ? hi + 1 : hi;
      } else {
        index = lo;
      }
      return c == 0;
    }
    int32_t m = lo + d / 2;
    int c = CompareKey(key, m);
    if (c == 0) {
      index = m;
      return true;
    }
    if (c < 0)
      hi = m - 1;
    else
      lo = m + 1;
  }
}

}  // namespace zel::base
