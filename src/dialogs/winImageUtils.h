#pragma once
// A picture scaled to fit a box, for the picture preview.
#include <cstdint>

#include "app/FastDIB.h"
#include "base/ColorTypes.h"
#include "imaging/kxImage.h"

namespace zel::dialogs {

// The smallest mip level that still exceeds the box, fitted into it with its
// aspect kept (not enlarged with noUpscale): a 24-bit DIB drawn by the
// bilinear cell drawer over the background ($RRGGBB), or, for a picture with
// alpha that need not be opaque, a 32-bit one with the background at alpha 0
// where it is transparent. Nil for no image or no level.
base::TOwned<app::TFastDIB> ScaleBitmapToDib(imaging::TImage* image, int32_t boxWidth, int32_t boxHeight,
                                             base::TColorValue background, bool noUpscale, bool forceOpaque);

// The size a w x h picture takes in the box (as ScaleBitmapToDib fits it).
void FitSize(int32_t w, int32_t h, int32_t boxWidth, int32_t boxHeight, bool noUpscale, int32_t& fw, int32_t& fh);
// The level ScaleBitmapToDib takes for a picture of that size.
int32_t PreviewMipLevel(int32_t width, int32_t height, int32_t boxWidth, int32_t boxHeight);

}  // namespace zel::dialogs
