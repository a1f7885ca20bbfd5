#pragma once
// The slide: the root of one slide's object tree, with its place on the show's
// time line, its background (a colour, a gradient or a tiled picture), its
// transition, and the mouse dispatch that turns hover, press and release over
// its objects into button looks and actions. A dialog is a slide shown on top
// of the show. The object factory's first link and the main-image links live
// here too.
#include <cstdint>
#include <limits>
#include <string>

#include "base/ColorTypes.h"
#include "imaging/kxImage.h"
#include "player/model/ZelActions.h"
#include "player/model/kxZelObjects4.h"

namespace zel::base {
class TIniSection;
}
namespace zel::render {
class TZelFilter;
}

namespace zel::player::model {

enum : uint8_t { bgColor = 0, bgGradient1 = 1, bgGradient2 = 2, bgPicture = 3 };
// Background tiles drawn on each side of the centred one at most: the
// picture's scale is show data.
inline constexpr int32_t MaxBackgroundTiles = 64;

class TZelSlide : public TZelObject, public TZelTreeRoot {
 public:
  // The host must be given (assertion).
  TZelSlide(TZelSlideHost* host, int32_t repetition);
  static TZelSlide* CreateSlide(TZelSlideHost* host, int32_t repetition);

  // ---- overrides, in slot order ----
  void Dispose() override;
  bool Prepare(bool recursive) override;
  double OriginTime(uint8_t origin) override;
  base::TSize GetParentSize() override { return Size(); }
  TMatrix3 GetParentBasis() override;
  // The slide itself is never hit.
  bool PlaneHitTest(base::TPointF, float&, float&) override { return false; }
  void DrawSelf(TDeviceDrawer* drawer) override;
  bool SetTime(bool recursive, double time) override;
  TZelSlideHost* GetHost() override { return FHost; }
  TZelSlide* GetSlide() override { return this; }
  void PrepareDevice(TDeviceDrawer* drawer) override;
  void CollectImages(TDeviceDrawer* collector) override;
  void SetTimeAndPrepare(bool recursive, double time) override;
  // ---- new slot ----
  virtual float GetOpacityFactor() { return 100; }

  // ---- the tree's root ----
  double RootSlideStart() override { return Start; }
  float RootOpacityFactor() override { return GetOpacityFactor(); }
  float RootDepthFactor() override { return FDepthFactor; }
  bool RootMeasuring() override { return FMeasuring; }
  void SetRootMeasuring(bool flag) override { FMeasuring = flag; }
  TVector3 RootCamera() override;

  // Times, background and objects of a slide section.
  void LoadSlide(base::TIniSection* main, base::TIniSection* section, bool keepTimes, double nextDuration,
                 double incomingDuration, int32_t index);
  void LoadBackground(base::TIniSection* main, base::TIniSection* section);
  void SetColor1(base::TColorTriple c);
  void SetColor2(base::TColorTriple c);
  void SetBackgroundStyle(uint8_t style);
  void SetBackgroundScale(float scale);
  void SetBackgroundImageName(const std::u16string& name);
  void SetPosition(float x, float y);
  // The object under the mouse (or nil) and the action of a click.
  TZelObject* MouseAction(uint8_t state, float x, float y, int32_t button, int32_t kind, TZelActionInfo& action,
                          bool enabled);
  // The normal look on every button and text of the tree.
  void ResetLooks();
  void LoadBackgroundImage();

  // The transition into the slide (owned), or nil.
  base::TOwned<render::TZelFilter> Transition;
  bool AlwaysDraw = false;
  // Set on the slides of an effect project: they make no custom effect of
  // their own.
  bool EffectSlide = false;
  int32_t Repetition = 0;
  int32_t SlideIndex = 0;
  base::TPointF ScreenCentre;
  double Start = 0, End = 0, IncomingDuration = 0, NextDuration = 0;

  double TimeSinceStart() const { return FTimeSinceStart; }
  uint8_t BackgroundStyle() const { return FBackgroundStyle; }
  base::TColorTriple Color1() const { return FColor1; }
  base::TColorTriple Color2() const { return FColor2; }
  float BackgroundScale() const { return FPictureScale; }
  const std::u16string& BackgroundImageName() const { return FBackgroundName; }
  imaging::TImage* BackgroundImage() const { return FBackground.get(); }
  base::TPointF BackgroundShownSize() const { return base::PointF(FShownWidth, FShownHeight); }
  TDeviceDrawer* PreparedDrawer() const { return FPreparedDrawer; }

 protected:
  void DrawBackground(TDeviceDrawer* drawer);
  // The keys of the table with the prefix; the picture name read, else the current one.
  std::u16string ReadBackgroundKeys(base::TCommonIniSection* section, const std::u16string& prefix);

  TZelSlideHost* FHost;
  double FTimeSinceStart = 0;
  TDeviceDrawer* FPreparedDrawer = nullptr;
  base::TOwned<imaging::TImage> FPrevBackground;
  base::TOwned<imaging::TImage> FBackground;
  std::u16string FBackgroundName;
  float FShownWidth = 0, FShownHeight = 0;
  float FLoadedScale = 0;
  uint8_t FBackgroundStyle = bgColor;
  base::TColorTriple FColor1, FColor2;
  float FPictureScale = 100;
  bool FMeasuring = false;
  double FLastPrepareTime = std::numeric_limits<double>::quiet_NaN();
  float FDepthFactor = 0;
};

class TZelDialog : public TZelSlide {
 public:
  using TZelSlide::TZelSlide;
  // Every child through the drawer, no background.
  void DrawTree(TDeviceDrawer* drawer) override;
  float GetOpacityFactor() override { return OpacityFactor; }

  std::u16string Name;
  float OpacityFactor = 0;  // percent
  bool DialogPause = false;
};

// Objects a click can reach: those without TranspForClick.
bool IsClickable(void* data, TZelObject* object);

// The factory's first link: "image", "mainimage", "box", "button", "frame".
TZelObject* CreateBaseObject(const std::u16string& type, TZelObject* parent, const std::u16string& guid);
// The image links of the main-media chains.
void ClearMainImageFlags(TZelObject* object);
TZelObject* FindMainImage(TZelObject* object, std::u16string& fileName, base::TSize& size);

void ZelSlideInit();
void ZelSlideDone();

}  // namespace zel::player::model
