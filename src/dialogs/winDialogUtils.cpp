/*
 * Holds the screen's pixels per inch and the factors derived from them, which SetScreenDpi sets
 * together; both scaling functions use the vertical value.
 */
#include "dialogs/winDialogUtils.h"

#include <cmath>

#include "platform/win/WinAPI.h"

namespace zel::dialogs {

int32_t ScreenDpiX = 96;
int32_t ScreenDpiY = 96;
double PixelsPerPointY = 96.0 / 72.0;
double PointsPerPixelY = 72.0 / 96.0;
double ScreenScaleY = 1.0;
double ScreenUnscaleY = 1.0;

int32_t ScaleByScreenDpi(int32_t value) {
  // At 120 per inch, 50 gives 62.5 and becomes 62, while 14 gives 17.5 and becomes 18.
  return static_cast<int32_t>(std::nearbyint(static_cast<double>(value) * ScreenDpiY / 96.0));
}

uint16_t ScaleWordByScreenDpi(uint16_t value) {
  return static_cast<uint16_t>(std::nearbyint(static_cast<double>(value) * ScreenDpiY / 96.0));
}

void SetScreenDpi(int32_t dpiX, int32_t dpiY) {
  // A value of zero or less counts as 96, which also keeps the divisions below from dividing by
  // zero.
  ScreenDpiX = dpiX > 0 ? dpiX : 96;
  ScreenDpiY = dpiY > 0 ? dpiY : 96;
  PixelsPerPointY = ScreenDpiY / 72.0;
  PointsPerPixelY = 72.0 / ScreenDpiY;
  ScreenScaleY = ScreenDpiY / 96.0;
  ScreenUnscaleY = 96.0 / ScreenDpiY;
}

void DialogUtilsInit() {
  SetScreenDpi(platform::GetScreenDeviceCaps(platform::LOGPIXELSX), platform::GetScreenDeviceCaps(platform::LOGPIXELSY));
}

}  // namespace zel::dialogs
