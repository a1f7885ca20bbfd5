/*
 * Turns raw clock readings into smoothed ones: Smooth keeps a running sum of the ring's steps,
 * Reset restarts the warm-up, and SetBypass lets readings through unchanged while the ring stands
 * still.
 */
#include "player/engine/kxFrameInterpolation.h"

namespace zel::player::engine {

void TFrameInterpolator::Reset() {
  FWarmUp = WarmUpSteps;
  FStepCount = 0;
  FRingIndex = 0;
  FStepSum = 0;
}

void TFrameInterpolator::SetBypass(bool flag) {
  if (flag) {
    FBypass = true;
    FBypassEnding = false;
  } else if (FBypass) {
    FBypassEnding = true;
  }
}

double TFrameInterpolator::Smooth(double raw) {
  if (FBypass || FWarmUp > 0) {
    if (!FBypass) --FWarmUp;
    FValue = raw;
  } else {
    if (FStepCount < INT32_MAX) ++FStepCount;
    if (FStepCount > RingSize) FStepSum -= FSteps[FRingIndex];
    const double d = raw - FLastInput;
    FStepSum += d;
    FSteps[FRingIndex] = d;
    FRingIndex = (FRingIndex + 1) % RingSize;
    // After Reset, 16 warm-up readings and the next 32 come back raw; the 49th is the first
    // smoothed.
    if (FStepCount <= RingSize) {
      FValue = raw;
    } else {
      FValue += FStepSum / RingSize;
      FValue += (raw - FValue) / 6;
    }
  }
  FLastInput = raw;
  if (FBypassEnding) {
    FBypassEnding = false;
    FBypass = false;
  }
  return FValue;
}

}  // namespace zel::player::engine
