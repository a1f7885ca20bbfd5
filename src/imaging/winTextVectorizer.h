#pragma once
// The platform vectorizer: text elements for the lines of a vector text, font
// metrics, and a glyph's outline as a path, read from the outline call under
// one lock around one shared screen context.
#include <cstddef>
#include <cstdint>
#include <string>

#include "imaging/kxTextVectorizer.h"
#include "imaging/winTextElement.h"

namespace zel::imaging {

class TWinVectorizer : public TVectorizer {
 public:
  base::TOwned<TTextElementEx> CreateTextElement(const base::TFontParams& font, const std::u16string& text) override;
  bool GetGlyphPath(const TGlyphID& glyph, TPath& path) override;
  void GetFontMetrics(const base::TFontParams& font, TVectorFontMetrics& out) override;
  bool IsTrueTypeFont(const base::TFontParams& font) override;
};

base::TOwned<TVectorizer> CreateWinVectorizer();
// The name before the first ":", then up to four style words.
void ParseFontSpec(const std::u16string& fontKey, base::TFontParams& font);
void VectorizerFontFilter(void* vectorizer, const std::u16string& text, int32_t start, int32_t count,
                          const base::TFontParams& font, bool realFont, bool& accept);
// An empty path when the outline cannot be read.
void GetGlyphOutlinePath(platform::HDC dc, uint16_t glyph, platform::GLYPHMETRICS& metrics, TPath& path);
void ParseGlyphOutline(const uint8_t* buffer, size_t size, TPath& path);

void WinVectorizerInit();
void WinVectorizerDone();

}  // namespace zel::imaging
