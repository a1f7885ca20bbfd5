// Frame intervals of sprite animations and the cells of a frame strip.
#include <gtest/gtest.h>

#include <vector>

#include "player/model/ImageAnimation.h"

namespace zel::player::model {
namespace {

// Checks the text parsing behind sprite frame intervals, the comparison of animation settings and
// the cell rectangle of a frame. An item that fails to parse makes the result the bitwise not of
// its index, while the values before it stay in the output.
TEST(IntList, ItemsAndFailures) {
  struct Case {
    const char16_t* Text;
    size_t Capacity;
    int32_t Result;
    std::vector<int32_t> Values;
  } cases[] = {
      {u"1,2,3", 4, 3, {1, 2, 3, 0}},
      {u" \t7,\t-8", 2, 2, {7, -8}},
      {u"1,2,3,4", 2, 4, {1, 2}},     // counted past the capacity
      {u"1,x,3", 4, ~1, {1, 0, 0, 0}},  // not(1)
      {u"1,2,x", 2, 3, {1, 2}},      // past the capacity nothing is parsed
      {u"", 3, ~0, {0, 0, 0}},
      {u"5,", 3, ~1, {5, 0, 0}},     // the empty item after the comma
  };
  for (const Case& c : cases) {
    std::vector<int32_t> out(c.Capacity, 0);
    EXPECT_EQ(ParseIntList(c.Text, out), c.Result);
    EXPECT_EQ(out, c.Values);
  }
}

// One bad item discards the whole list, so "10,abc" loses its 10 too; the result is as long as the
// frame count.
TEST(AnimIntervals, LastItemRepeatsAndBadItemsGiveAHundred) {
  struct Case {
    const char16_t* Text;
    int32_t Frames;
    std::vector<int32_t> Intervals;
  } cases[] = {
      {u"200,50", 4, {200, 50, 50, 50}},
      {u"abc", 3, {100, 100, 100}},
      {u"10,abc", 3, {100, 100, 100}},
      {u"", 2, {100, 100}},
      {u"1,2,3,4,5", 2, {1, 2}},
      {u"30", 0, {}},
  };
  for (const Case& c : cases) {
    TImageAnimationParams p;
    p.FrameCount = c.Frames;
    ParseAnimIntervals(c.Text, p);
    EXPECT_EQ(p.Intervals, c.Intervals);
  }
}

TEST(AnimParams, SameAndFrameRect) {
  TImageAnimationParams a, b;
  a.Columns = b.Columns = 4;
  a.Intervals = {100, 200};
  b.Intervals = {100, 200};
  EXPECT_TRUE(SameAnimationParams(a, b));
  b.Intervals.push_back(1);
  EXPECT_FALSE(SameAnimationParams(a, b));
  // Starting over from a copy leaves Offset as the only difference.
  b = a;
  b.Offset = 0.5;
  EXPECT_FALSE(SameAnimationParams(a, b));
  EXPECT_TRUE(SameAnimationParams(NoImageAnimation, TImageAnimationParams{}));

  // 103 / 4 gives cells 25 wide; the three spare pixels at the right belong to no cell.
  EXPECT_EQ(AnimationFrameRect(103, 50, 4, 2, 1, 1), base::Rect(25, 25, 50, 50));
  EXPECT_EQ(AnimationFrameRect(100, 50, 0, 0, 0, 0), base::Rect(0, 0, 100, 50));
}

}  // namespace
}  // namespace zel::player::model
