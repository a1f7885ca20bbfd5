#pragma once
// The drawing interface's own small types and constants, shaped after the
// Windows text and drawing calls the framework and the text layout were
// designed for, so that the code above reads the same. Written here from what
// that code needs.
#include <cstdint>
#include <string>

#include "platform/win/WinTypes.h"

namespace zel::platform {

using DWORD = uint32_t;
using WORD = uint16_t;
using COLORREF = uint32_t;  // $00BBGGRR

constexpr COLORREF RGB(uint8_t r, uint8_t g, uint8_t b) {
  return COLORREF(r) | (COLORREF(g) << 8) | (COLORREF(b) << 16);
}

// Handles: every drawing object is one kind of TGdiObject; nil is none.
struct TGdiObject;
struct TGdiDC;
using HGDIOBJ = TGdiObject*;
using HFONT = TGdiObject*;
using HBITMAP = TGdiObject*;
using HBRUSH = TGdiObject*;
using HRGN = TGdiObject*;
using HDC = TGdiDC*;

inline constexpr DWORD GDI_ERROR = 0xFFFFFFFFu;

// ---- fonts ----

inline constexpr int32_t FW_NORMAL = 400;
inline constexpr int32_t FW_BOLD = 700;
inline constexpr uint8_t DEFAULT_CHARSET = 1;
inline constexpr uint8_t ANSI_CHARSET = 0;
inline constexpr uint8_t PROOF_QUALITY = 2;

struct LOGFONTW {
  int32_t lfHeight = 0;  // negative: the em in pixels; positive: the cell height
  int32_t lfWidth = 0;
  int32_t lfEscapement = 0;
  int32_t lfOrientation = 0;
  int32_t lfWeight = 0;
  uint8_t lfItalic = 0;
  uint8_t lfUnderline = 0;
  uint8_t lfStrikeOut = 0;
  uint8_t lfCharSet = DEFAULT_CHARSET;
  uint8_t lfOutPrecision = 0;
  uint8_t lfClipPrecision = 0;
  uint8_t lfQuality = 0;
  uint8_t lfPitchAndFamily = 0;
  // Matched whole, however long (the system's own field held 31 characters).
  std::u16string lfFaceName;
};

// tmPitchAndFamily bits. TMPF_FIXED_PITCH is set for variable-pitch fonts.
inline constexpr uint8_t TMPF_FIXED_PITCH = 1;
inline constexpr uint8_t TMPF_VECTOR = 2;
inline constexpr uint8_t TMPF_TRUETYPE = 4;

struct TEXTMETRICW {
  int32_t tmHeight = 0;
  int32_t tmAscent = 0;
  int32_t tmDescent = 0;
  int32_t tmInternalLeading = 0;
  int32_t tmExternalLeading = 0;
  int32_t tmAveCharWidth = 0;
  int32_t tmMaxCharWidth = 0;
  int32_t tmWeight = 0;
  int32_t tmOverhang = 0;
  int32_t tmDigitizedAspectX = 96;
  int32_t tmDigitizedAspectY = 96;
  char16_t tmFirstChar = 0;
  char16_t tmLastChar = 0;
  char16_t tmDefaultChar = 0;
  char16_t tmBreakChar = 0;
  uint8_t tmItalic = 0;
  uint8_t tmUnderlined = 0;
  uint8_t tmStruckOut = 0;
  uint8_t tmPitchAndFamily = 0;
  uint8_t tmCharSet = 0;
};
using TEXTMETRICA = TEXTMETRICW;

// The outline metrics the layout reads; the size the call reports is this
// record's.
struct OUTLINETEXTMETRIC {
  uint32_t otmSize = 0;
  TEXTMETRICW otmTextMetrics;
  uint32_t otmEMSquare = 0;
  int32_t otmAscent = 0;
  int32_t otmDescent = 0;
  uint32_t otmLineGap = 0;
  RECT otmrcFontBox;
  uint32_t otmsStrikeoutSize = 0;
  int32_t otmsStrikeoutPosition = 0;
  int32_t otmsUnderscoreSize = 0;
  int32_t otmsUnderscorePosition = 0;
};

// ---- character placement ----

inline constexpr DWORD GCP_DBCS = 0x0001;
inline constexpr DWORD GCP_REORDER = 0x0002;
inline constexpr DWORD GCP_USEKERNING = 0x0008;
inline constexpr DWORD GCP_GLYPHSHAPE = 0x0010;
inline constexpr DWORD GCP_LIGATE = 0x0020;
inline constexpr DWORD GCP_DIACRITIC = 0x0100;
inline constexpr DWORD GCP_ERROR = 0x8000;
inline constexpr DWORD GCP_CLASSIN = 0x80000;
inline constexpr DWORD GCP_MAXEXTENT = 0x100000;

inline constexpr uint8_t GCPCLASS_LATIN = 1;
inline constexpr uint8_t GCPCLASS_HEBREW = 2;  // every right-to-left glyph

// Per-character arrays (lpOutString, lpOrder, lpCaretPos) hold the count of
// characters; per-glyph arrays (lpDx, lpClass, lpGlyphs) hold nGlyphs entries,
// the capacity given on input. A text that needs more glyphs fails.
struct GCP_RESULTSW {
  DWORD lStructSize = 36;
  char16_t* lpOutString = nullptr;
  uint32_t* lpOrder = nullptr;   // each character's first glyph, in visual positions
  int32_t* lpDx = nullptr;       // whole-pixel advances of the glyphs
  int32_t* lpCaretPos = nullptr;
  char* lpClass = nullptr;       // per glyph: 2 right-to-left, 1 otherwise
  uint16_t* lpGlyphs = nullptr;  // in visual order
  uint32_t nGlyphs = 0;
  int32_t nMaxFit = 0;
};

inline constexpr DWORD GGI_MARK_NONEXISTING_GLYPHS = 1;

struct ABC {
  int32_t abcA = 0;
  uint32_t abcB = 0;
  int32_t abcC = 0;
};

// ---- glyph outlines ----

inline constexpr uint32_t GGO_METRICS = 0;
inline constexpr uint32_t GGO_NATIVE = 2;
inline constexpr uint32_t GGO_BEZIER = 3;
inline constexpr uint32_t GGO_GLYPH_INDEX = 0x80;
inline constexpr uint32_t GGO_UNHINTED = 0x100;

inline constexpr uint32_t TT_POLYGON_TYPE = 24;
inline constexpr uint16_t TT_PRIM_LINE = 1;
inline constexpr uint16_t TT_PRIM_QSPLINE = 2;
inline constexpr uint16_t TT_PRIM_CSPLINE = 3;

// 16.16: as a 32-bit value, the fraction in the low word.
struct FIXED {
  uint16_t fract;
  int16_t value;
};
struct MAT2 {
  FIXED eM11{}, eM12{}, eM21{}, eM22{};
};
struct POINTFX {
  FIXED x{}, y{};
};
struct TTPOLYGONHEADER {
  DWORD cb = 0;
  DWORD dwType = 0;
  POINTFX pfxStart;
};
struct TTPOLYCURVE {
  uint16_t wType = 0;
  uint16_t cpfx = 0;
  POINTFX apfx[1];
};
static_assert(sizeof(TTPOLYGONHEADER) == 16);
static_assert(sizeof(POINTFX) == 8);

struct GLYPHMETRICS {
  uint32_t gmBlackBoxX = 0;
  uint32_t gmBlackBoxY = 0;
  POINT gmptGlyphOrigin;
  int16_t gmCellIncX = 0;
  int16_t gmCellIncY = 0;
};

constexpr FIXED FixedFromInt(int16_t v) { return FIXED{0, v}; }
inline int32_t FixedToValue(FIXED f) { return int32_t(uint32_t(uint16_t(f.value)) << 16 | f.fract); }

// ---- coverage ----

struct WCRANGE {
  char16_t wcLow = 0;
  uint16_t cGlyphs = 0;
};
struct GLYPHSET {
  DWORD cbThis = 0;
  DWORD flAccel = 0;
  DWORD cGlyphsSupported = 0;
  DWORD cRanges = 0;
  WCRANGE ranges[1];
};

// ---- device contexts, bitmaps, drawing ----

inline constexpr int TRANSPARENT = 1;
inline constexpr int OPAQUE = 2;

inline constexpr uint32_t ETO_OPAQUE = 2;
inline constexpr uint32_t ETO_CLIPPED = 4;
inline constexpr uint32_t ETO_GLYPH_INDEX = 16;

struct BITMAPINFOHEADER {
  uint32_t biSize = 40;
  int32_t biWidth = 0;
  int32_t biHeight = 0;  // negative: top row first
  uint16_t biPlanes = 1;
  uint16_t biBitCount = 0;
  uint32_t biCompression = 0;
  uint32_t biSizeImage = 0;
  int32_t biXPelsPerMeter = 0;
  int32_t biYPelsPerMeter = 0;
  uint32_t biClrUsed = 0;
  uint32_t biClrImportant = 0;
};

// ---- regions ----

inline constexpr DWORD RDH_RECTANGLES = 1;
struct RGNDATAHEADER {
  DWORD dwSize = 32;
  DWORD iType = RDH_RECTANGLES;
  DWORD nCount = 0;
  DWORD nRgnSize = 0;
  RECT rcBound;
};
struct RGNDATA {
  RGNDATAHEADER rdh;
  RECT Buffer[1];
};
static_assert(sizeof(RGNDATAHEADER) == 32);

// ---- system colours ----

enum : int {
  COLOR_SCROLLBAR = 0,
  COLOR_BACKGROUND = 1,
  COLOR_ACTIVECAPTION = 2,
  COLOR_INACTIVECAPTION = 3,
  COLOR_MENU = 4,
  COLOR_WINDOW = 5,
  COLOR_WINDOWFRAME = 6,
  COLOR_MENUTEXT = 7,
  COLOR_WINDOWTEXT = 8,
  COLOR_CAPTIONTEXT = 9,
  COLOR_ACTIVEBORDER = 10,
  COLOR_INACTIVEBORDER = 11,
  COLOR_APPWORKSPACE = 12,
  COLOR_HIGHLIGHT = 13,
  COLOR_HIGHLIGHTTEXT = 14,
  COLOR_BTNFACE = 15,
  COLOR_BTNSHADOW = 16,
  COLOR_GRAYTEXT = 17,
  COLOR_BTNTEXT = 18,
  COLOR_INACTIVECAPTIONTEXT = 19,
  COLOR_BTNHIGHLIGHT = 20,
  COLOR_3DDKSHADOW = 21,
  COLOR_3DLIGHT = 22,
  COLOR_INFOTEXT = 23,
  COLOR_INFOBK = 24,
  COLOR_HOTLIGHT = 26,
  COLOR_GRADIENTACTIVECAPTION = 27,
  COLOR_GRADIENTINACTIVECAPTION = 28,
  COLOR_MENUHILIGHT = 29,
  COLOR_MENUBAR = 30,
};

}  // namespace zel::platform
