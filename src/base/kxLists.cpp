/*
 * Keeps object pointers in an array whose length is the capacity, with FCount marking how much of
 * it is in use. SetItem, Add and Insert gain room through Grow, while SetCount sizes the array
 * itself. Slots from FCount up are kept null, so growing exposes empty entries rather than stale
 * pointers. Removing or clearing does not free an object; that is left to the FreeAll family.
 */
#include "base/kxLists.h"

#include <new>
#include <stdexcept>
#include <utility>

#include "base/qzExceptions.h"

namespace zel::base {

void TList::Dispose() {
  Clear();
  TObj::Dispose();
}

void TList::SetItem(int32_t index, TObj* obj) {
  if (index < 0) AssertFail("Assertion failure");
  // With a count of 2, index 5 grows the list by 4, and slots 2 to 4 stay null.
  if (index >= FCount && !Grow(index + 1 - FCount)) AssertFail("Assertion failure");
  FItems[size_t(index)] = obj;
}

TObj* TList::Get(int32_t index) const {
  if (index < 0 || index >= FCount) return nullptr;
  return FItems[size_t(index)];
}

void TList::Put(int32_t index, TObj* obj) {
  if (index < 0 || index >= FCount) AssertFail("Assertion failure");
  FItems[size_t(index)] = obj;
}

int32_t TList::Add(TObj* obj) {
  if (!Grow(1)) return -1;
  FItems[size_t(FCount - 1)] = obj;
  return FCount - 1;
}

bool TList::Insert(int32_t index, TObj* obj) {
  if (index < 0 || index > FCount) return false;
  if (!Grow(1)) return false;
  // Works from the top down so that no item is overwritten before it has moved.
  for (int32_t k = FCount - 1; k > index; --k) FItems[size_t(k)] = FItems[size_t(k - 1)];
  FItems[size_t(index)] = obj;
  return true;
}

void TList::Delete(int32_t index) {
  if (index < 0 || index >= FCount) return;
  for (int32_t k = index; k < FCount - 1; ++k) FItems[size_t(k)] = FItems[size_t(k + 1)];
  --FCount;
  FItems[size_t(FCount)] = nullptr;
}

TObj* TList::Extract(int32_t index) {
  TObj* obj = Get(index);
  Delete(index);
  return obj;
}

int32_t TList::Remove(TObj* obj) {
  // Only the first match goes; further copies of the same pointer stay.
  int32_t index = IndexOf(obj);
  if (index >= 0) Delete(index);
  return index;
}

int32_t TList::IndexOf(const TObj* obj) const {
  for (int32_t i = 0; i < FCount; ++i)
    if (FItems[size_t(i)] == obj) return i;
  return -1;
}

void TList::Exchange(int32_t i, int32_t j) {
  TObj* a = Get(i);
  Put(i, Get(j));
  Put(j, a);
}

void TList::SetCount(int32_t n) {
  if (n < 0 || n > MaxListCount - 1 || n == FCount) return;
  if (n > FCount) {
    if (Capacity() < n) FItems.resize(size_t(n), nullptr);
    for (int32_t k = FCount; k < n; ++k) FItems[size_t(k)] = nullptr;
  } else {
    for (int32_t k = n; k < FCount; ++k) FItems[size_t(k)] = nullptr;
  }
  FCount = n;
}

bool TList::Grow(int32_t n) {
  // The sum is taken in 64 bits, so a huge n cannot overflow before the limit is checked.
  if (n <= 0 || int64_t(FCount) + n >= MaxListCount) return false;
  const int64_t count = int64_t(FCount) + n;
  int64_t capacity = Capacity();
  if (capacity < count) {
    // From empty the capacity runs 4, 8, 12, 28, 44, 60, 76, 152; asking for 10 items stops at 12.
    while (capacity < count) {
      if (capacity < 9)
        capacity += 4;
      else if (capacity < 65)
        capacity += 16;
      else
        capacity *= 2;
    }
    // The count moves only once the room is there: a list that cannot grow
    // stays as it was.
    try {
      FItems.resize(size_t(capacity), nullptr);
    } catch (const std::bad_alloc&) {
      return false;
    } catch (const std::length_error&) {
      return false;
    }
  }
  FCount = int32_t(count);
  return true;
}

void TList::Clear() {
  TDynObjectArray().swap(FItems);
  FCount = 0;
}

void TList::FreeOrRelease(TObj* obj) {
  if (obj == nullptr) return;
  if (TRefObj* ref = dynamic_cast<TRefObj*>(obj))
    ref->_Release();
  else
    TObj::Free(obj);
}

void TList::FreeAll() {
  for (int32_t i = 0; i < FCount; ++i) FreeOrRelease(FItems[size_t(i)]);
  Clear();
}

void TList::FreeAllSafe() {
  TDynObjectArray items;
  // With the list emptied first, a destructor that looks at it finds no items already freed, and
  // whatever it adds stays in the list.
  items.swap(FItems);
  int32_t count = std::exchange(FCount, 0);
  for (int32_t i = 0; i < count; ++i) FreeOrRelease(items[size_t(i)]);
}

void TList::FreeAllOf(TList*& list) {
  TList* held = std::exchange(list, nullptr);
  if (held != nullptr) held->FreeAll();
  list = held;
}

void TList::Sort(TListCompare compare) {
  TListSorter sorter(this, compare);
  // The bounds are inclusive, so an empty list passes 0 and -1.
  sorter.SortRange(0, FCount - 1);
}

void TList::SortData(TListCompareData compare, void* data) {
  TListSorter2 sorter(this, compare, data);
  sorter.SortRange(0, FCount - 1);
}

}  // namespace zel::base
