/*
 * Sorts positions through two callbacks, one comparing and one swapping by index, so the items
 * stay wherever the caller keeps them. SortRange uses SelectionSortRange for spans of up to 16
 * positions (r - l is then at most 15) and QuickSortRange for longer ones. ShakerSortRange works
 * independently and counts its swaps.
 */
#include "imaging/kxSort2.h"

namespace zel::imaging {

void InitSortCallbacks(TSortCallbacks& sort, int (*compare)(void*, int32_t, int32_t), void* compareData,
                       void (*swap)(void*, int32_t, int32_t), void* swapData) {
  sort.Compare = compare;
  sort.CompareData = compareData;
  sort.Swap = swap;
  sort.SwapData = swapData;
}

void SortRange(const TSortCallbacks& sort, int32_t l, int32_t r) {
  if (l >= r) return;
  if (r - l < 16) SelectionSortRange(sort, l, r);
  else QuickSortRange(sort, l, r);
}

void QuickSortRange(const TSortCallbacks& sort, int32_t l, int32_t r) {
  int32_t i = l;
  do {
    i = l;
    int32_t j = r;
    int32_t p = int32_t((int64_t{l} + r) / 2);
    do {
      while (sort.Compare(sort.CompareData, i, p) < 0) ++i;
      while (sort.Compare(sort.CompareData, j, p) > 0) --j;
      if (i <= j) {
        // The pivot is followed by index through the swap.
        if (i == p) p = j;
        else if (j == p) p = i;
        // Also reached with i equal to j, so the swap callback must accept the same index twice.
        sort.Swap(sort.SwapData, i, j);
        ++i;
        --j;
      }
    } while (i <= j);
    if (l < j) QuickSortRange(sort, l, j);
    // Only the left part recurses; the outer loop takes the right part.
    l = i;
  } while (i < r);
}

void SelectionSortRange(const TSortCallbacks& sort, int32_t l, int32_t r) {
  for (int32_t b = r; b > l; --b) {
    int32_t candidate = b;
    for (int32_t e = l; e < b; ++e)
      if (sort.Compare(sort.CompareData, candidate, e) < 0) candidate = e;
    if (candidate != b) sort.Swap(sort.SwapData, candidate, b);
  }
}

int32_t ShakerSortRange(const TSortCallbacks& sort, int32_t l, int32_t r) {
  int32_t swaps = 0;
  while (l < r) {
    int32_t last = r;
    for (int32_t c = r; c > l; --c)
      if (sort.Compare(sort.CompareData, c - 1, c) > 0) {
        sort.Swap(sort.SwapData, c - 1, c);
        ++swaps;
        last = c;
      }
    // Positions before the last swap are settled. Without a swap, last is still r, so the range
    // collapses and the loop ends.
    l = last;
    last = l;
    for (int32_t c = l + 1; c <= r; ++c)
      if (sort.Compare(sort.CompareData, c - 1, c) > 0) {
        sort.Swap(sort.SwapData, c - 1, c);
        ++swaps;
        last = c - 1;
      }
    r = last;
  }
  return swaps;
}

}  // namespace zel::imaging
