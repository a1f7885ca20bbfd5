/*
 * Keeps glyph metrics and outlines in a store shared between texts, which themselves only refer to
 * it. CreateCachedVectorText asks the vectorizer for the glyphs of each line, adds unknown ones to
 * the cache of their font key, and records index, key, pen position and size. The text's getters
 * look the glyph up again, and its outline is scaled to the recorded size. A remembered lookup is
 * valid for one generation of the store, a number raised when glyphs are cleared or caches
 * reindexed. One recursive lock, owned by the font cache, guards the store; GlyphCacheInit must
 * run before texts are created.
 */
#include "imaging/kxGlyphCache.h"

#include <cmath>

#include "base/qzExceptions.h"

namespace zel::imaging {

TFontCache* FontCache = nullptr;

namespace {

using TGuard = std::lock_guard<std::recursive_mutex>;

int64_t Left(base::TStream* s) { return s->GetSize() - s->GetPosition(); }

// A count that the bytes left can hold at `each` bytes per entry.
int32_t ReadCount(base::TStream* s, int64_t each) {
  // Refuses a damaged count before anything is sized from it: with 100 bytes left and 14 per
  // entry, at most 7 pass. The product is 64-bit, so a large count cannot wrap.
  const int32_t n = s->ReadInteger();
  if (n < 0 || int64_t(n) * each > Left(s)) throw base::EStreamReadError("Damaged text data");
  return n;
}

std::u16string ReadWide(base::TStream* s) {
  const int32_t n = ReadCount(s, 2);
  std::u16string text(size_t(n), u'\0');
  if (n > 0 && s->ReadWideChars(text, 1, n) != n) throw base::EStreamReadError("Damaged text data");
  return text;
}

void WriteWide(base::TStream* s, const std::u16string& text) {
  s->WriteInteger(int32_t(text.size()));
  if (!text.empty()) s->WriteWideString(text);
}

}  // namespace

// ---- TGlyphCache ----

void TGlyphCache::Dispose() {
  // Clear locks through the owner, so the font cache must still exist when a glyph cache is
  // disposed.
  Clear();
  base::TObj::Dispose();
}

void TGlyphCache::Clear() {
  TGuard guard(FOwner->FLock);
  // Raised under the lock, before the glyphs are freed, so that Resolve drops the pointers texts
  // remember.
  ++FOwner->FGeneration;
  for (TGlyphData* g : FGlyphs) base::TObj::Free(g);
  FGlyphs.clear();
  FIndex.clear();
}

TGlyphData* TGlyphCache::AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t& index) {
  TGuard guard(FOwner->FLock);
  base::Assert(info.ID.FontSpec == FName, "TGlyphCache.AddGlyph: another font key");
  auto* data = new TGlyphData();
  data->Info = info;
  data->Outline = path;
  index = int32_t(FGlyphs.size());
  FGlyphs.push_back(data);
  // emplace keeps an existing entry, so a second glyph with the same index would be stored but not
  // found; CreateCachedVectorText looks first. The generation stays, as no pointer becomes
  // invalid.
  FIndex.emplace(info.ID.GlyphIndex, index);
  return data;
}

TGlyphData* TGlyphCache::FindGlyph(uint16_t glyph, int32_t& position) {
  TGuard guard(FOwner->FLock);
  auto it = FIndex.find(glyph);
  position = it == FIndex.end() ? -1 : it->second;
  return position < 0 ? nullptr : FGlyphs[size_t(position)];
}

void TGlyphCache::LoadFromStream(base::TStream* s) {
  TGuard guard(FOwner->FLock);
  Clear();
  FName.clear();
  try {
    // Per glyph at least its index, five integers, the size and a point count.
    const int32_t count = ReadCount(s, 2 + 5 * 4 + 4 + 4);
    FName = ReadWide(s);
    for (int32_t g = 0; g < count; ++g) {
      auto* data = new TGlyphData();
      // Stored before its fields are read, so that Clear in the handler frees it when a read
      // raises.
      FGlyphs.push_back(data);
      TGlyphInfo& info = data->Info;
      info.ID.GlyphIndex = s->ReadWord();
      info.Metrics.A = s->ReadInteger();
      info.Metrics.B = s->ReadInteger();
      info.Metrics.C = s->ReadInteger();
      info.Metrics.Ascent = s->ReadInteger();
      info.Metrics.Descent = s->ReadInteger();
      info.ID.FontSize = s->ReadSingle();
      const int32_t points = ReadCount(s, 12);
      data->Outline.Items.resize(size_t(points));
      data->Outline.Count = points;
      for (int32_t p = 0; p < points; ++p) {
        TPathItem& item = data->Outline.Items[size_t(p)];
        item.X = s->ReadSingle();
        item.Y = s->ReadSingle();
        item.Command = s->ReadInteger();
        if (item.Command != pcMoveTo && item.Command != pcLineTo && item.Command != pcQuadTo &&
            item.Command != pcCubicTo && item.Command != pcClose)
          throw base::EStreamReadError("Damaged glyph cache: unknown path command");
      }
      FIndex.emplace(info.ID.GlyphIndex, g);
    }
  } catch (...) {
    // A failed load leaves an empty cache with an empty name, and the owner's index is rebuilt to
    // match before the error goes on.
    Clear();
    FName.clear();
    FOwner->Reindex();
    throw;
  }
  FOwner->Reindex();
}

// ---- TFontCache ----

void TFontCache::Dispose() {
  Clear();
  base::TObj::Dispose();
}

void TFontCache::Reindex() {
  TGuard guard(FLock);
  ++FGeneration;
  FIndex.clear();
  for (size_t i = 0; i < FCaches.size(); ++i) FIndex.emplace(FCaches[i]->Name(), int32_t(i));
}

TGlyphCache* TFontCache::AddGlyphCache() {
  TGuard guard(FLock);
  auto* cache = new TGlyphCache(this);
  FCaches.push_back(cache);
  FIndex.emplace(cache->Name(), int32_t(FCaches.size()) - 1);
  return cache;
}

// Does not check for an existing cache of that key: a second one would be hidden behind the first
// in the index, so call FindGlyphCache before, under the same lock.
TGlyphCache* TFontCache::NewGlyphCache(const std::u16string& fontKey, int32_t& index) {
  TGuard guard(FLock);
  index = int32_t(FCaches.size());
  auto* cache = new TGlyphCache(this);
  cache->FName = fontKey;
  FCaches.push_back(cache);
  FIndex.emplace(fontKey, index);
  return cache;
}

TGlyphCache* TFontCache::FindGlyphCache(const std::u16string& fontKey, int32_t& index) {
  TGuard guard(FLock);
  auto it = FIndex.find(fontKey);
  index = it == FIndex.end() ? -1 : it->second;
  return index < 0 ? nullptr : FCaches[size_t(index)];
}

void TFontCache::SetOwnerId(const std::u16string& id) {
  TGuard guard(FLock);
  if (id == FOwnerId) return;
  FOwnerId = id;
  Clear();
}

void TFontCache::Clear() {
  TGuard guard(FLock);
  ++FGeneration;
  for (TGlyphCache* c : FCaches) base::TObj::Free(c);
  FCaches.clear();
  FIndex.clear();
}

int32_t TFontCache::Count() {
  TGuard guard(FLock);
  return int32_t(FCaches.size());
}

// ---- TCachedVectorText ----

TCachedVectorText::TCachedVectorText(int32_t lineCount) {
  LineCount = std::max(0, lineCount);
  Lines.resize(size_t(LineCount));
}

int32_t TCachedVectorText::GlyphCount(int32_t line) {
  // An unknown line has no glyphs, so the getters' test against this count covers both indexes.
  return line >= 0 && line < LineCount ? int32_t(Lines[size_t(line)].size()) : 0;
}

namespace {
// Under the cache's lock.
TGlyphData* Resolve(const TGlyphPointer& p) {
  // A miss is not remembered: with Found null the lookup runs again, so a glyph added later is
  // found although adding does not raise the generation.
  if (p.Found != nullptr && p.FoundGeneration == FontCache->Generation()) return p.Found;
  int32_t index = 0;
  TGlyphCache* cache = FontCache->FindGlyphCache(p.FontSpec, index);
  TGlyphData* g = cache ? cache->FindGlyph(p.GlyphIndex, index) : nullptr;
  p.Found = g;
  p.FoundGeneration = FontCache->Generation();
  return g;
}
}  // namespace

void TCachedVectorText::GetGlyphInfo(int32_t line, int32_t glyph, TGlyphMetrics& out) {
  out = TGlyphMetrics();
  if (glyph < 0 || glyph >= GlyphCount(line) || FontCache == nullptr) return;
  TGuard guard(FontCache->Lock());
  const TGlyphPointer& p = Lines[size_t(line)][size_t(glyph)];
  if (TGlyphData* g = Resolve(p)) {
    out = g->Info.Metrics;
    // The cached metrics are shared by all occurrences of the glyph; the pen position belongs to
    // this one.
    out.PenX = p.PenX;
  }
}

void TCachedVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  path.Count = 0;
  if (glyph < 0 || glyph >= GlyphCount(line) || FontCache == nullptr) return;
  TGuard guard(FontCache->Lock());
  const TGlyphPointer& p = Lines[size_t(line)][size_t(glyph)];
  TGlyphData* g = Resolve(p);
  // The negated comparison also refuses a size that is not a number. An outline cached at size 20
  // for a text size of 30 gives k = 1.5, and the point (10, 4) becomes (15, 6).
  if (g == nullptr || !(g->Info.ID.FontSize > 0) || !std::isfinite(p.Size)) return;
  const float k = p.Size / g->Info.ID.FontSize;
  const TPath& from = g->Outline;
  const int32_t n = std::min<int32_t>(from.Count, int32_t(from.Items.size()));
  // Only grows, so a caller can reuse one path for many glyphs; Count, not the array's size, tells
  // how many items are valid.
  if (int32_t(path.Items.size()) < n) path.Items.resize(size_t(n));
  const TPathItem* src = from.Items.data();
  TPathItem* dst = path.Items.data();
  if (k == 1) {
    std::copy(src, src + n, dst);
  } else {
    for (int32_t i = 0; i < n; ++i) dst[i] = {src[i].X * k, src[i].Y * k, src[i].Command};
  }
  path.Count = n;
}

void TCachedVectorText::GetLineInfo(int32_t line, TLineInfo& out) {
  std::vector<TGlyphMetrics> glyphs;
  if (line >= 0 && line < LineCount && FontCache != nullptr) {
    TGuard guard(FontCache->Lock());
    for (const TGlyphPointer& p : Lines[size_t(line)])
      if (TGlyphData* g = Resolve(p)) {
        glyphs.push_back(g->Info.Metrics);
        glyphs.back().PenX = p.PenX;
      }
  }
  // Runs on copies after the lock is released; glyphs the cache does not hold are left out of the
  // line.
  ComputeLineInfo(glyphs, Metrics, out);
}

// Outlines are not written, only the keys to find them, so a loaded text has glyphs to show only
// while the cache holds them. LoadCachedVectorText reads the same fields in the same order; change
// both together.
void TCachedVectorText::SaveToStream(base::TStream* s) {
  s->WriteInteger(LineCount);
  s->WriteInteger(Metrics.Ascent);
  s->WriteInteger(Metrics.Descent);
  s->WriteSingle(Metrics.UnderlinePosition);
  s->WriteSingle(Metrics.UnderlineThickness);
  s->WriteSingle(Metrics.StrikeOutPosition);
  s->WriteSingle(Metrics.StrikeOutThickness);
  for (const auto& line : Lines) {
    s->WriteInteger(int32_t(line.size()));
    for (const TGlyphPointer& p : line) {
      s->WriteInteger(p.PenX);
      s->WriteSingle(p.Size);
      s->WriteWord(p.GlyphIndex);
      WriteWide(s, p.FontSpec);
    }
  }
}

base::TOwned<TCachedVectorText> LoadCachedVectorText(base::TStream* s, TOnFontProc onFont, void* data) {
  s->SetPosition(0);
  const int32_t lines = ReadCount(s, 4);
  auto text = base::MakeOwned<TCachedVectorText>(lines);
  text->Metrics.Ascent = s->ReadInteger();
  text->Metrics.Descent = s->ReadInteger();
  text->Metrics.UnderlinePosition = s->ReadSingle();
  text->Metrics.UnderlineThickness = s->ReadSingle();
  text->Metrics.StrikeOutPosition = s->ReadSingle();
  text->Metrics.StrikeOutThickness = s->ReadSingle();
  for (int32_t l = 0; l < lines; ++l) {
    const int32_t glyphs = ReadCount(s, 4 + 4 + 2 + 4);
    auto& line = text->Lines[size_t(l)];
    line.reserve(size_t(glyphs));
    for (int32_t g = 0; g < glyphs; ++g) {
      TGlyphPointer p;
      p.PenX = s->ReadInteger();
      p.Size = s->ReadSingle();
      p.GlyphIndex = s->ReadWord();
      p.FontSpec = ReadWide(s);
      line.push_back(std::move(p));
      if (onFont) onFont(data, line.back().FontSpec);
    }
  }
  return text;
}

base::TOwned<TCachedVectorText> CreateCachedVectorText(const base::TFontParams& requested,
                                                       const std::vector<std::u16string>& lines) {
  base::TOwned<TVectorizer> vectorizer = VectorizerFactory();
  base::Assert(vectorizer != nullptr, "VectorizerFactory not Assigned");
  base::TFontParams font = requested;
  if (!vectorizer->IsTrueTypeFont(font)) font.Name = DefaultVectorFontParams.Name;
  auto text = base::MakeOwned<TCachedVectorText>(int32_t(lines.size()));
  vectorizer->GetFontMetrics(font, text->Metrics);
  // Held over the whole loop, so that no other thread clears the store or adds the same glyph
  // between a lookup and its insertion.
  TGuard guard(FontCache->Lock());
  TPath path;
  for (size_t l = 0; l < lines.size(); ++l) {
    base::TOwned<TTextElementEx> element = vectorizer->CreateTextElement(font, lines[l]);
    for (int32_t g = 0; g < element->GlyphCount(); ++g) {
      TGlyphInfo info;
      element->GetGlyph(g, info);
      int32_t index = 0;
      TGlyphCache* cache = FontCache->FindGlyphCache(info.ID.FontSpec, index);
      if (cache == nullptr) cache = FontCache->NewGlyphCache(info.ID.FontSpec, index);
      // An outline is fetched only when the cache lacks the glyph. The one path is reused for all
      // of them, since AddGlyph stores a copy.
      if (cache->FindGlyph(info.ID.GlyphIndex, index) == nullptr) {
        path.Count = 0;
        vectorizer->GetGlyphPath(info.ID, path);
        cache->AddGlyph(info, path, index);
      }
      text->Lines[l].push_back({info.ID.GlyphIndex, info.ID.FontSpec, info.Metrics.PenX, info.ID.FontSize});
    }
  }
  return text;
}

bool GlyphCacheNameAllowed(const std::u16string& fontKey) {
  return fontKey.find(u'\\') == std::u16string::npos && fontKey.find(u'/') == std::u16string::npos &&
         fontKey.find(u"..") == std::u16string::npos;
}

void GlyphCacheInit() {
  if (FontCache == nullptr) FontCache = new TFontCache();
}

// With the pointer null, GetGlyphInfo and GetGlyphPath return empty results instead of reaching
// for freed glyphs. No lock is taken, so no other thread may be using the cache at this point.
void GlyphCacheDone() {
  base::TObj::Free(FontCache);
  FontCache = nullptr;
}

}  // namespace zel::imaging
