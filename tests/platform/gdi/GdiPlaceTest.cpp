// Placement, outlines, widths and drawing of the drawing stand-in.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <thread>

#include "platform/gdi/GdiFixture.h"

namespace zel::test {
namespace {

using namespace platform;

// For text of one direction the visual order equals the logical one, so Order is 0, 1, 2, 3 and
// the carets rise from left to right.
TEST(GdiPlacement, OneDirectionGivesGlyphsInLogicalOrderWithRisingCarets) {
  TFontDC arial(u"Arial", 32);
  TPlacement p = Place(arial.DC, u"Wave", GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE);
  ASSERT_EQ(p.GlyphCount, 4u);
  for (uint32_t i = 0; i < 4; ++i) {
    EXPECT_EQ(p.Order[i], i);
    EXPECT_EQ(p.Class[i], GCPCLASS_LATIN);
    if (i > 0) {
      EXPECT_GT(p.Caret[i], p.Caret[i - 1]);
    }
  }
  // Whole-pixel advances from the unhinted widths, no kerning asked: each
  // advance is A + B + C of its glyph.
  ABC abc[4];
  // The indices come from the placement itself, so the widths belong to the glyphs it chose.
  ASSERT_TRUE(GetCharABCWidthsI(arial.DC, 0, 4, p.Glyphs.data(), abc));
  int32_t width = 0;
  for (int i = 0; i < 4; ++i) {
    EXPECT_EQ(p.Dx[i], abc[i].abcA + int(abc[i].abcB) + abc[i].abcC);
    width += p.Dx[i];
  }
  // The low word of the result is the width of the whole text.
  EXPECT_EQ(p.Result & 0xFFFF, uint32_t(width));
}

// Order is indexed by character and gives the glyph's position, while Class is indexed by glyph.
// So the checks on the Hebrew word run through the two arrays in opposite directions.
TEST(GdiPlacement, AHebrewWordInLatinTextRunsRightToLeft) {
  TFontDC arial(u"Arial", 32);
  const std::u16string text = u"ab \u05E9\u05DC\u05D5\u05DD cd";
  TPlacement p = Place(arial.DC, text, GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE);
  ASSERT_EQ(p.GlyphCount, 10u);
  // The four letters take visual positions 6, 5, 4, 3.
  for (int k = 0; k < 4; ++k) {
    // The word is characters 3 to 6: character 3 goes to position 6 and character 6 to position 3.
    EXPECT_EQ(p.Order[size_t(3 + k)], uint32_t(6 - k));
    EXPECT_EQ(p.Class[size_t(6 - k)], GCPCLASS_HEBREW);
  }
  EXPECT_EQ(p.Class[0], GCPCLASS_LATIN);
  // Inside the word each later character starts further left.
  for (int k = 4; k < 7; ++k) EXPECT_LT(p.Caret[size_t(k)], p.Caret[size_t(k - 1)]);
  // Without reordering the text stays in logical order.
  TPlacement flat = Place(arial.DC, text, GCP_GLYPHSHAPE);
  EXPECT_EQ(flat.Order[3], 3u);
}

TEST(GdiPlacement, EmbeddingMarksKeepTheirEntries) {
  TFontDC arial(u"Arial", 32);
  TPlacement p = Place(arial.DC, u"\u202Bab", GCP_REORDER | GCP_GLYPHSHAPE);
  // The mark counts as a character with a glyph of its own, so two letters give three entries.
  ASSERT_EQ(p.GlyphCount, 3u);
  EXPECT_EQ(p.Order[0], 0u);  // the mark first, then the embedded letters in their order
  EXPECT_EQ(p.Order[1], 1u);
  EXPECT_EQ(p.Order[2], 2u);
}

TEST(GdiPlacement, ALigatureMapsTwoCharactersToOneGlyph) {
  TFontDC dejavu(u"DejaVu Sans", 32);
  TPlacement p = Place(dejavu.DC, u"ffi", GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE);
  // Accepts one glyph for "ffi" as well as "ff" followed by "i"; in both cases the first two
  // characters share a glyph.
  ASSERT_LT(p.GlyphCount, 3u);
  EXPECT_EQ(p.Order[0], p.Order[1]);
}

TEST(GdiPlacement, DevanagariShapesWithItsScript) {
  TFontDC mangal(u"Mangal", 32);
  // "ki": the vowel sign is drawn before the consonant.
  TPlacement p = Place(mangal.DC, u"\u0915\u093F", GCP_REORDER | GCP_GLYPHSHAPE | GCP_LIGATE);
  ASSERT_EQ(p.GlyphCount, 2u);
  uint16_t nominal[2];
  GetGlyphIndicesW(mangal.DC, u"\u0915\u093F", 2, nominal, 0);
  // The nominal glyph of the consonant, first in the text, stands second in the line.
  EXPECT_EQ(p.Glyphs[1], nominal[0]);
  EXPECT_EQ(p.Order[0], p.Order[1]);  // one cluster
}

TEST(GdiPlacement, TooLittleGlyphRoomFails) {
  TFontDC arial(u"Arial", 16);
  uint16_t glyphs[2];
  GCP_RESULTSW r;
  r.lpGlyphs = glyphs;
  r.nGlyphs = 2;
  // Three characters do not fit two slots, and the call returns 0 instead of a shortened result.
  EXPECT_EQ(GetCharacterPlacementW(arial.DC, u"abc", 3, 0, &r, GCP_GLYPHSHAPE), 0u);
}

// Parses the records the way the outline reader does.
struct TRecord {
  // The primitive type of the record, or 0 for the starting point taken from the polygon's header.
  uint16_t Type;
  std::vector<std::pair<double, double>> Points;
};
// The data is a chain of polygons. Each has a 16-byte header (its size in bytes, its type, the
// starting point at offsets 8 and 12) and then curve records: a 2-byte type, a 2-byte point count
// and 8 bytes for each point. The result has one list for each polygon, with the starting point as
// its first record.
std::vector<std::vector<TRecord>> ParseOutline(const std::vector<uint8_t>& data) {
  std::vector<std::vector<TRecord>> polygons;
  size_t at = 0;
  // Reads a 16.16 fixed-point number: 0x00018000 becomes 1.5. The bytes are copied out because the
  // data is a plain byte array.
  auto fx = [&](size_t o) {
    int32_t v;
    std::memcpy(&v, &data[o], 4);
    return v / 65536.0;
  };
  while (at + 16 <= data.size()) {
    TTPOLYGONHEADER h;
    std::memcpy(&h, &data[at], 16);
    EXPECT_EQ(h.dwType, TT_POLYGON_TYPE);
    polygons.emplace_back();
    polygons.back().push_back({0, {{fx(at + 8), fx(at + 12)}}});
    size_t p = at + 16;
    // 12 bytes is the smallest record with a point: 4 for type and count, 8 for the point.
    while (p + 12 <= at + h.cb) {
      uint16_t type, n;
      std::memcpy(&type, &data[p], 2);
      std::memcpy(&n, &data[p + 2], 2);
      TRecord r{type, {}};
      for (uint16_t i = 0; i < n; ++i) r.Points.push_back({fx(p + 4 + 8 * i), fx(p + 8 + 8 * i)});
      polygons.back().push_back(r);
      p += 4 + 8 * size_t(n);
    }
    // The next polygon is found by the size in the header, not by where the records stopped.
    at += h.cb;
  }
  // Bytes left over, or a last polygon that claims more than there is, fail the test here.
  EXPECT_EQ(at, data.size());
  return polygons;
}

// Gets a glyph's unhinted cubic outline. The matrix turns y downwards, so points above the
// baseline come out negative. The first call has no buffer and asks for the size.
std::vector<uint8_t> Outline(HDC dc, uint16_t glyph, GLYPHMETRICS& gm) {
  MAT2 m;
  m.eM11 = FixedFromInt(1);
  m.eM22 = FixedFromInt(-1);
  const uint32_t format = GGO_BEZIER | GGO_GLYPH_INDEX | GGO_UNHINTED;
  DWORD n = GetGlyphOutlineW(dc, glyph, format, &gm, 0, nullptr, &m);
  EXPECT_NE(n, GDI_ERROR);
  // GDI_ERROR is a huge unsigned number, so it must not be taken as a size; after a failure the
  // result is empty and the caller goes on.
  std::vector<uint8_t> data(n == GDI_ERROR ? 0 : n);
  if (n > 0 && n != GDI_ERROR) {
    EXPECT_EQ(GetGlyphOutlineW(dc, glyph, format, &gm, 2 * n, data.data(), &m), n);
  }
  return data;
}

TEST(GdiOutline, LinesAndConicsRaisedExactlyToCubics) {
  TFontDC arial(u"Arial", 100);
  uint16_t g[2];
  GetGlyphIndicesW(arial.DC, u"Io", 2, g, 0);
  GLYPHMETRICS gm;
  // "I" is a box of lines, y turned downwards: above the baseline is negative.
  auto box = ParseOutline(Outline(arial.DC, g[0], gm));
  ASSERT_EQ(box.size(), 1u);
  // Starts at 1 because record 0 is the starting point and has no primitive type.
  for (size_t i = 1; i < box[0].size(); ++i) EXPECT_EQ(box[0][i].Type, TT_PRIM_LINE);
  // Starts at the baseline and looks for the smallest y, since up is negative here: 1409 units at
  // 100 pixels give -68.8.
  double top = 0;
  for (auto& r : box[0])
    for (auto& pt : r.Points) top = std::min(top, pt.second);
  EXPECT_NEAR(top, -1409.0 * 100 / 2048, 0.01);  // the cap height of Liberation Sans
  // 569 × 100 / 2048 = 27.8, so the advance is 28 whole pixels.
  EXPECT_EQ(gm.gmCellIncX, int16_t(std::lround(569.0 * 100 / 2048)));
  // "o" is made of conics: every cubic's two controls come from one conic control.
  auto ring = ParseOutline(Outline(arial.DC, g[1], gm));
  // The outer edge and the hole.
  ASSERT_EQ(ring.size(), 2u);
  int cubics = 0;
  for (auto& polygon : ring) {
    // The point the next segment starts from; lines and cubics both have to move it on.
    std::pair<double, double> cur = polygon[0].Points[0];
    for (size_t i = 1; i < polygon.size(); ++i) {
      const TRecord& r = polygon[i];
      if (r.Type == TT_PRIM_LINE) {
        cur = r.Points.back();
        continue;
      }
      ASSERT_EQ(r.Type, TT_PRIM_CSPLINE);
      ASSERT_EQ(r.Points.size() % 3, 0u);
      // The points come in threes: two controls and the end, which is the start of the next cubic.
      for (size_t k = 0; k < r.Points.size(); k += 3) {
        auto c1 = r.Points[k], c2 = r.Points[k + 1], end = r.Points[k + 2];
        // A conic from P to E with control Q becomes a cubic with c1 = (P + 2Q) / 3 and c2 = (E +
        // 2Q) / 3, so both sides must give Q back. With P = 0, Q = 3, E = 9 the controls are 2 and
        // 5, and (6 - 0) / 2 = (15 - 9) / 2 = 3. The tolerance leaves room for the 1/65536 steps
        // of the stored points.
        EXPECT_NEAR((3 * c1.first - cur.first) / 2, (3 * c2.first - end.first) / 2, 1e-4);
        EXPECT_NEAR((3 * c1.second - cur.second) / 2, (3 * c2.second - end.second) / 2, 1e-4);
        cur = end;
        ++cubics;
      }
    }
  }
  // Makes sure that the loop above really met curves; with lines alone it would check nothing.
  EXPECT_GT(cubics, 4);
}

TEST(GdiOutline, ASpaceHasNoOutline) {
  TFontDC arial(u"Arial", 40);
  uint16_t g;
  GetGlyphIndicesW(arial.DC, u" ", 1, &g, 0);
  GLYPHMETRICS gm;
  // Size 0 is a valid answer, different from GDI_ERROR, and the metrics are still filled in.
  EXPECT_TRUE(Outline(arial.DC, g, gm).empty());
  EXPECT_GT(gm.gmCellIncX, 0);
  // A glyph index beyond those of the face is an error, not an empty outline.
  EXPECT_EQ(GetGlyphOutlineW(arial.DC, 60000, GGO_BEZIER | GGO_GLYPH_INDEX, &gm, 0, nullptr, nullptr), GDI_ERROR);
}

TEST(GdiOutline, WidthsFromTheInk) {
  TFontDC italic(u"Times New Roman", 64, false, true);
  ABC abc;
  ASSERT_TRUE(GetCharABCWidthsW(italic.DC, 'f', 'f', &abc));
  EXPECT_LT(abc.abcC, 0);  // the italic f reaches right of its advance, its j left of its pen
  ASSERT_TRUE(GetCharABCWidthsW(italic.DC, 'j', 'j', &abc));
  EXPECT_LT(abc.abcA, 0);
  TFontDC arial(u"Arial", 64);
  ASSERT_TRUE(GetCharABCWidthsW(arial.DC, ' ', ' ', &abc));
  // Without ink there is no left bearing and no black width, so the whole advance is in C.
  EXPECT_EQ(abc.abcA, 0);
  EXPECT_EQ(abc.abcB, 0u);
  EXPECT_GT(abc.abcC, 0);
}

// A context over a 32-bit bitmap whose pixels the tests read directly: pixel (x, y) is Bits[y * w
// + x], without padding.
struct TMemoryDC {
  TMemoryDC(int w, int h, COLORREF fill) : DC(CreateCompatibleDC(nullptr)) {
    BITMAPINFOHEADER bi;
    bi.biWidth = w;
    // A negative height puts the top row first.
    bi.biHeight = -h;
    bi.biBitCount = 32;
    Bitmap = CreateDIBSection(DC, bi, reinterpret_cast<void**>(&Bits));
    Old = SelectObject(DC, Bitmap);
    // Turns a COLORREF (red in the low byte) into the bitmap's order (blue in the low byte):
    // RGB(1, 2, 3) is 0x030201 and becomes 0xFF010203. Alpha starts at 0xFF so that drawing, which
    // clears it, leaves a trace.
    for (int i = 0; i < w * h; ++i) Bits[i] = 0xFF000000u | ((fill & 0xFF) << 16) | (fill & 0xFF00) | ((fill >> 16) & 0xFF);
  }
  // The bitmap must be deselected before it is deleted; otherwise the deletion is refused.
  ~TMemoryDC() {
    SelectObject(DC, Old);
    DeleteObject(Bitmap);
    DeleteDC(DC);
  }
  HDC DC;
  HBITMAP Bitmap;
  HGDIOBJ Old;
  uint32_t* Bits = nullptr;
};

TEST(GdiDrawing, TextDrawsIntoTheSelectedBitmap) {
  TMemoryDC m(40, 30, RGB(255, 255, 255));
  HFONT font = MakeFont(u"Arial", 20);
  HGDIOBJ old = SelectObject(m.DC, font);
  SetTextColor(m.DC, RGB(0, 0, 0));
  SetBkMode(m.DC, TRANSPARENT);
  uint16_t g;
  GetGlyphIndicesW(m.DC, u"I", 1, &g, 0);
  // With ETO_GLYPH_INDEX the string holds glyph indices instead of characters.
  const char16_t glyph = char16_t(g);
  ASSERT_TRUE(ExtTextOutW(m.DC, 10, 2, ETO_CLIPPED | ETO_GLYPH_INDEX, nullptr, &glyph, 1, nullptr));
  int dark = 0, touched = 0;
  for (int i = 0; i < 40 * 30; ++i) {
    // Black on white: a low blue value means ink, and the limit of 200 leaves out the palest edge
    // pixels, which still count as touched.
    if ((m.Bits[i] & 0xFF) < 200) ++dark;
    if ((m.Bits[i] >> 24) == 0) ++touched;
  }
  EXPECT_GT(dark, 20);
  EXPECT_GE(touched, dark);  // drawn pixels lose their alpha, as the system leaves them
  EXPECT_EQ(GetPixel(m.DC, 0, 0), 0xFF000000u | RGB(255, 255, 255));
  // Opaque mode fills the cell with the background first.
  SetBkMode(m.DC, OPAQUE);
  SetBkColor(m.DC, RGB(0, 0, 255));
  ASSERT_TRUE(ExtTextOutW(m.DC, 0, 0, ETO_GLYPH_INDEX, nullptr, &glyph, 1, nullptr));
  // The top byte is masked off, because this GetPixel returns the alpha there.
  EXPECT_EQ(GetPixel(m.DC, 0, 1) & 0xFFFFFF, RGB(0, 0, 255));
  // The font has to leave the context first, or deleting it would fail.
  SelectObject(m.DC, old);
  EXPECT_TRUE(DeleteObject(font));
}

TEST(GdiDrawing, SelectedObjectsCannotBeDeleted) {
  TMemoryDC m(4, 4, 0);
  // The refused call leaves the bitmap alive; m's destructor deselects and deletes it later.
  EXPECT_FALSE(DeleteObject(m.Bitmap));
  HBRUSH brush = CreateSolidBrush(RGB(1, 2, 3));
  RECT r{1, 1, 3, 3};
  EXPECT_EQ(FillRect(m.DC, &r, brush), 1);
  // Equal without a mask, so the fill has set alpha to 0, while the corner outside the rectangle
  // keeps 0xFF.
  EXPECT_EQ(GetPixel(m.DC, 1, 1), RGB(1, 2, 3));
  EXPECT_EQ(GetPixel(m.DC, 0, 0) >> 24, 0xFFu);
  // A point outside the bitmap gives the error value.
  EXPECT_EQ(GetPixel(m.DC, 9, 9), GDI_ERROR);
  EXPECT_TRUE(DeleteObject(brush));
}

TEST(GdiRegions, RectanglesRoundTrip) {
  // Room for the header and exactly two rectangles, which the count of 3 further down relies on.
  std::vector<uint8_t> buffer(sizeof(RGNDATAHEADER) + 2 * sizeof(RECT));
  auto* data = reinterpret_cast<RGNDATA*>(buffer.data());
  data->rdh = RGNDATAHEADER();
  data->rdh.nCount = 2;
  RECT* rects = data->Buffer;
  rects[0] = {0, 0, 10, 10};
  rects[1] = {20, 5, 30, 8};
  HRGN region = ExtCreateRegion(nullptr, DWORD(buffer.size()), data);
  ASSERT_NE(region, nullptr);
  DWORD bytes = GetRegionData(region, 0, nullptr);
  ASSERT_EQ(bytes, buffer.size());
  std::vector<uint8_t> back(bytes);
  auto* out = reinterpret_cast<RGNDATA*>(back.data());
  ASSERT_EQ(GetRegionData(region, bytes, out), bytes);
  EXPECT_EQ(out->rdh.nCount, 2u);
  // The bound encloses both: right 30 from the second rectangle, bottom 10 from the first.
  EXPECT_EQ(out->rdh.rcBound, (RECT{0, 0, 30, 10}));
  // One byte too few gives 0, not a partial copy.
  EXPECT_EQ(GetRegionData(region, bytes - 1, out), 0u);
  // A count beyond the bytes given is refused.
  data->rdh.nCount = 3;
  EXPECT_EQ(ExtCreateRegion(nullptr, DWORD(buffer.size()), data), nullptr);
  DeleteObject(region);
}

TEST(GdiColors, TheClassicScheme) {
  EXPECT_EQ(GetSysColor(COLOR_BTNFACE), RGB(212, 208, 200));
  EXPECT_EQ(GetSysColor(COLOR_BTNTEXT), RGB(0, 0, 0));
  EXPECT_EQ(GetSysColor(COLOR_WINDOW), RGB(255, 255, 255));
  EXPECT_EQ(GetSysColor(COLOR_HIGHLIGHT), RGB(10, 36, 106));
  // An index without a colour gives 0.
  EXPECT_EQ(GetSysColor(99), 0u);
}

// Fonts are shared between threads; each thread has its own context.
TEST(ThreadsGdi, ShapingOutlinesAndDrawingFromFourThreads) {
  // One font selected into four contexts at the same time.
  HFONT shared = MakeFont(u"Arial", 30);
  std::vector<std::thread> threads;
  std::vector<int> bytes(4, 0);
  // The index is captured by value, since the loop changes it while the threads run.
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&, t] {
      HDC dc = GetDC({});
      HGDIOBJ old = SelectObject(dc, shared);
      for (int i = 0; i < 20; ++i) {
        TPlacement p = Place(dc, u"ab \u05E9\u05DC cd", GCP_REORDER | GCP_GLYPHSHAPE);
        GLYPHMETRICS gm;
        // Each thread writes its own element of a vector that does not grow, so no lock is needed.
        bytes[size_t(t)] = int(Outline(dc, p.Glyphs[0], gm).size());
        // Fonts of changing face and size, 10 to 29, come and go while the other threads shape
        // text.
        HFONT own = MakeFont(i % 2 ? u"Mangal" : u"Tahoma", 10 + i);
        DeleteObject(own);
      }
      SelectObject(dc, old);
      ReleaseDC({}, dc);
    });
  for (auto& t : threads) t.join();
  // The same glyph of the same font must give the same outline size in each thread.
  for (int b : bytes) EXPECT_EQ(b, bytes[0]);
  EXPECT_GT(bytes[0], 0);
  DeleteObject(shared);
}

}  // namespace
}  // namespace zel::test
