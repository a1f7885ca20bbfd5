/*
 * Checks a growable list of object pointers: its growth steps, its handling of bad indexes and
 * failed allocations, searching, sorting, and the ways it frees its items. The test objects append
 * their names to a shared log when disposed, so a test can compare which were freed and in what
 * order. Dropping an item from the list does not free it; that takes one of the FreeAll calls,
 * which release reference-counted objects and free plain ones.
 */
#include "base/kxLists.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/AllocFailure.h"
#include "base/qzExceptions.h"

namespace zel::base {
namespace {

// Null outside a ListTest, in which case disposal goes unlogged.
std::vector<std::string>* gFreed = nullptr;

class TPlain : public TObj {
 public:
  explicit TPlain(std::string name = "", int key = 0) : Name(std::move(name)), Key(key) {}
  void Dispose() override {
    if (gFreed) gFreed->push_back(Name);
    TObj::Dispose();
  }
  std::string Name;
  int Key;
};
// Adds nothing, but lets FindClass be asked for a class that a plain TPlain does not match.
class TPlainChild : public TPlain {
 public:
  using TPlain::TPlain;
};

class TShared : public TRefObj {
 public:
  explicit TShared(std::string name, TList* watched = nullptr) : Name(std::move(name)), Watched(watched) {}
  void Dispose() override {
    // With a watched list the entry also carries that list's count at the moment of disposal, such
    // as "x@0".
    if (gFreed) gFreed->push_back(Name + (Watched ? "@" + std::to_string(Watched->Count()) : ""));
    TRefObj::Dispose();
  }
  std::string Name;
  TList* Watched;
};

class ListTest : public ::testing::Test {
 protected:
  void SetUp() override { gFreed = &Freed; }
  // The log is a member of the fixture, so the global pointer must be cleared before the fixture
  // is destroyed.
  void TearDown() override { gFreed = nullptr; }
  std::vector<std::string> Freed;
  // These belong to the fixture, so lists holding them must not free them. Their keys order them
  // B, C, A, unlike their names, which makes a sort visible.
  TPlain A{"a", 3}, B{"b", 1}, C{"c", 2};
};

TEST_F(ListTest, CapacityGrowsInSteps) {
  TList list;
  std::vector<int32_t> capacities;
  for (int k = 0; k < 300; ++k) {
    ASSERT_EQ(list.Add(&A), k);
    if (capacities.empty() || capacities.back() != list.Capacity()) capacities.push_back(list.Capacity());
  }
  // Room grows by 4 up to 12, by 16 up to 76, and then doubles: 76, 152, 304.
  EXPECT_EQ(capacities, (std::vector<int32_t>{4, 8, 12, 28, 44, 60, 76, 152, 304}));
  list.Delete(0);
  EXPECT_EQ(list.Capacity(), 304);  // never shrinks but on Clear
  list.Clear();
  EXPECT_EQ(list.Capacity(), 0);
  EXPECT_EQ(list.Count(), 0);
}

TEST_F(ListTest, GrowRefusals) {
  TList list;
  EXPECT_FALSE(list.Grow(0));
  EXPECT_FALSE(list.Grow(-3));
  EXPECT_FALSE(list.Grow(TList::MaxListCount));
  EXPECT_EQ(list.Count(), 0);
  // Grow adds to the count and fills the new slots with null; the capacity follows the usual
  // steps, so 3 items get room for 4.
  EXPECT_TRUE(list.Grow(3));
  EXPECT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(list.Get(2), nullptr);
}

TEST_F(ListTest, AListThatCannotGrowStaysAsItWas) {
  TList list;
  for (int k = 0; k < 4; ++k) list.Add(&A);
  // The list must be exactly full here, or the next Add would need no memory and could not fail.
  ASSERT_EQ(list.Capacity(), 4);
  {
    test::TAllocFailure failing(1);
    EXPECT_EQ(list.Add(&B), -1);
    EXPECT_FALSE(list.Insert(0, &B));
    EXPECT_EQ(failing.Failures(), 2);
  }
  {
    // Only the big room fails: the assertion's message still gets its memory.
    test::TAllocFailure failing(1 << 20);
    EXPECT_FALSE(list.Grow(100000000));
    // SetItem reports the failed growth by raising, where Grow returns false.
    EXPECT_THROW(list.SetItem(100000000, &B), EAbort);
    EXPECT_EQ(failing.Failures(), 2);
  }
  EXPECT_EQ(list.Count(), 4);
  EXPECT_EQ(list.Capacity(), 4);
  EXPECT_EQ(list.First(), &A);
  // After the failures the list still works, and the new item lands right behind the four old
  // ones.
  EXPECT_EQ(list.Add(&B), 4);
}

TEST_F(ListTest, ReadsOutsideGiveNoneWritesFailTheAssertion) {
  TList list;
  list.Add(&A);
  list.Add(&B);
  EXPECT_EQ(list.Get(-1), nullptr);
  EXPECT_EQ(list.Get(2), nullptr);
  // An index equal to the count is already outside: Put does not append, unlike Insert.
  EXPECT_THROW(list.Put(2, &C), EAbort);
  EXPECT_THROW(list.Put(-1, &C), EAbort);
  EXPECT_THROW(list.SetItem(-1, &C), EAbort);
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Get(1), &B);
  list.Delete(2);  // nothing
  EXPECT_EQ(list.Count(), 2);
  EXPECT_EQ(list.Last(), &B);
  EXPECT_EQ(TList().First(), nullptr);
}

TEST_F(ListTest, SetItemGrowsWithEmptySlots) {
  TList list;
  // Setting index 5 of an empty list makes the count 6, with slots 0 to 4 null.
  list.SetItem(5, &A);
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Capacity(), 8);
  for (int k = 0; k < 5; ++k) EXPECT_EQ(list.Get(k), nullptr);
  EXPECT_EQ(list.Get(5), &A);
  list.SetItem(2, &B);
  EXPECT_EQ(list.Count(), 6);
  EXPECT_EQ(list.Get(2), &B);
}

TEST_F(ListTest, InsertDeleteExtractRemove) {
  TList list;
  EXPECT_TRUE(list.Insert(0, &A));
  EXPECT_TRUE(list.Insert(1, &C));  // at the count: appends
  // C moves from 1 to 2 to make room.
  EXPECT_TRUE(list.Insert(1, &B));
  EXPECT_FALSE(list.Insert(4, &A));
  EXPECT_FALSE(list.Insert(-1, &A));
  ASSERT_EQ(list.Count(), 3);
  EXPECT_EQ(list.Get(0), &A);
  EXPECT_EQ(list.Get(1), &B);
  EXPECT_EQ(list.Get(2), &C);
  EXPECT_EQ(list.Extract(0), &A);
  // The result is the index at which the item was found. Extracting A has moved C from 2 to 1.
  EXPECT_EQ(list.Remove(&C), 1);
  EXPECT_EQ(list.Remove(&C), -1);
  EXPECT_EQ(list.Count(), 1);
  EXPECT_EQ(list.IndexOf(&B), 0);
  list.SetCount(3);  // freed slots were cleared
  EXPECT_EQ(list.Get(1), nullptr);
  EXPECT_EQ(list.Get(2), nullptr);
}

TEST_F(ListTest, SetCount) {
  TList list;
  list.SetCount(5);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_EQ(list.Capacity(), 5);  // exactly n
  list.Put(4, &A);
  // Slot 4 still lies within the capacity after this cut, so growing back to 5 shows whether the
  // old pointer was cleared.
  list.SetCount(2);
  EXPECT_EQ(list.Capacity(), 5);
  list.SetCount(5);
  EXPECT_EQ(list.Get(4), nullptr);
  // A negative count and one this large are both ignored, leaving 5.
  list.SetCount(-1);
  list.SetCount(0x7FFFFFF);
  EXPECT_EQ(list.Count(), 5);
  EXPECT_TRUE(Freed.empty());
}

TEST_F(ListTest, FindClassAndExchange) {
  TPlainChild child("child");
  TShared* shared = new TShared("s");
  TList list;
  list.Add(shared);
  list.Add(&A);
  list.Add(&child);
  int32_t index = -1;
  // Derived classes match too and the lowest index wins: A at 1 comes before the child at 2.
  EXPECT_TRUE(list.FindClass<TPlain>(index));
  EXPECT_EQ(index, 1);
  EXPECT_TRUE(list.FindClass<TPlainChild>(index));
  EXPECT_EQ(index, 2);
  EXPECT_TRUE(list.FindClass<TRefObj>(index));
  EXPECT_EQ(index, 0);
  list.Delete(0);
  EXPECT_FALSE(list.FindClass<TRefObj>(index));
  EXPECT_EQ(index, 2);
  list.Exchange(0, 1);
  EXPECT_EQ(list.Get(0), &child);
  EXPECT_EQ(list.Get(1), &A);
  EXPECT_THROW(list.Exchange(0, 2), EAbort);
  // The list took no reference of its own, so the test gives back the one that came with new.
  shared->_Release();
}

TEST_F(ListTest, FreeAllReleasesSharedAndFreesOthers) {
  TList list;
  TShared* kept = new TShared("kept");
  // A new object starts with one reference, so this makes two; FreeAll takes one, and the object
  // survives with a count of 1.
  kept->_AddRef();  // someone else holds it too
  list.Add(new TPlain("p1"));
  list.Add(kept);
  list.Add(nullptr);
  list.Add(new TShared("gone"));
  list.FreeAll();
  EXPECT_EQ(Freed, (std::vector<std::string>{"p1", "gone"}));
  EXPECT_EQ(list.Count(), 0);
  EXPECT_EQ(kept->RefCount(), 1);
  kept->_Release();
}

TEST_F(ListTest, FreeAllSafeEmptiesTheListFirst) {
  TOwned<TList> list = MakeOwned<TList>();
  // Each object watches the list that holds it. A count of 0 already at the first disposal proves
  // that the items were detached before any was released.
  list->Add(new TShared("x", list.get()));
  list->Add(new TShared("y", list.get()));
  list->FreeAllSafe();
  EXPECT_EQ(Freed, (std::vector<std::string>{"x@0", "y@0"}));

  TList* var = MakeOwned<TList>().release();
  var->Add(new TPlain("z"));
  TList* seen = var;
  // Only the items go: the variable keeps its list, which the test must still free itself after
  // the release from its owner above.
  TList::FreeAllOf(var);
  EXPECT_EQ(var, seen);
  EXPECT_EQ(var->Count(), 0);
  TObj::Free(var);
}

TEST_F(ListTest, SortWithAndWithoutData) {
  TList list;
  list.Add(&A);
  list.Add(&B);
  list.Add(&C);
  list.Sort([](TObj* x, TObj* y) { return static_cast<TPlain*>(x)->Key - static_cast<TPlain*>(y)->Key; });
  EXPECT_EQ(list.Get(0), &B);
  EXPECT_EQ(list.Get(1), &C);
  EXPECT_EQ(list.Get(2), &A);
  int sign = -1;
  // The data pointer reaches the comparison unchanged; a sign of -1 there turns the order into
  // keys 3, 2, 1.
  list.SortData(
      [](void* data, TObj* x, TObj* y) {
        return *static_cast<int*>(data) * (static_cast<TPlain*>(x)->Key - static_cast<TPlain*>(y)->Key);
      },
      &sign);
  EXPECT_EQ(list.Get(0), &A);
  EXPECT_EQ(list.Get(2), &B);
}

}  // namespace
}  // namespace zel::base
