#pragma once
// A growable bit array (the character coverage of a font) and the bit tables
// built once at start-up.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"

namespace zel::imaging {

class TBitSet : public base::TObj {
 public:
  void SetSize(int32_t n);
  int32_t Size() const { return FSize; }
  bool Get(int32_t i) const { return i >= 0 && i < FSize && (FBytes[size_t(i >> 3)] >> (i & 7)) & 1; }
  void Put(int32_t i, bool value);
  const std::vector<uint8_t>& Bytes() const { return FBytes; }

 private:
  int32_t FSize = 0;
  std::vector<uint8_t> FBytes;
};

int32_t PopCount32(uint32_t v);
// 1 when v has an odd number of set bits.
int32_t GetBitParity(uint32_t v);
extern uint8_t Reverse8[256];
extern uint16_t Reverse16[65536];
extern uint8_t BitCount16[65536];
extern uint8_t ZeroCounts[512];
void BuildReverseTables();
void BuildPopCountTable();
void BuildZeroCountTables();
void BitUtilsInit();

}  // namespace zel::imaging
