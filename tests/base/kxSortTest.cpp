#include "base/kxSort.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <utility>
#include <vector>

namespace zel::base {
namespace {

struct TRecord {
  int Key;
  int Id;
};

// Sorts records by key through the sorter's virtual access and counts compares.
class TRecordSorter : public TSorter {
 public:
  explicit TRecordSorter(std::vector<TRecord>& items) : Items(items) {}
  int32_t Count() override { return int32_t(Items.size()); }
  int Compare(int32_t i, int32_t j) override {
    ++Compares;
    NoteDepth();
    return Cmp(Items[size_t(i)].Key, Items[size_t(j)].Key);
  }
  int CompareKey(TSortKey key, int32_t j) override {
    ++Compares;
    return Cmp(*static_cast<const int*>(key.Ptr), Items[size_t(j)].Key);
  }
  void Exchange(int32_t i, int32_t j) override { std::swap(Items[size_t(i)], Items[size_t(j)]); }

  static int Cmp(int a, int b) { return a < b ? -1 : (a > b ? 1 : 0); }
  void NoteDepth() {
    uintptr_t here = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    if (Deepest == 0 || here < Deepest) Deepest = here;
  }

  std::vector<TRecord>& Items;
  int64_t Compares = 0;
  uintptr_t Deepest = 0;
};

// The partition steps as written, recursing into the left part first: the
// sorter must leave every element exactly where this one does.
void ReferenceQuickSort(std::vector<TRecord>& a, int lo, int hi) {
  do {
    int i = lo, j = hi, p = (lo + hi) / 2;
    do {
      while (a[size_t(i)].Key < a[size_t(p)].Key) ++i;
      while (a[size_t(j)].Key > a[size_t(p)].Key) --j;
      if (i <= j) {
        if (i == p)
          p = j;
        else if (j == p)
          p = i;
        std::swap(a[size_t(i)], a[size_t(j)]);
        ++i;
        --j;
      }
    } while (i <= j);
    if (lo < j) ReferenceQuickSort(a, lo, j);
    lo = i;
  } while (lo < hi);
}

std::vector<TRecord> RandomRecords(int n, int keyRange, unsigned seed) {
  std::mt19937 rng(seed);
  std::vector<TRecord> v;
  for (int k = 0; k < n; ++k) v.push_back({int(rng() % unsigned(keyRange)), k});
  return v;
}

TEST(Sorter, SameOrderAsThePartitionStepsWithDuplicates) {
  for (int n : {2, 3, 7, 50, 1000}) {
    for (int keyRange : {2, 5, 1000000}) {
      std::vector<TRecord> items = RandomRecords(n, keyRange, unsigned(n * 31 + keyRange));
      std::vector<TRecord> expected = items;
      ReferenceQuickSort(expected, 0, n - 1);
      TRecordSorter sorter(items);
      sorter.Sort();
      for (int k = 0; k < n; ++k) {
        ASSERT_EQ(items[size_t(k)].Id, expected[size_t(k)].Id) << "n=" << n << " range=" << keyRange << " at " << k;
      }
    }
  }
}

TEST(Sorter, SortRangeLeavesTheRestAlone) {
  std::vector<TRecord> items = {{5, 0}, {4, 1}, {3, 2}, {2, 3}, {1, 4}};
  TRecordSorter sorter(items);
  sorter.SortRange(1, 3);
  std::vector<int> keys;
  for (const TRecord& r : items) keys.push_back(r.Key);
  EXPECT_EQ(keys, (std::vector<int>{5, 2, 3, 4, 1}));
}

TEST(Sorter, NoComparisonForZeroOrOneItems) {
  std::vector<TRecord> none;
  TRecordSorter a(none);
  a.Sort();
  a.SortRange(0, -1);
  EXPECT_EQ(a.Compares, 0);
  std::vector<TRecord> one = {{1, 0}};
  TRecordSorter b(one);
  b.Sort();
  b.SortRange(0, 0);
  EXPECT_EQ(b.Compares, 0);
}

// An adversary that fixes element values only as the sort compares them,
// always so that the pivot ends at an edge (McIlroy's method): it drives any
// quicksort to its worst case. Pivots made the smallest leave a large right
// part, the largest a large left part. The stack must stay shallow in both.
class TAdversarySorter : public TRecordSorter {
 public:
  TAdversarySorter(std::vector<TRecord>& items, bool pivotsLargest) : TRecordSorter(items) {
    int n = int(items.size());
    Gas = pivotsLargest ? -1 : n;
    Solid = pivotsLargest ? n - 1 : 0;
    Step = pivotsLargest ? -1 : 1;
    for (TRecord& r : items) r.Key = Gas;
  }
  int Compare(int32_t i, int32_t j) override {
    ++Compares;
    NoteDepth();
    TRecord& a = Items[size_t(i)];
    TRecord& b = Items[size_t(j)];
    if (a.Key == Gas && b.Key == Gas) {
      (i == Candidate ? a : b).Key = Solid;
      Solid += Step;
    }
    if (a.Key == Gas)
      Candidate = i;
    else if (b.Key == Gas)
      Candidate = j;
    return Cmp(a.Key, b.Key);
  }
  void Exchange(int32_t i, int32_t j) override {
    TRecordSorter::Exchange(i, j);
    if (Candidate == i)
      Candidate = j;
    else if (Candidate == j)
      Candidate = i;
  }
  int Gas = 0, Solid = 0, Step = 1;
  int32_t Candidate = -1;
};

TEST(Sorter, HostileInputKeepsTheStackShallow) {
  const int n = 4000;
  for (bool pivotsLargest : {false, true}) {
    std::vector<TRecord> items(n);
    TAdversarySorter sorter(items, pivotsLargest);
    uintptr_t base = reinterpret_cast<uintptr_t>(__builtin_frame_address(0));
    sorter.Sort();
    // The adversary did its work: far more than n log n comparisons.
    EXPECT_GT(sorter.Compares, int64_t(n) * n / 8);
    for (int k = 1; k < n; ++k) ASSERT_LE(items[size_t(k - 1)].Key, items[size_t(k)].Key);
    // A recursion per partition would take thousands of frames; the smaller
    // part first keeps it to a few dozen.
    EXPECT_LT(base - sorter.Deepest, 16u * 1024u) << (pivotsLargest ? "largest" : "smallest");
  }
}

TEST(Sorter, BinarySearch) {
  std::vector<TRecord> items = {{10, 0}, {20, 1}, {30, 2}};
  TRecordSorter sorter(items);
  struct Case {
    int Key;
    int32_t Index;
    bool Found;
  };
  const Case cases[] = {{5, 0, false}, {10, 0, true}, {15, 1, false}, {20, 1, true},
                        {25, 2, false}, {30, 2, true}, {35, 3, false}};
  for (const Case& c : cases) {
    int32_t index = -7;
    EXPECT_EQ(sorter.Find({&c.Key}, index), c.Found) << c.Key;
    EXPECT_EQ(index, c.Index) << c.Key;
  }
  std::vector<TRecord> none;
  TRecordSorter empty(none);
  int key = 1;
  int32_t index = -7;
  EXPECT_FALSE(empty.Find({&key}, index));
  EXPECT_EQ(index, 0);
}

TEST(Sorter, BinarySearchKeepsOrderOnLargerRanges) {
  std::vector<TRecord> items;
  for (int k = 0; k < 101; ++k) items.push_back({k * 2, k});
  TRecordSorter sorter(items);
  for (int key = -1; key <= 202; ++key) {
    int32_t index = -1;
    bool found = sorter.Find({&key}, index);
    EXPECT_EQ(found, key >= 0 && key % 2 == 0 && key <= 200) << key;
    EXPECT_EQ(index, key < 0 ? 0 : (key + 1) / 2) << key;
  }
  int key = 41;
  int32_t index = -1;
  EXPECT_FALSE(sorter.FindRange({&key}, 30, index, 40));
  EXPECT_EQ(index, 30);  // below the range
}

}  // namespace
}  // namespace zel::base
