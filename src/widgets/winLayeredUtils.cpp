/*
 * Copies a bitmap into a 32-bit DIB, scales and premultiplies each pixel there, and passes the
 * result to UpdateLayeredWindow at the window's present position. The source bitmap is not
 * altered, and the window takes the bitmap's size.
 */
#include "widgets/winLayeredUtils.h"

#include <algorithm>

#include "app/FastDIB.h"
#include "app/winWndAPI.h"
#include "platform/gdi/Gdi.h"

namespace zel::widgets {

uint32_t PremultiplyLayeredPixel(uint32_t pixel, int32_t opacity) {
  const uint32_t a = pixel >> 24;
  // At most 255 * 256 = 65280, reached only by an opaque pixel at full opacity. The shortcut
  // matters: the shifts below would turn 255 into 254. For 0x80FF0000 at 256, f is 128 and red
  // becomes 128 * 255 >> 8 = 127, giving 0x807F0000.
  const uint32_t k = a * uint32_t(opacity);
  if (k >= 65280) return pixel;  // opaque at full opacity: unchanged
  const uint32_t f = k >> 8;
  const uint32_t b = (f * (pixel & 0xFF)) >> 8, g = (f * ((pixel >> 8) & 0xFF)) >> 8,
                 r = (f * ((pixel >> 16) & 0xFF)) >> 8;
  return (f << 24) | (r << 16) | (g << 8) | b;
}

bool UpdateLayeredFromBitmap(platform::HWND window, imaging::TBitmap* bitmap, bool clickThrough) {
  return UpdateLayeredFromBitmapEx(window, bitmap, 256, clickThrough);
}

bool UpdateLayeredFromBitmapEx(platform::HWND window, imaging::TBitmap* bitmap, int32_t opacity, bool clickThrough) {
  using namespace platform;
  if (bitmap == nullptr || !IsWindow(window)) return false;
  opacity = std::clamp(opacity, 0, 256);
  const uint32_t ex = clickThrough ? (WS_EX_LAYERED | WS_EX_TRANSPARENT) : WS_EX_LAYERED;
  app::WindowAPI->SetWindowLong(window, GWL_EXSTYLE, int32_t(ex));
  // Read back because the window may not have taken the style.
  if (!(uint32_t(app::WindowAPI->GetWindowLong(window, GWL_EXSTYLE)) & WS_EX_LAYERED)) return false;
  base::TOwned<app::TDibBitmap> dib = app::NewDibBitmap(bitmap->Width, bitmap->Height, 32);
  dib->CopyRect(base::Rect(0, 0, bitmap->Width, bitmap->Height), bitmap, base::Point(0, 0));
  for (int32_t y = 0; y < dib->Height; ++y) {
    uint32_t* row = dib->Row32(y);
    for (int32_t x = 0; x < dib->Width; ++x) row[x] = PremultiplyLayeredPixel(row[x], opacity);
  }
  RECT r;
  if (!GetWindowRect(window, r)) return false;
  POINT at{r.left, r.top};
  SIZE size{dib->Width, dib->Height};
  POINT source{0, 0};
  // The constant alpha stays at 255, as the opacity is already in the pixels and would otherwise
  // count twice.
  BLENDFUNCTION blend{AC_SRC_OVER, 0, 255, AC_SRC_ALPHA};
  return platform::UpdateLayeredWindow(window, nullptr, &at, &size, dib->DIB->DC(), &source, 0x1FFFFFFF, &blend,
                                       ULW_ALPHA);
}

}  // namespace zel::widgets
