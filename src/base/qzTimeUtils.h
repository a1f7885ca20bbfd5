#pragma once
// The millisecond tick all timing uses, sleeping, the local time and the date
// and time texts of the log.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/kernel/Clock.h"

namespace zel::base {

using TSystemTime = platform::TSystemTime;

// Milliseconds since TimeUtilsInit. Wraps after about 49.7 days; differences
// taken in 32-bit unsigned (or with IntDifference) stay right across the wrap.
uint32_t GetTickMs();
void SleepMs(uint32_t ms);
// The timer resolution is already fine on Linux: both do nothing.
void BeginTimePeriod(uint32_t ms);
void EndTimePeriod(uint32_t ms);
void LocalTimeNow(TSystemTime& out);

// Runs of D, M and Y (either case) become the day, month and year, a run of k
// letters the number's last k digits padded with "0"; other characters are
// copied. An empty pattern means "DD.MM.YYYY".
void FormatDateW(const TSystemTime& time, std::u16string_view pattern, std::u16string& out);
// Flags: 1 hour, 2 minute, 4 second (two digits each), 8 milliseconds (three);
// ":" before the minute and second and "." before the milliseconds, each only
// after something: flags 15 give "09:05:03.007", flags 6 "05:03".
void FormatTimeW(const TSystemTime& time, int flags, std::u16string& out);
// Date text, " ", time text.
void FormatDateTimeW(const TSystemTime& time, std::u16string_view datePattern, int timeFlags, std::u16string& out);

// Takes the tick start.
void TimeUtilsInit();

}  // namespace zel::base
