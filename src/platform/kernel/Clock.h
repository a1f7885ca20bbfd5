#pragma once
// The clocks of the system behind one small interface, so tests can put a
// clock of their own in place (tests/support/FakeClock.h).
#include <cstdint>

namespace zel::platform {

// The local date and time: year, month (1-12), day of week (0 Sunday), day,
// hour, minute, second, milliseconds.
struct TSystemTime {
  uint16_t Year = 0, Month = 0, DayOfWeek = 0, Day = 0;
  uint16_t Hour = 0, Minute = 0, Second = 0, Milliseconds = 0;
};

class IClock {
 public:
  virtual ~IClock() = default;
  // Milliseconds of a monotonic counter; wraps at 2^32.
  virtual uint32_t TimeMs() = 0;
  virtual void Sleep(uint32_t ms) = 0;
  virtual void LocalTime(TSystemTime& out) = 0;
};

// The monotonic clock, nanosleep and the local time zone.
IClock& SystemClock();
// The clock in force.
IClock& Clock();
// Puts a clock in force (nullptr: the system clock) and returns the previous one.
IClock* SetClock(IClock* clock);

}  // namespace zel::platform
