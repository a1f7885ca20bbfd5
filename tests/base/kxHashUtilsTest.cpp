/*
 * Checks the string hash in its ANSI, wide and modulo forms, then the chained hash list. The list
 * tests move from lookups by key down to Add, FindInChain and Rehash, and read the list's fields
 * directly, so a change in growth or chain layout fails here even while lookups still work.
 */
#include "base/kxHashUtils.h"

#include <gtest/gtest.h>

#include <string>

#include "base/qzExceptions.h"

namespace zel::base {
namespace {

TEST(StringHashes, ElfHash) {
  EXPECT_EQ(HashOfAnsi(""), 0u);
  // By hand: 97 * 16 + 98 = 1650, and 1650 * 16 + 99 = 26499.
  EXPECT_EQ(HashOfAnsi("abc"), 26499u);
  // Long enough for the high nibble to fold back.
  EXPECT_EQ(HashOfAnsi("The quick brown fox jumps over the lazy dog"), 69733463u);
  EXPECT_EQ(HashOfWide(u"The quick brown fox jumps over the lazy dog"), 69733463u);
  EXPECT_EQ(HashOfWideMod(u"opt_scr_caption", 251), 53u);
  EXPECT_EQ(HashOfWideMod(u"opt_scr_caption", 9973), 176u);
  // Only the low 8 bits of a unit count.
  EXPECT_EQ(HashOfWide(u"\u0161\u0162\u0263"), HashOfAnsi("abc"));
  // The byte must be taken as unsigned; sign extension would give 0xFFFFFFE9.
  EXPECT_EQ(HashOfAnsi("\xE9"), 0xE9u);
}

TEST(IntHashList, GrowsByDoublingAndKeepsEveryKey) {
  TIntHashList list;
  EXPECT_EQ(list.IndexOf("a"), -1);
  EXPECT_EQ(list.GetValue("a", 42), 42);
  for (int k = 0; k < 16; ++k) list.SetValue("key" + std::to_string(k), k * 10);
  EXPECT_EQ(list.BucketCount, 16);
  EXPECT_EQ(list.Used, 16);
  // Sixteen items may fill sixteen buckets; only the seventeenth doubles the table.
  list.SetValue("key16", 160);
  EXPECT_EQ(list.BucketCount, 32);
  EXPECT_EQ(int(list.Items.size()), 32);
  for (int k = 0; k <= 16; ++k) {
    int32_t slot = list.IndexOf("key" + std::to_string(k));
    // Growing relinks the chains but leaves items in their slots, so a slot stays equal to the
    // insertion order.
    EXPECT_EQ(slot, k);
    EXPECT_EQ(list.GetValue("key" + std::to_string(k), -1), k * 10);
  }
  list.SetValue("key3", 7);  // replaces
  EXPECT_EQ(list.GetValue("key3", -1), 7);
  EXPECT_EQ(list.Used, 17);
  for (int k = 17; k < 100; ++k) list.SetValue("key" + std::to_string(k), k);
  EXPECT_EQ(list.BucketCount, 128);
  EXPECT_EQ(list.GetValue("key99", -1), 99);
  EXPECT_EQ(list.GetValue("Key99", -1), -1);  // exact keys
  list.Clear();
  EXPECT_EQ(list.BucketCount, 0);
  EXPECT_EQ(list.IndexOf("key1"), -1);
}

TEST(IntHashList, ChainsHeadFirst) {
  TIntHashList list;
  // Same bucket through the hash given: the later item heads the chain.
  int32_t first = list.Add("x", 5, 1);
  int32_t second = list.Add("y", 5 + 16, 2);
  // 21 and 5 share bucket 5 of 16. BucketHead holds the slot plus one, while Next holds the plain
  // slot, with -1 as the end.
  EXPECT_EQ(list.Items[5].BucketHead, second + 1);
  EXPECT_EQ(list.Items[size_t(second)].Next, first);
  EXPECT_EQ(list.Items[size_t(first)].Next, -1);
  EXPECT_EQ(list.FindInChain("x", 5), first);
  EXPECT_EQ(list.FindInChain("y", 5), second);
  // Duplicates: the later one is found first.
  int32_t again = list.Add("x", 5, 3);
  EXPECT_EQ(list.FindInChain("x", 5), again);
}

TEST(IntHashList, RehashRules) {
  TIntHashList list;
  for (int k = 0; k < 10; ++k) list.SetValue(std::string(1, char('a' + k)), k);
  // 24 buckets would hold the ten items, but 24 is no power of two.
  EXPECT_THROW(list.Rehash(24), EAbort);
  EXPECT_THROW(list.Rehash(0), EAbort);
  EXPECT_THROW(list.Rehash(8), EAbort);  // fewer buckets than items
  list.Rehash(64);
  EXPECT_EQ(list.BucketCount, 64);
  for (int k = 0; k < 10; ++k) EXPECT_EQ(list.GetValue(std::string(1, char('a' + k)), -1), k);
}

}  // namespace
}  // namespace zel::base
