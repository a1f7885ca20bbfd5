#pragma once
// The two text calls older systems lacked, bound at start-up: the coverage of
// a font and the ABC widths of glyphs.
#include <cstdint>
#include <vector>

#include "base/ColorTypes.h"
#include "imaging/kxBitUtils.h"
#include "platform/gdi/Gdi.h"

namespace zel::imaging {

using TFontCoverageProc = void (*)(const base::TFontParams& font, TBitSet& set);
using TGlyphABCWidthsProc = bool (*)(platform::HDC dc, const std::vector<uint16_t>& glyphs, int32_t first,
                                     int32_t count, std::vector<platform::ABC>& out);
extern TFontCoverageProc FontCoverageHook;
extern TGlyphABCWidthsProc GlyphABCWidthsHook;

// The set sized to 65536 bits, every code unit of the font's ranges set.
void BuildFontCoverage(const base::TFontParams& font, TBitSet& set);
// A negative first or count, or a count past the array, is a range error.
bool GetGlyphABCWidths(platform::HDC dc, const std::vector<uint16_t>& glyphs, int32_t first, int32_t count,
                       std::vector<platform::ABC>& out);
void TextAPIInit();

}  // namespace zel::imaging
