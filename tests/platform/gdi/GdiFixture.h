#pragma once
// Fonts and contexts of the drawing stand-in's tests.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace zel::test {

inline platform::HFONT MakeFont(const std::u16string& name, int em, bool bold = false, bool italic = false) {
  platform::LOGFONTW lf;
  lf.lfHeight = -em;
  lf.lfWeight = bold ? platform::FW_BOLD : 0;
  lf.lfItalic = italic ? 1 : 0;
  lf.lfFaceName = name;
  return platform::CreateFontIndirectW(lf);
}

// A screen context with a font selected, both freed with it.
class TFontDC {
 public:
  TFontDC(const std::u16string& name, int em, bool bold = false, bool italic = false)
      : Font(MakeFont(name, em, bold, italic)), DC(platform::GetDC({})) {
    Old = platform::SelectObject(DC, Font);
  }
  ~TFontDC() {
    platform::SelectObject(DC, Old);
    platform::ReleaseDC({}, DC);
    platform::DeleteObject(Font);
  }
  TFontDC(const TFontDC&) = delete;
  TFontDC& operator=(const TFontDC&) = delete;

  platform::HFONT Font;
  platform::HDC DC;
  platform::HGDIOBJ Old = nullptr;
};

// The placement of a text with every array, glyph room as the text layout gives it.
struct TPlacement {
  std::vector<uint32_t> Order;
  std::vector<int32_t> Dx, Caret;
  std::vector<char> Class;
  std::vector<uint16_t> Glyphs;
  uint32_t GlyphCount = 0;
  uint32_t Result = 0;
};

inline TPlacement Place(platform::HDC dc, const std::u16string& text, uint32_t flags) {
  TPlacement p;
  const size_t n = text.size(), room = n * 3 / 2 + 16;
  p.Order.assign(n, 0);
  p.Caret.assign(n, 0);
  p.Dx.assign(room, 0);
  p.Class.assign(room, 0);
  p.Glyphs.assign(room, 0);
  platform::GCP_RESULTSW r;
  r.lpOrder = p.Order.data();
  r.lpDx = p.Dx.data();
  r.lpCaretPos = p.Caret.data();
  r.lpClass = p.Class.data();
  r.lpGlyphs = p.Glyphs.data();
  r.nGlyphs = uint32_t(room);
  p.Result = platform::GetCharacterPlacementW(dc, text.data(), int(n), 0, &r, flags);
  p.GlyphCount = r.nGlyphs;
  p.Dx.resize(p.GlyphCount);
  p.Class.resize(p.GlyphCount);
  p.Glyphs.resize(p.GlyphCount);
  return p;
}

}  // namespace zel::test
