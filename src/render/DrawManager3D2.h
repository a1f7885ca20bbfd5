#pragma once
// The Direct3D drawer: the one implementation of the drawing manager. It owns
// the 3D screen of its draw device, caches the tiled textures of every image
// store it draws (per mip level and sprite grid, in the store's tag list),
// draws images, boxes, frames and rectangles, keeps two screen-sized scratch
// buffers for masked viewports, the pixel shaders, the list of its video
// images, an off-screen target through which the unsharp pass sharpens a
// finished slide and masked slides are composed, and the effecter through
// which transitions draw the two slides.
//
// Threads: the engine draws (under the base's draw lock); the slide loader
// prepares images; the main thread inits and closes. One process-wide drawer
// mutex is held by Init, Close, Dispose, PrepareImage and FreeImage, so that
// uploads never overlap a renderer change. The texture cache takes the
// store's own lock, and each multi-texture is prepared by one thread at a time.
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "app/kxMethods.h"
#include "render/Dev3DApp2.h"
#include "render/Dev3DBoxExt2.h"
#include "render/Dev3DBuffer2.h"
#include "render/Dev3DEffects2.h"
#include "render/Dev3DExt2.h"
#include "render/kxDrawManager2.h"

namespace zel::render {

// What the drawer asks of the video images it made. The video planes
// implement it and join and leave the drawer's list themselves.
class TDrawerVideoImage {
 public:
  // Frees the plane textures and forgets the drawer.
  virtual void ReleaseTextures() = 0;
  // Set while the textures must not be touched (the renderer is lost).
  virtual void SetReleased(bool released) = 0;

 protected:
  ~TDrawerVideoImage() = default;
};

// One cached multi-texture and its key.
class TTextureWrapper : public base::TObj {
 public:
  TTextureWrapper(base::TOwned<TMultiTexture6> texture, std::string key)
      : Texture(std::move(texture)), Key(std::move(key)) {}
  void Dispose() override;
  base::TOwned<TMultiTexture6> Texture;
  std::string Key;
};

// The multi-textures of one image store, in its tag list; freed with it.
class TTextureStore2 : public base::TObj {
 public:
  void Dispose() override;
  // The first wrapper of exactly this key, or nil.
  TTextureWrapper* Find(const std::string& key) const;
  std::vector<TTextureWrapper*> Items;  // owned
};

// "MultiTexID: " level ":" columns ":" rows.
std::string MultiTextureKey(int32_t level, int32_t columns, int32_t rows);

// A float of the show as an integer: NaN gives 0, the rest is rounded (halves
// to even) and clamped to the range.
int32_t RoundClamp(double value, int32_t low, int32_t high);

class T3DDrawer : public TDeviceDrawer {
 public:
  T3DDrawer();
  void Dispose() override;

  void BeginDraw() override;
  bool Present() override;
  void GetScreenRect(base::TRect& rect) override;
  void Init(app::TDrawDevice* device) override;
  void Close() override;
  void PrepareImage(imaging::TImage* image, const TImageDrawParams& params) override;
  void FreeImage(imaging::TImage* image) override;
  void ReservedSlot() override {}
  void SetPresentationSize(int32_t width, int32_t height) override;
  void ResetStates() override;
  void Clear(base::TColorValue color, bool withDepth) override;
  void FillRect(base::TColorValue color, const base::TRect& rect) override;
  void DrawTransition(TDrawItem* oldSlide, TDrawItem* newSlide, TFilterParams* transition) override;
  void DrawImage(imaging::TImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                 base::TVector3 yAxis, const TImageDrawParams& params) override;
  void DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis, base::TVector3 yAxis,
               const TBoxDrawParams& params) override;
  void DrawFrame(const base::TMatrix3& placement, base::TPointF pivot, float borderX, float borderY, int32_t width,
                 int32_t height, base::TColorValue color, float opacity, bool antialiased) override;
  imaging::TYUVImage* CreateVideoImage(int32_t width, int32_t height) override;
  void DrawVideoImage(imaging::TYUVImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                      base::TVector3 yAxis, const TVideoDrawParams& params) override;
  void DrawRectangle(base::TPointF corner1, base::TPointF corner2, base::TColorValue color) override;
  void DrawImageSet(TDrawItem* item, std::span<const TMaskDrawEntry> entries, imaging::TImage* background) override;
  void BeginUnsharp() override;
  void EndUnsharp(uint8_t threshold, float amount) override;
  bool CopyBackBuffer(imaging::TSysBitmap* bitmap) override;
  void SetViewport(const base::TRect& rect, base::TSize logicalSize) override;
  void AdjustRect(base::TRect& rect, int32_t column, int32_t row) override;
  // A slide with masked viewports goes through the off-screen target, except
  // while slides are rendered into the effecter, in the unsharp pass and
  // outside a frame.
  bool Draw(TDrawItem* item) override;

  // The slide rendered into the effecter's current target for the filter;
  // the controller through which the filter draws it.
  TEffController* RenderSlideForFilter(TDrawItem* slide, bool edgeCopy);
  // The effecter's callbacks: the effect slide drawn, the first while the
  // rendering-into-effecter flag is set.
  static void RenderEffectSlide(TDeviceDrawer* drawer, TCustomD3DEffecter* effecter, const base::TRect& rect);
  static void DrawEffectSlide(TDeviceDrawer* drawer, TCustomD3DEffecter* effecter, const base::TRect& rect);

  // The engine's quality level (0, 1 or 2) of the screen's adapter.
  int32_t GetQualityLevel();
  TMultiTexture6* CreateMultiTexture(imaging::TSysBitmap* bitmap, const TImageDrawParams& params);
  // Made on the first multi-texture.
  TTextureManager6* EnsureTextureManager();
  // The cached multi-texture of the image's store for the level and grid,
  // made on first use. Entries of another drawer are left alone; those of a
  // drawer that is gone are dropped.
  TMultiTexture6* GetImageTexture(imaging::TImage* image, const TImageDrawParams& params);
  void ApplyImageDrawParams(TMultiTexture6* texture, const TImageDrawParams& params);
  void RendererReadyEvent(T3DScreen* sender);
  void RendererLostEvent(T3DScreen* sender);
  void ApplyUnsharp(uint8_t threshold, float amount);

  void AddVideoImage(TDrawerVideoImage* image);
  void RemoveVideoImage(TDrawerVideoImage* image);

  T3DScreen* Screen() const { return FScreen.get(); }
  TTextureManager6* TextureManager() const { return FTextureManager.get(); }
  TRenderTargetTexture* OffscreenTarget() const { return FOffscreenTarget.get(); }
  TRenderTargetD3DEffecter* Effecter() const { return FEffecter.get(); }
  bool RenderingIntoEffecter() const { return FRenderingIntoEffecter; }
  TD3DBuffer* MaskBufferContent() const { return FMaskBufferContent.get(); }
  TD3DBuffer* MaskBufferShapes() const { return FMaskBufferShapes.get(); }
  bool UnsharpActive() const { return FUnsharpActive; }
  int32_t UnsharpShader() const { return FUnsharpShader; }
  int32_t VideoShader() const { return FVideoShader; }
  int32_t VideoFieldShader() const { return FVideoFieldShader; }

  app::TNotifyEvent OnRendererReady;
  app::TNotifyEvent OnRendererLost;

 private:
  base::TOwned<T3DScreen> FScreen;
  base::TOwned<TTextureManager6> FTextureManager;
  base::TOwned<TBoxAntialiaser> FBoxAntialiaser;
  std::mutex FVideoLock;
  std::vector<TDrawerVideoImage*> FVideoImages;  // not owned
  int32_t FPresentationWidth = 0, FPresentationHeight = 0;
  bool FPresentationSizeSet = false;
  base::TOwned<TD3DBuffer> FMaskBufferContent;
  base::TOwned<TD3DBuffer> FMaskBufferShapes;
  bool FUnsharpActive = false;
  base::TOwned<TRenderTargetTexture> FOffscreenTarget;
  int32_t FUnsharpShader = -1, FVideoShader = -1, FVideoFieldShader = -1;
  base::TOwned<TRenderTargetD3DEffecter> FEffecter;
  TDrawItem* FEffectSlide = nullptr;
  bool FRenderingIntoEffecter = false;
  // Guards the first making of the texture manager.
  std::mutex FManagerLock;
};

// The drawer mutex, made at unit start.
void DrawManager3D2Init();
void DrawManager3D2Done();

}  // namespace zel::render
