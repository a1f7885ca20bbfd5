// Fonts, metrics and the context wrapper of the framework.
#include <gtest/gtest.h>

#include "app/winContextWrapper.h"
#include "app/winFontUtils.h"
#include "app/winGDIApi.h"
#include "base/qzExceptions.h"

namespace zel::test {
namespace {

using namespace app;
using namespace platform;

TEST(FontUtils, FontHandlesAtTheScreenResolution) {
  int32_t x = 0, y = 0;
  GetScreenDPI(x, y);
  EXPECT_EQ(y, 96);
  HFONT f = CreateFontHandle(u"Arial", 96, base::fsBold | base::fsItalic, 12);
  LOGFONTW lf;
  ASSERT_TRUE(GetLogFont(f, lf));
  // 12 points at 96 dpi are 12 * 96 / 72 = 16 pixels. The minus sign asks for the character height
  // without internal leading.
  EXPECT_EQ(lf.lfHeight, -16);
  EXPECT_EQ(lf.lfWeight, FW_BOLD);
  EXPECT_EQ(lf.lfItalic, 1);
  EXPECT_EQ(lf.lfQuality, PROOF_QUALITY);
  base::TFontParams back;
  // The way back reverses the sum, 16 * 72 / 96 = 12, and turns weight and italic into style bits
  // again.
  LogFontToFontParams(lf, 96, back);
  EXPECT_EQ(back.Name, u"Arial");
  EXPECT_FLOAT_EQ(back.Size, 12);
  EXPECT_EQ(back.Style, base::fsBold | base::fsItalic);
  DeleteObject(f);
  // A name of 32 characters or more is matched whole (it used to be refused,
  // and its text vanished); reading a font back keeps 32.
  const std::u16string longName = u"Liberation Sans" + std::u16string(25, u' ');
  HFONT longFont = CreateFontHandle(longName, 96, 0, 10);
  ASSERT_NE(longFont, nullptr);
  ASSERT_TRUE(GetLogFont(longFont, lf));
  // 15 characters plus 25 spaces make 40, and the font object keeps them all.
  EXPECT_EQ(lf.lfFaceName.size(), 40u);
  LogFontToFontParams(lf, 96, back);
  // Only the conversion to font parameters cuts the name, from 40 to 32 characters.
  EXPECT_EQ(back.Name.size(), 32u);
  DeleteObject(longFont);
}

TEST(FontUtils, TheDefaultFontAndTheClassicColours) {
  base::TFontParams font;
  GetDefaultFontParams(font);
  EXPECT_EQ(font.Name, u"Tahoma");
  EXPECT_FLOAT_EQ(font.Size, 8.25f);
  EXPECT_EQ(font.Style, 0);
  EXPECT_EQ(font.Color, (base::TColorTriple{0, 0, 0}));
  EXPECT_EQ(font.Background, (base::TColorTriple{200, 208, 212}));
  EXPECT_FALSE(font.Transparent);
  LOGFONTW lf;
  // No message font can be had here, so the default checked above does not depend on one.
  EXPECT_FALSE(GDIApi->GetMessageFont(lf));
}

TEST(FontUtils, MeasureTextWithOverhangs) {
  HDC dc = GetDC({});
  HFONT italic = CreateFontHandle(u"Times New Roman", 96, base::fsItalic, 48);
  HGDIOBJ old = SelectObject(dc, italic);
  TTextMeasure m;
  // The start index counts from 1, so start 1 and count 2 cover the whole text.
  MeasureText(dc, u"af", 1, m, 2);
  SIZE size;
  GetTextExtentPoint32W(dc, u"af", 2, &size);
  EXPECT_LT(m.LastC, 0);
  // Only overhangs widen Width. With an extent of 40, A = 2 and C = -5 it is 40 + 5 - 0 = 45; with
  // A = -3 it would be 48.
  EXPECT_EQ(m.Width, size.cx - m.LastC - std::min(m.FirstA, 0));
  // InnerWidth subtracts A whatever its sign, so the same 40, 2 and -5 give 43: the inked part
  // without the leading gap.
  EXPECT_EQ(m.InnerWidth, size.cx - m.FirstA - m.LastC);
  // No characters give no width, but the height still comes from the selected font.
  MeasureText(dc, u"af", 1, m, 0);
  EXPECT_EQ(m.Width, 0);
  EXPECT_GT(m.Height, 0);
  EXPECT_EQ(m.Height, m.Ascent + m.Descent);
  // Start 2 leaves one character, so a count of 5 is reduced to 1 and the result must match the
  // extent of "f" alone.
  MeasureText(dc, u"af", 2, m, 5);  // the count is cut at the end
  GetTextExtentPoint32W(dc, u"f", 1, &size);
  EXPECT_EQ(m.InnerWidth, size.cx - m.FirstA - m.LastC);
  // The old font is selected back first, because a font must not be deleted while a context still
  // uses it.
  SelectObject(dc, old);
  DeleteObject(italic);
  ReleaseDC({}, dc);
}

TEST(FontUtils, RegionsAndRectangleLists) {
  base::TRectList list;
  list.Add(base::Rect(0, 0, 5, 5));
  list.Add(base::Rect(10, 0, 12, 3));
  HRGN region = CreateRegionFromRectList(list, base::Rect(0, 0, 12, 5));
  ASSERT_NE(region, nullptr);
  base::TRectList back;
  // The two rectangles do not touch, so they must come back as two and not as one bounding box.
  ASSERT_TRUE(RegionToRectList(region, base::Rect(0, 0, 12, 5), back));
  ASSERT_EQ(back.Count, 2);
  EXPECT_EQ(back.Items[1].Left, 10);
  DeleteObject(region);
  // An empty list gives a null handle instead of an empty region, so callers have to expect null.
  EXPECT_EQ(CreateRegionFromRectList(base::TRectList(), base::Rect(0, 0, 1, 1)), nullptr);
  EXPECT_EQ(StrLen("abc"), 3);
  EXPECT_EQ(StrLen(""), 0);
}

TEST(ContextWrapper, KeepsItsFontAcrossNestedDrawing) {
  auto w = base::MakeOwned<TWinContextWrapper>();
  EXPECT_EQ(w->Font().Name, u"Tahoma");
  HDC dc = GetDC({});
  w->BeginDraw(dc);
  // Nested calls are allowed for the same context, and each needs its own EndDraw.
  w->BeginDraw(dc);
  int32_t a = 0, d = 0, h = 0;
  w->GetFontMetrics(a, d, h);
  EXPECT_EQ(h, a + d);
  HDC other = GetDC({});
  // The refused call must not deepen the nesting: two EndDraw calls are still enough below and a
  // third throws.
  EXPECT_THROW(w->BeginDraw(other), base::EAbort);
  // A colour change keeps the font handle; a size change makes a new one.
  HFONT before = w->FontHandle();
  base::TFontParams font = w->Font();
  font.Color = {1, 2, 3};
  w->SetFont(font);
  EXPECT_EQ(w->FontHandle(), before);
  EXPECT_EQ(w->Font().Color, (base::TColorTriple{1, 2, 3}));
  font.Size = 20;
  w->SetFont(font);
  EXPECT_NE(w->FontHandle(), before);
  w->EndDraw();
  w->EndDraw();
  EXPECT_THROW(w->EndDraw(), base::EAbort);
  // Metrics are measured on the context being drawn to, so they are refused once the drawing has
  // ended.
  EXPECT_THROW(w->GetFontMetrics(a, d, h), base::EAbort);
  ReleaseDC({}, other);
  ReleaseDC({}, dc);
}

TEST(GDIApi, RightToLeftStretchesGetNegativeAdvances) {
  HDC dc = GetDC({});
  HFONT f = CreateFontHandle(u"Arial", 96, 0, 24);
  HGDIOBJ old = SelectObject(dc, f);
  std::vector<int32_t> advances, positions;
  // A Latin letter, two Hebrew letters and another Latin letter, so the direction changes twice
  // within four characters.
  const std::u16string text = u"a\u05E9\u05DCb";
  ASSERT_TRUE(GDIApi->GetGlyphPlacement(dc, text, advances, positions, 4, 1));
  EXPECT_GT(advances[0], 0);
  // The two advances are added because the stretch as a whole runs leftwards.
  EXPECT_LT(advances[1] + advances[2], 0);
  EXPECT_GT(advances[3], 0);
  int32_t ascent = 0, descent = 0;
  const int32_t height = GDIApi->GetTextMetrics(dc, ascent, descent);
  EXPECT_EQ(height, ascent + descent);
  EXPECT_GT(GDIApi->GetTextWidth(dc, u"abc"), 0);
  // Nine is more than the four characters of the text, so the call reports failure.
  EXPECT_FALSE(GDIApi->GetGlyphPlacement(dc, text, advances, positions, 9, 1));
  SelectObject(dc, old);
  DeleteObject(f);
  ReleaseDC({}, dc);
}

}  // namespace
}  // namespace zel::test
