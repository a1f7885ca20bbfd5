#pragma once
// Turns a caster picture into the coloured shadow picture: its alpha blurred,
// then the shadow colour at the blurred alpha times the opacity.
#include <cstdint>

#include "app/kxMethods.h"
#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "imaging/kxImage.h"
#include "player/model/DropShadow2.h"

namespace zel::player::model {

// (sender, stop): asked after every row of long work; may ask to stop.
using TShadowPollEvent = app::TMethod<void(base::TObj* sender, bool& stop)>;

class TShadowProducer : public base::TObj {
 public:
  TShadowProducer();
  void Dispose() override;

  // A picture of the blurred size named as the caster; nil for none.
  base::TOwned<imaging::TImage> Produce(imaging::TImage* caster);
  TCurvesData* Curves() const { return FDropShadow->Contour(); }
  TDropShadow* DropShadow() const { return FDropShadow.get(); }

  base::TColorTriple Color;
  uint8_t Opacity = 255;
  double BlurSize = 0;
  TShadowPollEvent OnPoll;

 private:
  base::TOwned<TDropShadow> FDropShadow;
};

}  // namespace zel::player::model
