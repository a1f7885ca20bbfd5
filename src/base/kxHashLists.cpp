/*
 * Maps wide-string keys to items through a fixed array of buckets, each a doubly linked chain made
 * on first use. Items link themselves in when constructed and unlink themselves in Dispose,
 * telling the list both times so that its one-entry lookup cache stays true. The other lookups and
 * Delete go through Locate, which uses that cache; FindShared bypasses it. Because even a lookup
 * through Locate writes to the list, it needs the same exclusive access as a change.
 */
#include "base/kxHashLists.h"

#include "base/kxHashUtils.h"
#include "base/qzExceptions.h"

namespace zel::base {

// Each freed item unlinks itself in its own Dispose and so moves FFirst on, which is what ends the
// loop.
void THashItem::Dispose() {
  while (FFirst != nullptr) TObj::Free(FFirst);
  TObj::Dispose();
}

TKeyItem::TKeyItem(THashItem* bucket, const std::u16string& key) : FKey(key) {
  if (bucket == nullptr) AssertFail("Assertion failure");
  FBucket = bucket;
  FPrev = bucket->FLast;
  if (FPrev != nullptr)
    FPrev->FNext = this;
  else
    bucket->FFirst = this;
  bucket->FLast = this;
  // Runs while a derived item is still under construction, so ItemAdded may rely on the key and
  // links only.
  if (bucket->FList != nullptr) bucket->FList->ItemAdded(this);
}

void TKeyItem::Dispose() {
  if (FBucket != nullptr) {
    THashItem* bucket = FBucket;
    // Both neighbours, or the bucket's ends where there is none, must point back at this item
    // before any link is changed.
    if ((FPrev == nullptr ? bucket->FFirst : FPrev->FNext) != this ||
        (FNext == nullptr ? bucket->FLast : FNext->FPrev) != this)
      AssertFail("Assertion failure");
    if (FPrev != nullptr)
      FPrev->FNext = FNext;
    else
      bucket->FFirst = FNext;
    if (FNext != nullptr)
      FNext->FPrev = FPrev;
    else
      bucket->FLast = FPrev;
    FBucket = nullptr;
    FPrev = FNext = nullptr;
    // By now the item has no bucket or neighbours; an override of ItemRemoved can still read its
    // key.
    if (bucket->FList != nullptr) bucket->FList->ItemRemoved(this);
  }
  TList::Dispose();
}

// A count below 1 becomes 1, so the remainder taken by the lookups never divides by zero.
THashList::THashList(int32_t bucketCount) : FBuckets(size_t(bucketCount < 1 ? 1 : bucketCount), nullptr) {}

void THashList::Dispose() {
  FCacheBucket = nullptr;
  FCacheItem = nullptr;
  for (THashItem*& bucket : FBuckets) {
    THashItem* b = bucket;
    // The slot is emptied before the bucket is freed. The items' Dispose still calls back into
    // this list, so its own teardown comes last.
    bucket = nullptr;
    TObj::Free(b);
  }
  TObj::Dispose();
}

uint32_t THashList::HashOf(const std::u16string& key) const { return HashOfWide(key); }

THashItem* THashList::GetBucket(uint32_t hash) {
  THashItem*& bucket = FBuckets[hash % FBuckets.size()];
  if (bucket == nullptr) bucket = new THashItem(this);
  return bucket;
}

TKeyItem* THashList::NewItem(THashItem* bucket, const std::u16string& key) { return new TKeyItem(bucket, key); }

void THashList::ItemRemoved(TKeyItem* item) {
  if (FCacheItem == item) {
    FCacheBucket = nullptr;
    FCacheItem = nullptr;
  }
}

void THashList::ItemAdded(TKeyItem* item) {
  // A cached "not found" for this key is no longer true.
  if (FCacheBucket != nullptr && FCacheItem == nullptr && FCacheKey == item->Key()) FCacheBucket = nullptr;
}

TKeyItem* THashList::Locate(const std::u16string& key) {
  // A set FCacheBucket marks the cache as valid. With it set and no FCacheItem, the cached answer
  // is "not found", and that is returned without a walk.
  if (FCacheBucket != nullptr && FCacheKey == key) return FCacheItem;
  FCacheKey = key;
  FCacheItem = nullptr;
  // Invalid until the walk is done: if making the bucket throws, no half-written answer stays
  // behind.
  FCacheBucket = nullptr;
  THashItem* bucket = GetBucket(HashOf(key));
  TKeyItem* found = nullptr;
  for (TKeyItem* item = bucket->FirstItem(); item != nullptr; item = item->Next())
    if (item->Key() == key) {
      found = item;
      break;
    }
  FCacheBucket = bucket;
  FCacheItem = found;
  return found;
}

TKeyItem* THashList::FindShared(const std::u16string& key) const {
  THashItem* bucket = FBuckets[HashOf(key) % FBuckets.size()];
  if (bucket == nullptr) return nullptr;
  for (TKeyItem* item = bucket->FirstItem(); item != nullptr; item = item->Next())
    if (item->Key() == key) return item;
  return nullptr;
}

bool THashList::Exists(const std::u16string& key) { return Locate(key) != nullptr; }

TKeyItem* THashList::FindOrAdd(const std::u16string& key) {
  bool isNew;
  return FindOrAddEx(key, isNew);
}

TKeyItem* THashList::FindOrAddEx(const std::u16string& key, bool& isNew) {
  TKeyItem* item = Locate(key);
  isNew = item == nullptr;
  if (isNew) {
    // Constructing the item drops the "not found" that Locate has just cached; the lines below
    // cache the new item in its place.
    item = NewItem(GetBucket(HashOf(key)), key);
    FCacheKey = key;
    FCacheBucket = item->Bucket();
    FCacheItem = item;
  }
  return item;
}

bool THashList::TryFind(const std::u16string& key, TKeyItem*& item) {
  item = Locate(key);
  return item != nullptr;
}

bool THashList::Delete(const std::u16string& key) {
  TKeyItem* item = Locate(key);
  if (item == nullptr) return false;
  // The item's Dispose reaches ItemRemoved, which clears the cache entry Locate has just set, so
  // no pointer to the freed item remains.
  TObj::Free(item);
  return true;
}

void THashList::ClearAll(bool freeContents) {
  for (size_t b = FBuckets.size(); b-- > 0;) {
    THashItem* bucket = FBuckets[b];
    if (bucket == nullptr) continue;
    // Asks for the first item anew each time, as freeing one makes its successor the first.
    // FreeAll has to come before, while the item still exists.
    while (TKeyItem* item = bucket->FirstItem()) {
      if (freeContents) item->FreeAll();
      TObj::Free(item);
    }
  }
}

}  // namespace zel::base
