#pragma once
// The image object: one picture of the show on a slide (a photo, a slide's
// main image, an animated picture's frame strip, a sprite sheet played frame
// by frame) with a border, a crop and aspect window, a mip level and a drop
// shadow from the picture's own alpha. The text, button and mask objects
// build on it.
//
// Pictures load lazily through the show's file accessor; the slide loader
// prepares and uploads, the engine sets the time and draws.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"
#include "base/qzTypes.h"
#include "player/model/ImageAnimation.h"
#include "player/model/ShadowGenerator2.h"
#include "player/model/kxZelObjects4.h"

#include "imaging/kxImage.h"

namespace zel::player::model {

struct TBorderParams {
  uint8_t EnableBorder = 0;
  uint8_t EnableCrop = 0;
  uint8_t EnableAspect = 0;
  float BorderWidth = 3.4f;  // percent of the picture's height
  base::TColorValue BorderColor = 0xFFFFFFFF;
  float CropRect[4] = {0, 0, 0, 0};  // percent: left, top, right, bottom
  float CropHorz[2] = {0, 0};        // percent of the width; (-1, -1): the four-number form
  float AspectParams[4] = {0, 100, 0, 0};  // ratio (0: the picture's), zoom, pan x, pan y

  bool operator==(const TBorderParams&) const = default;
};
inline bool SameBorderParams(const TBorderParams& a, const TBorderParams& b) { return a == b; }

// A still picture: one cell, one frame.
inline const TImageAnimationParams StillAnimation{1, 1, 1, {}, 0, 0};
// The interval list of a sprite animation holds at most this many entries.
inline constexpr int32_t MaxAnimIntervals = 65536;

// The window of a picture of W x H that the border parameters show, at the
// horizontal scale s (at most 0.001 counts as 1), in single precision; the
// whole picture when the window is empty or misses it.
base::TRect GetBorderCropRect(const TBorderParams& params, int32_t width, int32_t height, float scale);

// The frame of a sprite animation at t ms into it, as the walk over its
// intervals finds it; whole passes are counted, not walked.
int32_t AnimationFrameAt(const TImageAnimationParams& animation, double t);

class TZelImage;

// The main-image (and later main-video) links of a slide: clear every flag
// of a tree, find the one object that carries it. Chains: a link handles its
// own kind and calls the previous value; the image links run at the end.
using TClearMainMediaProc = void (*)(TZelObject* object);
using TFindMainMediaProc = TZelObject* (*)(TZelObject* object, std::u16string& fileName, base::TSize& size);
extern TClearMainMediaProc ClearMainMediaFlag;
extern TFindMainMediaProc FindMainMedia;

class TZelImage : public TZelObject {
 public:
  using TImageLoadedProc = void (*)(TZelImage* image);

  TZelImage(TZelObject* parent, std::u16string guid) : TZelObject(parent, std::move(guid)) {}

  // ---- overrides, in slot order ----
  void Dispose() override;
  // A change flag, another sprite frame, or a child's change.
  bool IsChanged() override;
  bool Prepare(bool recursive) override;
  void DrawSelf(TDeviceDrawer* drawer) override;
  void LoadFromIni(base::TCommonIniSection* block, bool reload) override;
  void SetDefaults() override;
  void PrepareDevice(TDeviceDrawer* drawer) override;
  void CollectImages(TDeviceDrawer* collector) override;
  void ResetChanged(bool recursive) override;
  void UpdateMipLevel() override;
  // ---- new slots ----
  // Loads the picture when none is loaded.
  virtual void EnsureImage();
  // Percent, for the draw parameters.
  virtual float DrawOpacity() { return EffectiveOpacity(); }
  // Where picture pixel (0, 0) lies relative to the plane's pivot, negated.
  virtual base::TPointF PlacementPoint();
  // The shadow's source name, the caster scale its blur is made for, and the
  // reference length of its distance.
  virtual std::u16string ShadowKey();
  virtual double ShadowCasterScale();
  virtual float ShadowCasterSize();

  // ---- setters: an equal value does nothing, another marks a change ----
  void SetAntialiased(bool v);
  void SetFiltering(uint8_t v);
  void SetMipLodBias(float v);
  void SetBorderParams(const TBorderParams& v);
  // Columns, rows and frame count below 1 count as 1; the intervals are cut
  // to MaxAnimIntervals.
  void SetAnimationParams(const TImageAnimationParams& v);
  // Keeps the loaded picture until the new one is loaded; arms the
  // frame-strip reader.
  void SetImageName(const std::u16string& name);
  // Becoming the main image clears the flag on the rest of the tree first.
  void SetMainImage(bool v);

  bool IsAnimated() const { return Animation.Columns > 1 || Animation.Rows > 1; }
  int32_t CurrentFrame();
  render::TImageDrawParams GetDrawParams();
  // The source rectangle and the object's size from the picture, the border,
  // crop and aspect, or the sprite grid.
  void UpdateLayout();
  // A new shadow when its parameters changed or the picture did.
  void UpdateShadow();

  base::TOwned<TShadow> Shadow;

  bool ShadowDirty = false;
  bool MainImage = false;
  uint8_t ReplaceWithEffectBuffer = 0;
  TBorderParams Border;
  bool Antialiased = false;
  uint8_t Filtering = 2;
  int32_t MipLevel = 0;
  float MipLodBias = 0;
  int32_t ImageWidth = 0;
  int32_t ImageHeight = 0;
  int32_t LastFrame = 0;
  base::TRect SourceRect;
  base::TPointF ImageOffset;
  std::u16string ImageName;
  base::TOwned<imaging::TImage> Image;
  base::TOwned<imaging::TImage> PendingImage;
  TImageAnimationParams Animation = StillAnimation;
  TImageLoadedProc OnImageLoaded = nullptr;

 protected:
  // The picture under the name through the host's accessor, or nil.
  base::TOwned<imaging::TImage> LoadPicture(const std::u16string& name);
};

}  // namespace zel::player::model
