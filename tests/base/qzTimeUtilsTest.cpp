/*
 * Checks tick counting, sleeping, and the formatting of dates and times. A FakeClock replaces the
 * system clock while it is in scope, so ticks move only when a test changes Now or sleeps. Ticks
 * are compared as differences, because the tick start is shared between tests and the counter
 * wraps.
 */
#include "base/qzTimeUtils.h"

#include <gtest/gtest.h>

#include "base/qzTypes.h"
#include "support/FakeClock.h"

namespace zel::base {
namespace {

// Fills in the date and time fields only; DayOfWeek keeps its default.
TSystemTime Time(int y, int mo, int d, int h = 0, int mi = 0, int s = 0, int ms = 0) {
  TSystemTime t;
  t.Year = uint16_t(y), t.Month = uint16_t(mo), t.Day = uint16_t(d);
  t.Hour = uint16_t(h), t.Minute = uint16_t(mi), t.Second = uint16_t(s), t.Milliseconds = uint16_t(ms);
  return t;
}

TEST(Tick, DifferencesStayRightAcrossTheWrap) {
  test::FakeClock clock(0xFFFFFFF0u);
  uint32_t before = GetTickMs();
  clock.Now += 0x20;  // the counter wraps to 0x10
  uint32_t after = GetTickMs();
  // Subtraction modulo 2^32 hides the wrap: 0x10 - 0xFFFFFFF0 = 0x20.
  EXPECT_EQ(after - before, 0x20u);
  EXPECT_EQ(IntDifference(static_cast<int32_t>(after), static_cast<int32_t>(before)), 0x20);
  EXPECT_EQ(IntDifference(static_cast<int32_t>(before), static_cast<int32_t>(after)), -0x20);
}

TEST(Tick, CountsFromTheTickStart) {
  test::FakeClock clock(5000);
  // Takes the clock's current value as zero, so 5000 reads as 0 and 6234 as 1234.
  TimeUtilsInit();
  EXPECT_EQ(GetTickMs(), 0u);
  clock.Now += 1234;
  EXPECT_EQ(GetTickMs(), 1234u);
  TimeUtilsInit();  // back to a start that the other tests' clocks do not care about
}

TEST(Tick, SleepGoesThroughTheClock) {
  test::FakeClock clock(100);
  uint32_t before = GetTickMs();
  // Moves the fake clock by 16 without really waiting. The zero sleep is passed on too, while the
  // time period calls change neither ticks nor sleeps.
  SleepMs(16);
  SleepMs(0);
  BeginTimePeriod(1);
  EndTimePeriod(1);
  EXPECT_EQ(GetTickMs() - before, 16u);
  EXPECT_EQ(clock.Sleeps, (std::vector<uint32_t>{16, 0}));
}

TEST(Tick, SystemClockNeverRunsBackwards) {
  uint32_t a = GetTickMs();
  uint32_t b = GetTickMs();
  // A signed difference still holds if the counter wraps between the two readings, where b >= a
  // would fail.
  EXPECT_GE(IntDifference(static_cast<int32_t>(b), static_cast<int32_t>(a)), 0);
}

TEST(LocalTime, FromTheClockInForce) {
  {
    test::FakeClock clock;
    clock.Local = Time(2024, 3, 5, 9, 5, 3, 7);
    TSystemTime t;
    LocalTimeNow(t);
    EXPECT_EQ(t.Year, 2024);
    EXPECT_EQ(t.Milliseconds, 7);
  }
  TSystemTime now;
  LocalTimeNow(now);
  EXPECT_GE(now.Year, 2024);
  EXPECT_TRUE(now.Month >= 1 && now.Month <= 12);
  EXPECT_TRUE(now.Day >= 1 && now.Day <= 31);
  EXPECT_LE(now.DayOfWeek, 6);
  EXPECT_LE(now.Hour, 23);
  EXPECT_LE(now.Second, 59);
  EXPECT_LE(now.Milliseconds, 999);
}

TEST(DateTexts, Patterns) {
  const TSystemTime t = Time(2024, 3, 5, 9, 5, 3, 7);
  struct Case {
    const char16_t* Pattern;
    const char16_t* Text;
  };
  // The length of a run of letters sets the digits: six pad 2024 to 002024, two keep 24, one keeps
  // 4. An empty pattern means DD.MM.YYYY.
  const Case cases[] = {
      {u"", u"05.03.2024"},
      {u"YY-M", u"24-3"},
      {u"dd/mm/yyyy", u"05/03/2024"},
      {u"D", u"5"},
      {u"YYYYYY", u"002024"},
      {u"DdMm", u"0503"},  // a run mixes cases
      {u"Y.D-M", u"4.5-3"},
      {u"x: DD!", u"x: 05!"},
  };
  std::u16string out = u"old";
  for (const Case& c : cases) {
    FormatDateW(t, c.Pattern, out);
    EXPECT_EQ(out, c.Text);
  }
  FormatDateW(Time(1999, 12, 31), u"D.M.YY", out);
  EXPECT_EQ(out, u"1.2.99");  // one letter: the last digit alone
}

TEST(DateTexts, TimeFlags) {
  const TSystemTime t = Time(2024, 3, 5, 9, 5, 3, 7);
  struct Case {
    int Flags;
    const char16_t* Text;
  };
  // The flags are bits: 1 hours, 2 minutes, 4 seconds, 8 milliseconds. Separators stand only
  // between parts that are present, so 5 gives 09:03 and 8 alone has no dot.
  const Case cases[] = {
      {15, u"09:05:03.007"}, {8, u"007"}, {6, u"05:03"}, {0, u""},       {1, u"09"},
      {9, u"09.007"},        {12, u"03.007"}, {5, u"09:03"}, {7, u"09:05:03"},
  };
  std::u16string out = u"old";
  for (const Case& c : cases) {
    FormatTimeW(t, c.Flags, out);
    EXPECT_EQ(out, c.Text) << c.Flags;
  }
  FormatDateTimeW(t, u"", 7, out);
  EXPECT_EQ(out, u"05.03.2024 09:05:03");
  FormatDateTimeW(Time(2024, 3, 7, 9, 5, 1, 42), u"DD.MM.YYYY", 15, out);
  EXPECT_EQ(out, u"07.03.2024 09:05:01.042");
}

}  // namespace
}  // namespace zel::base
