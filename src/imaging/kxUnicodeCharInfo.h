#pragma once
// The 65536-entry character table of font fallback: case mappings, the major
// class of each character, combining classes and two-element canonical
// decompositions, derived step by step from the Unicode data ICU carries
// (Unicode 15). Only code units of the basic plane have entries.
#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace zel::imaging {

enum : uint8_t {
  ccUnassigned = 0,
  ccLetter = 1,
  ccMark = 2,
  ccNumber = 3,
  ccSeparator = 4,
  ccOther = 5,
  ccPunctuation = 6,
  ccSymbol = 7
};

struct TWideCharInfo {
  char16_t Upper = 0;
  char16_t Lower = 0;
  uint8_t Category = ccUnassigned;
  uint8_t Reserved = 0;
  uint8_t HasCompositions = 0;
  uint8_t UpperCase = 0;
  uint8_t TitleCase = 0;
  uint8_t CasePair = 0;
  uint8_t Assigned = 0;
  uint8_t CombiningClass = 0;
  uint8_t DecompositionLength = 0;  // 0 or 2
  std::array<char16_t, 2> Decomposition{};
  uint8_t TitleFormLength = 0;  // 0 or 1
  char16_t TitleForm = 0;
  std::vector<std::pair<char16_t, char16_t>> Compositions;  // (base, composed)
};

extern std::vector<TWideCharInfo> CharTable;  // 65536 entries after BuildCharTable

void BuildCharTable();
void FreeCharTableArrays();
inline const TWideCharInfo& CharInfo(char16_t c) { return CharTable[c]; }

}  // namespace zel::imaging
