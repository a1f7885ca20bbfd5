#pragma once
// Fonts, text metrics, character placement, glyph outlines and drawing into
// memory bitmaps, shaped after the Windows drawing interface, on FreeType,
// HarfBuzz, fontconfig and ICU.
//
// A font is a fontconfig match of its face name (through one table of the
// common Windows names first), weight (700 or 400) and slant, at the pixel em
// given by its height. Every FreeType and fontconfig call runs under one
// process-wide lock; HarfBuzz shapes with immutable fonts outside it. Device
// contexts belong to one thread at a time; fonts may be shared.
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/gdi/GdiTypes.h"

namespace zel::platform {

// ---- set-up ----

// Makes the fontconfig file the one every later match uses (tests pin their
// fonts with it). False when it cannot be read; the current set stays.
bool GdiUseFontConfig(const std::string& file);
// The family the font's face came from ("Liberation Sans"); empty for none.
std::u16string GdiFontFamily(HFONT font);
// True when the face name finds its own family: a name of the table whose
// family is installed, or a name fontconfig has. A name that would only get
// the substitute answers false.
bool GdiFontInstalled(std::u16string_view faceName);

// ---- objects ----

HFONT CreateFontIndirectW(const LOGFONTW& font);
HBRUSH CreateSolidBrush(COLORREF color);
// 24 or 32 bits per pixel; the pixels (zero) belong to the bitmap.
HBITMAP CreateDIBSection(HDC dc, const BITMAPINFOHEADER& header, void** bits);
// False for nil or an object still selected into a context.
bool DeleteObject(HGDIOBJ object);
// The object it replaces; nil when the object cannot be selected.
HGDIOBJ SelectObject(HDC dc, HGDIOBJ object);
bool GetLogFont(HFONT font, LOGFONTW& out);

// The screen's context (drawing on it does nothing); each call a new one.
HDC GetDC(HWND window);
int ReleaseDC(HWND window, HDC dc);
HDC CreateCompatibleDC(HDC dc);
bool DeleteDC(HDC dc);
int GetDeviceCaps(HDC dc, int index);

COLORREF SetTextColor(HDC dc, COLORREF color);
COLORREF SetBkColor(HDC dc, COLORREF color);
int SetBkMode(HDC dc, int mode);

// ---- metrics ----

bool GetTextMetricsW(HDC dc, TEXTMETRICW* metrics);
bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics);
// The size of the record, 0 when the font has no outlines or size is too small.
uint32_t GetOutlineTextMetricsA(HDC dc, uint32_t size, OUTLINETEXTMETRIC* metrics);
// The bytes the set needs; filled when the buffer is given.
DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* set);

// ---- placement ----

// Levels and order from the bidirectional algorithm (with GCP_REORDER), each
// directional run shaped on its own, glyphs in visual order; 0 on failure,
// else the extent (width in the low word, height in the high word).
DWORD GetCharacterPlacementW(HDC dc, const char16_t* text, int count, int maxExtent, GCP_RESULTSW* results,
                             DWORD flags);
DWORD GetGlyphIndicesW(HDC dc, const char16_t* text, int count, uint16_t* glyphs, DWORD flags);
// Unhinted widths; glyphs nil means the indices first .. first + count - 1.
bool GetCharABCWidthsI(HDC dc, uint32_t first, uint32_t count, const uint16_t* glyphs, ABC* widths);
bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths);
bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size);
bool GetTextExtentExPointW(HDC dc, const char16_t* text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size);

// ---- outlines ----

// GGO_METRICS or GGO_BEZIER (with GGO_GLYPH_INDEX, GGO_UNHINTED); without a
// buffer the bytes needed; else the bytes written; GDI_ERROR on failure.
DWORD GetGlyphOutlineW(HDC dc, uint32_t glyph, uint32_t format, GLYPHMETRICS* metrics, DWORD size, void* buffer,
                       const MAT2* matrix);

// ---- drawing ----

// Draws with the selected font at (x, y), the top of the cell, into the
// context's bitmap; glyph indices with ETO_GLYPH_INDEX.
bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char16_t* text, uint32_t count,
                 const int* dx);
int FillRect(HDC dc, const RECT* rect, HBRUSH brush);
// The pixel of the selected bitmap as $00BBGGRR (alpha in the high byte for
// 32 bits); GDI_ERROR outside it.
COLORREF GetPixel(HDC dc, int x, int y);

// ---- regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom);
HRGN ExtCreateRegion(const void* transform, DWORD size, const RGNDATA* data);
// The bytes the data needs; 0 when the buffer is given and too small.
DWORD GetRegionData(HRGN region, DWORD size, RGNDATA* data);

// ---- system colours ----

// The classic scheme: Linux has no system colours to read.
COLORREF GetSysColor(int index);

}  // namespace zel::platform
