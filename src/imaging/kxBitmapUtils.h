#pragma once
// Routines on TDirectBitmap for skinned control images: the 32-over-24-bit
// alpha blit, tiling an image, one-pixel frames in colours or from an image,
// a hit test that honours transparency, and the image cross-fader.
#include <cstdint>

#include "base/ColorTypes.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"

namespace zel::imaging {

// d += (s - d) × alpha / 256, truncated toward zero; clipped to both bitmaps.
void AlphaBlitDirect32To24(TDirectBitmap* dest, TDirectBitmap* source, const TRect& destRect, TPoint sourcePoint);
// Copies of the image over the rectangle on a grid whose cells start at the
// origin's left and top (blended when a 32-bit image meets a 24-bit bitmap).
void TileImageInRect(TDirectBitmap* dest, const TRect& rect, TImage* image, const TRect& origin);
// The left and top edges in the first colour, the right and bottom ones in
// the second, within the clip.
void DrawFrameRect(TDirectBitmap* bitmap, const TRect& rect, base::TColorValue first, base::TColorValue second,
                   const TRect& clip);
void FillRectClipped(TDirectBitmap* bitmap, int32_t left, int32_t top, int32_t right, int32_t bottom,
                     base::TColorValue color, const TRect& clip);
// The four one-pixel strips of the rectangle tiled from the image with the
// rectangle as origin: the frame shows the image's own border pixels.
void DrawImageFrameRect(TDirectBitmap* bitmap, const TRect& rect, TImage* image, const TRect& clip);
// Inside the image and, when it has alpha, not fully transparent there.
bool ImageHitTest(TImage* image, int32_t x, int32_t y);

// Cross-fades two images placed at two positions into one 32-bit result.
class TImageAnimator : public base::TObj {
 public:
  void Dispose() override;

  // Index 0 or 1; the animator frees the image itself only when keep is set.
  void SetImage(int32_t index, TImage* image, TPoint position, bool keep);
  // 0 shows the first image, 1 the second; the result and its origin are read
  // directly afterwards and stay valid until the next call.
  void SetPhase(float phase);
  // A new image owning a copy of the result.
  base::TOwned<TImage> GetImage();

  TDirectBitmap* Result() const { return FResult; }
  TImage* ResultImage() const { return FResultImage; }
  TPoint Origin() const { return FOrigin; }

  bool EaseInOut = false;
  bool PingPong = false;

 private:
  struct TSlot {
    TImage* Image = nullptr;  // kept only when asked
    TDirectBitmap* Bitmap = nullptr;
    bool OwnsBitmap = false;
    base::TRef<TBitmapStore> Store;  // holds the store whose bitmap the slot reads
    TPoint Position;
  };
  void ClearSlot(TSlot& slot);
  void FreeResultImage();

  TSlot FSlots[2];
  TDirectBitmap* FResult = nullptr;
  TImage* FResultImage = nullptr;
  TPoint FOrigin;
};

// The phase after the ping-pong and ease rules (below 0 or not a number: 0).
float AnimatorPhase(float phase, bool pingPong, bool easeInOut);

}  // namespace zel::imaging
