// The screen object, the monitor fallbacks and the processor record.
#include "app/qzScreen.h"

#include <gtest/gtest.h>

#include "app/winCPUInfo.h"
#include "platform/win/NullBackend.h"
#include "platform/win/WinAPI.h"

namespace zel::app {
namespace {

using namespace platform;

// A fresh screen object on the displays given; the defaults come back after.
class ScreenTest : public ::testing::Test {
 protected:
  // The order matters: dropping the screen object makes the next Screen() call build its monitor
  // list, and by then the new displays must be in place.
  void Use(std::vector<TNullDisplay> d) {
    NullSetDisplays(std::move(d));
    DoneScreen();
  }
  void TearDown() override {
    // The functions are restored before the displays, so no later screen object is built through a
    // test's replacement.
    EnumDisplayMonitorsProc = FEnum;
    GetMonitorInfoProc = FInfo;
    Use(NullDefaultDisplays());
  }
  // Both saved pointers are read when the fixture is constructed, before a test body can replace
  // them.
  TEnumDisplayMonitorsProc FEnum = EnumDisplayMonitorsProc;
  TGetMonitorInfoProc FInfo = GetMonitorInfoProc;
};

TEST_F(ScreenTest, ListsTheMonitorsOnceWithTheirRectangles) {
  Use({{{0, 0, 1280, 1024}, {0, 0, 1280, 994}, 0, 24}, {{1280, 0, 3200, 1080}, {1280, 0, 3200, 1080}, 75, 32}});
  TScreen& s = Screen();
  ASSERT_EQ(s.MonitorCount(), 2);
  EXPECT_EQ(s.GetMonitor(2), nullptr);
  EXPECT_EQ(s.GetMonitor(-1), nullptr);
  RECT r;
  s.GetMonitor(1)->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{1280, 0, 3200, 1080}));
  EXPECT_TRUE(s.GetMonitor(0)->IsPrimary());
  EXPECT_FALSE(s.GetMonitor(1)->IsPrimary());
  EXPECT_EQ(s.GetMonitor(1)->Index, 1);
  // Size, rate and colour depth come from the primary monitor, here the first. The desktop
  // rectangle spans both: 3200 wide and, from the taller second one, 1080 high.
  EXPECT_EQ(s.GetSize().cx, 1280);
  EXPECT_EQ(s.GetRefreshRate(), 0) << "an unknown rate is reported as 0";
  EXPECT_EQ(s.GetBitsPerPixel(), 24);
  EXPECT_EQ(s.GetPixelsPerInch(), (POINT{96, 96}));
  RECT desk{};
  s.GetDesktopRect(desk);
  EXPECT_EQ(desk, (RECT{0, 0, 3200, 1080}));
  // Monitors added later do not change the list.
  NullSetDisplays(NullDefaultDisplays());
  EXPECT_EQ(Screen().MonitorCount(), 2);
}

TEST_F(ScreenTest, WithoutMonitorFunctionsOneMonitorStandsForTheScreen) {
  EnumDisplayMonitorsProc = &EnumDisplayMonitorsStub;
  GetMonitorInfoProc = &GetMonitorInfoStub;
  // The screen object must be rebuilt after the functions are swapped, because it keeps the list
  // it made first.
  DoneScreen();
  TScreen& s = Screen();
  ASSERT_EQ(s.MonitorCount(), 1);
  EXPECT_EQ(s.GetMonitor(0)->Handle, kSingleMonitor);
  RECT r;
  s.GetMonitor(0)->GetBoundsRect(r);
  EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));
  EXPECT_TRUE(s.GetMonitor(0)->IsPrimary());
  MONITORINFO info;
  ASSERT_TRUE(GetMonitorInfoStub(kSingleMonitor, info));
  EXPECT_EQ(info.rcWork, (RECT{0, 0, 1920, 1040}));
  EXPECT_EQ(info.szDevice, "DISPLAY");
  EXPECT_FALSE(GetMonitorInfoStub(HMONITOR{1}, info));
  EXPECT_FALSE(GetMonitorRect(HMONITOR{1}, r));
  EXPECT_EQ(r, RECT{}) << "an unknown monitor gives an empty rectangle";
  int calls = 0;
  RECT clip{2000, 0, 2100, 100};
  EnumDisplayMonitorsStub(&clip, [&](HMONITOR, const RECT&) { return ++calls, true; });
  EXPECT_EQ(calls, 0) << "a clip off the screen calls nothing";
  // The clip reaches past the right and bottom edges, so the callback gets just the part on the
  // 1920 by 1080 screen.
  clip = {1900, 1000, 2100, 1200};
  EnumDisplayMonitorsStub(&clip, [&](HMONITOR, const RECT& got) {
    r = got;
    return ++calls, true;
  });
  EXPECT_EQ(calls, 1);
  EXPECT_EQ(r, (RECT{1900, 1000, 1920, 1080}));
  EXPECT_FALSE(EnumDisplayMonitorsStub(nullptr, nullptr));
}

TEST_F(ScreenTest, CenterRectCentresInTheWorkArea) {
  Use({{{0, 0, 1920, 1080}, {100, 50, 1920, 1040}}});
  TScreen& s = Screen();
  // The work area is 1820 by 990, so the offsets are (1820 - 800) / 2 = 510 and (990 - 600) / 2 =
  // 195, added to its origin 100, 50.
  EXPECT_EQ(s.CenterRect(800, 600), (RECT{100 + 510, 50 + 195, 100 + 510 + 800, 50 + 195 + 600}));
  // Larger than the work area: negative offsets from its origin, halved toward zero.
  EXPECT_EQ(s.CenterRect(1821, 1191), (RECT{100 - 0, 50 - 100, 100 + 1821, 50 - 100 + 1191}));
  // The width is 3 too large: -3 / 2 is -1 in integer division, not -2. The height fits exactly
  // and gives 0.
  EXPECT_EQ(s.CenterRect(1823, 990), (RECT{100 - 1, 50 + 0, 100 - 1 + 1823, 50 + 990}));
}

TEST_F(ScreenTest, DesktopRectFallsBackToTheVirtualScreen) {
  // The enumeration fails without reporting a monitor, so the rectangle has to come from the
  // virtual screen's measures.
  EnumDisplayMonitorsProc = [](const RECT*, const TMonitorEnumCallback&) { return false; };
  RECT r{};
  Screen().GetDesktopRect(r);
  EXPECT_EQ(r, (RECT{0, 0, 1920, 1080}));
  // With no displays either, and the enumeration still failing, the fallback has no size to give.
  Use({});
  r = {};
  Screen().GetDesktopRect(r);
  EXPECT_EQ(r, RECT{}) << "nothing to report: an empty rectangle";
}

TEST(CPUInfo, DescribesTheProcessor) {
  const TCPUInfo& c = CPUInfo();
  EXPECT_GE(c.ProcessorCount, 1);
#if defined(__x86_64__)
  // The CPUID instruction returns the vendor as three registers of four characters each.
  EXPECT_EQ(c.Vendor.size(), 12u);
  EXPECT_TRUE(c.Features & CPU_SSE2) << "every 64-bit x86 processor has SSE2";
  EXPECT_TRUE(c.Features & CPU_MMX);
  EXPECT_GT(c.Family, 0);
#endif
}

}  // namespace
}  // namespace zel::app
