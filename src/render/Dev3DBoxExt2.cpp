/*
 * Draws a box by stretching one white 256 x 256 texture over it and colouring its corners. The
 * constructor fills the bitmap, links it to the texture and makes the device texture; a draw then
 * turns the axes into a fringe record for the screen.
 */
#include "render/Dev3DBoxExt2.h"

#include "imaging/kxBitmap.h"

namespace zel::render {

namespace {
constexpr int32_t kSize = 256;
}

void TBoxAntiTexture::FillLevel0(imaging::TSysBitmap* level0) {
  if (Source) level0->CopyRect(base::Rect(0, 0, Source->Width, Source->Height), Source, base::Point(0, 0));
}

TBoxAntialiaser::TBoxAntialiaser(T3DScreen* screen) {
  Bitmap = imaging::CreateSysBitmap(kSize, kSize, imaging::PixelFormatA8R8G8B8);
  Bitmap->FillRect(base::Rect(0, 0, kSize, kSize), 0xFFFFFFFFu);
  Texture = base::MakeOwned<TBoxAntiTexture>(screen);
  Texture->SetSize(Bitmap->Width, Bitmap->Height);
  // Set before GetTexture, because FillLevel0 copies nothing while Source is null.
  Texture->Source = Bitmap.get();
  Texture->GetTexture();
}

void TBoxAntialiaser::Dispose() {
  Bitmap.reset();
  Texture.reset();
  base::TObj::Dispose();
}

void TBoxAntialiaser::DrawBox(TVector3 origin, TVector3 xAxis, TVector3 yAxis, uint32_t c0, uint32_t c1, uint32_t c2,
                              uint32_t c3, const bool (&edges)[4]) {
  T3DScreen* screen = Texture->Screen;
  if (!screen) return;
  // The unit square spans the 256 x 256 texels.
  const float k = 1.0f / float(Bitmap->Width);
  // The axes become steps per texel: an xAxis 512 long shrinks to 2.
  TVector3 x{xAxis.x * k, xAxis.y * k, xAxis.z * k}, y{yAxis.x * k, yAxis.y * k, yAxis.z * k};
  TFringeRecord record;
  screen->DrawPolygon3D(origin, {0, 0}, x, y, base::Rect(0, 0, Bitmap->Width, Bitmap->Height), edges, record);
  TCustomTexture* one[1] = {Texture.get()};
  screen->DrawTriangles(one, 1, record, c0, c1, c2, c3, nullptr);
}

}  // namespace zel::render
