/*
 * Starts each font at a shared pixels-per-inch value, 96 until GraphicsInit reads the screen's,
 * and gives each canvas a font that it frees on disposal.
 */
#include "dialogs/portGraphics.h"

#include "platform/win/WinAPI.h"

namespace zel::dialogs {
namespace {
int32_t gScreenPixelsPerInch = 96;
}

TFont::TFont() : PixelsPerInch(gScreenPixelsPerInch) {}

TCanvas::TCanvas() : Font(new TFont) {}

void TCanvas::Dispose() {
  base::TObj::Free(Font);
  Font = nullptr;
  base::TObj::Dispose();
}

void GraphicsInit() {
  int32_t dpi = platform::WindowSystemRunning() ? platform::GetScreenDeviceCaps(platform::LOGPIXELSY) : 96;
  gScreenPixelsPerInch = dpi > 0 ? dpi : 96;
}

}  // namespace zel::dialogs
