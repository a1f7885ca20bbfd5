#include "render/kxDrawFilter.h"

namespace zel::render {

void TDrawFilter::Init(const base::TRect& rect, double duration, float smoothWidth) {
  Rect = rect;
  Duration = static_cast<float>(duration);
  InvDuration = Duration != 0 ? 1.0 / Duration : 0.0;
  SmoothWidth = smoothWidth;
  Time = 0;
}

void TDrawFilter::SetTime(double time) {
  if (!(time >= 0)) time = 0;
  if (time > Duration) time = Duration;
  Time = static_cast<float>(time);
}

void TDrawFilter::Draw(TEffController* /*controller*/) {}

}  // namespace zel::render
