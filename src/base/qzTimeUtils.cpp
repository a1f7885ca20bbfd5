/*
 * Reads the platform clock for ticks, sleeping and the local time, and turns a time record into
 * text. TimeUtilsInit stores the clock's reading in one atomic that GetTickMs subtracts, so a tick
 * taken before that call is the clock's raw value. The formatters share no state: they clear the
 * caller's string and build it up through AppendDigits.
 */
#include "base/qzTimeUtils.h"

#include <atomic>

namespace zel::base {

namespace {

std::atomic<uint32_t> gTickStart{0};

// The last k decimal digits of n, "0" in front where n has fewer.
void AppendDigits(std::u16string& out, uint32_t n, size_t k) {
  // Digits go in from the right and stop once n is 0: 2024 with k 2 gives "24", 7 with k 4 gives
  // "0007".
  std::u16string digits(k, u'0');
  for (size_t i = k; i > 0 && n != 0; --i, n /= 10) digits[i - 1] = static_cast<char16_t>(u'0' + n % 10);
  out += digits;
}

char16_t UpperAscii(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; }

}  // namespace

uint32_t GetTickMs() { return platform::Clock().TimeMs() - gTickStart.load(std::memory_order_relaxed); }

void SleepMs(uint32_t ms) { platform::Clock().Sleep(ms); }

void BeginTimePeriod(uint32_t) {}
void EndTimePeriod(uint32_t) {}

void LocalTimeNow(TSystemTime& out) { platform::Clock().LocalTime(out); }

void FormatDateW(const TSystemTime& time, std::u16string_view pattern, std::u16string& out) {
  if (pattern.empty()) pattern = u"DD.MM.YYYY";
  out.clear();
  size_t i = 0;
  while (i < pattern.size()) {
    const char16_t letter = UpperAscii(pattern[i]);
    // Other characters keep a run of 1, so the loop moves on each round.
    size_t run = 1;
    if (letter == 'D' || letter == 'M' || letter == 'Y') {
      while (i + run < pattern.size() && UpperAscii(pattern[i + run]) == letter) ++run;
      AppendDigits(out, letter == 'D' ? time.Day : (letter == 'M' ? time.Month : time.Year), run);
    } else {
      out.push_back(pattern[i]);
    }
    i += run;
  }
}

void FormatTimeW(const TSystemTime& time, int flags, std::u16string& out) {
  out.clear();
  if (flags & 1) AppendDigits(out, time.Hour, 2);
  if (flags & 2) {
    if (!out.empty()) out.push_back(u':');
    AppendDigits(out, time.Minute, 2);
  }
  if (flags & 4) {
    if (!out.empty()) out.push_back(u':');
    AppendDigits(out, time.Second, 2);
  }
  if (flags & 8) {
    if (!out.empty()) out.push_back(u'.');
    AppendDigits(out, time.Milliseconds, 3);
  }
}

void FormatDateTimeW(const TSystemTime& time, std::u16string_view datePattern, int timeFlags, std::u16string& out) {
  // Locals let datePattern view out's own text, which is overwritten only at the end.
  std::u16string date, clock;
  FormatDateW(time, datePattern, date);
  FormatTimeW(time, timeFlags, clock);
  out = date + u" " + clock;
}

void TimeUtilsInit() { gTickStart.store(platform::Clock().TimeMs(), std::memory_order_relaxed); }

}  // namespace zel::base
