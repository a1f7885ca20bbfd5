#pragma once
// The drawing objects behind the handles, the realised fonts and the one lock
// of FreeType and fontconfig. Private to the stand-in.
#include <hb.h>

#include <array>
#include <atomic>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>
#include <vector>

#include <ft2build.h>
#include FT_FREETYPE_H
#include <fontconfig/fontconfig.h>

#include "platform/gdi/Gdi.h"

namespace zel::platform {

// Every FreeType and fontconfig call holds it.
std::recursive_mutex& FontLibraryLock();

enum class TGdiKind : uint8_t { Font, Brush, Bitmap, Region };

struct TGdiObject {
  explicit TGdiObject(TGdiKind kind) : Kind(kind) {}
  virtual ~TGdiObject() = default;
  TGdiKind Kind;
  std::atomic<int> SelectCount{0};  // contexts it is selected into
};

// A face in design units. The FreeType face is used under the lock only; the
// HarfBuzz font is immutable and shapes without it.
struct TFaceData {
  ~TFaceData();
  std::string File;
  int Index = 0;
  FT_Face Face = nullptr;
  hb_font_t* HbFont = nullptr;  // scale = units per em: positions in design units
  FcCharSet* Charset = nullptr;
  std::u16string Family;
  int32_t UnitsPerEm = 1000;
  int32_t WinAscent = 0, WinDescent = 0;
  int32_t LineGap = 0;
  int32_t AvgCharWidth = 0;
  int32_t MaxWidth = 0;
  int32_t UnderlinePosition = 0, UnderlineSize = 0;
  int32_t StrikeoutPosition = 0, StrikeoutSize = 0;
  bool Proportional = true;
  bool TrueType = false;  // a scalable sfnt face: outlines can be read
  char16_t FirstChar = 0x20, LastChar = 0xFFFF;
};

// What a (name, weight, slant) resolves to.
struct TRealFont {
  std::shared_ptr<TFaceData> Face;
  bool Embolden = false;
  double Shear = 0;     // x += Shear × y, y up (synthetic oblique)
  bool Symbol = false;  // every character draws as SymbolChar
  char32_t SymbolChar = 0;
  // Design-unit ink boxes (x min, y min, x max, y max; empty glyphs all 0)
  // of the glyphs measured so far, under the lock.
  std::unordered_map<uint16_t, std::array<int32_t, 4>> Boxes;
};

// Loads the glyph's outline in design units with the synthetic bold and
// oblique applied, into the face's slot; under the lock. False when the
// glyph has no outline to give.
bool LoadDesignOutline(TRealFont& real, uint16_t glyph);
// The glyph's design ink box through the cache; under the lock.
bool DesignBox(TRealFont& real, uint16_t glyph, std::array<int32_t, 4>& box);

struct TGdiFont : TGdiObject {
  TGdiFont() : TGdiObject(TGdiKind::Font) {}
  LOGFONTW Log;
  std::shared_ptr<TRealFont> Real;
  int32_t Em = 16;  // pixels
  double Scale() const { return double(Em) / Real->Face->UnitsPerEm; }
};

struct TGdiBrush : TGdiObject {
  TGdiBrush() : TGdiObject(TGdiKind::Brush) {}
  COLORREF Color = 0;
};

struct TGdiBitmap : TGdiObject {
  TGdiBitmap() : TGdiObject(TGdiKind::Bitmap) {}
  int32_t Width = 0, Height = 0, BitCount = 0, Stride = 0;
  bool TopDown = false;
  std::vector<uint8_t> Pixels;
  uint8_t* Row(int32_t y) {
    return Pixels.data() + size_t(TopDown ? y : Height - 1 - y) * size_t(Stride);
  }
};

struct TGdiRegion : TGdiObject {
  TGdiRegion() : TGdiObject(TGdiKind::Region) {}
  std::vector<RECT> Rects;
};

struct TGdiDC {
  bool Screen = false;
  TGdiFont* Font = nullptr;  // nil: the system font
  TGdiBitmap* Bitmap = nullptr;
  COLORREF TextColor = 0;
  COLORREF BkColor = 0xFFFFFF;
  int BkMode = OPAQUE;
};

// The font a context draws with: its selected one, else the system font.
TGdiFont* DCFont(HDC dc);

// ---- shaping ----

struct TShapedText {
  std::vector<uint16_t> Glyphs;       // visual order
  std::vector<int32_t> Advances;      // whole pixels
  std::vector<uint8_t> RightToLeft;   // per glyph
  std::vector<int32_t> GlyphCluster;  // per glyph: the first character of its cluster
  std::vector<uint32_t> CharGlyph;    // per character: its cluster's leftmost glyph
  std::vector<int32_t> VisualChars;   // characters in visual order
  int32_t Width = 0;
};
// Shapes count characters; with reorder the bidirectional levels decide the
// runs, else the text is one left-to-right run.
bool ShapeText(TGdiFont* font, const char16_t* text, int count, bool reorder, bool kerning, TShapedText& out);
// The font's glyph of a character; 0 when it has none.
uint16_t NominalGlyph(TGdiFont* font, char32_t c);
// Whole-pixel advance of a glyph.
int32_t GlyphAdvance(TGdiFont* font, uint16_t glyph);
int32_t DesignAdvance(TGdiFont* font, uint16_t glyph);
// The default character: placing it gives glyph 0.
inline constexpr char16_t kDefaultChar = 0x1F;

}  // namespace zel::platform
