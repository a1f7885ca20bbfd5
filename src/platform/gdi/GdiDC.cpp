// Device contexts, brushes, DIB sections, regions, the classic system colours
// and drawing text into a memory context's bitmap with FreeType's bitmaps.
#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include <freetype/ftoutln.h>

#include "platform/gdi/GdiImpl.h"

namespace zel::platform {

namespace {

bool Valid(HDC dc) { return dc != nullptr; }

// What a new memory context holds until a bitmap is selected: drawing on it
// does nothing.
TGdiBitmap* StockBitmap() {
  // Built once, on first use, and shared by the memory contexts. DeleteObject refuses an object
  // whose SelectCount is positive, and the huge starting count keeps it so through the decrements
  // in SelectObject and DeleteDC.
  static TGdiBitmap* stock = [] {
    auto* b = new TGdiBitmap();
    b->SelectCount = 1 << 30;  // never deleted
    return b;
  }();
  return stock;
}

// Gives nullptr when there is nothing to paint on: no bitmap, the stock one, or one without width.
// FillRect and ExtTextOutW take that as a successful no-op, GetPixel as an error.
TGdiBitmap* DrawTarget(HDC dc) {
  return dc->Bitmap != nullptr && dc->Bitmap != StockBitmap() && dc->Bitmap->Width > 0 ? dc->Bitmap : nullptr;
}

void Unselect(TGdiObject*& slot) {
  if (slot != nullptr) --slot->SelectCount;
  slot = nullptr;
}

// A pixel's channels move toward the colour by coverage / 255. What the
// drawing touches gets alpha 0, as the system's text and fills leave it.
void BlendPixel(TGdiBitmap& bitmap, int x, int y, COLORREF color, int coverage) {
  // There is no bounds check here: callers must have clipped x and y to the bitmap.
  uint8_t* p = bitmap.Row(y) + size_t(x) * size_t(bitmap.BitCount / 8);
  const int rgb[3] = {int((color >> 16) & 0xFF), int((color >> 8) & 0xFF), int(color & 0xFF)};  // B, G, R
  for (int c = 0; c < 3; ++c) {
    const int d = p[c];
    // Integer division cuts toward zero, so 127 is added with the sign of the change to round to
    // the nearest step. From 200 toward 100 at coverage 64 the sum is -6400 - 127, which divides
    // to -25 and gives 175. Coverage 255 lands exactly on the colour.
    p[c] = uint8_t(d + ((rgb[c] - d) * coverage + (rgb[c] >= d ? 127 : -127)) / 255);
  }
  if (bitmap.BitCount == 32) p[3] = 0;
}

void FillBitmapRect(TGdiBitmap& bitmap, RECT r, COLORREF color) {
  // Right and bottom are exclusive, and an inverted or outside rectangle leaves the loops nothing
  // to do.
  r.left = std::max(r.left, 0);
  r.top = std::max(r.top, 0);
  r.right = std::min(r.right, bitmap.Width);
  r.bottom = std::min(r.bottom, bitmap.Height);
  for (int y = r.top; y < r.bottom; ++y)
    for (int x = r.left; x < r.right; ++x) BlendPixel(bitmap, x, y, color, 255);
}

// Rectangles that do not meet give an inverted or zero-width result, which the fill loops and the
// glyph clipping treat as empty.
RECT Intersect(const RECT& a, const RECT& b) {
  return {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right),
          std::min(a.bottom, b.bottom)};
}

// The classic scheme, $00BBGGRR.
constexpr COLORREF kSysColors[31] = {
    RGB(212, 208, 200), RGB(58, 110, 165),  RGB(10, 36, 106),   RGB(128, 128, 128), RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(0, 0, 0),       RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(212, 208, 200), RGB(128, 128, 128), RGB(10, 36, 106),   RGB(255, 255, 255),
    RGB(212, 208, 200), RGB(128, 128, 128), RGB(128, 128, 128), RGB(0, 0, 0),       RGB(212, 208, 200),
    RGB(255, 255, 255), RGB(64, 64, 64),    RGB(212, 208, 200), RGB(0, 0, 0),       RGB(255, 255, 225),
    RGB(181, 181, 181), RGB(0, 0, 128),     RGB(166, 202, 240), RGB(192, 192, 192), RGB(10, 36, 106),
    RGB(212, 208, 200)};

}  // namespace

// ---- objects ----

HBRUSH CreateSolidBrush(COLORREF color) {
  auto* brush = new TGdiBrush();
  brush->Color = color & 0xFFFFFF;
  return brush;
}

HBITMAP CreateDIBSection(HDC, const BITMAPINFOHEADER& header, void** bits) {
  if (bits) *bits = nullptr;
  // Widened to 64 bits first, so that negating the most negative height and multiplying the two
  // sides cannot overflow.
  const int64_t w = header.biWidth, h = header.biHeight < 0 ? -int64_t{header.biHeight} : header.biHeight;
  // The limit of 2^28 pixels also keeps the stride of a 32-bit row, at most 2^30 bytes, inside
  // int32_t.
  if ((header.biBitCount != 24 && header.biBitCount != 32) || w <= 0 || h <= 0 || w * h > (int64_t{1} << 28))
    return nullptr;
  auto* bitmap = new TGdiBitmap();
  bitmap->Width = int32_t(w);
  bitmap->Height = int32_t(h);
  bitmap->BitCount = header.biBitCount;
  // Rows are padded to whole 32-bit words: 5 pixels of 24 bits are 120 bits, (120 + 31) / 32 = 4
  // words, so 16 bytes rather than 15.
  bitmap->Stride = int32_t(((w * header.biBitCount + 31) / 32) * 4);
  bitmap->TopDown = header.biHeight < 0;
  bitmap->Pixels.assign(size_t(bitmap->Stride) * size_t(h), 0);
  // This points into the bitmap's own vector, so it is good only until the bitmap is deleted, and
  // Pixels must not be resized.
  if (bits) *bits = bitmap->Pixels.data();
  return bitmap;
}

bool DeleteObject(HGDIOBJ object) {
  if (object == nullptr || object->SelectCount > 0) return false;
  delete object;
  return true;
}

HGDIOBJ SelectObject(HDC dc, HGDIOBJ object) {
  if (!Valid(dc) || object == nullptr) return nullptr;
  if (object->Kind == TGdiKind::Font) {
    TGdiObject* old = dc->Font;
    // The old font is released before the new one is counted, so selecting the same font again
    // leaves its count as it was.
    if (old) --old->SelectCount;
    dc->Font = static_cast<TGdiFont*>(object);
    ++object->SelectCount;
    // The context's own font counts as the system font: give one back.
    return old ? old : static_cast<HGDIOBJ>(DCFont(nullptr));
  }
  if (object->Kind == TGdiKind::Bitmap) {
    if (dc->Screen) return nullptr;
    TGdiObject* old = dc->Bitmap;
    if (old) --old->SelectCount;
    dc->Bitmap = static_cast<TGdiBitmap*>(object);
    ++object->SelectCount;
    return old;
  }
  return nullptr;
}

HDC GetDC(HWND) {
  auto* dc = new TGdiDC();
  dc->Screen = true;
  return dc;
}

int ReleaseDC(HWND, HDC dc) { return DeleteDC(dc) ? 1 : 0; }

HDC CreateCompatibleDC(HDC) {
  auto* dc = new TGdiDC();
  // Starting with the stock bitmap gives the first SelectObject something to return, which the
  // caller can select back before deleting its own bitmap.
  dc->Bitmap = StockBitmap();
  ++dc->Bitmap->SelectCount;
  return dc;
}

bool DeleteDC(HDC dc) {
  if (!Valid(dc)) return false;
  // Unselect takes a reference to a base pointer, which the typed members cannot bind to, hence
  // the two copies. It only drops the context's hold; the font and bitmap themselves live on for
  // their owner to delete.
  TGdiObject* font = dc->Font;
  TGdiObject* bitmap = dc->Bitmap;
  Unselect(font);
  Unselect(bitmap);
  delete dc;
  return true;
}

int GetDeviceCaps(HDC, int index) {
  if (index == LOGPIXELSX || index == LOGPIXELSY) return 96;  // text is laid out at a logical 96 dpi
  if (index == BITSPIXEL) return 32;
  return 0;
}

COLORREF SetTextColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return GDI_ERROR;
  // The mask clears the high byte, so a stored colour can never be mistaken for GDI_ERROR when it
  // is handed back later.
  return std::exchange(dc->TextColor, color & 0xFFFFFF);
}

COLORREF SetBkColor(HDC dc, COLORREF color) {
  if (!Valid(dc)) return GDI_ERROR;
  return std::exchange(dc->BkColor, color & 0xFFFFFF);
}

int SetBkMode(HDC dc, int mode) {
  if (!Valid(dc) || (mode != TRANSPARENT && mode != OPAQUE)) return 0;
  return std::exchange(dc->BkMode, mode);
}

// ---- drawing ----

int FillRect(HDC dc, const RECT* rect, HBRUSH brush) {
  if (!Valid(dc) || rect == nullptr || brush == nullptr || brush->Kind != TGdiKind::Brush) return 0;
  if (TGdiBitmap* b = DrawTarget(dc)) FillBitmapRect(*b, *rect, static_cast<TGdiBrush*>(brush)->Color);
  return 1;
}

COLORREF GetPixel(HDC dc, int x, int y) {
  if (!Valid(dc) || DrawTarget(dc) == nullptr) return GDI_ERROR;
  TGdiBitmap& b = *DrawTarget(dc);
  if (x < 0 || y < 0 || x >= b.Width || y >= b.Height) return GDI_ERROR;
  const uint8_t* p = b.Row(y) + size_t(x) * size_t(b.BitCount / 8);
  COLORREF c = RGB(p[2], p[1], p[0]);
  if (b.BitCount == 32) c |= COLORREF(p[3]) << 24;
  return c;
}

// Turns the text into glyphs, fixes an advance for each, paints the backgrounds and then renders
// the outlines one by one along the baseline.
bool ExtTextOutW(HDC dc, int x, int y, uint32_t options, const RECT* rect, const char16_t* text, uint32_t count,
                 const int* dx) {
  if (!Valid(dc)) return false;
  TGdiFont* font = DCFont(dc);
  if (font == nullptr) return false;
  std::vector<uint16_t> glyphs(count);
  if (options & ETO_GLYPH_INDEX) {
    for (uint32_t i = 0; i < count; ++i) glyphs[i] = text[i];
  } else if (count > 0) {
    GetGlyphIndicesW(dc, text, int(count), glyphs.data(), 0);
  }
  std::vector<int32_t> advances(count);
  int32_t width = 0;
  for (uint32_t i = 0; i < count; ++i) {
    // Spacing given by the caller wins over the font's own widths. The sum is also the width of
    // the opaque text box below.
    advances[i] = dx ? dx[i] : GlyphAdvance(font, glyphs[i]);
    width += advances[i];
  }
  if (DrawTarget(dc) == nullptr) return true;  // the screen, or nothing selected
  TGdiBitmap& bitmap = *DrawTarget(dc);
  TEXTMETRICW tm;
  GetTextMetricsW(dc, &tm);
  // The clip starts as the whole bitmap and can only shrink, which keeps the unchecked pixel
  // writes below in range.
  RECT clip{0, 0, bitmap.Width, bitmap.Height};
  if ((options & ETO_CLIPPED) && rect) clip = Intersect(clip, *rect);
  if ((options & ETO_OPAQUE) && rect) FillBitmapRect(bitmap, Intersect(clip, *rect), dc->BkColor);
  // ETO_OPAQUE fills the caller's rectangle, OPAQUE mode the text's own cell. Both must come
  // before the glyphs, which blend into what is already there.
  if (dc->BkMode == OPAQUE) FillBitmapRect(bitmap, Intersect(clip, RECT{x, y, x + width, y + tm.tmHeight}), dc->BkColor);

  const TRealFont& real = *font->Real;
  FT_Face face = real.Face->Face;
  // Fonts of different sizes can share this face, and its size and glyph slot are overwritten
  // here, so the lock has to last until the final pixel is read from the slot.
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  // At 72 dpi a point is one pixel, so the em in 1/64 units is the pixel em: 16 becomes 1024.
  if (FT_Set_Char_Size(face, 0, FT_F26Dot6(font->Em) * 64, 72, 72) != 0) return false;
  const int baseline = y + tm.tmAscent;
  int pen = x;
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs[i];
    // A glyph that cannot be loaded or has no outline is skipped, yet its advance still moves the
    // pen.
    if (glyph < face->num_glyphs && FT_Load_Glyph(face, glyph, FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP) == 0 &&
        face->glyph->format == FT_GLYPH_FORMAT_OUTLINE) {
      FT_Outline* outline = &face->glyph->outline;
      if (real.Embolden && outline->n_points > 0) {
        // A twenty-fourth of the em in 1/64 pixels: an em of 24 gives 64, one whole pixel, and 16
        // gives 42.
        const FT_Pos strength = FT_Pos(font->Em) * 64 / 24;
        FT_Outline_EmboldenXY(outline, strength, strength);
      }
      if (real.Shear != 0 && outline->n_points > 0) {
        // A 16.16 matrix that keeps y and adds Shear times y to x, so the baseline stays put while
        // the parts above it lean.
        FT_Matrix m{0x10000, FT_Fixed(std::lround(real.Shear * 65536.0)), 0, 0x10000};
        FT_Outline_Transform(outline, &m);
      }
      if (FT_Render_Glyph(face->glyph, FT_RENDER_MODE_NORMAL) == 0) {
        const FT_Bitmap& b = face->glyph->bitmap;
        // bitmap_top counts upward from the baseline while bitmap rows count downward, hence the
        // subtraction.
        const int left = pen + face->glyph->bitmap_left, top = baseline - face->glyph->bitmap_top;
        for (unsigned row = 0; row < b.rows; ++row) {
          const int py = top + int(row);
          if (py < clip.top || py >= clip.bottom) continue;
          const uint8_t* src = b.buffer + ptrdiff_t(row) * b.pitch;
          for (unsigned col = 0; col < b.width; ++col) {
            const int px = left + int(col);
            // Uncovered pixels are skipped rather than blended with zero, because BlendPixel would
            // still clear their alpha.
            if (px < clip.left || px >= clip.right || src[col] == 0) continue;
            BlendPixel(bitmap, px, py, dc->TextColor, src[col]);
          }
        }
      }
    }
    pen += advances[i];
  }
  return true;
}

// ---- regions ----

HRGN CreateRectRgn(int left, int top, int right, int bottom) {
  auto* region = new TGdiRegion();
  RECT r{std::min(left, right), std::min(top, bottom), std::max(left, right), std::max(top, bottom)};
  // A rectangle without area still gives a region object, one that holds no rectangles, and not
  // nullptr.
  if (!r.IsEmpty()) region->Rects.push_back(r);
  return region;
}

HRGN ExtCreateRegion(const void*, DWORD size, const RGNDATA* data) {
  // Dividing the remaining bytes instead of multiplying the count keeps a huge nCount from
  // overflowing the test. A size of the header plus two RECTs admits a count of at most 2.
  if (data == nullptr || size < sizeof(RGNDATAHEADER) || data->rdh.dwSize != sizeof(RGNDATAHEADER) ||
      data->rdh.iType != RDH_RECTANGLES || data->rdh.nCount > (size - sizeof(RGNDATAHEADER)) / sizeof(RECT))
    return nullptr;
  auto* region = new TGdiRegion();
  const RECT* rects = data->Buffer;
  for (DWORD i = 0; i < data->rdh.nCount; ++i)
    if (!rects[i].IsEmpty()) region->Rects.push_back(rects[i]);
  return region;
}

DWORD GetRegionData(HRGN object, DWORD size, RGNDATA* data) {
  if (object == nullptr || object->Kind != TGdiKind::Region) return 0;
  const auto& rects = static_cast<TGdiRegion*>(object)->Rects;
  const DWORD bytes = DWORD(sizeof(RGNDATAHEADER) + rects.size() * sizeof(RECT));
  if (data == nullptr) return bytes;
  if (size < bytes) return 0;
  data->rdh = RGNDATAHEADER();
  data->rdh.nCount = DWORD(rects.size());
  data->rdh.nRgnSize = DWORD(rects.size() * sizeof(RECT));
  RECT bounds{};
  for (size_t i = 0; i < rects.size(); ++i) {
    // The first rectangle seeds the bounds; starting from the zero rectangle would pull the origin
    // into them, so that (10, 10, 20, 20) alone would report (0, 0, 20, 20).
    bounds = i == 0 ? rects[i]
                    : RECT{std::min(bounds.left, rects[i].left), std::min(bounds.top, rects[i].top),
                           std::max(bounds.right, rects[i].right), std::max(bounds.bottom, rects[i].bottom)};
  }
  data->rdh.rcBound = bounds;
  RECT* out = data->Buffer;
  for (size_t i = 0; i < rects.size(); ++i) out[i] = rects[i];
  return bytes;
}

// ---- system colours ----

COLORREF GetSysColor(int index) {
  // An index outside the table gives 0, the same value as its black entries.
  if (index < 0 || index >= int(sizeof(kSysColors) / sizeof(kSysColors[0]))) return 0;
  return kSysColors[index];
}

}  // namespace zel::platform
