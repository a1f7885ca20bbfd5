/*
 * Measures, fits and bounds one line of text from the metrics that derived classes supply.
 * GetPartWidth keeps prefix and suffix widths by character count, and FitLength relies on it while
 * shortening a part. GetBounds covers the ink and any background or lines, GetCellBounds the
 * advance by the line height. Character positions start at 1.
 */
#include "imaging/kxTextElement.h"

#include <algorithm>

namespace zel::imaging {

TTextElement::TTextElement(const base::TFontParams& font) : Font(font) {}

int32_t TTextElement::GetWidth() {
  int32_t inkLeft = 0, inkWidth = 0, bearing = 0, advance = 0;
  GetExtent(inkLeft, inkWidth, bearing, advance);
  return advance;
}

int32_t TTextElement::GetPartWidth(int32_t first, int32_t count) {
  if (first <= 1 && count == Length) return GetWidth();
  if (count <= 0 || count > Length) return MeasurePart(first, count);
  // The caches start over when Length differs from their size; a change of Font alone keeps the
  // stored widths.
  if (FPrefix.size() != size_t(Length)) {
    FPrefix.assign(size_t(Length), -1);
    FSuffix.assign(size_t(Length), -1);
  }
  const size_t n = size_t(count - 1);
  // With Length 5, first 3 and count 3 make a suffix, as 3 + 3 = 5 + 1.
  const bool prefix = first == 1, suffix = int64_t(first) + count == int64_t(Length) + 1;
  if (prefix && FPrefix[n] > 0) return FPrefix[n];
  if (suffix && FSuffix[n] > 0) return FSuffix[n];
  const int32_t width = MeasurePart(first, count);
  if (prefix) FPrefix[n] = width;
  if (suffix) FSuffix[n] = width;
  return width;
}

int32_t TTextElement::FitLength(int32_t first, int32_t width, TShortenProc shorten) {
  first = std::clamp(first, 1, std::max(1, Length));
  int32_t count = Length - first + 1;
  if (first == 1 && width >= GetWidth()) return count;
  while (count > 0 && GetPartWidth(first, count) > width) {
    const int32_t shorter = shorten ? shorten(this, count, 0) : count - 1;
    // Forces at least one character off per round, so a callback that returns count unchanged
    // cannot loop forever.
    count = std::min(shorter, count - 1);
  }
  return std::max(count, 0);
}

void TTextElement::GetBounds(base::TPoint origin, base::TRect& r) {
  int32_t ascent = 0, descent = 0, height = 0;
  GetMetrics(ascent, descent, height);
  int32_t inkLeft = 0, inkWidth = 0, bearing = 0, advance = 0;
  GetExtent(inkLeft, inkWidth, bearing, advance);
  r.Top = origin.Y;
  r.Bottom = origin.Y + height;
  if (Font.Transparent && (Font.Style & (base::fsUnderline | base::fsStrikeOut)) == 0) {
    r.Left = origin.X + inkLeft;
    r.Right = r.Left + inkWidth;
  } else {
    r.Left = std::min(origin.X, origin.X + inkLeft);
    r.Right = std::max(origin.X + inkLeft + inkWidth, origin.X + inkLeft + inkWidth + bearing);
  }
  r.Right += 1;
  // Subtracting moves a negative position downwards: ascent 20, position -3 and thickness 2 reach
  // 25 below the origin.
  if (Font.Style & base::fsUnderline)
    r.Bottom = std::max(r.Bottom, origin.Y + ascent - UnderlinePosition() + UnderlineThickness());
}

void TTextElement::GetCellBounds(base::TPoint origin, base::TRect& r) {
  int32_t ascent = 0, descent = 0, height = 0;
  GetMetrics(ascent, descent, height);
  r = base::Rect(origin.X, origin.Y, origin.X + GetWidth(), origin.Y + height);
}

}  // namespace zel::imaging
