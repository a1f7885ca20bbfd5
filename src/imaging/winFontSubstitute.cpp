/*
 * Cuts a line of text into runs that some font can draw and passes each to a callback. SplitText
 * finds or registers the requested font, SplitByVisualOrder cuts where GDI's character order jumps
 * ahead, and SplitRange tests coverage cluster by cluster, handing what a face lacks to the next
 * fallback face. Text left at the end of that chain becomes a placeholder run. The registry owns
 * the font items and the fallback list borrows them.
 */
#include "imaging/winFontSubstitute.h"

#include <cmath>

#include "app/winFontUtils.h"
#include "base/qzExceptions.h"
#include "imaging/kxUnicodeCharInfo.h"
#include "imaging/kxWideStringUtils.h"
#include "imaging/winTextAPI.h"
#include "platform/gdi/Gdi.h"

namespace zel::imaging {

using namespace platform;

const char16_t* const FallbackFontNames[14] = {
    u"Kartika", u"Vrinda", u"Mv Boli", u"Gautami", u"Tunga",  u"Shruti", u"Raavi",
    u"Sylfaen", u"Estrangelo Edessa", u"Arial", u"Latha", u"Mangal", u"Microsoft Sans Serif", u"Ms Gothic"};

TFontReplacer* FontReplacer = nullptr;

namespace {

// A desktop context with the font selected, undone on every path.
class TFontContext {
 public:
  explicit TFontContext(HFONT font) : FFont(font), FDC(GetDC({})) {
    if (FFont) FOld = SelectObject(FDC, FFont);
  }
  ~TFontContext() {
    if (FFont) {
      // The old object goes back first, because a font must not be deleted while a context has it
      // selected.
      SelectObject(FDC, FOld);
      DeleteObject(FFont);
    }
    ReleaseDC({}, FDC);
  }
  TFontContext(const TFontContext&) = delete;
  TFontContext& operator=(const TFontContext&) = delete;
  bool Valid() const { return FFont != nullptr; }
  HDC DC() const { return FDC; }

 private:
  HFONT FFont;
  HDC FDC;
  HGDIOBJ FOld = nullptr;
};

// SplitText holds the lock while RegisterFont takes it again, so the lock must allow nested entry
// by one thread.
struct TLockGuard {
  explicit TLockGuard(base::TSafeCriticalSection* lock) : Lock(lock) { Lock->Enter(); }
  ~TLockGuard() { Lock->Leave(); }
  base::TSafeCriticalSection* Lock;
};

bool Ascent(const base::TFontParams& font, int32_t dpi, int32_t& ascent, int32_t* descent = nullptr,
            int32_t* height = nullptr) {
  TFontContext c(app::CreateFontHandle(font.Name, dpi, font.Style, font.Size));
  TEXTMETRICW tm;
  if (!c.Valid() || !GetTextMetricsW(c.DC(), &tm)) return false;
  ascent = tm.tmAscent;
  if (descent) *descent = tm.tmDescent;
  if (height) *height = tm.tmHeight;
  return true;
}

}  // namespace

// ---- TFontItem ----

void TFontItem::Dispose() {
  for (TBitSet*& set : Glyphs) {
    base::TObj::Free(set);
    set = nullptr;
  }
  base::TObj::Dispose();
}

// An exception ends the loop early, yet the item counts as initialised; CountCovered creates a
// missing set when it is asked for that style.
void TFontItem::BuildCoverage() {
  try {
    for (int32_t s : {0, 2, 1, 3}) {
      if (Glyphs[s] != nullptr) continue;
      auto* set = new TBitSet();
      // Stored before the hook runs, so Dispose still frees the set when the hook throws.
      Glyphs[s] = set;
      base::TFontParams styled = Font;
      styled.Style = uint8_t((styled.Style & ~3) | s);
      if (FontCoverageHook) FontCoverageHook(styled, *set);
    }
  } catch (const std::exception&) {
  }
  Initialised = true;
}

// Asks the coverage set first; only when a code unit is missing there does it shape the text with
// GDI and count the leading characters that got a glyph.
int32_t TFontItem::CountCovered(int32_t style, const std::u16string& text, int32_t p, int32_t count) {
  style &= 3;
  if (Glyphs[style] == nullptr) {
    auto* set = new TBitSet();
    Glyphs[style] = set;
    base::TFontParams styled = Font;
    styled.Style = uint8_t((styled.Style & ~3) | style);
    if (FontCoverageHook) FontCoverageHook(styled, *set);
  }
  if (int64_t(text.size()) < int64_t(p) + count - 1)
    base::AssertFail("Indexes of the String: APos = " + std::to_string(p) + "; ACount = " + std::to_string(count));
  if (p < 1) base::AssertFail("APos is out of Range, APos < 1");
  bool all = true;
  for (int32_t i = 0; i < count && all; ++i) all = Glyphs[style]->Get(text[size_t(p - 1 + i)]);
  if (all) return count;
  base::TFontParams styled = Font;
  styled.Style = uint8_t((styled.Style & ~3) | style);
  TFontContext c(app::CreateFontFromParams(styled));
  if (!c.Valid()) return 0;
  std::vector<uint32_t> order(size_t(count), 0);
  std::vector<uint16_t> glyphs(size_t(count) * 3 / 2 + 16, 0);
  GCP_RESULTSW r;
  r.lpOrder = order.data();
  r.lpGlyphs = glyphs.data();
  r.nGlyphs = uint32_t(glyphs.size());
  if (GetCharacterPlacementW(c.DC(), text.data() + p - 1, count, 0, &r,
                             GCP_ERROR | GCP_DIACRITIC | GCP_GLYPHSHAPE | GCP_REORDER) == 0)
    return 0;
  // order holds the glyph slot of each character, so the scan keeps text order even where glyphs
  // were reordered. It stops at the first missing glyph: present, present, missing gives 2.
  int32_t j = 0;
  while (j < count && order[size_t(j)] < r.nGlyphs && glyphs[order[size_t(j)]] != MissingGlyph) ++j;
  return j;
}

// descent and height serve only as parts of the cache key; the search compares ascents.
double TFontItem::MatchSize(int32_t ascent, int32_t descent, int32_t height, const base::TFontParams& requested,
                            int32_t dpi) {
  const uint8_t style = requested.Style;
  if (style == FCacheStyle && ascent == FCacheAscent && descent == FCacheDescent && height == FCacheHeight)
    return FCacheSize;
  base::TFontParams f = Font;
  f.Style = style;
  // q is a negative pixel height that starts about 10 points too large: 10 points at 96 dpi give
  // -27. If 13 pixels is the first fit and 14 exceeds the ascent, the result is 14 * 72 / 96 =
  // 10.5 points.
  int32_t q = -int32_t(std::nearbyint((double(requested.Size) + 10) * dpi / 72));
  double size = 0;
  int32_t a = 0;
  // Shrink until the ascent fits, then grow a pixel at a time past it.
  do {
    size = -double(q) * 72 / dpi;
    f.Size = float(size);
    if (Ascent(f, dpi, a) && a <= ascent) break;
    ++q;
  } while (q <= 0);
  do {
    size = (1 - double(q)) * 72 / dpi;
    f.Size = float(size);
    if (Ascent(f, dpi, a) && a > ascent) break;
    --q;
  } while (q > -256);
  FCacheStyle = style;
  FCacheAscent = ascent;
  FCacheDescent = descent;
  FCacheHeight = height;
  FCacheSize = size;
  return size;
}

// ---- TFontReplacer ----

TFontReplacer::TFontReplacer() : FLock(new base::TSafeCriticalSection()) {
  int32_t x = 96;
  app::GetScreenDPI(x, FDpi);
}

void TFontReplacer::Dispose() {
  for (auto& [key, item] : FRegistry) base::TObj::Free(item);
  FRegistry.clear();
  // These pointers belong to the registry, so freeing them here would free an item twice.
  FFallback.clear();
  base::TObj::Free(FLock);
  FLock = nullptr;
  base::TObj::Dispose();
}

// Looks up by name alone, so one item serves a face in every size and style.
TFontItem* TFontReplacer::FindFont(const base::TFontParams& font) {
  auto it = FRegistry.find(MakeCaselessKey(font.Name));
  return it == FRegistry.end() ? nullptr : it->second;
}

// Call it only after FindFont returned null: the registry entry is overwritten, and an older item
// would lose its owner.
TFontItem* TFontReplacer::CreateItem(const base::TFontParams& font, bool addToFallback) {
  TFontContext c(app::CreateFontFromParams(font));
  TEXTMETRICW tm;
  if (!c.Valid() || !GetTextMetricsW(c.DC(), &tm)) return nullptr;
  auto* item = new TFontItem();
  item->Font = font;
  item->Pitch = tm.tmPitchAndFamily & 1;
  FRegistry[MakeCaselessKey(font.Name)] = item;
  if (addToFallback) FFallback.push_back(item);
  return item;
}

bool TFontReplacer::InitItem(TFontItem* item) {
  if (item == nullptr || item->Initialised) return item != nullptr && item->Initialised;
  try {
    TFontContext c(app::CreateFontFromParams(item->Font));
    TEXTMETRICW tm;
    if (!c.Valid() || !GetTextMetricsW(c.DC(), &tm)) return false;
    item->DefaultChar = tm.tmDefaultChar;
    uint16_t glyphs[17] = {};
    GCP_RESULTSW r;
    r.lpGlyphs = glyphs;
    r.nGlyphs = 17;
    // The glyph drawn for the default character becomes the mark by which CountCovered recognises
    // characters the face lacks.
    if (GetCharacterPlacementW(c.DC(), &item->DefaultChar, 1, 0, &r, GCP_GLYPHSHAPE) != 0) {
      item->MissingGlyph = glyphs[0];
      item->BuildCoverage();
    }
  } catch (const std::exception&) {
    item->DefaultChar = 63;
    item->MissingGlyph = 3;
  }
  return item->Initialised;
}

TFontItem* TFontReplacer::RegisterFont(const base::TFontParams& font, bool addToFallback) {
  TLockGuard guard(FLock);
  TFontItem* item = FindFont(font);
  if (item == nullptr) item = CreateItem(font, addToFallback);
  InitItem(item);
  return item;
}

void TFontReplacer::SetRunCallback(TRunCallback callback) {
  TLockGuard guard(FLock);
  FCallback = callback;
}

int32_t TFontReplacer::FallbackIndex(TFontItem* item) const {
  for (size_t i = 0; i < FFallback.size(); ++i)
    if (FFallback[i] == item) return int32_t(i);
  return -1;
}

// Later faces of the same pitch come first; an item outside the list has index -1 and starts at 0.
// Then faces of the other pitch follow, but only while item has the requested pitch. That single
// switch keeps the chain finite and ends SplitRange's recursion.
TFontItem* TFontReplacer::NextFallback(TFontItem* item) {
  const int32_t at = FallbackIndex(item);
  for (size_t i = size_t(at + 1); i < FFallback.size(); ++i)
    if (FFallback[i]->Pitch == item->Pitch) return FFallback[i];
  if (FRequested != nullptr && FRequested->Pitch == item->Pitch) {
    const int32_t from = FallbackIndex(FRequested);
    for (size_t i = size_t(from + 1); i < FFallback.size(); ++i)
      if (FFallback[i]->Pitch != item->Pitch) return FFallback[i];
  }
  return nullptr;
}

void TFontReplacer::EmitFontRun(const std::u16string& text, int32_t s, int32_t count, TFontItem* item,
                                const base::TFontParams& font, bool& accepted) {
  accepted = false;
  if (!FCallback || count <= 0) return;
  base::TFontParams run = font;
  run.Name = item->Font.Name;
  if (!base::SameFontFace(run, font)) {
    int32_t ascent = 0, descent = 0, height = 0;
    if (Ascent(font, FDpi, ascent, &descent, &height))
      run.Size = float(item->MatchSize(ascent, descent, height, font, FDpi));
  }
  // accepted goes in as false, so the callback must set it to take the run.
  FCallback.Code(FCallback.Data, text, s, count, run, true, accepted);
}

// With p = 1, end = 4 and marks at 2, 3 and 4 the result is 3.
int32_t ClusterLength(const std::u16string& text, int32_t p, int32_t end) {
  int32_t length = end < 1 ? end : 1;
  while (p + length < end && p + length <= int32_t(text.size()) &&
         CharTable[text[size_t(p + length - 1)]].Category == ccMark)
    ++length;
  return length;
}

// If the face covers 1 to 3 and 6 of six characters, the callback is offered 1 to 3, the next face
// gets 4 and 5, and the second round offers 6. Each round moves s on by at least one cluster, so
// the loop ends.
void TFontReplacer::SplitRange(const std::u16string& text, int32_t s, int32_t e, TFontItem* item,
                               const base::TFontParams& font) {
  const int32_t style = StyleIndex(font.Style);
  if (!item->Initialised) item->BuildCoverage();
  while (s <= e) {
    int32_t covered = 0;
    for (int32_t p = s; p <= e;) {
      const int32_t l = std::max(1, ClusterLength(text, p, e));
      if (item->CountCovered(style, text, p, l) != l) break;
      covered += l;
      p += l;
    }
    bool accepted = true;
    if (covered > 0) EmitFontRun(text, s, covered, item, font, accepted);
    int32_t stretch = 0;
    if (accepted) {
      s += covered;
      for (int32_t p = s; p <= e;) {
        const int32_t l = std::max(1, ClusterLength(text, p, e));
        if (item->CountCovered(style, text, p, l) == l) break;
        stretch += l;
        p += l;
      }
    } else {
      stretch = covered;
    }
    if (stretch > 0) {
      if (TFontItem* next = NextFallback(item)) {
        // The requested font is passed down unchanged, so each face is matched to it and not to
        // the face before.
        SplitRange(text, s, s + stretch - 1, next, font);
      } else if (FCallback) {
        bool placeholder = true;
        FCallback.Code(FCallback.Data, text, s, stretch, font, false, placeholder);
      }
    }
    s += stretch;
  }
}

void TFontReplacer::SplitByVisualOrder(const std::u16string& text, int32_t n, TFontItem* item,
                                       const base::TFontParams& font) {
  std::vector<uint32_t> order(static_cast<size_t>(n), 0);
  for (int32_t i = 0; i < n; ++i) order[size_t(i)] = uint32_t(i);
  {
    TFontContext c(app::CreateFontFromParams(font));
    std::vector<uint16_t> glyphs(size_t(n) * 3 / 2 + 15, 0);
    GCP_RESULTSW r;
    r.lpOrder = order.data();
    r.lpGlyphs = glyphs.data();
    r.nGlyphs = uint32_t(glyphs.size());
    // A failed call may leave order half written, so the plain sequence is restored and the whole
    // line forms one range.
    if (!c.Valid() || GetCharacterPlacementW(c.DC(), text.data(), n, 0, &r, GCP_REORDER) == 0)
      for (int32_t i = 0; i < n; ++i) order[size_t(i)] = uint32_t(i);
  }
  // A range ends where the order jumps ahead by more than one: 0, 1, 4, 3, 2, 5 gives the ranges 1
  // to 2, 3 to 5 and 6 to 6.
  int32_t r = 1;
  while (r <= n) {
    int32_t e = r;
    while (e < n && int64_t(order[size_t(e)]) - int64_t(order[size_t(e - 1)]) <= 1) ++e;
    SplitRange(text, r, e, item, font);
    r = e + 1;
  }
}

void TFontReplacer::SplitText(const std::u16string& text, int32_t first, int32_t count,
                              const base::TFontParams& font, TRunCallback callback) {
  if (text.empty() || count <= 0) return;
  TLockGuard guard(FLock);
  const TRunCallback saved = FCallback;
  FCallback = callback;
  TFontItem* item = FindFont(font);
  if (item == nullptr) item = RegisterFont(font, false);
  const int32_t n = std::min<int32_t>(count, int32_t(text.size()) - first + 1);
  try {
    if (item == nullptr) {
      bool placeholder = true;
      if (FCallback) FCallback.Code(FCallback.Data, text, first, n, font, false, placeholder);
    } else {
      FRequested = item;
      SplitByVisualOrder(text, n, item, font);
    }
  } catch (...) {
    // The saved callback returns on this path too, or later calls would use one whose data may be
    // gone.
    FRequested = nullptr;
    FCallback = saved;
    throw;
  }
  FRequested = nullptr;
  FCallback = saved;
}

void FontSubstituteInit() {
  if (FontReplacer != nullptr) return;
  FontReplacer = new TFontReplacer();
  for (const char16_t* name : FallbackFontNames) {
    // A face whose family is not installed would only add the substitute.
    if (!GdiFontInstalled(name)) continue;
    base::TFontParams font;
    font.Name = name;
    font.Size = 10;
    FontReplacer->RegisterFont(font, true);
  }
}

void FontSubstituteDone() {
  base::TObj::Free(FontReplacer);
  // With null here a later FontSubstituteInit builds a new replacer.
  FontReplacer = nullptr;
}

}  // namespace zel::imaging
