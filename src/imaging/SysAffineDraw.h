#pragma once
// Drawing a picture through an affine map into a 24-bit bitmap, row span by
// row span, with a nearest-pixel or a bilinear sampler walking the source in
// 16.16 fixed point. The source is 24 or 32 bits a pixel (32: blended by its
// alpha); the opacity is 0 … 255 (0 or less draws nothing, more counts 255).
#include <cstdint>

#include "imaging/SysBitmap.h"
#include "imaging/kxAffineUtils.h"

namespace zel::imaging {

// The clip is cut to the destination as well.
void DrawAffineNearest(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, const TRect& clip,
                       int32_t opacity);
void DrawAffineBilinear(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, const TRect& clip,
                        int32_t opacity);

}  // namespace zel::imaging
