#include "imaging/SysGifLoader.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "imaging/ImageLimits.h"
#include "imaging/kxImageTags.h"

namespace zel::imaging {

using base::TOwned;

bool AnimatedGifStrips = false;

TImgStore::TImgStore(const TGifImageDescriptor& descriptor, const TGifGraphicsControl& control,
                     TDirectBitmap* bitmap)
    : Descriptor(descriptor), Control(control), Bitmap(bitmap) {}

void TImgStore::Dispose() {
  TObj::Free(Bitmap);
  Bitmap = nullptr;
  TObj::Dispose();
}

int32_t GifFrameDelay(const TGifGraphicsControl& control) {
  return control.Delay == 0 ? 50 : int32_t{control.Delay} * 10;
}

namespace {

// The frame's rectangle cut to its cell.
TRect CellRect(const TGifImageDescriptor& d, int32_t width, int32_t height) {
  TRect r;
  r.Left = std::min<int32_t>(d.Left, width);
  r.Top = std::min<int32_t>(d.Top, height);
  r.Right = static_cast<int32_t>(std::min<int64_t>(int64_t{d.Left} + d.Width, width));
  r.Bottom = static_cast<int32_t>(std::min<int64_t>(int64_t{d.Top} + d.Height, height));
  return r;
}

}  // namespace

namespace {

// Transparent pixels of the frame take the pixel below: four at a time, then
// one by one.
void OverUnder(uint32_t* out, const uint32_t* in, const uint32_t* under, int32_t count) {
  using TQuad = uint32_t __attribute__((vector_size(16)));
  int32_t x = 0;
  for (; x + 4 <= count; x += 4) {
    TQuad v, u;
    std::memcpy(&v, in + x, 16);
    std::memcpy(&u, under + x, 16);
    const TQuad opaque = reinterpret_cast<TQuad>((v >> 24) != 0);
    const TQuad r = (v & opaque) | (u & ~opaque);
    std::memcpy(out + x, &r, 16);
  }
  for (; x < count; ++x) out[x] = (in[x] >> 24) != 0 ? in[x] : under[x];
}

void CopyPixels(uint32_t* out, const uint32_t* in, int32_t count) {
  if (count > 0) std::memcpy(out, in, size_t(count) * 4);
}

}  // namespace

TOwned<TDirectBitmap> ComposeGifStrip(std::vector<TOwned<TImgStore>>& frames, int32_t width, int32_t height) {
  const int32_t count = static_cast<int32_t>(frames.size());
  // All 0: what a frame does not cover stays transparent black.
  auto strip = base::MakeOwned<TDirectBitmap>(count * width, height, PixelFormatA8R8G8B8);
  TRect lastRect = Rect(0, 0, 0, 0);
  int32_t lastDisposal = -1;  // none before the first frame
  int32_t lastKept = -1, restore = -1;
  for (int32_t k = 0; k < count; ++k) {
    TImgStore* frame = frames[static_cast<size_t>(k)].get();
    const TRect r = CellRect(frame->Descriptor, width, height);
    // Where the pixels left transparent by the frame's copy come from: the
    // cell before, the restore cell, or nowhere; after a disposal of 2 not
    // inside frame k − 1's rectangle.
    int32_t from = -1;
    if (lastDisposal == 0 || lastDisposal == 1 || lastDisposal == 2) from = k - 1;
    else if (lastDisposal == 3) from = restore;
    for (int32_t y = 0; y < height; ++y) {
      uint32_t* row = strip->Row32(y);
      uint32_t* out = row + k * width;
      const uint32_t* under = from >= 0 ? row + from * width : nullptr;
      // The columns [keepLeft, keepRight) take nothing from below.
      int32_t keepLeft = width, keepRight = width;
      if (lastDisposal == 2 && y >= lastRect.Top && y < lastRect.Bottom) {
        keepLeft = lastRect.Left;
        keepRight = lastRect.Right;
      }
      const bool inFrame = y >= r.Top && y < r.Bottom && r.Left < r.Right;
      const int32_t frameLeft = inFrame ? r.Left : width, frameRight = inFrame ? r.Right : width;
      const uint32_t* in = inFrame ? frame->Bitmap->Row32(y - frame->Descriptor.Top) - r.Left : nullptr;
      // One pass over the row in runs: outside the frame the copy left 0,
      // inside it the frame's pixels.
      int32_t x = 0;
      while (x < width) {
        const bool inside = x >= frameLeft && x < frameRight;
        const bool kept = x >= keepLeft && x < keepRight;
        int32_t end = width;
        for (int32_t edge : {frameLeft, frameRight, keepLeft, keepRight})
          if (edge > x && edge < end) end = edge;
        if (inside) {
          if (under != nullptr && !kept) OverUnder(out + x, in + x, under + x, end - x);
          else CopyPixels(out + x, in + x, end - x);
        } else if (under != nullptr && !kept) {
          CopyPixels(out + x, under + x, end - x);
        }
        x = end;
      }
    }
    lastRect = r;
    lastDisposal = frame->Control.Packed >> 2;
    if (lastDisposal == 1) lastKept = k;
    if (lastDisposal == 3) restore = lastKept;
    base::TObj::Free(frame->Bitmap);
    frame->Bitmap = nullptr;
  }
  return strip;
}

namespace {

struct TStripInfo {
  int32_t Frames = 0;
  int32_t TotalTime = 0;
  std::string Delays;
};

}  // namespace

base::TRef<TBitmapStore> LoadGifImage(base::TStream* stream, const std::u16string& name, bool owns,
                                      TTransformFactory factory, void* userData) {
  const int64_t position = stream->GetPosition();
  try {
    auto reader = base::MakeOwned<TFPReaderGif>();
    if (!reader->InternalCheck(stream)) return nullptr;
    TOwned<TDirectBitmap> result;
    try {
      reader->InternalRead(stream, result);
    } catch (...) {
      result.reset();
    }
    if (!result) {
      stream->SetPosition(position);
      return nullptr;
    }
    const int32_t w = reader->Header.ScreenWidth, h = reader->Header.ScreenHeight;
    const int64_t cell = int64_t{w} * h;
    int64_t held = int64_t{result->Width} * result->Height;
    TStripInfo info;
    // A strip needs one cell beside the frame held; a screen of no size or one
    // too large gives the first frame as a still picture.
    if (AnimatedGifStrips && reader->MoreFrames && ImageSizeAllowed(w, h) && cell + held <= MaxImagePixels) {
      std::vector<TOwned<TImgStore>> frames;
      TGifImageDescriptor descriptor = reader->Descriptor;
      TGifGraphicsControl control = reader->ImageControl;
      TOwned<TDirectBitmap> bitmap = std::move(result);
      for (;;) {
        const int32_t delay = GifFrameDelay(control);
        info.TotalTime += delay;
        if (!info.Delays.empty()) info.Delays += ',';
        info.Delays += std::to_string(delay);
        frames.push_back(base::MakeOwned<TImgStore>(descriptor, control, bitmap.get()));
        bitmap.release();
        if (!reader->MoreFrames) break;
        // Frames are read while the strip with one more cell and every frame
        // held still fits the cap.
        const int64_t budget = MaxImagePixels - (int64_t(frames.size()) + 1) * cell - held;
        if (budget <= 0) break;
        reader->PixelBudget = budget;
        bool got = false;
        try {
          got = reader->ReadNextImage(stream, bitmap);
        } catch (...) {
          got = false;  // a damaged frame ends the animation at the one before
        }
        if (!got) break;
        held += int64_t{bitmap->Width} * bitmap->Height;
        descriptor = reader->Descriptor;
        control = reader->ImageControl;
      }
      info.Frames = static_cast<int32_t>(frames.size());
      result = ComposeGifStrip(frames, w, h);
    }
    auto wrapper = base::MakeOwned<TSysDirectWrapper>(result.get(), true);
    result.release();
    auto store = base::MakeRef<TWrapperBitmapStore>(name, wrapper.get(), true, factory, userData);
    wrapper.release();
    if (info.Frames > 0) {
      auto* tag = new TTilesTag(store.get());
      tag->TileCount = tag->TileColumns = info.Frames;
      tag->TileRows = 1;
      tag->TileWidth = w;
      tag->TileHeight = h;
      tag->TotalTime = info.TotalTime;
      tag->MeanFrameTime = info.TotalTime / info.Frames;
      tag->FrameDelays = info.Delays;
      tag->LoopCount = reader->LoopCount;
    }
    if (owns) base::TObj::Free(stream);
    return store;
  } catch (...) {
    stream->SetPosition(position);
    return nullptr;
  }
}

void SysGifLoaderInit() { RegisterImageLoader(LoadGifImage, {u".gif"}); }

}  // namespace zel::imaging
