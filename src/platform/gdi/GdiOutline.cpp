// Glyph outlines and ABC widths from the unhinted design outlines.
#include <algorithm>
#include <cmath>
#include <cstring>

#include <freetype/ftoutln.h>

#include "platform/gdi/GdiImpl.h"

namespace zel::platform {

namespace {

// The fraction sits in the low word, so a negative number has a negative whole part plus a
// positive fraction: value -1 with fract 0x8000 joins to -32768 and gives -0.5.
double FixedValue(FIXED f) { return FixedToValue(f) / 65536.0; }

// Rounds to the nearest 1/65536, so 1.5 becomes 98304. The range tests come before the cast
// because converting an out-of-range double to int32_t is undefined.
int32_t ToFixed(double v) {
  double f = std::nearbyint(v * 65536.0);
  // Written as a negated comparison because comparing with NaN is false, which sends NaN down this
  // branch too.
  if (!(f >= -2147483647.0)) return -2147483647;  // also NaN
  if (f > 2147483647.0) return 2147483647;
  return int32_t(f);
}

// Copies the 32-bit value over the two halves of FIXED as they lie in memory, which relies on a
// little-endian machine: 1.5 is 0x00018000, giving fract 0x8000 and value 1.
POINTFX MakePointFX(double x, double y) {
  POINTFX p;
  int32_t fx = ToFixed(x), fy = ToFixed(y);
  std::memcpy(&p.x, &fx, 4);
  std::memcpy(&p.y, &fy, 4);
  return p;
}

// The contours of one glyph, in pixels, after the matrix.
struct TContour {
  // One run of points of the same primitive type; it becomes one curve record in the output
  // buffer.
  struct TCurve {
    uint16_t Type;
    std::vector<POINTFX> Points;
  };
  POINTFX Start;
  double StartX = 0, StartY = 0;
  std::vector<TCurve> Curves;
};

// The state behind FreeType's outline walk, passed to the callbacks as the user pointer. The
// callbacks take design units, Map turns them into device points, and each returns 0 because
// another value would stop the walk.
struct TDecompose {
  double Scale;
  double M11, M12, M21, M22;
  std::vector<TContour> Contours;
  // Kept unmapped, since ConicTo needs the previous end point in the same units as its control
  // point.
  double CurX = 0, CurY = 0;  // design units, y up

  // Scales to pixels first and then applies the matrix, with M21 feeding y into x and M12 feeding
  // x into y. Rounding to fixed point happens once, at the end.
  POINTFX Map(double x, double y) const {
    x *= Scale;
    y *= Scale;
    return MakePointFX(M11 * x + M21 * y, M12 * x + M22 * y);
  }
  // Needs an open contour, which holds because FreeType calls MoveTo before the segments of a
  // contour. Successive segments of one type share a record.
  void Add(uint16_t type, double x, double y) {
    TContour& c = Contours.back();
    if (c.Curves.empty() || c.Curves.back().Type != type || c.Curves.back().Points.size() > 0x3FF0)
      c.Curves.push_back({type, {}});
    c.Curves.back().Points.push_back(Map(x, y));
  }
  static int MoveTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    d->Contours.push_back(TContour());
    d->Contours.back().Start = d->Map(double(to->x), double(to->y));
    d->Contours.back().StartX = double(to->x);
    d->Contours.back().StartY = double(to->y);
    d->CurX = double(to->x);
    d->CurY = double(to->y);
    return 0;
  }
  static int LineTo(const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    d->Add(TT_PRIM_LINE, double(to->x), double(to->y));
    d->CurX = double(to->x);
    d->CurY = double(to->y);
    return 0;
  }
  // A conic raised exactly to a cubic.
  static int ConicTo(const FT_Vector* control, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    const double cx = double(control->x), cy = double(control->y), x = double(to->x), y = double(to->y);
    // Each cubic control point lies two thirds of the way from an end point to the conic's
    // control. On one axis, a start of 0, control of 30 and end of 60 give 20, 40 and 60.
    d->Add(TT_PRIM_CSPLINE, d->CurX + 2.0 / 3.0 * (cx - d->CurX), d->CurY + 2.0 / 3.0 * (cy - d->CurY));
    d->Add(TT_PRIM_CSPLINE, x + 2.0 / 3.0 * (cx - x), y + 2.0 / 3.0 * (cy - y));
    d->Add(TT_PRIM_CSPLINE, x, y);
    d->CurX = x;
    d->CurY = y;
    return 0;
  }
  static int CubicTo(const FT_Vector* c1, const FT_Vector* c2, const FT_Vector* to, void* user) {
    auto* d = static_cast<TDecompose*>(user);
    d->Add(TT_PRIM_CSPLINE, double(c1->x), double(c1->y));
    d->Add(TT_PRIM_CSPLINE, double(c2->x), double(c2->y));
    d->Add(TT_PRIM_CSPLINE, double(to->x), double(to->y));
    d->CurX = double(to->x);
    d->CurY = double(to->y);
    return 0;
  }
};

// Edges round outwards so that the pixel box encloses the design box. With a scale of 0.016, the
// box 50, -200, 550, 700 gives left 0, bottom -4, right 9 and top 12: 9 by 16 pixels with origin
// (0, 12).
void FillMetrics(TGdiFont* font, uint16_t glyph, const std::array<int32_t, 4>& box, GLYPHMETRICS* gm) {
  if (gm == nullptr) return;
  const double s = font->Scale();
  const int32_t left = int32_t(std::floor(box[0] * s)), bottom = int32_t(std::floor(box[1] * s));
  const int32_t right = int32_t(std::ceil(box[2] * s)), top = int32_t(std::ceil(box[3] * s));
  *gm = GLYPHMETRICS();
  // An empty glyph such as a space still reports a box of one pixel by one.
  gm->gmBlackBoxX = uint32_t(std::max(1, right - left));
  gm->gmBlackBoxY = uint32_t(std::max(1, top - bottom));
  gm->gmptGlyphOrigin = {left, top};
  gm->gmCellIncX = int16_t(GlyphAdvance(font, glyph));
}

}  // namespace

// The result lives in the face's single glyph slot and lasts until the next load, so callers read
// it before loading another glyph, without letting go of the lock.
bool LoadDesignOutline(TRealFont& real, uint16_t glyph) {
  FT_Face face = real.Face->Face;
  if (glyph >= face->num_glyphs) return false;
  if (FT_Load_Glyph(face, glyph, FT_LOAD_NO_SCALE | FT_LOAD_NO_HINTING | FT_LOAD_NO_BITMAP |
                                     FT_LOAD_IGNORE_TRANSFORM) != 0)
    return false;
  if (face->glyph->format != FT_GLYPH_FORMAT_OUTLINE) return false;
  FT_Outline* outline = &face->glyph->outline;
  if (real.Embolden && outline->n_points > 0) {
    // The same em/24 is added to the advances in DesignAdvance and ShapeItem, so a change here
    // must be made there too. For 1000 units per em it is 41 units.
    const FT_Pos strength = real.Face->UnitsPerEm / 24;
    FT_Outline_EmboldenXY(outline, strength, strength);
  }
  if (real.Shear != 0 && outline->n_points > 0) {
    // The xy term adds Shear times y to x: with a shear of 0.25, a point at height 700 moves right
    // by 175 units. The baseline stays put. Shearing follows emboldening, so the slant applies to
    // the thickened shape.
    FT_Matrix m{0x10000, FT_Fixed(std::lround(real.Shear * 65536.0)), 0, 0x10000};
    FT_Outline_Transform(outline, &m);
  }
  return true;
}

// A cache hit leaves the glyph slot untouched, so success here doesn't mean that the outline is
// loaded. Failures are not cached and are tried again on the next call.
bool DesignBox(TRealFont& real, uint16_t glyph, std::array<int32_t, 4>& box) {
  if (auto it = real.Boxes.find(glyph); it != real.Boxes.end()) {
    box = it->second;
    return true;
  }
  if (!LoadDesignOutline(real, glyph)) return false;
  box = {0, 0, 0, 0};
  FT_Outline* outline = &real.Face->Face->glyph->outline;
  if (outline->n_points > 0) {
    FT_BBox cbox;
    // The control box also covers off-curve points, so it can be larger than the drawn shape but
    // does not cut into it.
    FT_Outline_Get_CBox(outline, &cbox);
    box = {int32_t(cbox.xMin), int32_t(cbox.yMin), int32_t(cbox.xMax), int32_t(cbox.yMax)};
  }
  real.Boxes[glyph] = box;
  return true;
}

// With a glyph array, first is ignored; without one, the glyphs run consecutively from first. The
// three widths add up to the advance, because C is whatever A and B leave.
bool GetCharABCWidthsI(HDC dc, uint32_t first, uint32_t count, const uint16_t* glyphs, ABC* widths) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || widths == nullptr) return false;
  const double s = font->Scale();
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  for (uint32_t i = 0; i < count; ++i) {
    const uint16_t glyph = glyphs ? glyphs[i] : uint16_t(first + i);
    std::array<int32_t, 4> box{};
    const int32_t advance = GlyphAdvance(font, glyph);
    ABC abc;
    if (DesignBox(*font->Real, glyph, box) && (box[2] > box[0] || box[3] > box[1])) {
      // A box from -30 to 550 at scale 0.016 with an advance of 10 gives A = -1, B = 9 + 1 = 10
      // and C = 10 + 1 - 10 = 1.
      abc.abcA = int32_t(std::floor(box[0] * s));
      abc.abcB = uint32_t(std::max<int32_t>(0, int32_t(std::ceil(box[2] * s)) - abc.abcA));
      abc.abcC = advance - abc.abcA - int32_t(abc.abcB);
    } else {
      // A glyph without ink or outline keeps A and B at 0, so its whole advance goes into C.
      abc.abcC = advance;
    }
    widths[i] = abc;
  }
  return true;
}

// The range includes last, so widths needs last - first + 1 entries. A failure part way leaves the
// earlier entries filled.
bool GetCharABCWidthsW(HDC dc, uint32_t first, uint32_t last, ABC* widths) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr || widths == nullptr || last < first) return false;
  for (uint32_t c = first; c <= last; ++c) {
    uint16_t glyph = NominalGlyph(font, char32_t(c));
    if (!GetCharABCWidthsI(dc, 0, 1, &glyph, &widths[c - first])) return false;
  }
  return true;
}

// Call it with a null buffer to learn the byte count, then again with a buffer of at least that
// size. A metrics request returns 0 on success, and so does the outline of a glyph without
// contours; failure is GDI_ERROR.
DWORD GetGlyphOutlineW(HDC dc, uint32_t glyphOrChar, uint32_t format, GLYPHMETRICS* metrics, DWORD size,
                       void* buffer, const MAT2* matrix) {
  TGdiFont* font = DCFont(dc);
  if (font == nullptr) return GDI_ERROR;
  const uint32_t kind = format & ~(GGO_GLYPH_INDEX | GGO_UNHINTED);
  if (kind != GGO_METRICS && kind != GGO_BEZIER) return GDI_ERROR;
  const uint16_t glyph = (format & GGO_GLYPH_INDEX) ? uint16_t(glyphOrChar) : NominalGlyph(font, glyphOrChar);
  std::lock_guard<std::recursive_mutex> guard(FontLibraryLock());
  std::array<int32_t, 4> box{};
  if (!DesignBox(*font->Real, glyph, box)) return GDI_ERROR;
  FillMetrics(font, glyph, box, metrics);
  if (kind == GGO_METRICS) return 0;
  // Loaded again even after DesignBox, which may have answered from its cache while the slot held
  // another glyph.
  if (!LoadDesignOutline(*font->Real, glyph)) return GDI_ERROR;

  TDecompose d;
  d.Scale = font->Scale();
  d.M11 = matrix ? FixedValue(matrix->eM11) : 1;
  d.M12 = matrix ? FixedValue(matrix->eM12) : 0;
  d.M21 = matrix ? FixedValue(matrix->eM21) : 0;
  d.M22 = matrix ? FixedValue(matrix->eM22) : 1;
  // Zero initialisation leaves FreeType's shift and delta at 0, so the callbacks get the design
  // coordinates unchanged.
  FT_Outline_Funcs funcs{};
  funcs.move_to = &TDecompose::MoveTo;
  funcs.line_to = &TDecompose::LineTo;
  funcs.conic_to = &TDecompose::ConicTo;
  funcs.cubic_to = &TDecompose::CubicTo;
  if (FT_Outline_Decompose(&font->Real->Face->Face->glyph->outline, &funcs, &d) != 0) return GDI_ERROR;

  // The closing line back to the start is implied, as the system gives it.
  size_t bytes = 0;
  for (TContour& c : d.Contours) {
    if (!c.Curves.empty() && c.Curves.back().Type == TT_PRIM_LINE) {
      auto& points = c.Curves.back().Points;
      // Compares the mapped fixed-point values, not the design ones. A square arrives as four
      // lines, the last back to the start; three remain, for 16 + 4 + 24 = 44 bytes.
      if (std::memcmp(&points.back(), &c.Start, sizeof(POINTFX)) == 0) points.pop_back();
      // Drops the record as well, so no curve with a count of zero is written.
      if (points.empty()) c.Curves.pop_back();
    }
    bytes += sizeof(TTPOLYGONHEADER);
    for (const auto& curve : c.Curves) bytes += 4 + 8 * curve.Points.size();
  }
  if (bytes > 0x7FFFFFFF) return GDI_ERROR;
  if (buffer == nullptr) return DWORD(bytes);
  if (size < bytes) return GDI_ERROR;
  auto* out = static_cast<uint8_t*>(buffer);
  // The sizes must match those summed above, as the space was checked only once. Each cb covers
  // the header and its curves, which lets a reader step to the next contour.
  for (const TContour& c : d.Contours) {
    TTPOLYGONHEADER header;
    size_t cb = sizeof(TTPOLYGONHEADER);
    for (const auto& curve : c.Curves) cb += 4 + 8 * curve.Points.size();
    header.cb = DWORD(cb);
    header.dwType = TT_POLYGON_TYPE;
    header.pfxStart = c.Start;
    std::memcpy(out, &header, sizeof(header));
    out += sizeof(header);
    for (const auto& curve : c.Curves) {
      const uint16_t head[2] = {curve.Type, uint16_t(curve.Points.size())};
      std::memcpy(out, head, 4);
      out += 4;
      std::memcpy(out, curve.Points.data(), 8 * curve.Points.size());
      out += 8 * curve.Points.size();
    }
  }
  return DWORD(bytes);
}

}  // namespace zel::platform
