#pragma once
// Sprite animation of images: frame strips, their frame intervals and the
// cell rectangle of a frame.
#include <cstdint>
#include <span>
#include <string>
#include <vector>

#include "base/qzTypes.h"

namespace zel::player::model {

struct TImageAnimationParams {
  int32_t Columns = 0;
  int32_t Rows = 0;
  int32_t FrameCount = 0;
  std::vector<int32_t> Intervals;  // ms, one per frame
  int32_t RepeatCount = 0;
  double Offset = 0;
};
// An image without animation.
inline const TImageAnimationParams NoImageAnimation{};

// Comma-separated integers (blanks and tabs before an item skipped) into the
// array, as many as it holds. The number of items, or not(i) = -(i + 1) for
// the first item i within the array that is not an integer.
int32_t ParseIntList(const std::u16string& text, std::span<int32_t> out);
// One interval per frame (the caller bounds the frame count): frames after the
// last given item repeat it; no item, or a bad one, gives 100 for every frame.
void ParseAnimIntervals(const std::u16string& text, TImageAnimationParams& params);
bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b);
// The cell of (column, row) in a grid over width x height; a grid side below
// 1 counts as 1.
base::TRect AnimationFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column,
                               int32_t row);

}  // namespace zel::player::model
