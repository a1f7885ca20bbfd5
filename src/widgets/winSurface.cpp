/*
 * Keeps an off-screen 24-bit picture together with a map of the 8 x 8 blocks that need repainting,
 * and limits painting to those blocks. InvalidateRect marks blocks and widens FDirtyBounds; a
 * drawing call then moves its coordinates by FOrigin, goes through BeginDraw and paints run by run
 * as TBlockRunIterator walks the dirty blocks. CollectDirtyRects turns the map into the list that
 * CopyToDC or CopyToDCKeyed takes and wipes the map, so it belongs after the painting. SetSize has
 * to come first, since it creates the bitmap view and the block map that drawing relies on.
 */
#include "widgets/winSurface.h"

#include <algorithm>
#include <climits>

#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysAffineDraw.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/kxImage.h"
#include "imaging/winTextElement.h"

namespace zel::widgets {

using base::IntersectRect;
using base::IsRectEmpty;
using base::Rect;

// ===== helpers =====

TRect RectToBlocks(const TRect& r) {
  // Right and Bottom are exclusive, hence the - 1: pixels 5 to 17 give blocks 0 to 2, and 5 to 16
  // only 0 to 1. An empty rectangle at 0 would still name block 0, because (0 - 1) / 8 is 0, so
  // callers test for emptiness first.
  return Rect(r.Left / kBlockSize, r.Top / kBlockSize, (r.Right - 1) / kBlockSize, (r.Bottom - 1) / kBlockSize);
}

TRect OffsetRectByPoint(const TRect& rect, TPoint p) {
  TRect r = rect;
  base::OffsetRect(r, p.X, p.Y);
  return r;
}

bool RectNotInside(const TRect& outer, const TRect& inner) {
  // An empty outer rectangle means no area was declared, so nothing counts as outside it.
  if (IsRectEmpty(outer)) return false;
  return !(inner.Left >= outer.Left && inner.Top >= outer.Top && inner.Right <= outer.Right &&
           inner.Bottom <= outer.Bottom);
}

int32_t SaturatingAdd(int32_t a, int32_t b, int32_t low, int32_t high) {
  const int64_t s = int64_t{a} + b;
  return int32_t(std::clamp<int64_t>(s, low, high));
}

bool ClipRectOffset(TRect& clip, const TRect& rect, int32_t dx, int32_t dy) {
  // The limits for Left and Top lie one below those for Right and Bottom, so a rectangle pushed to
  // the end of the range keeps its edges in order: 10 to 20 moved by 2147483647 becomes 2147483646
  // to 2147483647, not an inverted or empty span.
  const TRect moved = Rect(SaturatingAdd(rect.Left, dx, -2147483647, 2147483646),
                           SaturatingAdd(rect.Top, dy, -2147483647, 2147483646),
                           SaturatingAdd(rect.Right, dx, -2147483646, 2147483647),
                           SaturatingAdd(rect.Bottom, dy, -2147483646, 2147483647));
  TRect out;
  const bool any = IntersectRect(out, clip, moved);
  clip = out;
  return any;
}

namespace {
// Row y of a bottom-up DIB.
uint8_t* DIBRow(app::TFastDIB* dib, int32_t y) { return dib->MemoryRow(dib->Height() - 1 - y); }
}  // namespace

void FillRect24(app::TFastDIB* dib, const TRect& r, base::TColorValue color) {
  base::Assert(dib->BitCount() == 24, "FillRect24: the DIB is not 24 bits");
  const uint8_t b = uint8_t(color), g = uint8_t(color >> 8), rd = uint8_t(color >> 16);
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = DIBRow(dib, y) + ptrdiff_t(r.Left) * 3;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 3) p[0] = b, p[1] = g, p[2] = rd;
  }
}

void BlendRect24(app::TFastDIB* dib, const TRect& r, base::TColorValue color) {
  base::Assert(dib->BitCount() == 24, "BlendRect24: the DIB is not 24 bits");
  const int32_t a = int32_t(color >> 24);
  const int32_t s[3] = {int32_t(color & 0xFF), int32_t((color >> 8) & 0xFF), int32_t((color >> 16) & 0xFF)};
  auto mix = [a](int32_t c, int32_t src) {
    // floor of a possibly negative quotient
    const int32_t d = (src - c) * a;
    // Plain division would round a negative step towards zero. With c = 10, src = 9 and a = 128, d
    // is -128 and the step is -(383 / 256) = -1, giving 9. The result stays between c and src, so
    // the cast back to a byte loses nothing.
    return c + (d >= 0 ? d / 256 : -((-d + 255) / 256));
  };
  for (int32_t y = r.Top; y < r.Bottom; ++y) {
    uint8_t* p = DIBRow(dib, y) + ptrdiff_t(r.Left) * 3;
    for (int32_t x = r.Left; x < r.Right; ++x, p += 3)
      for (int c = 0; c < 3; ++c) p[c] = uint8_t(mix(p[c], s[c]));
  }
}

void CopyRowsKeyed(app::TFastDIB* keyed, app::TFastDIB* dib, int32_t left, int32_t top, int32_t width, int32_t height) {
  if (left < 0 || top < 0) return;
  base::Assert(keyed->BitCount() == 32, "CopyRowsKeyed: the keyed DIB is not 32 bits");
  base::Assert(dib->BitCount() == 24, "CopyRowsKeyed: the DIB is not 24 bits");
  // Cut to both DIBs, as their widths may differ; a left edge beyond either one makes the width
  // negative and the inner loop does nothing.
  width = std::min({width, keyed->Width() - left, dib->Width() - left});
  for (int32_t y = top; y < top + height && y < keyed->Height() && y < dib->Height(); ++y) {
    const uint8_t* s = DIBRow(dib, y) + ptrdiff_t(left) * 3;
    auto* d = reinterpret_cast<uint32_t*>(DIBRow(keyed, y)) + left;
    for (int32_t x = 0; x < width; ++x, s += 3) {
      // The DIB stores blue, green, red. Bytes FF 00 FF become $FFFF00FF and are then written as
      // 0, while black becomes the opaque $FF000000.
      const uint32_t v = 0xFF000000u | (uint32_t(s[2]) << 16) | (uint32_t(s[1]) << 8) | s[0];
      d[x] = v == 0xFFFF00FFu ? 0u : v;
    }
  }
}

// ===== block runs =====

bool TBlockRunIterator::Start(TBlockRunIterator& it, const TRect& rect, const TRect& bounds) {
  // On false the block range has not been set, so Next must not be called on this iterator.
  if (!IntersectRect(it.Clip, rect, bounds)) return false;
  const TRect b = RectToBlocks(it.Clip);
  it.Left = b.Left;
  it.Top = b.Top;
  it.Right = b.Right;
  it.Bottom = b.Bottom;
  it.Column = it.Left;
  it.Row = it.Top;
  return true;
}

// Looks for the first matching block from Column on, extends it to the right, and stores where it
// stopped for the next call. With blocks 1 1 0 1 and a clip from x = 3 to 30, the first call gives
// 3 to 16 and the second 24 to 30. The map must cover the block range computed by Start.
bool TBlockRunIterator::Next(TBlockRunIterator& it, const TBlockRegion& map, uint8_t value, TRect& out) {
  int32_t s = -1;
  for (;;) {
    if (it.Row > it.Bottom) return false;
    const TBlockLine& line = map[size_t(it.Row)];
    for (int32_t c = it.Column; c <= it.Right; ++c)
      if (line[size_t(c)] == value) {
        s = c;
        break;
      }
    if (s >= 0) break;
    ++it.Row;
    it.Column = it.Left;
  }
  const TBlockLine& line = map[size_t(it.Row)];
  int32_t e = s + 1;
  while (e <= it.Right && line[size_t(e)] == value) ++e;
  out = Rect(std::max(it.Clip.Left, s * kBlockSize), std::max(it.Clip.Top, it.Row * kBlockSize),
             std::min(it.Clip.Right, e * kBlockSize), std::min(it.Clip.Bottom, it.Row * kBlockSize + kBlockSize));
  // May be one past Right; the next call then finds nothing in this row and moves on to the
  // following one.
  it.Column = e;
  return true;
}

// ===== surface =====

TWinSurface::TWinSurface() {
  // The surface owns these raw pointers until Dispose frees them. FView stays nil until the first
  // SetSize, which is why the image calls test it.
  FDIB = base::MakeOwned<app::TFastDIB>().release();
  FContext = base::MakeOwned<app::TWinContextWrapper>().release();
}

void TWinSurface::Dispose() {
  base::TObj::Free(FKeyedDIB);
  FKeyedDIB = nullptr;
  // The context was begun on the DIB's device context and the view was created from the DIB, so
  // both go before FDIB.
  base::TObj::Free(FContext);
  FContext = nullptr;
  base::TObj::Free(FView);
  FView = nullptr;
  base::TObj::Free(FDIB);
  FDIB = nullptr;
  if (FScreenDC != nullptr) platform::ReleaseDC({}, FScreenDC);
  FScreenDC = nullptr;
  app::TDrawSurface::Dispose();
}

imaging::TSysBitmap* TWinSurface::View() const { return FView; }

void TWinSurface::SetSize(int32_t width, int32_t height, bool keep) {
  width = std::max(width, 1);
  height = std::max(height, 1);
  if (width == FWidth && height == FHeight) return;
  // Checked before anything is freed: a refused size leaves the surface as it was.
  if (!imaging::ImageSizeAllowed(width, height)) {
    base::GetLog().WriteLine(u"TWinSurface.SetSize: " + base::IntToStrW(width) + u" x " + base::IntToStrW(height) +
                             u" exceeds the pixel limit, size unchanged");
    return;
  }
  const int32_t allocW = FDIB->Width(), allocH = FDIB->Height();
  // The DIB may be larger than the surface, which spares a reallocation on small changes. With 800
  // x 600 allocated, 750 x 580 only changes FWidth and FHeight, whereas a width of 801 or of 690
  // (110 to spare) reallocates.
  const bool realloc = width > allocW || height > allocH || allocW - width > 100 || allocH - height > 100;
  if (realloc) {
    base::TObj::Free(FView);
    FView = nullptr;
    // The context must leave the old device context before the DIB behind it is resized or
    // replaced; BeginDraw below attaches it to the new one.
    if (FWidth > 0 && FHeight > 0 && FContext->Nesting() > 0) FContext->EndDraw();
    app::TFastDIB* old = nullptr;
    // Resizing happens in place unless the picture is kept; then the old DIB lives on until it has
    // been drawn into the new one.
    if (keep) {
      old = FDIB;
      FDIB = base::MakeOwned<app::TFastDIB>().release();
    }
    FDIB->SetSize(width, height, 24);
    if (FKeyedDIB != nullptr) FKeyedDIB->SetSize(width, height, 32);
    FView = FDIB->CreateBitmap(false).release();
    FWidth = FDIB->Width();
    FHeight = FDIB->Height();
    if (old != nullptr) {
      old->Draw(FDIB->DC(), 0, 0);
      base::TObj::Free(old);
    }
    if (FWidth > 0 && FHeight > 0 && FDIB->DC() != nullptr) FContext->BeginDraw(FDIB->DC());
  } else {
    FWidth = width;
    FHeight = height;
  }
  // Rounded up, so a partial block at the edge counts: 800 pixels make 100 columns, 801 make 101.
  FColumns = (FWidth - 1) / kBlockSize + 1;
  FRows = (FHeight - 1) / kBlockSize + 1;
  FBlocks.resize(size_t(FRows));
  // Only added blocks start clean; marks in the blocks that remain survive the resize.
  for (TBlockLine& line : FBlocks) line.resize(size_t(FColumns), 0);
  // Drawing picks its block indexes from within these bounds, so bounds wider than the new size
  // would lead past the end of the map.
  IntersectRect(FDirtyBounds, FDirtyBounds, Rect(0, 0, FWidth, FHeight));
}

bool TWinSurface::InvalidateRect(const TRect& rect) {
  TRect r;
  if (!IntersectRect(r, rect, Rect(0, 0, FWidth, FHeight))) return false;
  // The bounds grow by the exact rectangle, the map by whole blocks. For (5, 5, 17, 9) blocks 0 to
  // 2 in rows 0 and 1 are marked, covering pixels up to (24, 16), yet painting is still cut to the
  // bounds.
  base::UnionRect(FDirtyBounds, FDirtyBounds, r);
  const TRect b = RectToBlocks(r);
  for (int32_t row = b.Top; row <= b.Bottom; ++row)
    std::fill(FBlocks[size_t(row)].begin() + b.Left, FBlocks[size_t(row)].begin() + b.Right + 1, uint8_t{1});
  return true;
}

bool TWinSurface::InvalidateList(const TRectList& list) {
  bool any = false;
  // The call stands before the || so that every rectangle is marked, even after one has already
  // succeeded.
  for (int32_t i = 0; i < list.Count; ++i) any = InvalidateRect(list.Items[size_t(i)]) || any;
  return any;
}

void TWinSurface::CollectDirtyRects() {
  FDirtyRects.Count = 0;
  TBlockRunIterator it;
  if (TBlockRunIterator::Start(it, Rect(0, 0, FWidth, FHeight), Rect(0, 0, FWidth, FHeight))) {
    TRect run;
    while (TBlockRunIterator::Next(it, FBlocks, 1, run)) FDirtyRects.Add(run);
  }
  // Once the map is wiped, drawing calls find no block to paint until something is invalidated
  // again. FDirtyBounds is not reset here.
  for (TBlockLine& line : FBlocks) std::fill(line.begin(), line.end(), uint8_t{0});
}

bool TWinSurface::PushClip(const TRect& clip, TRect& saved) {
  // Saved before any return, so RestoreClip can undo the call whatever the result. The clip is
  // moved by FOrigin, which must already be that of the painting frame.
  saved = FDirtyBounds;
  if (IsRectEmpty(clip)) return true;
  return ClipRectOffset(FDirtyBounds, clip, FOrigin.X, FOrigin.Y);
}

void TWinSurface::SetChanged(bool changed) {
  if (changed == FChanged) return;
  // Stored before the event fires, so a handler sees the new state and setting the same value
  // again from inside it does nothing.
  FChanged = changed;
  if (OnChange) OnChange(this);
}

void TWinSurface::CopyToDC(platform::HDC target, int32_t x, int32_t y, const TRectList& list) {
  platform::HDC source = FDIB->DC();
  if (source == nullptr) return;
  for (int32_t i = 0; i < list.Count; ++i) {
    const TRect& r = list.Items[size_t(i)];
    platform::BitBlt(target, x + r.Left, y + r.Top, r.Right - r.Left, r.Bottom - r.Top, source, r.Left, r.Top,
                     platform::SRCCOPY);
  }
}

void TWinSurface::CopyToDCKeyed(platform::HDC target, int32_t x, int32_t y, const TRectList& list) {
  if (FKeyedDIB == nullptr) FKeyedDIB = base::MakeOwned<app::TFastDIB>().release();
  if (FKeyedDIB->Width() != FDIB->Width() || FKeyedDIB->Height() != FDIB->Height())
    FKeyedDIB->SetSize(FDIB->Width(), FDIB->Height(), 32);
  platform::HDC source = FKeyedDIB->DC();
  if (source == nullptr) return;
  for (int32_t i = 0; i < list.Count; ++i) {
    const TRect& r = list.Items[size_t(i)];
    // Only the listed rectangles are converted, right before their copy; the rest of FKeyedDIB may
    // hold older pixels.
    CopyRowsKeyed(FKeyedDIB, FDIB, r.Left, r.Top, r.Right - r.Left, r.Bottom - r.Top);
    platform::BitBlt(target, x + r.Left, y + r.Top, r.Right - r.Left, r.Bottom - r.Top, source, r.Left, r.Top,
                     platform::SRCCOPY);
  }
}

platform::HDC TWinSurface::GetTextDC() {
  if (FContext->DC() != nullptr) return FContext->DC();
  if (FScreenDC == nullptr) {
    FScreenDC = platform::GetDC({});
    FScreenDCCount = 1;
  } else {
    ++FScreenDCCount;
  }
  return FScreenDC;
}

void TWinSurface::ReleaseTextDC(platform::HDC dc) {
  // A handle that came from the context is not counted and is ignored here. For the screen's, two
  // GetTextDC calls need two releases before it is given back.
  if (dc == nullptr || dc != FScreenDC) return;
  if (--FScreenDCCount <= 0) {
    platform::ReleaseDC({}, FScreenDC);
    FScreenDC = nullptr;
    FScreenDCCount = 0;
  }
}

uint32_t TWinSurface::PixelAt(int32_t x, int32_t y) const {
  if (x < 0 || y < 0 || x >= FWidth || y >= FHeight || FDIB->BitCount() != 24) return 0;
  const uint8_t* p = DIBRow(FDIB, y) + ptrdiff_t(x) * 3;
  return (uint32_t(p[2]) << 16) | (uint32_t(p[1]) << 8) | p[0];
}

// ===== drawing =====

bool TWinSurface::BeginDraw(const TRect& object, const char16_t* what, TBlockRunIterator& it) {
  // Recorded whole, even if no dirty block is hit, since it describes what the frame covers and
  // not what this pass repainted.
  FPainted.Include(object);
  if (RectNotInside(FDeclared, object)) {
    base::TLog& log = base::GetLog();
    log.WriteLine(std::u16string(u"EXTRA_PAINT ") + what);
    log.WriteRect(u"  MaxRect: ", FDeclared, u"");
    log.WriteRect(u"  ObjRect: ", object, u"");
  }
  return TBlockRunIterator::Start(it, object, FDirtyBounds);
}

void TWinSurface::FillRect(const TRect& rect, base::TColorValue color) {
  const uint32_t alpha = color >> 24;
  // Leaves before BeginDraw, so a fully transparent fill is not recorded as painted.
  if (alpha == 0) return;
  TBlockRunIterator it;
  if (!BeginDraw(OffsetRectByPoint(rect, FOrigin), u"FillRect", it)) return;
  TRect run;
  while (TBlockRunIterator::Next(it, FBlocks, 1, run)) {
    // Blending divides by 256, so at alpha 255 white over black would give only 254; opaque
    // colours are therefore written directly.
    if (alpha == 255) FillRect24(FDIB, run, color);
    else BlendRect24(FDIB, run, color);
  }
}

void TWinSurface::TextOut(imaging::TTextElement* element, TPoint position, const TRect& bounds) {
  auto* text = dynamic_cast<imaging::TWinTextElement*>(element);
  // A nil element ends here too, as the cast of nil yields nil.
  if (text == nullptr) throw base::EInvalidCast("Invalid class typecast");
  TBlockRunIterator it;
  if (!BeginDraw(OffsetRectByPoint(bounds, FOrigin), u"TextOut", it)) return;
  const TPoint at = base::Point(position.X + FOrigin.X, position.Y + FOrigin.Y);
  platform::HDC dc = FDIB->DC();
  if (dc == nullptr) return;
  TRect run;
  // The text is drawn once per run, each time from the same position, with the run as its
  // rectangle.
  while (TBlockRunIterator::Next(it, FBlocks, 1, run))
    imaging::TWinTextElement::DrawText(text, at, platform::RECT{run.Left, run.Top, run.Right, run.Bottom}, dc);
}

namespace {
imaging::TSysBitmap* LevelZero(imaging::TImage* image, bool& alpha) {
  if (image == nullptr || image->Store() == nullptr) return nullptr;
  const imaging::TPixelFormat* natural = image->Params().PixelFormat;
  // An image without a known format is treated as opaque. The flag also selects the format
  // requested below, so it tells the caller which copy routine fits the bitmap.
  alpha = natural != nullptr && natural->HasAlpha;
  imaging::TBitmap* b = image->Store()->GetMipLevel(
      0, alpha ? imaging::PixelFormatA8R8G8B8 : imaging::PixelFormatR8G8B8, imaging::TSysBitmap::StaticClass());
  return dynamic_cast<imaging::TSysBitmap*>(b);
}
}  // namespace

void TWinSurface::DrawImage(imaging::TImage* image, const TRect& rect, int32_t x, int32_t y) {
  TBlockRunIterator it;
  if (!BeginDraw(OffsetRectByPoint(rect, FOrigin), u"DrawImage", it)) return;
  bool alpha = false;
  imaging::TSysBitmap* bitmap = LevelZero(image, alpha);
  if (bitmap == nullptr || FView == nullptr) return;
  TRect run;
  while (TBlockRunIterator::Next(it, FBlocks, 1, run)) {
    // The run's corner in image pixels: with x = 10, an origin of 100 and a run starting at 112,
    // copying starts at image column 2.
    const TPoint source = base::Point(run.Left - x - FOrigin.X, run.Top - y - FOrigin.Y);
    if (alpha) imaging::AlphaBlit32To24(FView, bitmap, run, source);
    else FView->CopyRect(run, bitmap, source);
  }
}

void TWinSurface::DrawImageEx(imaging::TImage* image, base::TPointF corner, base::TPointF axis1, base::TPointF axis2,
                              bool nearest) {
  if (image == nullptr) return;
  imaging::TAffineQuad quad;
  // The origin goes in before the quad is built, so QuadBounds is already in surface coordinates
  // and BeginDraw gets it without a further offset.
  const base::TPointF at{corner.x + float(FOrigin.X), corner.y + float(FOrigin.Y)};
  if (!imaging::InitAffineQuad(quad, image->Params().Width, image->Params().Height, at, axis1, axis2)) return;
  TBlockRunIterator it;
  if (!BeginDraw(quad.QuadBounds, u"DrawImageEx", it)) return;
  bool alpha = false;
  imaging::TSysBitmap* bitmap = LevelZero(image, alpha);
  if (bitmap == nullptr || FView == nullptr) return;
  TRect run;
  while (TBlockRunIterator::Next(it, FBlocks, 1, run)) {
    if (nearest) imaging::DrawAffineNearest(quad, FView, bitmap, run, 255);
    else imaging::DrawAffineBilinear(quad, FView, bitmap, run, 255);
  }
}

}  // namespace zel::widgets
