/*
 * Forwards text queries and output to the platform's GDI calls through one static object, reached
 * by the global GDIApi pointer. Failure comes back as false or 0, with the output arguments left
 * alone where this code fills them itself. GetGlyphPlacement adds its own step, turning character
 * order and running widths into pen positions.
 */
#include "app/winGDIApi.h"

#include <algorithm>
#include <cstdlib>

namespace zel::app {

using namespace platform;

namespace {
TGDIApi gApi;
}  // namespace

TGDIApi* GDIApi = &gApi;

bool TGDIApi::GetMessageFont(LOGFONTW&) { return false; }

bool TGDIApi::GetObject(HFONT font, LOGFONTW& out) { return GetLogFont(font, out); }

bool TGDIApi::GetGlyphPlacement(HDC dc, const std::u16string& text, std::vector<int32_t>& advances,
                                std::vector<int32_t>& positions, int32_t count, int32_t first) {
  // first counts from 1. The sum is taken in 64 bits so that it cannot overflow: in a text of 5,
  // first 4 with count 2 passes (3 + 2 = 5) and count 3 fails.
  if (first < 1 || count <= 0 || int64_t(first) - 1 + count > int64_t(text.size())) return false;
  const char16_t* run = text.data() + first - 1;
  std::vector<uint32_t> order(size_t(count), 0);
  std::vector<int32_t> extents(size_t(count), 0);
  GCP_RESULTSW r;
  r.lpOrder = order.data();
  if (GetCharacterPlacementW(dc, run, count, 0, &r, GCP_REORDER | GCP_USEKERNING) == 0) return false;
  if (!GetTextExtentExPointW(dc, run, count, 0, nullptr, extents.data(), nullptr)) return false;
  advances.assign(size_t(count), 0);
  positions.assign(size_t(count), 0);
  int32_t pen = 0, previous = -1;
  bool reversed = false;
  for (int32_t k = 0; k < count; ++k) {
    int32_t i = int32_t(order[size_t(k)]);
    if (i == previous) ++i;
    i = std::min(i, count - 1);
    const int32_t width = extents[size_t(i)] - (i > 0 ? extents[size_t(i - 1)] : 0);
    // A step back, or a jump ahead outside a reversed stretch, means right to left. With widths of
    // 10 and order 0, 2, 1, 3, characters 0 to 3 get positions 0, 30, 20, 30. Character 3 also
    // jumps ahead, but reversed is already set, so it ends the stretch.
    if (k > 0 && (i < previous || (i > previous + 1 && !reversed))) {
      positions[size_t(i)] = pen + width;
      advances[size_t(i)] = -width;
      reversed = true;
    } else {
      positions[size_t(i)] = pen;
      advances[size_t(i)] = width;
      reversed = false;
    }
    pen += width;
    previous = i;
  }
  return true;
}

int32_t TGDIApi::GetTextMetrics(HDC dc, int32_t& ascent, int32_t& descent) {
  TEXTMETRICW tm;
  if (!GetTextMetricsW(dc, &tm)) return 0;
  ascent = std::abs(tm.tmAscent);
  descent = std::abs(tm.tmDescent);
  return std::abs(tm.tmHeight);
}

int32_t TGDIApi::GetTextWidth(HDC dc, const std::u16string& text) {
  SIZE size;
  if (!GetTextExtentPoint32W(dc, text.data(), int(text.size()), &size)) return 0;
  return size.cx;
}

bool TGDIApi::ExtTextOut(HDC dc, int32_t x, int32_t count, int32_t first, const std::u16string& text,
                         const RECT* clip, uint32_t options, int32_t y) {
  if (first < 1 || count < 0 || int64_t(first) - 1 + count > int64_t(text.size())) return false;
  return ExtTextOutW(dc, x, y, options, clip, text.data() + first - 1, uint32_t(count), nullptr);
}

}  // namespace zel::app
