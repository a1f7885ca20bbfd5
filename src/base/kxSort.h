#pragma once
// An abstract sorter: quicksort and binary search over virtual element access,
// so any indexed container can be sorted and searched without copying.
#include <cstdint>

#include "base/SysObj.h"

namespace zel::base {

// The key a search compares elements with; what it points at is each
// sorter's own business. A type of its own, so that no text or pointer turns
// into a key by accident.
struct TSortKey {
  const void* Ptr = nullptr;
};

class TSorter : public TObj {
 public:
  virtual int32_t Count() = 0;
  // Negative, 0 or positive.
  virtual int Compare(int32_t i, int32_t j) = 0;
  virtual int CompareKey(TSortKey key, int32_t j) = 0;
  virtual void Exchange(int32_t i, int32_t j) = 0;

  virtual void Sort();
  virtual void SortRange(int32_t lo, int32_t hi);
  // When not found, index is the position where the key would keep the order.
  virtual bool Find(TSortKey key, int32_t& index);
  virtual bool FindRange(TSortKey key, int32_t lo, int32_t& index, int32_t hi);

 protected:
  // Not stable. Recurses only into the smaller part, so the depth stays
  // logarithmic whatever the input.
  void QuickSort(int32_t lo, int32_t hi);
  bool SearchSorted(TSortKey key, int32_t lo, int32_t hi, int32_t& index);
};

}  // namespace zel::base
