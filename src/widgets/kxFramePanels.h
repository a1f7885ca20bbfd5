#pragma once
// The panel (a background, an optional one-line caption) and the image
// control (a picture drawn plain or through a transform, dimmed when
// disabled, hit where its pixels are opaque enough), with their allocation
// hooks. Main thread only.
#include <cstdint>
#include <string>

#include "app/kxFrameControls.h"
#include "base/VectorMath.h"

namespace zel::imaging {
class TImage;
class TTextElement;
}  // namespace zel::imaging

namespace zel::widgets {

class TFramePanel : public app::TFrameControl {
 public:
  // The background is the styles' button face (nil styles: the global ones).
  TFramePanel(app::TDrawFrame* frame, app::TControlStyles* styles);
  void Dispose() override;

  void Paint(app::TDrawSurface* surface) override;
  void Invalidate() override;
  void Resized() override;
  // With the own font nothing; else the children hear of it and the text
  // takes the current font's colours.
  void EnabledChanged() override;
  // The own font when set; else the parent's, dimmed when disabled.
  void GetFont(base::TFontParams& font) override;
  int32_t ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  // Mouse mode 2: a left press while nothing is captured clicks.
  void DoMouseEvent(app::TFrameMouseData& data) override;

  void SetCaption(const std::u16string& caption);
  void SetOwnFont(const base::TFontParams& font);
  void ClearOwnFont();
  // 1 left, 2 right, any other value centred.
  void SetTextAlignment(uint8_t alignment);
  // Each resize then clips the frame to the panel's size.
  void SetClipFlag(bool clip);
  // 0 never hit, 1 normal, 2 a left press also clicks.
  void SetMouseMode(uint8_t mode) { FMouseMode = mode; }
  void SetBackgroundColor(base::TColorValue color);

  base::TColorValue BackgroundColor() const { return FBackground; }
  const std::u16string& Caption() const { return FCaption; }
  imaging::TTextElement* TextElement() const { return FText; }
  base::TPoint TextPosition() const { return base::Point(FTextX, FTextY); }
  uint8_t TextAlignment() const { return FAlignment; }
  uint8_t MouseMode() const { return FMouseMode; }

 private:
  void RebuildText();
  void PositionText();
  void InvalidateText();

  base::TColorValue FBackground;
  std::u16string FCaption;
  base::TFontParams FOwnFont;
  bool FOwnFontSet = false;
  imaging::TTextElement* FText = nullptr;
  int32_t FTextX = 0, FTextY = 0;
  bool FClip = false;
  uint8_t FAlignment = 0;
  uint8_t FMouseMode = 1;
};

class TFrameImage : public app::TFrameControl {
 public:
  explicit TFrameImage(app::TDrawFrame* frame);
  void Dispose() override;

  void Paint(app::TDrawSurface* surface) override;
  // The whole rectangle only with a background.
  void Invalidate() override;
  // By the hit threshold.
  int32_t ContainsPoint(int32_t x, int32_t y) override;
  virtual void SetBackgroundColor(base::TColorValue color);

  // The area the image covers is painted again.
  void SetImage(imaging::TImage* image, bool owns);
  // Origin and per-pixel axes of the transformed draw.
  void SetTransform(base::TPointF origin, base::TPointF axis1, base::TPointF axis2);
  // -1 nothing, 1 through the transform, any other value plain at (0, 0).
  void SetDrawMode(int32_t mode);
  void SetNearest(bool nearest);
  // 0 or less: the whole rectangle hits; 256 or more: never hit.
  void SetHitThreshold(int32_t threshold) { FThreshold = threshold; }

  imaging::TImage* Image() const { return FImage; }
  // Every alpha halved, made on first need; nil without an image or for one
  // beyond the pixel cap.
  imaging::TImage* DisabledImage();
  base::TColorValue BackgroundColor() const { return FBackground; }
  int32_t DrawMode() const { return FDrawMode; }
  int32_t HitThreshold() const { return FThreshold; }

 private:
  void InvalidateImageArea();
  void FreeImages();
  // The image's alpha at a point of its own (0 outside).
  int32_t PixelAlpha(int32_t x, int32_t y);

  imaging::TImage* FImage = nullptr;
  bool FOwnsImage = false;
  imaging::TImage* FDisabled = nullptr;
  bool FNearest = false;
  base::TPointF FOrigin, FAxis1{1, 0}, FAxis2{0, 1};
  base::TMatrix2 FBasis;
  bool FBasisValid = false;
  int32_t FDrawMode = 0;
  base::TColorValue FBackground = 0;
  int32_t FThreshold = 256;
};

using TAllocFramePanelProc = TFramePanel* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
using TAllocFrameImageProc = TFrameImage* (*)(app::TDrawFrame* frame);
extern TAllocFramePanelProc AllocFramePanel;
extern TAllocFrameImageProc AllocFrameImage;

void FramePanelsInit();

}  // namespace zel::widgets
