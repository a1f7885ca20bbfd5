#pragma once
// The ELF string hashes every name table uses, and TIntHashList: a small open
// hash from 8-bit strings to integers whose item slots and bucket heads share
// one array.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::base {

// ELF hash of the bytes.
uint32_t HashOfAnsi(std::string_view text);
// ELF hash of the low 8 bits of each UTF-16 unit.
uint32_t HashOfWide(std::u16string_view text);
// HashOfWide mod n (n > 0).
uint32_t HashOfWideMod(std::u16string_view text, uint32_t n);

// A keyed hash (SipHash-1-3 over the UTF-16 units) whose key each process
// draws at random: names from a file cannot be chosen to share a bucket, as
// they can for the ELF hash.
uint64_t SeededHashOfWide(std::u16string_view text);

struct TIntHashItem {
  std::string Key;
  uint32_t Hash = 0;
  int32_t Value = 0;
  int32_t Next = -1;       // 0-based slot of the next item of the same bucket; -1 for none
  int32_t BucketHead = 0;  // 1-based slot of the first item of bucket <this index>; 0 for none
};

struct TIntHashList {
  std::vector<TIntHashItem> Items;  // length == BucketCount
  int32_t BucketCount = 0;          // 0, or a power of two
  int32_t Used = 0;                 // slots handed out, from 0 up
  int32_t FreeHead = 0;             // 1-based head of freed slots; 0 for none (nothing frees yet)

  void Init();
  void Clear() { Init(); }

  // Adds without looking for the key first; returns the slot.
  int32_t Add(const std::string& key, uint32_t hash, int32_t value);
  // The slot of the key, or -1.
  int32_t IndexOf(const std::string& key) const;
  int32_t GetValue(const std::string& key, int32_t defaultValue) const;
  // Replaces the value of the key, or adds the key.
  void SetValue(const std::string& key, int32_t value);
  // Relinks every used slot under a new bucket count (a power of two that
  // holds them all).
  void Rehash(int32_t newCount);
  // The slot of the key in the chain its hash selects, or -1.
  int32_t FindInChain(const std::string& key, uint32_t hash) const;
};

}  // namespace zel::base
