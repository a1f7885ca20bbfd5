#pragma once
// The drawing manager through which the player draws everything: the
// drawable item, the transition holders, the per-draw records the show objects
// fill, and the abstract drawer whose slots the Direct3D drawer implements.
#include <atomic>
#include <cstdint>
#include <span>
#include <thread>

#include "app/kxMethods.h"
#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"
#include "render/EffectParams.h"

namespace zel::app {
class TDrawDevice;
}

namespace zel::imaging {
class TImage;
class TSysBitmap;
class TYUVImage;
}  // namespace zel::imaging

namespace zel::render {

class TDeviceDrawer;
class TDrawFilter;

// Anything the drawer draws: the slide layer, the overlay, show objects.
class TDrawItem : public base::TObj {
 public:
  // Raised by the item, cleared by its own drawing.
  bool Changed = false;
  bool Changed2 = false;
  // Set by the player on a slide holding a viewport with visible masks; only
  // the drawer reads it.
  bool MaskedViewport = false;

  virtual bool IsChanged() { return Changed || Changed2; }
  // After the frame was presented.
  virtual void AfterDraw(TDeviceDrawer* /*drawer*/) {}
  virtual void Draw(TDeviceDrawer* drawer) = 0;
};

// Base of the transition holders handed to DrawTransition.
class TFilterParams : public base::TObj {};

// One transition of the show, made by the player; the drawer makes its filter
// on first use, and the holder frees it.
class TZelFilter : public TFilterParams {
 public:
  void Dispose() override;

  int32_t EffectClass = 0;  // above 0: a transition
  uint32_t Variant = 0;
  double Duration = 0;  // ms
  double Time = 0;      // ms since the slide's start
  TEffectParams Params;
  TDrawFilter* Filter = nullptr;  // owned
};

struct TImageDrawParams {
  uint8_t EdgeAntialiasing = 0;
  float Opacity = 100.0f;  // percent
  uint8_t Filtering = 2;   // 0 nearest pixel, else linear
  base::TRect SourceRect;  // level-0 pixels; empty: the whole image
  uint8_t Tinted = 0;      // grey coverage coloured with the tint
  base::TColorTriple TintColor{255, 255, 255};
  int32_t MipLevel = 0;
  // A float: a bias of -0.5 must survive.
  float MipBias = 0;
  int32_t Columns = 1;  // sprite-sheet grid of the source
  int32_t Rows = 1;
  base::TColorValue BorderColor = 0xFFFFFFFF;
};
inline const TImageDrawParams DefaultImageDrawParams{};

struct TBoxDrawParams {
  uint8_t EdgeAntialiasing[4] = {0, 0, 0, 0};  // left, top, right, bottom
  uint8_t FillKind = 8;                        // 0..8; 8 solid colour 1
  base::TColorValue Color1 = 0xFF000000;
  base::TColorValue Color2 = 0xFF000000;
  float Width = 1.0f;  // in units of the placement axes
  float Height = 1.0f;
  float Opacity = 100.0f;  // percent; nothing is drawn at 0 or below
};
inline const TBoxDrawParams DefaultBoxDrawParams{};

// One draw of a video frame.
struct TVideoDrawParams {
  float Opacity = 100.0f;  // percent
  uint8_t Draw3D = 0;      // drawn as a projected polygon with smoothed edges
  uint8_t FieldMode = 0;   // 0 the whole frame, 1 and 2 one field of an interlaced frame
  base::TRect SourceRect;  // Y-plane pixels; must not be empty
};

// The arguments of one image draw, for DrawImageSet.
struct TMaskDrawEntry {
  imaging::TImage* Image = nullptr;
  base::TVector3 Position;
  base::TPointF Pivot;
  base::TVector3 XAxis;
  base::TVector3 YAxis;
  TImageDrawParams Params;
};
using TImageSetItem = TMaskDrawEntry;

// Draw call-back codes.
enum : int32_t { dcBeginDraw = 0, dcBeforeItem = 1, dcAfterItem = 2, dcEndDraw = 3 };
using TDrawCallback = app::TMethod<void(TDeviceDrawer* drawer, TDrawItem* item, int32_t code)>;

// A source pixel (u, v) lands at position + (u - pivot.x) * x axis +
// (v - pivot.y) * y axis. A placement is a basis: origin, x axis, y axis.
//
// Outermost draws are serialised across threads by one process-wide draw
// lock (the engine draws frames, saving and printing a slide draw through
// the same drawer); an item drawn while its thread draws through this drawer
// is drawn at once, without the lock and without a present.
class TDeviceDrawer : public base::TObj {
 public:
  // Set while the drawer has a usable renderer; nothing is drawn or prepared
  // by the show while it is clear.
  bool Ready = false;

 protected:
  bool FOffsetActive = false;
  base::TPointF FOffset;
  int32_t FDrawDepth = 0;
  base::TRect FViewportRect;
  base::TSize FViewportSize;  // logical
  base::TRect FBounds;
  base::TRect FClipRect;  // empty: the whole bounds
  base::TRect FPresentationRect;

 public:
  // Set by the player around a frame it captures: the drawer does not present.
  bool Capturing = false;
  // Assigned by the player before any drawing.
  TDrawCallback OnDraw;

  // The slots, in this order. The base calls back with code 0 and 3.
  virtual void BeginDraw();
  virtual void EndDraw();
  virtual bool Present() = 0;
  virtual void SetClipRect(const base::TRect& rect);
  virtual void GetScreenRect(base::TRect& rect) = 0;
  virtual void Init(app::TDrawDevice* device) = 0;
  virtual void Close() = 0;
  virtual void PrepareImage(imaging::TImage* image, const TImageDrawParams& params) = 0;
  virtual void FreeImage(imaging::TImage* image) = 0;
  // A slot no implementation gives an operation.
  virtual void ReservedSlot() = 0;
  virtual void SetPresentationSize(int32_t width, int32_t height) = 0;
  virtual void ResetStates() = 0;
  virtual void Clear(base::TColorValue color, bool withDepth) = 0;
  virtual void FillRect(base::TColorValue color, const base::TRect& rect) = 0;
  // True when the offset is not (0, 0).
  virtual bool SetOffset(float x, float y);
  // Serialised and re-entrant: an item drawing another item draws it at once.
  // Outermost: begin, the item (when ready), end and present, then its
  // AfterDraw; the result is the present's.
  virtual bool Draw(TDrawItem* item);
  virtual void DrawTransition(TDrawItem* oldSlide, TDrawItem* newSlide, TFilterParams* transition) = 0;
  virtual void DrawImage(imaging::TImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                         base::TVector3 yAxis, const TImageDrawParams& params) = 0;
  virtual void DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis, base::TVector3 yAxis,
                       const TBoxDrawParams& params) = 0;
  // The ring between the outer rectangle (w x h) and the one inset by the
  // border widths, in the placement's plane.
  virtual void DrawFrame(const base::TMatrix3& placement, base::TPointF pivot, float borderX, float borderY,
                         int32_t width, int32_t height, base::TColorValue color, float opacity,
                         bool antialiased) = 0;
  // A new image the caller holds the first reference of.
  virtual imaging::TYUVImage* CreateVideoImage(int32_t width, int32_t height) = 0;
  virtual void DrawVideoImage(imaging::TYUVImage* image, base::TVector3 position, base::TPointF pivot,
                              base::TVector3 xAxis, base::TVector3 yAxis, const TVideoDrawParams& params) = 0;
  virtual void DrawRectangle(base::TPointF corner1, base::TPointF corner2, base::TColorValue color) = 0;
  // The item's content drawn through the entries' shapes, over the
  // background picture (none: the scene behind).
  virtual void DrawImageSet(TDrawItem* item, std::span<const TMaskDrawEntry> entries,
                            imaging::TImage* background) = 0;
  virtual void BeginUnsharp() {}
  virtual void EndUnsharp(uint8_t /*threshold*/, float /*amount*/) {}
  virtual bool CopyBackBuffer(imaging::TSysBitmap* bitmap) = 0;
  // A new image of the back buffer ("R8G8B8", the bounds' size), or none.
  virtual base::TOwned<imaging::TImage> CaptureFrame();
  virtual void SetViewport(const base::TRect& rect, base::TSize logicalSize);
  // Moves a sprite cell's rectangle into the drawer's bordered tile layout.
  virtual void AdjustRect(base::TRect& /*rect*/, int32_t /*column*/, int32_t /*row*/) {}

  // The clip rectangle when it is not empty (false), else the bounds (true).
  bool GetDrawRect(base::TRect& rect) const;
  // The viewport rectangle when it is not empty, else the bounds.
  void GetViewportRect(base::TRect& rect) const;
  // The logical size when both sides are above 0, else the bounds' size.
  void GetViewportSize(base::TSize& size) const;
  // Fills the four bands between the bounds grown by one pixel and the draw
  // rectangle, opaque.
  void FillBorder(base::TColorTriple color);

  const base::TRect& Bounds() const { return FBounds; }
  const base::TRect& PresentationRect() const { return FPresentationRect; }
  base::TPointF Offset() const { return FOffset; }

 private:
  // The thread that holds the draw lock for this drawer's outermost draw.
  std::atomic<std::thread::id> FDrawThread{};
};

// A solid quad: the edges run from the corner to the two edge ends, in z = 0.
void DrawColorQuad(TDeviceDrawer* drawer, base::TPointF corner, base::TPointF edgeEnd1, base::TPointF edgeEnd2,
                   base::TColorValue color);

inline void ShiftTime(double& time, double delta) { time += delta; }

// The process-wide draw lock, made at unit start.
void kxDrawManager2Init();
void kxDrawManager2Done();

}  // namespace zel::render
