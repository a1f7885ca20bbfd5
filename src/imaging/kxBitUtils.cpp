/*
 * Implements a resizable bit array and fills lookup tables for bit reversal, bit counts and zero
 * counts. BitUtilsInit must run before the tables or GetBitParity are used, since they hold zeros
 * until then.
 */
#include "imaging/kxBitUtils.h"

namespace zel::imaging {

uint8_t Reverse8[256];
uint16_t Reverse16[65536];
uint8_t BitCount16[65536];
uint8_t ZeroCounts[512];

void TBitSet::SetSize(int32_t n) {
  if (n < 0 || n == FSize) return;
  if (n < FSize) {
    // Clears the dropped bits so that growing again exposes zeros. Going from 20 to 10 bits clears
    // bits 10 to 15 one by one, then whole bytes from index 2. FSize must change only afterwards,
    // because Put ignores indexes beyond it.
    for (int32_t i = n; i < FSize && (i & 7) != 0; ++i) Put(i, false);
    for (size_t b = size_t((n + 7) >> 3); b < FBytes.size(); ++b) FBytes[b] = 0;
  } else {
    const size_t bytes = size_t((int64_t{n} - 1) / 8 + 1);
    if (FBytes.size() < bytes) FBytes.resize(bytes, 0);
  }
  FSize = n;
}

void TBitSet::Put(int32_t i, bool value) {
  if (i < 0 || i >= FSize) return;
  if (value) FBytes[size_t(i >> 3)] = uint8_t(FBytes[size_t(i >> 3)] | (1 << (i & 7)));
  else FBytes[size_t(i >> 3)] = uint8_t(FBytes[size_t(i >> 3)] & ~(1 << (i & 7)));
}

// Adds neighbouring bits in pairs, then nibbles, then bytes, all within one word. The last mask
// keeps six bits, enough for the largest count, 32.
int32_t PopCount32(uint32_t v) {
  v = v - ((v >> 1) & 0x55555555u);
  v = (v & 0x33333333u) + ((v >> 2) & 0x33333333u);
  v = (v + (v >> 4)) & 0x0F0F0F0Fu;
  v = v + (v >> 8);
  v = v + (v >> 16);
  return int32_t(v & 0x3F);
}

int32_t GetBitParity(uint32_t v) { return (BitCount16[v & 0xFFFF] + BitCount16[v >> 16]) & 1; }

void BuildReverseTables() {
  static const uint8_t nibble[16] = {0, 8, 4, 12, 2, 10, 6, 14, 1, 9, 5, 13, 3, 11, 7, 15};
  // Reverses each nibble and swaps the two: 0x12 becomes 0x48.
  for (int i = 0; i < 256; ++i) Reverse8[i] = uint8_t(nibble[i & 15] * 16 + nibble[i >> 4]);
  for (int i = 0; i < 65536; ++i) Reverse16[i] = uint16_t(Reverse8[i & 255] * 256 + Reverse8[i >> 8]);
}

void BuildPopCountTable() {
  for (int i = 0; i < 256; ++i) BitCount16[i] = uint8_t(PopCount32(uint32_t(i)));
  for (int i = 256; i < 65536; ++i) BitCount16[i] = uint8_t(BitCount16[i >> 8] + BitCount16[i & 255]);
}

// The first 256 entries count leading zeros of a byte, the second 256 trailing zeros. For 1 the
// count 7 goes to entry 1 and, through its reversal 128, to entry 256 + 128. Zero counts as 8 in
// both halves. Reverse8 must already be filled.
void BuildZeroCountTables() {
  for (int i = 0; i < 256; ++i) {
    int zeros = 8;
    for (int b = 7; b >= 0; --b)
      if (i & (1 << b)) {
        zeros = 7 - b;
        break;
      }
    ZeroCounts[i] = uint8_t(zeros);
    ZeroCounts[256 + Reverse8[i]] = uint8_t(zeros);
  }
}

void BitUtilsInit() {
  BuildReverseTables();
  BuildPopCountTable();
  BuildZeroCountTables();
}

}  // namespace zel::imaging
