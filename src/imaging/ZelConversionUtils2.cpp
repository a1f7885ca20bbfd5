/*
 * Packs the parameters and lines of a text into one string key and unpacks them again. Both kinds
 * of key are a prefix followed by fields parted by ":", with the quoted text last, so a parser
 * cuts a fixed number of fields and lets the final one keep colons of its own. Reading is lenient:
 * missing or unreadable fields leave the caller's value or take a fallback, and none of the key
 * parsers reports failure. TextKeyToVectTextKey reduces the full key to the outline key, from
 * which CreateVectTextStream makes the outlines.
 */
#include "imaging/ZelConversionUtils2.h"

#include <cmath>

#include "base/kxIniUtils.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "imaging/kxGlyphCache.h"
#include "imaging/winTextElement.h"

namespace zel::imaging {

namespace {

// The fields after the prefix, cut at ":"; the last one takes the rest.
std::vector<std::u16string> Fields(const std::u16string& body, size_t count) {
  std::vector<std::u16string> out;
  size_t at = 0;
  // Stops one short of count, so "a:b:c:d" cut into 3 fields gives "a", "b" and "c:d". Fewer
  // colons give fewer fields, which is why callers test the size before each index.
  while (out.size() + 1 < count) {
    const size_t colon = body.find(u':', at);
    if (colon == std::u16string::npos) break;
    out.push_back(body.substr(at, colon - at));
    at = colon + 1;
  }
  if (at <= body.size()) out.push_back(body.substr(at));
  return out;
}

bool ReadFloat(const std::u16string& text, double& v) { return base::TryStrToFloatW(text, v) == 0; }
bool ReadInt(const std::u16string& text, int32_t& v) { return base::TryStrToIntW(text, v) == 0; }

// A key that lacks the prefix is taken whole, unlike in the "Text: " parsers, which drop six
// characters without looking at them.
std::u16string Body(const std::u16string& key, const char16_t* prefix) {
  const std::u16string p = prefix;
  return key.compare(0, p.size(), p) == 0 ? key.substr(p.size()) : key;
}

}  // namespace

std::u16string BoolToText(bool b) { return b ? u"1" : u"0"; }

std::u16string FloatToText6(double x) { return base::FloatToStrDigitsW(x, 6); }

// No lines at all and one empty line both give a bare pair of quotes.
std::u16string LinesToText(const std::vector<std::u16string>& lines) {
  std::u16string out = u"\"";
  for (size_t i = 0; i < lines.size(); ++i) {
    if (i > 0) out += u"^&";
    out += lines[i];
  }
  return out + u"\"";
}

// Appends to lines without clearing them, so a caller that wants only this text must pass an empty
// list.
void TextToLines(const std::u16string& text, std::vector<std::u16string>& lines) {
  std::u16string t = text;
  // A text of one character is left as it is, so a lone quote counts as content.
  if (t.size() > 1) {
    if (t.front() == u'"') t.erase(0, 1);
    if (!t.empty() && t.back() == u'"') t.pop_back();
  }
  // An empty text becomes one blank, so the result has at least one line and that line is not
  // empty.
  if (t.empty()) t = u" ";
  size_t at = 0;
  while (true) {
    const size_t cut = t.find(u"^&", at);
    if (cut == std::u16string::npos) break;
    lines.push_back(t.substr(at, cut - at));
    // Skips both characters of the mark. Two marks in a row give an empty line: "a^&^&b" becomes
    // "a", "" and "b".
    at = cut + 2;
  }
  lines.push_back(t.substr(at));
}

std::u16string FontStyleToText(uint8_t style) { return StyleBitsToWords(style); }

// Reads at most four comma-separated words. Blanks before a word are skipped, but the word must
// then match exactly, including case; an unknown one adds no bit. "Bold, Italic" sets both bits.
uint8_t TextToFontStyle(const std::u16string& text) {
  uint8_t style = 0;
  size_t at = 0;
  for (int n = 0; n < 4 && at <= text.size(); ++n) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    const size_t comma = text.find(u',', at);
    const std::u16string word = text.substr(at, comma == std::u16string::npos ? std::u16string::npos : comma - at);
    if (word == u"Bold") style |= base::fsBold;
    else if (word == u"Italic") style |= base::fsItalic;
    else if (word == u"Underline") style |= base::fsUnderline;
    else if (word == u"StrikeOut") style |= base::fsStrikeOut;
    if (comma == std::u16string::npos) break;
    at = comma + 1;
  }
  return style;
}

// Joins the values read for the key with commas, so TextToFontStyle stays the one place that knows
// the words. The count is capped at the four slots of the array.
uint8_t ReadFontStyle(base::TIniIdentList* section, const std::u16string& key) {
  std::u16string words[4];
  const int32_t n = base::IniReadStrings(section, key, words);
  std::u16string joined;
  for (int32_t i = 0; i < std::min(n, 4); ++i) joined += (i ? u"," : u"") + words[i];
  return TextToFontStyle(joined);
}

// Replaces the list and returns its length. Empty text gives no items, while a trailing comma
// gives an empty last one: "a, b," yields "a", "b" and "". Blanks are dropped only in front of an
// item.
int32_t SplitCommaList(const std::u16string& text, std::vector<std::u16string>& list) {
  list.clear();
  if (text.empty()) return 0;
  size_t at = 0;
  while (true) {
    while (at < text.size() && (text[at] == u' ' || text[at] == u'\t')) ++at;
    const size_t comma = text.find(u',', at);
    list.push_back(text.substr(at, comma == std::u16string::npos ? std::u16string::npos : comma - at));
    if (comma == std::u16string::npos) break;
    at = comma + 1;
  }
  return int32_t(list.size());
}

// The result is the number of items listed, not of flags set. With high = 4, "1, 3, 9" sets flags
// 1 and 3 and returns 3, because 9 is out of range.
int32_t ParseIndexSet(const std::u16string& text, std::vector<bool>& flags, int32_t high) {
  flags.assign(size_t(std::max(0, high + 1)), false);
  std::vector<std::u16string> items;
  const int32_t n = SplitCommaList(text, items);
  for (const std::u16string& item : items) {
    int32_t v = 0;
    if (ReadInt(item, v) && v >= 0 && v <= high) flags[size_t(v)] = true;
  }
  return n;
}

void ColorToTripleBytes(uint32_t color, uint8_t out[3]) {
  out[0] = uint8_t(color >> 16);
  out[1] = uint8_t(color >> 8);
  out[2] = uint8_t(color);
}

// Writes twelve fields in the order the parsers index them: 0 font name, 1 scale, 2 and 3 offset,
// 4 style, 5 alignment, 6 line spacing, 7 to 10 colour bytes, 11 quoted lines. A change here must
// be made in the parsers and in TextKeyToVectTextKey too.
void MakeTextKey(const std::vector<std::u16string>& lines, const TTextParams& p, std::u16string& key) {
  key = TextKeyPrefix;
  key += p.FontName + u":" + FloatToText6(p.Scale) + u":" + FloatToText6(p.Offset.x) + u":" +
         FloatToText6(p.Offset.y) + u":" + FontStyleToText(p.Style) + u":" + base::IntToStrW(p.Alignment) + u":" +
         base::FloatToStrDigitsW(double(p.LineSpacing), 2) + u":";
  // The colour goes out lowest byte first: 0x00FF8040 is written as 64:128:255:0.
  for (int shift : {0, 8, 16, 24}) key += base::IntToStrW(int32_t((p.Color >> shift) & 0xFF)) + u":";
  key += LinesToText(lines);
}

// The 6 is the length of "Text: ", and the min keeps substr from throwing on a shorter key. A
// missing field leaves p as the caller filled it; a number that is present but unreadable takes
// its value from DefaultTextParams.
void ParseTextKey(const std::u16string& key, std::vector<std::u16string>& lines, TTextParams& p) {
  const std::vector<std::u16string> f = Fields(key.substr(std::min<size_t>(6, key.size())), 12);
  const TTextParams& d = DefaultTextParams;
  double v = 0;
  int32_t i = 0;
  if (f.size() > 0) p.FontName = f[0];
  if (f.size() > 1) p.Scale = ReadFloat(f[1], v) && std::isfinite(v) && v > 0 ? v : d.Scale;
  if (f.size() > 2) p.Offset.x = ReadFloat(f[2], v) ? float(v) : d.Offset.x;
  if (f.size() > 3) p.Offset.y = ReadFloat(f[3], v) ? float(v) : d.Offset.y;
  if (f.size() > 4) p.Style = TextToFontStyle(f[4]);
  if (f.size() > 5) p.Alignment = ReadInt(f[5], i) ? uint8_t(i) : d.Alignment;
  if (f.size() > 6) p.LineSpacing = ReadInt(f[6], i) ? i : d.LineSpacing;
  for (size_t c = 0; c < 4; ++c)
    if (f.size() > 7 + c) {
      const uint32_t byte = ReadInt(f[7 + c], i) ? uint32_t(uint8_t(i)) : ((d.Color >> (8 * c)) & 0xFF);
      // Replaces one byte and keeps the other three, so a key that ends amid the colour fields
      // changes only the bytes it holds. For c = 1 and byte 0x80 it clears 0xFF00 and puts in
      // 0x8000.
      p.Color = (p.Color & ~(0xFFu << (8 * c))) | (byte << (8 * c));
    }
  if (f.size() > 11) TextToLines(f[11], lines);
}

// Here a missing or unreadable offset is 0, not the default, and whatever the caller had in offset
// is overwritten.
void ParseTextKeyOffsets(const std::u16string& key, TPointF& offset) {
  const std::vector<std::u16string> f = Fields(key.substr(std::min<size_t>(6, key.size())), 12);
  double v = 0;
  offset.x = f.size() > 2 && ReadFloat(f[2], v) ? float(v) : 0;
  offset.y = f.size() > 3 && ReadFloat(f[3], v) ? float(v) : 0;
}

void MakeVectTextKey(const std::vector<std::u16string>& lines, const base::TFontParams& font, std::u16string& key) {
  key = VectTextKeyPrefix;
  key += font.Name + u":" + FontStyleToText(font.Style) + u":" + LinesToText(lines);
}

void ParseVectTextKey(const std::u16string& key, std::vector<std::u16string>& lines, base::TFontParams& font) {
  const std::vector<std::u16string> f = Fields(Body(key, VectTextKeyPrefix), 3);
  if (f.size() > 0) font.Name = f[0];
  if (f.size() > 1) font.Style = TextToFontStyle(f[1]);
  if (f.size() > 2) TextToLines(f[2], lines);
}

// Copies fields 0, 4 and 11 as raw text, quotes included, without decoding them. Keys that differ
// only in scale, offset, alignment, spacing or colour therefore give the same outline key.
std::u16string TextKeyToVectTextKey(const std::u16string& key) {
  const std::vector<std::u16string> f = Fields(key.substr(std::min<size_t>(6, key.size())), 12);
  std::u16string out = VectTextKeyPrefix;
  out += (f.size() > 0 ? f[0] : u"") + u":" + (f.size() > 4 ? f[4] : u"") + u":" + (f.size() > 11 ? f[11] : u"");
  return out;
}

void TextParamsToFontParams(const TTextParams& params, base::TFontParams& font) {
  font = DefaultVectorFontParams;
  font.Name = params.FontName;
  font.Style = params.Style;
}

base::TOwned<base::TMemoryStream> CreateVectTextStream(const std::u16string& key) {
  // Starting from the defaults matters: the key supplies only name and style, so the other font
  // settings come from here.
  base::TFontParams font = DefaultVectorFontParams;
  std::vector<std::u16string> lines;
  ParseVectTextKey(key, lines, font);
  auto text = CreateCachedVectorText(font, lines);
  auto stream = base::MakeOwned<base::TMemoryStream>();
  text->SaveToStream(stream.get());
  return stream;
}

// Wraps each run of capitals in "<" and ">" and doubles literal angle brackets, so texts that
// differ only in case stay different even when keys are compared without case. "Hello ABc" becomes
// "<H>ello <AB>c", and "a<B" becomes "a<<<B>".
std::vector<std::u16string> EscapeKeyText(const std::vector<std::u16string>& lines) {
  std::vector<std::u16string> out;
  for (const std::u16string& line : lines) {
    std::u16string e;
    bool in = false;
    for (char16_t c : line) {
      if (c == u'<' || c == u'>') {
        // An open run is closed before the doubled bracket; otherwise the bracket would be read
        // back as part of the run.
        if (in) e += u'>';
        e += c;
        e += c;
        in = false;
      } else if (base::LowerCaseW(std::u16string(1, c))[0] != c) {
        if (!in) e += u'<';
        e += c;
        in = true;
      } else {
        if (in) e += u'>';
        e += c;
        in = false;
      }
    }
    if (in) e += u'>';
    out.push_back(e);
  }
  return out;
}

// Undoes EscapeKeyText for one line. The doubled "<" is tested before the single one, so "a<<<B>"
// reads as a literal "<" and then the run "B".
std::u16string UnescapeKeyText(const std::u16string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    if (text[i] == u'<' && i + 1 < text.size() && text[i + 1] == u'<') {
      out += u'<';
      i += 2;
    } else if (text[i] == u'<') {
      // A run that is never closed extends to the end of the text.
      const size_t close = text.find(u'>', i + 1);
      out += text.substr(i + 1, close == std::u16string::npos ? std::u16string::npos : close - i - 1);
      i = close == std::u16string::npos ? text.size() : close + 1;
    } else if (text[i] == u'>' && i + 1 < text.size() && text[i + 1] == u'>') {
      out += u'>';
      i += 2;
    } else {
      out += text[i++];
    }
  }
  return out;
}

}  // namespace zel::imaging
