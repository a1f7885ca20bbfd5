#include "base/qzSysInfo.h"

#include <gtest/gtest.h>

namespace zel::base {
namespace {

TEST(OSCode, Table) {
  struct Case {
    uint32_t Major, Minor;
    const char* ServicePack;
    int Code;
  };
  const Case cases[] = {
      {3, 51, "", 6},   {4, 0, "", 1},    {4, 9, "A", 1},   {4, 10, "A", 4},  {4, 10, " A", 3},
      {4, 89, "", 3},   {4, 90, "A", 5},  {5, 0, "", 7},    {5, 1, "", 8},    {5, 2, "", 9},
      {5, 3, "", 0},    {6, 0, "", 10},   {6, 1, "", 11},   {6, 2, "", 12},   {6, 3, "", 0},
      {2, 0, "", 13},   {10, 0, "", 13},  {7, 0, "", 13},
  };
  for (const Case& c : cases)
    EXPECT_EQ(OSCodeOf(c.Major, c.Minor, c.ServicePack), c.Code) << c.Major << "." << c.Minor;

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

}  // namespace
}  // namespace zel::base
