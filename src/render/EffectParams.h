#pragma once
// The parameters of one slide transition: filled by the show source from the
// "opt_fx_" options and a slide's own "Effect" keys, carried with the slide's
// transition, and read (copied and scaled to the screen) by the transition
// factory. Copying copies the text.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"

namespace zel::render {

struct TEffectParams {
  float SmoothLineWidth = 0;  // fraction of the presentation width
  float BroomOffset = 0;
  float RollDiameter = 0;  // fraction of the presentation width
  uint8_t RollVariants = 0;
  uint8_t RollUseBackColor = 0;
  base::TColorTriple RollBackColor;
  uint8_t Roll3D = 0;
  float RollCurving = 0;
  uint8_t FlipCenter = 0;
  float FlipCurving = 0;
  uint8_t FlipSmooth = 0;
  float SwapDepth = 0;
  float SwapWidth = 0;
  float SwapMaxAngle = 0;  // degrees
  int32_t CenterX = 0;     // percent
  int32_t CenterY = 0;
  int32_t MosaicDX = 0;
  int32_t MosaicDY = 0;
  int32_t MosaicScale = 0;
  int32_t Seed = 0;
  std::u16string CustomEffects;  // effect-project file names, comma-separated

  bool operator==(const TEffectParams&) const = default;
};

}  // namespace zel::render
