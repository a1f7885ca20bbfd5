#pragma once
// The keys that name generated text pictures ("Text: " with everything to
// render, "VectTxt2: " for the outlines alone), their escaping, and small
// conversions between text-object parameters and text.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ColorTypes.h"
#include "base/Streams.h"
#include "imaging/kxTextProducer2.h"

namespace zel::base {
class TIniIdentList;
}

namespace zel::imaging {

inline constexpr char16_t TextKeyPrefix[] = u"Text: ";
inline constexpr char16_t VectTextKeyPrefix[] = u"VectTxt2: ";

std::u16string BoolToText(bool b);
std::u16string FloatToText6(double x);
// A double quote, the lines joined by "^&", a double quote.
std::u16string LinesToText(const std::vector<std::u16string>& lines);
void TextToLines(const std::u16string& text, std::vector<std::u16string>& lines);
std::u16string FontStyleToText(uint8_t style);
uint8_t TextToFontStyle(const std::u16string& text);
uint8_t ReadFontStyle(base::TIniIdentList* section, const std::u16string& key);
int32_t SplitCommaList(const std::u16string& text, std::vector<std::u16string>& list);
int32_t ParseIndexSet(const std::u16string& text, std::vector<bool>& flags, int32_t high);
// $00RRGGBB to red, green, blue.
void ColorToTripleBytes(uint32_t color, uint8_t out[3]);

void MakeTextKey(const std::vector<std::u16string>& lines, const TTextParams& params, std::u16string& key);
// A scale that is not finite and positive reads as 1.
void ParseTextKey(const std::u16string& key, std::vector<std::u16string>& lines, TTextParams& params);
void ParseTextKeyOffsets(const std::u16string& key, TPointF& offset);
void MakeVectTextKey(const std::vector<std::u16string>& lines, const base::TFontParams& font, std::u16string& key);
void ParseVectTextKey(const std::u16string& key, std::vector<std::u16string>& lines, base::TFontParams& font);
std::u16string TextKeyToVectTextKey(const std::u16string& key);
void TextParamsToFontParams(const TTextParams& params, base::TFontParams& font);
// The saved outlines of the key's lines in its font at 72 points.
base::TOwned<base::TMemoryStream> CreateVectTextStream(const std::u16string& key);

std::vector<std::u16string> EscapeKeyText(const std::vector<std::u16string>& lines);
std::u16string UnescapeKeyText(const std::u16string& text);

}  // namespace zel::imaging
