/*
 * Reads font metrics and glyph outlines from GDI and builds text elements for vector text,
 * accepting real runs in TrueType fonts and letting placeholder runs through. The metric, font
 * type and outline queries share one screen context, and a TSharedFont holds its lock for as long
 * as a font is selected there. WinVectorizerInit has to run before these queries because it makes
 * both the context and the lock. An outline goes from the GDI buffer through ParseGlyphOutline
 * into a TPath.
 */
#include "imaging/winTextVectorizer.h"

#include <cstring>
#include <vector>

#include "app/winFontUtils.h"
#include "base/qzExceptions.h"
#include "base/qzThreads2.h"
#include "imaging/ZelConversionUtils2.h"

namespace zel::imaging {

using namespace platform;

namespace {

HDC gSharedScreenDC = nullptr;
base::TSafeCriticalSection* gSharedOutlineLock = nullptr;

// The shared context with a font selected, under the lock.
class TSharedFont {
 public:
  // The lock is held from here until destruction, even when no font could be made, so check
  // Valid() before using the context.
  explicit TSharedFont(const base::TFontParams& font) {
    gSharedOutlineLock->Enter();
    FFont = app::CreateFontFromParams(font);
    if (FFont) FOld = SelectObject(gSharedScreenDC, FFont);
  }
  ~TSharedFont() {
    if (FFont) {
      // GDI does not delete a font that is still selected, so the old one goes back first.
      SelectObject(gSharedScreenDC, FOld);
      DeleteObject(FFont);
    }
    gSharedOutlineLock->Leave();
  }
  TSharedFont(const TSharedFont&) = delete;
  TSharedFont& operator=(const TSharedFont&) = delete;
  bool Valid() const { return FFont != nullptr; }

 private:
  HFONT FFont = nullptr;
  HGDIOBJ FOld = nullptr;
};

HDC VectorizerGetDC(void*) { return GetDC({}); }
void VectorizerReleaseDC(void*, HDC dc) { ReleaseDC({}, dc); }

// Reads a 16.16 fixed-point number as one little-endian integer: 0x00018000 is 98304, and 98304 /
// 65536 gives 1.5.
float Fixed(const uint8_t* p) {
  int32_t v;
  std::memcpy(&v, p, 4);
  return float(v / 65536.0);
}

}  // namespace

// "Arial:Bold:x" gives the name "Arial" and the style of "Bold"; text after a second colon is
// ignored. Size is left for the caller to set.
void ParseFontSpec(const std::u16string& fontKey, base::TFontParams& font) {
  const size_t colon = fontKey.find(u':');
  font.Name = fontKey.substr(0, colon);
  font.Style = 0;
  if (colon == std::u16string::npos) return;
  const std::u16string words = fontKey.substr(colon + 1);
  font.Style = TextToFontStyle(words.substr(0, words.find(u':')));
}

// Walks the contours, each a 16-byte header with its start point followed by curve records of 4
// bytes plus 8 per point.
void ParseGlyphOutline(const uint8_t* buffer, size_t size, TPath& path) {
  size_t at = 0;
  while (size - at >= 16 && at < size) {
    uint32_t cb = 0, type = 0;
    std::memcpy(&cb, buffer + at, 4);
    std::memcpy(&type, buffer + at + 4, 4);
    if (type != TT_POLYGON_TYPE) base::AssertFail("GetGlyphOutline: don't exist HeaderType");
    // A record cut short or claiming more than is left ends the outline.
    if (cb < 16 || cb > size - at) break;
    AddPathPoint(path, Fixed(buffer + at + 8), Fixed(buffer + at + 12), pcMoveTo);
    size_t p = at + 16;
    const size_t end = at + cb;
    while (end - p >= 12) {
      uint16_t kind = 0, n = 0;
      std::memcpy(&kind, buffer + p, 2);
      std::memcpy(&n, buffer + p + 2, 2);
      // A curve record that overruns its contour ends that contour alone; the next one is still
      // found through cb.
      if (4 + 8 * size_t(n) > end - p) break;
      const uint8_t* pts = buffer + p + 4;
      auto x = [&](size_t i) { return Fixed(pts + 8 * i); };
      auto y = [&](size_t i) { return Fixed(pts + 8 * i + 4); };
      if (kind == TT_PRIM_LINE) {
        for (size_t i = 0; i < n; ++i) AddPathPoint(path, x(i), y(i), pcLineTo);
      } else if (kind == TT_PRIM_QSPLINE) {
        // All points but the last are control points, and the curve passes through the midpoint of
        // two neighbouring ones. Controls A, B and end C become A, mid(A, B), B, C, which is two
        // quadratic segments.
        for (size_t i = 0; i + 1 < n; ++i) {
          AddPathPoint(path, x(i), y(i), pcQuadTo);
          if (i + 2 == n) AddPathPoint(path, x(i + 1), y(i + 1), pcQuadTo);
          else AddPathPoint(path, (x(i) + x(i + 1)) / 2, (y(i) + y(i + 1)) / 2, pcQuadTo);
        }
      } else if (kind == TT_PRIM_CSPLINE) {
        // A cubic segment takes three points, so an incomplete group at the end is dropped: 7
        // points add 6.
        for (size_t i = 0; i < size_t(n / 3) * 3; ++i) AddPathPoint(path, x(i), y(i), pcCubicTo);
      }
      p += 4 + 8 * size_t(n);
    }
    at += cb;
  }
}

void GetGlyphOutlinePath(HDC dc, uint16_t glyph, GLYPHMETRICS& metrics, TPath& path) {
  path.Count = 0;
  try {
    MAT2 m;
    m.eM11 = FixedFromInt(1);
    // Mirrors y, so the path has y growing downwards.
    m.eM22 = FixedFromInt(-1);
    const uint32_t format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
    const DWORD n = GetGlyphOutlineW(dc, glyph, format, &metrics, 0, nullptr, &m);
    if (n == GDI_ERROR || n == 0) return;
    // Twice the reported size, rounded up to a multiple of 4: n = 5 gives 12 bytes, enough for the
    // 10 offered to the second call.
    std::vector<uint8_t> buffer((size_t(n) * 2 + 3) / 4 * 4, 0);
    const DWORD got = GetGlyphOutlineW(dc, glyph, format, &metrics, 2 * n, buffer.data(), &m);
    if (got == GDI_ERROR || got > buffer.size()) return;
    ParseGlyphOutline(buffer.data(), got, path);
  } catch (const std::exception&) {
    // Drops the points added before the exception, so no partial outline is returned.
    path.Count = 0;
  }
}

base::TOwned<TTextElementEx> TWinVectorizer::CreateTextElement(const base::TFontParams& font,
                                                               const std::u16string& text) {
  auto element = base::MakeOwned<TWinTextElement>(font, 0);
  element->DCProvider = {VectorizerGetDC, VectorizerReleaseDC, this};
  // The TrueType filter applies just while the text is inserted; the element then gets its earlier
  // filter back, while the context provider stays.
  const TRunCallback previous = element->FontFilter;
  element->FontFilter = {VectorizerFontFilter, this};
  element->InsertText(1, text, 1, int32_t(text.size()));
  element->FontFilter = previous;
  return element;
}

bool TWinVectorizer::GetGlyphPath(const TGlyphID& glyph, TPath& path) {
  base::TFontParams font;
  ParseFontSpec(glyph.FontSpec, font);
  font.Size = glyph.FontSize;
  TSharedFont shared(font);
  GLYPHMETRICS metrics;
  path.Count = 0;
  if (shared.Valid()) GetGlyphOutlinePath(gSharedScreenDC, glyph.GlyphIndex, metrics, path);
  // True even when the font or outline could not be had; the path is then empty.
  return true;
}

void TWinVectorizer::GetFontMetrics(const base::TFontParams& font, TVectorFontMetrics& out) {
  out = TVectorFontMetrics();
  TSharedFont shared(font);
  if (!shared.Valid()) return;
  OUTLINETEXTMETRIC otm;
  if (GetOutlineTextMetricsA(gSharedScreenDC, sizeof(otm), &otm) != 0) {
    out.Ascent = otm.otmTextMetrics.tmAscent;
    out.Descent = otm.otmTextMetrics.tmDescent;
    out.UnderlinePosition = float(otm.otmsUnderscorePosition);
    out.UnderlineThickness = float(otm.otmsUnderscoreSize);
    out.StrikeOutPosition = float(otm.otmsStrikeoutPosition);
    out.StrikeOutThickness = float(otm.otmsStrikeoutSize);
  } else {
    // Fonts without outline metrics still give ascent and descent; the underline and strikeout
    // values keep their defaults.
    TEXTMETRICW tm;
    if (GetTextMetricsA(gSharedScreenDC, &tm)) {
      out.Ascent = tm.tmAscent;
      out.Descent = tm.tmDescent;
    }
  }
}

bool TWinVectorizer::IsTrueTypeFont(const base::TFontParams& font) {
  TSharedFont shared(font);
  TEXTMETRICW tm;
  return shared.Valid() && GetTextMetricsA(gSharedScreenDC, &tm) && (tm.tmPitchAndFamily & TMPF_TRUETYPE) != 0;
}

base::TOwned<TVectorizer> CreateWinVectorizer() { return base::MakeOwned<TWinVectorizer>(); }

void VectorizerFontFilter(void* vectorizer, const std::u16string&, int32_t, int32_t, const base::TFontParams& font,
                          bool realFont, bool& accept) {
  accept = realFont ? static_cast<TWinVectorizer*>(vectorizer)->IsTrueTypeFont(font) : true;
}

void WinVectorizerInit() {
  VectorizerFactory = CreateWinVectorizer;
  if (gSharedScreenDC == nullptr) gSharedScreenDC = GetDC({});
  if (gSharedOutlineLock == nullptr) gSharedOutlineLock = new base::TSafeCriticalSection();
}

// No TSharedFont may be alive or made after this, as it uses the lock and the context freed here.
void WinVectorizerDone() {
  VectorizerFactory = NoVectorizer;
  if (gSharedScreenDC != nullptr) ReleaseDC({}, gSharedScreenDC);
  gSharedScreenDC = nullptr;
  base::TObj::Free(gSharedOutlineLock);
  gSharedOutlineLock = nullptr;
}

}  // namespace zel::imaging
