// Fonts: the face-name table, fontconfig matching, the faces in design units,
// text metrics and coverage.
#include <hb-ot.h>

#include <algorithm>
#include <cmath>
#include <map>

#include <freetype/tttables.h>

#include "platform/gdi/GdiImpl.h"

namespace zel::platform {

namespace {

// This and the four globals below are created on first use and must be touched only under
// FontLibraryLock.
FT_Library gLibrary = nullptr;
FcConfig* gConfig = nullptr;
// (name, bold, italic) → what it resolved to; faces by file and index.
std::map<std::string, std::shared_ptr<TRealFont>>* gRealFonts = nullptr;
// Keyed by file and index, so several names, weights or slants that lead to one file share a face.
// Entries are not removed when the configuration changes.
std::map<std::string, std::shared_ptr<TFaceData>>* gFaces = nullptr;
TGdiFont* gSystemFont = nullptr;

// FindTableEntry lower-cases the wanted name and compares it exactly, so a row whose Name held a
// capital letter would never be found.
struct TTableEntry {
  const char* Name;    // lower case
  const char* Family;  // the family that stands in for it
  char32_t Symbol;     // every character draws as this one, 0 for a plain face
};

// The common Windows faces and the fallback faces of the text layout, mapped
// before fontconfig sees the name: in tests and in play alike.
constexpr TTableEntry kFaceTable[] = {
    {"arial", "Liberation Sans", 0},
    {"times new roman", "Liberation Serif", 0},
    {"courier new", "Liberation Mono", 0},
    {"tahoma", "DejaVu Sans", 0},
    {"ms sans serif", "DejaVu Sans", 0},
    {"microsoft sans serif", "DejaVu Sans", 0},
    {"kartika", "Noto Sans Malayalam", 0},
    {"vrinda", "Noto Sans Bengali", 0},
    {"mv boli", "Noto Sans Thaana", 0},
    {"gautami", "Noto Sans Telugu", 0},
    {"tunga", "Noto Sans Kannada", 0},
    {"shruti", "Noto Sans Gujarati", 0},
    {"raavi", "Noto Sans Gurmukhi", 0},
    {"sylfaen", "Noto Sans Armenian", 0},
    {"estrangelo edessa", "Noto Sans Syriac", 0},
    {"latha", "Noto Sans Tamil", 0},
    {"mangal", "Noto Sans Devanagari", 0},
    {"ms gothic", "Droid Sans Fallback", 0},
    // The placeholder face: its "L" is a frowning face.
    {"wingdings", "DejaVu Sans", U'\u2639'},
};

std::string Utf8(std::u16string_view text) {
  std::string out;
  for (size_t i = 0; i < text.size(); ++i) {
    char32_t c = text[i];
    if (c >= 0xD800 && c < 0xDC00 && i + 1 < text.size() && text[i + 1] >= 0xDC00 && text[i + 1] < 0xE000) {
      // Joins a surrogate pair: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. A
      // surrogate without its partner falls to the next branch and becomes U+FFFD.
      c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
      ++i;
    } else if (c >= 0xD800 && c < 0xE000) {
      c = 0xFFFD;
    }
    if (c < 0x80) {
      out += char(c);
    } else if (c < 0x800) {
      out += char(0xC0 | (c >> 6));
      out += char(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += char(0xE0 | (c >> 12));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    } else {
      out += char(0xF0 | (c >> 18));
      out += char(0x80 | ((c >> 12) & 0x3F));
      out += char(0x80 | ((c >> 6) & 0x3F));
      out += char(0x80 | (c & 0x3F));
    }
  }
  return out;
}

// The text must not be null and must end in a zero byte; LoadFace passes "" when a match has no
// family.
std::u16string Utf16(const char* text) {
  std::u16string out;
  const auto* s = reinterpret_cast<const unsigned char*>(text);
  while (*s) {
    char32_t c = *s++;
    // The lead byte tells how many bytes follow, and the mask keeps its payload bits: C3 A9 has
    // one to follow, C3 & 0x1F = 3, and (3 << 6) | 0x29 = 0xE9. The loop stops at a byte that is
    // not a continuation, so it cannot run past the terminator.
    int more = c >= 0xF0 ? 3 : c >= 0xE0 ? 2 : c >= 0xC0 ? 1 : 0;
    if (more) c &= (0x3F >> more);
    for (; more > 0 && (*s & 0xC0) == 0x80; --more) c = (c << 6) | (*s++ & 0x3F);
    if (c >= 0x10000) {
      c -= 0x10000;
      out += char16_t(0xD800 + (c >> 10));
      out += char16_t(0xDC00 + (c & 0x3FF));
    } else {
      out += char16_t(c);
    }
  }
  return out;
}

std::string LowerAscii(std::u16string_view name) {
  std::string out;
  out.reserve(name.size());
  // Characters beyond ASCII become '?', which occurs in no name of the table, so such a face name
  // goes to fontconfig unmapped.
  for (char16_t c : name) out += (c < 0x80) ? char(std::tolower(int(c))) : '?';
  return out;
}

const TTableEntry* FindTableEntry(std::u16string_view name) {
  std::string key = LowerAscii(name);
  for (const auto& e : kFaceTable)
    if (key == e.Name) return &e;
  return nullptr;
}

FcConfig* Config() {
  // Calling GdiUseFontConfig before the first font is made avoids loading the system's
  // configuration at all. A failed load leaves nullptr, and the next call tries again.
  if (gConfig == nullptr) gConfig = FcInitLoadConfigAndFonts();
  return gConfig;
}

FT_Library Library() {
  if (gLibrary == nullptr && FT_Init_FreeType(&gLibrary) != 0) gLibrary = nullptr;
  return gLibrary;
}

// The BMP range of the charset as its first and last character.
void CharRange(FcCharSet* set, char16_t& first, char16_t& last) {
  // A page is a bitmap of 256 characters in 32-bit words; 'A' (65) is word 2, bit 1 of page 0.
  // Pages come in ascending order, so the first hit is the lowest character and the latest hit the
  // highest. An empty set leaves both results untouched.
  FcChar32 map[FC_CHARSET_MAP_SIZE];
  FcChar32 next = 0;
  bool any = false;
  for (FcChar32 base = FcCharSetFirstPage(set, map, &next); base != FC_CHARSET_DONE && base < 0x10000;
       base = FcCharSetNextPage(set, map, &next)) {
    for (int w = 0; w < FC_CHARSET_MAP_SIZE; ++w)
      for (int b = 0; b < 32; ++b)
        if (map[w] & (1u << b)) {
          FcChar32 c = base + FcChar32(w) * 32 + FcChar32(b);
          if (c > 0xFFFF) break;
          if (!any) first = char16_t(c);
          last = char16_t(c);
          any = true;
        }
  }
}

// Opens a file once and records its metrics in design units, so one TFaceData serves every pixel
// size. The caller holds the lock. On a cached face the charset, family and spacing arguments are
// ignored, and a failed open is not cached.
std::shared_ptr<TFaceData> LoadFace(const std::string& file, int index, FcCharSet* charset, const char* family,
                                    int spacing) {
  std::string key = file + "#" + std::to_string(index);
  if (auto it = gFaces->find(key); it != gFaces->end()) return it->second;
  FT_Library lib = Library();
  if (lib == nullptr) return nullptr;
  FT_Face face = nullptr;
  if (FT_New_Face(lib, file.c_str(), index, &face) != 0 || face == nullptr) return nullptr;
  auto data = std::make_shared<TFaceData>();
  data->File = file;
  data->Index = index;
  data->Face = face;
  data->Family = Utf16(family ? family : "");
  // Bitmap-only faces have no units per em; the substitute keeps later divisions by it from
  // hitting zero.
  data->UnitsPerEm = face->units_per_EM > 0 ? face->units_per_EM : 1000;
  data->TrueType = FT_IS_SFNT(face) && FT_IS_SCALABLE(face);
  // fontconfig orders spacing as proportional, dual, mono, so dual-width faces count as
  // proportional here.
  data->Proportional = spacing < FC_MONO;
  const auto* os2 = static_cast<const TT_OS2*>(FT_Get_Sfnt_Table(face, FT_SFNT_OS2));
  const auto* hhea = static_cast<const TT_HoriHeader*>(FT_Get_Sfnt_Table(face, FT_SFNT_HHEA));
  const auto* post = static_cast<const TT_Postscript*>(FT_Get_Sfnt_Table(face, FT_SFNT_POST));
  // FreeType marks an absent OS/2 table with version 0xFFFF. Without usable Windows heights the
  // face's own ascender and descender serve; the descender is negative below the baseline, so its
  // sign is turned.
  if (os2 != nullptr && os2->version != 0xFFFF && os2->usWinAscent + os2->usWinDescent > 0) {
    data->WinAscent = os2->usWinAscent;
    data->WinDescent = os2->usWinDescent;
  } else {
    data->WinAscent = face->ascender;
    data->WinDescent = -face->descender;
  }
  if (hhea != nullptr) {
    // Only the part of the gap that the Windows cell has not already taken up is left. With a gap
    // of 200, a cell of 1300 and an hhea height of 1200 it is 200 - 100 = 100; a gap of 50 would
    // go negative and is held at 0.
    int32_t gap = hhea->Line_Gap - ((data->WinAscent + data->WinDescent) - (hhea->Ascender - hhea->Descender));
    data->LineGap = std::max(0, gap);
  }
  if (os2 != nullptr && os2->version != 0xFFFF) {
    data->AvgCharWidth = os2->xAvgCharWidth;
    data->StrikeoutPosition = os2->yStrikeoutPosition;
    data->StrikeoutSize = os2->yStrikeoutSize;
  }
  // Also reached when there was no OS/2 table to read. The size is then a twentieth of the em, 50
  // units for an em of 1000.
  if (data->StrikeoutSize <= 0) {
    data->StrikeoutSize = data->UnitsPerEm / 20;
    data->StrikeoutPosition = data->WinAscent / 3;
  }
  if (post != nullptr) {
    data->UnderlinePosition = post->underlinePosition;
    data->UnderlineSize = post->underlineThickness;
  } else {
    data->UnderlinePosition = face->underline_position;
    data->UnderlineSize = face->underline_thickness;
  }
  data->MaxWidth = int32_t(face->bbox.xMax - face->bbox.xMin);
  // An own copy: the match's charset belongs to the configuration.
  data->Charset = FcCharSetNew();
  if (charset != nullptr) FcCharSetMerge(data->Charset, charset, nullptr);
  CharRange(data->Charset, data->FirstChar, data->LastChar);

  // Each HarfBuzz object keeps its own reference to the one beneath it, so the blob and face can
  // be released at once and live until the destructor drops HbFont.
  hb_blob_t* blob = hb_blob_create_from_file(file.c_str());
  hb_face_t* hbFace = hb_face_create(blob, unsigned(index));
  hb_blob_destroy(blob);
  data->HbFont = hb_font_create(hbFace);
  hb_face_destroy(hbFace);
  hb_ot_font_set_funcs(data->HbFont);
  // With the scale equal to the em, HarfBuzz answers in design units, the same units as the
  // metrics above.
  hb_font_set_scale(data->HbFont, data->UnitsPerEm, data->UnitsPerEm);
  // This has to come last, since HarfBuzz ignores changes to an immutable font. It is what lets
  // threads share the font.
  hb_font_make_immutable(data->HbFont);
  (*gFaces)[key] = data;
  return data;
}

// Under the lock. Nil when fontconfig has no font at all.
std::shared_ptr<TRealFont> Resolve(std::u16string_view name, bool bold, bool italic, bool* exact) {
  if (gRealFonts == nullptr) {
    gRealFonts = new std::map<std::string, std::shared_ptr<TRealFont>>();
    gFaces = new std::map<std::string, std::shared_ptr<TFaceData>>();
  }
  const TTableEntry* entry = FindTableEntry(name);
  std::string family = entry ? entry->Family : Utf8(name);
  // Bold Arial gives "arial|b", an unlisted Verdana in italics "=Verdana|i". The "=" keeps an
  // unlisted family from sharing an entry with a table name.
  std::string key = (entry ? std::string(entry->Name) : "=" + family) + (bold ? "|b" : "|") + (italic ? "i" : "");
  // A cached font does not record whether its name was truly found, so a caller asking for that
  // has to go through the match again.
  if (exact == nullptr)
    if (auto it = gRealFonts->find(key); it != gRealFonts->end()) return it->second;

  FcConfig* config = Config();
  if (config == nullptr) return nullptr;
  FcPattern* pattern = FcPatternCreate();
  if (!family.empty()) FcPatternAddString(pattern, FC_FAMILY, reinterpret_cast<const FcChar8*>(family.c_str()));
  FcPatternAddInteger(pattern, FC_WEIGHT, bold ? FC_WEIGHT_BOLD : FC_WEIGHT_REGULAR);
  FcPatternAddInteger(pattern, FC_SLANT, italic ? FC_SLANT_ITALIC : FC_SLANT_ROMAN);
  FcPatternAddBool(pattern, FC_SCALABLE, FcTrue);
  // FcFontMatch expects both substitutions to have been applied to the pattern, the
  // configuration's rules first and the defaults after them.
  FcConfigSubstitute(config, pattern, FcMatchPattern);
  FcDefaultSubstitute(pattern);
  FcResult result = FcResultNoMatch;
  FcPattern* match = FcFontMatch(config, pattern, &result);
  FcPatternDestroy(pattern);
  if (match == nullptr) return nullptr;

  // The strings, matrix and charset fetched below belong to the match, so they must be used or
  // copied before it is destroyed.
  FcChar8* file = nullptr;
  int index = 0, spacing = FC_PROPORTIONAL;
  FcBool embolden = FcFalse;
  FcMatrix* matrix = nullptr;
  FcCharSet* charset = nullptr;
  FcChar8* matchFamily = nullptr;
  FcPatternGetString(match, FC_FILE, 0, &file);
  FcPatternGetInteger(match, FC_INDEX, 0, &index);
  FcPatternGetInteger(match, FC_SPACING, 0, &spacing);
  FcPatternGetBool(match, FC_EMBOLDEN, 0, &embolden);
  FcPatternGetMatrix(match, FC_MATRIX, 0, &matrix);
  FcPatternGetCharSet(match, FC_CHARSET, 0, &charset);
  FcPatternGetString(match, FC_FAMILY, 0, &matchFamily);
  if (exact != nullptr) {
    *exact = false;
    FcChar8* f = nullptr;
    // fontconfig returns its closest font even for an unknown name, so a match alone proves
    // nothing. A font may list several family names, and any one of them counts, whatever its
    // case. An empty name is never exact.
    for (int i = 0; !family.empty() && FcPatternGetString(match, FC_FAMILY, i, &f) == FcResultMatch; ++i)
      if (FcStrCmpIgnoreCase(f, reinterpret_cast<const FcChar8*>(family.c_str())) == 0) *exact = true;
  }
  std::shared_ptr<TRealFont> real;
  if (file != nullptr) {
    auto face = LoadFace(reinterpret_cast<const char*>(file), index, charset,
                         reinterpret_cast<const char*>(matchFamily), spacing);
    if (face) {
      real = std::make_shared<TRealFont>();
      real->Face = face;
      real->Embolden = embolden == FcTrue;
      // The off-diagonal term is the slant to apply to an upright face; ExtTextOutW adds it to the
      // outlines when it draws.
      if (matrix != nullptr) real->Shear = matrix->xy;
      if (entry && entry->Symbol) {
        real->Symbol = true;
        real->SymbolChar = entry->Symbol;
      }
    }
  }
  FcPatternDestroy(match);
  // Failures are not cached, so a later request for the same name tries again.
  if (real) (*gRealFonts)[key] = real;
  return real;
}

// Rounds to the nearest pixel, halves away from zero: 1854 units at 16 / 2048 are 14.48, so 14.
int32_t Px(double design, double scale) { return int32_t(std::lround(design * scale)); }

TGdiFont* AsFont(HGDIOBJ object) {
  return object != nullptr && object->Kind == TGdiKind::Font ? static_cast<TGdiFont*>(object) : nullptr;
}

}  // namespace

// Recursive because locked functions call each other: DCFont holds it while CreateFontIndirectW
// takes it again.
std::recursive_mutex& FontLibraryLock() {
  static std::recursive_mutex lock;
  return lock;
}

TFaceData::~TFaceData() {
  // The last owner may let go on any thread, and FT_Done_Face changes the library that all faces
  // share.
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  if (Face != nullptr) FT_Done_Face(Face);
  if (HbFont != nullptr) hb_font_destroy(HbFont);
  if (Charset != nullptr) FcCharSetDestroy(Charset);
}

bool GdiUseFontConfig(const std::string& file) {
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  FcConfig* config = FcConfigCreate();
  if (config == nullptr) return false;
  // The new configuration is built completely before the old one is touched, so a failure here
  // changes nothing.
  if (!FcConfigParseAndLoad(config, reinterpret_cast<const FcChar8*>(file.c_str()), FcTrue) ||
      !FcConfigBuildFonts(config)) {
    FcConfigDestroy(config);
    return false;
  }
  // The old configuration can go because LoadFace copied what it needed from its matches.
  if (gConfig != nullptr) FcConfigDestroy(gConfig);
  gConfig = config;
  // Fonts made so far keep their faces; new ones match afresh.
  if (gRealFonts != nullptr) gRealFonts->clear();
  return true;
}

HFONT CreateFontIndirectW(const LOGFONTW& log) {
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  const bool bold = log.lfWeight >= FW_BOLD;
  std::shared_ptr<TRealFont> real = Resolve(log.lfFaceName, bold, log.lfItalic != 0, nullptr);
  if (!real) return nullptr;
  auto* font = new TGdiFont();
  font->Log = log;
  font->Real = real;
  const TFaceData& face = *real->Face;
  // A negative height is the em itself. A positive one is the whole cell and is scaled down to the
  // em: 20 pixels with 1000 units per em and a cell of 1250 units give 16. Zero picks the default
  // of 16.
  if (log.lfHeight < 0) {
    font->Em = -log.lfHeight;
  } else if (log.lfHeight > 0) {
    font->Em = std::max(1, int32_t(std::lround(double(log.lfHeight) * face.UnitsPerEm /
                                               std::max(1, face.WinAscent + face.WinDescent))));
  } else {
    font->Em = 16;
  }
  return font;
}

bool GetLogFont(HFONT object, LOGFONTW& out) {
  TGdiFont* font = AsFont(object);
  if (font == nullptr) return false;
  out = font->Log;
  return true;
}

std::u16string GdiFontFamily(HFONT object) {
  TGdiFont* font = AsFont(object);
  return font ? font->Real->Face->Family : std::u16string();
}

bool GdiFontInstalled(std::u16string_view faceName) {
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  bool exact = false;
  return Resolve(faceName, false, false, &exact) != nullptr && exact;
}

// A selected font is returned without locking. Otherwise the shared system font is made on first
// need; if no font can be matched the result is nullptr, which callers must check, and the next
// call tries again.
TGdiFont* DCFont(HDC dc) {
  if (dc != nullptr && dc->Font != nullptr) return dc->Font;
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  if (gSystemFont == nullptr) {
    LOGFONTW log;
    log.lfHeight = -16;
    gSystemFont = AsFont(CreateFontIndirectW(log));
  }
  return gSystemFont;
}

bool GetTextMetricsW(HDC dc, TEXTMETRICW* tm) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || tm == nullptr) return false;
  const TFaceData& face = *font->Real->Face;
  const double s = font->Scale();
  *tm = TEXTMETRICW();
  tm->tmAscent = Px(face.WinAscent, s);
  tm->tmDescent = Px(face.WinDescent, s);
  // The sum of the rounded parts, not the rounded sum, so ascent and descent always fill the cell
  // exactly: 14.5 and 3.5 become 15 + 4 = 19, not 18.
  tm->tmHeight = tm->tmAscent + tm->tmDescent;
  tm->tmInternalLeading = tm->tmHeight - font->Em;
  tm->tmExternalLeading = Px(face.LineGap, s);
  tm->tmAveCharWidth = Px(face.AvgCharWidth, s);
  tm->tmMaxCharWidth = Px(face.MaxWidth, s);
  tm->tmWeight = font->Log.lfWeight >= FW_BOLD ? FW_BOLD : FW_NORMAL;
  tm->tmFirstChar = face.FirstChar;
  tm->tmLastChar = face.LastChar;
  tm->tmDefaultChar = kDefaultChar;
  tm->tmBreakChar = 0x20;
  tm->tmItalic = font->Log.lfItalic ? 1 : 0;
  tm->tmUnderlined = font->Log.lfUnderline ? 1 : 0;
  tm->tmStruckOut = font->Log.lfStrikeOut ? 1 : 0;
  // As in Windows, TMPF_FIXED_PITCH is set for proportional fonts, the opposite of what its name
  // says.
  tm->tmPitchAndFamily = uint8_t((face.Proportional ? TMPF_FIXED_PITCH : 0) |
                                 (face.TrueType ? TMPF_VECTOR | TMPF_TRUETYPE : 0));
  tm->tmCharSet = ANSI_CHARSET;
  return true;
}

bool GetTextMetricsA(HDC dc, TEXTMETRICA* metrics) { return GetTextMetricsW(dc, metrics); }

uint32_t GetOutlineTextMetricsA(HDC dc, uint32_t size, OUTLINETEXTMETRIC* otm) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || !font->Real->Face->TrueType) return 0;
  if (otm == nullptr) return sizeof(OUTLINETEXTMETRIC);
  if (size < sizeof(OUTLINETEXTMETRIC)) return 0;
  const TFaceData& face = *font->Real->Face;
  const double s = font->Scale();
  *otm = OUTLINETEXTMETRIC();
  otm->otmSize = sizeof(OUTLINETEXTMETRIC);
  GetTextMetricsW(dc, &otm->otmTextMetrics);
  otm->otmEMSquare = uint32_t(face.UnitsPerEm);
  otm->otmAscent = otm->otmTextMetrics.tmAscent;
  // Here the descent is negative, measured upward from the baseline, unlike tmDescent.
  otm->otmDescent = -otm->otmTextMetrics.tmDescent;
  otm->otmLineGap = uint32_t(otm->otmTextMetrics.tmExternalLeading);
  FT_BBox box = face.Face->bbox;
  otm->otmrcFontBox = {Px(double(box.xMin), s), Px(double(box.yMax), s), Px(double(box.xMax), s),
                       Px(double(box.yMin), s)};
  // At small sizes the thickness would round to 0 and the line would vanish, so it is at least one
  // pixel.
  otm->otmsStrikeoutSize = uint32_t(std::max(1, Px(face.StrikeoutSize, s)));
  otm->otmsStrikeoutPosition = Px(face.StrikeoutPosition, s);
  otm->otmsUnderscoreSize = std::max(1, Px(face.UnderlineSize, s));
  otm->otmsUnderscorePosition = Px(face.UnderlinePosition, s);
  return sizeof(OUTLINETEXTMETRIC);
}

DWORD GetFontUnicodeRanges(HDC dc, GLYPHSET* set) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr) return 0;
  // The ranges of the basic plane only: a range holds 16-bit characters.
  std::vector<WCRANGE> ranges;
  DWORD total = 0;
  auto add = [&](uint32_t low, uint32_t count) {
    // A range's count has 16 bits, so a full run of 0x10000 characters is split into 0xFFFF and 1.
    while (count > 0) {
      uint32_t n = std::min<uint32_t>(count, 0xFFFF);
      ranges.push_back({char16_t(low), uint16_t(n)});
      total += n;
      low += n;
      count -= n;
    }
  };
  // A symbol font draws any character, so it claims the whole plane except the surrogates, D800 to
  // DFFF.
  if (font->Real->Symbol) {
    add(0, 0xD800);
    add(0xE000, 0x2000);
  } else {
    std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
    FcChar32 map[FC_CHARSET_MAP_SIZE];
    FcChar32 next = 0;
    uint32_t runStart = 0, runLength = 0;
    for (FcChar32 base = FcCharSetFirstPage(font->Real->Face->Charset, map, &next);
         base != FC_CHARSET_DONE && base < 0x10000; base = FcCharSetNextPage(font->Real->Face->Charset, map, &next)) {
      for (uint32_t c = base; c < base + 256 && c < 0x10000; ++c) {
        bool has = (map[(c - base) >> 5] >> ((c - base) & 31)) & 1;
        if (!has) continue;
        // The run is kept across pages, so characters that continue over a page edge stay in one
        // range.
        if (runLength > 0 && runStart + runLength == c) {
          ++runLength;
        } else {
          if (runLength > 0) add(runStart, runLength);
          runStart = c;
          runLength = 1;
        }
      }
    }
    // The loop stores a run only when the next one begins, so the last is still pending here.
    if (runLength > 0) add(runStart, runLength);
  }
  // At least one range is counted even for an empty set, to cover the element declared inside
  // GLYPHSET.
  const DWORD bytes = DWORD(offsetof(GLYPHSET, ranges) + std::max<size_t>(1, ranges.size()) * sizeof(WCRANGE));
  if (set == nullptr) return bytes;
  // No buffer size is passed in, so the caller must have room for the bytes a call with nullptr
  // reported for this same font.
  set->cbThis = bytes;
  set->flAccel = 0;
  set->cGlyphsSupported = total;
  set->cRanges = DWORD(ranges.size());
  WCRANGE* out = set->ranges;
  for (size_t i = 0; i < ranges.size(); ++i) out[i] = ranges[i];
  return bytes;
}

}  // namespace zel::platform
