#pragma once
// Smooths the stepped show clock: predicts the next value from the mean of the
// last 32 clock steps and pulls the prediction a sixth of the way toward the
// raw clock. Bypassed around starts and stops, so those values are exact.
#include <cstdint>

#include "base/SysObj.h"

namespace zel::player::engine {

class TFrameInterpolator : public base::TObj {
 public:
  static constexpr int32_t RingSize = 32;
  static constexpr int32_t WarmUpSteps = 16;

  TFrameInterpolator() { Reset(); }
  void Reset();
  // True bypasses at once; false ends a bypass after the next Smooth.
  void SetBypass(bool flag);
  double Smooth(double raw);

 private:
  double FValue = 0;
  int32_t FWarmUp = WarmUpSteps;
  double FLastInput = 0;
  double FSteps[RingSize] = {};
  int32_t FStepCount = 0;
  int32_t FRingIndex = 0;
  double FStepSum = 0;
  bool FBypass = false;
  bool FBypassEnding = false;
};

}  // namespace zel::player::engine
