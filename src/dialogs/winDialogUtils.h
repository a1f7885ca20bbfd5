#pragma once
// The screen's pixels per inch as dialogs scale by them, read once at start.
// Design sizes count pixels at 96 per inch.
#include <cstdint>

namespace zel::dialogs {

extern int32_t ScreenDpiX;
extern int32_t ScreenDpiY;
extern double PixelsPerPointY;  // LOGPIXELSY / 72
extern double PointsPerPixelY;  // 72 / LOGPIXELSY
extern double ScreenScaleY;     // LOGPIXELSY / 96
extern double ScreenUnscaleY;   // 96 / LOGPIXELSY

// round(value x LOGPIXELSY / 96), halves to even.
int32_t ScaleByScreenDpi(int32_t value);
uint16_t ScaleWordByScreenDpi(uint16_t value);

// Sets the metrics (the unit's start takes them from the screen).
void SetScreenDpi(int32_t dpiX, int32_t dpiY);
void DialogUtilsInit();

}  // namespace zel::dialogs
