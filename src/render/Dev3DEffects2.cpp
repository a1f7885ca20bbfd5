#include "render/Dev3DEffects2.h"

#include <cmath>

#include "render/kxDrawFilter.h"

namespace zel::render {

namespace {
constexpr int32_t kCustomEffectClass = 18;
}

TCustomEffectProc CustomEffectHook = nullptr;

TDrawFilter* CreateEffectFilter(int32_t effectClass, int32_t /*variant*/, const TEffectParams& params,
                                TDrawItem* slide) {
  if (effectClass == kCustomEffectClass && CustomEffectHook != nullptr)
    return CustomEffectHook(slide, params.CustomEffects, params);
  return new TAlphaFilter();
}

TDrawFilter* CreateDrawFilter(const base::TRect& rect, int32_t effectClass, int32_t variant, double duration,
                              const TEffectParams& params, TDrawItem* slide) {
  if (effectClass <= 0) return nullptr;
  const int32_t w = rect.Right - rect.Left, h = rect.Bottom - rect.Top;
  TEffectParams scaled = params;
  scaled.RollDiameter = static_cast<float>(double(scaled.RollDiameter) * w);
  scaled.BroomOffset = static_cast<float>(double(scaled.BroomOffset) * (w + h) * 0.5);
  TDrawFilter* filter = CreateEffectFilter(effectClass, variant, scaled, slide);
  filter->EffectClass = effectClass;
  filter->Variant = variant;
  filter->Params = scaled;
  filter->Init(rect, duration, static_cast<float>(std::trunc(double(w) * params.SmoothLineWidth)));
  return filter;
}

}  // namespace zel::render
