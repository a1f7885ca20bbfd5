#pragma once
// The process-wide 3D engine, and the 3D screen of a draw device: its
// renderer (made again when the device's bounds, window or full-screen flag
// change, or the device is lost), scenes and presents, the stack of render
// targets, the viewport with its perspective projection, the conversions
// between screen pixels, clip space and a placed object's plane, and quads,
// textured meshes and soft-edged polygons drawn through one batching vertex
// buffer. Textures of the screen outlive its renderers and build their own
// mip chains.
//
// Coordinates: screen pixels of the screen rectangle, x right, y down, z in
// the same units away from the viewer. A placement (origin, pivot, x axis,
// y axis) puts a source point (u, v) at origin + (u - pivot.x) x + (v - pivot.y) y.
#include <atomic>
#include <cstdint>
#include <deque>
#include <mutex>
#include <span>
#include <thread>
#include <vector>

#include "app/Dev3DCore.h"
#include "app/kxMethods.h"
#include "base/VectorMath.h"
#include "imaging/SysBitmap.h"

namespace zel::render {

using base::TPointF;
using base::TRect;
using base::TVector3;

class T3DScreen;
class TCustomTexture;

// The engine the creator hook makes on first use, kept until the unit ends;
// nil when there is none (then asked for again on the next call).
app::T3DEngine* Get3DEngine();

// ---- free functions

struct TTextureSize {
  int32_t Size = 0;
  double Inverse = 0;
};
// The power of two at least n and at least 32, with its inverse; 0 and 0 for
// n <= 0 and for sizes no texture can have.
TTextureSize TextureSizeFor(int32_t n);

// The next mip level: both bitmaps "A8R8G8B8". Exactly half in both
// directions: each pixel the 2 x 2 average, per channel, rounded down;
// otherwise a bilinear resize.
void HalveBitmap32(imaging::TSysBitmap* larger, imaging::TSysBitmap* smaller);
// One row of 2 x 2 averages: `width` pixels of `dest` from 2 * width pixels
// of two source rows. The plain form is the reference of the fast one.
void HalveRow32Plain(uint32_t* dest, const uint32_t* row0, const uint32_t* row1, int32_t width);
void HalveRow32(uint32_t* dest, const uint32_t* row0, const uint32_t* row1, int32_t width);

// The rectangle of the monitor that overlaps the rectangle most (the first
// monitor on ties, and when none overlaps).
TRect MonitorRectForRect(const TRect& rect);
void IdentityMatrix4(app::T3DMatrix& matrix);

// ---- batching

// Texture coordinates of one vertex, in texels of each stage's texture.
inline constexpr int32_t kMaxBatchStages = 7;
struct TStageCoords {
  TPointF Stage[kMaxBatchStages];
};

// The one vertex list through which a screen's quads and meshes are drawn:
// triangles gather in a batch over up to a few textures and go to the
// renderer in one call.
class TVertexBuffer : public base::TObj {
 public:
  explicit TVertexBuffer(T3DScreen* screen);
  void Dispose() override;

  // Draws what waits; then the batch limit is n triangles (a larger list is
  // made, with at least `textureSets` coordinate sets, when needed).
  void Allocate(int32_t triangles, int32_t textureSets);
  // Frees the vertex list and forgets the batch.
  void Release();
  // Starts a batch over the textures (draws what waits first).
  void Lock(std::span<TCustomTexture* const> textures);
  // Screen points with z; per vertex its coordinates for `stages` stages and
  // its colour ($AARRGGBB).
  void AddTriangle(const TVector3 (&points)[3], const TStageCoords (&coords)[3], const uint32_t (&colors)[3],
                   int32_t stages);
  // Draws the waiting triangles and empties the batch. A texture without
  // a device texture drops the batch: it is never drawn in vertex colour.
  void Unlock();

  T3DScreen* Screen = nullptr;
  base::TOwned<app::T3DVertexList> List;
  int32_t Capacity = 0;
  int32_t Limit = 0;
  int32_t Count = 0;
  int32_t TextureSets = 0;
  std::vector<TCustomTexture*> Textures;
  std::vector<app::T3DVertex> Triangles;
  bool MeshMode = false;
};

// A texture of the screen: its device texture is made on use, dropped when
// the device goes and made again on the next use, and its mip chain is built
// on the processor from level 0.
class TCustomTexture : public base::TObj {
 public:
  explicit TCustomTexture(T3DScreen* screen);
  void Dispose() override;

  // The device texture, made (and for kinds 0 and 3 filled) on demand while
  // the screen is ready; nil otherwise.
  virtual app::T3DTexture* GetTexture();
  virtual void SetSize(int32_t width, int32_t height);
  // Draws the content into the locked level 0.
  virtual void FillLevel0(imaging::TSysBitmap* level0) = 0;
  virtual void Upload();
  // Frees the device texture and the companion object.
  virtual void Release();
  virtual void PreLoad();

  void SetMipmaps(bool flag);
  void SetKind(uint8_t kind);
  // A view of the level's rectangle, read-write; nil when it cannot be locked.
  imaging::TRefBitmap* LockLevel(int32_t level, const TRect& rect);
  TPointF ScaleTexCoord(TPointF texels) const {
    return {float(texels.x * InvWidth), float(texels.y * InvHeight)};
  }
  // Forgets the screen (it goes first).
  void DetachScreen() { Screen = nullptr; }

  T3DScreen* Screen = nullptr;
  base::TOwned<app::T3DTexture> Texture;
  uint8_t Kind = app::tk32Alpha;
  base::TOwned<base::TObj> Companion;  // freed with the device texture
  int32_t ContentWidth = 0, ContentHeight = 0;
  int32_t TextureWidth = 0, TextureHeight = 0;
  double InvWidth = 0, InvHeight = 0;
  bool Mipmapped = false;
  float MipLodBias = 0;
  bool MipmappedEver = false;
  bool PointFilter = false;
  uint8_t Opacity = 255;

 private:
  // Drops the device texture under the screen's resource lock.
  void DropTexture();
};

// One entry of the render-target stack.
class TRenderTargetWrapper : public base::TObj {
 public:
  int32_t OffsetX = 0, OffsetY = 0;
  app::T3DSurface* Target = nullptr;  // the back buffer or a texture's level 0
};

// Kept among the draw device's attached objects: freed with the device, it
// makes the screen forget the device.
class TDeviceKilledMessenger : public base::TObj {
 public:
  explicit TDeviceKilledMessenger(T3DScreen* screen) : Screen(screen) {}
  void Dispose() override;
  T3DScreen* Screen;
};

// The 16 vertices of a rectangle with a ring around it, row by row on a
// 4 x 4 grid; 5, 6, 9 and 10 are the rectangle's corners (top-left,
// top-right, bottom-left, bottom-right).
struct TFringeRecord {
  TVector3 Positions[16];
  TPointF Source[16];
};
// A ring vertex's colour from its corner's colour.
using TRingColorFunc = uint32_t (*)(uint32_t color);

using TScreenEvent = app::TMethod<void(T3DScreen* sender)>;

class T3DScreen : public base::TObj {
 public:
  T3DScreen(TScreenEvent onReady, TScreenEvent onLost);
  void Dispose() override;

  void AssignDevice(app::TDrawDevice* device);
  void CreateRenderer();
  void ReleaseRenderer();
  // Every vertex buffer and custom texture drops its device objects.
  void ReleaseResources();
  // Called by the messenger when the draw device frees it.
  void DeviceKilled(TDeviceKilledMessenger* messenger);

  bool BeginScene();
  bool EndScene(bool present);
  bool IsReady() const;
  bool Clear(uint32_t color, bool withDepth);
  bool FillRect(uint32_t color, const TRect& rect);
  void GetTargetRect(TRect& rect);
  int32_t GetTargetDepth() const { return static_cast<int32_t>(FTargets.size()); }
  // Pushes the texture's level 0 as the render target with its screen
  // offset, or pops back to the previous target (nil).
  bool SetRenderTargetAt(TCustomTexture* texture, int32_t x, int32_t y);
  bool SetRenderTarget(TCustomTexture* texture) { return SetRenderTargetAt(texture, 0, 0); }
  // The area of vw x vh screen pixels at (x, y) fills the current target;
  // w x h is the screen size clip space stands for.
  bool SetViewport(int32_t x, int32_t y, int32_t vw, int32_t vh, int32_t w, int32_t h);
  void SetDeviceViewport(const TRect& rect, float minZ, float maxZ);

  TVector3 ScreenToClip(TVector3 p) const;
  TVector3 Camera() const;
  TPointF ProjectToScreen(TVector3 p, TVector3 camera) const;
  // The point of the plane (origin, axes a and b) that projects to the
  // screen point.
  TVector3 ScreenToPlane(TPointF s, TVector3 origin, TVector3 a, TVector3 b, TVector3 camera) const;

  void DrawQuad(TVector3 p0, TVector3 p1, TVector3 p2, TVector3 p3, uint32_t c0, uint32_t c1, uint32_t c2,
                uint32_t c3);
  // Colours: top-left, top-right, bottom-left, bottom-right corner of the
  // first rectangle.
  void DrawMesh(std::span<TCustomTexture* const> textures, int32_t stages, TVector3 origin, TPointF pivot,
                TVector3 xAxis, TVector3 yAxis, std::span<const TRect> rects, const uint32_t (&colors)[4]);
  void DrawTexture(TCustomTexture* texture, TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis,
                   const TRect& rect);
  // Edge flags: left, top, right, bottom.
  void DrawPolygon3D(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect,
                     const bool (&edges)[4], TFringeRecord& record);
  void DrawTriangles(std::span<TCustomTexture* const> textures, int32_t stages, const TFringeRecord& record,
                     uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, TRingColorFunc ring);

  // Resources: vertex buffers and custom textures join and leave the list.
  void AddResource(base::TObj* resource);
  void RemoveResource(base::TObj* resource);
  // Textures pre-loaded off the drawing thread are handed to the renderer at
  // the next scene starts, a few milliseconds' worth each time.
  void QueuePreLoad(TCustomTexture* texture);
  void DequeuePreLoad(TCustomTexture* texture);
  // Hands queued textures to the renderer for at most the milliseconds.
  void PreLoadQueued(uint32_t budgetMs);
  size_t PreLoadQueueSize();
  // True on the thread drawing the current scene.
  bool OnSceneThread() const;
  // Taken around a change of a texture's device texture and around the
  // queue; re-entrant.
  std::recursive_mutex& ResourceLock() { return FResourceLock; }

  app::T3DRenderer* Renderer() const { return FRenderer.get(); }
  app::TDrawDevice* Device() const { return FDevice; }
  const TRect& ScreenRect() const { return FScreenRect; }
  int32_t Width() const { return FScreenRect.Right - FScreenRect.Left; }
  int32_t Height() const { return FScreenRect.Bottom - FScreenRect.Top; }
  bool FullScreen() const { return FFullScreen; }
  int32_t Adapter() const { return FAdapter; }
  TVertexBuffer* VertexBuffer() const { return FVertexBuffer.get(); }
  TPointF TargetOffset() const { return {float(FTargetOffsetX), float(FTargetOffsetY)}; }
  // True only while a windowed-to-windowed re-creation of the renderer is
  // under way: the lost handler may keep its textures.
  bool TexturesSurvive() const { return FTexturesSurvive; }

 private:
  // The monitor rectangle of a full-screen device, else its bounds.
  static bool TakeRect(app::TDrawDevice* device, TRect& rect);

  base::TOwned<app::T3DRenderer> FRenderer;
  app::TDrawDevice* FDevice = nullptr;
  TRect FScreenRect;
  bool FFullScreen = false;
  int32_t FAdapter = 0;
  uintptr_t FWindow = 0;
  int32_t FTargetOffsetX = 0, FTargetOffsetY = 0;
  base::TOwned<TVertexBuffer> FVertexBuffer;
  std::vector<base::TOwned<TRenderTargetWrapper>> FTargets;
  std::vector<base::TObj*> FResources;
  TDeviceKilledMessenger* FMessenger = nullptr;  // owned, in the device's list
  float FViewportX = 0, FViewportY = 0, FScaleX = 1, FScaleY = 1;
  bool FWasReady = false;
  TScreenEvent FOnReady, FOnLost;
  bool FTexturesSurvive = false;

  std::recursive_mutex FResourceLock;
  std::deque<TCustomTexture*> FPreLoadQueue;
  std::atomic<std::thread::id> FSceneThread{};
};

// How long a scene start hands queued textures to the renderer.
inline constexpr uint32_t kScenePreLoadBudgetMs = 4;

void Dev3DApp2Init();
// Frees the engine.
void Dev3DApp2Done();

}  // namespace zel::render
