#pragma once
// The transition factory and the effecter: CreateDrawFilter turns a slide's
// transition into a draw filter, and the effecter renders the two slides of a
// transition into its two render targets. The transitions complete this unit
// with the catalogue of classes; here the custom-effect class is served.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "base/qzTypes.h"
#include "render/EffectParams.h"

namespace zel::render {

class TCustomTexture;
class TDrawFilter;
class TDrawItem;

// The custom-effect hook: (the slide, the custom-effect list, the
// parameters) gives a new filter, never nil. Filled by the show model at start-up.
using TCustomEffectProc = TDrawFilter* (*)(TDrawItem* slide, const std::u16string& text,
                                          const TEffectParams& params);
extern TCustomEffectProc CustomEffectHook;

// A new filter for the class and variant, never nil; the custom-effect class
// asks the hook (a cross-fade without one).
TDrawFilter* CreateEffectFilter(int32_t effectClass, int32_t variant, const TEffectParams& params,
                                TDrawItem* slide);
// Nil for a class of 0 or below; else the filter, storing the class, the
// variant and the parameters scaled to the rectangle, initialised with the
// rectangle, the duration and the smooth width in pixels.
TDrawFilter* CreateDrawFilter(const base::TRect& rect, int32_t effectClass, int32_t variant, double duration,
                              const TEffectParams& params, TDrawItem* slide);

class TCustomD3DEffecter : public base::TObj {
 public:
  // The render target holding the outgoing (0) or the incoming (1) slide.
  virtual TCustomTexture* GetTarget(int32_t index) = 0;
};

}  // namespace zel::render
