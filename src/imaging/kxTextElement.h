#pragma once
// One line of text in one font description: it measures itself, fits a
// width, reports caret positions and bounds. The platform element builds on
// it; the rest of the system sees only this interface.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/qzTypes.h"

namespace zel::imaging {

class TTextElement;
// Gives a smaller count (the caller's shortening rule).
using TShortenProc = int32_t (*)(TTextElement* element, int32_t count, int32_t data);

class TTextElement : public base::TObj {
 public:
  explicit TTextElement(const base::TFontParams& font);

  virtual void GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) = 0;
  virtual void GetCharRange(int32_t index, int32_t& left, int32_t& right) = 0;
  virtual bool IsJoinedToPrevious(int32_t index) = 0;
  virtual int32_t UnderlineThickness() = 0;
  virtual int32_t UnderlinePosition() = 0;
  // Without the caches.
  virtual int32_t MeasurePart(int32_t first, int32_t count) = 0;
  virtual void GetExtent(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightBearing, int32_t& advance) = 0;
  virtual int32_t FitLength(int32_t first, int32_t width, TShortenProc shorten);
  virtual base::TOwned<TTextElement> CopyPart(int32_t first, int32_t count) = 0;
  virtual void GetBounds(base::TPoint origin, base::TRect& r);
  virtual void GetCellBounds(base::TPoint origin, base::TRect& r);

  int32_t GetWidth();
  // Cached for prefixes and suffixes.
  int32_t GetPartWidth(int32_t first, int32_t count);

  uint8_t Direction = 0;  // 0 none; 1..4 the directional mark placed before the text
  int32_t Length = 0;
  base::TFontParams Font;

 protected:
  std::vector<int32_t> FPrefix;  // entry n - 1: the first n characters, -1 unknown
  std::vector<int32_t> FSuffix;
};

}  // namespace zel::imaging
