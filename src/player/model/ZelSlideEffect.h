#pragma once
// The slide-file transition: a transition of the custom-effect class is a
// small show of its own, an effect project whose first slide plays stretched
// over the transition, with two pictures that show the outgoing and the
// incoming slide. The custom-effect hook of the transition factory makes it.
#include <cstdint>
#include <string>

#include "base/qzTypes.h"
#include "render/EffectParams.h"
#include "render/kxDrawFilter.h"

namespace zel::base {
class TStream;
}

namespace zel::player::model {

class TSlideProducer;
class TZelSlide;
class TZelSlideHost;

class TRealSlideFilter : public render::TSlideEffFilter {
 public:
  // The stream must be given (assertion): the project's ini text. Its slide
  // is fitted into the size, or covers it with "CoverMode" of "slide1".
  TRealSlideFilter(TZelSlideHost* host, base::TSize size, base::TStream* stream);

  // ---- slots, in order ----
  void Dispose() override;
  // Also makes the effect slide: the project's slide 0.
  void Init(const base::TRect& rect, double duration, float smoothWidth) override;
  // The drawer draws the effect slide itself.
  void Draw(render::TEffController*) override {}
  void DoneFrame(render::TDeviceDrawer* drawer) override;
  void AttachTargets(render::TCustomD3DEffecter* effecter) override;
  void DetachTargets() override;
  void PrepareSlide(render::TDeviceDrawer* drawer) override;
  // The effect slide at start + (end - start) × p.
  void SetProgress(double progress) override;

  TZelSlide* Slide() const;
  TSlideProducer* Producer() const { return FProducer; }
  bool CoverMode() const { return FCoverMode; }

 private:
  TSlideProducer* FProducer = nullptr;  // owned
  base::TSize FSize;
  bool FCoverMode = false;
};

// The custom-effect hook: the slide's host opens one file of the comma list
// (one picked at random when it names several); a fade without any.
render::TDrawFilter* CreateCustomEffectFilter(render::TDrawItem* slide, const std::u16string& text,
                                              const render::TEffectParams& params);
// The effect project of that file, else a fade.
render::TDrawFilter* OpenSlideEffect(TZelSlideHost* host, const std::u16string& fileName, base::TSize size);

void ZelSlideEffectInit();
void ZelSlideEffectDone();

}  // namespace zel::player::model
