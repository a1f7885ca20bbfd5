/*
 * Checks THashList, which keeps items under exact string keys in buckets chosen by hash, each
 * bucket a doubly linked chain in insertion order. The cases follow lookups and the cache behind
 * them through adds and deletes, separate freeing an item from freeing the objects it holds, and
 * run shared lookups from several threads. Test subclasses report what is freed to globals that
 * the fixture sets up before each case.
 */
#include "base/kxHashLists.h"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "base/kxHashUtils.h"
#include "base/qzExceptions.h"

namespace zel::base {
namespace {

// Points at the running fixture's vector; while it is null, freed items are not recorded.
std::vector<std::u16string>* gFreedKeys = nullptr;
int gFreedObjects = 0;

class TCountedObj : public TObj {
 public:
  void Dispose() override {
    ++gFreedObjects;
    TObj::Dispose();
  }
};

class TNamedItem : public TKeyItem {
 public:
  using TKeyItem::TKeyItem;
  void Dispose() override {
    // The key is copied before the inherited Dispose, after which the item can no longer be read.
    if (gFreedKeys) gFreedKeys->push_back(Key());
    TKeyItem::Dispose();
  }
};

class TNamedList : public THashList {
 public:
  using THashList::THashList;
  // The list creates its items through this call, so those from FindOrAdd record their freeing; a
  // TKeyItem made directly does not.
  TKeyItem* NewItem(THashItem* bucket, const std::u16string& key) override { return new TNamedItem(bucket, key); }
};

// Keys with the same ELF hash mod 4: "a" (97) and "e" (101) land in bucket 1.
class HashListTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gFreedKeys = &FreedKeys;
    gFreedObjects = 0;
  }
  // Runs before the fixture's members are destroyed, so items freed along with List find null and
  // record nothing.
  void TearDown() override { gFreedKeys = nullptr; }
  std::vector<std::u16string> FreedKeys;
  TOwned<TNamedList> List = MakeOwned<TNamedList>(4);
};

TEST_F(HashListTest, KeysAreExactAndBucketsKeepInsertionOrder) {
  ASSERT_EQ(HashOfWide(u"a") % 4, HashOfWide(u"e") % 4);
  bool isNew = false;
  TKeyItem* a = List->FindOrAddEx(u"a", isNew);
  EXPECT_TRUE(isNew);
  TKeyItem* e = List->FindOrAddEx(u"e", isNew);
  EXPECT_TRUE(isNew);
  EXPECT_EQ(List->FindOrAddEx(u"a", isNew), a);
  EXPECT_FALSE(isNew);
  EXPECT_EQ(dynamic_cast<TNamedItem*>(a) != nullptr, true);
  THashItem* bucket = a->Bucket();
  EXPECT_EQ(bucket, e->Bucket());
  EXPECT_EQ(bucket->FirstItem(), a);
  EXPECT_EQ(bucket->LastItem(), e);
  EXPECT_EQ(a->Next(), e);
  EXPECT_EQ(e->Prev(), a);

  List->FindOrAdd(u"log");
  EXPECT_TRUE(List->Exists(u"log"));
  EXPECT_FALSE(List->Exists(u"Log"));
  TKeyItem* found = nullptr;
  EXPECT_FALSE(List->TryFind(u"LOG", found));
  EXPECT_EQ(found, nullptr);
  EXPECT_TRUE(List->TryFind(u"e", found));
  EXPECT_EQ(found, e);
}

TEST_F(HashListTest, BucketNumberIsHashModCount) {
  TOwned<THashList> list = MakeOwned<THashList>(7);
  EXPECT_EQ(list->BucketCount(), 7);
  // Buckets are made on demand: BucketAt only looks, while GetBucket creates one and reduces the
  // number first, so 7 leads to bucket 0 and 15 to bucket 1.
  EXPECT_EQ(list->BucketAt(0), nullptr);
  EXPECT_EQ(list->GetBucket(7), list->GetBucket(0));
  EXPECT_EQ(list->GetBucket(15), list->GetBucket(1));
  EXPECT_NE(list->GetBucket(1), list->GetBucket(0));
  // A count below 1 becomes 1, which also keeps the modulo from dividing by zero.
  EXPECT_EQ(MakeOwned<THashList>(0)->BucketCount(), 1);
  EXPECT_EQ(MakeOwned<THashList>(-5)->BucketCount(), 1);
}

TEST_F(HashListTest, CacheFollowsAddsAndDeletes) {
  EXPECT_FALSE(List->Exists(u"x"));  // caches "not found"
  // Adding has to replace the cached miss, or the next Exists would still answer false.
  TKeyItem* x = List->FindOrAdd(u"x");
  EXPECT_TRUE(List->Exists(u"x"));
  EXPECT_TRUE(List->Delete(u"x"));
  EXPECT_EQ(FreedKeys, (std::vector<std::u16string>{u"x"}));
  EXPECT_FALSE(List->Exists(u"x"));
  EXPECT_FALSE(List->Delete(u"x"));
  // An item made directly, not through FindOrAdd, is found after a cached miss.
  EXPECT_FALSE(List->Exists(u"y"));
  // The constructor links the item into the bucket by itself, without the list's FindOrAdd, and
  // the cached miss for this key must not outlive that.
  TKeyItem* y = new TKeyItem(List->GetBucket(List->HashOf(u"y")), u"y");
  TKeyItem* got = nullptr;
  EXPECT_TRUE(List->TryFind(u"y", got));
  EXPECT_EQ(got, y);
  // Freeing an item directly drops the cache that holds it.
  TObj::Free(y);
  // The item is gone, so a cache still holding it would hand out a dangling pointer.
  EXPECT_FALSE(List->TryFind(u"y", got));
  (void)x;
}

TEST_F(HashListTest, ItemsKeepObjectsUntilAsked) {
  TKeyItem* a = List->FindOrAdd(u"a");
  a->Add(new TCountedObj);
  a->Add(new TCountedObj);
  List->FindOrAdd(u"b")->Add(new TCountedObj);
  TKeyItem* c = List->FindOrAdd(u"c");
  // A stack object, so deleting its item must not free it.
  TCountedObj kept;
  c->Add(&kept);
  EXPECT_TRUE(List->Delete(u"c"));  // objects not freed
  EXPECT_EQ(gFreedObjects, 0);
  // True frees the held objects as well: two from "a" and one from "b" make 3. The stack object is
  // out of reach, since its item was deleted before.
  List->ClearAll(true);
  EXPECT_EQ(gFreedObjects, 3);
  EXPECT_FALSE(List->Exists(u"a"));
  EXPECT_EQ(List->BucketCount(), 4);
  // Buckets from the last, items from the first: "b" (98 mod 4 = 2) before "a" (1).
  EXPECT_EQ(FreedKeys, (std::vector<std::u16string>{u"c", u"b", u"a"}));
}

TEST_F(HashListTest, DisposeFreesItemsNotObjects) {
  TCountedObj kept;
  List->FindOrAdd(u"k")->Add(&kept);
  List->FindOrAdd(u"l");
  // Freed here and not with the fixture, while the freed keys are still being recorded.
  List.reset();
  EXPECT_EQ(FreedKeys.size(), 2u);
  EXPECT_EQ(gFreedObjects, 0);
}

TEST_F(HashListTest, KeyItemNeedsABucket) {
  EXPECT_THROW(TKeyItem(nullptr, u"z"), EAbort);
}

TEST_F(HashListTest, FreeingAnItemRelinksItsBucket) {
  // The items go into bucket 0 whatever their keys hash to, because only the links are under test.
  // They are freed from the middle, then the head, then the last one left.
  THashItem* bucket = List->GetBucket(0);
  TKeyItem* p = new TKeyItem(bucket, u"p");
  TKeyItem* q = new TKeyItem(bucket, u"q");
  TKeyItem* r = new TKeyItem(bucket, u"r");
  TObj::Free(q);
  EXPECT_EQ(p->Next(), r);
  EXPECT_EQ(r->Prev(), p);
  TObj::Free(p);
  EXPECT_EQ(bucket->FirstItem(), r);
  EXPECT_EQ(r->Prev(), nullptr);
  TObj::Free(r);
  EXPECT_EQ(bucket->FirstItem(), nullptr);
  EXPECT_EQ(bucket->LastItem(), nullptr);
}

TEST_F(HashListTest, SharedLookupWritesNothing) {
  TOwned<THashList> owned = MakeOwned<THashList>(251);
  THashList& list = *owned;
  list.FindOrAdd(u"one")->Add(nullptr);
  list.FindOrAdd(u"two");
  // Confirms that the bucket is missing beforehand; otherwise the same check after the lookup
  // would say nothing.
  EXPECT_EQ(list.BucketAt(int32_t(HashOfWide(u"nine") % 251)), nullptr);
  EXPECT_EQ(list.FindShared(u"nine"), nullptr);
  EXPECT_EQ(list.BucketAt(int32_t(HashOfWide(u"nine") % 251)), nullptr);  // no bucket made

  TKeyItem* one = list.FindShared(u"one");
  TKeyItem* two = list.FindShared(u"two");
  ASSERT_NE(one, nullptr);
  ASSERT_NE(two, nullptr);
  std::atomic<int> wrong{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      for (int k = 0; k < 20000; ++k) {
        // Neighbouring threads start on different keys, so lookups of both overlap and a result
        // shared between threads would come out wrong. Nothing is added or deleted while they run.
        bool pickOne = (k + t) % 2 == 0;
        if (list.FindShared(pickOne ? u"one" : u"two") != (pickOne ? one : two)) ++wrong;
        if (list.FindShared(u"three") != nullptr) ++wrong;
      }
    });
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(wrong.load(), 0);
}

}  // namespace
}  // namespace zel::base
