/*
 * Parses frame timings and locates frames within a sprite sheet. ParseAnimIntervals sizes the
 * interval list from FrameCount, which must therefore be set before, and lets ParseIntList fill
 * it.
 */
#include "player/model/ImageAnimation.h"

#include <algorithm>

#include "base/qzStringUtils.h"

namespace zel::player::model {

int32_t ParseIntList(const std::u16string& text, std::span<int32_t> out) {
  // The added comma ends the last item too, so the search finds one for each item.
  const std::u16string list = text + u",";
  int32_t count = 0;
  size_t pos = 0;
  while (pos < list.size()) {
    const size_t comma = list.find(u',', pos);
    size_t first = pos;
    while (first < comma && (list[first] == u' ' || list[first] == u'\t')) ++first;
    // Items beyond the array are counted but not parsed, so "5,x" with room for one gives 2.
    if (static_cast<size_t>(count) < out.size()) {
      int32_t value = 0;
      if (base::TryStrToIntW(std::u16string_view(list).substr(first, comma - first), value) != 0) return ~count;
      out[static_cast<size_t>(count)] = value;
    }
    ++count;
    pos = comma + 1;
  }
  return count;
}

void ParseAnimIntervals(const std::u16string& text, TImageAnimationParams& params) {
  const size_t frames = static_cast<size_t>(std::max(params.FrameCount, 0));
  params.Intervals.assign(frames, 0);
  const int32_t count = ParseIntList(text, params.Intervals);
  if (count <= 0) {
    std::fill(params.Intervals.begin(), params.Intervals.end(), 100);
    return;
  }
  // With four frames, "50,80" becomes 50, 80, 80, 80. Without frames there is no last item to
  // repeat, hence the early return.
  const size_t given = std::min(static_cast<size_t>(count), frames);
  if (given == 0) return;
  std::fill(params.Intervals.begin() + static_cast<ptrdiff_t>(given), params.Intervals.end(),
            params.Intervals[given - 1]);
}

bool SameAnimationParams(const TImageAnimationParams& a, const TImageAnimationParams& b) {
  return a.Columns == b.Columns && a.Rows == b.Rows && a.FrameCount == b.FrameCount &&
         a.RepeatCount == b.RepeatCount && a.Offset == b.Offset && a.Intervals == b.Intervals;
}

base::TRect AnimationFrameRect(int32_t width, int32_t height, int32_t columns, int32_t rows, int32_t column,
                               int32_t row) {
  // Division drops the remainder: a width of 100 in 3 columns gives cells of 33, and the last
  // pixel column belongs to none.
  const int32_t w = width / std::max(columns, 1), h = height / std::max(rows, 1);
  return base::Rect(column * w, row * h, (column + 1) * w, (row + 1) * h);
}

}  // namespace zel::player::model
