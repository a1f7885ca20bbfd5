#pragma once
// Draw filters: one running transition between two slides, made by the
// transition factory and owned by the show's transition holder. The
// transitions complete this unit with the filter catalogue.
#include <cstdint>

#include "base/SysObj.h"
#include "base/qzTypes.h"
#include "render/EffectParams.h"

namespace zel::render {

class TDeviceDrawer;
class TDrawItem;
class TEffController;

class TDrawFilter : public base::TObj {
 public:
  // Stores them, sets the inverse duration and time 0.
  virtual void Init(const base::TRect& rect, double duration, float smoothWidth);
  // Clamped to 0 .. duration; a value that is not >= 0 becomes 0.
  virtual void SetTime(double time);
  // Nothing without a controller; the catalogue's filters draw through it.
  virtual void Draw(TEffController* controller);
  // After each frame.
  virtual void DoneFrame(TDeviceDrawer* /*drawer*/) {}

  // time × inverse duration.
  double Progress() const { return double(Time) * InvDuration; }

  float Duration = 0;  // ms
  double InvDuration = 0;
  float Time = 0;  // ms
  float SmoothWidth = 0;
  base::TRect Rect;
  bool Reverse = false;
  bool EdgeCopy = false;
  base::TRect DeviceRect;
  int32_t EffectClass = 0;
  int32_t Variant = 0;
  TEffectParams Params;
};

// The cross-fade.
class TAlphaFilter : public TDrawFilter {};

class TCustomD3DEffecter;

// A transition that plays a whole slide as the effect: the drawer renders the
// two slides into the effecter's targets, lends them to the effect slide's
// pictures and draws the effect slide.
class TSlideEffFilter : public TDrawFilter {
 public:
  // The effecter's two targets go to the effect slide's pictures.
  virtual void AttachTargets(TCustomD3DEffecter* effecter) = 0;
  virtual void DetachTargets() = 0;
  // The effect slide's pictures prepared through the drawer.
  virtual void PrepareSlide(TDeviceDrawer* drawer) = 0;
  // Moves the effect slide's time line to the fraction 0..1.
  virtual void SetProgress(double progress) = 0;

  TDrawItem* EffectSlide = nullptr;
};

}  // namespace zel::render
