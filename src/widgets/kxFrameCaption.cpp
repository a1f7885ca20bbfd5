/*
 * Lays out one line of text with a row of child controls and keeps the text elements ready for
 * painting. Rebuild makes the full text's element from caption and font; Layout then measures it
 * with the children, picks a fit state, makes the shortened text and the ellipsis when needed, and
 * positions everything. Paint, Invalidate and ContainsPoint only read that result, so a change of
 * size, text, font, children or layout setting has to run Layout again. FrameCaptionInit must set
 * the ellipsis before a caption is shortened.
 */
#include "widgets/kxFrameCaption.h"

#include <algorithm>

#include "base/qzExceptions.h"
#include "imaging/kxTextElement.h"

namespace zel::widgets {

std::u16string CaptionEllipsis;
TAllocFrameCaptionProc AllocFrameCaption = nullptr;

namespace {

TFrameCaption* NewFrameCaption(app::TDrawFrame* frame, app::TControlStyles*) { return new TFrameCaption(frame); }

// One character off per step.
int32_t OneShorter(imaging::TTextElement*, int32_t count, int32_t) { return count - 1; }

bool InCell(imaging::TTextElement* e, base::TPoint at, int32_t x, int32_t y) {
  if (e == nullptr) return false;
  base::TRect r;
  e->GetCellBounds(at, r);
  return base::PointInRectXY(r, x, y);
}

}  // namespace

// Between 0 and 100 a text 40 wide gets x 30 for alignment 1, 0 for 2 and 60 for 3. Nothing is
// clamped: a text 120 wide at alignment 3 starts at -20.
int32_t CaptionTextX(uint8_t alignment, bool rightToLeft, int32_t start, int32_t end, int32_t textWidth) {
  if (alignment == 0) alignment = rightToLeft ? 3 : 2;
  switch (alignment) {
    case 1: return start + (end - start - textWidth) / 2;
    case 2: return start;
    case 3: return end - textWidth;
    default: base::AssertFail("CaptionTextX: alignment " + std::to_string(alignment));
  }
}

TFrameCaption::TFrameCaption(app::TDrawFrame* frame) : app::TFrameControl(frame) {
  // The call is qualified because this class's own GetFont only returns FFont, which is what is
  // being filled here.
  app::TFrameControl::GetFont(FFont);  // the parent's, all parts
}

void TFrameCaption::Dispose() {
  // Set first: from here on ChildAdded, ChildRemoved and HandleEvent skip the layout and the
  // change notice.
  FDestroying = true;
  FreeElement(FFull);
  FreeElement(FShort);
  FreeElement(FEllipsis);
  app::TFrameControl::Dispose();
}

void TFrameCaption::FreeElement(imaging::TTextElement*& element) {
  base::TObj::Free(element);
  element = nullptr;
}

void TFrameCaption::Paint(app::TDrawSurface* surface) {
  const base::TPoint at = TextPosition();
  if (FFitState == 1 && FFull != nullptr) {
    base::TRect bounds;
    FFull->GetBounds(at, bounds);
    surface->TextOut(FFull, at, bounds);
  } else if (FFitState == 2) {
    const base::TRect bounds = base::Rect(0, 0, FWidth, FHeight);
    imaging::TTextElement* first = FRightToLeft ? FEllipsis : FShort;
    imaging::TTextElement* second = FRightToLeft ? FShort : FEllipsis;
    int32_t x = at.X;
    // The shortened text is null when no character fits beside the ellipsis; the ellipsis then
    // starts at the text position itself.
    if (first != nullptr) {
      surface->TextOut(first, base::Point(x, at.Y), bounds);
      x += first->GetWidth();
    }
    if (second != nullptr) surface->TextOut(second, base::Point(x, at.Y), bounds);
  }
}

// Requests the area of the text as last laid out. Layout calls it before and after its changes to
// cover the old and the new place, and Rebuild calls it before freeing the elements it measures.
void TFrameCaption::Invalidate() {
  if (Frame() == nullptr) return;
  if (FFitState == 1 && FFull != nullptr) {
    base::TRect bounds;
    FFull->GetBounds(TextPosition(), bounds);
    InvalidateRect(bounds);
  } else if (FFitState == 2) {
    InvalidateRect(base::Rect(0, 0, FWidth, FHeight));
  }
}

void TFrameCaption::TakeParentFont() {
  if (FMask == 0) return;
  base::TFontParams parent;
  if (app::TFrameControl* p = ParentControl()) p->GetFont(parent);
  else app::TFrameControl::GetFont(parent);
  // Mask 6, for example, takes size and style from the parent and leaves the own name and colours
  // alone; mask 0 has already returned above.
  base::AssignChangedFontParams(FFont, parent, FMask);
  Rebuild(true, true);
}

void TFrameCaption::Refresh() { TakeParentFont(); }

void TFrameCaption::ParentFontChanged(bool& propagate) {
  TakeParentFont();
  propagate = FMask != 0;
}

void TFrameCaption::Resized() {
  Layout();
  // With shortening off the text can be wider than the control; the clip keeps it inside.
  SetClipRect(base::Rect(0, 0, FWidth, FHeight));
  app::TFrameControl::Resized();
}

void TFrameCaption::ChildAdded(app::TFrameControl* child) {
  app::TFrameControl::ChildAdded(child);
  if (FDestroying) return;
  // Event 8 of a direct child makes HandleEvent lay out again; ChildRemoved ends the subscription.
  child->Events()->Subscribe(8, this);
  Layout();
  Changed(nullptr);
}

void TFrameCaption::ChildRemoved(app::TFrameControl* child) {
  app::TFrameControl::ChildRemoved(child);
  if (FDestroying) return;
  if (child->EventsIfAny() != nullptr) child->EventsIfAny()->Unsubscribe(8, this);
  Layout();
  Changed(nullptr);
}

void TFrameCaption::HandleEvent(app::TFrameControl* sender, int32_t value, void* data) {
  app::TFrameControl::HandleEvent(sender, value, data);
  if (FDestroying || value != 8 || sender == nullptr || sender->ParentControl() != this) return;
  Layout();
  Changed(nullptr);
}

int32_t TFrameCaption::ContainsPoint(int32_t x, int32_t y) {
  // The flag starts out true, so a new caption is hit nowhere until it is cleared. After that the
  // pieces are tested in the order Paint draws them, and the empty rest of the control answers 0.
  if (FMouseTransparent) return 0;
  const base::TPoint at = TextPosition();
  if (FFitState == 1) return InCell(FFull, at, x, y) ? 1 : 0;
  if (FFitState == 2) {
    imaging::TTextElement* first = FRightToLeft ? FEllipsis : FShort;
    imaging::TTextElement* second = FRightToLeft ? FShort : FEllipsis;
    if (InCell(first, at, x, y)) return 1;
    const int32_t x2 = at.X + (first != nullptr ? first->GetWidth() : 0);
    return InCell(second, base::Point(x2, at.Y), x, y) ? 1 : 0;
  }
  return 0;
}

int32_t TFrameCaption::ChildrenWidth() {
  int32_t w = 0;
  for (app::TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling()) w += c->GetWidth();
  return w;
}

// The width wanted, not the width given: the full text counts even while only the shortened one is
// shown.
int32_t TFrameCaption::GetWidth() { return ChildrenWidth() + (FFull != nullptr ? FFull->GetWidth() : 0); }

int32_t TFrameCaption::GetHeight() {
  int32_t h = 0, above = 0, below = 0;
  for (app::TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    h = std::max(h, c->GetHeight());
    if (c->Baseline() >= 0) {
      above = std::max(above, c->Baseline());
      below = std::max(below, c->GetHeight() - c->Baseline());
    }
  }
  int32_t line = 0;
  if (Frame() != nullptr) {
    app::TFontMetrics m;
    Frame()->GetFontMetrics(FFont, m);
    line = m.Height;
  }
  // Aligned baselines can need more room than the tallest child: heights 20 and 18 with baselines
  // 15 and 10 need 15 above and 8 below, together 23.
  return std::max({h, line, above + below});
}

void TFrameCaption::DoMouseEvent(app::TFrameMouseData& data) {
  if (data.Kind == 1 && data.Button == 1 && data.Captured == 0) Click();
  app::TFrameControl::DoMouseEvent(data);
}

void TFrameCaption::SetCaption(const std::u16string& caption) {
  if (caption == FCaption) return;
  FCaption = caption;
  Rebuild(true, false);
}

void TFrameCaption::SetAlignment(uint8_t alignment) {
  if (alignment == FAlignment) return;
  FAlignment = alignment;
  Layout();
}

void TFrameCaption::SetRightToLeft(bool rightToLeft) {
  if (rightToLeft == FRightToLeft) return;
  FRightToLeft = rightToLeft;
  Layout();
}

void TFrameCaption::SetChildrenSide(uint8_t side) {
  if (side == FChildrenSide) return;
  FChildrenSide = side;
  Layout();
}

void TFrameCaption::SetShorten(bool shorten) {
  if (shorten == FShorten) return;
  FShorten = shorten;
  Layout();
}

void TFrameCaption::SetOwnFont(const base::TFontParams& font) {
  FFont = font;
  Rebuild(true, true);
}

void TFrameCaption::SetInheritMask(uint8_t mask) {
  FMask = mask;
  TakeParentFont();
}

void TFrameCaption::Rebuild(bool announce, bool refont) {
  Invalidate();
  FreeElement(FFull);
  // Layout compares the shortened text by length alone, so a piece of the old caption or font with
  // the same length would stay in use if it were not freed here.
  FreeElement(FShort);
  // The ellipsis depends on the font and not on the caption, so a new caption keeps it.
  if (refont) FreeElement(FEllipsis);
  if (Frame() != nullptr && !FCaption.empty())
    FFull = Frame()->CreateTextElement(FCaption, 1, int32_t(FCaption.size()), FFont, 0).release();
  Layout();
  if (refont) NotifyChildren();
  if (announce) Changed(nullptr);
}

void TFrameCaption::Layout() {
  if (Frame() == nullptr) return;
  Invalidate();
  // The children's widths and the common baseline.
  int32_t childrenWidth = 0, above = 0, below = 0, plainHeight = 0;
  for (app::TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    childrenWidth += c->GetWidth();
    if (c->Baseline() >= 0) {
      above = std::max(above, c->Baseline());
      below = std::max(below, c->GetHeight() - c->Baseline());
    } else {
      plainHeight = std::max(plainHeight, c->GetHeight());
    }
  }
  int32_t content = std::max(plainHeight, above + below);
  int32_t ascent = 0, descent = 0, line = 0;
  if (FFull != nullptr) {
    FFull->GetMetrics(ascent, descent, line);
    above = std::max(above, ascent);
    below = std::max(below, descent);
    content = std::max(content, above + below);
  } else {
    app::TFontMetrics m;
    Frame()->GetFontMetrics(FFont, m);
    ascent = m.Ascent;
    line = m.Height;
  }
  const int32_t offset = (FHeight - content) / 2;
  FTextY = (FHeight - line) / 2;
  FBaseline = FTextY + ascent;
  // What fits: all, shortened with the ellipsis, or nothing.
  const int32_t e = FWidth - childrenWidth;
  int32_t textWidth = 0;
  // The children leave e for the text: 140 when the control is 200 wide and they take 60. A text
  // of 150 is then shortened, while one of exactly 140 is shown whole. With shortening off a wider
  // text also counts as whole.
  if (FFull == nullptr || e <= 0) {
    FFitState = 0;
  } else if (FShorten && e < FFull->GetWidth()) {
    FFitState = 2;
    if (FEllipsis == nullptr) FEllipsis = Frame()->CreateTextElement(CaptionEllipsis, 1, 1, FFont, 0).release();
    const int32_t ellipsis = FEllipsis->GetWidth();
    if (ellipsis < e) {
      // The ellipsis takes its share first: with e at 140 and an ellipsis 12 wide, the text may
      // use 128.
      const int32_t g = FFull->FitLength(1, e - ellipsis, OneShorter);
      const int32_t have = FShort != nullptr ? FShort->Length : 0;
      if (g != have) {
        FreeElement(FShort);
        if (g > 0) FShort = Frame()->CreateTextElement(FCaption, 1, g, FFont, 0).release();
      }
      textWidth = ellipsis + (FShort != nullptr ? FShort->GetWidth() : 0);
    } else {
      // An ellipsis at least as wide as the space stands alone. Counting its width as e puts it at
      // the start of the space for every alignment.
      FreeElement(FShort);
      textWidth = e;
    }
  } else {
    FFitState = 1;
    textWidth = FFull->GetWidth();
    FreeElement(FShort);
  }
  int32_t childX;
  // With width 200, children 60, text 100 and alignment 2, side 1 puts the children at 0 and the
  // text at 60; side 2 puts them at 140 and 0. Kept together and centred, the block starts at 20:
  // children at 20 and text at 80, or in right-to-left text at 20 and children at 120.
  if (FChildrenSide == 1) {
    FTextX = CaptionTextX(FAlignment, FRightToLeft, childrenWidth, FWidth, textWidth);
    childX = 0;
  } else if (FChildrenSide == 2) {
    FTextX = CaptionTextX(FAlignment, FRightToLeft, 0, FWidth - childrenWidth, textWidth);
    childX = FWidth - childrenWidth;
  } else {
    const int32_t x0 = CaptionTextX(FAlignment, FRightToLeft, 0, FWidth, textWidth + childrenWidth);
    if (!FRightToLeft) {
      childX = x0;
      FTextX = x0 + childrenWidth;
    } else {
      FTextX = x0;
      childX = x0 + textWidth;
    }
  }
  // Children stand side by side in sibling order without gaps; one with a negative baseline has
  // none and is centred in the content height.
  for (app::TFrameControl* c = FirstChild(); c != nullptr; c = c->NextSibling()) {
    const int32_t y =
        c->Baseline() < 0 ? offset + (content - c->GetHeight()) / 2 : offset + FBaseline - c->Baseline();
    c->SetPosition(childX, y);
    childX += c->GetWidth();
  }
  Invalidate();
}

void FrameCaptionInit() {
  CaptionEllipsis = std::u16string(1, char16_t(0x2026));
  AllocFrameCaption = NewFrameCaption;
}

}  // namespace zel::widgets
