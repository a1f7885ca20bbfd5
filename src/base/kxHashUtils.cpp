/*
 * Provides two kinds of string hash and a small map from byte strings to integers. The ELF
 * functions share one step and give the same result in every run, while the seeded hash depends on
 * a key drawn once per process. TIntHashList stores items in slots in order of arrival and chains
 * them by index through the same array, so growing it moves the items but keeps their slot
 * numbers. Add grows the array through Rehash, and lookups follow the chain that the hash selects.
 */
#include "base/kxHashUtils.h"

#include <chrono>

#include "base/qzExceptions.h"
#include "platform/kernel/Random.h"

namespace zel::base {

namespace {
inline uint32_t ElfStep(uint32_t h, uint32_t c) {
  h = (h << 4) + c;
  uint32_t g = h & 0xF0000000u;
  // Folds the top four bits into bits 4 to 7 and clears them, so the result stays below 2^28. From
  // 0x0ABCDEF1 and 0x61 the sum is 0xABCDEF71, g is 0xA0000000 and the result 0x0BCDEFD1.
  if (g != 0) h = (h ^ (g >> 24)) & ~g;
  return h;
}
}  // namespace

uint32_t HashOfAnsi(std::string_view text) {
  uint32_t h = 0;
  // The cast keeps bytes above 0x7F from being added as negative numbers where char is signed.
  for (char c : text) h = ElfStep(h, static_cast<uint8_t>(c));
  return h;
}

uint32_t HashOfWide(std::u16string_view text) {
  uint32_t h = 0;
  // Units that differ only in the high byte hash alike, such as U+0041 and U+0141, so an equal
  // hash still needs a key comparison.
  for (char16_t c : text) h = ElfStep(h, c & 0xFFu);
  return h;
}

uint32_t HashOfWideMod(std::u16string_view text, uint32_t n) { return HashOfWide(text) % n; }

namespace {

struct TSipKey {
  uint64_t K0 = 0, K1 = 0;
  TSipKey() {
    uint64_t k[2] = {};
    if (!platform::SystemRandomBytes(k, sizeof k)) {
      // Without the kernel's source: the clock and an address, still unknown to a file.
      k[0] = static_cast<uint64_t>(std::chrono::steady_clock::now().time_since_epoch().count());
      k[1] = reinterpret_cast<uintptr_t>(this) * 0x9E3779B97F4A7C15ull;
    }
    K0 = k[0];
    K1 = k[1];
  }
};

// b must be 1 to 63, since a shift by 64 is undefined.
inline uint64_t Rotl(uint64_t x, int b) { return (x << b) | (x >> (64 - b)); }

struct TSipState {
  uint64_t V0, V1, V2, V3;
  void Round() {
    V0 += V1, V1 = Rotl(V1, 13), V1 ^= V0, V0 = Rotl(V0, 32);
    V2 += V3, V3 = Rotl(V3, 16), V3 ^= V2;
    V0 += V3, V3 = Rotl(V3, 21), V3 ^= V0;
    V2 += V1, V1 = Rotl(V1, 17), V1 ^= V2, V2 = Rotl(V2, 32);
  }
  void Compress(uint64_t m) {
    V3 ^= m;
    Round();
    V0 ^= m;
  }
};

}  // namespace

uint64_t SeededHashOfWide(std::u16string_view text) {
  // Made on the first call and kept, so equal texts hash alike within a process. The values differ
  // between runs and must not be stored.
  static const TSipKey key;
  TSipState s{key.K0 ^ 0x736f6d6570736575ull, key.K1 ^ 0x646f72616e646f6dull, key.K0 ^ 0x6c7967656e657261ull,
              key.K1 ^ 0x7465646279746573ull};
  const size_t n = text.size();
  size_t i = 0;
  for (; i + 4 <= n; i += 4)
    s.Compress(uint64_t{text[i]} | uint64_t{text[i + 1]} << 16 | uint64_t{text[i + 2]} << 32 |
               uint64_t{text[i + 3]} << 48);
  // The final word has the byte length, mod 256, in its top byte and up to three leftover units
  // below it. Six units make one full word, then two units at shifts 0 and 16 with length 12 on
  // top. It is compressed even when no unit is left over.
  uint64_t last = static_cast<uint64_t>(2 * n) << 56;
  for (int shift = 0; i < n; ++i, shift += 16) last |= uint64_t{text[i]} << shift;
  s.Compress(last);
  s.V2 ^= 0xFF;
  s.Round();
  s.Round();
  s.Round();
  return s.V0 ^ s.V1 ^ s.V2 ^ s.V3;
}

void TIntHashList::Init() {
  Items.clear();
  BucketCount = 0;
  Used = 0;
  FreeHead = 0;
}

// The hash must be HashOfAnsi of the key, as IndexOf searches with that. A key added twice
// occupies two slots, and the newer one is found first.
int32_t TIntHashList::Add(const std::string& key, uint32_t hash, int32_t value) {
  // No operation frees a slot yet, so the free list stays empty.
  if (Used >= BucketCount) Rehash(BucketCount == 0 ? 16 : BucketCount * 2);
  int32_t slot = Used++;
  TIntHashItem& item = Items[slot];
  item.Key = key;
  item.Hash = hash;
  item.Value = value;
  TIntHashItem& head = Items[hash & uint32_t(BucketCount - 1)];
  // Converts the 1-based head to a 0-based link. The first item of a bucket gets Next -1 and sets
  // the head to 1; if slot 1 joins the same bucket, it gets Next 0 and the head becomes 2.
  item.Next = head.BucketHead - 1;
  head.BucketHead = slot + 1;
  return slot;
}

int32_t TIntHashList::FindInChain(const std::string& key, uint32_t hash) const {
  // An empty table has no element to index, so this test has to come first.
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
  // A power of two lets a mask select the bucket: hash 18 goes to bucket 2 of 16 and to bucket 18
  // of 32.
  if (newCount <= 0 || (newCount & (newCount - 1)) != 0) AssertFail("Assertion failure");
  // Fewer buckets than used slots would drop items.
  if (newCount < Used) AssertFail("Assertion failure");
  for (TIntHashItem& item : Items) item.BucketHead = 0;
  Items.resize(size_t(newCount));
  BucketCount = newCount;
  const uint32_t mask = uint32_t(newCount - 1);
  // Going up through the slots and putting each at the head keeps every chain newest first, as Add
  // builds it. The stored hash saves hashing the keys again.
  for (int32_t slot = 0; slot < Used; ++slot) {
    TIntHashItem& head = Items[Items[slot].Hash & mask];
    Items[slot].Next = head.BucketHead - 1;
    head.BucketHead = slot + 1;
  }
}

}  // namespace zel::base
