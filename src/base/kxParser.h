#pragma once
// Character-class scanning over a line of UTF-16 text. Positions are 1-based;
// a range [start, end] is scanned only where it lies inside the text.
#include <cstdint>
#include <string>
#include <string_view>

#include "base/SysObj.h"

namespace zel::base {

using TCharPredicate = bool (*)(char16_t);

bool IsTabOrSpace(char16_t c);  // U+0009, U+0020

// The first position in [start, end] whose unit fails the predicate; end + 1 when none.
int SkipWhileW(std::u16string_view text, int start, int end, TCharPredicate predicate);
// The first position in [start, end] whose unit satisfies it; end + 1 when none.
int FindCharWhereW(std::u16string_view text, int start, int end, TCharPredicate predicate);
// From end down to start, the first position whose unit fails it; start - 1 when none.
int SkipWhileBackW(std::u16string_view text, int start, int end, TCharPredicate predicate);

// Holds the current line, its length and a position within it.
class TStringParser : public TObj {
 public:
  const std::u16string& Line() const { return FLine; }
  int LineLength() const { return FLength; }
  int CurrentPos() const { return FPos; }
  void SetCurrentPos(int pos) { FPos = pos; }

  // On the current line: the first / last position in [start, end] whose unit
  // is in the set; end + 1 / start - 1 when none or when the set is empty.
  int FindCharOf(int start, int end, std::u16string_view set) const;
  int FindLastCharOf(int start, int end, std::u16string_view set) const;
  int SkipWhile(int start, int end, TCharPredicate predicate) const;
  int FindCharWhere(int start, int end, TCharPredicate predicate) const;
  int SkipWhileBack(int start, int end, TCharPredicate predicate) const;

 protected:
  std::u16string FLine;
  int FLength = 0;
  int FPos = 1;
};

}  // namespace zel::base
