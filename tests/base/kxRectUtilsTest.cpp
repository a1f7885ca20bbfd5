/*
 * Exercises a rectangle list whose Include adds just the part not yet covered, and the free
 * functions that move or extend one rectangle. Right and Bottom are exclusive throughout, so
 * rectangles that merely touch do not overlap. Results are read through ItemsOf, which copies the
 * first Count entries, because Items is grown ahead of Count. Table cases fix the exact pieces and
 * their order, while a random run is compared with a pixel map painted beside the list.
 */
#include "base/kxRectUtils.h"

#include <gtest/gtest.h>

#include <random>
#include <vector>

#include "base/qzExceptions.h"

namespace zel::base {

// GoogleTest looks this up through the namespace of the argument's type, so it has to stay outside
// the unnamed namespace; failures then print the four edges.
static void PrintTo(const TRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

std::vector<TRect> ItemsOf(const TRectList& list) {
  return std::vector<TRect>(list.Items.begin(), list.Items.begin() + list.Count);
}

TEST(RectList, AddAndCapacity) {
  TRectList list;
  // Left equals Right, so the rectangle has no width: Add answers -1 and does not even allocate.
  EXPECT_EQ(list.Add(Rect(5, 5, 5, 9)), -1);
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Items.size(), 0u);
  // Four entries fill four slots; the fifth takes the size to 8 while Count is only 5.
  for (int k = 0; k < 4; ++k) EXPECT_EQ(list.Add(Rect(k, 0, k + 1, 1)), k);
  EXPECT_EQ(list.Items.size(), 4u);
  EXPECT_EQ(list.Add(Rect(9, 9, 10, 10)), 4);
  EXPECT_EQ(list.Items.size(), 8u);
  list.Count = -1;
  EXPECT_THROW(list.Add(Rect(0, 0, 1, 1)), EAbort);
  list.Reset();
  EXPECT_EQ(list.Count, 0);
  EXPECT_EQ(list.Items.size(), 0u);
}

TEST(RectList, IncludeCases) {
  struct Case {
    std::vector<TRect> Before;
    TRect R;
    std::vector<TRect> After;
  };
  // Pieces are compared in order. In the third case columns 5 to 9 are already held, so only (10,
  // 0, 15, 10) is appended.
  const Case cases[] = {
      {{}, Rect(0, 0, 10, 10), {Rect(0, 0, 10, 10)}},
      {{Rect(0, 0, 10, 10)}, Rect(0, 0, 10, 10), {Rect(0, 0, 10, 10)}},
      {{Rect(0, 0, 10, 10)}, Rect(5, 0, 15, 10), {Rect(0, 0, 10, 10), Rect(10, 0, 15, 10)}},
      {{Rect(2, 2, 4, 4)}, Rect(0, 0, 10, 10), {Rect(0, 0, 10, 10)}},
      {{Rect(0, 0, 10, 10)}, Rect(20, 0, 30, 5), {Rect(0, 0, 10, 10), Rect(20, 0, 30, 5)}},
      {{Rect(0, 0, 10, 10)}, Rect(3, 3, 3, 8), {Rect(0, 0, 10, 10)}},  // empty: ignored
      // A hole in the middle: four pieces, above, below, left, right.
      {{Rect(0, 0, 1, 1), Rect(4, 4, 6, 6)},
       Rect(2, 2, 8, 8),
       {Rect(0, 0, 1, 1), Rect(4, 4, 6, 6), Rect(2, 2, 8, 4), Rect(2, 6, 8, 8), Rect(2, 4, 4, 6), Rect(6, 4, 8, 6)}},
      // With two items, a rectangle covering one is cut, not replacing it.
      {{Rect(0, 0, 2, 2), Rect(10, 10, 12, 12)},
       Rect(9, 9, 13, 13),
       {Rect(0, 0, 2, 2), Rect(10, 10, 12, 12), Rect(9, 9, 13, 10), Rect(9, 12, 13, 13), Rect(9, 10, 10, 12),
        Rect(12, 10, 13, 12)}},
  };
  for (const Case& c : cases) {
    TRectList list;
    for (const TRect& r : c.Before) list.Add(r);
    list.Include(c.R);
    EXPECT_EQ(ItemsOf(list), c.After);
  }
}

TEST(RectList, IncludeNeverCoversAPixelTwice) {
  std::mt19937 rng(7);
  TRectList list;
  std::vector<std::vector<int>> cover(64, std::vector<int>(64, 0));
  for (int n = 0; n < 200; ++n) {
    int l = int(rng() % 60), t = int(rng() % 60);
    TRect r = Rect(l, t, l + 1 + int(rng() % 20), t + 1 + int(rng() % 20));
    // Left and Top are at most 59, so cutting at 64 never leaves an empty rectangle.
    if (r.Right > 64) r.Right = 64;
    if (r.Bottom > 64) r.Bottom = 64;
    list.Include(r);
    for (int y = r.Top; y < r.Bottom; ++y)
      for (int x = r.Left; x < r.Right; ++x) cover[size_t(y)][size_t(x)] = 1;
  }
  for (int y = 0; y < 64; ++y)
    for (int x = 0; x < 64; ++x) {
      // Comparing the number of holders with 0 or 1 catches gaps as well as double cover.
      int held = 0;
      for (const TRect& item : ItemsOf(list)) held += PointInRectXY(item, x, y) ? 1 : 0;
      ASSERT_EQ(held, cover[size_t(y)][size_t(x)]) << x << "," << y;
    }
}

TEST(RectList, BoundsOffsetAndPoints) {
  TRectList list;
  // Starts non-zero to show that an empty list overwrites the result with zeros.
  TRect bounds = Rect(1, 1, 1, 1);
  list.GetBounds(bounds);
  EXPECT_EQ(bounds, TRect{});
  list.Add(Rect(0, 0, 10, 10));
  list.Add(Rect(20, -5, 30, 5));
  list.GetBounds(bounds);
  EXPECT_EQ(bounds, Rect(0, -5, 30, 10));
  list.Offset(3, 4);
  EXPECT_EQ(ItemsOf(list), (std::vector<TRect>{Rect(3, 4, 13, 14), Rect(23, -1, 33, 9)}));
  EXPECT_TRUE(list.ContainsPoint(3, 4));
  EXPECT_FALSE(list.ContainsPoint(13, 4));
  EXPECT_TRUE(list.ContainsPoint(32, 8));
  EXPECT_FALSE(list.ContainsPoint(18, 8));

  TRect r = Rect(0, 0, 1, 1);
  ExtendRect(r, Rect(5, 5, 5, 5));  // no emptiness test
  EXPECT_EQ(r, Rect(0, 0, 5, 5));
  MoveRect(r, -1, 2);
  EXPECT_EQ(r, Rect(-1, 2, 4, 7));
  // Edges from a file may be extreme: they wrap as the 32-bit registers do.
  r = Rect(INT32_MAX, INT32_MIN, INT32_MAX, 0);
  MoveRect(r, 1, -1);
  EXPECT_EQ(r, Rect(INT32_MIN, INT32_MAX, INT32_MIN, -1));
  // The left edge 3 + INT32_MAX wraps to INT32_MIN + 2.
  list.Offset(INT32_MAX, 0);
  EXPECT_EQ(ItemsOf(list)[0], Rect(INT32_MIN + 2, 4, INT32_MIN + 12, 14));

  // The wrapper holds its own copy, so clearing the original leaves its two items.
  TRectListWrapper wrapper(list);
  list.Clear();
  EXPECT_EQ(wrapper.List.Count, 2);
}

}  // namespace
}  // namespace zel::base
