#pragma once
// Draw frames: the tree of rectangular areas the window-less controls live
// on. Each frame has a position in its parent, an optional clip rectangle,
// a visible flag and one handler (the control that owns it). Where frames
// paint, how they measure text and how they invalidate belongs to the frame
// host of the widget toolkit; this is the abstract layer. Main thread only.
#include <cstdint>
#include <string>

#include "app/kxEvents.h"
#include "base/ColorTypes.h"
#include "base/VectorMath.h"
#include "base/qzTypes.h"

namespace zel::imaging {
class TImage;
class TTextElement;
}  // namespace zel::imaging

namespace zel::app {

class TDrawFrame;
class TDrawSurface;

namespace kxDrawFrames {
// The mouse event a frame's handler receives. The frame host fills it.
class TMouseData : public base::TObj {
 public:
  uint8_t Kind = 0;        // 0 move, 1 press, 2 release, 3 double click, 4 wheel
  uint8_t Shift = 0;       // the shift state
  int32_t Button = 0;      // 0 none, 1 left, 4 right, 5 middle
  int32_t WheelDelta = 0;
  int32_t X = 0, Y = 0;    // in window coordinates
  int32_t HitCode = 0;     // non-zero while the point lies on the control
  uint8_t Captured = 0;
  int32_t CapturedButton = 0;
  int32_t CapturedHit = 0;
  int32_t LocalX = 0, LocalY = 0;  // relative to the frame being asked
  int32_t CursorKind = 0;

  // Every field but the local point and the cursor kind.
  void Assign(const TMouseData& other);
};
}  // namespace kxDrawFrames
using TFrameMouseData = kxDrawFrames::TMouseData;

struct TFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  int32_t Height = 0;
};

// The handler of a frame (its control).
class TFrameHandler : public TEventHandler {
 public:
  // Detaches from its frame.
  void Dispose() override;
  virtual void SetFrame(TDrawFrame* frame);
  // The host refreshes the whole tree (theme or settings change).
  virtual void Refresh() {}
  virtual void PositionChanging() {}
  virtual void PositionChanged() {}
  virtual void Paint(TDrawSurface* surface) { (void)surface; }
  virtual void DoMouseEvent(TFrameMouseData& data) { (void)data; }
  virtual void DoMouseLeave() {}
  // The hit code of a point in the frame's coordinates; 0 misses.
  virtual int32_t ContainsPoint(int32_t x, int32_t y) {
    (void)x;
    (void)y;
    return 0;
  }

  TDrawFrame* Frame() const { return FFrame; }

 protected:
  friend class TDrawFrame;
  TDrawFrame* FFrame = nullptr;
};

// The device of a frame tree: its resolution.
class TFrameDevice : public base::TObj {
 public:
  float DpiX = 96;
  float DpiY = 96;
};

// The device's dots per inch / 96; 1 without a device or without a resolution.
float GetFrameScale(TFrameDevice* device);

class TDrawFrame : public base::TObj {
 public:
  // The handler detached, the frame unlinked, its children freed (first
  // child first). The memory waits for FlushDeferredFrees, so that a frame
  // freed while a message is being handled stays readable until then.
  void Dispose() override;
  // The clip rectangle, the clipped flag or the visible flag changed.
  virtual void ClipChanged() = 0;
  // A new frame of the concrete class.
  virtual TDrawFrame* CreateChild() = 0;
  // The handler hears of it before and after.
  virtual void SetPosition(base::TPoint point);
  // The drawing device of the root; nil when the frame is not attached.
  virtual TFrameDevice* GetDevice();
  virtual void GetAbsolutePos(base::TPoint& point);
  // A new child linked after (before) the sibling, or last (first) for nil.
  virtual TDrawFrame* InsertAfter(TDrawFrame* sibling);
  virtual TDrawFrame* InsertBefore(TDrawFrame* sibling);
  // count characters of the text from the first (1-based).
  virtual base::TOwned<imaging::TTextElement> CreateTextElement(const std::u16string& text, int32_t first,
                                                               int32_t count, const base::TFontParams& font,
                                                               uint8_t direction) = 0;
  virtual void GetFontMetrics(const base::TFontParams& font, TFontMetrics& metrics) = 0;
  // The font's size scaled by the resolution over the device's (unscaled
  // without a device), then GetFontMetrics.
  virtual void GetFontMetricsAt(const base::TFontParams& font, TFontMetrics& metrics, float dpi);
  virtual void ClientToAbsolute(base::TPoint point, base::TPoint& out);
  // A rectangle of the frame's own coordinates is to be painted again.
  virtual void Invalidate(const base::TRect& rect) = 0;

  void Paint(TDrawSurface* surface);
  // The handler's hit code at the data's local point; when forced or hit, the
  // handler gets the data (with the hit code).
  int32_t MouseEvent(TFrameMouseData& data, bool force);
  void MouseLeave();
  void MoveTo(int32_t x, int32_t y) { SetPosition(base::Point(x, y)); }
  // The handler's Refresh, then every child's, depth first.
  void RefreshTree();
  // An equal value (any two empty rectangles) changes nothing.
  void SetClipRect(const base::TRect& rect);
  void SetClipped(bool clipped);
  void SetVisible(bool visible);
  void AbsoluteToClient(base::TPoint point, base::TPoint& out);
  void FreeChildren();

  TFrameHandler* Handler() const { return FHandler; }
  TDrawFrame* Parent() const { return FParent; }
  TDrawFrame* NextSibling() const { return FNext; }
  TDrawFrame* PrevSibling() const { return FPrev; }
  TDrawFrame* FirstChild() const { return FFirstChild; }
  TDrawFrame* LastChild() const { return FLastChild; }
  base::TPoint Position() const { return base::Point(FX, FY); }
  const base::TRect& ClipRect() const { return FClipRect; }
  bool Clipped() const { return FClipped; }
  bool Visible() const { return FVisible; }

 protected:
  bool DeferFree() override;

 private:
  friend class TFrameHandler;
  friend TDrawFrame* InsertFrame(TDrawFrame* parent, TDrawFrame* previous, TDrawFrame* next);
  friend void UnlinkFrame(TDrawFrame* frame);
  TFrameHandler* FHandler = nullptr;
  TDrawFrame* FParent = nullptr;
  TDrawFrame* FNext = nullptr;
  TDrawFrame* FPrev = nullptr;
  TDrawFrame* FFirstChild = nullptr;
  TDrawFrame* FLastChild = nullptr;
  int32_t FX = 0, FY = 0;
  base::TRect FClipRect;
  bool FClipped = false;
  bool FVisible = true;
  bool FFreed = false;
};

// A new child of the parent from its CreateChild, linked between the two
// (nil previous: first; nil next: last). A nil parent fails an assertion.
TDrawFrame* InsertFrame(TDrawFrame* parent, TDrawFrame* previous, TDrawFrame* next);
// Out of its parent's chain; a nil frame or one without parent fails an assertion.
void UnlinkFrame(TDrawFrame* frame);

// The drawing interface every control paints through; coordinates are the
// painting frame's.
class TDrawSurface : public base::TObj {
 public:
  virtual void FillRect(const base::TRect& rect, base::TColorValue color) = 0;
  // Covers the rectangle with copies of the image on the grid anchored at the
  // origin: from the cells that hold the rectangle's top-left corner, one
  // DrawImage per cell, rows top to bottom, each left to right. An image
  // without pixels tiles nothing.
  virtual void TileRect(const base::TRect& rect, imaging::TImage* image, base::TPoint origin);
  virtual void TextOut(imaging::TTextElement* element, base::TPoint position, const base::TRect& bounds) = 0;
  // The image with its top-left corner at (x, y), limited to the rectangle.
  virtual void DrawImage(imaging::TImage* image, const base::TRect& rect, int32_t x, int32_t y) = 0;
  virtual void DrawImageEx(imaging::TImage* image, base::TPointF corner, base::TPointF axis1, base::TPointF axis2,
                           bool nearest) = 0;
};

// ---- deferred release ----

// Keeps an object whose Dispose ran until FlushDeferredFrees, which deletes
// it through the given routine.
void QueueDeferredFree(base::TObj* object, void (*release)(base::TObj* object));
// Releases the reference when the deferred frees are flushed.
void QueueDeferredRelease(base::TRefObj* object);
// Frees what waits; exceptions of single items are dropped.
void FlushDeferredFrees();
int32_t DeferredFreeCount();

}  // namespace zel::app
