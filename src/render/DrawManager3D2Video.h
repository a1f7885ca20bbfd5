#pragma once
// The drawer's video frames: T3DYUV keeps a frame in three 8-bit luminance
// textures (Y, U, V), or in one 5-6-5 grey texture where the adapter draws
// without pixel shaders, and the drawer turns the planes into RGB through its
// video shaders at draw time.
//
// Locks: the image's monitor guards its flags, its lock count and its
// textures, but is never held while a device call runs (the device lock is
// taken inside them, and a lost device calls the textures' release hook with
// it held, which then enters the monitor). A plane lock, a draw and a
// pre-load pin the textures instead; a texture lost while pinned drops its
// device texture at the last unpin.
#include <cstdint>
#include <vector>

#include "imaging/kxVideoSource.h"
#include "render/DrawManager3D2.h"

namespace zel::render {

class T3DYUV;

// One plane: kind 3 (8-bit luminance) for Y, U and V, kind 4 (5-6-5) for the
// grey plane. Nothing is uploaded from memory: the producer writes the
// locked level.
class TVideoTexture : public TCustomTexture {
 public:
  TVideoTexture(T3DScreen* screen, T3DYUV* owner, uint8_t kind);
  void FillLevel0(imaging::TSysBitmap*) override {}
  // The device texture goes (at once, or at the image's last unpin), then
  // the image's frame counts as lost.
  void Release() override;
  // The drop without telling the image.
  void DropNow() { TCustomTexture::Release(); }

  std::atomic<T3DYUV*> Owner;
};
using TGrayScaleTexture = TVideoTexture;

class T3DYUV : public imaging::TYUVImage, public TDrawerVideoImage {
 public:
  T3DYUV(T3DDrawer* drawer, int32_t width, int32_t height);
  void Dispose() override;

  imaging::TRefBitmap* LockPlane(int32_t plane) override;
  bool UnlockPlane(int32_t plane, imaging::TRefBitmap*& rows) override;
  void FrameReady() override;
  void ReleaseTextures() override;
  void SetReleased(bool released) override;

  // Draws through the drawer's screen (the drawer's DrawVideoImage).
  void Draw(T3DDrawer* drawer, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
            base::TVector3 yAxis, const TVideoDrawParams& params);

  // The lockable area of the Y plane.
  int32_t PaddedWidth() const { return FPaddedWidth; }
  int32_t PaddedHeight() const { return FPaddedHeight; }
  int32_t LockCount();
  bool Released();
  TVideoTexture* Plane(int32_t plane) const;

  // A plane texture's device texture went: true when the drop waits for the last unpin.
  bool DeferDrop(TVideoTexture* texture);
  // Sets the lost flag inside the monitor, then tells the producer outside it.
  void TextureLost();

  // Margins of a locked plane of fw x fh frame pixels: each row repeats its
  // last pixel to the right, the last row (with its margin) repeats below.
  static void FillMargin(imaging::TRefBitmap* rows, int32_t fw, int32_t fh);

 private:
  bool Pin(std::vector<TVideoTexture*>& textures);
  void Unpin();

  T3DDrawer* FDrawer = nullptr;
  base::TOwned<TVideoTexture> FY, FU, FV, FLuma;
  int32_t FLockCount = 0;
  int32_t FPins = 0;  // plane locks, draws and pre-loads under way
  int32_t FPaddedWidth = 0, FPaddedHeight = 0;
  bool FReleased = false;
  std::vector<TVideoTexture*> FPendingDrops;
};

// The shader constants c0 .. c6 of a draw: the BT.601 coefficients, the Y
// texture's allocated height and the field offset.
void VideoShaderConstants(int32_t fieldMode, int32_t textureHeight, float (&constants)[28]);

}  // namespace zel::render
