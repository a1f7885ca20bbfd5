#pragma once
// The table of bidirectional classes built at start-up; nothing reads it (the
// placement takes its levels from the platform).
#include <cstdint>

namespace zel::imaging {

extern uint8_t BiDiClassTable[65536];
void BuildBiDiClassTable();

}  // namespace zel::imaging
