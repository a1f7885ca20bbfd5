/*
 * Turns font settings into GDI fonts, measures text and converts regions to rectangle lists and
 * back. Sizes travel between points and pixels through the dpi: CreateFontHandle multiplies by it
 * and LogFontToFontParams divides. MeasureText joins the extent, the overhangs of the first and
 * last character and the font's metrics, read from whatever font is selected in the context, so
 * the caller selects it first.
 */
#include "app/winFontUtils.h"

#include <algorithm>
#include <cmath>
#include <vector>

#include "base/qzCharConvert.h"

namespace zel::app {

using namespace platform;

void GetScreenDPI(int32_t& x, int32_t& y) {
  HDC dc = GetDC({});
  x = GetDeviceCaps(dc, LOGPIXELSX);
  y = GetDeviceCaps(dc, LOGPIXELSY);
  ReleaseDC({}, dc);
}

HFONT CreateFontHandle(const std::u16string& name, int32_t dpi, uint8_t style, float size) {
  LOGFONTW lf;
  // A negative height asks for the character height without internal leading: 8.25 points at 96
  // dpi give 96 × 8.25 / 72 = 11, stored as -11.
  lf.lfHeight = -int32_t(std::nearbyint(double(dpi) * size / 72));
  lf.lfWidth = 0;
  lf.lfWeight = (style & base::fsBold) ? FW_BOLD : 0;
  lf.lfItalic = (style & base::fsItalic) ? 1 : 0;
  lf.lfUnderline = (style & base::fsUnderline) ? 1 : 0;
  lf.lfStrikeOut = (style & base::fsStrikeOut) ? 1 : 0;
  lf.lfQuality = PROOF_QUALITY;
  lf.lfCharSet = DEFAULT_CHARSET;
  lf.lfFaceName = name;
  return CreateFontIndirectW(lf);
}

HFONT CreateFontFromParams(const base::TFontParams& font) {
  int32_t x = 0, y = 0;
  GetScreenDPI(x, y);
  return CreateFontHandle(font.Name, y, font.Style, font.Size);
}

void LogFontToFontParams(const LOGFONTW& log, int32_t dpi, base::TFontParams& out) {
  out.Name = log.lfFaceName.substr(0, 32);
  // The reverse of CreateFontHandle: -11 at 96 dpi gives 11 / (96 / 72) = 8.25. A dpi of 0 or less
  // gives size 0 instead of a division by it.
  out.Size = dpi > 0 ? float(-double(log.lfHeight) / (double(dpi) / 72)) : 0;
  // Weights above 700 count as bold too.
  out.Style = uint8_t((log.lfWeight >= FW_BOLD ? base::fsBold : 0) | (log.lfItalic ? base::fsItalic : 0) |
                      (log.lfUnderline ? base::fsUnderline : 0) | (log.lfStrikeOut ? base::fsStrikeOut : 0));
}

base::TColorTriple SysColorTriple(int index) {
  base::TColorTriple t;
  base::ColorRefToTriple(GetSysColor(index), t);
  return t;
}

void GetDefaultFontParams(base::TFontParams& out) {
  out = base::TFontParams();
  out.Name = u"Tahoma";
  out.Size = 8.25f;
  out.Style = 0;
  out.Color = SysColorTriple(COLOR_BTNTEXT);
  out.Background = SysColorTriple(COLOR_BTNFACE);
  out.Transparent = false;
}

void GetCharABCWidthsWide(HDC dc, char16_t c, int32_t& a, int32_t& b, int32_t& cw) {
  ABC abc;
  if (GetCharABCWidthsW(dc, c, c, &abc)) {
    a = abc.abcA;
    b = int32_t(abc.abcB);
    cw = abc.abcC;
  } else {
    a = b = cw = 0;
  }
}

void GetCharABCWidthsAnsi(HDC dc, char c, int32_t& a, int32_t& b, int32_t& cw) {
  GetCharABCWidthsWide(dc, base::AnsiCharToWide(&c, 1), a, b, cw);
}

void GetFontMetrics(HDC dc, int32_t& ascent, int32_t& descent, int32_t& height) {
  TEXTMETRICW tm;
  if (!GetTextMetricsA(dc, &tm)) tm = TEXTMETRICW();
  ascent = tm.tmAscent;
  descent = tm.tmDescent;
  height = tm.tmHeight;
}

void MeasureText(HDC dc, const std::u16string& text, int32_t first, TTextMeasure& out, int32_t count) {
  out = TTextMeasure();
  // In a text of 5 characters with first 4, a count of 10 is cut to 5 - 4 + 1 = 2; a first past
  // the end gives 0 or less, which skips the measuring below.
  count = std::min<int64_t>(count, int64_t(text.size()) - first + 1);
  if (first > 0 && count > 0) {
    SIZE size;
    GetTextExtentPoint32W(dc, text.data() + first - 1, count, &size);
    int32_t a = 0, b = 0, c = 0, lastC = 0;
    GetCharABCWidthsWide(dc, text[size_t(first - 1)], a, b, c);
    int32_t la = 0, lb = 0;
    // The last measured character: first 4 and count 2 give index 4.
    GetCharABCWidthsWide(dc, text[size_t(first + count - 2)], la, lb, lastC);
    out.Width = size.cx;
    out.FirstA = a;
    out.LastC = lastC;
    // With an extent of 50, a of 2 and c of 1 the inner width is 47; with -2 and -1 it is 53, and
    // Width also grows to 53.
    out.InnerWidth = size.cx - a - lastC;
    // Ink beyond the cell widens the measure.
    if (a < 0) out.Width -= a;
    if (lastC < 0) out.Width -= lastC;
  }
  // The metrics are filled in for an empty range too.
  GetFontMetrics(dc, out.Ascent, out.Descent, out.Height);
}

void ApplyTextColors(HDC dc, const base::TFontParams& font) {
  auto ref = [](base::TColorTriple t) { return RGB(t.Red, t.Green, t.Blue); };
  SetTextColor(dc, ref(font.Color));
  // A transparent font leaves the context's background colour as it was.
  if (font.Transparent) {
    SetBkMode(dc, TRANSPARENT);
  } else {
    SetBkMode(dc, OPAQUE);
    SetBkColor(dc, ref(font.Background));
  }
}

bool RegionToRectList(HRGN region, const base::TRect& bounds, base::TRectList& list) {
  (void)bounds;
  // The first call only asks for the size; 0 means failure.
  const DWORD bytes = GetRegionData(region, 0, nullptr);
  if (bytes < sizeof(RGNDATAHEADER)) return false;
  std::vector<uint8_t> buffer(bytes);
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  if (GetRegionData(region, bytes, data) != bytes) return false;
  const RECT* rects = data->Buffer;
  // Rectangles are added to what the list already holds.
  for (DWORD i = 0; i < data->rdh.nCount; ++i)
    list.Add(base::Rect(rects[i].left, rects[i].top, rects[i].right, rects[i].bottom));
  return true;
}

HRGN CreateRegionFromRectList(const base::TRectList& list, const base::TRect& bounds) {
  // An empty list gives null, not an empty region.
  if (list.Count <= 0) return nullptr;
  std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + size_t(list.Count) * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh = RGNDATAHEADER();
  data->rdh.nCount = DWORD(list.Count);
  data->rdh.nRgnSize = DWORD(size_t(list.Count) * sizeof(RECT));
  data->rdh.rcBound = {bounds.Left, bounds.Top, bounds.Right, bounds.Bottom};
  RECT* rects = data->Buffer;
  for (int32_t i = 0; i < list.Count; ++i) {
    const base::TRect& r = list.Items[size_t(i)];
    rects[i] = {r.Left, r.Top, r.Right, r.Bottom};
  }
  return ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
}

int32_t StrLen(const char* text) {
  int32_t n = 0;
  while (text != nullptr && text[n] != 0) ++n;
  return n;
}

}  // namespace zel::app
