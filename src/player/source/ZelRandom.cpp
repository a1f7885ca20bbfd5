#include "player/source/ZelRandom.h"

#include "base/qzTimeUtils.h"

namespace zel::player {

namespace {

std::recursive_mutex& GeneratorLock() {
  // Never destroyed: exit handlers may still shuffle.
  static auto* lock = new std::recursive_mutex;
  return *lock;
}

uint32_t Seed = 0;

}  // namespace

TRandomLock::TRandomLock() { GeneratorLock().lock(); }
TRandomLock::~TRandomLock() { GeneratorLock().unlock(); }

void Randomize() {
  TRandomLock lock;
  Seed = base::GetTickMs();
}

void RandSeed(uint32_t seed) {
  TRandomLock lock;
  Seed = seed;
}

uint32_t GetRandSeed() {
  TRandomLock lock;
  return Seed;
}

int32_t Random(int32_t range) {
  TRandomLock lock;
  // A linear congruential step; the high half of seed x range spreads the
  // draw evenly over the range.
  Seed = Seed * 0x08088405u + 1u;
  if (range <= 0) return 0;
  return static_cast<int32_t>((uint64_t(Seed) * uint64_t(uint32_t(range))) >> 32);
}

}  // namespace zel::player
