#pragma once
// Draw filters: one running transition between two slides, made by the
// transition factory and owned by the show's transition holder. The drawer
// renders the incoming slide into a texture and hands the filter a tile
// controller; the filter emits triangles whose vertices carry an alpha, and
// the slide is drawn through them over the outgoing one. Here: the base,
// the cross-fade, masks growing from a centre with a soft eased edge
// (circle, rhomb, square, line and diagonal wipes), the random mosaic, and
// the slide-in and push movements.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "render/EffectParams.h"
#include "render/kxTriController.h"

namespace zel::render {

class TDeviceDrawer;
class TDrawItem;
class TEffController;
class TCustomD3DEffecter;

// A float of the show as an integer: truncated toward zero and clamped to
// the range; NaN gives 0.
int32_t TruncClamp(double value, int32_t low, int32_t high);

// The soft edge's ease: 15 steps x_i = i * 255/14 with y_i = E(x_i),
// E(x) = x^2/128 below 127.5 and 255 - (255 - x)^2/128 from there.
inline constexpr int32_t kEaseSteps = 15;
float EaseStepX(int32_t i);
float EaseStepY(int32_t i);
float EaseValue(float x);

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

 protected:
  // A point of the rectangle moved onto the same fractions of the device rectangle.
  TEffPoint ToDevice(TEffPoint p) const;
};

// The cross-fade: the whole device rectangle at alpha p * 255.
class TAlphaFilter : public TDrawFilter {
 public:
  void Draw(TEffController* controller) override;
};

// A mask that grows from a centre (fractions of the rectangle) with a soft
// edge of the smooth width.
class TCommonFilter : public TDrawFilter {
 public:
  TCommonFilter(float fx, float fy) : FX(fx), FY(fy) {}
  void Init(const base::TRect& rect, double duration, float smoothWidth) override;
  void Draw(TEffController* controller) override;

  virtual void GetMaxRadius() = 0;
  // The ring between the distances, alphas inner and outer; index -1 the core.
  virtual void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) = 0;

  void EmitBand(float inner, float outer);

  float FX, FY;
  base::TPointF Centre;
  float MaxRadius = 0;

 protected:
  // Sends one triangle of rectangle points to the sink, on the device rectangle.
  void AddTriangle(TEffPoint a, TEffPoint b, TEffPoint c);
  void AddQuad(TEffPoint a, TEffPoint b, TEffPoint c, TEffPoint d);

  TEffTile* FSink = nullptr;
};

class TCircleFilter : public TCommonFilter {
 public:
  TCircleFilter(bool reverse, float fx, float fy);
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;

  float Distance = 0;  // from the centre to the rectangle, 0 inside
  float Farthest = 0;  // to the farthest corner
  int32_t Segments = 128;
};

class THLines : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;
};

class TVLines : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;
};

class TRhombFilter : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;
};

class TSquareFilter : public TCommonFilter {
 public:
  using TCommonFilter::TCommonFilter;
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;

  float Aspect = 1;  // h / w
};

// Bands between 45-degree lines: kind 0 sweeps from the top-left corner
// (bottom-left flipped), kind 2 from the bottom-right (top-right flipped),
// kind 1 opens from the diagonal through the centre both ways.
class TDiagLines : public TCommonFilter {
 public:
  TDiagLines(int32_t effectClass, int32_t variant);
  void GetMaxRadius() override;
  void EmitShape(int32_t index, float inner, float outer, float innerAlpha, float outerAlpha) override;

  uint8_t Kind = 0;
  bool Flip = false;
  float OffsetA = 0, OffsetB = 0;
};

// Columns and rows of a mosaic, each clamped to 1 .. this before the delays
// are made: they come from the show.
inline constexpr int32_t kMaxMosaicCells = 256;

// Cells appearing after random delays.
class TRandomFilter : public TDrawFilter {
 public:
  TRandomFilter(int32_t columns, int32_t rows, int32_t seed);
  void Init(const base::TRect& rect, double duration, float smoothWidth) override;
  void Draw(TEffController* controller) override;

  int32_t Columns, Rows;
  std::vector<int32_t> Delays;  // row by row
  int32_t Seed;
  float Spread = 1000.0f;
};

// The incoming slide slides in from one side: 1 from the left, 2 from the
// right, 3 from the top, 4 from the bottom.
class TSlideFilter : public TDrawFilter {
 public:
  explicit TSlideFilter(int32_t direction);
  void Draw(TEffController* controller) override;
  // The incoming slide's offset over the rectangle at the current progress.
  base::TPointF SlideOffset(const base::TRect& rect) const;

  int32_t Direction;
};

// As the slide-in, and the outgoing slide is pushed out on the far side.
class TPushFilter : public TSlideFilter {
 public:
  using TSlideFilter::TSlideFilter;
  // Where the drawer draws the outgoing slide.
  base::TPointF GetOffset(const base::TRect& rect) const;
};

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

void kxDrawFilterInit();
void kxDrawFilterDone();

}  // namespace zel::render
