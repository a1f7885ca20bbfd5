#pragma once
// A table of the system's text operations behind one global class reference.
// The player does not call it; the library keeps it.
#include <cstdint>
#include <string>
#include <vector>

#include "platform/gdi/Gdi.h"

namespace zel::app {

class TGDIApi {
 public:
  virtual ~TGDIApi() = default;
  // There is no system message font here: false.
  virtual bool GetMessageFont(platform::LOGFONTW& out);
  virtual bool GetObject(platform::HFONT font, platform::LOGFONTW& out);
  // Visual positions and advances of a run; right-to-left stretches get
  // negative advances from their right edge.
  virtual bool GetGlyphPlacement(platform::HDC dc, const std::u16string& text, std::vector<int32_t>& advances,
                                 std::vector<int32_t>& positions, int32_t count, int32_t first);
  // The height; ascent and descent as absolute values.
  virtual int32_t GetTextMetrics(platform::HDC dc, int32_t& ascent, int32_t& descent);
  virtual int32_t GetTextWidth(platform::HDC dc, const std::u16string& text);
  virtual bool ExtTextOut(platform::HDC dc, int32_t x, int32_t count, int32_t first, const std::u16string& text,
                          const platform::RECT* clip, uint32_t options, int32_t y);
};

extern TGDIApi* GDIApi;

}  // namespace zel::app
