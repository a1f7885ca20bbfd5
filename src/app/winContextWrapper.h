#pragma once
// A device context with a font kept selected across nested drawing.
#include <cstdint>

#include "app/winFontUtils.h"
#include "base/SysObj.h"

namespace zel::app {

class TWinContextWrapper : public base::TObj {
 public:
  // "Tahoma" 10 points, window text on window.
  TWinContextWrapper();
  void Dispose() override;

  void BeginDraw(HDC dc);
  void EndDraw();
  // Recreates the font only when name, size or style change.
  void SetFont(const base::TFontParams& font);
  void GetFontMetrics(int32_t& ascent, int32_t& descent, int32_t& height);

  HDC DC() const { return FDC; }
  int32_t Nesting() const { return FNesting; }
  const base::TFontParams& Font() const { return FFont; }
  HFONT FontHandle() const { return FFontHandle; }

 private:
  HDC FDC = nullptr;
  int32_t FNesting = 0;
  base::TFontParams FFont;
  HFONT FFontHandle = nullptr;
  platform::HGDIOBJ FReplaced = nullptr;
  int32_t FDpiX = 96, FDpiY = 96;
};

}  // namespace zel::app
