#pragma once
// THashList: a hash list keyed by wide strings whose entries (TKeyItem) are
// themselves object lists. The bucket count is fixed at creation; keys are
// compared exactly, so callers that want case-insensitive keys lower-case them.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/kxLists.h"

namespace zel::base {

class THashList;
class TKeyItem;

// One bucket: its items in insertion order.
class THashItem : public TObj {
 public:
  explicit THashItem(THashList* list) : FList(list) {}
  void Dispose() override;  // frees every item (not their objects)

  THashList* List() const { return FList; }
  TKeyItem* FirstItem() const { return FFirst; }
  TKeyItem* LastItem() const { return FLast; }

 private:
  friend class TKeyItem;
  THashList* FList;
  TKeyItem* FFirst = nullptr;
  TKeyItem* FLast = nullptr;
};

class TKeyItem : public TList {
 public:
  // Links the item at the end of its bucket; a bucket of none fails the assertion.
  TKeyItem(THashItem* bucket, const std::u16string& key);
  // Unlinks the item from its bucket (an inconsistent bucket fails the
  // assertion) and drops the list's lookup cache when it holds the item.
  void Dispose() override;

  const std::u16string& Key() const { return FKey; }
  THashItem* Bucket() const { return FBucket; }
  TKeyItem* Prev() const { return FPrev; }
  TKeyItem* Next() const { return FNext; }

 private:
  THashItem* FBucket = nullptr;
  TKeyItem* FPrev = nullptr;
  TKeyItem* FNext = nullptr;
  std::u16string FKey;
};

class THashList : public TObj {
 public:
  // At least 1 bucket.
  explicit THashList(int32_t bucketCount);
  // Frees every bucket, and with it every item (not their objects).
  void Dispose() override;

  // ELF hash of the low 8 bits of each unit.
  virtual uint32_t HashOf(const std::u16string& key) const;
  // Bucket hash mod the bucket count, made on first use.
  virtual THashItem* GetBucket(uint32_t hash);
  // Derived lists make their own item classes here.
  virtual TKeyItem* NewItem(THashItem* bucket, const std::u16string& key);
  // Drops the lookup cache when it holds the item.
  virtual void ItemRemoved(TKeyItem* item);
  virtual bool Exists(const std::u16string& key);
  // The item, or a new one from NewItem appended to its bucket.
  virtual TKeyItem* FindOrAdd(const std::u16string& key);
  virtual TKeyItem* FindOrAddEx(const std::u16string& key, bool& isNew);
  virtual bool TryFind(const std::u16string& key, TKeyItem*& item);

  // The core lookup: answers from the cache when it holds the key, else walks
  // the bucket (making it) and caches the result.
  TKeyItem* Locate(const std::u16string& key);
  // A lookup that writes nothing (no cache, no bucket), so several threads may
  // run it at once on a list nobody changes meanwhile.
  TKeyItem* FindShared(const std::u16string& key) const;
  // Frees the item of the key (not its objects); true when there was one.
  bool Delete(const std::u16string& key);
  // For every bucket from the last, frees every item from the first, after
  // FreeAll of its objects when asked. The buckets stay.
  void ClearAll(bool freeContents);

  int32_t BucketCount() const { return int32_t(FBuckets.size()); }
  // The bucket of that number when made, else none.
  THashItem* BucketAt(int32_t index) const { return FBuckets[size_t(index)]; }

 private:
  void ItemAdded(TKeyItem* item);
  friend class TKeyItem;

  std::vector<THashItem*> FBuckets;
  std::u16string FCacheKey;
  THashItem* FCacheBucket = nullptr;  // none: the cache holds nothing
  TKeyItem* FCacheItem = nullptr;
};

}  // namespace zel::base
