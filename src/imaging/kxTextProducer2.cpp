/*
 * Lays out lines of vector text and renders them into an image. TSimpleVectorText supplies glyph
 * metrics and outlines, ComputeLineInfo folds them into line extents, and LayoutVectorText stacks
 * the lines; the measuring functions need no more than that. TTextProducer::Render goes on to
 * paint each glyph through TextPointTransform into a transparent bitmap, puts the background
 * behind it and passes the result to ImageFromBitmapHook. A text must be set with SetText before
 * Render, which otherwise returns null.
 */
#include "imaging/kxTextProducer2.h"

#include <algorithm>
#include <climits>
#include <cmath>

#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"

namespace zel::imaging {

namespace {

base::TFontParams MakeDefaultVectorFont() {
  base::TFontParams f;
  f.Name = u"Arial";
  f.Size = 72;
  f.Style = 0;
  f.Color = {255, 255, 255};
  f.Background = {0, 0, 0};
  f.Transparent = false;
  return f;
}

TTextParams MakeDefaultTextParams() {
  TTextParams p;
  p.FontName = u"Arial";
  p.Alignment = 1;
  p.Color = 0xFFFFFFFF;
  p.Scale = 1.0;
  return p;
}

// In the default rounding mode halves go to the even neighbour: 2.5 gives 2, 3.5 gives 4.
float Round(double v) { return float(std::nearbyint(v)); }

void MakeRectPath(TPath& path, float left, float top, float right, float bottom) {
  path.Count = 0;
  AddPathPoint(path, left, top, pcMoveTo);
  AddPathPoint(path, right, top, pcLineTo);
  AddPathPoint(path, right, bottom, pcLineTo);
  AddPathPoint(path, left, bottom, pcLineTo);
}

}  // namespace

const TTextParams DefaultTextParams = MakeDefaultTextParams();
const base::TFontParams DefaultVectorFontParams = MakeDefaultVectorFont();
const std::u16string DefaultText = u"Text";

void ComputeLineInfo(const std::vector<TGlyphMetrics>& glyphs, const TVectorFontMetrics& metrics, TLineInfo& out) {
  out = TLineInfo();
  // A line without glyphs still takes the font's ascent and descent; its horizontal extents keep
  // their defaults.
  if (glyphs.empty()) {
    out.Ascent = metrics.Ascent;
    out.Descent = metrics.Descent;
    return;
  }
  int64_t minX = INT64_MAX, maxX = INT64_MIN, end = INT64_MIN;
  int32_t ascent = INT_MIN, descent = INT_MIN;
  for (const TGlyphMetrics& g : glyphs) {
    // Pen, ink start, ink end and advance end, in 64 bits so the sums cannot overflow. PenX 10, A
    // -2, B 8, C 1 give 10, 8, 16, 17. A negative A or C can make any of them the outermost, so
    // all four are compared.
    const int64_t p0 = g.PenX, p1 = p0 + g.A, p2 = p1 + g.B, p3 = p2 + g.C;
    minX = std::min({minX, p0, p1, p2, p3});
    maxX = std::max({maxX, p0, p1, p2, p3});
    end = std::max(end, p3);
    ascent = std::max(ascent, g.Ascent);
    descent = std::max(descent, g.Descent);
  }
  auto clamp = [](int64_t v) { return int32_t(std::clamp<int64_t>(v, INT_MIN, INT_MAX)); };
  out.MinX = clamp(minX);
  out.MaxX = clamp(maxX);
  out.AdvanceEnd = clamp(end);
  // Never positive, since maxX includes every advance end: end 17 with ink reaching 19 gives -2.
  out.RightBearing = clamp(end - maxX);
  out.Ascent = ascent;
  out.Descent = descent;
}

// ---- TSimpleVectorText ----

TSimpleVectorText::TSimpleVectorText(const base::TFontParams& font, const std::vector<std::u16string>& lines) {
  LineCount = int32_t(lines.size());
  // release hands ownership to the raw member, which Dispose frees along with the line elements
  // created below.
  FVectorizer = VectorizerFactory().release();
  base::Assert(FVectorizer != nullptr, "VectorizerFactory not Assigned");
  FVectorizer->GetFontMetrics(font, Metrics);
  for (const std::u16string& line : lines) FLines.push_back(FVectorizer->CreateTextElement(font, line).release());
}

void TSimpleVectorText::Dispose() {
  for (TTextElementEx* line : FLines) base::TObj::Free(line);
  FLines.clear();
  base::TObj::Free(FVectorizer);
  FVectorizer = nullptr;
  TVectorText::Dispose();
}

TTextElementEx* TSimpleVectorText::Line(int32_t line) const {
  // A line out of range gives null, which the callers turn into zero glyphs, zeroed metrics or an
  // empty path.
  return line >= 0 && line < int32_t(FLines.size()) ? FLines[size_t(line)] : nullptr;
}

int32_t TSimpleVectorText::GlyphCount(int32_t line) {
  TTextElementEx* e = Line(line);
  return e ? e->GlyphCount() : 0;
}

void TSimpleVectorText::GetGlyphInfo(int32_t line, int32_t glyph, TGlyphMetrics& out) {
  out = TGlyphMetrics();
  if (TTextElementEx* e = Line(line)) {
    TGlyphInfo info;
    e->GetGlyph(glyph, info);
    out = info.Metrics;
  }
}

void TSimpleVectorText::GetGlyphPath(int32_t line, int32_t glyph, TPath& path) {
  path.Count = 0;
  if (TTextElementEx* e = Line(line)) {
    TGlyphInfo info;
    e->GetGlyph(glyph, info);
    FVectorizer->GetGlyphPath(info.ID, path);
  }
}

void TSimpleVectorText::GetLineInfo(int32_t line, TLineInfo& out) {
  std::vector<TGlyphMetrics> glyphs(size_t(std::max(0, GlyphCount(line))));
  for (size_t g = 0; g < glyphs.size(); ++g) GetGlyphInfo(line, int32_t(g), glyphs[g]);
  ComputeLineInfo(glyphs, Metrics, out);
}

base::TOwned<TSimpleVectorText> CreateSimpleVectorText(const base::TFontParams& font,
                                                       const std::vector<std::u16string>& lines) {
  return base::MakeOwned<TSimpleVectorText>(font, lines);
}

// ---- layout ----

void LayoutVectorText(TVectorText* text, float& maxTop, float& maxBottom, double scale, float spacing,
                      float& leftOverhang, float& rightOverhang, std::vector<base::TRect>& rects,
                      std::vector<TPointF>& origins, TPointF& size) {
  base::Assert(int32_t(rects.size()) == text->LineCount, "LayoutVectorText: one rectangle per line");
  base::Assert(int32_t(origins.size()) == text->LineCount, "LayoutVectorText: one origin per line");
  size = {0, 0};
  maxTop = maxBottom = leftOverhang = rightOverhang = 0;
  const double s = scale, a = text->Metrics.Ascent, d = text->Metrics.Descent;
  double sx = 0, sy = 0;
  for (int32_t i = 0; i < text->LineCount; ++i) {
    TLineInfo info;
    text->GetLineInfo(i, info);
    // Relative to the baseline and rounded outwards to cover the scaled line: ascent 90, descent
    // 20 and advance end 101 at scale 0.5 give left 0, top -45, right 51, bottom 10.
    rects[size_t(i)] = base::Rect(0, FloorToInt(-a * s), CeilToInt(double(info.AdvanceEnd) * s), CeilToInt(d * s));
    sx = std::max<double>(sx, rects[size_t(i)].Right - rects[size_t(i)].Left);
    // The gap goes between lines only. At a line height of 50, spacing 100 adds 25, so two lines
    // start at 0 and 75 and the total height is 125.
    if (i > 0) sy += s * (a + d) * spacing / 200;
    origins[size_t(i)] = {0, float(sy)};
    sy += s * (a + d);
    // Only ink left of the line's start counts, because the maximum begins at 0: MinX -4 at scale
    // 2 gives 8, a positive MinX nothing.
    leftOverhang = std::max(leftOverhang, float(-double(info.MinX) * s));
    rightOverhang = std::max(rightOverhang, float(-double(info.RightBearing) * s));
    maxTop = std::max(maxTop, float(info.Ascent * s));
    maxBottom = std::max(maxBottom, float(info.Descent * s));
  }
  size = {float(sx), float(sy)};
}

namespace {
// The layout's size and extremes, for the measuring functions.
struct TMeasured {
  float Top = 0, Bottom = 0, Left = 0, Right = 0;
  TPointF Size;
};
TMeasured Measure(TVectorText* text, double scale, float spacing) {
  TMeasured m;
  std::vector<base::TRect> rects(static_cast<size_t>(std::max(0, text->LineCount)));
  std::vector<TPointF> origins(rects.size());
  LayoutVectorText(text, m.Top, m.Bottom, scale, spacing, m.Left, m.Right, rects, origins, m.Size);
  return m;
}
}  // namespace

void GetVectorTextSize(TVectorText* text, TPointF& size, double scale, float spacing) {
  const TMeasured m = Measure(text, scale, spacing);
  size.x = std::max(1.0f, m.Size.x);
  // The stacked height includes the font's ascent above the first line and its descent below the
  // last. One such pair is exchanged for the tallest glyph extremes: 110 + 50 + 12 - 55 = 117.
  size.y = std::max(1.0f, float(m.Size.y + m.Top + m.Bottom - scale * (text->Metrics.Ascent + text->Metrics.Descent)));
}

void GetVectorTextRect(TVectorText* text, base::TRectF& rect, double scale, float spacing) {
  const TMeasured m = Measure(text, scale, spacing);
  const float w = std::max(1.0f, m.Size.x), h = std::max(1.0f, m.Size.y);
  const float t = float(CeilToInt(m.Top - scale * text->Metrics.Ascent));
  rect = {m.Left, t, m.Left + w, t + h};
}

float GetVectorTextLineHeight(TVectorText* text, double scale) {
  return float((text->Metrics.Ascent + text->Metrics.Descent) * scale);
}

// ---- TTextProducer ----

void TTextProducer::Dispose() {
  if (FOwns) base::TObj::Free(FText);
  FText = nullptr;
  base::TObj::Free(FHelper);
  FHelper = nullptr;
  base::TObj::Dispose();
}

bool TTextProducer::SetText(TVectorText* text, bool owns) {
  // Passing the text already held must not free it; such a call just changes the ownership flag.
  if (FOwns && FText != text) base::TObj::Free(FText);
  FText = text;
  FOwns = owns && text != nullptr;
  return FOwns;
}

void TTextProducer::TextPointTransform(void* data, TRasterHelper*, TPointF source, TPointF& result) {
  auto* self = static_cast<TTextProducer*>(data);
  result.x = source.x * self->FScale + self->FGlyphOrigin.x;
  result.y = source.y * self->FScale + self->FGlyphOrigin.y;
}

// Repeats the arithmetic of TextPointTransform to judge the points before painting, so the two
// must change together.
bool TTextProducer::GlyphFits(const TPath& path) const {
  const TDirectBitmap* b = FHelper->Bitmap();
  const float w = float(b->Width), h = float(b->Height);
  for (int32_t i = 0; i < path.Count && i < int32_t(path.Items.size()); ++i) {
    const float x = path.Items[size_t(i)].X * FScale + FGlyphOrigin.x;
    const float y = path.Items[size_t(i)].Y * FScale + FGlyphOrigin.y;
    // Negated as a whole so that a NaN coordinate, which fails every comparison, rejects the glyph
    // as well.
    if (!(x >= -MaxGlyphOverreach && x <= w + MaxGlyphOverreach && y >= -MaxGlyphOverreach &&
          y <= h + MaxGlyphOverreach))
      return false;
  }
  return true;
}

base::TOwned<TImage> TTextProducer::Render(base::TColorValue color, base::TColorValue background, double scale,
                                           bool underline, bool strikeOut, TPointF offset,
                                           const std::u16string& name) {
  if (FText == nullptr || !std::isfinite(scale) || !(scale > 0) || FText->LineCount <= 0) return nullptr;
  const int32_t lines = FText->LineCount;
  float maxTop = 0, maxBottom = 0, left = 0, right = 0;
  std::vector<base::TRect> rects(static_cast<size_t>(lines));
  std::vector<TPointF> origins(static_cast<size_t>(lines));
  TPointF size;
  LayoutVectorText(FText, maxTop, maxBottom, scale, LineSpacing, left, right, rects, origins, size);
  const TVectorFontMetrics m = FText->Metrics;
  // The helper is kept for later renders and freed in Dispose, so its colour, mode and transform
  // are set anew each time.
  if (FHelper == nullptr) FHelper = new TRasterHelper();
  LineRects.Clear();
  FHelper->Color = color;
  FHelper->PenMode = 0;
  FHelper->Gradient = nullptr;
  // The callback reads FScale and FGlyphOrigin while DrawPath runs, so both must be set before
  // each call.
  FHelper->OnTransformPoint = {TextPointTransform, this};
  const double w = std::nearbyint(size.x), h = std::nearbyint(size.y);
  // The 2 leaves a one-pixel margin on both sides, matching the 1 added to each origin below.
  // Width 100 with left overhang 3.2 and no right overhang gives 4 + 100 + 0 + 2 = 106.
  const double bw = double(CeilToInt(left)) + w + CeilToInt(right) + 2;
  const double bh = double(CeilToInt(maxTop - scale * m.Ascent)) + h + CeilToInt(maxBottom - scale * m.Descent) + 2;
  // Checked in double, before the casts to int32_t could overflow, and before painting begins, so
  // this return leaves no paint open.
  if (!(bw >= 1 && bh >= 1 && bw <= MaxTextImageSide && bh <= MaxTextImageSide) ||
      !ImageSizeAllowed(int64_t(bw), int64_t(bh)))
    return nullptr;
  FHelper->BeginTransparentPaint(int32_t(bw), int32_t(bh));
  TPath path;
  for (int32_t i = 0; i < lines; ++i) {
    TPointF& o = origins[size_t(i)];
    o.x += offset.x + 1;
    o.y += offset.y + 1;
    base::TRect& r = rects[size_t(i)];
    // For a text width of 100 and a line from 0 to 60, centring adds 50 - 30 = 20 and right
    // alignment adds 40; other values stay at the left.
    if (Alignment == 1) o.x = float(o.x + w / 2 - (double(r.Left) + r.Right) / 2);
    else if (Alignment == 2) o.x = float(o.x + w - r.Right);
    // The rectangle was measured from the baseline, so the scaled ascent brings its top to the
    // line's origin: top -45 moved by 45 + 1 lands at 1.
    base::MoveRect(r, int32_t(Round(o.x)), int32_t(Round(scale * m.Ascent + o.y)));
    LineRects.Add(r);
    FScale = float(scale);
    const int32_t glyphs = FText->GlyphCount(i);
    for (int32_t g = 0; g < glyphs; ++g) {
      TGlyphMetrics gm;
      FText->GetGlyphInfo(i, g, gm);
      path.Count = 0;
      FText->GetGlyphPath(i, g, path);
      // The left overhang keeps ink that starts before the pen inside the bitmap, and maxTop puts
      // the baseline below the tallest glyph. PenX is unscaled, hence the factor.
      FGlyphOrigin = {float(o.x + left + scale * gm.PenX), o.y + maxTop};
      // A glyph that reaches too far, or whose path DrawPath refuses, is left out while the rest
      // of the line is still painted.
      if (GlyphFits(path)) FHelper->DrawPath(path, false);
    }
    TLineInfo info;
    FText->GetLineInfo(i, info);
    const float e = Round(info.AdvanceEnd);
    // Back to the start of the line, since the loop left the origin at the last glyph. The bars
    // stay in unscaled units because the transform scales them.
    FGlyphOrigin = {o.x + left, o.y + maxTop};
    if (underline) {
      // Positions count upwards and y downwards, hence the negation: position -10 with thickness 5
      // fills y from 10 to 15.
      MakeRectPath(path, 0, Round(-m.UnderlinePosition), e, Round(m.UnderlineThickness - m.UnderlinePosition));
      FHelper->DrawPath(path, false);
    }
    if (strikeOut) {
      MakeRectPath(path, 0, Round(-m.StrikeOutPosition), e, Round(m.StrikeOutThickness - m.StrikeOutPosition));
      FHelper->DrawPath(path, false);
    }
    if (OnProgress) {
      bool stop = false;
      OnProgress.Code(OnProgress.Data, this, stop);
      // Stopping skips the remaining lines, yet the paint is still closed and what was drawn so
      // far becomes the image.
      if (stop) break;
    }
  }
  base::TOwned<TDirectBitmap> bitmap = FHelper->EndPaint();
  // A background equal to the text colour at alpha 0 is what the bitmap was cleared to, so there
  // is nothing to compose.
  if (background != base::SetColorAlpha(0, color)) {
    for (int32_t y = 0; y < bitmap->Height; ++y) {
      uint32_t* row = bitmap->Row32(y);
      for (int32_t x = 0; x < bitmap->Width; ++x) {
        const uint32_t p = row[x];
        if ((p >> 24) == 255) continue;
        uint32_t out = background;
        // Untouched pixels become plain background, and partly covered edge pixels are blended
        // over it. Opaque pixels were skipped above.
        if ((p >> 24) != 0) base::BlendPixelOver(&out, p);
        row[x] = out;
      }
      if (OnProgress) {
        bool stop = false;
        OnProgress.Code(OnProgress.Data, this, stop);
        // Rows not yet reached keep their transparent pixels.
        if (stop) break;
      }
    }
  }
  base::Assert(ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  // After release this method no longer owns the bitmap; the hook receives the raw pointer.
  return ImageFromBitmapHook(bitmap.release(), true, name);
}

base::TOwned<TImage> TTextProducer::RenderSimple(base::TColorValue color, base::TColorValue background,
                                                 double scale) {
  return Render(color, background, scale, false, false, TPointF{0, 0}, std::u16string());
}

}  // namespace zel::imaging
