/*
 * Replaces composed characters by an ultimate base and marks, and orders marks by combining class
 * as they are appended. The lookups index CharTable without a check, so BuildCharTable has to run
 * first, then BuildReorderBarrierFlags, which reads that table. MakeCaselessKey lowers the
 * decomposed string, not the source text.
 */
#include "imaging/kxWideStringUtils.h"

#include <algorithm>

#include "imaging/kxUnicodeCharInfo.h"

namespace zel::imaging {

uint8_t ReorderBarrierFlags[65536];

namespace {

bool IsMark(char16_t c) { return CharTable[c].Category == ccMark; }

void InsertMarkOrdered(std::u16string& out, char16_t m) {
  out.push_back(m);
  if (ReorderBarrierFlags[m] != 0) return;
  const uint8_t cls = CharTable[m].CombiningClass;
  size_t i = out.size() - 1;
  // Insertion sort from the end: after a mark of class 230, one of class 220 moves in front of it.
  // Equal classes are ordered by code unit. A base letter has class 0 and so ends the walk.
  while (i > 0) {
    const char16_t p = out[i - 1];
    if (ReorderBarrierFlags[p] != 0) break;
    const uint8_t pc = CharTable[p].CombiningClass;
    if (!(pc > cls || (pc == cls && p > m))) break;
    out[i] = p;
    --i;
  }
  out[i] = m;
}

void AppendDecomposedMarks(std::u16string& out, char16_t c, int depth) {
  const TWideCharInfo& e = CharTable[c];
  if (e.DecompositionLength == 0) {
    if (IsMark(c)) InsertMarkOrdered(out, c);
    return;
  }
  if (depth > 8) return;
  for (int i = 0; i < e.DecompositionLength; ++i)
    if (IsMark(e.Decomposition[size_t(i)])) AppendDecomposedMarks(out, e.Decomposition[size_t(i)], depth + 1);
}

}  // namespace

char16_t UltimateBase(char16_t c) {
  // Follows first elements: U+01D5 gives U+00DC, then U. The guard bounds the loop whatever the
  // table holds.
  for (int guard = 0; guard < 16 && CharTable[c].DecompositionLength != 0; ++guard) c = CharTable[c].Decomposition[0];
  return c;
}

std::u16string DecomposeString(std::u16string_view text, int32_t first, int32_t count) {
  std::u16string out;
  const int64_t start = std::max<int64_t>(1, first);
  // The 64-bit sum cannot overflow. A first of 0 with count 3 reads positions 1 and 2.
  const int64_t end = std::min<int64_t>(int64_t(text.size()), int64_t(first) + count - 1);
  out.reserve(size_t(std::max<int64_t>(4, end - start + 1)));
  for (int64_t i = start; i <= end; ++i) {
    const char16_t c = text[size_t(i - 1)];
    if (IsMark(c)) {
      AppendDecomposedMarks(out, c, 0);
    } else if (CharTable[c].DecompositionLength != 0) {
      out.push_back(UltimateBase(c));
      AppendDecomposedMarks(out, c, 0);
    } else {
      out.push_back(c);
    }
  }
  return out;
}

std::u16string MakeCaselessKey(std::u16string_view text, int32_t first, int32_t count) {
  std::u16string key = DecomposeString(text, first, count);
  for (char16_t& c : key) c = CharTable[c].Lower;
  return key;
}

void BuildReorderBarrierFlags() {
  static const uint8_t barriers[] = {0, 9, 27, 28, 29, 30, 31, 32, 33, 34};
  for (uint32_t c = 0; c < 0x10000; ++c) {
    const TWideCharInfo& e = CharTable[c];
    // The category test keeps letters out, since they too have class 0.
    ReorderBarrierFlags[c] =
        e.Category == ccMark && std::find(std::begin(barriers), std::end(barriers), e.CombiningClass) != std::end(barriers);
  }
}

void FreeDecomposeBuffers() {}

}  // namespace zel::imaging
