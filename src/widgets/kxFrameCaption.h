#pragma once
// The caption: a one-line text with child controls beside it, laid out on a
// common baseline; a text that does not fit is shortened with an ellipsis
// (U+2026), before the text in right-to-left reading. Main thread only.
#include <cstdint>
#include <string>

#include "app/kxFrameControls.h"

namespace zel::imaging {
class TTextElement;
}

namespace zel::widgets {

// The ellipsis the caption shortens with.
extern std::u16string CaptionEllipsis;

// The x of a text of that width between start and end: alignment 0
// (natural) is 3 in right-to-left, else 2; 1 centred, 2 at the start, 3 at
// the end; another value fails an assertion.
int32_t CaptionTextX(uint8_t alignment, bool rightToLeft, int32_t start, int32_t end, int32_t textWidth);

class TFrameCaption : public app::TFrameControl {
 public:
  // The own font takes the parent's (all parts inherited).
  explicit TFrameCaption(app::TDrawFrame* frame);
  void Dispose() override;

  void Paint(app::TDrawSurface* surface) override;
  void Invalidate() override;
  void GetFont(base::TFontParams& font) override { font = FFont; }
  // The masked parts of the parent's font again.
  void Refresh() override;
  void ParentFontChanged(bool& propagate) override;
  void Resized() override;
  void ChildAdded(app::TFrameControl* child) override;
  void ChildRemoved(app::TFrameControl* child) override;
  void HandleEvent(app::TFrameControl* sender, int32_t value, void* data) override;
  int32_t ContainsPoint(int32_t x, int32_t y) override;
  int32_t GetWidth() override;
  int32_t GetHeight() override;
  // A left press while nothing is captured clicks.
  void DoMouseEvent(app::TFrameMouseData& data) override;

  void SetCaption(const std::u16string& caption);
  void SetAlignment(uint8_t alignment);
  void SetRightToLeft(bool rightToLeft);
  // 0 text and children together, 1 children at the left edge, 2 at the right edge.
  void SetChildrenSide(uint8_t side);
  void SetShorten(bool shorten);
  void SetMouseTransparent(bool transparent) { FMouseTransparent = transparent; }
  void SetOwnFont(const base::TFontParams& font);
  // 1 name, 2 size, 4 style, 8 colours: the parts taken from the parent's font.
  void SetInheritMask(uint8_t mask);
  void Rebuild(bool announce, bool refont);
  void Layout();

  const std::u16string& Caption() const { return FCaption; }
  // 0 no text shown, 1 the full text, 2 the shortened text and the ellipsis.
  int32_t FitState() const { return FFitState; }
  base::TPoint TextPosition() const { return base::Point(FTextX, FTextY); }
  imaging::TTextElement* FullText() const { return FFull; }
  imaging::TTextElement* ShortText() const { return FShort; }
  imaging::TTextElement* Ellipsis() const { return FEllipsis; }
  uint8_t Alignment() const { return FAlignment; }
  bool RightToLeft() const { return FRightToLeft; }

 private:
  void TakeParentFont();
  int32_t ChildrenWidth();
  void FreeElement(imaging::TTextElement*& element);

  bool FDestroying = false;
  base::TFontParams FFont;
  uint8_t FMask = 15;
  std::u16string FCaption;
  bool FRightToLeft = false;
  imaging::TTextElement* FFull = nullptr;
  imaging::TTextElement* FShort = nullptr;
  imaging::TTextElement* FEllipsis = nullptr;
  int32_t FTextX = 0, FTextY = 0;
  int32_t FFitState = 0;
  uint8_t FAlignment = 0;
  uint8_t FChildrenSide = 0;
  bool FShorten = true;
  bool FMouseTransparent = true;
};

using TAllocFrameCaptionProc = TFrameCaption* (*)(app::TDrawFrame* frame, app::TControlStyles* styles);
extern TAllocFrameCaptionProc AllocFrameCaption;

void FrameCaptionInit();

}  // namespace zel::widgets
