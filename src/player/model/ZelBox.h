#pragma once
// The box and frame objects: a plain rectangle of one colour or a two-colour
// gradient, each colour with its own opacity, and a drop shadow that follows
// the box's alpha gradient. A frame is a box whose block names its size once
// more before the box keys.
#include <cstdint>

#include "base/ColorTypes.h"
#include "player/model/ShadowGenerator2.h"
#include "player/model/kxZelObjects4.h"

namespace zel::player::model {

enum : uint8_t { bfmSolid = 0, bfmHGradient = 1, bfmVGradient = 2, bfmTLBRGradient = 3, bfmTRBLGradient = 4 };

// The drawer's fill kind of a fill mode.
uint8_t BoxFillKind(uint8_t fillMode);

class TZelBox : public TZelObject {
 public:
  using TZelObject::TZelObject;

  // ---- overrides, in slot order ----
  void Dispose() override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
  void PrepareDevice(TDeviceDrawer* drawer) override;
  void CollectImages(TDeviceDrawer* collector) override;

  render::TBoxDrawParams GetBoxParams();
  // A new shadow when its parameters changed.
  void UpdateShadow();

  base::TOwned<TShadow> Shadow;
  uint8_t FillMode = bfmSolid;
  base::TColorTriple Color1;
  uint8_t Alpha1 = 255;
  base::TColorTriple Color2;
  uint8_t Alpha2 = 255;
  bool Antialiased = false;
  // The last draw's parameters; the shadow reads the fill kind, 0 before the
  // first draw.
  render::TBoxDrawParams BoxParams = [] {
    render::TBoxDrawParams p;
    p.FillKind = 0;
    return p;
  }();
};

class TZelFrame : public TZelBox {
 public:
  using TZelBox::TZelBox;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
};

}  // namespace zel::player::model
