// The "Text: " and "VectTxt2: " keys and their escaping.
#include <gtest/gtest.h>

#include <cmath>

#include "imaging/ZelConversionUtils2.h"
#include "imaging/kxGlyphCache.h"

namespace zel::test {
namespace {

using namespace imaging;

TEST(TextKeys, MakeAndParseRoundTrip) {
  TTextParams p = DefaultTextParams;
  p.Style = base::fsBold | base::fsItalic;
  p.Color = 0xFF102030;
  std::u16string key;
  MakeTextKey({u"A", u"b"}, p, key);
  // After the font name come the scale, both offsets, the styles and the alignment. The colour's
  // bytes stand last before the text, lowest first: 48, 32, 16, 255. Lines are joined by "^&"
  // inside the quotes.
  EXPECT_EQ(key, u"Text: Arial:1:0:0:Bold,Italic:1:0:48:32:16:255:\"A^&b\"");
  TTextParams back;
  std::vector<std::u16string> lines;
  ParseTextKey(key, lines, back);
  EXPECT_EQ(back.FontName, u"Arial");
  EXPECT_EQ(back.Scale, 1.0);
  EXPECT_EQ(back.Style, p.Style);
  EXPECT_EQ(back.Alignment, 1);
  EXPECT_EQ(back.Color, 0xFF102030u);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"A", u"b"}));
  // Unreadable numbers take the defaults; a scale that is not finite and
  // positive reads as 1; lines may hold ":".
  lines.clear();
  ParseTextKey(u"Text: Tahoma:x:1.5:y::z:2:300:0:0:0:\"a:b\"", lines, back);
  EXPECT_EQ(back.Scale, 1.0);
  EXPECT_FLOAT_EQ(back.Offset.x, 1.5f);
  EXPECT_EQ(back.Offset.y, 0);
  EXPECT_EQ(back.Alignment, 1);
  EXPECT_EQ(back.Color & 0xFF, 44u);  // 300 stored as a byte
  EXPECT_EQ(lines.back(), u"a:b");
  // The last value exceeds the range of a double, so it counts as not finite.
  for (const char16_t* scale : {u"-2", u"0", u"inf", u"nan", u"1e400"}) {
    ParseTextKey(u"Text: A:" + std::u16string(scale) + u":0:0::1:0:1:1:1:1:\"x\"", lines, back);
    EXPECT_EQ(back.Scale, 1.0);
  }
  // Only font, styles and text survive, so keys differing just in scale, offset, alignment or
  // colour lead to the same vector text key.
  EXPECT_EQ(TextKeyToVectTextKey(key), u"VectTxt2: Arial:Bold,Italic:\"A^&b\"");
  TPointF offset;
  // The key may end right after the offsets.
  ParseTextKeyOffsets(u"Text: A:1:2.5:-3:", offset);
  EXPECT_FLOAT_EQ(offset.x, 2.5f);
  EXPECT_FLOAT_EQ(offset.y, -3);
}

TEST(TextKeys, VectTextKeysAndLines) {
  base::TFontParams font;
  std::vector<std::u16string> lines;
  ParseVectTextKey(u"VectTxt2: Tahoma:Underline:\"\"", lines, font);
  EXPECT_EQ(font.Name, u"Tahoma");
  EXPECT_EQ(font.Style, base::fsUnderline);
  // Empty text still yields one line, holding a space.
  EXPECT_EQ(lines, (std::vector<std::u16string>{u" "}));
  lines.clear();
  // A "^" without "&" is ordinary text and does not split the line.
  TextToLines(u"\"a^b^&c\"", lines);
  EXPECT_EQ(lines, (std::vector<std::u16string>{u"a^b", u"c"}));
  // Blanks and tabs around names are ignored, and Underline, the fifth entry, is not in the
  // result.
  EXPECT_EQ(TextToFontStyle(u" Bold,\tStrikeOut,bold,Italic,Underline"), base::fsBold | base::fsStrikeOut | base::fsItalic);
  std::vector<bool> flags;
  // The flags cover indices 0 to 4. The unreadable "x" and the 9 beyond the limit mark nothing.
  EXPECT_EQ(ParseIndexSet(u"1, 3,x,9", flags, 4), 4);
  EXPECT_EQ(flags, (std::vector<bool>{false, true, false, true, false}));
  uint8_t rgb[3];
  ColorToTripleBytes(0x102030, rgb);
  EXPECT_EQ(rgb[0], 0x10);
  EXPECT_EQ(rgb[2], 0x30);
}

TEST(TextKeys, EscapingKeepsLetterCaseApart) {
  auto e = EscapeKeyText({u"aBC<d", u"X>"});
  // A run of capitals is wrapped in "<" and ">", while a literal bracket is doubled. Keys
  // differing only in case thus stay distinct even where case is ignored.
  EXPECT_EQ(e[0], u"a<BC><<d");
  EXPECT_EQ(e[1], u"<X>>>");
  EXPECT_EQ(UnescapeKeyText(e[0]), u"aBC<d");
  EXPECT_EQ(UnescapeKeyText(e[1]), u"X>");
}

TEST(TextKeys, AVectTextStreamLoadsBack) {
  auto stream = CreateVectTextStream(u"VectTxt2: Arial::\"Hi^&there\"");
  ASSERT_TRUE(stream);
  auto text = LoadCachedVectorText(stream.get(), nullptr, nullptr);
  EXPECT_EQ(text->LineCount, 2);
  EXPECT_EQ(text->GlyphCount(1), 5);
  // The key carries no size; the glyphs are made at 72.
  EXPECT_EQ(text->Lines[0][0].Size, 72);
}

}  // namespace
}  // namespace zel::test
