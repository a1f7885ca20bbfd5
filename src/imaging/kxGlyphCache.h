#pragma once
// The process-wide glyph cache: per font key the glyph outlines and metrics
// a show's texts use, and TCachedVectorText, a vector text whose lines hold
// only references (font key, glyph index, size, pen x) into those caches.
// Saved texts and glyph caches come from show files: every count and length
// read is checked against the bytes left before anything is allocated.
#include <cstdint>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include "base/Streams.h"
#include "imaging/kxTextProducer2.h"

namespace zel::imaging {

class TFontCache;

class TGlyphData : public base::TObj {
 public:
  TGlyphInfo Info;
  TPath Outline;
};

class TGlyphCache : public base::TObj {
 public:
  explicit TGlyphCache(TFontCache* owner) : FOwner(owner) {}
  void Dispose() override;
  void Clear();
  // Replaces the content by the stream's glyph cache (its name included);
  // a damaged stream (a count past the bytes left, a path command that does
  // not exist) raises EStreamReadError and leaves the cache empty.
  void LoadFromStream(base::TStream* stream);
  TGlyphData* AddGlyph(const TGlyphInfo& info, const TPath& path, int32_t& index);
  // The first glyph of that index in insertion order; nil and -1 when none.
  TGlyphData* FindGlyph(uint16_t glyph, int32_t& position);
  int32_t Count() const { return int32_t(FGlyphs.size()); }
  TGlyphData* Glyph(int32_t i) const { return FGlyphs[size_t(i)]; }
  const std::u16string& Name() const { return FName; }

 private:
  friend class TFontCache;
  TFontCache* FOwner;
  std::vector<TGlyphData*> FGlyphs;  // owned
  std::u16string FName;
  std::unordered_map<uint16_t, int32_t> FIndex;  // glyph index → first position
};

// Shared by the loader and the engine threads: every operation takes the
// cache's re-entrant lock; hold Lock() across calls that keep a cache or
// glyph pointer.
class TFontCache : public base::TObj {
 public:
  void Dispose() override;
  TGlyphCache* AddGlyphCache();
  TGlyphCache* NewGlyphCache(const std::u16string& fontKey, int32_t& index);
  // Exact names; the first match; nil and -1 when none.
  TGlyphCache* FindGlyphCache(const std::u16string& fontKey, int32_t& index);
  // A new owner id frees every cache; the same one keeps them.
  void SetOwnerId(const std::u16string& id);
  const std::u16string& OwnerId() const { return FOwnerId; }
  void Clear();
  int32_t Count();
  std::recursive_mutex& Lock() { return FLock; }
  // Changes whenever glyph data may have been freed or moved.
  uint64_t Generation() const { return FGeneration; }

 private:
  friend class TGlyphCache;
  uint64_t FGeneration = 1;
  void Reindex();
  std::vector<TGlyphCache*> FCaches;  // owned
  std::u16string FOwnerId;
  std::unordered_map<std::u16string, int32_t> FIndex;  // font key → first cache
  std::recursive_mutex FLock;
};

extern TFontCache* FontCache;

struct TGlyphPointer {
  uint16_t GlyphIndex = 0;
  std::u16string FontSpec;
  int32_t PenX = 0;
  float Size = 0;
  // The glyph found last, valid while the cache's generation stays.
  mutable TGlyphData* Found = nullptr;
  mutable uint64_t FoundGeneration = 0;
};

class TCachedVectorText : public TVectorText {
 public:
  explicit TCachedVectorText(int32_t lineCount);
  void GetLineInfo(int32_t line, TLineInfo& out) override;
  int32_t GlyphCount(int32_t line) override;
  // The cached outline scaled by the pointer's size over the cached size; a
  // glyph cached at a size of 0 or less draws nothing.
  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetGlyphInfo(int32_t line, int32_t glyph, TGlyphMetrics& out) override;
  void SaveToStream(base::TStream* stream);
  std::vector<std::vector<TGlyphPointer>> Lines;
};

base::TOwned<TCachedVectorText> CreateCachedVectorText(const base::TFontParams& font,
                                                       const std::vector<std::u16string>& lines);
// Called with each glyph pointer's font key (to load its cache file).
using TOnFontProc = void (*)(void* data, const std::u16string& fontKey);
// Reads from position 0; a damaged stream raises EStreamReadError.
base::TOwned<TCachedVectorText> LoadCachedVectorText(base::TStream* stream, TOnFontProc onFont, void* data);
// True when the font key may name a show file ("VectTextCache: " and the key):
// no "\", "/" or "..".
bool GlyphCacheNameAllowed(const std::u16string& fontKey);

void GlyphCacheInit();
void GlyphCacheDone();

}  // namespace zel::imaging
