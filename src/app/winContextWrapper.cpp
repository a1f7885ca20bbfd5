/*
 * Keeps one font selected into a device context while drawing calls nest. The outermost BeginDraw
 * selects the font and remembers the one it replaced; the matching EndDraw puts that back and
 * forgets the context. SetFont may come at any depth and touches the context only while drawing is
 * open.
 */
#include "app/winContextWrapper.h"

#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

TWinContextWrapper::TWinContextWrapper() {
  GetScreenDPI(FDpiX, FDpiY);
  base::InitFontParams(u"Tahoma", 0, false, 10, SysColorTriple(COLOR_WINDOWTEXT), SysColorTriple(COLOR_WINDOW),
                       FFont);
  // Ten points at 96 dpi make a height of -13.
  FFontHandle = CreateFontHandle(FFont.Name, FDpiY, FFont.Style, FFont.Size);
}

void TWinContextWrapper::Dispose() {
  while (FNesting > 0) EndDraw();
  if (FFontHandle != nullptr) DeleteObject(FFontHandle);
  FFontHandle = nullptr;
  base::TObj::Dispose();
}

void TWinContextWrapper::BeginDraw(HDC dc) {
  if (FNesting == 0) {
    FDC = dc;
    FReplaced = SelectObject(dc, FFontHandle);
    ApplyTextColors(dc, FFont);
  } else {
    base::Assert(dc == FDC, "TWinContextWrapper.BeginDraw: another context while drawing");
  }
  ++FNesting;
}

void TWinContextWrapper::EndDraw() {
  base::Assert(FNesting > 0, "TWinContextWrapper.EndDraw without BeginDraw");
  if (--FNesting == 0) {
    if (FReplaced != nullptr) SelectObject(FDC, FReplaced);
    FReplaced = nullptr;
    FDC = nullptr;
  }
}

void TWinContextWrapper::SetFont(const base::TFontParams& font) {
  bool changed = false;
  if (!base::SameFontFace(font, FFont)) {
    HFONT made = CreateFontHandle(font.Name, FDpiY, font.Style, font.Size);
    // The new font is selected before the old one is deleted, because a font must not be deleted
    // while a context holds it. FReplaced stays as it is: EndDraw still has to restore the font
    // from before BeginDraw.
    if (FNesting > 0) SelectObject(FDC, made);
    if (FFontHandle != nullptr) DeleteObject(FFontHandle);
    FFontHandle = made;
    changed = true;
  }
  if (!base::SameFontColors(font, FFont)) {
    if (FNesting > 0) ApplyTextColors(FDC, font);
    changed = true;
  }
  if (changed) FFont = font;
}

void TWinContextWrapper::GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& height) {
  base::Assert(FNesting > 0, "TWinContextWrapper.GetFontMetrics outside drawing");
  app::GetFontMetrics(FDC, ascent, descent, height);
}

}  // namespace zel::app
