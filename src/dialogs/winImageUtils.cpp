/*
 * Turns a picture into a DIB that fits a given box. A mip level is picked first so that the
 * bilinear step has little left to shrink, then the fitted size is worked out from that level and
 * the level is drawn. Opaque results are 24-bit; the others keep their alpha in 32 bits.
 */
#include "dialogs/winImageUtils.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "dialogs/SysBilinearDrawer.h"
#include "imaging/SysBitmapResize.h"

namespace zel::dialogs {

int32_t PreviewMipLevel(int32_t w, int32_t h, int32_t boxWidth, int32_t boxHeight) {
  int32_t count = 0;
  // The level before the last halving is taken. For 1000 x 800 in a 200 x 200 box the sizes go 500
  // x 400, then 250 x 200, where the loop stops at 2, and the result is level 1.
  while (w > boxWidth && h > boxHeight) {
    w = (w + 1) / 2;
    h = (h + 1) / 2;
    ++count;
  }
  return std::max(0, count - 1);
}

void FitSize(int32_t w, int32_t h, int32_t W, int32_t H, bool noUpscale, int32_t& fw, int32_t& fh) {
  double rx = static_cast<double>(W) / w, ry = static_cast<double>(H) / h;
  // The tighter side decides: 400 x 300 in 200 x 200 has ratios 0.5 and 0.67, so the width fills
  // the box and the height becomes 150.
  if (rx >= ry) {
    fw = std::min(static_cast<int32_t>(std::nearbyint(w * ry)), W);
    fh = H;
  } else {
    fw = W;
    fh = std::min(static_cast<int32_t>(std::nearbyint(rx * h)), H);
  }
  if (noUpscale && w < fw && h < fh) {
    fw = w;
    fh = h;
  }
  // A very flat picture could round to 0: 1000 x 1 in 100 x 100 gives a height of 0.1, raised to
  // 1.
  fw = std::max(1, fw);
  fh = std::max(1, fh);
}

base::TOwned<app::TFastDIB> ScaleBitmapToDib(imaging::TImage* image, int32_t boxWidth, int32_t boxHeight,
                                             base::TColorValue background, bool noUpscale, bool forceOpaque) {
  base::Assert(boxWidth >= 1 && boxHeight >= 1);
  if (!image || !image->Store()) return nullptr;
  const imaging::TImageParams& p = image->Params();
  if (p.Width <= 0 || p.Height <= 0) return nullptr;
  bool alpha = p.PixelFormat && p.PixelFormat->HasAlpha;
  int32_t level = PreviewMipLevel(p.Width, p.Height, boxWidth, boxHeight);
  auto* bitmap = static_cast<imaging::TSysBitmap*>(image->Store()->GetMipLevel(
      level, alpha ? imaging::PixelFormatA8R8G8B8 : imaging::PixelFormatR8G8B8, imaging::TSysBitmap::StaticClass()));
  if (!bitmap || bitmap->Width <= 0 || bitmap->Height <= 0) return nullptr;
  int32_t w = bitmap->Width, h = bitmap->Height, fw, fh;
  FitSize(w, h, boxWidth, boxHeight, noUpscale, fw, fh);
  auto dib = base::MakeOwned<app::TFastDIB>();
  if (forceOpaque || !alpha) {
    dib->SetSize(fw, fh, 24);
    auto view = dib->CreateBitmap(false);
    // Transparent areas need the background beneath them, as 24 bits hold no alpha.
    if (alpha) view->FillRect(base::Rect(0, 0, fw, fh), 0xFF000000u | (background & 0xFFFFFF));
    TBilinearDrawer drawer(8, 8);
    drawer.SetSource(bitmap, false);
    drawer.Prepare(base::Rect(0, 0, fw, fh), base::TPointF{0, 0}, base::TPointF{static_cast<float>(fw) / w, 0},
                   base::TPointF{0, static_cast<float>(fh) / h});
    drawer.Draw(view.get());
  } else {
    dib->SetSize(fw, fh, 32);
    auto view = dib->CreateBitmap(false);
    imaging::StretchBilinear32(view.get(), bitmap, base::Rect(0, 0, fw, fh), base::Rect(0, 0, w, h),
                               background & 0xFFFFFF);
  }
  return dib;
}

}  // namespace zel::dialogs
