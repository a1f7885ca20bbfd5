#pragma once
// A layered window shaped by a 32-bit picture: its alpha scaled by an
// opacity and the colours premultiplied, handed to the window system.
#include <cstdint>

#include "platform/win/WinTypes.h"

namespace zel::imaging {
class TBitmap;
}

namespace zel::widgets {

// Opacity 256.
bool UpdateLayeredFromBitmap(platform::HWND window, imaging::TBitmap* bitmap, bool clickThrough);
// Opacity 0..256; false when the style cannot be set, the window has no
// rectangle or the window system takes no such picture.
bool UpdateLayeredFromBitmapEx(platform::HWND window, imaging::TBitmap* bitmap, int32_t opacity, bool clickThrough);
// One pixel of that preparation ($AARRGGBB).
uint32_t PremultiplyLayeredPixel(uint32_t pixel, int32_t opacity);

}  // namespace zel::widgets
