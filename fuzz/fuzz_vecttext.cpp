// Saved vector texts and glyph caches as a show carries them: the input's
// first four bytes give the length of a glyph cache stream, the rest is a
// saved text; what loads is rendered at two scales. Damage must end in the
// streams' exceptions, never in a crash, a hang or an assertion.
#include <cstring>

#include "FuzzLoader.h"
#include "imaging/kxGlyphCache.h"

using namespace zel;

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  fuzz::StartUnits();
  return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 4) return 0;
  uint32_t split = 0;
  std::memcpy(&split, data, 4);
  const size_t cacheBytes = std::min<size_t>(split, size - 4);
  base::TMemoryStream cache, text;
  cache.WriteBuffer(data + 4, int32_t(cacheBytes), int32_t(cacheBytes));
  text.WriteBuffer(data + 4 + cacheBytes, int32_t(size - 4 - cacheBytes), int32_t(size - 4 - cacheBytes));
  cache.SetPosition(0);
  imaging::FontCache->Clear();
  try {
    imaging::FontCache->AddGlyphCache()->LoadFromStream(&cache);
  } catch (const base::EStreamError&) {
  }
  base::TOwned<imaging::TCachedVectorText> loaded;
  try {
    loaded = imaging::LoadCachedVectorText(&text, nullptr, nullptr);
  } catch (const base::EStreamError&) {
    return 0;
  }
  auto producer = base::MakeOwned<imaging::TTextProducer>();
  producer->SetText(loaded.release(), true);
  producer->Alignment = 1;
  for (double scale : {1.0, 0.25}) producer->Render(0xFFFFFF00, 0xFF0000FF, scale, true, true, {0.5f, 0.25f}, u"f");
  return 0;
}
