#pragma once
// The bridge from TFontParams to the system's fonts and text: font handles at
// the screen's resolution, the default font, metrics and extents with
// overhangs, text colours on a context, and regions as rectangle lists.
#include <cstdint>
#include <string>

#include "base/ColorTypes.h"
#include "base/kxRectUtils.h"
#include "platform/gdi/Gdi.h"

namespace zel::app {

using platform::HDC;
using platform::HFONT;
using platform::HRGN;

void GetScreenDPI(int32_t& x, int32_t& y);
// Height -round(dpi × size / 72), weight 700 when bold, the name matched
// whole however long it is.
HFONT CreateFontHandle(const std::u16string& name, int32_t dpi, uint8_t style, float size);
HFONT CreateFontFromParams(const base::TFontParams& font);
// The face name up to 32 characters; size from the height at the dpi.
void LogFontToFontParams(const platform::LOGFONTW& log, int32_t dpi, base::TFontParams& out);
// "Tahoma" 8.25 points, no style, button text on button face, not
// transparent: there is no system message font to read.
void GetDefaultFontParams(base::TFontParams& out);
base::TColorTriple SysColorTriple(int index);

void GetCharABCWidthsAnsi(HDC dc, char c, int32_t& a, int32_t& b, int32_t& cw);
void GetCharABCWidthsWide(HDC dc, char16_t c, int32_t& a, int32_t& b, int32_t& cw);
void GetFontMetrics(HDC dc, int32_t& ascent, int32_t& descent, int32_t& height);

struct TTextMeasure {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t FirstA = 0;
  int32_t InnerWidth = 0;
  int32_t LastC = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};
// The first index is 1-based; the count is cut at the text's end.
void MeasureText(HDC dc, const std::u16string& text, int32_t first, TTextMeasure& out, int32_t count);
void ApplyTextColors(HDC dc, const base::TFontParams& font);

bool RegionToRectList(HRGN region, const base::TRect& bounds, base::TRectList& list);
HRGN CreateRegionFromRectList(const base::TRectList& list, const base::TRect& bounds);
int32_t StrLen(const char* text);

}  // namespace zel::app
