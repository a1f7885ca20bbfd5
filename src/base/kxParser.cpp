/*
 * Finds the first or last unit of a text range that passes or fails a test, the test being either
 * a predicate or membership in a set. The free functions scan whatever text they are given; the
 * TStringParser methods run the same scans over the first FLength units of FLine. A range is first
 * cut to the text, but a miss is reported from the range that was asked for.
 */
#include "base/kxParser.h"

#include <algorithm>

namespace zel::base {

bool IsTabOrSpace(char16_t c) { return c == u'\t' || c == u' '; }

namespace {

// The part of [start, end] that lies inside the text, as 1-based bounds.
void Clip(std::u16string_view text, int& start, int& end) {
  // A range wholly outside the text comes out with start above end, so the loops do not run. In a
  // text of 5 units, [0, 9] becomes [1, 5] and [7, 9] becomes [7, 5].
  start = std::max(start, 1);
  end = std::min<int>(end, static_cast<int>(text.size()));
}

int FirstWhere(std::u16string_view text, int start, int end, TCharPredicate predicate, bool wanted) {
  int from = start, to = end;
  Clip(text, from, to);
  for (int i = from; i <= to; ++i)
    if (predicate(text[static_cast<size_t>(i - 1)]) == wanted) return i;
  // Uses the end asked for, not the clipped one: no match in [1, 10] of a 3-unit text gives 11,
  // not 4. Compare the result with end before using it as a position.
  return end + 1;
}

}  // namespace

int SkipWhileW(std::u16string_view text, int start, int end, TCharPredicate predicate) {
  return FirstWhere(text, start, end, predicate, false);
}

int FindCharWhereW(std::u16string_view text, int start, int end, TCharPredicate predicate) {
  return FirstWhere(text, start, end, predicate, true);
}

int SkipWhileBackW(std::u16string_view text, int start, int end, TCharPredicate predicate) {
  int from = start, to = end;
  Clip(text, from, to);
  for (int i = to; i >= from; --i)
    if (!predicate(text[static_cast<size_t>(i - 1)])) return i;
  return start - 1;
}

int TStringParser::FindCharOf(int start, int end, std::u16string_view set) const {
  if (set.empty()) return end + 1;
  // The view is cut by FLength, not by the string's own size, so FLength must not exceed what
  // FLine holds.
  const std::u16string_view line(FLine.data(), static_cast<size_t>(FLength));
  int from = start, to = end;
  Clip(line, from, to);
  for (int i = from; i <= to; ++i)
    if (set.find(line[static_cast<size_t>(i - 1)]) != std::u16string_view::npos) return i;
  return end + 1;
}

int TStringParser::FindLastCharOf(int start, int end, std::u16string_view set) const {
  if (set.empty()) return start - 1;
  const std::u16string_view line(FLine.data(), static_cast<size_t>(FLength));
  int from = start, to = end;
  Clip(line, from, to);
  for (int i = to; i >= from; --i)
    if (set.find(line[static_cast<size_t>(i - 1)]) != std::u16string_view::npos) return i;
  return start - 1;
}

int TStringParser::SkipWhile(int start, int end, TCharPredicate predicate) const {
  return SkipWhileW(std::u16string_view(FLine.data(), static_cast<size_t>(FLength)), start, end, predicate);
}

int TStringParser::FindCharWhere(int start, int end, TCharPredicate predicate) const {
  return FindCharWhereW(std::u16string_view(FLine.data(), static_cast<size_t>(FLength)), start, end, predicate);
}

int TStringParser::SkipWhileBack(int start, int end, TCharPredicate predicate) const {
  return SkipWhileBackW(std::u16string_view(FLine.data(), static_cast<size_t>(FLength)), start, end, predicate);
}

}  // namespace zel::base
