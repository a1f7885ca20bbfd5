#pragma once
// Texts drawn as vector outlines: a font description and lines become a
// TVectorText (glyph outlines with metrics, line by line), which the
// TTextProducer lays out, fills glyph by glyph through the rasterizer into a
// 32-bit bitmap with underline and strike-out bars, and returns as an image.
#include <cstdint>
#include <string>
#include <vector>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "base/kxRectUtils.h"
#include "imaging/kxImage.h"
#include "imaging/kxRasterizerUtils.h"
#include "imaging/kxTextElementEx.h"
#include "imaging/kxTextVectorizer.h"

namespace zel::imaging {

struct TLineInfo {
  int32_t MinX = 2147483647;
  int32_t MaxX = 0;
  int32_t RightBearing = 0;
  int32_t AdvanceEnd = 0;
  int32_t Ascent = 0;
  int32_t Descent = 0;
};

class TVectorText : public base::TObj {
 public:
  virtual void GetLineInfo(int32_t line, TLineInfo& out) = 0;
  virtual int32_t GlyphCount(int32_t line) = 0;
  virtual void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) = 0;
  virtual void GetGlyphInfo(int32_t line, int32_t glyph, TGlyphMetrics& out) = 0;

  int32_t LineCount = 0;
  TVectorFontMetrics Metrics;
};

// The line info of glyph metrics, an empty line taking the text's metrics.
void ComputeLineInfo(const std::vector<TGlyphMetrics>& glyphs, const TVectorFontMetrics& metrics, TLineInfo& out);

class TSimpleVectorText : public TVectorText {
 public:
  TSimpleVectorText(const base::TFontParams& font, const std::vector<std::u16string>& lines);
  void Dispose() override;
  void GetLineInfo(int32_t line, TLineInfo& out) override;
  int32_t GlyphCount(int32_t line) override;
  void GetGlyphPath(int32_t line, int32_t glyph, TPath& path) override;
  void GetGlyphInfo(int32_t line, int32_t glyph, TGlyphMetrics& out) override;
  TTextElementEx* Line(int32_t line) const;

 private:
  TVectorizer* FVectorizer = nullptr;
  std::vector<TTextElementEx*> FLines;
};

base::TOwned<TSimpleVectorText> CreateSimpleVectorText(const base::TFontParams& font,
                                                       const std::vector<std::u16string>& lines);

// (sender, in out stop).
struct TProducerProgress {
  void (*Code)(void* data, class TTextProducer* sender, bool& stop) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

class TTextProducer : public base::TObj {
 public:
  void Dispose() override;
  // Frees an owned previous text; true when the new one is owned.
  bool SetText(TVectorText* text, bool owns);
  // Nil for a scale that is not finite and positive, or a bitmap beyond the
  // pixel cap. A render stopped by OnProgress gives what was painted.
  base::TOwned<TImage> Render(base::TColorValue color, base::TColorValue background, double scale, bool underline,
                              bool strikeOut, TPointF offset, const std::u16string& name);
  base::TOwned<TImage> RenderSimple(base::TColorValue color, base::TColorValue background, double scale);

  TVectorText* Text() const { return FText; }

  base::TRectList LineRects;
  float LineSpacing = 0;  // 1/200 of a line height
  uint8_t Alignment = 0;  // 0 left, 1 centre, 2 right
  TProducerProgress OnProgress;

 private:
  static void TextPointTransform(void* data, TRasterHelper* sender, TPointF source, TPointF& result);
  bool GlyphFits(const TPath& path) const;

  TVectorText* FText = nullptr;
  bool FOwns = false;
  TRasterHelper* FHelper = nullptr;
  TPointF FGlyphOrigin;
  float FScale = 0;
};

// A glyph point further than this outside the bitmap draws nothing.
inline constexpr float MaxGlyphOverreach = float(1 << 20);
// No text image is wider or taller: the work of a render grows with its
// height, and saved texts come from show files.
inline constexpr int32_t MaxTextImageSide = 8192;

void LayoutVectorText(TVectorText* text, float& maxTop, float& maxBottom, double scale, float spacing,
                      float& leftOverhang, float& rightOverhang, std::vector<base::TRect>& rects,
                      std::vector<TPointF>& origins, TPointF& size);
void GetVectorTextRect(TVectorText* text, base::TRectF& rect, double scale, float spacing);
void GetVectorTextSize(TVectorText* text, TPointF& size, double scale, float spacing);
float GetVectorTextLineHeight(TVectorText* text, double scale);

struct TTextParams {
  std::u16string FontName;
  uint8_t Style = 0;
  uint8_t Alignment = 0;
  int32_t LineSpacing = 0;
  base::TColorValue Color = 0;
  double Scale = 1;
  TPointF Offset;
};

extern const TTextParams DefaultTextParams;
// "Arial", 72 points: the faceless default of placeholders and generated texts.
extern const base::TFontParams DefaultVectorFontParams;
extern const std::u16string DefaultText;

}  // namespace zel::imaging
