// Text rendering against FreeType, side by side in one run on one thread:
// a 200-glyph Liberation Sans paragraph drawn by the text producer from a
// warm cached vector text and by FreeType (unhinted load and render, each
// coverage blended into an A8R8G8B8 bitmap), at line heights 54 and 216
// pixels; and the glyph cache's hit path (metrics and outline of a glyph)
// with 50 and 5000 glyphs of one font key against FreeType's load and
// decompose of the same outline. Each prints both rates and their ratio.
#include <benchmark/benchmark.h>

#include <ft2build.h>
#include FT_FREETYPE_H
#include FT_OUTLINE_H

#include <chrono>
#include <string>
#include <vector>

#include "app/Units.h"
#include "base/Units.h"
#include "base/qzTypes.h"
#include "imaging/Units.h"
#include "imaging/kxGlyphCache.h"
#include "support/TestFonts.h"

using namespace zel;
using namespace zel::imaging;

namespace {

const char* kFontFile = ZEL_TEST_FONT_DIR "/LiberationSans-Regular.ttf";

std::vector<std::u16string> Paragraph() {
  const std::u16string words =
      u"The quick brown fox jumps over the lazy dog while seven wizards quietly box jugs of mixed liquor and "
      u"a pale moon rises above the harbour where ships wait for the morning tide to carry them far away";
  std::vector<std::u16string> lines;
  std::u16string line;
  int glyphs = 0;
  for (char16_t c : words) {
    if (glyphs == 200) break;
    line += c;
    ++glyphs;
    if (line.size() >= 50 && c == u' ') {
      lines.push_back(line);
      line.clear();
    }
  }
  if (!line.empty()) lines.push_back(line);
  return lines;
}

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Both sides of a paragraph; arg: line height in pixels.
void ParagraphSideBySide(benchmark::State& state) {
  const double lineHeight = double(state.range(0));
  base::TFontParams font = DefaultVectorFontParams;
  auto text = CreateCachedVectorText(font, Paragraph());
  const double scale = lineHeight / (text->Metrics.Ascent + text->Metrics.Descent);
  int32_t glyphCount = 0;
  std::vector<uint16_t> glyphs;
  for (int32_t l = 0; l < text->LineCount; ++l)
    for (const TGlyphPointer& p : text->Lines[size_t(l)]) {
      glyphs.push_back(p.GlyphIndex);
      ++glyphCount;
    }
  auto producer = base::MakeOwned<TTextProducer>();
  producer->SetText(text.release(), true);
  producer->RenderSimple(0xFF000000, 0x00000000, scale);  // warm

  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kFontFile, 0, &face);
  const double em = 96 * scale;
  FT_Set_Char_Size(face, 0, FT_F26Dot6(em * 64), 72, 72);
  const int side = int(lineHeight * 2) + 8;
  std::vector<uint32_t> target(size_t(side) * size_t(side), 0);

  double ours = 0, theirs = 0;
  int64_t rounds = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    auto image = producer->RenderSimple(0xFF000000, 0x00000000, scale);
    benchmark::DoNotOptimize(image.get());
    auto t1 = Clock::now();
    for (uint16_t g : glyphs) {
      FT_Load_Glyph(face, g, FT_LOAD_NO_HINTING);
      FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL);
      const FT_Bitmap& b = face->glyph->bitmap;
      for (unsigned y = 0; y < b.rows && int(y) < side; ++y)
        for (unsigned x = 0; x < b.width && int(x) < side; ++x)
          if (uint8_t c = b.buffer[y * unsigned(b.pitch) + x])
            base::BlendPixelOver(&target[y * size_t(side) + x], base::SetColorAlpha(c, 0xFF000000));
    }
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    ++rounds;
  }
  const double ourRate = glyphCount * rounds / ours, ftRate = glyphCount * rounds / theirs;
  state.counters["ours_glyphs/s"] = ourRate;
  state.counters["freetype_glyphs/s"] = ftRate;
  state.counters["ratio"] = ourRate / ftRate;
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

// The glyph cache's hit path; arg: glyphs of the one font key.
void GlyphCacheHitSideBySide(benchmark::State& state) {
  const int32_t count = int32_t(state.range(0));
  FontCache->Clear();  // the benchmark runs its body more than once
  auto seed = CreateCachedVectorText(DefaultVectorFontParams, {u"abcdefghijklmnopqrstuvwxyz"});
  int32_t index = 0;
  TGlyphCache* cache = FontCache->FindGlyphCache(u"Arial:", index);
  const int32_t real = cache->Count();
  std::vector<uint16_t> realGlyphs;
  for (int32_t i = 0; i < real; ++i) realGlyphs.push_back(cache->Glyph(i)->Info.ID.GlyphIndex);
  // More glyphs of the font key: the real outlines again under further indexes.
  for (int32_t i = real; i < count; ++i) {
    TGlyphInfo info = cache->Glyph(i % real)->Info;
    info.ID.GlyphIndex = uint16_t(3000 + i);
    cache->AddGlyph(info, cache->Glyph(i % real)->Outline, index);
  }
  TCachedVectorText text(1);
  text.Metrics = seed->Metrics;
  for (int32_t i = 0; i < count; ++i)
    text.Lines[0].push_back({i < real ? realGlyphs[size_t(i)] : uint16_t(3000 + i), u"Arial:", i * 10, 72});

  FT_Library lib;
  FT_Init_FreeType(&lib);
  FT_Face face;
  FT_New_Face(lib, kFontFile, 0, &face);
  FT_Set_Char_Size(face, 0, 96 * 64, 72, 72);
  FT_Outline_Funcs funcs{};
  funcs.move_to = [](const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };
  funcs.line_to = funcs.move_to;
  funcs.conic_to = [](const FT_Vector*, const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };
  funcs.cubic_to = [](const FT_Vector*, const FT_Vector*, const FT_Vector*, void* u) { ++*static_cast<int*>(u); return 0; };

  TPath path;
  TGlyphMetrics metrics;
  double ours = 0, theirs = 0;
  int64_t lookups = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    for (int32_t g = 0; g < count; ++g) {
      text.GetGlyphInfo(0, g, metrics);
      text.GetGlyphPath(0, g, path);
      benchmark::DoNotOptimize(path.Count);
    }
    auto t1 = Clock::now();
    int points = 0;
    for (int32_t g = 0; g < count; ++g) {
      if (FT_Load_Glyph(face, realGlyphs[size_t(g % real)], FT_LOAD_NO_HINTING) != 0) {
        state.SkipWithError("FreeType could not load a glyph");
        break;
      }
      FT_Outline_Decompose(&face->glyph->outline, &funcs, &points);
    }
    benchmark::DoNotOptimize(points);
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
    lookups += count;
  }
  state.counters["ours_glyphs/s"] = lookups / ours;
  state.counters["freetype_glyphs/s"] = lookups / theirs;
  state.counters["ratio"] = (lookups / ours) / (lookups / theirs);
  FT_Done_Face(face);
  FT_Done_FreeType(lib);
}

}  // namespace

BENCHMARK(ParagraphSideBySide)->Arg(54)->Arg(216)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(GlyphCacheHitSideBySide)->Arg(50)->Arg(5000)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  test::PinTestFonts();
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
