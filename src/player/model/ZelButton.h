#pragma once
// The button object: a skinned face (nine-slice pictures of the normal, hover
// and pressed looks) whose width follows its caption, coloured by hue,
// saturation and lightness. The face is a generated picture named by a
// "Button: " key, so equal buttons share it in the image cache; the three
// looks are made and uploaded when the slide is prepared, so hovering makes
// no picture.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"
#include "player/model/ZelImage.h"

namespace zel::player::model {

// What a button needs of its caption, the text object that is its first text
// child.
class ICaptionText {
 public:
  // Width and height of the text's last layout, or of a fresh one when it
  // has no picture yet.
  virtual base::TPointF CaptionLayoutSize() = 0;
  // The text colours of the normal, hover and pressed looks.
  virtual void SetCaptionColors(base::TColorTriple normal, base::TColorTriple hover,
                                base::TColorTriple pressed) = 0;
  // 0 normal, 1 hover, 2 pressed.
  virtual void SetCaptionLook(uint8_t look) = 0;
  // The picture is rendered again before it is next drawn.
  virtual void MarkRenderDirty() = 0;

 protected:
  ~ICaptionText() = default;
};

enum : uint8_t { bsNormalLook = 0, bsHoverLook = 1, bsPressedLook = 2 };

inline constexpr char16_t DefaultButtonSkin[] = u"aqua";

class TZelButton : public TZelImage {
 public:
  using TZelImage::TZelImage;

  // ---- overrides, in slot order ----
  void Dispose() override;
  bool Prepare(bool recursive) override;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
  bool SetTime(bool recursive, double time) override;
  void SetDefaults() override;
  void PrepareDevice(TDeviceDrawer* drawer) override;
  void CollectImages(TDeviceDrawer* collector) override;
  void EnsureImage() override;
  float DrawOpacity() override;
  double ShadowCasterScale() override;
  // Height-based: the parent's height over the face's.
  void UpdateScales() override;
  float ShadowCasterSize() override { return 3.0f * float(Size().cy); }

  void SetTheme(const std::u16string& name);
  void SetState(uint8_t state);
  // The look of the button and its caption.
  void SetLook(uint8_t look);
  void SetHue(int32_t v);
  void SetSaturation(int32_t v);
  void SetLightness(int32_t v);
  void SetBtnOpacity(float v);
  void SetTxtOpacity(float v);
  void SetBtnOffsetX(float v);
  void SetBtnMinWidth(float v);
  // The face width for a caption of that width-to-height ratio.
  void UpdateFaceWidth(double ratio);
  // The caption fills the face's height less o percent.
  void SetCaptionMargin(float o);

  bool NeedsImage = false;
  std::u16string Theme;
  int32_t FaceWidth = 0;
  int32_t FaceHeight = 0;
  double LastTime = 0;
  // The prepared looks; the current picture may be one of them.
  imaging::TImage* NormalImage = nullptr;
  imaging::TImage* HoverImage = nullptr;
  imaging::TImage* PressedImage = nullptr;
  uint8_t ButtonState = bsNormalLook;
  float BtnOpacity = 100;
  float TxtOpacity = 100;
  float BtnOffsetX = 100;
  float BtnMinWidth = 0;
  int32_t Hue = 0;
  int32_t Saturation = 0;
  int32_t Lightness = 0;
  ICaptionText* Caption = nullptr;
  TZelObject* CaptionObject = nullptr;

 private:
  void LoadSkin();
  void FindCaption();
  bool IsLook(const imaging::TImage* image) const;
  // Makes the picture current; the previous one is freed unless it is a look.
  void SetCurrent(imaging::TImage* image);
  void PrepareLook(TDeviceDrawer* drawer, uint8_t state, imaging::TImage*& look);
};

}  // namespace zel::player::model
