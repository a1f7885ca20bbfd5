#pragma once
// Large ini texts (UTF-8 with its mark) of many sections, for the load tests
// and the load benchmark: one name repeated, distinct names, and distinct
// names that all fall into one ELF-hash bucket of a 9973-bucket table.
#include <cstdint>
#include <string>

#include "base/kxUTF8.h"

namespace zel::test {

// Sections "[name]" each with one ident "x=1", until the text has about `bytes`.
template <class Name>
std::string IniSectionsText(size_t bytes, Name name) {
  std::string text = "\xEF\xBB\xBF";
  text.reserve(bytes + 64);
  for (uint32_t i = 0; text.size() < bytes; ++i) text += "[" + name(i) + "]\r\nx=1\r\n";
  return text;
}

inline std::string RepeatedSectionsText(size_t bytes) {
  return IniSectionsText(bytes, [](uint32_t) { return std::string("a"); });
}

inline std::string DistinctSectionsText(size_t bytes) {
  return IniSectionsText(bytes, [](uint32_t i) { return "s" + std::to_string(i); });
}

// Six CJK units (no case to fold) whose low bytes give an ELF hash that is
// `bucket` mod 9973: three units spell the index, three more make up the rest.
inline std::u16string ElfCollidingName(uint32_t index, uint32_t bucket = 0) {
  const uint32_t lo0 = 0x40 + ((index >> 16) & 0x3F), lo1 = (index >> 8) & 0xFF, lo2 = index & 0xFF;
  // Six units below 0x100 each stay below 2^28: the hash is the plain sum.
  const uint32_t head = (lo0 << 20) + (lo1 << 16) + (lo2 << 12);
  const uint32_t rest = (bucket + 9973 - head % 9973) % 9973;
  const uint32_t lo3 = rest >> 8, lo4 = (rest >> 4) & 0xF, lo5 = rest & 0xF;
  std::u16string name;
  for (uint32_t lo : {lo0, lo1, lo2, lo3, lo4, lo5}) name += static_cast<char16_t>(0x4E00 + lo);
  return name;
}

inline std::string CollidingSectionsText(size_t bytes) {
  return IniSectionsText(bytes, [](uint32_t i) { return base::WideToUTF8(ElfCollidingName(i)); });
}

}  // namespace zel::test
