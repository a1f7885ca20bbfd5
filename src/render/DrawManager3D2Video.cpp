/*
 * Holds video frames in device textures and draws them, as YUV through a pixel shader or as a
 * single grey picture. A producer locks a plane, writes its rows and unlocks it, then FrameReady
 * pre-loads the textures and Draw puts them on the screen. Each of these pins the image first,
 * because device calls run outside the monitor and the textures must outlive them. A texture lost
 * meanwhile is queued and dropped by the last Unpin, after which the producer hears of it through
 * OnFrameLost.
 */
#include "render/DrawManager3D2Video.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "base/qzTypes.h"
#include "imaging/SysBitmap.h"

namespace zel::render {

namespace {

// Holds the monitor for one block, so early returns leave it too. Several methods open an inner
// block just to end the scope before a device call.
struct TMonitorScope {
  explicit TMonitorScope(base::TMonitor* m) : M(m) { M->Enter(); }
  ~TMonitorScope() { M->Leave(); }
  base::TMonitor* M;
};

// Up to 8 pixels of margin, but not past the next power of two: 720 gives min(728, 1024) = 728,
// 1020 gives min(1028, 1024) = 1024.
int32_t Padded(int32_t n) { return base::Min(n + 8, int32_t(base::CeilPowerOfTwo(uint32_t(std::max(n, 1))))); }

}  // namespace

// Fills seven registers of four floats, so c[4 * n] is the first component of register n.
// Components not set here stay zero.
void VideoShaderConstants(int32_t fieldMode, int32_t textureHeight, float (&c)[28]) {
  std::fill(std::begin(c), std::end(c), 0.0f);
  c[0] = 1.596f;   // crv
  c[4] = 0.813f;   // cgv
  c[8] = 0.391f;   // cgu
  c[12] = 2.018f;  // cbu
  // Copied as bits, so the shader gets exactly this float.
  const uint32_t scy = 0x3F950A85u;  // 1.1643835
  std::memcpy(&c[16], &scy, 4);
  // At least 1, which keeps the reciprocal below finite.
  const float h = float(std::max(textureHeight, 1));
  c[20] = h;  // srcsizey
  c[21] = 1.0f / h;
  // Field mode 1 uses the same shader as mode 2 but keeps both offsets at zero.
  if (fieldMode == 2) {  // offsy
    c[24] = 1.0f;
    c[25] = -1.0f;
  }
}

// ---- textures ----

TVideoTexture::TVideoTexture(T3DScreen* screen, T3DYUV* owner, uint8_t kind) : TCustomTexture(screen), Owner(owner) {
  SetKind(kind);
}

// While the image is pinned the drop is only queued and nothing else happens here. Without an
// owner, as when ReleaseTextures frees the plane, the image is not called back.
void TVideoTexture::Release() {
  T3DYUV* owner = Owner.load(std::memory_order_acquire);
  if (owner != nullptr && owner->DeferDrop(this)) return;
  TCustomTexture::Release();
  if (owner != nullptr) owner->TextureLost();
}

// ---- T3DYUV ----

T3DYUV::T3DYUV(T3DDrawer* drawer, int32_t width, int32_t height)
    : TYUVImage(width, height), FDrawer(drawer), FPaddedWidth(Padded(width)), FPaddedHeight(Padded(height)) {
  T3DScreen* screen = drawer->Screen();
  const int32_t quality = drawer->GetQualityLevel();
  app::T3DRenderer* renderer = screen->Renderer();
  // Draw tests the same conditions again, so the planes made here decide which of its branches can
  // run.
  if ((quality == 1 || quality == 2) && renderer != nullptr && renderer->LuminanceSupported) {
    FY = base::MakeOwned<TVideoTexture>(screen, this, app::tkLuminance);
    FU = base::MakeOwned<TVideoTexture>(screen, this, app::tkLuminance);
    FV = base::MakeOwned<TVideoTexture>(screen, this, app::tkLuminance);
    FY->SetSize(width, height);
    // The shader samples all three planes at the Y plane's coordinates: the
    // chroma textures are exactly half its allocated size.
    for (TVideoTexture* t : {FU.get(), FV.get()}) {
      // SetSize alone could allocate something other than half the Y size. With a Y texture 1024
      // wide the chroma is forced to 512, so coordinate 0.5 means the same picture point in each.
      // The inverses must follow the changed sizes.
      t->SetSize(width / 2, height / 2);
      t->TextureWidth = std::max(FY->TextureWidth / 2, 1);
      t->TextureHeight = std::max(FY->TextureHeight / 2, 1);
      t->InvWidth = 1.0 / t->TextureWidth;
      t->InvHeight = 1.0 / t->TextureHeight;
    }
    for (TVideoTexture* t : {FY.get(), FU.get(), FV.get()}) t->GetTexture();
    LumaOnly = false;
  } else {
    FLuma = base::MakeOwned<TVideoTexture>(screen, this, app::tk16);
    FLuma->SetSize(width, height);
    FLuma->GetTexture();
    LumaOnly = true;
  }
  // Joined last, so the drawer does not meet an image whose textures are still being made.
  drawer->AddVideoImage(this);
}

void T3DYUV::Dispose() {
  base::Assert(FLockCount == 0, "T3DYUV.Dispose: a plane is locked");
  // FDrawer is null once ReleaseTextures has run, so a drawer that already let go of the image is
  // not touched.
  if (FDrawer != nullptr) FDrawer->RemoveVideoImage(this);
  ReleaseTextures();
  imaging::TYUVImage::Dispose();
}

// Gives null for a plane this image does not have, such as the grey one beside Y, U and V. Other
// numbers fail the assertion.
TVideoTexture* T3DYUV::Plane(int32_t plane) const {
  switch (plane) {
    case imaging::ypY:
      return FY.get();
    case imaging::ypU:
      return FU.get();
    case imaging::ypV:
      return FV.get();
    case imaging::ypLuma:
      return FLuma.get();
    default:
      base::AssertFail("T3DYUV: plane number");
  }
}

int32_t T3DYUV::LockCount() {
  TMonitorScope lock(this);
  return FLockCount;
}

bool T3DYUV::Released() {
  TMonitorScope lock(this);
  return FReleased;
}

// Adds the existing textures to the list and takes one pin for them all. Only a true result must
// be paired with Unpin; false means released or without textures, and no pin is held.
bool T3DYUV::Pin(std::vector<TVideoTexture*>& textures) {
  TMonitorScope lock(this);
  if (FReleased) return false;
  for (TVideoTexture* t : {FY.get(), FU.get(), FV.get(), FLuma.get()})
    if (t != nullptr) textures.push_back(t);
  if (textures.empty()) return false;
  ++FPins;
  return true;
}

void T3DYUV::Unpin() {
  std::vector<TVideoTexture*> drops;
  {
    TMonitorScope lock(this);
    if (--FPins == 0) drops.swap(FPendingDrops);
  }
  // Outside the monitor: the drop takes the device lock.
  for (TVideoTexture* t : drops) t->DropNow();
  // DeferDrop only set the flag, so the producer is told here, once the textures are really gone.
  if (!drops.empty()) TextureLost();
}

bool T3DYUV::DeferDrop(TVideoTexture* texture) {
  TMonitorScope lock(this);
  if (FPins == 0) return false;
  // A texture lost twice under the same pin is queued once.
  if (std::find(FPendingDrops.begin(), FPendingDrops.end(), texture) == FPendingDrops.end())
    FPendingDrops.push_back(texture);
  ContentsLost.store(true, std::memory_order_release);
  return true;
}

void T3DYUV::TextureLost() {
  {
    TMonitorScope lock(this);
    ContentsLost.store(true, std::memory_order_release);
  }
  // The extractor's lock is never taken inside the image's monitor.
  if (OnFrameLost) OnFrameLost(this);
}

// On success the pin stays until UnlockPlane, so each non-null result needs that call. On null
// nothing is left held.
imaging::TRefBitmap* T3DYUV::LockPlane(int32_t plane) {
  base::Assert(plane >= 0 && plane <= 3, "T3DYUV.LockPlane: plane number");
  TVideoTexture* texture;
  {
    TMonitorScope lock(this);
    if (FReleased) return nullptr;
    texture = Plane(plane);
    if (texture == nullptr) return nullptr;
    ++FPins;
  }
  // A 720 x 480 frame pads to 728 x 488, which makes the chroma area 364 x 244.
  const int32_t w = plane == imaging::ypU || plane == imaging::ypV ? FPaddedWidth / 2 : FPaddedWidth;
  const int32_t h = plane == imaging::ypU || plane == imaging::ypV ? FPaddedHeight / 2 : FPaddedHeight;
  imaging::TRefBitmap* rows = nullptr;
  if (texture->GetTexture() != nullptr)
    rows = texture->LockLevel(0, base::Rect(0, 0, std::min(w, texture->TextureWidth),
                                            std::min(h, texture->TextureHeight)));
  if (rows == nullptr) {
    Unpin();
    return nullptr;
  }
  TMonitorScope lock(this);
  ++FLockCount;
  return rows;
}

void T3DYUV::FillMargin(imaging::TRefBitmap* rows, int32_t fw, int32_t fh) {
  const int32_t bpp = rows->BytesPerPixel();
  const int32_t rw = rows->Width, rh = rows->Height;
  fw = std::min(fw, rw);
  fh = std::min(fh, rh);
  // An empty frame has no last pixel to repeat; fw - 1 would index before the row.
  if (fw <= 0 || fh <= 0) return;
  for (int32_t y = 0; y < fh; ++y) {
    uint8_t* row = rows->Row(y);
    for (int32_t x = fw; x < rw; ++x) std::memcpy(row + x * bpp, row + (fw - 1) * bpp, size_t(bpp));
  }
  // The whole last row, its margin included, so the corner is no stale texel either.
  for (int32_t y = fh; y < rh; ++y) std::memcpy(rows->Row(y), rows->Row(fh - 1), size_t(rw) * size_t(bpp));
}

// Gives back the lock count and the pin even if rows is null or the device unlock fails, and
// clears the caller's pointer. False tells the producer that the frame did not arrive, also when
// the renderer was lost during the lock.
bool T3DYUV::UnlockPlane(int32_t plane, imaging::TRefBitmap*& rows) {
  base::Assert(plane >= 0 && plane <= 3, "T3DYUV.UnlockPlane: plane number");
  TVideoTexture* texture;
  bool released;
  {
    TMonitorScope lock(this);
    base::Assert(FLockCount > 0, "T3DYUV.UnlockPlane: no plane is locked");
    released = FReleased;
    texture = Plane(plane);
    if (rows != nullptr && plane != imaging::ypLuma) {
      const bool chroma = plane == imaging::ypU || plane == imaging::ypV;
      // Must come before the surface is unlocked, while the rows can still be written.
      FillMargin(rows, chroma ? Width / 2 : Width, chroma ? Height / 2 : Height);
    }
  }
  bool ok = false;
  if (rows != nullptr && texture != nullptr && texture->Texture) {
    app::T3DSurface* surface = texture->Texture->GetSurfaceLevel(0);
    ok = surface != nullptr && surface->Unlock(rows);
  }
  if (rows != nullptr) {
    base::TObj::Free(rows);
    rows = nullptr;
  }
  {
    TMonitorScope lock(this);
    --FLockCount;
  }
  Unpin();
  return ok && !released;
}

void T3DYUV::FrameReady() {
  std::vector<TVideoTexture*> textures;
  if (!Pin(textures)) return;
  for (TVideoTexture* t : textures) t->PreLoad();
  Unpin();
}

void T3DYUV::ReleaseTextures() {
  base::TOwned<TVideoTexture> gone[4];
  {
    // Waits until no pin is left, so a thread that holds a pin itself must not call this.
    TMonitorScope lock(this);
    while (FPins > 0) Wait();
    gone[0] = std::move(FY);
    gone[1] = std::move(FU);
    gone[2] = std::move(FV);
    gone[3] = std::move(FLuma);
    for (auto& t : gone)
      if (t) t->Owner.store(nullptr, std::memory_order_release);
    // These pointers refer to the textures about to be freed.
    FPendingDrops.clear();
    FDrawer = nullptr;
  }
  // Outside the monitor: freeing takes the device lock.
  for (auto& t : gone) t.reset();
}

void T3DYUV::SetReleased(bool released) {
  // Called where the renderer was lost, perhaps with the device lock held: it
  // does not wait for a producer's plane lock (which needs that lock to end);
  // the textures stay pinned until then instead.
  TMonitorScope lock(this);
  // While set, Pin and LockPlane refuse, so no new draw, pre-load or plane lock starts.
  FReleased = released;
}

void T3DYUV::Draw(T3DDrawer* drawer, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                  base::TVector3 yAxis, const TVideoDrawParams& params) {
  base::Assert(!base::IsRectEmpty(params.SourceRect), "DrawVideoImage: empty source rectangle");
  base::Assert(params.FieldMode <= 2, "DrawVideoImage: field mode");
  std::vector<TVideoTexture*> textures;
  if (!Pin(textures)) return;
  T3DScreen* screen = drawer->Screen();
  const base::TRect& r = params.SourceRect;
  const base::TRect chroma = base::Rect(r.Left / 2, r.Top / 2, r.Right / 2, r.Bottom / 2);
  // NaN would pass through the clamp and make the integer cast undefined.
  const float opacity = std::isfinite(params.Opacity) ? params.Opacity : 0.0f;
  // Opacity is a percentage: 50 gives 127.5, cut to 127, and so the colour 0x7FFFFFFF.
  const uint32_t alpha = uint32_t(std::clamp(std::trunc(opacity * 2.55f), 0.0f, 255.0f));
  const uint32_t color = alpha << 24 | 0xFFFFFF;
  const uint32_t colors[4] = {color, color, color, color};
  const int32_t quality = drawer->GetQualityLevel();
  app::T3DRenderer* renderer = screen->Renderer();
  if ((quality == 1 || quality == 2) && renderer != nullptr && renderer->LuminanceSupported && FY && FU && FV) {
    const int32_t shader = params.FieldMode == 0 ? drawer->VideoShader() : drawer->VideoFieldShader();
    float constants[28];
    VideoShaderConstants(params.FieldMode, FY->TextureHeight, constants);
    // The renderer can be gone after a device call, so it is asked for again after each one. If
    // any step fails, this frame is not drawn.
    const bool shaded = renderer->SetPixelShader(shader) && screen->Renderer() &&
                        renderer->SetPixelShaderConstants(0, constants, 7) && screen->Renderer();
    TCustomTexture* planes[3] = {FY.get(), FU.get(), FV.get()};
    if (shaded) {
      if (params.Draw3D) {
        const bool edges[4] = {true, true, true, true};
        TFringeRecord record;
        screen->DrawPolygon3D(position, pivot, xAxis, yAxis, r, edges, record);
        // One record of corners serves the three planes, which works because their allocated sizes
        // keep the 2:1 ratio.
        screen->DrawTriangles(planes, 3, record, color, color, color, color, nullptr);
      } else {
        const base::TRect rects[3] = {r, chroma, chroma};
        screen->DrawMesh(planes, 3, position, pivot, xAxis, yAxis, rects, colors);
      }
      if ((renderer = screen->Renderer())) renderer->ResetPixelShader();
    }
  } else if (FLuma) {
    TCustomTexture* grey[1] = {FLuma.get()};
    screen->DrawMesh(grey, 1, position, pivot, xAxis, yAxis, {&r, 1}, colors);
  }
  Unpin();
}

// ---- the drawer's operations ----

imaging::TYUVImage* T3DDrawer::CreateVideoImage(int32_t width, int32_t height) {
  if (width <= 0 || height <= 0) return nullptr;
  // Detach passes the reference to the caller, who must release the image; the drawer's list does
  // not own it.
  return base::MakeRef<T3DYUV>(this, width, height).Detach();
}

void T3DDrawer::DrawVideoImage(imaging::TYUVImage* image, base::TVector3 position, base::TPointF pivot,
                               base::TVector3 xAxis, base::TVector3 yAxis, const TVideoDrawParams& params) {
  auto* video = dynamic_cast<T3DYUV*>(image);
  base::Assert(video != nullptr, "DrawVideoImage: not a video image of this drawer");
  // The drawer's offset moves the picture in x and y only; depth stays as given.
  base::TVector3 at{position.x + FOffset.x, position.y + FOffset.y, position.z};
  video->Draw(this, at, pivot, xAxis, yAxis, params);
}

}  // namespace zel::render
