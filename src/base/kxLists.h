#pragma once
// TList: a list of object references that owns nothing until FreeAll is
// called, and its sorter adapters.
#include <cstdint>

#include "base/SysObj.h"
#include "base/kxSort.h"
#include "base/qzTypes.h"

namespace zel::base {

using TListCompare = int (*)(TObj* a, TObj* b);
using TListCompareData = int (*)(void* data, TObj* a, TObj* b);

class TList : public TObj {
 public:
  // Counts stay below this; SetCount takes at most one less.
  static constexpr int32_t MaxListCount = 0x7FFFFFF;

  void Dispose() override;
  // Negative fails the assertion; at or beyond the count the list first grows
  // to index + 1.
  virtual void SetItem(int32_t index, TObj* obj);

  int32_t Count() const { return FCount; }
  int32_t Capacity() const { return int32_t(FItems.size()); }

  // None outside 0 .. Count - 1.
  TObj* Get(int32_t index) const;
  // Outside the range fails the assertion and changes nothing.
  void Put(int32_t index, TObj* obj);
  // The index, or -1 when the list cannot grow.
  int32_t Add(TObj* obj);
  // Index 0 .. Count; false outside it or when the list cannot grow.
  bool Insert(int32_t index, TObj* obj);
  // Outside the range nothing.
  void Delete(int32_t index);
  TObj* Extract(int32_t index);
  // The former index, or -1.
  int32_t Remove(TObj* obj);
  int32_t IndexOf(const TObj* obj) const;
  TObj* First() const { return Get(0); }
  TObj* Last() const { return Get(FCount - 1); }
  void Exchange(int32_t i, int32_t j);

  // The first item of class T or a descendant; false with index = Count.
  template <class T>
  bool FindClass(int32_t& index) const {
    for (int32_t i = 0; i < FCount; ++i)
      if (dynamic_cast<T*>(FItems[size_t(i)]) != nullptr) {
        index = i;
        return true;
      }
    index = FCount;
    return false;
  }

  // Growing sets the capacity to exactly n when it is smaller; shrinking
  // clears the dropped slots without freeing their objects.
  void SetCount(int32_t n);
  // Raises the count by n, growing the capacity in steps (+4 below 9, +16
  // below 65, then doubling); false, the list unchanged, for n <= 0, a count
  // that would reach MaxListCount, or when the memory cannot be had.
  bool Grow(int32_t n);
  // Count 0 and storage released; items untouched.
  void Clear();
  // Releases TRefObj items, frees the others, then Clear.
  void FreeAll();
  // As FreeAll, with the items taken away from the list first.
  void FreeAllSafe();
  // Sets the variable to none while the list frees its items, then puts it back.
  static void FreeAllOf(TList*& list);

  void Sort(TListCompare compare);
  void SortData(TListCompareData compare, void* data);

  // Releases a TRefObj, frees any other object; nothing for none.
  static void FreeOrRelease(TObj* obj);

 private:
  TDynObjectArray FItems;  // its length is the capacity
  int32_t FCount = 0;
};

class TListSorter : public TSorter {
 public:
  TListSorter(TList* list, TListCompare compare) : FList(list), FCompare(compare) {}
  int32_t Count() override { return FList->Count(); }
  int Compare(int32_t i, int32_t j) override { return FCompare(FList->Get(i), FList->Get(j)); }
  int CompareKey(TSortKey key, int32_t j) override {
    return FCompare(static_cast<TObj*>(const_cast<void*>(key.Ptr)), FList->Get(j));
  }
  void Exchange(int32_t i, int32_t j) override { FList->Exchange(i, j); }

 private:
  TList* FList;
  TListCompare FCompare;
};

class TListSorter2 : public TSorter {
 public:
  TListSorter2(TList* list, TListCompareData compare, void* data) : FList(list), FCompare(compare), FData(data) {}
  int32_t Count() override { return FList->Count(); }
  int Compare(int32_t i, int32_t j) override { return FCompare(FData, FList->Get(i), FList->Get(j)); }
  int CompareKey(TSortKey key, int32_t j) override {
    return FCompare(FData, static_cast<TObj*>(const_cast<void*>(key.Ptr)), FList->Get(j));
  }
  void Exchange(int32_t i, int32_t j) override { FList->Exchange(i, j); }

 private:
  TList* FList;
  TListCompareData FCompare;
  void* FData;
};

}  // namespace zel::base
