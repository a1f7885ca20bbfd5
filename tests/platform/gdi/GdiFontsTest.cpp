// Fonts of the drawing stand-in: the face table, metrics, coverage and the
// placeholder face.
#include <gtest/gtest.h>

#include <vector>

#include "platform/gdi/GdiFixture.h"

namespace zel::test {
namespace {

using namespace platform;

// Tells which family a requested name ends up with. The font is not selected into a context here,
// so it can be deleted at once.
std::u16string FamilyOf(const std::u16string& name, bool bold = false, bool italic = false) {
  HFONT f = MakeFont(name, 16, bold, italic);
  std::u16string family = GdiFontFamily(f);
  DeleteObject(f);
  return family;
}

// The left name is asked for, the right one is the family that must be found. The pairs also show
// that case does not matter (ARIAL) and that a real family name stands for itself.
TEST(GdiFonts, TheFaceTableComesBeforeFontconfig) {
  const struct {
    const char16_t* Name;
    const char16_t* Family;
  } cases[] = {
      {u"Arial", u"Liberation Sans"},         {u"ARIAL", u"Liberation Sans"},
      {u"Times New Roman", u"Liberation Serif"}, {u"Courier New", u"Liberation Mono"},
      {u"Tahoma", u"DejaVu Sans"},            {u"MS Sans Serif", u"DejaVu Sans"},
      {u"Microsoft Sans Serif", u"DejaVu Sans"}, {u"Mangal", u"Noto Sans Devanagari"},
      {u"Latha", u"Noto Sans Tamil"},         {u"Kartika", u"Noto Sans Malayalam"},
      {u"Sylfaen", u"Noto Sans Armenian"},    {u"Ms Gothic", u"Droid Sans Fallback"},
      {u"Wingdings", u"DejaVu Sans"},         {u"Liberation Serif", u"Liberation Serif"},
  };
  // The message shows the first three characters of the name, narrowed to bytes; the names in the
  // table are ASCII and longer than that.
  for (const auto& c : cases) EXPECT_EQ(FamilyOf(c.Name), c.Family) << std::string(c.Name, c.Name + 3);
}

TEST(GdiFonts, AMissingFontTakesTheSubstituteAndNeverFails) {
  // The empty name gives the fallback family, and the unknown names below are compared with it.
  const std::u16string substitute = FamilyOf(u"");
  EXPECT_EQ(substitute, u"DejaVu Sans");
  EXPECT_EQ(FamilyOf(u"NoSuchFont"), substitute);
  // Longer than the system's own field: matched whole, not refused.
  const std::u16string longName(40, u'x');
  HFONT f = MakeFont(longName, 16);
  ASSERT_NE(f, nullptr);
  EXPECT_EQ(GdiFontFamily(f), substitute);
  LOGFONTW back;
  ASSERT_TRUE(GetLogFont(f, back));
  // The name comes back uncut, all 40 characters.
  EXPECT_EQ(back.lfFaceName, longName);
  DeleteObject(f);
  EXPECT_TRUE(GdiFontInstalled(u"Arial"));
  EXPECT_TRUE(GdiFontInstalled(u"Mangal"));
  // Creating a font by this name works through the substitute, but that does not make the name an
  // installed one.
  EXPECT_FALSE(GdiFontInstalled(u"NoSuchFont"));
  EXPECT_FALSE(GdiFontInstalled(longName));
}

TEST(GdiFonts, MetricsComeFromTheDesignUnitsAtTheEm) {
  TFontDC arial(u"Arial", 16);
  TEXTMETRICW tm;
  ASSERT_TRUE(GetTextMetricsW(arial.DC, &tm));
  // Liberation Sans: 2048 units, Windows ascent 1854, descent 434.
  EXPECT_EQ(tm.tmAscent, 14);
  // Ascent and descent are rounded one by one: 1854 × 16 / 2048 = 14.48 gives 14, and 434 × 16 /
  // 2048 = 3.39 gives 3. The height is their sum, 17; rounding the sum of the design units
  // (17.875) would give 18.
  EXPECT_EQ(tm.tmDescent, 3);
  EXPECT_EQ(tm.tmHeight, 17);
  // In the Windows API a set TMPF_FIXED_PITCH bit means variable pitch, in spite of its name.
  EXPECT_EQ(tm.tmPitchAndFamily & (TMPF_FIXED_PITCH | TMPF_TRUETYPE), TMPF_FIXED_PITCH | TMPF_TRUETYPE);
  EXPECT_EQ(tm.tmDefaultChar, 0x1F);
  TFontDC big(u"Arial", 96);
  ASSERT_TRUE(GetTextMetricsW(big.DC, &tm));
  EXPECT_EQ(tm.tmAscent, 87);  // 1854 × 96 / 2048 = 86.9
  // 434 × 96 / 2048 = 20.3.
  EXPECT_EQ(tm.tmDescent, 20);
  // A fixed-pitch face clears the variable-pitch bit.
  TFontDC mono(u"Courier New", 16);
  ASSERT_TRUE(GetTextMetricsW(mono.DC, &tm));
  EXPECT_EQ(tm.tmPitchAndFamily & TMPF_FIXED_PITCH, 0);
  OUTLINETEXTMETRIC otm;
  ASSERT_EQ(GetOutlineTextMetricsA(big.DC, sizeof(otm), &otm), sizeof(otm));
  // Positions are measured upwards from the baseline: the underscore lies below it, the strikeout
  // above.
  EXPECT_LT(otm.otmsUnderscorePosition, 0);
  EXPECT_GT(otm.otmsUnderscoreSize, 0);
  EXPECT_GT(otm.otmsStrikeoutPosition, 0);
  EXPECT_EQ(otm.otmTextMetrics.tmAscent, 87);
}

TEST(GdiFonts, SyntheticBoldAndObliqueWhereTheFaceLacksThem) {
  // Arial has real bold and italic faces; the Malayalam face only a regular one.
  TFontDC regular(u"Kartika", 48), bold(u"Kartika", 48, true), realBold(u"Arial", 48, true);
  uint16_t g = 0;
  ASSERT_EQ(GetGlyphIndicesW(regular.DC, u"\u0D15", 1, &g, 0), 1u);
  // Glyph 0 would mean that the face lacks the letter, and the widths below would compare two
  // missing-character boxes.
  ASSERT_NE(g, 0);
  ABC a, b;
  ASSERT_TRUE(GetCharABCWidthsI(regular.DC, 0, 1, &g, &a));
  // The same index serves both contexts, because the synthetic bold is made from the regular
  // face's glyphs.
  ASSERT_TRUE(GetCharABCWidthsI(bold.DC, 0, 1, &g, &b));
  EXPECT_EQ(b.abcA + int(b.abcB) + b.abcC, a.abcA + int(a.abcB) + a.abcC + 2);  // 48 / 24 more
  EXPECT_GT(b.abcB, a.abcB);
  TEXTMETRICW tm;
  GetTextMetricsW(realBold.DC, &tm);
  EXPECT_EQ(tm.tmWeight, FW_BOLD);
  // Oblique leans right: the top of a tall glyph moves right.
  TFontDC upright(u"Mangal", 48), leaning(u"Mangal", 48, false, true);
  GLYPHMETRICS m1, m2;
  uint16_t ka = 0;
  GetGlyphIndicesW(upright.DC, u"\u0915", 1, &ka, 0);
  ASSERT_NE(GetGlyphOutlineW(upright.DC, ka, GGO_METRICS | GGO_GLYPH_INDEX, &m1, 0, nullptr, nullptr), GDI_ERROR);
  ASSERT_NE(GetGlyphOutlineW(leaning.DC, ka, GGO_METRICS | GGO_GLYPH_INDEX, &m2, 0, nullptr, nullptr), GDI_ERROR);
  // The slant spreads the ink sideways, so the box around it gets wider.
  EXPECT_GT(m2.gmBlackBoxX, m1.gmBlackBoxX);
}

TEST(GdiFonts, CoverageIsTheBasicPlaneOfTheCharset) {
  TFontDC arial(u"Arial", 16);
  // Without a buffer the call returns the size needed, which covers the header and the ranges.
  DWORD bytes = GetFontUnicodeRanges(arial.DC, nullptr);
  ASSERT_GT(bytes, sizeof(GLYPHSET));
  std::vector<uint8_t> buffer(bytes);
  auto* set = reinterpret_cast<GLYPHSET*>(buffer.data());
  ASSERT_EQ(GetFontUnicodeRanges(arial.DC, set), bytes);
  EXPECT_EQ(set->cbThis, bytes);
  auto covered = [&](char32_t c) {
    const WCRANGE* r = set->ranges;
    // A range is wcLow up to but not including wcLow + cGlyphs. The sum is made in 32 bits, so a
    // range that reaches 0xFFFF ends at 0x10000 and does not wrap to 0.
    for (DWORD i = 0; i < set->cRanges; ++i)
      if (c >= r[i].wcLow && c < char32_t(r[i].wcLow) + r[i].cGlyphs) return true;
    return false;
  };
  EXPECT_TRUE(covered(U'A'));
  EXPECT_TRUE(covered(U'\u05E9'));   // Hebrew
  EXPECT_FALSE(covered(U'\u0915'));  // Devanagari
  DWORD total = 0;
  for (DWORD i = 0; i < set->cRanges; ++i) total += set->ranges[i].cGlyphs;
  EXPECT_EQ(total, set->cGlyphsSupported);
  // The placeholder face covers every character but the surrogates.
  TFontDC wingdings(u"Wingdings", 16);
  std::vector<uint8_t> all(GetFontUnicodeRanges(wingdings.DC, nullptr));
  auto* ws = reinterpret_cast<GLYPHSET*>(all.data());
  GetFontUnicodeRanges(wingdings.DC, ws);
  // 65536 less the 2048 surrogates is 63488.
  EXPECT_EQ(ws->cGlyphsSupported, 0x10000u - 0x800u);
}

TEST(GdiFonts, ThePlaceholderFaceDrawsEveryCharacterAsAFrown) {
  TFontDC dejavu(u"DejaVu Sans", 16), wingdings(u"Wingdings", 16);
  uint16_t frown = 0;
  // Glyph indices can be compared between the two contexts because Wingdings resolves to DejaVu
  // Sans.
  GetGlyphIndicesW(dejavu.DC, u"\u2639", 1, &frown, 0);
  ASSERT_NE(frown, 0);
  // Six code units but five characters: the last one is a surrogate pair.
  TPlacement p = Place(wingdings.DC, u"Lab\u0915\U0001F600", GCP_REORDER | GCP_GLYPHSHAPE);
  ASSERT_EQ(p.GlyphCount, 5u);
  for (uint16_t g : p.Glyphs) EXPECT_EQ(g, frown);
  EXPECT_EQ(p.Order[4], p.Order[5]);  // the pair is one character
}

TEST(GdiFonts, MissingCharactersAndTheDefaultCharacterGiveGlyphZero) {
  TFontDC arial(u"Arial", 16);
  // The length is given because the text holds a NUL, which would otherwise end it after three
  // characters.
  TPlacement p = Place(arial.DC, std::u16string(u"a\u0915\u001F\u0000b", 5), GCP_GLYPHSHAPE);
  ASSERT_EQ(p.GlyphCount, 5u);
  EXPECT_NE(p.Glyphs[0], 0);
  EXPECT_EQ(p.Glyphs[1], 0);
  EXPECT_EQ(p.Glyphs[2], 0);
  EXPECT_NE(p.Glyphs[4], 0);
  uint16_t g[2];
  // With this flag a missing character gives 0xFFFF; without it the answer would be glyph 0.
  GetGlyphIndicesW(arial.DC, u"\u0915\u001F", 2, g, GGI_MARK_NONEXISTING_GLYPHS);
  EXPECT_EQ(g[0], 0xFFFF);
  EXPECT_EQ(g[1], 0xFFFF);
}

}  // namespace
}  // namespace zel::test
