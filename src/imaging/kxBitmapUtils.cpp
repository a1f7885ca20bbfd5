/*
 * Draws tiled images and one-pixel frames into direct bitmaps, tests image pixels for a hit, and
 * blends two images for an animation. The drawing helpers clip first and leave the pixels to
 * FillRect, CopyRect or the alpha blitter. TImageAnimator works in order: SetImage fills both
 * slots, SetPhase mixes them into a result bitmap and wraps it in an image, and GetImage hands out
 * an independent copy. Its slots either borrow a store's bitmap or own a converted one, and
 * ClearSlot relies on that distinction.
 */
#include "imaging/kxBitmapUtils.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "imaging/SysBitmapUtils.h"

namespace zel::imaging {

using base::TOwned;

void AlphaBlitDirect32To24(TDirectBitmap* dest, TDirectBitmap* source, const TRect& destRect, TPoint sourcePoint) {
  base::Assert(source->PixelFormat->BitsPerPixel == 32);
  base::Assert(dest->PixelFormat->BitsPerPixel == 24);
  AlphaBlitRows32To24(dest, source, destRect, sourcePoint);
}

void TileImageInRect(TDirectBitmap* dest, const TRect& rect, TImage* image, const TRect& origin) {
  if (image == nullptr || IsRectEmpty(rect)) return;
  const int64_t w = image->Params().Width, h = image->Params().Height;
  if (w <= 0 || h <= 0) return;
  TRect area;
  if (!IntersectRect(area, rect, Rect(0, 0, dest->Width, dest->Height))) return;
  // Only this exact pair of formats is blended. For other pairs the tile is fetched in the
  // destination's own format and copied, with no blending.
  const bool blend =
      image->Params().PixelFormat == PixelFormatA8R8G8B8 && dest->PixelFormat == PixelFormatR8G8B8;
  TBitmap* tile = blend ? image->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, TDirectBitmap::StaticClass())
                        : image->Store()->GetMipLevel(0, dest->PixelFormat, nullptr);
  auto* directTile = dynamic_cast<TDirectBitmap*>(tile);
  // The alpha blitter works on direct bitmaps, while CopyRect takes any TBitmap, so the cast
  // matters only when blending.
  if (tile == nullptr || (blend && directTile == nullptr)) return;

  ForEachTileCell(rect, area, origin, w, h, [&](const TRect& cell, TPoint at) {
    if (blend) AlphaBlitDirect32To24(dest, directTile, cell, at);
    else dest->CopyRect(cell, tile, at);
  });
}

void FillRectClipped(TDirectBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     base::TColorValue color, const TRect& clip) {
  TRect r;
  if (IntersectRect(r, Rect(left, top, right, bottom), clip)) bitmap->FillRect(r, color);
}

// The first colour draws left and top, the second right and bottom, and the second also takes the
// top-right and bottom-left corners. For a rectangle from 0,0 to 10,5 the first top line covers x
// 0 to 8 and the right line x = 9, y 0 to 4.
void DrawFrameRect(TDirectBitmap* bitmap, const TRect& rect, base::TColorValue first, base::TColorValue second,
                   const TRect& clip) {
  FillRectClipped(bitmap, rect.Left, rect.Top, rect.Left + 1, rect.Bottom - 1, first, clip);
  FillRectClipped(bitmap, rect.Left, rect.Top, rect.Right - 1, rect.Top + 1, first, clip);
  FillRectClipped(bitmap, rect.Right - 1, rect.Top, rect.Right, rect.Bottom, second, clip);
  FillRectClipped(bitmap, rect.Left, rect.Bottom - 1, rect.Right, rect.Bottom, second, clip);
}

void DrawImageFrameRect(TDirectBitmap* bitmap, const TRect& rect, TImage* image, const TRect& clip) {
  const int32_t W = rect.Right - rect.Left, H = rect.Bottom - rect.Top;
  const TRect strips[4] = {Bounds(rect.Left, rect.Top, W, 1), Bounds(rect.Left, rect.Top, 1, H),
                           Bounds(rect.Right - 1, rect.Top + 1, 1, H - 1),
                           Bounds(rect.Left + 1, rect.Bottom - 1, W - 2, 1)};
  for (const TRect& s : strips) {
    TRect r;
    // The whole frame is passed as the origin, so each strip's tiling refers to the same point
    // however much the clip cuts off.
    if (IntersectRect(r, s, clip)) TileImageInRect(bitmap, r, image, rect);
  }
}

// An image without alpha is hit anywhere inside its bounds; with alpha, any value above 0 counts,
// even 1.
bool ImageHitTest(TImage* image, int32_t x, int32_t y) {
  if (image == nullptr) return false;
  const TImageParams& p = image->Params();
  if (x < 0 || y < 0 || x >= p.Width || y >= p.Height) return false;
  if (p.PixelFormat == nullptr || !p.PixelFormat->HasAlpha) return true;
  TBitmap* level = image->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, nullptr);
  if (level == nullptr || x >= level->Width || y >= level->Height) return false;
  uint32_t pixel = 0;
  level->GetPixels32(&pixel, 0, 0, x, y, 1);
  return (pixel >> 24) != 0;
}

// ---- TImageAnimator ----

float AnimatorPhase(float p, bool pingPong, bool easeInOut) {
  // Written as a negation so that NaN also becomes 0.
  if (!(p >= 0)) p = 0;
  if (pingPong) {
    // Whole turns are dropped, so 2.25 acts as 0.25; infinity has no fraction and becomes 0.
    if (p >= 1) p = std::isfinite(p) ? p - std::floor(p) : 0;
    // Up to 1 at the half and back down: 0.25 and 0.75 both give 0.5.
    p = p >= 0.5f ? 2 - 2 * p : 2 * p;
  } else if (p > 1) {
    p = 1;
  }
  if (easeInOut) {
    // Two parabolas that meet at 0.5: 0.25 gives c = 64 and 64 * 64 / 128 / 256 = 0.125, and 0.75
    // gives 0.875.
    const float c = p * 256, d = 256 - c;
    p = (c >= 128 ? 256 - d * d / 128 : c * c / 128) / 256;
  }
  return p;
}

void TImageAnimator::ClearSlot(TSlot& slot) {
  // A borrowed bitmap belongs to the store, so only its pointer is dropped, before the store
  // reference goes.
  if (slot.OwnsBitmap) base::TObj::Free(slot.Bitmap);
  slot.Bitmap = nullptr;
  slot.OwnsBitmap = false;
  slot.Store = nullptr;
  base::TObj::Free(slot.Image);
  slot.Image = nullptr;
}

void TImageAnimator::FreeResultImage() {
  base::TObj::Free(FResultImage);
  FResultImage = nullptr;
}

void TImageAnimator::Dispose() {
  // The result image reads the result bitmap: it goes first.
  FreeResultImage();
  base::TObj::Free(FResult);
  FResult = nullptr;
  for (TSlot& s : FSlots) ClearSlot(s);
  TObj::Dispose();
}

// A nil image empties the slot, and SetPhase then asserts. With keep the slot takes over the image
// and frees it in ClearSlot; without it the caller still owns the image. The result doesn't change
// until the next SetPhase.
void TImageAnimator::SetImage(int32_t index, TImage* image, TPoint position, bool keep) {
  if (index < 0 || index > 1) base::AssertFail("TImageAnimator.SetImage: Index must be in [0,1]");
  TSlot& slot = FSlots[index];
  ClearSlot(slot);
  if (image != nullptr) {
    TPixelFormat* format = image->Params().PixelFormat;
    if (format != nullptr && format->HasAlpha) {
      // The store's own bitmap: a reference keeps it while the slot reads it.
      slot.Store = base::TRef<TBitmapStore>::Share(image->Store());
      slot.Bitmap = dynamic_cast<TDirectBitmap*>(
          image->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, TDirectBitmap::StaticClass()));
    } else if (TBitmap* level = image->Store()->GetMipLevel(0, PixelFormatA8R8G8B8, nullptr)) {
      auto copy = base::MakeOwned<TDirectBitmap>(level->Width, level->Height, PixelFormatA8R8G8B8);
      copy->Assign(level);
      slot.Bitmap = copy.release();
      slot.OwnsBitmap = true;
    }
    if (keep) slot.Image = image;
  }
  slot.Position = position;
}

void TImageAnimator::SetPhase(float phase) {
  if (FSlots[0].Bitmap == nullptr || FSlots[1].Bitmap == nullptr)
    base::AssertFail("TImageAnimator.SetPhase: Images not Set");
  TRect rects[2], all;
  for (int i = 0; i < 2; ++i)
    rects[i] = Bounds(FSlots[i].Position.X, FSlots[i].Position.Y, FSlots[i].Bitmap->Width, FSlots[i].Bitmap->Height);
  UnionRect(all, rects[0], rects[1]);
  // The union's corner becomes the result's 0,0. Two 10 by 10 pictures at 0,0 and 5,-2 give a 15
  // by 12 result with origin 0,-2, and the first is drawn at 0,2.
  FOrigin = Point(all.Left, all.Top);
  // The old result image reads the bitmap that may go now.
  FreeResultImage();
  const int32_t w = all.Right - all.Left, h = all.Bottom - all.Top;
  if (FResult == nullptr || FResult->Width != w || FResult->Height != h) {
    base::TObj::Free(FResult);
    // Cleared before the allocation, so that if it throws, Dispose doesn't free the old bitmap
    // again.
    FResult = nullptr;
    FResult = new TDirectBitmap(w, h, PixelFormatA8R8G8B8);
  }
  const float p = AnimatorPhase(phase, PingPong, EaseInOut);
  // The loop below adds to what is there, so the result must start at zero.
  FResult->FillRect(Rect(0, 0, w, h), 0);
  // The weights sum to 256, so a byte can't overflow: at phase 0.25, with neither option set, 200
  // in both pictures gives 150 + 50 = 200. All four channels are weighted alike, and where only
  // one picture lies it fades towards zero.
  const int32_t w1 = static_cast<int32_t>(std::nearbyint(p * 256.0f)), w0 = 256 - w1;
  const int32_t weights[2] = {w0, w1};
  for (int i = 0; i < 2; ++i) {
    if (weights[i] <= 0) continue;
    const TDirectBitmap* src = FSlots[i].Bitmap;
    const int32_t ox = rects[i].Left - FOrigin.X, oy = rects[i].Top - FOrigin.Y;
    for (int32_t y = 0; y < src->Height; ++y) {
      const uint8_t* s = src->Row(y);
      uint8_t* d = FResult->Row(oy + y) + size_t(ox) * 4;
      for (int32_t k = 0; k < src->Width * 4; ++k)
        d[k] = static_cast<uint8_t>(d[k] + ((s[k] * weights[i]) >> 8));
    }
  }
  base::Assert(ImageFromBitmapHook != nullptr, "ImageFromBitmapHook not Assigned");
  // The image reads FResult without owning it, hence false here; GetImage passes true to give its
  // copy away.
  FResultImage = ImageFromBitmapHook(FResult, false, u"").release();
}

TOwned<TImage> TImageAnimator::GetImage() {
  // Nil until SetPhase has made a first result.
  if (FResult == nullptr) return nullptr;
  TOwned<TBitmap> copy = FResult->GetAs(PixelFormatA8R8G8B8, nullptr);
  return ImageFromBitmapHook(copy.release(), true, u"");
}

}  // namespace zel::imaging
