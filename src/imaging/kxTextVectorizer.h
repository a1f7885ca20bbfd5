#pragma once
// Makes text elements for a font and turns a glyph into an outline path; the
// platform unit installs the factory.
#include <string>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "imaging/kxRasterizerTypes.h"
#include "imaging/kxTextElementEx.h"

namespace zel::imaging {

class TVectorizer : public base::TObj {
 public:
  virtual base::TOwned<TTextElementEx> CreateTextElement(const base::TFontParams& font, const std::u16string& text) = 0;
  // Device pixels of the font at its size, y downwards, origin at the pen.
  virtual bool GetGlyphPath(const TGlyphID& glyph, TPath& path) = 0;
  virtual void GetFontMetrics(const base::TFontParams& font, TVectorFontMetrics& out) = 0;
  virtual bool IsTrueTypeFont(const base::TFontParams& font) = 0;
};

using TVectorizerFactoryProc = base::TOwned<TVectorizer> (*)();
base::TOwned<TVectorizer> NoVectorizer();
extern TVectorizerFactoryProc VectorizerFactory;

}  // namespace zel::imaging
