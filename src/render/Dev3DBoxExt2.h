#pragma once
// Boxes whose chosen edges fade out over one pixel: the fringe mesh of the
// 3D screen over a plain white texture, the inner rectangle in the four
// corner colours and the ring around it in the same colours with alpha 0.
#include <cstdint>

#include "render/Dev3DApp2.h"

namespace zel::render {

// 256 x 256 texels of its source bitmap.
class TBoxAntiTexture : public TCustomTexture {
 public:
  using TCustomTexture::TCustomTexture;
  void FillLevel0(imaging::TSysBitmap* level0) override;
  imaging::TSysBitmap* Source = nullptr;  // not owned
};

class TBoxAntialiaser : public base::TObj {
 public:
  explicit TBoxAntialiaser(T3DScreen* screen);
  void Dispose() override;
  // The unit square of the axes from the origin; colours at the top-left,
  // top-right, bottom-left and bottom-right corner; edge flags left, top,
  // right, bottom.
  void DrawBox(TVector3 origin, TVector3 xAxis, TVector3 yAxis, uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3,
               const bool (&edges)[4]);

  base::TOwned<imaging::TSysBitmap> Bitmap;
  base::TOwned<TBoxAntiTexture> Texture;
};

}  // namespace zel::render
