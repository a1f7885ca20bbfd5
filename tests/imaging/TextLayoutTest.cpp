// Font fallback, the platform text element and vectorizer, the text producer
// and the glyph cache, on the pinned test fonts.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/Streams.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitUtils.h"
#include "imaging/kxGlyphCache.h"
#include "imaging/kxTextProducer2.h"
#include "imaging/kxUnicodeCharInfo.h"
#include "imaging/kxWideStringUtils.h"
#include "imaging/winFontSubstitute.h"
#include "imaging/winTextElement.h"
#include "imaging/winTextVectorizer.h"
#include "app/winFontUtils.h"
#include <cmath>
#include <cstring>

namespace zel::test {
namespace {

using namespace imaging;

base::TFontParams Font(const std::u16string& name, float size, uint8_t style = 0) {
  base::TFontParams f;
  f.Name = name;
  f.Size = size;
  f.Style = style;
  return f;
}

struct TRun {
  int32_t Start, Count;
  std::u16string Name;
  float Size;
  bool Real;
};

std::vector<TRun> Split(const std::u16string& text, const base::TFontParams& font) {
  std::vector<TRun> runs;
  TRunCallback cb{[](void* data, const std::u16string&, int32_t start, int32_t count, const base::TFontParams& f,
                     bool real, bool& accepted) {
                    static_cast<std::vector<TRun>*>(data)->push_back({start, count, f.Name, f.Size, real});
                    accepted = true;
                  },
                  &runs};
  FontReplacer->SplitText(text, 1, int32_t(text.size()), font, cb);
  return runs;
}

TEST(CharTable, DecompositionsCasesAndKeys) {
  EXPECT_EQ(CharInfo(0x00C0).DecompositionLength, 2);
  EXPECT_EQ(CharInfo(0x00C0).Decomposition[0], u'A');
  EXPECT_EQ(CharInfo(0x00C0).Decomposition[1], 0x0300);
  EXPECT_EQ(CharInfo(0x00E0).Decomposition[0], u'a');  // derived from the upper-case letter
  EXPECT_EQ(MakeCaselessKey(u"\u00C0"), u"a\u0300");
  EXPECT_EQ(MakeCaselessKey(u"\u00E0"), u"a\u0300");
  EXPECT_EQ(MakeCaselessKey(u"Arial"), u"arial");
  // Marks are ordered by class: 230 after 220 stays, before it moves behind.
  EXPECT_EQ(DecomposeString(u"a\u0316\u0301", 1, 3), u"a\u0316\u0301");
  EXPECT_EQ(DecomposeString(u"a\u0301\u0316", 1, 3), u"a\u0316\u0301");
  // Unassigned maps to itself; the dotless i is a one-way lower-case letter.
  EXPECT_EQ(CharInfo(0x0378).Category, ccUnassigned);
  EXPECT_EQ(CharInfo(0x0378).Lower, 0x0378);
  EXPECT_EQ(CharInfo(0x0131).Category, ccLetter);
  EXPECT_EQ(CharInfo(0x0131).Upper, u'I');
  EXPECT_EQ(CharInfo(0x0131).Lower, 0x0131);
  EXPECT_EQ(CharInfo(u'A').CasePair, 1);
  EXPECT_EQ(CharInfo(0x0301).Category, ccMark);
  EXPECT_EQ(CharInfo(0x0301).CombiningClass, 230);
  EXPECT_EQ(CharInfo(0x01C5).TitleCase, 1);  // Dž
}

TEST(BitSet, GrowShrinkAndParity) {
  TBitSet set;
  set.SetSize(65536);
  EXPECT_EQ(set.Bytes().size(), 8192u);
  EXPECT_FALSE(set.Get(65536));
  TBitSet s;
  s.SetSize(20);
  for (int i = 10; i < 20; ++i) s.Put(i, true);
  s.SetSize(12);
  s.SetSize(20);
  EXPECT_TRUE(s.Get(10));
  EXPECT_TRUE(s.Get(11));
  for (int i = 12; i < 20; ++i) EXPECT_FALSE(s.Get(i));
  EXPECT_EQ(GetBitParity(0xFFFFFFFFu), 0);
  EXPECT_EQ(GetBitParity(7), 1);
}

TEST(FontFallback, RunsByCoverageAndDirection) {
  const base::TFontParams arial = Font(u"Arial", 10);
  auto latin = Split(u"Hello", arial);
  ASSERT_EQ(latin.size(), 1u);
  EXPECT_EQ(latin[0].Name, u"Arial");
  EXPECT_FLOAT_EQ(latin[0].Size, 10);
  EXPECT_TRUE(latin[0].Real);
  // Devanagari inside Latin: three runs, the middle one in "Mangal" sized to
  // an ascent just above Arial's.
  auto mixed = Split(u"ab \u0905\u0906 cd", arial);
  ASSERT_EQ(mixed.size(), 3u);
  EXPECT_EQ(mixed[1].Name, u"Mangal");
  EXPECT_EQ(mixed[1].Start, 4);
  EXPECT_EQ(mixed[1].Count, 2);
  int32_t dpi = 96;
  auto ascent = [&](const std::u16string& name, float size) {
    platform::HFONT f = app::CreateFontHandle(name, dpi, 0, size);
    platform::HDC dc = platform::GetDC({});
    platform::SelectObject(dc, f);
    platform::TEXTMETRICW tm;
    platform::GetTextMetricsW(dc, &tm);
    platform::ReleaseDC({}, dc);
    platform::DeleteObject(f);
    return tm.tmAscent;
  };
  const int32_t arialAscent = ascent(u"Arial", 10);
  EXPECT_GT(ascent(u"Mangal", mixed[1].Size), arialAscent);
  EXPECT_LE(ascent(u"Mangal", mixed[1].Size - 0.75f), arialAscent);
  // Hebrew: split at the visual border, the word in Arial itself.
  auto hebrew = Split(u"ab \u05E9\u05DC\u05D5\u05DD cd", arial);
  ASSERT_EQ(hebrew.size(), 3u);
  EXPECT_EQ(hebrew[1].Start, 4);
  EXPECT_EQ(hebrew[1].Count, 4);
  // A character no face has: a placeholder run of its length.
  auto none = Split(u"a\uE000b", arial);
  ASSERT_EQ(none.size(), 3u);
  EXPECT_FALSE(none[1].Real);
  // A base and its marks stay together.
  auto marks = Split(u"a\u0301\u0316b", arial);
  for (const TRun& run : marks) EXPECT_TRUE(run.Start == 1 || run.Start == 4);
  EXPECT_EQ(ClusterLength(u"a\u0301\u0316b", 1, 4), 3);
  EXPECT_EQ(ClusterLength(u"a\u0301", 1, 2), 1);  // a mark at the range's end is its own
}

TEST(FontFallback, OnlyInstalledFallbackFacesAreListed) {
  std::vector<std::u16string> names;
  for (TFontItem* item : FontReplacer->FallbackList()) names.push_back(item->Font.Name);
  EXPECT_EQ(names.front(), u"Kartika");
  EXPECT_EQ(names.size(), 14u);  // every one of them is pinned in the tests
  EXPECT_EQ(FontReplacer->FallbackList()[11]->Font.Name, u"Mangal");
  for (TFontItem* item : FontReplacer->FallbackList()) EXPECT_EQ(item->MissingGlyph, 0);
}

TEST(TextElement, CaretsGlyphsAndPlaceholders) {
  auto vectorizer = CreateWinVectorizer();
  auto latin = vectorizer->CreateTextElement(Font(u"Arial", 24), u"Wave");
  auto* e = static_cast<TWinTextElement*>(latin.get());
  ASSERT_EQ(e->Runs().size(), 1u);
  ASSERT_EQ(e->GlyphCount(), 4);
  int32_t l = 0, r = 0, prev = -1;
  for (int i = 1; i <= 4; ++i) {
    e->GetCharRange(i, l, r);
    EXPECT_GT(r, l);
    EXPECT_GE(l, prev);
    prev = r;
  }
  TGlyphInfo g;
  e->GetGlyph(1, g);
  EXPECT_EQ(g.ID.FontSpec, u"Arial:");
  EXPECT_GT(g.Metrics.PenX, 0);
  EXPECT_EQ(g.Metrics.Advance, g.Metrics.A + g.Metrics.B + g.Metrics.C);
  // Hebrew inside Latin: three runs, the Hebrew carets falling from its right edge.
  auto mixed = vectorizer->CreateTextElement(Font(u"Arial", 24), u"ab \u05E9\u05DC\u05D5\u05DD cd");
  auto* m = static_cast<TWinTextElement*>(mixed.get());
  ASSERT_EQ(m->Runs().size(), 3u);
  int32_t previous = INT32_MAX;
  for (int i = 5; i <= 7; ++i) {
    m->GetCharRange(i, l, r);
    EXPECT_LT(l, previous);
    previous = l;
  }
  // A ligature joins its second character to the first.
  auto lig = vectorizer->CreateTextElement(Font(u"DejaVu Sans", 24), u"ffi");
  EXPECT_TRUE(static_cast<TWinTextElement*>(lig.get())->IsJoinedToPrevious(2));
  // An uncovered character: a placeholder run in "Wingdings".
  auto pua = vectorizer->CreateTextElement(Font(u"Arial", 24), u"a\uE000");
  auto* p = static_cast<TWinTextElement*>(pua.get());
  ASSERT_EQ(p->Runs().size(), 2u);
  EXPECT_EQ(p->Runs()[1].Font.Name, u"Wingdings");
  EXPECT_EQ(p->Runs()[1].RealFont, 0);
  // Inserting clamps to the ends.
  TWinTextElement ins(Font(u"Arial", 12), 0);
  ins.InsertText(0, u"bc", 1, 2);
  ins.InsertText(99, u"xd", 2, 9);
  ins.InsertText(0, u"a", 1, 1);
  EXPECT_EQ(ins.Text(), u"abcd");
}

TEST(Vectorizer, FontSpecsAndOutlines) {
  base::TFontParams f;
  ParseFontSpec(u"Arial:Bold, Italic", f);
  EXPECT_EQ(f.Name, u"Arial");
  EXPECT_EQ(f.Style, base::fsBold | base::fsItalic);
  ParseFontSpec(u"Arial:", f);
  EXPECT_EQ(f.Style, 0);
  ParseFontSpec(u"Arial:bold,Underline:StrikeOut", f);
  EXPECT_EQ(f.Style, base::fsUnderline);
  // A quadratic spline of three points: control, midpoint, control, end.
  std::vector<uint8_t> rec(16 + 4 + 24, 0);
  auto put = [&](size_t at, int32_t v) { std::memcpy(&rec[at], &v, 4); };
  put(0, int32_t(rec.size()));
  put(4, 24);
  const uint16_t head[2] = {2, 3};
  std::memcpy(&rec[16], head, 4);
  put(20, 0);
  put(24, 0);
  put(28, 2 << 16);
  put(32, 0);
  put(36, 4 << 16);
  put(40, 4 << 16);
  TPath path;
  ParseGlyphOutline(rec.data(), rec.size(), path);
  ASSERT_EQ(path.Count, 5);
  EXPECT_EQ(path.Items[1].Command, pcQuadTo);
  EXPECT_EQ(path.Items[2].X, 1);
  EXPECT_EQ(path.Items[3].X, 2);
  EXPECT_EQ(path.Items[4].Y, 4);
  put(4, 7);
  TPath bad;
  EXPECT_THROW(ParseGlyphOutline(rec.data(), rec.size(), bad), base::EAbort);
  // A space has no outline; a letter has one.
  auto v = CreateWinVectorizer();
  auto e = v->CreateTextElement(Font(u"Arial", 72), u" A");
  TGlyphInfo space, a;
  e->GetGlyph(0, space);
  e->GetGlyph(1, a);
  TPath sp, ap;
  EXPECT_TRUE(v->GetGlyphPath(space.ID, sp));
  EXPECT_EQ(sp.Count, 0);
  EXPECT_TRUE(v->GetGlyphPath(a.ID, ap));
  EXPECT_GT(ap.Count, 3);
  EXPECT_TRUE(v->IsTrueTypeFont(Font(u"Arial", 10)));
}

uint32_t Pixel(TImage* image, int x, int y) {
  TBitmap* b = ImageBitmap(image);
  uint32_t p = 0;
  b->GetPixels32(&p, 0, 0, x, y, 1);
  return p;
}

TEST(TextProducer, LayoutRenderAndBackground) {
  auto text = CreateSimpleVectorText(Font(u"Arial", 36), {u"Wide line", u"ab"});
  const int32_t a = text->Metrics.Ascent, d = text->Metrics.Descent;
  float top = 0, bottom = 0, left = 0, right = 0;
  std::vector<base::TRect> rects(2);
  std::vector<TPointF> origins(2);
  TPointF size;
  LayoutVectorText(text.get(), top, bottom, 1.0, 0, left, right, rects, origins, size);
  EXPECT_EQ(origins[1].y - origins[0].y, float(a + d));
  LayoutVectorText(text.get(), top, bottom, 1.0, 200, left, right, rects, origins, size);
  EXPECT_EQ(origins[1].y - origins[0].y, float(2 * (a + d)));
  std::vector<base::TRect> wrong(1);
  EXPECT_THROW(LayoutVectorText(text.get(), top, bottom, 1.0, 0, left, right, wrong, origins, size), base::EAbort);
  auto producer = base::MakeOwned<TTextProducer>();
  producer->SetText(text.release(), true);
  producer->Alignment = 1;
  auto image = producer->Render(0xFFFFFF00, 0xFF0000FF, 1.0, true, false, TPointF{0, 0}, u"t");
  ASSERT_TRUE(image);
  ASSERT_EQ(producer->LineRects.Count, 2);
  // Centred: the short line starts right of the long one.
  EXPECT_GT(producer->LineRects.Items[1].Left, producer->LineRects.Items[0].Left);
  // Opaque blue background, yellow ink.
  EXPECT_EQ(Pixel(image.get(), 0, 0), 0xFF0000FFu);
  int yellow = 0;
  for (int y = 0; y < image->Params().Height; ++y)
    for (int x = 0; x < image->Params().Width; ++x) yellow += Pixel(image.get(), x, y) == 0xFFFFFF00u;
  EXPECT_GT(yellow, 100);
  // Background equal to the colour's RGB with alpha 0: transparent around.
  auto clear = producer->RenderSimple(0xFFFFFF00, 0x00FFFF00, 0.25);
  ASSERT_TRUE(clear);
  EXPECT_EQ(Pixel(clear.get(), 0, 0) >> 24, 0u);
  EXPECT_LT(clear->Params().Width, image->Params().Width / 3);
  EXPECT_FALSE(producer->RenderSimple(0xFFFFFFFF, 0, std::nan("")));
  EXPECT_FALSE(producer->RenderSimple(0xFFFFFFFF, 0, -1));
  EXPECT_FALSE(producer->RenderSimple(0xFFFFFFFF, 0, 1e9));  // beyond the pixel cap
}

TEST(GlyphCache, SaveLoadScaleAndOwner) {
  FontCache->SetOwnerId(u"glyph-cache-test");
  auto text = CreateCachedVectorText(Font(u"Arial", 72), {u"Ab", u""});
  ASSERT_EQ(text->LineCount, 2);
  ASSERT_EQ(text->GlyphCount(0), 2);
  base::TMemoryStream stream;
  text->SaveToStream(&stream);
  auto back = LoadCachedVectorText(&stream, nullptr, nullptr);
  ASSERT_EQ(back->LineCount, 2);
  ASSERT_EQ(back->GlyphCount(0), 2) << stream.GetSize();
  EXPECT_EQ(back->Metrics.Ascent, text->Metrics.Ascent);
  for (int g = 0; g < 2; ++g) {
    EXPECT_EQ(back->Lines[0][size_t(g)].PenX, text->Lines[0][size_t(g)].PenX);
    EXPECT_EQ(back->Lines[0][size_t(g)].FontSpec, u"Arial:");
    EXPECT_EQ(back->Lines[0][size_t(g)].GlyphIndex, text->Lines[0][size_t(g)].GlyphIndex);
  }
  // The same glyph referenced at half the size: half the outline.
  TPath full, half;
  text->GetGlyphPath(0, 0, full);
  back->Lines[0][0].Size = 36;
  back->GetGlyphPath(0, 0, half);
  ASSERT_EQ(full.Count, half.Count);
  EXPECT_FLOAT_EQ(half.Items[1].X, full.Items[1].X / 2);
  // A warm cache fetches no outline: the caches stay as they were.
  const int32_t caches = FontCache->Count();
  int32_t index = 0;
  const int32_t glyphs = FontCache->FindGlyphCache(u"Arial:", index)->Count();
  auto again = CreateCachedVectorText(Font(u"Arial", 72), {u"bA"});
  EXPECT_EQ(FontCache->Count(), caches);
  EXPECT_EQ(FontCache->FindGlyphCache(u"Arial:", index)->Count(), glyphs);
  // The same owner keeps them, another empties them; then nothing draws.
  FontCache->SetOwnerId(u"glyph-cache-test");
  EXPECT_EQ(FontCache->Count(), caches);
  FontCache->SetOwnerId(u"another show");
  EXPECT_EQ(FontCache->Count(), 0);
  back->GetGlyphPath(0, 0, half);
  EXPECT_EQ(half.Count, 0);
  TLineInfo info;
  back->GetLineInfo(0, info);
  EXPECT_EQ(info.MinX, 2147483647);
}

TEST(GlyphCache, DamagedStreamsAreRefusedBeforeAllocating) {
  base::TMemoryStream s;
  s.WriteInteger(0x7FFFFFFF);  // lines
  EXPECT_THROW(LoadCachedVectorText(&s, nullptr, nullptr), base::EStreamReadError);
  base::TMemoryStream g;
  g.WriteInteger(1);
  g.WriteInteger(2);
  g.WriteWideString(u"A:");
  g.WriteWord(5);
  for (int i = 0; i < 5; ++i) g.WriteInteger(0);
  g.WriteSingle(72);
  g.WriteInteger(0x40000000);  // points
  g.SetPosition(0);
  TGlyphCache* cache = FontCache->AddGlyphCache();
  EXPECT_THROW(cache->LoadFromStream(&g), base::EStreamReadError);
  EXPECT_EQ(cache->Count(), 0);
  EXPECT_TRUE(GlyphCacheNameAllowed(u"Arial:Bold"));
  EXPECT_FALSE(GlyphCacheNameAllowed(u"..:x"));
  EXPECT_FALSE(GlyphCacheNameAllowed(u"a/b:"));
  EXPECT_FALSE(GlyphCacheNameAllowed(u"a\\b:"));
  FontCache->Clear();
}

}  // namespace
}  // namespace zel::test

namespace zel::test {
namespace {

using namespace imaging;

// The loader builds cached texts while the engine draws others and a new
// show's owner id empties the caches: every call is under the cache's lock.
TEST(ThreadsGlyphCache, LoaderAndEngineShareTheCache) {
  base::TFontParams font;
  font.Name = u"Arial";
  font.Size = 72;
  auto drawn = CreateCachedVectorText(font, {u"engine"});
  std::atomic<bool> stop{false};
  std::thread engine([&] {
    TPath path;
    TGlyphMetrics m;
    while (!stop.load()) {
      for (int32_t g = 0; g < drawn->GlyphCount(0); ++g) {
        drawn->GetGlyphInfo(0, g, m);
        drawn->GetGlyphPath(0, g, path);
      }
    }
  });
  for (int i = 0; i < 20; ++i) {
    auto built = CreateCachedVectorText(font, {u"loader " + std::u16string(1, char16_t(u'a' + i))});
    EXPECT_EQ(built->GlyphCount(0), 8);
    if (i % 5 == 4) FontCache->SetOwnerId(u"show " + std::u16string(1, char16_t(u'0' + i)));
  }
  stop = true;
  engine.join();
  FontCache->Clear();
}

}  // namespace
}  // namespace zel::test
