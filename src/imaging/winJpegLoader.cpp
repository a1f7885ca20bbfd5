/*
 * Recognises a JPEG stream by its first two bytes, reads it into an image object and wraps that in
 * a bitmap store that decodes one level on request. LoadLevel calls DecodeLevel, which runs the
 * decoder at the matching scale and widens 8-bit results to 24 bits. During a decode the image
 * calls ForwardProgress with the store as its data, so percentages reach the store's progress
 * method and a stop travels back. The store owns the image once it is built.
 */
#include "imaging/winJpegLoader.h"

#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"

namespace zel::imaging {

using base::TOwned;

namespace {
// Called in the base-class initializer, where the image is already dereferenced for its size, so a
// null has to be caught before the constructor body.
TJpegImage* CheckedImage(TJpegImage* image) {
  if (image == nullptr) base::AssertFail("Assertion failure");
  if (image->Output != 0 && image->Output != 1) base::AssertFail("Assertion failure");
  return image;
}

bool ForwardProgress(void* data, uint8_t stage, int32_t percent, bool, const base::TRect&) {
  auto* store = static_cast<TJpegBitmapStore*>(data);
  // The decode goes on whatever the start report is answered, so that answer
  // cuts nothing short: a stop counts from the first report during the decode.
  if (stage == jpsStart) {
    store->UserProgress(0.0f);
    return true;
  }
  if (stage == jpsEnd) {
    // With 8-bit output the decode is only half of the work, so 100 percent becomes 0.5 and
    // DecodeLevel reports the other half while it widens. With 24 bits 100 percent becomes 1.0.
    store->UserProgress(static_cast<float>(percent) * (store->Image()->Output == 1 ? 0.005f : 0.01f));
    return true;
  }
  return store->ImageProgress(percent);
}
}  // namespace

TJpegBitmapStore::TJpegBitmapStore(const std::u16string& name, TJpegImage* image, TTransformFactory factory,
                                   void* userData)
    : TSysBitmapStore(name, CheckedImage(image)->GetSize(), image->Output == 0 ? PixelFormatB8G8R8 : PixelFormatY8,
                      factory, userData),
      FImage(image) {
  // The image keeps a plain pointer to this store, so it must not decode after the store is gone.
  FImage->OnProgress = {ForwardProgress, this};
}

void TJpegBitmapStore::Dispose() {
  base::TObj::Free(FImage);
  FImage = nullptr;
  TSysBitmapStore::Dispose();
}

bool TJpegBitmapStore::ImageProgress(int32_t percent) {
  const TProgressEvent progress = Progress();
  return progress(static_cast<float>(percent) * (FImage->Output == 1 ? 0.005f : 0.01f));
}

TOwned<app::TDibBitmap> TJpegBitmapStore::DecodeLevel(int32_t scale) {
  TOwned<app::TFastDIB> dib = FImage->Decode(scale);
  if (dib->BitCount() == 8) {
    // Widen to blue, green, red: through the palette, else grey three times.
    auto wide = base::MakeOwned<app::TFastDIB>();
    // biHeight is passed on with its sign, which in a DIB header tells bottom-up from top-down
    // rows.
    wide->SetSize(dib->Width(), dib->Info.bmiHeader.biHeight, 24);
    const TProgressEvent progress = Progress();
    const int32_t h = dib->Height(), w = dib->Width();
    for (int32_t y = 0; y < h; ++y) {
      // Row 50 of 200 reports 0.625. A stop leaves the later rows unwidened, and the bitmap is
      // still built and returned.
      if (!progress(0.5f + 0.5f * static_cast<float>(y) / static_cast<float>(h))) break;
      const uint8_t* from = dib->MemoryRow(y);
      uint8_t* to = wide->MemoryRow(y);
      for (int32_t x = 0; x < w; ++x) {
        const uint8_t v = from[x];
        if (FImage->HasPalette && v < FImage->Palette.size()) {
          const app::TRGBQuad& q = FImage->Palette[v];
          to[3 * x] = q.rgbBlue;
          to[3 * x + 1] = q.rgbGreen;
          to[3 * x + 2] = q.rgbRed;
        } else {
          to[3 * x] = to[3 * x + 1] = to[3 * x + 2] = v;
        }
      }
    }
    dib = std::move(wide);
  }
  TOwned<app::TDibBitmap> bitmap = dib->CreateBitmap(true);
  dib.release();
  return bitmap;
}

void TJpegBitmapStore::LoadLevel(int32_t level, TMipLevelData& data) {
  // The level is also the scale exponent, so level 2 decodes at 1/4. Other levels leave data
  // untouched.
  if (level < 0 || level > 3) return;
  data.Bitmap = DecodeLevel(level).release();
  data.Owned = true;
  data.Level = level;
  UserProgress(1.0f);
}

base::TRef<TBitmapStore> LoadJpegImage(base::TStream* stream, const std::u16string& name, bool owns,
                                       TTransformFactory factory, void* userData) {
  const int64_t position = stream->GetPosition();
  try {
    // Not starting with the start-of-image marker: refused before the rest of
    // the stream is copied.
    uint8_t soi[2] = {};
    const int32_t n = stream->ReadBuffer(soi, 2, 2);
    // Rewound so that LoadFromStream reads the marker again as part of the file.
    stream->SetPosition(position);
    if (n != 2 || soi[0] != 0xFF || soi[1] != 0xD8) return nullptr;
    auto image = base::MakeOwned<TJpegImage>();
    image->Performance = 1;
    image->LoadFromStream(stream);
    const base::TSize size = image->GetSize();
    if (!ImageSizeAllowed(size.cx, size.cy)) {
      stream->SetPosition(position);
      return nullptr;
    }
    auto store = base::MakeRef<TJpegBitmapStore>(name, image.get(), factory, userData);
    // Given up only after the store exists; if its construction throws, the local owner still
    // frees the image.
    image.release();
    // The compressed bytes were copied, so the stream is no longer needed. It is freed only on
    // success: with a null result it stays with the caller, back at its first position.
    if (owns) base::TObj::Free(stream);
    return store;
  } catch (...) {
    stream->SetPosition(position);
    return nullptr;
  }
}

void winJpegLoaderInit() { RegisterImageLoader(LoadJpegImage, {u".jpg", u".jpeg", u".jpe", u".jfif"}); }

}  // namespace zel::imaging
