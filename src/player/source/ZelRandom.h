#pragma once
// The process-wide pseudo-random generator of the show: transition groups,
// slide order and custom-effect files draw from it, and each shuffle reseeds
// it from the clock. Several threads use it (the engine builds the timing
// table while the slide loader picks transitions), so every call takes its
// lock; a shuffle holds TRandomLock over its reseed and all its draws.
#include <cstdint>
#include <mutex>

namespace zel::player {

// Holds the generator (re-entrant) while it lives.
class TRandomLock {
 public:
  TRandomLock();
  ~TRandomLock();
  TRandomLock(const TRandomLock&) = delete;
  TRandomLock& operator=(const TRandomLock&) = delete;
};

// Reseeds from the millisecond tick of the clock in force.
void Randomize();
void RandSeed(uint32_t seed);
uint32_t GetRandSeed();
// Uniform in 0 .. range - 1; 0 for a range of 0 or less.
int32_t Random(int32_t range);

}  // namespace zel::player
