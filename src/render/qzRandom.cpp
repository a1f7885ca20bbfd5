/*
 * Steps one unlocked 32-bit state; an integer or a float draw advances it once, so a seed fixes
 * the whole sequence.
 */
#include "render/qzRandom.h"

#include <bit>

namespace zel::render {
namespace {
uint32_t gState = 0;
}

void SetRandomSeed(int32_t seed) { gState = static_cast<uint32_t>(seed); }

uint32_t NextRandom() {
  gState = gState * 1664525u + 1013904223u;
  return gState;
}

float NextRandomFloat() {
  const uint32_t bits = (NextRandom() & 0x007FFFFFu) | 0x3F800000u;
  return std::bit_cast<float>(bits) - 1.0f;
}

}  // namespace zel::render
