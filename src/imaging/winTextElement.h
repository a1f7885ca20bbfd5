#pragma once
// The platform text element: runs of fonts that have the line's glyphs (font
// fallback), ordered left to right and shaped by the placement call, with the
// glyph indices, the character-to-glyph map, carets and extents.
#include <cstdint>
#include <string>
#include <vector>

#include "imaging/kxTextElementEx.h"
#include "imaging/winFontSubstitute.h"
#include "platform/gdi/Gdi.h"

namespace zel::imaging {

struct TTextRun {
  base::TFontParams Font;
  int32_t Start = 0;  // 0-based
  int32_t CharCount = 0;
  int32_t GlyphCount = 0;
  int32_t Advance = 0;
  uint8_t RealFont = 1;  // 0: a placeholder run no font covers
};

// Where an element gets its contexts; without one, the desktop's.
struct TDCProvider {
  platform::HDC (*Acquire)(void* data) = nullptr;
  void (*Release)(void* data, platform::HDC dc) = nullptr;
  void* Data = nullptr;
};

extern const char16_t DirectionMarks[5];  // 1..4
inline constexpr char16_t PlaceholderFontName[] = u"Wingdings";
inline constexpr char16_t PlaceholderChar = u'L';

// "Bold", "Italic", "Underline", "StrikeOut" of the set bits, joined by ",".
std::u16string StyleBitsToWords(uint8_t style);

// The placement call with its arrays; the glyph arrays hold count × 3 / 2 + 16
// entries whatever is asked, so no shaping writes past them.
struct TPlacementArrays {
  std::vector<char16_t> OutString;
  std::vector<uint32_t> Order;
  std::vector<int32_t> Advances;
  std::vector<int32_t> Carets;
  std::vector<char> Classes;
  std::vector<uint16_t> Glyphs;
  uint32_t GlyphCount = 0;
};
enum : uint32_t { pwOutString = 1, pwOrder = 2, pwAdvances = 4, pwCarets = 8, pwClasses = 16, pwGlyphs = 32 };

class TWinTextElement : public TTextElementEx {
 public:
  TWinTextElement(const base::TFontParams& font, uint8_t direction);

  void GetMetrics(int32_t& ascent, int32_t& descent, int32_t& height) override;
  void GetCharRange(int32_t index, int32_t& left, int32_t& right) override;
  bool IsJoinedToPrevious(int32_t index) override;
  int32_t UnderlineThickness() override;
  int32_t UnderlinePosition() override;
  int32_t MeasurePart(int32_t first, int32_t count) override;
  void GetExtent(int32_t& inkLeft, int32_t& inkWidth, int32_t& rightBearing, int32_t& advance) override;
  base::TOwned<TTextElement> CopyPart(int32_t first, int32_t count) override;
  void GetBounds(base::TPoint origin, base::TRect& r) override;
  int32_t GlyphCount() override { return FGlyphCount; }
  void GetGlyph(int32_t index, TGlyphInfo& out) override;
  virtual void InsertText(int32_t index, const std::u16string& source, int32_t first, int32_t count);

  static void DrawText(TWinTextElement* element, base::TPoint origin, const platform::RECT& clip, platform::HDC dc);
  static bool GetPlacement(platform::HDC dc, const std::u16string& text, int32_t first, TPlacementArrays& results,
                           uint32_t wanted, uint32_t flags, int32_t count);

  const std::u16string& Text() const { return FText; }
  const std::vector<TTextRun>& Runs() const { return FRuns; }
  int32_t CharGlyph(int32_t i) const { return FCharGlyph[size_t(i)]; }
  uint16_t Glyph(int32_t i) const { return FGlyphs[size_t(i)]; }

  TRunCallback FontFilter;
  TDCProvider DCProvider;

 private:
  static void AddRun(void* data, const std::u16string& text, int32_t start, int32_t count,
                     const base::TFontParams& font, bool realFont, bool& accepted);
  void Rebuild();
  void Layout();
  void OrderRunsVisually(platform::HDC dc);
  void ShapeRun(size_t run, platform::HDC dc, int32_t mark, int32_t x0);
  int32_t LastEmbeddingCode(const TTextRun& run, int32_t mark) const;
  bool OutlineMetrics(platform::OUTLINETEXTMETRIC& otm);
  platform::HDC AcquireDC();
  void ReleaseDC(platform::HDC dc);

  std::u16string FText;
  std::vector<TTextRun> FRuns;
  int32_t FAscent = 0, FDescent = 0, FHeight = 0;
  int32_t FInkLeft = 0, FInkWidth = 0, FRightBearing = 0, FAdvance = 0;
  int32_t FInkRight = 0;
  std::vector<int32_t> FCarets;
  std::vector<int32_t> FCharGlyph;
  std::vector<uint16_t> FGlyphs;
  int32_t FGlyphCount = 0;
  // The last run GetGlyph placed: its advances and widths.
  int32_t FPlacedRun = -1;
  std::vector<int32_t> FPlacedAdvances;
  std::vector<platform::ABC> FPlacedABC;
  bool FPlacedHasABC = false;
  int32_t FPlacedAscent = 0, FPlacedDescent = 0;
};

}  // namespace zel::imaging
