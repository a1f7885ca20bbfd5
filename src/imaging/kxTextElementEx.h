#pragma once
// The text element that hands out its glyphs in visual order, and the glyph
// records the vector text shares.
#include <cstdint>
#include <string>

#include "imaging/kxTextElement.h"

namespace zel::imaging {

struct TVectorFontMetrics {
  int32_t Ascent = 0;
  int32_t Descent = 0;
  float UnderlinePosition = 0;  // negative below the baseline
  float UnderlineThickness = 0;
  float StrikeOutPosition = 0;  // above the baseline
  float StrikeOutThickness = 0;
};

struct TGlyphID {
  std::u16string FontSpec;  // name ":" style words
  uint16_t GlyphIndex = 0;
  float FontSize = 0;  // points
};

struct TGlyphMetrics {
  int32_t A = 0, B = 0, C = 0;
  int32_t Advance = 0;
  int32_t Ascent = 0, Descent = 0, Height = 0;
  int32_t PenX = 0;  // within its line, in visual order
};

struct TGlyphInfo {
  TGlyphID ID;
  TGlyphMetrics Metrics;
};

class TTextElementEx : public TTextElement {
 public:
  using TTextElement::TTextElement;
  virtual int32_t GlyphCount() = 0;
  virtual void GetGlyph(int32_t index, TGlyphInfo& out) = 0;
};

}  // namespace zel::imaging
