#pragma once
// Canonical decomposition of wide strings through the character table, and
// the caseless keys font names are looked up by.
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::imaging {

// 1 for a mark whose combining class stops reordering (0, 9, 27 to 34).
extern uint8_t ReorderBarrierFlags[65536];

char16_t UltimateBase(char16_t c);
// first is 1-based; the range is cut to the text.
std::u16string DecomposeString(std::u16string_view text, int32_t first, int32_t count);
// The decomposition with every code unit in its lower-case mapping.
std::u16string MakeCaselessKey(std::u16string_view text, int32_t first, int32_t count);
inline std::u16string MakeCaselessKey(std::u16string_view text) {
  return MakeCaselessKey(text, 1, int32_t(text.size()));
}
void BuildReorderBarrierFlags();
void FreeDecomposeBuffers();

}  // namespace zel::imaging
