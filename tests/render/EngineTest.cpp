// The engine: the error codes and their log line, capabilities and the
// quality level, adapters and their modes, frame pacing, and where no engine
// can be had.
#include <gtest/gtest.h>

#include "platform/d3d9/D3D9Test.h"
#include "render/Dev3DApp2.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

using namespace platform::d3d9;

// DxCheck returns the small code and DxErrorText names it; two different failures share code 5, so
// the original result cannot be recovered from the code.
TEST(DxCheck, ResultsBecomeCodesAndFailuresAreLogged) {
  TLogLines log;
  const struct {
    HRESULT result;
    uint8_t code;
    const char* text;
  } cases[] = {{D3D_OK, 0, "Ok"},
               {D3DERR_INVALIDCALL, 2, "InvalidCall"},
               {D3DERR_DEVICELOST, 3, "DeviceLost"},
               {D3DERR_OUTOFVIDEOMEMORY, 4, "OutOfMemory"},
               {D3DERR_NOTAVAILABLE, 5, "Other"},
               {E_FAIL, 5, "Other"}};
  for (const auto& c : cases) {
    EXPECT_EQ(DxCheck(c.result), c.code);
    EXPECT_EQ(DxErrorText(c.code), c.text);
  }
  // Five of the six cases fail, and D3D_OK must add no line. The line carries the small code
  // rather than the HRESULT, which is why the next check can look for 3.
  EXPECT_EQ(log.Count(u"Dx Error = "), 5);
  EXPECT_EQ(log.Count(u"Dx Error = 3"), 1);
  // A code with no text of its own falls back to the same word as code 5.
  EXPECT_EQ(DxErrorText(app::e3dPending), "Other");
}

TEST(PresentPacing, SleepsToTheRefreshPeriodLessThreeMilliseconds) {
  // The wait is the whole-millisecond period less 3 and less the time elapsed, but at least 1. At
  // 60 Hz, 1000 / 60 gives 16, so 5 ms elapsed leaves 16 - 3 - 5 = 8; at 75 Hz, 13 - 3 - 3 = 7. At
  // 5000 Hz the period rounds down to 0 and the minimum applies. The huge elapsed value must count
  // as a late frame: read as signed it would be -16 and lengthen the wait to 29.
  const struct {
    int32_t rate;
    uint32_t elapsed, wait;
  } cases[] = {
      {60, 5, 8},   {60, 20, 1}, {60, 0, 13}, {60, 16, 1}, {60, 13, 1}, {60, 12, 1},  {60, 11, 2},
      {0, 5, 8},    // no rate reported: 60 Hz
      {-1, 0, 13},  {30, 0, 30}, {75, 3, 7},  {1000, 0, 1}, {5000, 0, 1}, {60, 0xFFFFFFF0u, 1},
  };
  for (const auto& c : cases) EXPECT_EQ(PresentWait(c.rate, c.elapsed), c.wait) << c.rate << " Hz, " << c.elapsed;
}

class EngineTest : public RendererTest {};

TEST_F(EngineTest, CapabilitiesByNameInAnyCase) {
  EXPECT_EQ(FEngine->GetCaps("PixelShaderVersion", 0), D3DPS_VERSION(2, 0));
  uint32_t width = FEngine->GetCaps("MaxTexWidth", 0);
  EXPECT_GE(width, 2048u);
  EXPECT_EQ(FEngine->GetCaps("maxtexwidth", 0), width);
  EXPECT_EQ(FEngine->GetCaps("MAXTEXHEIGHT", 0), width);
  EXPECT_GE(FEngine->GetCaps("MaxAnisotropy", 0), 1u);
  EXPECT_TRUE(FEngine->GetCaps("Raster", 0) & D3DPRASTERCAPS_MIPMAPLODBIAS);
  // Not a vendor the quality rules treat specially.
  uint32_t vendor = FEngine->GetCaps("Vendor", 0);
  EXPECT_NE(vendor, 0u);
  EXPECT_NE(vendor, 0x8086u);
  // Zero is also the answer for a missing adapter below, so the value alone does not tell the two
  // apart; LastError has to be asked.
  EXPECT_EQ(FEngine->GetCaps("TextureFormats", 0), 0u);
  EXPECT_EQ(FEngine->GetCaps("", 0), 0u);
  // An adapter that does not exist: the error stays with the engine.
  EXPECT_EQ(FEngine->GetCaps("MaxTexWidth", 7), 0u);
  EXPECT_NE(FEngine->LastError, app::e3dOk);
  // The failed query for adapter 7 must not spoil later answers for adapter 0.
  EXPECT_EQ(FEngine->GetQualityLevel(0), 2);
}

// In these cases a shader version below 2.0 gives level 0 for either kind of vendor. From 2.0 on
// the level is 2, except that vendor 0x8086 stays at 1 until version 3.0; the 2.1 row pins that
// the minor version does not lift it.
TEST_F(EngineTest, QualityLevelFollowsVendorAndPixelShaderVersion) {
  const struct {
    uint32_t vendor, version;
    int level;
  } cases[] = {{0x8086, D3DPS_VERSION(2, 0), 1}, {0x8086, D3DPS_VERSION(3, 0), 2}, {0x8086, D3DPS_VERSION(1, 4), 0},
               {0x10DE, D3DPS_VERSION(2, 0), 2}, {0x1002, D3DPS_VERSION(1, 4), 0}, {0x10DE, D3DPS_VERSION(3, 0), 2},
               {0x8086, D3DPS_VERSION(2, 1), 1}};
  // Each case takes a new adapter number. Reusing one would leave two entries for the same adapter
  // in the cache, and the answer could come from the earlier case.
  int32_t adapter = 100;
  for (const auto& c : cases) {
    // The cache answers for adapters asked before.
    auto w = base::MakeOwned<TCapsWrapper>();
    w->Adapter = adapter;
    w->Caps.PixelShaderVersion = c.version;
    w->Identifier.VendorId = c.vendor;
    // The cache takes ownership here and w is empty afterwards, so the fields must be filled in
    // before this line.
    Engine()->CapsCache.push_back(std::move(w));
    EXPECT_EQ(FEngine->GetQualityLevel(adapter), c.level) << std::hex << c.vendor << " " << c.version;
    ++adapter;
  }
}

TEST_F(EngineTest, AdapterModesAndMonitors) {
  app::TDisplayMode mode;
  // A marker value, so that a write to Adapter by the call would show.
  mode.Adapter = 42;
  ASSERT_TRUE(FEngine->GetAdapterMode(mode, 0));
  EXPECT_EQ(mode.Adapter, 42) << "left to the caller";
  platform::MONITORINFO info;
  ASSERT_TRUE(platform::GetMonitorInfo(platform::HMONITOR{1}, info));
  // The whole monitor rectangle is expected, not the work area that leaves out the taskbar.
  EXPECT_EQ(mode.MonitorRect, base::Rect(info.rcMonitor.left, info.rcMonitor.top, info.rcMonitor.right,
                                         info.rcMonitor.bottom));
  EXPECT_EQ(mode.Format, int32_t(D3DFMT_X8R8G8B8));
  EXPECT_GE(mode.RefreshRate, 0);
  EXPECT_FALSE(FEngine->GetAdapterMode(mode, 5));
  EXPECT_EQ(FEngine->LastError, app::e3dInvalidCall);

  // One display here: whatever overlaps it, or nothing, gives adapter 0.
  EXPECT_EQ(FEngine->GetAdapterForRect(base::Rect(10, 10, 100, 100)), 0);
  EXPECT_EQ(FEngine->GetAdapterForRect(base::Rect(-500, -500, -400, -400)), 0);
}

TEST_F(EngineTest, SharedDeviceSitsOnAHiddenWindow) {
  ASSERT_NE(Engine()->SharedDevice, nullptr);
  bool found = false;
  // The list can hold other devices, so the shared one is picked out by pointer. The found flag
  // makes the test fail if no entry matches, as the checks inside would then never run.
  for (const auto& d : platform::d3d9::test::LiveDevices())
    if (d.device == Engine()->SharedDevice) {
      found = true;
      EXPECT_TRUE(d.windowed);
      auto* sdl = platform::NativeWindowOf(platform::HWND{reinterpret_cast<uintptr_t>(d.focusWindow)});
      ASSERT_NE(sdl, nullptr);
      EXPECT_FALSE(platform::IsWindowVisible(platform::HWND{reinterpret_cast<uintptr_t>(d.focusWindow)}));
    }
  EXPECT_TRUE(found);
  EXPECT_TRUE(FEngine->CheckDevice());
}

TEST(NoEngine, TheNullWindowBackendHasNoEngine) {
  ASSERT_TRUE(UseBackend(TWindowBackend::Null));
  EXPECT_EQ(CreateDirect3D9Engine(), nullptr);
  EXPECT_EQ(Get3DEngine(), nullptr);
  // A kept nil is asked for again.
  int calls = 0;
  // The lambda below captures nothing, so it reaches the local counter through this static
  // pointer.
  static int* sCalls;
  sCalls = &calls;
  // The creator is a global hook and has to be put back at the end, or later tests would get the
  // counting one.
  auto saved = app::Engine3DCreator;
  app::Engine3DCreator = [] {
    ++*sCalls;
    return base::TOwned<app::T3DEngine>();
  };
  EXPECT_EQ(Get3DEngine(), nullptr);
  EXPECT_EQ(Get3DEngine(), nullptr);
  EXPECT_EQ(calls, 2);
  app::Engine3DCreator = saved;
}

}  // namespace
}  // namespace zel::render::testing
