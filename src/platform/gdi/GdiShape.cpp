// Character placement: bidirectional levels and order from ICU, each
// directional run cut at script changes and shaped by HarfBuzz, the glyphs in
// visual order with whole-pixel advances.
#include <unicode/ubidi.h>
#include <unicode/uscript.h>

#include <algorithm>
#include <cmath>

#include "platform/gdi/GdiImpl.h"

namespace zel::platform {

namespace {

// Joins a surrogate pair that lies wholly within count: D83D DE00 gives 0xF400 + 0x200 + 0x10000 =
// 0x1F600, with units 2. An unpaired half comes back as itself with units 1, so a loop stepping by
// units moves on.
char32_t CodePointAt(const char16_t* text, int count, int i, int& units) {
  char32_t c = text[i];
  units = 1;
  if (c >= 0xD800 && c < 0xDC00 && i + 1 < count && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
    c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
    units = 2;
  }
  return c;
}

// The script of every character; common and inherited ones take their
// neighbour's, so that a run is cut only where a real script changes.
std::vector<UScriptCode> ResolveScripts(const char16_t* text, int count) {
  std::vector<UScriptCode> scripts(size_t(count), USCRIPT_COMMON);
  // The last real script seen. Common characters after it inherit it, so a space between a Latin
  // and a Hebrew word counts as Latin.
  UScriptCode last = USCRIPT_COMMON;
  for (int i = 0; i < count;) {
    int units = 1;
    char32_t c = CodePointAt(text, count, i, units);
    UErrorCode err = U_ZERO_ERROR;
    UScriptCode s = uscript_getScript(UChar32(c), &err);
    if (U_FAILURE(err) || s == USCRIPT_INHERITED || s == USCRIPT_COMMON || s == USCRIPT_UNKNOWN) s = USCRIPT_COMMON;
    else last = s;
    // Both halves of a surrogate pair get the same script, so a script cut can't fall between
    // them.
    for (int k = 0; k < units; ++k) scripts[size_t(i + k)] = s == USCRIPT_COMMON ? last : s;
    i += units;
  }
  // A leading stretch of common characters takes the first real script.
  UScriptCode next = USCRIPT_COMMON;
  // After the forward pass only a leading stretch can still be common. Digits before a Hebrew word
  // become Hebrew here, while a text of nothing but digits stays common.
  for (int i = count - 1; i >= 0; --i) {
    if (scripts[size_t(i)] != USCRIPT_COMMON) next = scripts[size_t(i)];
    else scripts[size_t(i)] = next;
  }
  return scripts;
}

// ICU's short names are the four-letter script tags that HarfBuzz parses, such as Latn.
hb_script_t HbScript(UScriptCode code) {
  if (code == USCRIPT_COMMON) return HB_SCRIPT_COMMON;
  const char* name = uscript_getShortName(code);
  return name ? hb_script_from_string(name, -1) : HB_SCRIPT_COMMON;
}

// A stretch of the text in UTF-16 units, counted from the start of the whole text. It serves first
// for directional runs, whose Script is just a placeholder, then for the script items cut from
// them.
struct TItem {
  int Start, Length;
  bool RightToLeft;
  UScriptCode Script;
};

// Appends one item's glyphs to out, so items must come in visual order from left to right.
// Positions in clusterFirst are indices into the whole glyph list, and -1 marks a character that
// starts no cluster yet.
void ShapeItem(TGdiFont* font, const char16_t* text, int count, const TItem& item, bool kerning,
               TShapedText& out, std::vector<int32_t>& clusterFirst) {
  const TRealFont& real = *font->Real;
  const TFaceData& face = *real.Face;
  hb_buffer_t* buffer = hb_buffer_create();
  if (real.Symbol) {
    // Adding code points one by one doesn't set the content type, which HarfBuzz needs before
    // shaping; the UTF-16 call in the other branch sets it itself.
    hb_buffer_set_content_type(buffer, HB_BUFFER_CONTENT_TYPE_UNICODE);
    for (int i = item.Start; i < item.Start + item.Length;) {
      int units = 1;
      CodePointAt(text, count, i, units);
      // A surrogate pair yields one symbol, with the index of its first half as its cluster.
      hb_buffer_add(buffer, real.SymbolChar, unsigned(i));
      i += units;
    }
  } else {
    // Passes the whole text with the item as a window, so the shaper sees the neighbouring
    // characters, which matters for joining scripts, and the clusters come back as indices into
    // the whole text.
    hb_buffer_add_utf16(buffer, reinterpret_cast<const uint16_t*>(text), count, unsigned(item.Start),
                        item.Length);
  }
  // For a right-to-left item HarfBuzz returns the glyphs already in visual order, so the loop
  // below needs no reversal.
  hb_buffer_set_direction(buffer, item.RightToLeft ? HB_DIRECTION_RTL : HB_DIRECTION_LTR);
  hb_buffer_set_script(buffer, HbScript(item.Script));
  unsigned flags = 0;
  // The text boundary flags are set only for an item that touches the real start or end, not at
  // cuts between items.
  if (item.Start == 0) flags |= HB_BUFFER_FLAG_BOT;
  if (item.Start + item.Length == count) flags |= HB_BUFFER_FLAG_EOT;
  hb_buffer_set_flags(buffer, hb_buffer_flags_t(flags));
  hb_feature_t noKern;
  hb_feature_from_string("-kern", -1, &noKern);
  // HarfBuzz kerns horizontal text by default, so kerning needs no feature and its absence needs
  // an explicit one.
  hb_shape(face.HbFont, buffer, kerning ? nullptr : &noKern, kerning ? 0 : 1);

  unsigned n = 0;
  hb_glyph_info_t* infos = hb_buffer_get_glyph_infos(buffer, &n);
  hb_glyph_position_t* pos = hb_buffer_get_glyph_positions(buffer, &n);
  const double scale = font->Scale();
  const int32_t bolder = real.Embolden ? face.UnitsPerEm / 24 : 0;
  const size_t base = out.Glyphs.size();
  for (unsigned g = 0; g < n; ++g) {
    const int32_t cluster = int32_t(infos[g].cluster);
    uint16_t glyph = uint16_t(infos[g].codepoint);
    // Only the glyph is replaced; the advance still comes from what the shaper chose for the
    // character.
    if (cluster >= 0 && cluster < count && text[cluster] == kDefaultChar) glyph = 0;
    // Offsets have no place in the results: they move into the advances, so
    // every glyph still starts where the shaper put it.
    int32_t advance = pos[g].x_advance + (g + 1 < n ? pos[g + 1].x_offset : 0) - pos[g].x_offset;
    // Tests the shaper's own advance, so a combining mark with none isn't widened even if an
    // offset moved into it. For example, a base with advance 500 followed by a mark with advance 0
    // and offset -20 become 480 and 20, still 500 together.
    if (pos[g].x_advance != 0) advance += bolder;
    // Each glyph is rounded by itself and Width sums the rounded values: three advances of 8.4
    // pixels make 24, not 25.
    const int32_t px = int32_t(std::lround(advance * scale));
    out.Glyphs.push_back(glyph);
    out.Advances.push_back(px);
    out.RightToLeft.push_back(item.RightToLeft ? 1 : 0);
    out.GlyphCluster.push_back(cluster);
    out.Width += px;
    const int32_t visual = int32_t(base + g);
    // Keeps the smallest visual position among the glyphs of a cluster.
    if (cluster >= 0 && cluster < count &&
        (clusterFirst[size_t(cluster)] < 0 || visual < clusterFirst[size_t(cluster)]))
      clusterFirst[size_t(cluster)] = visual;
  }
  // The glyph info and position arrays belong to the buffer, so it is released only after the loop
  // has read them.
  hb_buffer_destroy(buffer);
  // Every character maps to the leftmost glyph of its cluster.
  int32_t current = int32_t(base);
  for (int i = item.Start; i < item.Start + item.Length; ++i) {
    // A character that starts no cluster keeps the glyph of the one before it: the three letters
    // of an ffi ligature map to the same glyph.
    if (clusterFirst[size_t(i)] >= 0) current = clusterFirst[size_t(i)];
    out.CharGlyph[size_t(i)] = uint32_t(current);
  }
}

}  // namespace

// Looks up the character map without shaping, so no ligatures or contextual forms. The default
// character is tested before the symbol substitution and thus gives 0 in a symbol font too.
uint16_t NominalGlyph(TGdiFont* font, char32_t c) {
  if (c == kDefaultChar) return 0;
  if (font->Real->Symbol) c = font->Real->SymbolChar;
  hb_codepoint_t glyph = 0;
  if (!hb_font_get_nominal_glyph(font->Real->Face->HbFont, c, &glyph)) return 0;
  return uint16_t(glyph);
}

int32_t DesignAdvance(TGdiFont* font, uint16_t glyph) {
  int32_t advance = int32_t(hb_font_get_glyph_h_advance(font->Real->Face->HbFont, glyph));
  // Widens by the same amount as ShapeItem and likewise leaves zero advances alone, so shaped and
  // unshaped widths agree on synthetic bold.
  if (font->Real->Embolden && advance != 0) advance += font->Real->Face->UnitsPerEm / 24;
  return advance;
}

// At 16 pixels and 1000 units per em, an advance of 500 gives 8 pixels; with synthetic bold it is
// 541, or 8.656, and gives 9.
int32_t GlyphAdvance(TGdiFont* font, uint16_t glyph) {
  return int32_t(std::lround(DesignAdvance(font, glyph) * font->Scale()));
}

// Clears out first, so nothing from an earlier call remains. An empty text counts as failure.
bool ShapeText(TGdiFont* font, const char16_t* text, int count, bool reorder, bool kerning, TShapedText& out) {
  out = TShapedText();
  if (font == nullptr || text == nullptr || count <= 0) return false;
  out.CharGlyph.assign(size_t(count), 0);
  out.VisualChars.resize(size_t(count));
  std::vector<TItem> runs;  // directional runs in visual order
  if (reorder) {
    UErrorCode err = U_ZERO_ERROR;
    UBiDi* bidi = ubidi_openSized(count, 0, &err);
    // The paragraph level is fixed as left-to-right, whatever the first strong character is.
    if (U_SUCCESS(err)) ubidi_setPara(bidi, reinterpret_cast<const UChar*>(text), count, UBIDI_LTR, nullptr, &err);
    int32_t n = U_SUCCESS(err) ? ubidi_countRuns(bidi, &err) : 0;
    for (int32_t r = 0; U_SUCCESS(err) && r < n; ++r) {
      int32_t start = 0, length = 0;
      // Runs are numbered from left to right on the line, but start is a logical index into the
      // text.
      UBiDiDirection dir = ubidi_getVisualRun(bidi, r, &start, &length);
      runs.push_back({start, length, dir == UBIDI_RTL, USCRIPT_COMMON});
    }
    // Fills, for each visual position, the logical index of the character shown there.
    if (U_SUCCESS(err)) ubidi_getVisualMap(bidi, out.VisualChars.data(), &err);
    // Closed before the error check so that a failure doesn't leak it.
    if (bidi != nullptr) ubidi_close(bidi);
    if (U_FAILURE(err)) return false;
  } else {
    runs.push_back({0, count, false, USCRIPT_COMMON});
    for (int i = 0; i < count; ++i) out.VisualChars[size_t(i)] = i;
  }
  // Resolved over the whole text, not per run, so common characters at the edge of a run can take
  // their script from a neighbouring run.
  std::vector<UScriptCode> scripts = ResolveScripts(text, count);
  std::vector<int32_t> clusterFirst(size_t(count), -1);
  for (const TItem& run : runs) {
    // Script items of the run in logical order; a right-to-left run lays
    // them out from its right end.
    std::vector<TItem> items;
    for (int i = run.Start; i < run.Start + run.Length;) {
      int j = i + 1;
      while (j < run.Start + run.Length && scripts[size_t(j)] == scripts[size_t(i)]) ++j;
      items.push_back({i, j - i, run.RightToLeft, scripts[size_t(i)]});
      i = j;
    }
    if (run.RightToLeft) std::reverse(items.begin(), items.end());
    for (const TItem& item : items) ShapeItem(font, text, count, item, kerning, out, clusterFirst);
  }
  return true;
}

// Returns the width in the low word and the height in the high word: 24 by 18 gives 0x00120018.
// Zero means failure. Null results ask for the size alone, and null arrays within results are
// skipped.
DWORD GetCharacterPlacementW(HDC dc, const char16_t* text, int count, int maxExtent, GCP_RESULTSW* results,
                             DWORD flags) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || text == nullptr || count <= 0) return 0;
  TShapedText shaped;
  if (!ShapeText(font, text, count, (flags & GCP_REORDER) != 0, (flags & GCP_USEKERNING) != 0, shaped)) return 0;
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  if (results != nullptr) {
    const size_t glyphs = shaped.Glyphs.size();
    // Checked before anything is written, so a text with too many glyphs leaves the caller's
    // arrays untouched.
    if ((results->lpGlyphs || results->lpDx || results->lpClass) && glyphs > results->nGlyphs) return 0;
    std::vector<int32_t> x(glyphs + 1, 0);
    // Left edges of the glyphs, with the total at the end: advances 8, 9 and 7 give 0, 8, 17 and
    // 24.
    for (size_t g = 0; g < glyphs; ++g) x[g + 1] = x[g] + shaped.Advances[g];
    for (int i = 0; i < count; ++i) {
      const uint32_t g = shaped.CharGlyph[size_t(i)];
      if (results->lpOrder) results->lpOrder[i] = g;
      if (results->lpCaretPos) {
        int32_t caret = x[g];
        // A right-to-left character has its caret at the right edge of its cluster, so the walk
        // passes all glyphs of that cluster. With the edges above, a cluster of glyph 1 alone
        // gives 17 instead of 8.
        if (g < glyphs && shaped.RightToLeft[g]) {
          size_t e = g + 1;
          while (e < glyphs && shaped.GlyphCluster[e] == shaped.GlyphCluster[g]) ++e;
          caret = x[e];
        }
        results->lpCaretPos[i] = caret;
      }
      if (results->lpOutString) results->lpOutString[i] = text[shaped.VisualChars[size_t(i)]];
    }
    for (size_t g = 0; g < glyphs; ++g) {
      if (results->lpGlyphs) results->lpGlyphs[g] = shaped.Glyphs[g];
      if (results->lpDx) results->lpDx[g] = shaped.Advances[g];
      if (results->lpClass) results->lpClass[g] = char(shaped.RightToLeft[g] ? GCPCLASS_HEBREW : GCPCLASS_LATIN);
    }
    results->nGlyphs = uint32_t(glyphs);
    results->nMaxFit = count;
    // Only nMaxFit reflects the limit; the arrays hold the whole text. Characters are taken in
    // logical order, and one that shares its predecessor's glyph adds no width. Advances 8, 9 and
    // 7 with a limit of 17 fit two characters.
    if ((flags & GCP_MAXEXTENT) && maxExtent >= 0) {
      int32_t fit = 0, width = 0;
      for (int i = 0; i < count; ++i) {
        if (i == 0 || shaped.CharGlyph[size_t(i)] != shaped.CharGlyph[size_t(i - 1)])
          width += shaped.Advances[shaped.CharGlyph[size_t(i)]];
        if (width > maxExtent) break;
        fit = i + 1;
      }
      results->nMaxFit = fit;
    }
  }
  return DWORD(uint16_t(shaped.Width)) | (DWORD(uint16_t(tm.tmHeight)) << 16);
}

// Gives one index per UTF-16 unit, so the results stay parallel to the text; surrogate halves
// count as having no glyph.
DWORD GetGlyphIndicesW(HDC dc, const char16_t* text, int count, uint16_t* glyphs, DWORD flags) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || text == nullptr || glyphs == nullptr || count < 0) return GDI_ERROR;
  for (int i = 0; i < count; ++i) {
    const char16_t c = text[i];
    uint16_t g = (c >= 0xD800 && c < 0xE000) ? 0 : NominalGlyph(font, c);
    if (g == 0 && (flags & GGI_MARK_NONEXISTING_GLYPHS)) g = 0xFFFF;
    glyphs[i] = g;
  }
  return DWORD(count);
}

// Adds up plain glyph advances without shaping or kerning, so the width can differ from that of
// GetCharacterPlacementW. An empty text succeeds with width 0 and the font's height.
bool GetTextExtentExPointW(HDC dc, const char16_t* text, int count, int maxExtent, int* fit, int* extents,
                           SIZE* size) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || count < 0 || (count > 0 && text == nullptr)) return false;
  int32_t width = 0;
  int fitted = 0;
  for (int i = 0; i < count;) {
    int units = 1;
    char32_t c = CodePointAt(text, count, i, units);
    width += GlyphAdvance(font, NominalGlyph(font, c));
    for (int k = 0; k < units; ++k) {
      // Extents are running totals, and both halves of a surrogate pair get the total after the
      // pair, so they fit or fail together.
      if (extents) extents[i + k] = width;
      if (width <= maxExtent) fitted = i + k + 1;
    }
    i += units;
  }
  if (fit) *fit = fitted;
  if (size) {
    TEXTMETRICW tm;
    GetTextMetricsW(dc, &tm);
    *size = {width, tm.tmHeight};
  }
  return true;
}

bool GetTextExtentPoint32W(HDC dc, const char16_t* text, int count, SIZE* size) {
  // The limit of 0 has no effect, because the fit count isn't asked for.
  return GetTextExtentExPointW(dc, text, count, 0, nullptr, nullptr, size);
}

}  // namespace zel::platform
