#pragma once
// Images of any size as mosaics of pooled power-of-two texture tiles whose
// edges overlap by one pixel (linear filtering then shows no seams), drawn as
// one textured quad per tile, with transparent fringes at the image's outer
// edges where it asks for antialiasing. Six pools of fixed tile sizes serve
// one drawer; each part of an image takes the tile that covers most of it
// with the least waste.
//
// Threads: the loader uploads a multi-texture while the engine draws others;
// one multi-texture is prepared or uploaded by one thread at a time (its own
// lock), and the pools take their own lock.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <vector>

#include "render/Dev3DApp2.h"

namespace zel::render {

class TTextureManager6;
class TTileManager;
class TMultiTexture6;

// Whether a tile's pre-load sleeps 1 ms after it (benchmarks turn it off).
extern std::atomic<bool> TilePreLoadSleep;

class TTextureTile : public TCustomTexture {
 public:
  TTextureTile(TTileManager* manager, T3DScreen* screen);

  void FillLevel0(imaging::TSysBitmap* level0) override;
  void PreLoad() override;
  void Draw2D(TPointF origin, TPointF pivot, TPointF xAxis, TPointF yAxis, const TRect& rect);
  void DrawQuad(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect);
  // Edge flags: left, top, right, bottom.
  void DrawAntialiased(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect,
                       const bool (&edges)[4]);
  void ReturnToPool();

  TTileManager* Manager = nullptr;
  TMultiTexture6* Owner = nullptr;
  int32_t OffsetX = 0, OffsetY = 0;  // the view position of texel (0, 0)
  int32_t UsedWidth = 0, UsedHeight = 0;
  bool NeedsUpload = true;
  bool PreLoaded = false;
};

class TTileManager : public base::TObj {
 public:
  TTileManager(TTextureManager6* textures, int32_t width, int32_t height);
  void Dispose() override;

  TTextureManager6* Textures;
  int32_t TileWidth, TileHeight;
  std::vector<TTextureTile*> FreeList;  // owned
};

class TTextureManager6 : public base::TObj {
 public:
  explicit TTextureManager6(T3DScreen* screen);
  // Frees every tile; multi-textures still alive forget their tiles.
  void Dispose() override;

  T3DScreen* Screen;
  std::vector<base::TOwned<TTileManager>> Pools;  // 256x256, 128x256, 64x256, 256x128, 256x64, 64x64
  // Guards the pools' free lists, the tile and the multi-texture lists.
  std::recursive_mutex Lock;
  std::vector<TTextureTile*> AllTiles;  // every tile made, owned
  std::vector<TMultiTexture6*> Users;
};

// The tile of the pool that covers most of w x h with the least waste; nil
// when nothing can be covered.
TTextureTile* ChooseTextureTile(TTextureManager6* manager, int32_t width, int32_t height);
// The pool's last free tile, or a new one; its used size set for w x h.
TTextureTile* TakeTileFromPool(TTileManager* pool, int32_t width, int32_t height);

class TMultiTexture6 : public base::TObj {
 public:
  explicit TMultiTexture6(TTextureManager6* manager);
  void Dispose() override;

  // The view of the rectangle of the bitmap (1 x 1 grid), or of the whole
  // bitmap with a bordered cell grid. No texture is made here.
  void LoadBitmap(imaging::TSysBitmap* bitmap, bool owns, const TRect& rect, int32_t columns, int32_t rows);
  void ReleaseTiles();
  void BuildTiles();
  // Engine: tiles made and filled as needed.
  void Prepare();
  // Loader: tiles made, filled and pre-loaded.
  void Upload();
  void Draw(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis);
  // The rectangle in view coordinates.
  void DrawRect(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect);
  void SetMask(TCustomTexture* mask, base::TPoint origin, const TRect& rect);
  // Forgets the manager and the tiles (the manager frees them).
  void ForgetManager();

  // One thread at a time prepares, uploads or draws it.
  std::recursive_mutex& Lock() { return FLock; }

  TTextureManager6* Manager;
  std::vector<TTextureTile*> Tiles;
  bool OwnsBitmap = false;
  TRect SourceRect;
  base::TOwned<imaging::TBitmap> View;
  TCustomTexture* Mask = nullptr;
  base::TPoint MaskOrigin;
  TRect MaskRect;
  uint8_t Opacity = 255;
  bool PointFilter = false;
  bool Mipmapped = false;
  float MipLodBias = 0;
  bool EdgeAntialiasing = false;
  bool Tinted = false;
  base::TColorTriple TintColor{255, 255, 255};
  int32_t BorderColor = -1;

 private:
  void CoverArea(int32_t x, int32_t y, int32_t width, int32_t height);
  std::recursive_mutex FLock;
};

}  // namespace zel::render
