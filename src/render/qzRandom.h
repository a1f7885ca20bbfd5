#pragma once
// The transitions' own linear congruential generator: one process-wide
// state, used only by transitions on the engine thread (the mosaic draws its
// delays from it), apart from the player's generator.
#include <cstdint>

namespace zel::render {

void SetRandomSeed(int32_t seed);
// x := x * 1664525 + 1013904223 (mod 2^32), returned.
uint32_t NextRandom();
// In [0, 1): the next value's low 23 bits as the mantissa of a float in [1, 2), less 1.
float NextRandomFloat();

}  // namespace zel::render
