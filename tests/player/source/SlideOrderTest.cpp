/*
 * Checks how a slide position becomes a project section, by way of a slide order that is kept per
 * project path. Slides builds a project storage, SectionAt and OrderOf read it back through
 * FindSlideSection, and GetSlideOrder exposes the list behind it for checks on its length. An
 * order outlives the storage it was drawn for, so the tests use different paths to keep out of
 * each other's way. Random orders depend on the clock, which FakeClock pins. The later tests call
 * the sort, the shuffle and the number generator directly.
 */
#include "player/source/kxZelSlideRandom.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>
#include <thread>
#include <vector>

#include "base/kxIniStorage.h"
#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"
#include "player/source/ZelRandom.h"
#include "player/source/ProjectFixture.h"
#include "support/FakeClock.h"

namespace zel::player {
namespace {

using base::TIniSection;
using base::TIniStorage;
using test::MakeProject;

std::u16string SectionAt(TIniStorage* storage, int32_t position) {
  TIniSection* section = FindSlideSection(storage, position);
  return section != nullptr ? section->GetName() : u"(none)";
}

// An empty path gives a project that has no order of its own. The two spare sections past the
// count let a test look up a position that the order does not cover yet but the project does.
base::TOwned<TIniStorage> Slides(const std::u16string& path, int count, bool random) {
  auto storage = MakeProject({{u"Main",
                               {{u"ProjectFilePath", path},
                                {u"opt_slidescount", base::IntToStrW(count)},
                                {u"opt_random", random ? u"1" : u"0"}}}});
  for (int i = 1; i <= count + 2; ++i) test::AddIni(*storage, u"Slide" + base::IntToStrW(i), {{u"n", u"x"}});
  return storage;
}

std::vector<int32_t> OrderOf(TIniStorage* storage, int count) {
  std::vector<int32_t> numbers;
  for (int i = 0; i < count; ++i) {
    const std::u16string name = SectionAt(storage, i);
    // Skips the five letters of "Slide" and turns the number into a zero-based one, so "Slide3"
    // gives 2. A position without a section yields "(none)", whose rest ")" makes std::stoi throw
    // and fails the test.
    numbers.push_back(std::stoi(std::string(name.begin() + 5, name.end())) - 1);
  }
  return numbers;
}

TEST(SlideOrder, WithoutProjectPathPositionsMapToTheirOwnSections) {
  for (bool random : {false, true}) {
    auto storage = Slides(u"", 5, random);
    EXPECT_EQ(SectionAt(storage.get(), 0), u"Slide1");
    EXPECT_EQ(SectionAt(storage.get(), 4), u"Slide5");
    // Slides made Slide1 to Slide7 for a count of 5, so position 9 would need a missing Slide10.
    EXPECT_EQ(SectionAt(storage.get(), 9), u"(none)");
    EXPECT_EQ(SectionAt(storage.get(), -1), u"(none)");
    // Holds for both values of the random option: without a path there is nothing to keep an order
    // under.
    EXPECT_EQ(GetSlideOrder(storage.get()), nullptr);
  }
}

TEST(SlideOrder, ProjectWithoutRandomKeepsTheIdentity) {
  auto storage = Slides(u"/shows/identity.zel", 6, false);
  EXPECT_EQ(OrderOf(storage.get(), 6), (std::vector<int32_t>{0, 1, 2, 3, 4, 5}));
  ASSERT_NE(GetSlideOrder(storage.get()), nullptr);
  EXPECT_EQ(GetSlideOrder(storage.get())->Length(), 6);
}

TEST(SlideOrder, RandomOrderIsDrawnOncePerProjectAndShared) {
  test::FakeClock clock(4711);
  auto first = Slides(u"/shows/shared.zel", 40, true);
  const std::vector<int32_t> order = OrderOf(first.get(), 40);
  std::vector<int32_t> sorted = order;
  std::sort(sorted.begin(), sorted.end());
  std::vector<int32_t> identity(40);
  std::iota(identity.begin(), identity.end(), 0);
  EXPECT_EQ(sorted, identity) << "not a permutation";
  EXPECT_NE(order, identity);

  // Opened again later (a new document, another tick): the same order.
  first.reset();
  // A new draw at this tick would be seeded differently, so an equal order below means that the
  // first one was kept and not drawn again.
  clock.Now = 99999;
  auto again = Slides(u"/shows/shared.zel", 40, true);
  EXPECT_EQ(OrderOf(again.get(), 40), order);

  // The path is compared exactly: another letter case is another project.
  auto other = Slides(u"/shows/SHARED.zel", 40, true);
  // This order is drawn at tick 99999 and the first one was drawn at 4711, so they differ unless
  // the two paths share one entry.
  EXPECT_NE(OrderOf(other.get(), 40), order);
}

TEST(SlideOrder, PositionsPastTheCountGrowTheOrderWithTheIdentity) {
  test::FakeClock clock(17);
  auto storage = Slides(u"/shows/grow.zel", 4, true);
  TSlideRandomList* order = GetSlideOrder(storage.get());
  ASSERT_NE(order, nullptr);
  EXPECT_EQ(order->Length(), 4);
  // Position 5 lies past the count of 4 but Slide6 exists as a spare section. The lookup grows the
  // order to position + 1 = 6 entries, and the new entries 4 and 5 map to themselves.
  EXPECT_EQ(SectionAt(storage.get(), 5), u"Slide6");
  EXPECT_EQ(order->Length(), 6);
  EXPECT_EQ(order->SlideNumberAt(4), 4);
  // Far positions answer the identity without growing.
  EXPECT_EQ(order->SlideNumberAt(kMaxSlideOrderLength + 7), kMaxSlideOrderLength + 7);
  EXPECT_EQ(order->SlideNumberAt(INT32_MAX), INT32_MAX);
  EXPECT_EQ(SectionAt(storage.get(), INT32_MAX), u"(none)");
  EXPECT_EQ(order->Length(), 6);
}

TEST(SlideOrder, CountsOutsideTheCapMakeNoEntries) {
  for (const char16_t* count : {u"-3", u"100001", u"2147483647", u"junk"}) {
    // Each count gets its own path, since an order already kept for a shared path would answer for
    // the later counts as well.
    auto storage = MakeProject({{u"Main", {{u"ProjectFilePath", std::u16string(u"/shows/cap") + count},
                                           {u"opt_slidescount", count}, {u"opt_random", u"1"}}}});
    TSlideRandomList* order = GetSlideOrder(storage.get());
    ASSERT_NE(order, nullptr);
    EXPECT_EQ(order->Length(), 0) << std::string(count, count + std::char_traits<char16_t>::length(count));
  }
}

TEST(SlideOrder, NilStorageFailsTheAssertion) {
  EXPECT_THROW(FindSlideSection(nullptr, 0), base::EAbort);
  EXPECT_THROW(GetSlideOrder(nullptr), base::EAbort);
}

TEST(SlideOrder, SelectionSortByKeyKeepsItsTieRule) {
  struct Case {
    std::vector<int32_t> keys;
    std::vector<int32_t> numbers;  // slide numbers after the sort
  };
  // Row one, moving the largest key to the end of a shrinking range: the first entry holds a 5 and
  // swaps with the last, giving slides 3, 1, 2, 0 with keys 1, 3, 5, 5, which then stay put. Row
  // two: the first entry holds 2, so the later 7 goes to the end, then the other 7 moves behind
  // the 1, and finally 2 and 1 swap.
  const std::vector<Case> cases = {
      // Equal largest keys: the first entry wins while it holds one...
      {{5, 3, 5, 1}, {3, 1, 2, 0}},
      // ...otherwise the one nearest the end.
      {{2, 7, 7, 1}, {3, 0, 1, 2}},
      {{9}, {0}},
      {{1, 2, 3}, {0, 1, 2}},
      {{3, 2, 1}, {2, 1, 0}},
  };
  for (const Case& c : cases) {
    std::vector<TSlideOrderEntry> entries;
    // The slide number is the starting index, so the sorted numbers tell where each entry came
    // from, even among equal keys.
    for (size_t i = 0; i < c.keys.size(); ++i) entries.push_back({int32_t(i), c.keys[i]});
    SortOrderByKey(entries.data(), int32_t(entries.size()));
    std::vector<int32_t> numbers;
    for (const auto& e : entries) numbers.push_back(e.SlideNumber);
    EXPECT_EQ(numbers, c.numbers);
  }
  const std::vector<TSlideOrderEntry> tie = {{0, 4}, {1, 4}, {2, 4}};
  EXPECT_EQ(MaxKeyIndex(tie.data(), 3), 0);
  const std::vector<TSlideOrderEntry> lateTie = {{0, 1}, {1, 4}, {2, 4}};
  // Entry 0 holds 1 and not the largest key 4, so of the entries 1 and 2 the later one is chosen.
  EXPECT_EQ(MaxKeyIndex(lateTie.data(), 3), 2);
}

TEST(SlideOrder, ShuffleDrawsKeysFromTheReseededGenerator) {
  test::FakeClock clock(123456);
  std::vector<TSlideOrderEntry> entries(30);
  for (int32_t i = 0; i < 30; ++i) entries[size_t(i)] = {i, 0};
  ShuffleOrder(entries.data(), 30);
  // Equal keys are allowed here, because two draws may give the same number.
  EXPECT_TRUE(std::is_sorted(entries.begin(), entries.end(),
                             [](const auto& a, const auto& b) { return a.Key < b.Key; }));
  for (const auto& e : entries) EXPECT_LT(e.Key, 1000000);

  // The same tick reproduces the same draw.
  std::vector<TSlideOrderEntry> twin(30);
  // The twin must start in the same order as the first list: the generator repeats the keys, but
  // which slide gets which key depends on the starting position.
  for (int32_t i = 0; i < 30; ++i) twin[size_t(i)] = {i, 0};
  ShuffleOrder(twin.data(), 30);
  for (size_t i = 0; i < 30; ++i) EXPECT_EQ(twin[i].SlideNumber, entries[i].SlideNumber);
}

TEST(SlideOrder, ThreadsLookUpAndGrowOneOrderAtOnce) {
  auto storage = Slides(u"/shows/threads.zel", 3, false);
  std::vector<std::thread> threads;
  // Each thread counts in its own element, so the counters need no lock and are read only after
  // the joins.
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      TSlideRandomList* order = GetSlideOrder(storage.get());
      // The threads take interleaved positions, thread 1 for example 1, 5, 9 and so on, so growth
      // by one thread keeps overlapping with lookups by the others. Random is off, so each
      // position must answer itself.
      for (int32_t p = 0; p < 2000; ++p)
        if (order->SlideNumberAt(p * 4 + t) != p * 4 + t) ++wrong[size_t(t)];
    });
  for (auto& thread : threads) thread.join();
  EXPECT_EQ(wrong, std::vector<int>(4, 0));
  // Even the thread with the lowest last position reaches 1999 * 4 = 7996, which needs 7997
  // entries.
  EXPECT_GE(GetSlideOrder(storage.get())->Length(), 7997);
}

TEST(Random, ReseedFromTheClockAndDrawInRange) {
  test::FakeClock clock(777);
  Randomize();
  // The fake clock stands still, so this later reading equals the tick that Randomize took as its
  // seed.
  EXPECT_EQ(GetRandSeed(), base::GetTickMs());
  std::vector<int> counts(10, 0);
  for (int i = 0; i < 10000; ++i) {
    const int32_t v = Random(10);
    // These two must stop the test on failure, because the value is used as an index into the ten
    // counters.
    ASSERT_GE(v, 0);
    ASSERT_LT(v, 10);
    ++counts[size_t(v)];
  }
  // 10000 draws over ten values average 1000 each with a standard deviation of about 30, so the
  // bounds lie five deviations away.
  for (int c : counts) {
    EXPECT_GT(c, 850);
    EXPECT_LT(c, 1150);
  }
  // A zero or negative range gives 0 instead of a division by zero or a negative result.
  EXPECT_EQ(Random(0), 0);
  EXPECT_EQ(Random(-5), 0);
  EXPECT_EQ(Random(1), 0);
}

}  // namespace
}  // namespace zel::player
