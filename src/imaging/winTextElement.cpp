/*
 * Lays out a line of text with GDI and answers questions about its carets, ink and glyphs.
 * InsertText changes the text and calls Rebuild, which has FontReplacer split it into font runs
 * through AddRun; Layout then puts the runs in visual order and has ShapeRun shape each one. The
 * results are shared arrays: FGlyphs follows the visual order of the runs, while FCarets and
 * FCharGlyph are indexed by character. The query methods and DrawText read these arrays, so
 * whatever changes the text must go through Rebuild.
 */
#include "imaging/winTextElement.h"

#include <algorithm>
#include <climits>

#include "app/winFontUtils.h"
#include "base/qzSysInfo.h"
#include "imaging/winTextAPI.h"

namespace zel::imaging {

using namespace platform;

// Indexed by direction: left-to-right embedding, right-to-left embedding, then the two overrides
// in the same order. Entry 0 stands for no mark, so searches start at 1.
const char16_t DirectionMarks[5] = {0, 0x202A, 0x202B, 0x202D, 0x202E};

// Bit 0 is the first word, so style 5 gives "Bold,Underline" and style 0 an empty string.
std::u16string StyleBitsToWords(uint8_t style) {
  static const char16_t* words[4] = {u"Bold", u"Italic", u"Underline", u"StrikeOut"};
  std::u16string out;
  for (int b = 0; b < 4; ++b)
    if (style & (1 << b)) {
      if (!out.empty()) out += u',';
      out += words[b];
    }
  return out;
}

namespace {

// The font selected into a context for one operation.
class TSelected {
 public:
  // If no font can be created, the context keeps the one it has and the destructor does nothing.
  TSelected(HDC dc, const base::TFontParams& font) : FDC(dc), FFont(app::CreateFontFromParams(font)) {
    if (FFont) FOld = SelectObject(FDC, FFont);
  }
  // Has to run before the context is released, which is why callers that hold one open an inner
  // block for it.
  ~TSelected() {
    if (FFont) {
      SelectObject(FDC, FOld);
      DeleteObject(FFont);
    }
  }
  TSelected(const TSelected&) = delete;
  TSelected& operator=(const TSelected&) = delete;

 private:
  HDC FDC;
  HFONT FFont;
  HGDIOBJ FOld = nullptr;
};

// Takes 64-bit values so that an unsigned 0xFFFFFFFF arrives as a large number and not as -1.
int32_t Clamp(int64_t v, int64_t lo, int64_t hi) { return int32_t(std::max(lo, std::min(hi, v))); }

}  // namespace

TWinTextElement::TWinTextElement(const base::TFontParams& font, uint8_t direction) : TTextElementEx(font) {
  if (Font.Size <= 0) Font.Size = 8;
  Direction = direction;
}

// The provider is used only when both of its methods are set. ReleaseDC makes the same test, so
// DCProvider must not change between the two calls or a context would go back the wrong way.
HDC TWinTextElement::AcquireDC() {
  if (DCProvider.Acquire && DCProvider.Release) return DCProvider.Acquire(DCProvider.Data);
  return GetDC({});
}

void TWinTextElement::ReleaseDC(HDC dc) {
  if (DCProvider.Acquire && DCProvider.Release) DCProvider.Release(DCProvider.Data, dc);
  else platform::ReleaseDC({}, dc);
}

// Places count characters from the one-based position first and fills the arrays that wanted
// names. False means a bad range, an empty one, or that the fallback could not be used either.
bool TWinTextElement::GetPlacement(HDC dc, const std::u16string& text, int32_t first, TPlacementArrays& r,
                                   uint32_t wanted, uint32_t flags, int32_t count) {
  r = TPlacementArrays();
  if (count <= 0 || first < 1 || int64_t(first) - 1 + count > int64_t(text.size())) return false;
  // Shaping may yield more glyphs than characters, so the glyph arrays get spare room: 10
  // characters get 31 entries.
  const size_t n = size_t(count), room = n * 3 / 2 + 16;
  GCP_RESULTSW results;
  if (wanted & pwOutString) r.OutString.assign(n, 0), results.lpOutString = r.OutString.data();
  if (wanted & pwOrder) r.Order.assign(n + 1, 0xFFFFFFFFu), results.lpOrder = r.Order.data();
  if (wanted & pwAdvances) r.Advances.assign(room, -1), results.lpDx = r.Advances.data();
  if (wanted & pwCarets) r.Carets.assign(n, 0), results.lpCaretPos = r.Carets.data();
  if (wanted & pwClasses) r.Classes.assign(room, 0), results.lpClass = r.Classes.data();
  if (wanted & pwGlyphs) r.Glyphs.assign(room, 0), results.lpGlyphs = r.Glyphs.data();
  results.nGlyphs = uint32_t(room);
  results.nMaxFit = count;
  const char16_t* part = text.data() + first - 1;
  if (GetCharacterPlacementW(dc, part, count, 0, &results, flags) != 0) {
    // nGlyphs went in as the capacity and comes back as the number of glyphs produced.
    r.GlyphCount = results.nGlyphs;
    return true;
  }
  // The fallback has nothing to offer a caller who wants only classes or the output string.
  if (!(wanted & (pwOrder | pwAdvances | pwCarets | pwGlyphs))) return false;
  // The fallback: one glyph per character, widths from the ABC table.
  r.Glyphs.assign(room, 0);
  r.Order.assign(n + 1, 0);
  r.Advances.assign(room, 0);
  r.Carets.assign(n, 0);
  // Classes left at zero make ShapeRun treat the characters as left-to-right unless Direction is
  // 4.
  if (r.Classes.empty()) r.Classes.assign(room, 0);
  for (size_t i = 0; i < n; ++i) r.Order[i] = uint32_t(i);
  if (GetGlyphIndicesW(dc, part, count, r.Glyphs.data(), GGI_MARK_NONEXISTING_GLYPHS) == GDI_ERROR) return false;
  std::vector<uint16_t> glyphs(r.Glyphs.begin(), r.Glyphs.begin() + count);
  std::vector<ABC> abc;
  // A + B + C is the advance: 1, 7 and -1 give 7. Without the hook the advances stay 0.
  if (GlyphABCWidthsHook && GlyphABCWidthsHook(dc, glyphs, 0, count, abc))
    for (size_t i = 0; i < n; ++i) r.Advances[i] = r.Carets[i] = abc[i].abcA + int32_t(abc[i].abcB) + abc[i].abcC;
  r.GlyphCount = uint32_t(n);
  return true;
}

// Positions are one-based and out-of-range values are clamped rather than refused: first 4 and
// count 10 on "Hello" insert "lo". An index one past the end appends. The layout is rebuilt even
// when nothing was inserted.
void TWinTextElement::InsertText(int32_t index, const std::u16string& source, int32_t first, int32_t count) {
  const int32_t len = int32_t(source.size());
  first = std::clamp(first, 1, std::max(1, len));
  count = std::clamp(count, 0, std::max(0, len - first + 1));
  index = std::clamp(index, 1, int32_t(FText.size()) + 1);
  if (count > 0) FText.insert(size_t(index - 1), source, size_t(first - 1), size_t(count));
  Rebuild();
}

// Called by SplitText for each piece, with data carrying the element. Only pieces with a real font
// are offered to the filter, and a refused piece leaves no run behind. The start arrives one-based
// and is stored zero-based.
void TWinTextElement::AddRun(void* data, const std::u16string&, int32_t start, int32_t count,
                             const base::TFontParams& font, bool realFont, bool& accepted) {
  auto* self = static_cast<TWinTextElement*>(data);
  accepted = true;
  if (realFont && self->FontFilter)
    self->FontFilter.Code(self->FontFilter.Data, self->FText, start, count, font, realFont, accepted);
  if (!accepted) return;
  TTextRun run;
  run.Font = font;
  run.Start = start - 1;
  run.CharCount = count;
  run.RealFont = realFont ? 1 : 0;
  if (!realFont) run.Font.Name = PlaceholderFontName;
  self->FRuns.push_back(run);
}

// Clears every result before the early return, so text without runs still has arrays of the right
// size. FCarets has one entry more than there are characters, which lets GetCharRange read entry 0
// of an empty text.
void TWinTextElement::Rebuild() {
  Length = int32_t(FText.size());
  FRuns.clear();
  FGlyphs.clear();
  FGlyphCount = 0;
  FInkLeft = FInkWidth = FRightBearing = FAdvance = 0;
  FCharGlyph.assign(size_t(Length), 0);
  FCarets.assign(size_t(Length) + 1, 0);
  // Drops the run measurements GetGlyph keeps, which belong to the old runs.
  FPlacedRun = -1;
  if (FText.empty() || FontReplacer == nullptr) return;
  FontReplacer->SplitText(FText, 1, Length, Font, TRunCallback{AddRun, this});
  Layout();
}

// Returns the index of the last direction mark in the run, or the one passed in if it has none, so
// a mark stays in force across later runs.
int32_t TWinTextElement::LastEmbeddingCode(const TTextRun& run, int32_t mark) const {
  for (int32_t i = run.Start; i < run.Start + run.CharCount; ++i)
    for (int32_t m = 1; m <= 4; ++m)
      if (FText[size_t(i)] == DirectionMarks[m]) mark = m;
  return mark;
}

void TWinTextElement::Layout() {
  if (FText.empty() || FRuns.empty()) return;
  // Start values that any glyph replaces; if FInkLeft is still INT_MAX after the loop, no run gave
  // a glyph.
  FInkLeft = INT_MAX;
  FInkRight = INT_MIN;
  FAdvance = 0;
  FGlyphs.clear();
  FGlyphCount = 0;
  HDC dc = AcquireDC();
  if (FRuns.size() > 1) OrderRunsVisually(dc);
  int32_t mark = 0, x0 = 0;
  for (size_t r = 0; r < FRuns.size(); ++r) {
    {
      TSelected selected(dc, FRuns[r].Font);
      ShapeRun(r, dc, mark, x0);
    }
    // Updated after shaping, because the run contains its own marks and only the next one needs
    // them put in front.
    mark = LastEmbeddingCode(FRuns[r], mark);
    FGlyphCount += FRuns[r].GlyphCount;
    x0 += FRuns[r].Advance;
  }
  ReleaseDC(dc);
  FAdvance = x0;
  if (FInkLeft == INT_MAX) {
    FInkLeft = 0;
    FInkRight = 0;
  }
  // With an advance of 50 and ink from 2 to 47, the right bearing is 3 and the ink width 45.
  FRightBearing = FAdvance - FInkRight;
  FInkWidth = FAdvance - FInkLeft - FRightBearing;
}

// Places the whole text once in the element's own font to learn each character's visual position.
// Runs that this order tears apart are cut, and then all runs are sorted from left to right. If
// placement fails, the text order is used.
void TWinTextElement::OrderRunsVisually(HDC dc) {
  std::u16string text = FText;
  const bool marked = Direction >= 1 && Direction <= 4;
  if (marked) text.insert(text.begin(), DirectionMarks[Direction]);
  TPlacementArrays p;
  std::vector<int64_t> visual(size_t(Length), 0);
  {
    TSelected selected(dc, Font);
    // With a direction mark in front, character i of the text is entry i + 1 of the result.
    if (GetPlacement(dc, text, 1, p, pwOrder | pwClasses | pwGlyphs, 0x80132, int32_t(text.size())))
      for (int32_t i = 0; i < Length; ++i) visual[size_t(i)] = p.Order[size_t(i + (marked ? 1 : 0))];
    else
      for (int32_t i = 0; i < Length; ++i) visual[size_t(i)] = i;
  }
  // Cut each run where neighbours lie more than one position apart.
  for (size_t r = 0; r < FRuns.size(); ++r) {
    TTextRun& run = FRuns[r];
    for (int32_t k = 1; k < run.CharCount; ++k) {
      const int64_t a = visual[size_t(run.Start + k - 1)], b = visual[size_t(run.Start + k)];
      // Positions 4, 3, 2, 9 are cut before the 9. Steps of one in either direction stay together,
      // so a right-to-left stretch remains whole.
      if (b - a > 1 || a - b > 1) {
        TTextRun rest = run;
        rest.Start = run.Start + k;
        rest.CharCount = run.CharCount - k;
        run.CharCount = k;
        // The rest goes to the end of the list, where the outer loop reaches it later and can cut
        // it again. Adding to the vector may move it and invalidate the run reference, so the
        // inner loop must end here.
        FRuns.push_back(rest);
        break;
      }
    }
  }
  // After the cuts the positions in a run normally rise or fall steadily, so the smaller of its
  // two ends is its left edge: 7, 6, 5 gives 5.
  auto leftmost = [&](const TTextRun& run) {
    return std::min(visual[size_t(run.Start)], visual[size_t(run.Start + run.CharCount - 1)]);
  };
  // As many passes as runs are enough to sort them, and the strict comparison keeps equal ones in
  // order.
  for (size_t pass = 0; pass < FRuns.size(); ++pass)
    for (size_t r = 0; r + 1 < FRuns.size(); ++r)
      if (leftmost(FRuns[r + 1]) < leftmost(FRuns[r])) std::swap(FRuns[r], FRuns[r + 1]);
}

// Shapes one run whose font is already selected and whose left edge is x0. It appends the glyphs
// to FGlyphs, widens the ink bounds and sets the carets of its characters. On failure the run
// keeps no glyphs and no advance.
void TWinTextElement::ShapeRun(size_t index, HDC dc, int32_t mark, int32_t x0) {
  TTextRun& run = FRuns[index];
  std::u16string text = FText.substr(size_t(run.Start), size_t(run.CharCount));
  // The mark in force is put before the text so that the run is shaped in its direction. It takes
  // up the first character and glyph, so skip is subtracted from every index below.
  const int32_t skip = mark >= 1 && mark <= 4 ? 1 : 0;
  if (skip) text.insert(text.begin(), DirectionMarks[mark]);
  TPlacementArrays p;
  run.GlyphCount = 0;
  run.Advance = 0;
  if (!GetPlacement(dc, text, 1, p, pwOrder | pwAdvances | pwClasses | pwGlyphs, 0x1B2, int32_t(text.size())))
    return;
  const int32_t g = std::max<int32_t>(0, int32_t(p.GlyphCount) - skip);
  const int32_t base = int32_t(FGlyphs.size());
  std::vector<int32_t> order(static_cast<size_t>(run.CharCount), 0);
  for (int32_t k = 0; k < run.CharCount; ++k) {
    // With a mark in front, order 3 becomes glyph 2. An entry still at 0xFFFFFFFF is clamped to
    // the last glyph, which keeps later indexing in range.
    order[size_t(k)] = Clamp(int64_t(p.Order[size_t(k + skip)]) - skip, 0, std::max(0, g - 1));
    // FGlyphs holds the runs already shaped, so base turns the run's own index into one for the
    // whole text.
    FCharGlyph[size_t(run.Start + k)] = base + order[size_t(k)];
  }
  std::vector<uint16_t> glyphs(static_cast<size_t>(g), 0);
  std::vector<int32_t> advances(static_cast<size_t>(g), 0);
  for (int32_t b = 0; b < g; ++b) {
    glyphs[size_t(b)] = p.Glyphs[size_t(b + skip)];
    advances[size_t(b)] = p.Advances[size_t(b + skip)];
  }
  FGlyphs.insert(FGlyphs.end(), glyphs.begin(), glyphs.end());
  run.GlyphCount = g;
  std::vector<ABC> abc;
  const bool hasABC = GlyphABCWidthsHook && GlyphABCWidthsHook(dc, glyphs, 0, g, abc);
  int32_t s = 0;
  for (int32_t b = 0; b < g; ++b) {
    const int32_t a = hasABC ? abc[size_t(b)].abcA : 0;
    const int32_t w = hasABC ? int32_t(abc[size_t(b)].abcB) : advances[size_t(b)];
    // With x0 20, s 5, A -1 and B 8, the ink spans 24 to 32. Without ABC widths the whole advance
    // counts as ink.
    FInkLeft = std::min(FInkLeft, a + x0 + s);
    FInkRight = std::max(FInkRight, a + w + x0 + s);
    s += advances[size_t(b)];
  }
  run.Advance = s;
  // Carets: a right-to-left character's stands at its glyph's right edge.
  std::vector<int32_t> glyphX(size_t(g) + 1, 0);
  // Marks the glyphs some character maps to; the others belong to the glyph before them.
  std::vector<bool> mapped(size_t(g), false);
  for (int32_t b = 0; b < g; ++b) glyphX[size_t(b + 1)] = glyphX[size_t(b)] + advances[size_t(b)];
  for (int32_t k = 0; k < run.CharCount; ++k) mapped[size_t(order[size_t(k)])] = true;
  // Adds the unmapped glyphs that follow: advances 8, 0, 3 with only the first mapped give 11.
  auto clusterWidth = [&](int32_t b) {
    int32_t w = advances[size_t(b)];
    for (int32_t e = b + 1; e < g && !mapped[size_t(e)]; ++e) w += advances[size_t(e)];
    return w;
  };
  // Class 2 is the one GDI gives to Hebrew and Arabic characters. Direction 4, the right-to-left
  // override, decides alone.
  auto rightToLeft = [&](int32_t b) { return p.Classes[size_t(b + skip)] == 2 || Direction == 4; };
  std::vector<int32_t> caretX(glyphX.begin(), glyphX.end() - 1);
  for (int32_t k = 0; k < run.CharCount && g > 0; ++k) {
    const int32_t b = order[size_t(k)];
    // Characters joined into one glyph share its caret, which the first of them has already set.
    if (k > 0 && b == order[size_t(k - 1)]) continue;
    if (rightToLeft(b)) caretX[size_t(b)] = glyphX[size_t(b)] + clusterWidth(b);
  }
  for (int32_t k = 0; k < run.CharCount && g > 0; ++k)
    FCarets[size_t(run.Start + k)] = x0 + caretX[size_t(order[size_t(k)])];
  // Only the run that holds the last character of the text sets the closing caret. After a
  // left-to-right character at 40 with width 8 it is 48; after a right-to-left one at 48 it is 40.
  if (run.Start + run.CharCount == Length && Length > 0 && g > 0) {
    const int32_t b = order[size_t(run.CharCount - 1)];
    const int32_t w = clusterWidth(b);
    FCarets[size_t(Length)] = FCarets[size_t(Length - 1)] + (rightToLeft(b) ? -w : w);
  }
}

void TWinTextElement::GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) {
  // Height 0 means not measured yet, so a failed measurement is tried again on the next call.
  if (FHeight == 0) {
    HDC dc = AcquireDC();
    {
      TSelected selected(dc, Font);
      TEXTMETRICW tm;
      if (GetTextMetricsW(dc, &tm)) {
        FAscent = tm.tmAscent;
        FDescent = tm.tmDescent;
        FHeight = tm.tmHeight;
      }
    }
    ReleaseDC(dc);
  }
  ascent = FAscent;
  descent = FDescent;
  height = FHeight;
}

// Returns the carets before and after the one-based character index; 0 gives an empty range at the
// first caret. In right-to-left text left can be greater than right.
void TWinTextElement::GetCharRange(int32_t index, int32_t& left, int32_t& right) {
  index = std::clamp(index, 0, Length);
  if (index < 1) {
    left = right = FCarets[0];
    return;
  }
  left = FCarets[size_t(index - 1)];
  right = FCarets[size_t(index)];
}

// Two neighbours are joined when shaping gave them the same glyph, as in a ligature. The first
// character has no predecessor.
bool TWinTextElement::IsJoinedToPrevious(int32_t index) {
  return index >= 2 && index <= Length && FCharGlyph[size_t(index - 1)] == FCharGlyph[size_t(index - 2)];
}

bool TWinTextElement::OutlineMetrics(OUTLINETEXTMETRIC& otm) {
  HDC dc = AcquireDC();
  bool ok = false;
  {
    TSelected selected(dc, Font);
    ok = GetOutlineTextMetricsA(dc, sizeof(otm), &otm) != 0;
  }
  ReleaseDC(dc);
  return ok;
}

int32_t TWinTextElement::UnderlineThickness() {
  OUTLINETEXTMETRIC otm;
  // Fonts without outline metrics, such as bitmap fonts, give 0.
  return OutlineMetrics(otm) ? otm.otmsUnderscoreSize : 0;
}

int32_t TWinTextElement::UnderlinePosition() {
  OUTLINETEXTMETRIC otm;
  return OutlineMetrics(otm) ? otm.otmsUnderscorePosition : 0;
}

int32_t TWinTextElement::MeasurePart(int32_t first, int32_t count) {
  int32_t measured = 0, width = 0;
  size_t r = 0;
  while (r < FRuns.size() && !(first - 1 >= FRuns[r].Start && first - 1 < FRuns[r].Start + FRuns[r].CharCount)) ++r;
  HDC dc = AcquireDC();
  for (; r < FRuns.size() && measured < count; ++r) {
    const TTextRun& run = FRuns[r];
    const int32_t from = std::max(run.Start + 1, first);
    // Counts the characters from the one-based from to the run's end: a run of 5 starting at 0 has
    // 3 left from character 3. A run that ends before first gives zero or less and is passed over.
    const int32_t left = run.Start + run.CharCount - from + 1;
    const int32_t n = std::min(count - measured, left);
    if (n <= 0) continue;
    TSelected selected(dc, run.Font);
    SIZE size;
    if (GetTextExtentPoint32W(dc, FText.data() + from - 1, n, &size)) width += size.cx;
    measured += n;
  }
  ReleaseDC(dc);
  return width;
}

void TWinTextElement::GetExtent(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightBearing, int32_t& advance) {
  if (FText.empty()) {
    inkLeft = inkWidth = rightBearing = advance = 0;
    return;
  }
  inkLeft = FInkLeft;
  inkWidth = FInkWidth;
  rightBearing = FRightBearing;
  advance = FAdvance;
}

base::TOwned<TTextElement> TWinTextElement::CopyPart(int32_t first, int32_t count) {
  auto copy = base::MakeOwned<TWinTextElement>(Font, Direction);
  // Set before the text goes in, because InsertText lays it out at once and needs a context.
  copy->DCProvider = DCProvider;
  copy->InsertText(1, FText, first, count);
  return copy;
}

void TWinTextElement::GetBounds(base::TPoint origin, base::TRect& r) {
  TTextElement::GetBounds(origin, r);
  const uint8_t os = base::GetOSCode();
  if (os >= 10 && os <= 13) r.Right += 1;
}

// The index counts glyphs in visual order. The loop turns it into a run and a place in that run,
// adding up the advances passed: with runs of 3 and 4 glyphs, index 5 is glyph 2 of the second
// run. An index out of range returns empty info.
void TWinTextElement::GetGlyph(int32_t index, TGlyphInfo& out) {
  out = TGlyphInfo();
  if (index < 0 || index >= FGlyphCount) return;
  out.ID.FontSpec = Font.Name + u":" + StyleBitsToWords(Font.Style);
  out.ID.GlyphIndex = FGlyphs[size_t(index)];
  out.ID.FontSize = Font.Size;
  int32_t m = index, penX = 0, glyphBase = 0;
  size_t r = 0;
  for (; r < FRuns.size() && m >= FRuns[r].GlyphCount; ++r) {
    m -= FRuns[r].GlyphCount;
    penX += FRuns[r].Advance;
    glyphBase += FRuns[r].GlyphCount;
  }
  if (r >= FRuns.size()) return;
  const TTextRun& run = FRuns[r];
  out.ID.FontSpec = run.Font.Name + u":" + StyleBitsToWords(run.Font.Style);
  out.ID.FontSize = run.Font.Size;
  // The measurements of the last run asked for are kept, so going through the glyphs in order
  // measures each run once.
  if (FPlacedRun != int32_t(r)) {
    HDC dc = AcquireDC();
    {
      TSelected selected(dc, run.Font);
      TEXTMETRICW tm;
      if (!GetTextMetricsW(dc, &tm)) tm = TEXTMETRICW();
      FPlacedAscent = tm.tmAscent;
      FPlacedDescent = tm.tmDescent;
      const std::u16string text = run.RealFont ? FText.substr(size_t(run.Start), size_t(run.CharCount))
                                               : std::u16string(size_t(run.CharCount), PlaceholderChar);
      TPlacementArrays p;
      // Sized by the run's glyph count, so if the placement fails or returns fewer glyphs, the
      // others have an advance of 0.
      FPlacedAdvances.assign(size_t(run.GlyphCount), 0);
      if (GetPlacement(dc, text, 1, p, pwOrder | pwAdvances | pwClasses | pwGlyphs, 0x132, int32_t(text.size())))
        for (int32_t b = 0; b < run.GlyphCount && b < int32_t(p.GlyphCount); ++b)
          FPlacedAdvances[size_t(b)] = p.Advances[size_t(b)];
      std::vector<uint16_t> glyphs(FGlyphs.begin() + glyphBase, FGlyphs.begin() + glyphBase + run.GlyphCount);
      FPlacedHasABC = GlyphABCWidthsHook && GlyphABCWidthsHook(dc, glyphs, 0, run.GlyphCount, FPlacedABC);
    }
    ReleaseDC(dc);
    FPlacedRun = int32_t(r);
  }
  for (int32_t b = 0; b < m; ++b) penX += FPlacedAdvances[size_t(b)];
  TGlyphMetrics& g = out.Metrics;
  if (FPlacedHasABC) {
    g.A = FPlacedABC[size_t(m)].abcA;
    g.B = int32_t(FPlacedABC[size_t(m)].abcB);
    g.C = FPlacedABC[size_t(m)].abcC;
  } else {
    // Without ABC widths the whole advance is taken as the glyph's ink.
    g.B = FPlacedAdvances[size_t(m)];
  }
  g.Advance = g.A + g.B + g.C;
  g.Ascent = FPlacedAscent;
  g.Descent = FPlacedDescent;
  g.Height = g.Ascent + g.Descent;
  g.PenX = penX;
}

// Fills the clip rectangle unless the font is transparent, then draws the runs from left to right
// with the glyphs found during layout.
void TWinTextElement::DrawText(TWinTextElement* element, base::TPoint origin, const RECT& clip, HDC dc) {
  int32_t ascent = 0, descent = 0, height = 0;
  element->GetMetrics(ascent, descent, height);
  const int32_t baseline = origin.Y + ascent;
  if (!element->Font.Transparent) {
    HBRUSH brush = CreateSolidBrush(
        RGB(element->Font.Background.Red, element->Font.Background.Green, element->Font.Background.Blue));
    FillRect(dc, &clip, brush);
    DeleteObject(brush);
  }
  // Spaces and control characters have nothing to draw, so such a text, or an empty one, stops
  // after the background.
  if (std::all_of(element->FText.begin(), element->FText.end(), [](char16_t c) { return c <= 32; })) return;
  base::TFontParams colours = element->Font;
  // The background has been filled above, so the copy is marked transparent before its colours are
  // applied.
  colours.Transparent = true;
  app::ApplyTextColors(dc, colours);
  int32_t x = origin.X, glyphBase = 0;
  for (const TTextRun& run : element->FRuns) {
    TSelected selected(dc, run.Font);
    TEXTMETRICW tm;
    if (!GetTextMetricsW(dc, &tm)) tm = TEXTMETRICW();
    // ETO_GLYPH_INDEX makes ExtTextOutW read the string as glyph indices, so they are copied into
    // 16-bit characters.
    std::u16string glyphs(size_t(run.GlyphCount), 0);
    for (int32_t b = 0; b < run.GlyphCount; ++b) glyphs[size_t(b)] = element->FGlyphs[size_t(glyphBase + b)];
    // Runs of different fonts share one baseline: with it at 26, a run whose ascent is 12 starts
    // at 14.
    ExtTextOutW(dc, x, baseline - tm.tmAscent, ETO_CLIPPED | ETO_GLYPH_INDEX, &clip, glyphs.data(),
                uint32_t(run.GlyphCount), nullptr);
    x += run.Advance;
    glyphBase += run.GlyphCount;
  }
}

}  // namespace zel::imaging
