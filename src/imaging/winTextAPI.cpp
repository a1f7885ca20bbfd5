/*
 * Finds the UTF-16 code units a font covers and reads the ABC widths of a slice of glyph indices,
 * both through GDI. The two hook pointers stay null until TextAPIInit binds them, so a caller has
 * to test them first.
 */
#include "imaging/winTextAPI.h"

#include "app/winFontUtils.h"
#include "base/qzExceptions.h"

namespace zel::imaging {

using namespace platform;

TFontCoverageProc FontCoverageHook = nullptr;
TGlyphABCWidthsProc GlyphABCWidthsHook = nullptr;

void BuildFontCoverage(const base::TFontParams& font, TBitSet& set) {
  set.SetSize(65536);
  HFONT handle = app::CreateFontFromParams(font);
  if (handle == nullptr) return;
  HDC dc = GetDC({});
  HGDIOBJ old = SelectObject(dc, handle);
  // Called without a buffer for the size, then again to fill it. GLYPHSET already contains one
  // WCRANGE, so the smallest valid size is that much less.
  const DWORD bytes = GetFontUnicodeRanges(dc, nullptr);
  if (bytes >= sizeof(GLYPHSET) - sizeof(WCRANGE)) {
    std::vector<uint8_t> buffer(bytes);
    auto* glyphs = reinterpret_cast<GLYPHSET*>(buffer.data());
    if (GetFontUnicodeRanges(dc, glyphs) == bytes) {
      const WCRANGE* ranges = glyphs->ranges;
      for (DWORD r = 0; r < glyphs->cRanges; ++r)
        for (uint32_t c = ranges[r].wcLow; c < uint32_t(ranges[r].wcLow) + ranges[r].cGlyphs && c < 0x10000; ++c) {
          if (set.Get(int32_t(c))) base::AssertFail("   \u0443\u0436\u0435   ");
          set.Put(int32_t(c), true);
        }
    }
  }
  // A font must not be deleted while it is selected, so the old one goes back first.
  SelectObject(dc, old);
  ReleaseDC({}, dc);
  DeleteObject(handle);
}

bool GetGlyphABCWidths(HDC dc, const std::vector<uint16_t>& glyphs, int32_t first, int32_t count,
                       std::vector<ABC>& out) {
  // Summed in 64 bits, so a large first plus count cannot overflow past the test.
  if (first < 0 || count < 0 || int64_t(first) + count > int64_t(glyphs.size()))
    throw base::ERangeError("Range check error", base::TExceptionRecord());
  out.assign(size_t(count), ABC());
  if (count == 0) return true;
  return GetCharABCWidthsI(dc, 0, uint32_t(count), glyphs.data() + first, out.data());
}

void TextAPIInit() {
  FontCoverageHook = BuildFontCoverage;
  GlyphABCWidthsHook = GetGlyphABCWidths;
}

}  // namespace zel::imaging
