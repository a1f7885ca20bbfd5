#pragma once
// Preset masks: generated grey pictures, white inside a soft-edged rounded
// rectangle or ellipse and black outside, named by their parameters
// ("PresetedMask: " keys) so that the image cache shares equal ones.
#include <cstdint>
#include <string>

#include "app/kxMethods.h"
#include "base/SysObj.h"

namespace zel::imaging {
class TImage;
}

namespace zel::player::model {

inline constexpr char16_t PresetMaskPrefix[] = u"PresetedMask: ";
// Sides above this give no picture: keys are show input.
inline constexpr int32_t MaxPresetMaskSide = 16384;

enum : uint8_t { pmkRoundRect = 0, pmkEllipse = 1 };

struct TPresetMaskParams {
  uint8_t MaskKind = pmkRoundRect;
  float Feather = 0;       // percent of the corner radius (kind 0) or of half the smaller side (kind 1)
  float CornerRadius = 0;  // percent of half the smaller side (kind 0)
  int32_t Width = 0;
  int32_t Height = 0;
};

// The prefix, then width:height:kind:feather:radius.
std::u16string MakePresetMaskKey(const TPresetMaskParams& params);
// Fields that do not read give 0.
TPresetMaskParams ParsePresetMaskKey(const std::u16string& key);

// 2t² below 0.5, else 1 - 2(1 - t)².
float EaseInOut(float t);
// The grey level at distance d for an edge at r that softens over f.
uint8_t MaskShade(float f, float r, float d);

// (sender, stop): asked after every row.
using TMaskProgressEvent = app::TMethod<void(base::TObj* sender, bool& stop)>;

class TMaskGenerator : public base::TObj {
 public:
  // A picture owning its bitmap, named by the key of the parameters; none for
  // a side below 1, above MaxPresetMaskSide or past the pixel cap. A kind
  // other than 0 and 1 fails an assertion.
  base::TOwned<imaging::TImage> Generate(const TPresetMaskParams& params);

  TMaskProgressEvent OnProgress;

 private:
  // False when asked to stop.
  bool RowDone();
};

}  // namespace zel::player::model
