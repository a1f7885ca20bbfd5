#pragma once
// The off-screen drawing surface of the frame host: one per root frame, the
// whole client area of a frame form as a 24-bit DIB. It is cut into blocks
// of 8 x 8 pixels; invalidation marks blocks dirty and every drawing call
// paints only into dirty blocks, so that after a paint pass the dirty blocks
// are the rectangles the form copies to the window. Each drawing call also
// records the rectangle it covered (what a frame invalidates when it moves or
// goes), and a call outside the area its frame declared is logged as
// "EXTRA_PAINT". Main thread only.
#include <cstdint>
#include <vector>

#include "app/FastDIB.h"
#include "app/kxDrawFrames.h"
#include "app/kxMethods.h"
#include "app/winContextWrapper.h"
#include "base/kxRectUtils.h"

namespace zel::widgets {

using base::TPoint;
using base::TRect;
using base::TRectList;

inline constexpr int32_t kBlockSize = 8;

using TBlockLine = std::vector<uint8_t>;     // per block column: 1 dirty, 0 clean
using TBlockRegion = std::vector<TBlockLine>;  // per block row

struct TBlockRunIterator {
  TRect Clip;
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;  // block indexes, inclusive
  int32_t Column = 0, Row = 0;

  // False when the rectangle misses the bounds.
  static bool Start(TBlockRunIterator& it, const TRect& rect, const TRect& bounds);
  // The next run of blocks holding the value within one row, as a rectangle
  // cut to the clip; runs never join across rows.
  static bool Next(TBlockRunIterator& it, const TBlockRegion& map, uint8_t value, TRect& out);
};

class TWinSurface : public app::TDrawSurface {
 public:
  using TChangeEvent = app::TMethod<void(TWinSurface* sender)>;

  TWinSurface();
  void Dispose() override;

  // Sides below 1 become 1. A size beyond the pixel cap changes nothing (logged).
  void SetSize(int32_t width, int32_t height, bool keep);
  void SetOrigin(TPoint origin) { FOrigin = origin; }
  // In surface coordinates; true when a non-empty part lay on the surface.
  bool InvalidateRect(const TRect& rect);
  bool InvalidateList(const TRectList& list);
  // The dirty blocks as rectangles (one per run), the map cleaned.
  void CollectDirtyRects();
  // The painting frame's clip (its coordinates) cut into the dirty bounds;
  // false when nothing is left to paint. An empty clip keeps the bounds.
  bool PushClip(const TRect& clip, TRect& saved);
  void RestoreClip(const TRect& saved) { FDirtyBounds = saved; }
  void SetChanged(bool changed);
  // The listed rectangles to the target at (x + left, y + top).
  void CopyToDC(platform::HDC target, int32_t x, int32_t y, const TRectList& list);
  // The same through a 32-bit copy in which opaque magenta is clear.
  void CopyToDCKeyed(platform::HDC target, int32_t x, int32_t y, const TRectList& list);
  // The context's device context, else the screen's (counted).
  platform::HDC GetTextDC();
  void ReleaseTextDC(platform::HDC dc);

  // ---- drawing (the painting frame's coordinates) ----
  void FillRect(const TRect& rect, base::TColorValue color) override;
  // The element must be a TWinTextElement; another class raises EInvalidCast.
  void TextOut(imaging::TTextElement* element, TPoint position, const TRect& bounds) override;
  void DrawImage(imaging::TImage* image, const TRect& rect, int32_t x, int32_t y) override;
  void DrawImageEx(imaging::TImage* image, base::TPointF corner, base::TPointF axis1, base::TPointF axis2,
                   bool nearest) override;

  int32_t Width() const { return FWidth; }
  int32_t Height() const { return FHeight; }
  int32_t BlockColumns() const { return FColumns; }
  int32_t BlockRows() const { return FRows; }
  const TRect& DirtyBounds() const { return FDirtyBounds; }
  void SetDirtyBounds(const TRect& r) { FDirtyBounds = r; }
  bool BlockDirty(int32_t column, int32_t row) const { return FBlocks[size_t(row)][size_t(column)] != 0; }
  const TRectList& DirtyRects() const { return FDirtyRects; }
  TPoint Origin() const { return FOrigin; }
  bool IsChanged() const { return FChanged; }
  app::TFastDIB* DIB() const { return FDIB; }
  app::TFastDIB* KeyedDIB() const { return FKeyedDIB; }
  app::TWinContextWrapper* Context() const { return FContext; }
  imaging::TSysBitmap* View() const;
  // The pixel at a surface point as $00RRGGBB (black outside).
  uint32_t PixelAt(int32_t x, int32_t y) const;

  // The painting frame's list swaps in here while it paints.
  TRectList* PaintedRects() { return &FPainted; }
  void SwapPainted(TRectList& other) { std::swap(FPainted.Items, other.Items), std::swap(FPainted.Count, other.Count); }
  const TRect& DeclaredArea() const { return FDeclared; }
  void SetDeclaredArea(const TRect& r) { FDeclared = r; }
  TChangeEvent OnChange;

 private:
  // The object rectangle recorded, checked against the declared area; the
  // iterator started on it within the dirty bounds.
  bool BeginDraw(const TRect& object, const char16_t* what, TBlockRunIterator& it);

  app::TFastDIB* FDIB = nullptr;
  app::TDibBitmap* FView = nullptr;
  app::TFastDIB* FKeyedDIB = nullptr;
  app::TWinContextWrapper* FContext = nullptr;
  int32_t FWidth = 0, FHeight = 0;
  int32_t FColumns = 0, FRows = 0;
  TRect FDirtyBounds;
  TBlockRegion FBlocks;
  TPoint FOrigin;
  bool FChanged = false;
  TRectList FDirtyRects;
  platform::HDC FScreenDC = nullptr;
  int32_t FScreenDCCount = 0;
  TRectList FPainted;
  TRect FDeclared;
};

// Inclusive block rectangle of a rectangle (already cut to the surface).
TRect RectToBlocks(const TRect& rect);
TRect OffsetRectByPoint(const TRect& rect, TPoint point);
// The outer rectangle is non-empty and does not contain the inner one.
bool RectNotInside(const TRect& outer, const TRect& inner);
// a + b without overflow, limited to [low, high].
int32_t SaturatingAdd(int32_t a, int32_t b, int32_t low, int32_t high);
// clip := clip ∩ (rectangle moved by dx, dy); true when non-empty.
bool ClipRectOffset(TRect& clip, const TRect& rect, int32_t dx, int32_t dy);
void FillRect24(app::TFastDIB* dib, const TRect& rect, base::TColorValue color);
// c := c + floor((s - c) * alpha / 256) per channel.
void BlendRect24(app::TFastDIB* dib, const TRect& rect, base::TColorValue color);
// Every pixel $FF000000 or its colour, opaque magenta clear.
void CopyRowsKeyed(app::TFastDIB* keyed, app::TFastDIB* dib, int32_t left, int32_t top, int32_t width, int32_t height);

}  // namespace zel::widgets
