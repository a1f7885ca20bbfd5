#pragma once
// A clock that tests move by hand, in force while it lives. Sleeping advances
// it at once, so timed loops run without waiting.
#include <atomic>
#include <vector>

#include "platform/kernel/Clock.h"

namespace zel::test {

class FakeClock : public platform::IClock {
 public:
  explicit FakeClock(uint32_t nowMs = 0) : Now(nowMs) { FPrevious = platform::SetClock(this); }
  ~FakeClock() override { platform::SetClock(FPrevious); }
  FakeClock(const FakeClock&) = delete;
  FakeClock& operator=(const FakeClock&) = delete;

  uint32_t TimeMs() override { return Now.load(); }
  void Sleep(uint32_t ms) override {
    Sleeps.push_back(ms);
    Now += ms;
  }
  void LocalTime(platform::TSystemTime& out) override { out = Local; }

  std::atomic<uint32_t> Now;
  platform::TSystemTime Local;
  std::vector<uint32_t> Sleeps;  // only the test's own thread may sleep on it

 private:
  platform::IClock* FPrevious;
};

}  // namespace zel::test
