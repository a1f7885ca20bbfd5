/*
 * Fills a lookup table with one class number per 16-bit character; characters outside the listed
 * ranges keep 0.
 */
#include "imaging/kxBiDiUtils.h"

#include <cstring>

namespace zel::imaging {

uint8_t BiDiClassTable[65536];

void BuildBiDiClassTable() {
  std::memset(BiDiClassTable, 0, sizeof(BiDiClassTable));
  auto set = [](char16_t first, char16_t last, uint8_t cls) {
    // The range includes last, and the 32-bit counter lets it end even at 0xFFFF, where a 16-bit
    // one would wrap and loop forever.
    for (uint32_t c = first; c <= last; ++c) BiDiClassTable[c] = cls;
  };
  set('A', 'Z', 1);
  set('a', 'z', 1);
  set(0x00C0, 0x00F6, 1);
  set(0x00F9, 0x02A8, 1);
  set(0x0401, 0x044F, 1);
  set(0x0451, 0x045C, 1);
  set(0x002C, 0x002C, 7);
  set(0x002E, 0x002F, 7);
  set('0', '9', 4);
  set(' ', ' ', 12);
  set(0x0300, 0x037F, 6);
  set(0x064B, 0x0652, 6);
  set(0x0591, 0x05F4, 2);
  set(0x0621, 0x064A, 5);
  set(0x066E, 0x06D3, 5);
  set(0x0660, 0x0669, 3);
  set(0x06F0, 0x06F9, 3);
  // These direction controls each have a class of their own, so they are set singly.
  BiDiClassTable[0x202A] = 17;
  BiDiClassTable[0x202B] = 15;
  BiDiClassTable[0x202C] = 18;
  BiDiClassTable[0x202D] = 16;
  BiDiClassTable[0x202E] = 14;
  BiDiClassTable[0x202F] = 7;
}

}  // namespace zel::imaging
