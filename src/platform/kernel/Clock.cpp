/*
 * Reads the time from the kernel and lets another clock take the system's place. Clock() answers
 * the clock held in the atomic pointer gClock, where null stands for gSystemClock. SetClock swaps
 * the pointer without taking ownership, so a replacement must live for as long as it can be in
 * force.
 */
#include "platform/kernel/Clock.h"

#include <sched.h>
#include <time.h>

#include <atomic>
#include <cerrno>

namespace zel::platform {

namespace {

class TSystemClock final : public IClock {
 public:
  uint32_t TimeMs() override {
    timespec ts{};
    ::clock_gettime(CLOCK_MONOTONIC, &ts);
    uint64_t ms = static_cast<uint64_t>(ts.tv_sec) * 1000u + static_cast<uint64_t>(ts.tv_nsec) / 1000000u;
    // The cast keeps the low 32 bits, so 4294967296 ms reads as 0; unsigned differences stay right
    // across one wrap.
    return static_cast<uint32_t>(ms);
  }

  void Sleep(uint32_t ms) override {
    if (ms == 0) {
      ::sched_yield();
      return;
    }
    timespec req{static_cast<time_t>(ms / 1000), static_cast<long>(ms % 1000) * 1000000L};
    // A signal can end nanosleep early; it then leaves the unslept time in rem, and the loop
    // sleeps on for just that.
    timespec rem{};
    while (::nanosleep(&req, &rem) != 0 && errno == EINTR) req = rem;
  }

  void LocalTime(TSystemTime& out) override {
    timespec ts{};
    ::clock_gettime(CLOCK_REALTIME, &ts);
    tm t{};
    time_t secs = ts.tv_sec;
    ::localtime_r(&secs, &t);
    out.Year = static_cast<uint16_t>(t.tm_year + 1900);
    out.Month = static_cast<uint16_t>(t.tm_mon + 1);
    out.DayOfWeek = static_cast<uint16_t>(t.tm_wday);
    out.Day = static_cast<uint16_t>(t.tm_mday);
    out.Hour = static_cast<uint16_t>(t.tm_hour);
    out.Minute = static_cast<uint16_t>(t.tm_min);
    out.Second = static_cast<uint16_t>(t.tm_sec > 59 ? 59 : t.tm_sec);  // no leap second in the record
    out.Milliseconds = static_cast<uint16_t>(ts.tv_nsec / 1000000L);
  }
};

TSystemClock gSystemClock;
std::atomic<IClock*> gClock{nullptr};

}  // namespace

IClock& SystemClock() { return gSystemClock; }

IClock& Clock() {
  IClock* c = gClock.load(std::memory_order_acquire);
  return c ? *c : gSystemClock;
}

IClock* SetClock(IClock* clock) {
  IClock* previous = gClock.exchange(clock, std::memory_order_acq_rel);
  // Never null, so a caller can hand the result back to SetClock to restore the earlier clock.
  return previous ? previous : &gSystemClock;
}

}  // namespace zel::platform
