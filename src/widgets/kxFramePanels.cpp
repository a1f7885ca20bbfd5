/*
 * Implements two simple controls. The panel fills a background and draws a text on it: RebuildText
 * makes the text element when caption, own font or size changes, and PositionText places it by
 * alignment. The image control draws a picture unscaled or through a 2D transform, uses a copy
 * with halved alpha while disabled, and can answer hit tests from the picture's alpha. Setters
 * that move or replace something request a repaint both before and after the change, because a
 * request is computed from the state at that moment. FramePanelsInit publishes the makers of both
 * through hooks.
 */
#include "widgets/kxFramePanels.h"

#include <cmath>

#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "imaging/kxTextElement.h"
#include "widgets/winFrameControls.h"

namespace zel::widgets {

TAllocFramePanelProc AllocFramePanel = nullptr;
TAllocFrameImageProc AllocFrameImage = nullptr;

namespace {

// The given styles win, then the window styles, then the general ones. The result can still be
// null, which the panel's constructor and DimFont allow for.
app::TControlStyles* StylesOr(app::TControlStyles* styles) {
  if (styles != nullptr) return styles;
  return WinControlStyles != nullptr ? WinControlStyles : app::ControlStyles;
}

// The disabled look of a control's font: the styles' button shadow.
void DimFont(base::TFontParams& font, app::TControlStyles* styles) {
  if (styles == nullptr) return;
  const base::TColorValue c = styles->ButtonShadow;
  // The lowest byte comes first: 0x00A0B0C0 gives C0, B0, A0, and the top byte is dropped.
  font.Color = base::TColorTriple{uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16)};
}

TFramePanel* NewFramePanel(app::TDrawFrame* frame, app::TControlStyles* styles) {
  return new TFramePanel(frame, StylesOr(styles));
}
TFrameImage* NewFrameImage(app::TDrawFrame* frame) { return new TFrameImage(frame); }

}  // namespace

// ===== panel =====

TFramePanel::TFramePanel(app::TDrawFrame* frame, app::TControlStyles* styles)
    : app::TFrameControl(frame), FBackground(StylesOr(styles) ? StylesOr(styles)->ButtonFace : 0) {}

void TFramePanel::Dispose() {
  base::TObj::Free(FText);
  FText = nullptr;
  app::TFrameControl::Dispose();
}

void TFramePanel::Paint(app::TDrawSurface* surface) {
  surface->FillRect(base::Rect(0, 0, FWidth, FHeight), FBackground);
  if (FText != nullptr) {
    base::TRect bounds;
    FText->GetBounds(TextPosition(), bounds);
    surface->TextOut(FText, TextPosition(), bounds);
  }
}

void TFramePanel::Invalidate() {
  if (Frame() == nullptr) return;
  // The top byte is the alpha; at 0 only the text's area needs repainting. The text is requested
  // in either case, as it can reach beyond the panel's rectangle.
  if ((FBackground >> 24) != 0) InvalidateRect(base::Rect(0, 0, FWidth, FHeight));
  InvalidateText();
}

void TFramePanel::InvalidateText() {
  if (FText == nullptr || Frame() == nullptr) return;
  base::TRect bounds;
  FText->GetBounds(TextPosition(), bounds);
  InvalidateRect(bounds);
}

void TFramePanel::Resized() {
  app::TFrameControl::Resized();
  if (FClip) SetClipRect(base::Rect(0, 0, FWidth, FHeight));
  if (!FCaption.empty()) RebuildText();
}

void TFramePanel::EnabledChanged() {
  // GetFont returns an own font undimmed, so the enabled state does not change the look.
  if (FOwnFontSet) return;
  NotifyChildren();
  if (FText != nullptr) {
    base::TFontParams f;
    GetFont(f);
    // Dimming changes the colour and not the measurements, so the element is recoloured in place
    // and keeps its position.
    FText->Font.Color = f.Color;
    FText->Font.Background = f.Background;
    FText->Font.Transparent = f.Transparent;
    InvalidateText();
  }
}

void TFramePanel::GetFont(base::TFontParams& font) {
  if (FOwnFontSet) {
    font = FOwnFont;
    return;
  }
  app::TFrameControl::GetFont(font);
  if (!IsEnabled()) DimFont(font, StylesOr(GetStyles()));
}

int32_t TFramePanel::ContainsPoint(int32_t x, int32_t y) {
  // Mode 0 is hit nowhere. Other values are hit like a plain control, and only 2 turns a left
  // press into a click in DoMouseEvent.
  return FMouseMode == 0 ? 0 : app::TFrameControl::ContainsPoint(x, y);
}

int32_t TFramePanel::GetWidth() { return FText != nullptr ? FText->GetWidth() : FWidth; }

int32_t TFramePanel::GetHeight() {
  if (FText == nullptr) return FHeight;
  int32_t a = 0, d = 0, h = 0;
  FText->GetMetrics(a, d, h);
  return h;
}

void TFramePanel::DoMouseEvent(app::TFrameMouseData& data) {
  if (FMouseMode == 2 && data.Kind == 1 && data.Button == 1 && data.Captured == 0) Click();
  app::TFrameControl::DoMouseEvent(data);
}

void TFramePanel::SetCaption(const std::u16string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  RebuildText();
}

void TFramePanel::SetOwnFont(const base::TFontParams& font) {
  FOwnFont = font;
  // Must be set before RebuildText, which asks GetFont and would otherwise get the inherited font.
  FOwnFontSet = true;
  RebuildText();
}

void TFramePanel::ClearOwnFont() {
  if (!FOwnFontSet) return;
  FOwnFontSet = false;
  RebuildText();
}

void TFramePanel::SetTextAlignment(uint8_t alignment) {
  if (alignment == FAlignment) return;
  FAlignment = alignment;
  if (FText != nullptr) {
    InvalidateText();
    PositionText();
    InvalidateText();
  }
}

void TFramePanel::SetClipFlag(bool clip) {
  FClip = clip;
  if (clip) SetClipRect(base::Rect(0, 0, FWidth, FHeight));
}

void TFramePanel::SetBackgroundColor(base::TColorValue color) {
  if (color == FBackground) return;
  // Invalidate requests the whole rectangle only for a colour with alpha: going from opaque to
  // transparent depends on this first call, the other way on the second.
  Invalidate();
  FBackground = color;
  Invalidate();
}

void TFramePanel::RebuildText() {
  // The old text's area has to be requested while its element still exists to be measured.
  InvalidateText();
  base::TObj::Free(FText);
  FText = nullptr;
  if (Frame() == nullptr || FCaption.empty()) return;
  base::TFontParams font;
  GetFont(font);
  FText = Frame()->CreateTextElement(FCaption, 1, int32_t(FCaption.size()), font, 0).release();
  PositionText();
  InvalidateText();
}

void TFramePanel::PositionText() {
  if (FText == nullptr) return;
  const int32_t w = FText->GetWidth();
  int32_t ascent = 0, descent = 0, h = 0;
  FText->GetMetrics(ascent, descent, h);
  // In a panel 100 wide, a text of 40 starts at 0 for alignment 1, at 60 for 2 and at 30 for other
  // values. A text of 120 starts at 0 in each case, so its beginning stays in view.
  if (FAlignment == 1) FTextX = 0;
  else if (FAlignment == 2) FTextX = std::max(0, FWidth - w);
  else FTextX = std::max(0, (FWidth - w) / 2);
  FTextY = (FHeight - h) / 2;
  FBaseline = FTextY + ascent;
}

// ===== image =====

TFrameImage::TFrameImage(app::TDrawFrame* frame) : app::TFrameControl(frame) {
  base::Matrix2Init(FBasis, FOrigin, FAxis1, FAxis2);
  FBasisValid = true;
}

void TFrameImage::Dispose() {
  FreeImages();
  app::TFrameControl::Dispose();
}

void TFrameImage::FreeImages() {
  // The disabled copy belongs to this control in any case, the image only when SetImage was told
  // so.
  base::TObj::Free(FDisabled);
  FDisabled = nullptr;
  if (FOwnsImage) base::TObj::Free(FImage);
  FImage = nullptr;
  FOwnsImage = false;
}

// The copy is made on first need and kept until FreeImages drops it together with the image. A
// failure returns null, so Paint draws no picture, and the next call tries again.
imaging::TImage* TFrameImage::DisabledImage() {
  if (FDisabled != nullptr || FImage == nullptr || FImage->Store() == nullptr) return FDisabled;
  const int32_t w = FImage->Params().Width, h = FImage->Params().Height;
  if (!imaging::ImageSizeAllowed(w, h)) {
    base::GetLog().WriteLine(u"TFrameImage: the image is beyond the pixel limit, no disabled copy");
    return nullptr;
  }
  imaging::TBitmap* level = FImage->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, nullptr);
  if (level == nullptr) return nullptr;
  base::TOwned<imaging::TBitmap> copy =
      level->GetAs(imaging::PixelFormatA8R8G8B8, imaging::TDirectBitmap::StaticClass());
  auto* direct = dynamic_cast<imaging::TDirectBitmap*>(copy.get());
  if (direct == nullptr || !imaging::ImageFromBitmapHook) return nullptr;
  for (int32_t y = 0; y < direct->Height; ++y) {
    uint32_t* row = direct->Row32(y);
    // Halves the alpha, rounding down, and keeps the colour: 0xFF336699 becomes 0x7F336699.
    for (int32_t x = 0; x < direct->Width; ++x) row[x] = (row[x] & 0x00FFFFFFu) | (((row[x] >> 24) >> 1) << 24);
  }
  FDisabled = imaging::ImageFromBitmapHook(copy.release(), true, u"").release();
  return FDisabled;
}

void TFrameImage::Paint(app::TDrawSurface* surface) {
  if ((FBackground >> 24) != 0) surface->FillRect(base::Rect(0, 0, FWidth, FHeight), FBackground);
  // Mode -1 hides the picture, 1 draws it through the transform, and other values draw it unscaled
  // from the top left corner.
  if (Frame() == nullptr || FImage == nullptr || FDrawMode == -1) return;
  imaging::TImage* image = IsEnabled() ? FImage : DisabledImage();
  if (image == nullptr) return;
  if (FDrawMode == 1) surface->DrawImageEx(image, FOrigin, FAxis1, FAxis2, FNearest);
  else surface->DrawImage(image, base::Rect(0, 0, image->Params().Width, image->Params().Height), 0, 0);
}

void TFrameImage::Invalidate() {
  // Covers the background only; the picture's area can differ from the control's rectangle and has
  // InvalidateImageArea.
  if (Frame() != nullptr && (FBackground >> 24) != 0) InvalidateRect(base::Rect(0, 0, FWidth, FHeight));
}

void TFrameImage::InvalidateImageArea() {
  if (Frame() == nullptr || FImage == nullptr || FDrawMode == -1) return;
  const float w = float(FImage->Params().Width), h = float(FImage->Params().Height);
  if (FDrawMode != 1) {
    InvalidateRect(base::Rect(0, 0, int32_t(w), int32_t(h)));
    return;
  }
  if (!FBasisValid) return;
  // The transform may turn or skew the picture, so all four corners are mapped and their bounding
  // box is requested, rounded outwards: 10.2 to 20.1 becomes 10 to 21.
  const base::TPointF c[4] = {base::Matrix2Apply(FBasis, {0, 0}), base::Matrix2Apply(FBasis, {w, 0}),
                              base::Matrix2Apply(FBasis, {w, h}), base::Matrix2Apply(FBasis, {0, h})};
  float l = c[0].x, t = c[0].y, r = c[0].x, b = c[0].y;
  for (const auto& p : c) l = std::min(l, p.x), t = std::min(t, p.y), r = std::max(r, p.x), b = std::max(b, p.y);
  // Converting a float beyond the int32_t range is undefined, so the values are limited first.
  auto clampInt = [](float v) { return int32_t(std::clamp(v, -1e9f, 1e9f)); };
  InvalidateRect(base::Rect(clampInt(std::floor(l)), clampInt(std::floor(t)), clampInt(std::ceil(r)),
                            clampInt(std::ceil(b))));
}

void TFrameImage::SetBackgroundColor(base::TColorValue color) {
  if (base::SameColorOrTransparent(color, FBackground, false)) return;
  Invalidate();
  FBackground = color;
  Invalidate();
}

void TFrameImage::SetImage(imaging::TImage* image, bool owns) {
  // Passing the current image again only changes its ownership; going on would free an owned image
  // and then store the dead pointer.
  if (image == FImage) {
    FOwnsImage = owns;
    return;
  }
  InvalidateImageArea();
  FreeImages();
  FImage = image;
  FOwnsImage = owns;
  InvalidateImageArea();
}

void TFrameImage::SetTransform(base::TPointF origin, base::TPointF axis1, base::TPointF axis2) {
  InvalidateImageArea();
  FOrigin = origin;
  FAxis1 = axis1;
  FAxis2 = axis2;
  // When this is false, mode 1 requests no repaint area and its picture cannot be hit.
  FBasisValid = base::Matrix2Init(FBasis, origin, axis1, axis2);
  InvalidateImageArea();
}

void TFrameImage::SetDrawMode(int32_t mode) {
  if (mode == FDrawMode) return;
  InvalidateImageArea();
  FDrawMode = mode;
  InvalidateImageArea();
}

void TFrameImage::SetNearest(bool nearest) {
  if (nearest == FNearest) return;
  FNearest = nearest;
  // The area stays the same, so one request is enough.
  InvalidateImageArea();
}

int32_t TFrameImage::PixelAlpha(int32_t x, int32_t y) {
  if (FImage == nullptr || FImage->Store() == nullptr) return 0;
  const imaging::TImageParams& p = FImage->Params();
  if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return 0;
  // A picture without an alpha channel counts as opaque, and no pixel is read.
  if (p.PixelFormat == nullptr || !p.PixelFormat->HasAlpha) return 255;
  imaging::TBitmap* b = FImage->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, nullptr);
  if (b == nullptr || x >= b->Width || y >= b->Height) return 0;
  uint32_t pixel = 0;
  b->GetPixels32(&pixel, 0, 0, x, y, 1);
  return int32_t(pixel >> 24);
}

int32_t TFrameImage::ContainsPoint(int32_t x, int32_t y) {
  const bool inside = x >= 0 && x < FWidth && y >= 0 && y < FHeight;
  // A threshold of 0 or less makes the whole rectangle hit, however transparent; 256 or more
  // exceeds the highest alpha, 255, so nothing is hit.
  if (FThreshold <= 0) return inside ? 1 : 0;
  if (FThreshold >= 256) return 0;
  const int32_t backAlpha = int32_t(FBackground >> 24);
  // The background counts only inside the rectangle, while a transformed picture can also be hit
  // outside it.
  if (backAlpha != 0 && backAlpha >= FThreshold && inside) return 1;
  if (FDrawMode == -1 || FImage == nullptr) return 0;
  int32_t ix = x, iy = y;
  if (FDrawMode == 1) {
    if (!FBasisValid) return 0;
    // Maps the point back from the control to picture pixels. Results that are not finite or lie
    // beyond 1e9 are rejected before the conversion to int32_t could overflow.
    const base::TPointF uv = base::Matrix2ApplyF(FBasis, {float(x), float(y)});
    if (!std::isfinite(uv.x) || !std::isfinite(uv.y) || std::fabs(uv.x) > 1e9f || std::fabs(uv.y) > 1e9f) return 0;
    ix = int32_t(std::nearbyint(uv.x));  // halves to even
    iy = int32_t(std::nearbyint(uv.y));
  }
  return PixelAlpha(ix, iy) >= FThreshold ? 1 : 0;
}

void FramePanelsInit() {
  AllocFramePanel = NewFramePanel;
  AllocFrameImage = NewFrameImage;
}

}  // namespace zel::widgets
