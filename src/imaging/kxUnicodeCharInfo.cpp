// The character table, built by the derivation steps from ICU's character
// data: the upper-case letters with their lower-case mappings and
// decompositions, the title-case and one-way lower-case letters, lower-case
// letters derived from their upper-case ones, then categories, combining
// classes and the compositions.
#include "imaging/kxUnicodeCharInfo.h"

#include <unicode/uchar.h>
#include <unicode/unorm2.h>

namespace zel::imaging {

std::vector<TWideCharInfo> CharTable;

namespace {

char16_t Bmp(UChar32 c, char16_t fallback) { return c >= 0 && c <= 0xFFFF ? char16_t(c) : fallback; }

// A canonical decomposition of exactly two characters of the basic plane.
bool TwoElementDecomposition(const UNormalizer2* nfd, char16_t c, std::array<char16_t, 2>& out) {
  UChar buffer[8];
  UErrorCode err = U_ZERO_ERROR;
  const int32_t n = unorm2_getRawDecomposition(nfd, c, buffer, 8, &err);
  if (U_FAILURE(err) || n != 2) return false;
  if ((buffer[0] >= 0xD800 && buffer[0] < 0xE000) || (buffer[1] >= 0xD800 && buffer[1] < 0xE000)) return false;
  out = {char16_t(buffer[0]), char16_t(buffer[1])};
  return true;
}

uint8_t MajorClass(int8_t type) {
  switch (type) {
    case U_UPPERCASE_LETTER: case U_LOWERCASE_LETTER: case U_TITLECASE_LETTER: case U_MODIFIER_LETTER:
    case U_OTHER_LETTER:
      return ccLetter;
    case U_NON_SPACING_MARK: case U_ENCLOSING_MARK: case U_COMBINING_SPACING_MARK:
      return ccMark;
    case U_DECIMAL_DIGIT_NUMBER: case U_LETTER_NUMBER: case U_OTHER_NUMBER:
      return ccNumber;
    case U_SPACE_SEPARATOR: case U_LINE_SEPARATOR: case U_PARAGRAPH_SEPARATOR:
      return ccSeparator;
    case U_CONTROL_CHAR: case U_FORMAT_CHAR: case U_PRIVATE_USE_CHAR: case U_SURROGATE:
      return ccOther;
    case U_DASH_PUNCTUATION: case U_START_PUNCTUATION: case U_END_PUNCTUATION: case U_CONNECTOR_PUNCTUATION:
    case U_OTHER_PUNCTUATION: case U_INITIAL_PUNCTUATION: case U_FINAL_PUNCTUATION:
      return ccPunctuation;
    case U_MATH_SYMBOL: case U_CURRENCY_SYMBOL: case U_MODIFIER_SYMBOL: case U_OTHER_SYMBOL:
      return ccSymbol;
    default:
      return ccUnassigned;
  }
}

}  // namespace

void BuildCharTable() {
  UErrorCode err = U_ZERO_ERROR;
  const UNormalizer2* nfd = unorm2_getNFDInstance(&err);
  // 1. Clear every entry.
  CharTable.assign(65536, TWideCharInfo());
  auto& t = CharTable;
  // 2. The upper-case letters: each its own upper mapping, its lower-case one.
  std::vector<char16_t> upper;
  for (uint32_t c = 0; c < 0x10000; ++c)
    if (u_charType(UChar32(c)) == U_UPPERCASE_LETTER) upper.push_back(char16_t(c));
  for (char16_t c : upper) {
    t[c].Upper = c;
    t[c].Lower = Bmp(u_tolower(c), c);
    t[c].UpperCase = 1;
    t[c].Category = ccLetter;
  }
  // 3. Their two-element decompositions.
  for (char16_t c : upper)
    if (nfd != nullptr && TwoElementDecomposition(nfd, c, t[c].Decomposition)) t[c].DecompositionLength = 2;
  // 4. The title-case letters.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (u_charType(UChar32(c)) != U_TITLECASE_LETTER) continue;
    TWideCharInfo& e = t[c];
    e.TitleCase = 1;
    e.UpperCase = 0;
    e.Category = ccLetter;
    e.Upper = Bmp(u_toupper(UChar32(c)), char16_t(c));
    e.Lower = Bmp(u_tolower(UChar32(c)), char16_t(c));
    if (nfd != nullptr && TwoElementDecomposition(nfd, char16_t(c), e.Decomposition)) e.DecompositionLength = 2;
    for (char16_t other : {e.Upper, e.Lower})
      if (other != c) {
        t[other].TitleFormLength = 1;
        t[other].TitleForm = char16_t(c);
        t[other].Category = ccLetter;
      }
  }
  // 5. One-way lower-case letters: their upper case maps to another letter.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    if (u_charType(UChar32(c)) != U_LOWERCASE_LETTER) continue;
    const UChar32 up = u_toupper(UChar32(c));
    if (up == UChar32(c) || up > 0xFFFF || u_tolower(up) == UChar32(c)) continue;
    t[c].Lower = char16_t(c);
    t[c].Upper = char16_t(up);
    t[c].UpperCase = 0;
    t[c].Category = ccLetter;
  }
  // 6. Lower-case letters from their upper-case and title-case letters.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const TWideCharInfo& e = t[c];
    if (!(e.UpperCase || e.TitleCase)) continue;
    TWideCharInfo& l = t[e.Lower];
    if (l.Upper != 0) continue;
    l.Upper = e.Upper;
    l.Lower = e.Lower;
    l.DecompositionLength = e.DecompositionLength;
    l.Decomposition = e.Decomposition;
    l.TitleFormLength = e.TitleFormLength;
    l.TitleForm = e.TitleForm;
    l.Compositions = e.Compositions;
    l.HasCompositions = e.HasCompositions;
    l.CasePair = e.CasePair;
    l.Assigned = e.Assigned;
    l.Category = ccLetter;
    l.UpperCase = 0;
    l.TitleCase = 0;
  }
  // 7. Categories; upper-case letters set their flag, other letters clear it.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const int8_t type = u_charType(UChar32(c));
    const uint8_t major = MajorClass(type);
    if (major == ccUnassigned) continue;
    t[c].Category = major;
    if (major == ccLetter) t[c].UpperCase = type == U_UPPERCASE_LETTER ? 1 : 0;
  }
  // 8. Assigned entries map to themselves unless mapped already.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    TWideCharInfo& e = t[c];
    e.Assigned = e.Category != ccUnassigned;
    if (e.Assigned && e.Upper == 0) e.Upper = e.Lower = char16_t(c);
  }
  // 9. Combining classes of the assigned marks.
  for (uint32_t c = 0; c < 0x10000; ++c)
    if (t[c].Assigned && t[c].Category == ccMark) t[c].CombiningClass = u_getCombiningClass(UChar32(c));
  // 10. Lower-case decompositions start from a lower-case base.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    TWideCharInfo& e = t[c];
    if (!e.UpperCase && !e.TitleCase && e.DecompositionLength == 2)
      e.Decomposition[0] = t[e.Decomposition[0]].Lower;
  }
  // 11. Composition lists on the second elements.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const TWideCharInfo& e = t[c];
    if (e.DecompositionLength != 2) continue;
    TWideCharInfo& m = t[e.Decomposition[1]];
    m.HasCompositions = 1;
    m.Compositions.emplace_back(e.Decomposition[0], char16_t(c));
  }
  // 12. Case pairs.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    TWideCharInfo& e = t[c];
    if (e.Category != ccLetter) {
      e.UpperCase = 0;
      e.CasePair = 0;
    } else if (e.Upper != e.Lower && !e.TitleCase) {
      e.CasePair = (t[e.Upper].Lower == e.Lower && t[e.Lower].Upper == e.Upper) ? 1 : 0;
    }
  }
  // 13. Identity mappings for the unassigned and for composition partners.
  for (uint32_t c = 0; c < 0x10000; ++c) {
    TWideCharInfo& e = t[c];
    if (!e.Assigned || e.HasCompositions) e.Upper = e.Lower = char16_t(c);
  }
}

void FreeCharTableArrays() { CharTable.clear(); CharTable.shrink_to_fit(); }

}  // namespace zel::imaging
