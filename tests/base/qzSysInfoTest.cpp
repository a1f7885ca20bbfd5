/*
 * Checks how a system version and its service pack text map to a small integer code, what the
 * running system reports, and how %NAME% references are replaced from the process environment. The
 * first test writes the global OSCode and puts it back. The expansion tests run on a fixture that
 * sets its variables before the test and removes them afterwards.
 */
#include "base/qzSysInfo.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace zel::base {
namespace {

TEST(OSCode, Table) {
  struct Case {
    uint32_t Major, Minor;
    const char* ServicePack;
    int Code;
  };
  // Code 13 covers majors below 3 as well as above 6. For 4.10 the letter must come first: "A"
  // gives 4, " A" gives 3.
  const Case cases[] = {
      {3, 51, "", 6},   {4, 0, "", 1},    {4, 9, "A", 1},   {4, 10, "A", 4},  {4, 10, " A", 3},
      {4, 89, "", 3},   {4, 90, "A", 5},  {5, 0, "", 7},    {5, 1, "", 8},    {5, 2, "", 9},
      {5, 3, "", 0},    {6, 0, "", 10},   {6, 1, "", 11},   {6, 2, "", 12},   {6, 3, "", 0},
      {2, 0, "", 13},   {10, 0, "", 13},  {7, 0, "", 13},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OSCodeOf(c.Major, c.Minor, c.ServicePack), c.Code) << c.Major << "." << c.Minor;

  // IsWin2000OrLater follows the stored code, so writing 6 and then 7 crosses its threshold.
  const uint8_t saved = OSCode;
  for (int code = 0; code <= 13; ++code) {
    OSCode = static_cast<uint8_t>(code);
    EXPECT_EQ(IsWin2000OrLater(), code >= 7) << code;
  }
  OSCode = saved;
}

TEST(OSCode, ThisSystemReportsTheNewestFamily) {
  EXPECT_EQ(OSPlatformId, 2u);
  EXPECT_EQ(OSMajorVersion, 10u);
  EXPECT_EQ(OSMinorVersion, 0u);
  EXPECT_EQ(OSPlatformIdW, OSPlatformId);
  EXPECT_EQ(OSMajorVersionW, OSMajorVersion);
  EXPECT_EQ(OSMinorVersionW, OSMinorVersion);
  EXPECT_EQ(GetOSCode(), 13);
  EXPECT_EQ(OSCode, 13);
  EXPECT_TRUE(IsWin2000OrLater());
}

class EnvironmentExpansion : public ::testing::Test {
 protected:
  void SetUp() override {
    setenv("ZEL_TEST_A", "alpha", 1);
    setenv("ZEL_TEST_B", "/b\xC3\xA9ta", 1);
    setenv("ZEL_TEST_EMPTY", "", 1);
    unsetenv("ZEL_TEST_UNSET");
  }
  void TearDown() override {
    unsetenv("ZEL_TEST_A");
    unsetenv("ZEL_TEST_B");
    unsetenv("ZEL_TEST_EMPTY");
  }
};

TEST_F(EnvironmentExpansion, Cases) {
  struct Case {
    const char16_t* Text;
    const char16_t* Expanded;
  };
  // A failed name keeps its closing percent sign: were that sign reused as an opener, the fifth
  // case would end in "alpha".
  const Case cases[] = {
      {u"%ZEL_TEST_A%", u"alpha"},
      {u"x%ZEL_TEST_A%y", u"xalphay"},
      {u"%ZEL_TEST_A%%ZEL_TEST_B%", u"alpha/b\u00E9ta"},
      {u"%ZEL_TEST_UNSET%\\TEMP", u"%ZEL_TEST_UNSET%\\TEMP"},  // unset stays as written
      {u"%ZEL_TEST_UNSET%ZEL_TEST_A%", u"%ZEL_TEST_UNSET%ZEL_TEST_A%"},
      {u"[%ZEL_TEST_EMPTY%]", u"[]"},
      {u"%zel_test_a%", u"%zel_test_a%"},  // names match exactly
      {u"100%", u"100%"},
      {u"%%", u"%%"},
      {u"a % b", u"a % b"},
      {u"", u""},
  };
  for (const Case& c : cases) EXPECT_EQ(ExpandEnvironmentStringsW2(c.Text), c.Expanded);
}

}  // namespace
}  // namespace zel::base
