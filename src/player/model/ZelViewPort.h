#pragma once
// The viewport and mask objects: a viewport shows its other children only
// through the pictures of the masks among its children, each mask with its
// own animation. The drawer's image-set operation does the combining; the
// objects hand it the masks and the content.
#include <cstdint>
#include <vector>

#include "player/model/ZelImage.h"

namespace zel::player::model {

class TZelMask;

class TZelViewPort : public TZelObject {
 public:
  using TZelObject::TZelObject;

  // ---- overrides, in slot order ----
  // The first level draws through the masks; a deeper one (the drawer
  // drawing the content) draws the children that are no masks.
  void DrawTree(TDeviceDrawer* drawer) override;
  // True when the slide's masked-viewport flag was raised.
  bool Prepare(bool recursive) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
  void SetDefaults() override;

  // Inside its time window with some opacity.
  static bool IsMaskVisible(TZelMask* mask);
  bool HasVisibleMask();

  int32_t DrawDepth = 0;
  bool UseHostTarget = false;
  imaging::TImage* Target = nullptr;
  std::vector<TZelMask*> Masks;
};

class TZelMask : public TZelImage {
 public:
  using TZelImage::TZelImage;

  // ---- overrides, in slot order ----
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
  void SetDefaults() override;
  void PrepareDevice(TDeviceDrawer* drawer) override;
  void CollectImages(TDeviceDrawer* collector) override;
  // The picture as an alpha mask ("Mask: " and the name); no crop, border or layout.
  void EnsureImage() override;
  // Under a viewport, scaled by the viewport's opacity.
  float DrawOpacity() override;
};

// The viewport unit's link of the object factory: "viewport" and "mask",
// other types to the link before it.
TZelObject* CreateViewPortObject(const std::u16string& type, TZelObject* parent, const std::u16string& guid);
void ZelViewPortInit();
void ZelViewPortDone();

}  // namespace zel::player::model
