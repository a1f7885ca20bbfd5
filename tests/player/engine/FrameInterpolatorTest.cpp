// The smoothed show clock: warm-up, the ring of steps, the pull, and bypass.
#include <gtest/gtest.h>

#include <cmath>

#include "player/engine/kxFrameInterpolation.h"

namespace zel::player::engine {
namespace {

TEST(FrameInterpolator, ConstantClockComesOutUnchanged) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  for (int i = 0; i < 200; ++i) EXPECT_DOUBLE_EQ(f->Smooth(i * 10.0), i * 10.0) << i;
}

TEST(FrameInterpolator, SteppedClockAdvancesByAboutTheMeanStep) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  // 40 ms every fourth query.
  double previous = 0;
  for (int i = 0; i < 400; ++i) {
    const double out = f->Smooth((i / 4) * 40.0);
    if (i >= 300) {
      EXPECT_NEAR(out - previous, 10, 6) << i;
      EXPECT_NEAR(out, (i / 4) * 40.0, 30) << i;
    }
    previous = out;
  }
}

TEST(FrameInterpolator, WarmUpAndRingPassRawValuesThrough) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  // 16 warm-up calls and 32 recorded steps give the raw value back.
  for (int i = 0; i < 16 + 32; ++i) EXPECT_EQ(f->Smooth(i * 7.0 + (i % 2)), i * 7.0 + (i % 2));
  // From then on the prediction moves.
  EXPECT_NE(f->Smooth(1000), 1000);
}

TEST(FrameInterpolator, BypassIsExactAndEndsAfterTheNextSmooth) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  for (int i = 0; i < 100; ++i) f->Smooth(i * 10.0);
  f->SetBypass(true);
  EXPECT_EQ(f->Smooth(5000), 5000);
  EXPECT_EQ(f->Smooth(5003), 5003);
  f->SetBypass(false);
  EXPECT_EQ(f->Smooth(5004), 5004);  // the last call through the bypass
  // The first step after the bypass is measured from the last raw time seen
  // during it (10 ms, like those in the ring), not from before it (4024 ms).
  EXPECT_EQ(f->Smooth(5014), 5014);
  EXPECT_EQ(f->Smooth(5024), 5024);
}

TEST(FrameInterpolator, WarmUpCountsOnlyCallsWithoutBypass) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  f->SetBypass(true);
  for (int i = 0; i < 100; ++i) f->Smooth(i);
  f->SetBypass(false);
  f->Smooth(100);
  // Warm-up still whole: 16 more raw values, then 32 steps.
  for (int i = 0; i < 16 + 32; ++i) EXPECT_EQ(f->Smooth(200 + i * 3.0 + (i % 3)), 200 + i * 3.0 + (i % 3));
}

TEST(FrameInterpolator, EndingABypassThatWasNeverSetDoesNothing) {
  auto f = base::MakeOwned<TFrameInterpolator>();
  for (int i = 0; i < 100; ++i) f->Smooth(i * 10.0);
  f->SetBypass(false);
  const double a = f->Smooth(1000), b = f->Smooth(1010);
  EXPECT_DOUBLE_EQ(a, 1000);
  EXPECT_DOUBLE_EQ(b, 1010);
}

}  // namespace
}  // namespace zel::player::engine
