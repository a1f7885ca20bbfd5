#pragma once
// The image loader of ".gif" files: a still picture, or with AnimatedGifStrips
// on, every frame composed once at load into one row of screen-sized cells,
// with a TTilesTag telling how to play them.
#include "imaging/SysImage.h"
#include "imaging/kxFPReadGif.h"

namespace zel::imaging {

// Off at load; the program body turns it on before the loaders are used.
extern bool AnimatedGifStrips;

// One decoded frame kept while the strip is built.
class TImgStore : public base::TObj {
 public:
  TImgStore(const TGifImageDescriptor& descriptor, const TGifGraphicsControl& control, TDirectBitmap* bitmap);
  void Dispose() override;

  TGifImageDescriptor Descriptor;
  TGifGraphicsControl Control;
  TDirectBitmap* Bitmap = nullptr;  // owned
};

// The frame's delay in ms: hundredths × 10, and 50 for 0.
int32_t GifFrameDelay(const TGifGraphicsControl& control);

// Frames × W by H, frame k composed in cell k over the cells before it by the
// disposal of frame k − 1; each frame is clipped to its own cell. The frames'
// bitmaps are freed as they are used.
base::TOwned<TDirectBitmap> ComposeGifStrip(std::vector<base::TOwned<TImgStore>>& frames, int32_t width,
                                            int32_t height);

base::TRef<TBitmapStore> LoadGifImage(base::TStream* stream, const std::u16string& name, bool owns,
                                      TTransformFactory factory, void* userData);

// Registers the loader (its place: fourth, after JPEG).
void SysGifLoaderInit();

}  // namespace zel::imaging
