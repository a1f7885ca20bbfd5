#include "base/kxHashUtils.h"

#include "base/qzExceptions.h"

namespace zel::base {

namespace {
inline uint32_t ElfStep(uint32_t h, uint32_t c) {
  h = (h << 4) + c;
  uint32_t g = h & 0xF0000000u;
  if (g != 0) h = (h ^ (g >> 24)) & ~g;
  return h;
}
}  // namespace

uint32_t HashOfAnsi(std::string_view text) {
  uint32_t h = 0;
  for (char c : text) h = ElfStep(h, static_cast<uint8_t>(c));
  return h;
}

uint32_t HashOfWide(std::u16string_view text) {
  uint32_t h = 0;
  for (char16_t c : text) h = ElfStep(h, c & 0xFFu);
  return h;
}

uint32_t HashOfWideMod(std::u16string_view text, uint32_t n) { return HashOfWide(text) % n; }

void TIntHashList::Init() {
  Items.clear();
  BucketCount = 0;
  Used = 0;
  FreeHead = 0;
}

int32_t TIntHashList::Add(const std::string& key, uint32_t hash, int32_t value) {
  // No operation frees a slot yet, so the free list stays empty.
  if (Used >= BucketCount) Rehash(BucketCount == 0 ? 16 : BucketCount * 2);
  int32_t slot = Used++;
  TIntHashItem& item = Items[slot];
  item.Key = key;
  item.Hash = hash;
  item.Value = value;
  TIntHashItem& head = Items[hash & uint32_t(BucketCount - 1)];
  item.Next = head.BucketHead - 1;
  head.BucketHead = slot + 1;
  return slot;
}

int32_t TIntHashList::FindInChain(const std::string& key, uint32_t hash) const {
  if (BucketCount == 0) return -1;
  // The chain length is bounded by the slots, so a damaged chain cannot loop forever.
  int32_t slot = Items[hash & uint32_t(BucketCount - 1)].BucketHead - 1;
  for (int32_t steps = 0; slot >= 0 && steps < BucketCount; ++steps) {
    if (Items[slot].Key == key) return slot;
    slot = Items[slot].Next;
  }
  return -1;
}

int32_t TIntHashList::IndexOf(const std::string& key) const {
  if (BucketCount == 0) return -1;
  return FindInChain(key, HashOfAnsi(key));
}

int32_t TIntHashList::GetValue(const std::string& key, int32_t defaultValue) const {
  int32_t slot = IndexOf(key);
  return slot < 0 ? defaultValue : Items[slot].Value;
}

void TIntHashList::SetValue(const std::string& key, int32_t value) {
  int32_t slot = IndexOf(key);
  if (slot >= 0)
    Items[slot].Value = value;
  else
    Add(key, HashOfAnsi(key), value);
}

void TIntHashList::Rehash(int32_t newCount) {
  if (newCount <= 0 || (newCount & (newCount - 1)) != 0) AssertFail("Assertion failure");
  // Fewer buckets than used slots would drop items.
  if (newCount < Used) AssertFail("Assertion failure");
  for (TIntHashItem& item : Items) item.BucketHead = 0;
  Items.resize(size_t(newCount));
  BucketCount = newCount;
  const uint32_t mask = uint32_t(newCount - 1);
  for (int32_t slot = 0; slot < Used; ++slot) {
    TIntHashItem& head = Items[Items[slot].Hash & mask];
    Items[slot].Next = head.BucketHead - 1;
    head.BucketHead = slot + 1;
  }
}

}  // namespace zel::base
