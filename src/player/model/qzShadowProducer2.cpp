/*
 * Blurs the top mip level of an image into an 8-bit mask and turns the mask into a picture of one
 * colour with varying alpha. Color, Opacity and BlurSize are read during Produce and must be set
 * before it; ImageFromBitmapHook must be assigned too.
 */
#include "player/model/qzShadowProducer2.h"

#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"

namespace zel::player::model {

using base::TOwned;
using imaging::TSysBitmap;

TShadowProducer::TShadowProducer() : FDropShadow(base::MakeOwned<TDropShadow>()) {}

void TShadowProducer::Dispose() {
  FDropShadow.reset();
  TObj::Dispose();
}

TOwned<imaging::TImage> TShadowProducer::Produce(imaging::TImage* caster) {
  base::Assert(caster != nullptr);
  auto* level = dynamic_cast<TSysBitmap*>(
      caster->Store()->GetMipLevel(0, imaging::PixelFormatA8R8G8B8, TSysBitmap::StaticClass()));
  base::Assert(level != nullptr);
  base::Assert(level->BytesPerPixel() == 4);
  FDropShadow->SetSize(BlurSize);
  TSysBitmap* blurred = FDropShadow->Blur(level);
  base::Assert(blurred->BytesPerPixel() == 1);

  TOwned<TSysBitmap> picture =
      imaging::CreateSysBitmap(blurred->Width, blurred->Height, imaging::PixelFormatA8R8G8B8);
  const uint32_t rgb = uint32_t{Color.Red} << 16 | uint32_t{Color.Green} << 8 | Color.Blue;
  for (int32_t y = 0; y < blurred->Height; ++y) {
    const uint8_t* m = blurred->Row(y);
    uint32_t* out = picture->Row32(y);
    for (int32_t x = 0; x < blurred->Width; ++x) {
      // Integer division rounds down: a mask value of 128 at opacity 200 gives 25600 / 255 = 100.
      const uint32_t a = m[x] == 0 ? 0 : (m[x] == 255 ? Opacity : m[x] * uint32_t{Opacity} / 255);
      out[x] = a << 24 | rgb;
    }
    if (OnPoll) {
      bool stop = false;
      OnPoll(this, stop);
      // Stopping ends the loop, but the picture is still returned with the rows finished so far.
      if (stop) break;
    }
  }
  base::Assert(imaging::ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  return imaging::ImageFromBitmapHook(picture.release(), true, caster->Params().Name);
}

}  // namespace zel::player::model
