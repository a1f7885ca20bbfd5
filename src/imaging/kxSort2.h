#pragma once
// Sorts that never touch the items: they call back with indexes to compare
// and to swap, over an inclusive range [L, R].
#include <cstdint>

namespace zel::imaging {

struct TSortCallbacks {
  int (*Compare)(void* data, int32_t i, int32_t j) = nullptr;
  void* CompareData = nullptr;
  void (*Swap)(void* data, int32_t i, int32_t j) = nullptr;
  void* SwapData = nullptr;
};

void InitSortCallbacks(TSortCallbacks& sort, int (*compare)(void*, int32_t, int32_t), void* compareData,
                       void (*swap)(void*, int32_t, int32_t), void* swapData);
// Selection sort below 16 items, else quicksort; not stable.
void SortRange(const TSortCallbacks& sort, int32_t l, int32_t r);
void QuickSortRange(const TSortCallbacks& sort, int32_t l, int32_t r);
void SelectionSortRange(const TSortCallbacks& sort, int32_t l, int32_t r);
// Alternating passes narrowed to their last swap; answers the swaps made.
int32_t ShakerSortRange(const TSortCallbacks& sort, int32_t l, int32_t r);

}  // namespace zel::imaging
