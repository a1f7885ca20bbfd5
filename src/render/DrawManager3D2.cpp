/*
 * Draws pictures, boxes, frames, masked slides and transitions through a T3DScreen. The screen's
 * ready event builds the shaders, buffers and targets and then sets Ready, and the lost event
 * clears it. A frame opens with BeginDraw and closes with Present. Picture textures live in
 * records tagged onto each picture's bitmap store, so the loader's PrepareImage and the engine's
 * DrawImage meet at the same texture when their keys agree. Masked slides and the unsharp pass
 * share one offscreen target, and FUnsharpActive keeps them from taking it at the same time.
 * Transitions hand each slide to the effecter through static callbacks that find it in
 * FEffectSlide.
 */
#include "render/DrawManager3D2.h"

#include <algorithm>
#include <cmath>

#include "base/ColorTypes.h"
#include "base/SysLock.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "imaging/kxImage.h"
#include "render/kxDrawFilter.h"
#include "render/kxDrawFilter2.h"
#include "render/UnsharpShaders.h"
#include "render/VideoShaders.h"

namespace zel::render {
namespace {

// One lock shared by all drawers. DrawManager3D2Init creates it, so that must run before a drawer
// is initialised, closed, disposed or asked to prepare or free a picture.
base::TLockHandle gDrawerMutex = nullptr;

// Holds the drawer lock for a scope, so early returns and exceptions release it too. The renderer
// events do not take it themselves, because Init calls the ready event while already holding it.
class TDrawerMutex {
 public:
  TDrawerMutex() { base::EnterLock(gDrawerMutex); }
  ~TDrawerMutex() { base::LeaveLock(gDrawerMutex); }
  TDrawerMutex(const TDrawerMutex&) = delete;
  TDrawerMutex& operator=(const TDrawerMutex&) = delete;
};

// Keeps the store entered until the scope ends, which covers the several exits of GetImageTexture.
// The pointer is not owned, so the store must outlive the guard.
class TStoreLock {
 public:
  explicit TStoreLock(imaging::TBitmapStore* store) : FStore(store) { FStore->Enter(); }
  ~TStoreLock() { FStore->Leave(); }
  TStoreLock(const TStoreLock&) = delete;
  TStoreLock& operator=(const TStoreLock&) = delete;

 private:
  imaging::TBitmapStore* FStore;
};

void Log(const std::u16string& text) { base::GetLog().WriteLine(text); }

// Mip levels beyond this have no pixels left of any picture.
constexpr int32_t kMaxMipLevel = 30;

base::TVector3 Add(base::TVector3 a, base::TVector3 b) { return {a.x + b.x, a.y + b.y, a.z + b.z}; }
base::TVector3 Scale(base::TVector3 v, double k) { return {float(v.x * k), float(v.y * k), float(v.z * k)}; }

// Scales the alpha byte by an opacity in percent and leaves the colour bytes alone: alpha 255 at
// opacity 50 gives 127.5, cut to 127. The opacity must not be negative or NaN, since the
// conversion to unsigned is then undefined; DrawBox turns such values away first.
base::TColorValue Fade(base::TColorValue color, float opacity) {
  if (opacity >= 100) return color;
  uint32_t alpha = uint32_t(std::trunc(double(opacity) * double(color >> 24) * 0.01));
  return (color & 0x00FFFFFFu) | std::min<uint32_t>(alpha, 255) << 24;
}

// Shifts as unsigned, so zeros enter at the top. For a coordinate of 0 or more this is division by
// a power of two, rounded down: 101 at level 1 gives 50. The shift must stay below 32, which the
// callers ensure by clamping the level to kMaxMipLevel.
int32_t ShiftRight(int32_t v, int32_t bits) {
  return static_cast<int32_t>(static_cast<uint32_t>(v) >> static_cast<uint32_t>(bits));
}

// Columns and rows of a sprite grid: at least 1, at most the picture's side.
int32_t GridCount(int32_t n, int32_t side) { return std::clamp(n, 1, std::max(side, 1)); }

}  // namespace

// ---- texture cache records

void TTextureWrapper::Dispose() {
  Texture.reset();
  base::TObj::Dispose();
}

// The store owns its records, and each record owns its texture, so freeing one store drops the
// cached textures of a picture at all levels and grids.
void TTextureStore2::Dispose() {
  for (TTextureWrapper* w : Items) base::TObj::Free(w);
  Items.clear();
  base::TObj::Dispose();
}

// Compares the key alone; the first match wins and null means none. GetImageTexture also compares
// the manager, because two drawers can each keep a record with the same key on one picture. No
// lock is taken here.
TTextureWrapper* TTextureStore2::Find(const std::string& key) const {
  for (TTextureWrapper* w : Items)
    if (w->Key == key) return w;
  return nullptr;
}

// Level 2 with 4 columns and 3 rows gives "MultiTexID: 2:4:3". The colons keep 1 by 12 apart from
// 11 by 2. Callers pass clamped numbers, so out-of-range requests share the record of the nearest
// valid one.
std::string MultiTextureKey(int32_t level, int32_t columns, int32_t rows) {
  return "MultiTexID: " + std::to_string(level) + ":" + std::to_string(columns) + ":" + std::to_string(rows);
}

// Clamps before converting, so infinities and huge values cannot overflow the integer. NaN would
// pass through the clamp, hence the early 0, which is returned even if it lies outside low to
// high. Halves go to the even neighbour in the default rounding mode: 2.5 gives 2 and 3.5 gives 4.
int32_t RoundClamp(double value, int32_t low, int32_t high) {
  if (std::isnan(value)) return 0;
  double r = std::nearbyint(std::clamp(value, double(low), double(high)));
  return static_cast<int32_t>(r);
}

// ---- life cycle

T3DDrawer::T3DDrawer() {
  FScreen = base::MakeOwned<T3DScreen>(app::MethodOf<&T3DDrawer::RendererReadyEvent>(this),
                                       app::MethodOf<&T3DDrawer::RendererLostEvent>(this));
}

void T3DDrawer::Dispose() {
  TDrawerMutex mutex;
  std::vector<TDrawerVideoImage*> videos;
  {
    // The list is emptied under the lock but the images release their textures after it is
    // dropped. The mutex is not recursive, so a call back into RemoveVideoImage would otherwise
    // block on itself.
    std::lock_guard<std::mutex> g(FVideoLock);
    videos.swap(FVideoImages);
  }
  for (TDrawerVideoImage* v : videos) v->ReleaseTextures();
  FBoxAntialiaser.reset();
  // Textures cached on pictures can outlive this manager. They lose their manager pointer here,
  // and GetImageTexture of another drawer recognises such records by the null pointer and removes
  // them.
  FTextureManager.reset();
  FEffecter.reset();
  // What outlives the screen forgets it.
  FScreen.reset();
  FMaskBufferContent.reset();
  FMaskBufferShapes.reset();
  FOffscreenTarget.reset();
  TDeviceDrawer::Dispose();
}

void T3DDrawer::Init(app::TDrawDevice* device) {
  TDrawerMutex mutex;
  Log(u"T3DDrawer.Init");
  FScreen->AssignDevice(device);
  // Covers a device that is ready without having raised the event during AssignDevice. If it did
  // raise it, Ready is already set and nothing is built twice.
  if (!Ready && FScreen->IsReady()) RendererReadyEvent(FScreen.get());
}

void T3DDrawer::Close() {
  TDrawerMutex mutex;
  if (!Ready) return;
  Log(u"T3DDrawer.Close");
  // Cleared before the renderer goes, so nothing that runs during the release sees a ready drawer.
  // A lost event arriving from there only clears it again.
  Ready = false;
  FScreen->ReleaseRenderer();
}

// Runs once for each time the renderer becomes ready; a repeated call returns at once. Ready is
// set after everything is built and just before the handler is told, so the handler can already
// draw.
void T3DDrawer::RendererReadyEvent(T3DScreen*) {
  if (Ready) return;
  base::Assert(FScreen->Renderer() != nullptr, "Renderer Ready is a Lie!");
  const int32_t w = FScreen->Width(), h = FScreen->Height();
  FBounds = base::Rect(0, 0, w, h);
  // The two mask buffers are kept from one renderer to the next, but their size is set each time
  // because the screen may have changed.
  if (!FMaskBufferContent) FMaskBufferContent = base::MakeOwned<TD3DBuffer>(FScreen.get(), false);
  if (!FMaskBufferShapes) FMaskBufferShapes = base::MakeOwned<TD3DBuffer>(FScreen.get(), true);
  FMaskBufferContent->SetSize(w, h);
  FMaskBufferShapes->SetSize(w, h);
  app::T3DRenderer* renderer = FScreen->Renderer();
  // The renderer is fetched again before each shader, since the screen may have dropped it during
  // the previous call. A missing renderer skips that shader and the rest of the setup goes on.
  if (renderer) renderer->CreatePixelShader(VideoShaderCode(), FVideoShader);
  if ((renderer = FScreen->Renderer())) renderer->CreatePixelShader(VideoFieldShaderCode(), FVideoFieldShader);
  if ((renderer = FScreen->Renderer())) renderer->CreatePixelShader(UnsharpShaderCode(), FUnsharpShader);
  FOffscreenTarget.reset();
  // Sides are rounded up to a power of two, so a 1920 x 1080 screen gets a 2048 x 2048 target. The
  // target is therefore often larger than the screen, and code that draws into it sets a viewport
  // of the texture's size. A side of 0 or less gives 0.
  auto power = [](int32_t n) { return n > 0 ? static_cast<int32_t>(base::CeilPowerOfTwo(uint32_t(n))) : 0; };
  FOffscreenTarget = base::MakeOwned<TRenderTargetTexture>(FScreen.get(), power(w), power(h), false);
  // Without it masked slides and the unsharp pass draw straight to the screen.
  if (!FOffscreenTarget->GetTexture()) FOffscreenTarget.reset();
  // Render targets do not survive a lost device: each ready renderer makes them anew.
  if (!FEffecter) FEffecter = base::MakeOwned<TRenderTargetD3DEffecter>(FScreen.get());
  FEffecter->SetBounds(base::Rect(0, 0, w, h));
  {
    std::lock_guard<std::mutex> g(FVideoLock);
    for (TDrawerVideoImage* v : FVideoImages) v->SetReleased(false);
  }
  Log(u"T3DDrawer.RendererReadyEvent");
  Ready = true;
  if (OnRendererReady) OnRendererReady(this);
}

// Video images are marked released only if the screen cannot keep textures; the ready event lifts
// the mark in both cases. The offscreen target stays until the next ready event replaces it.
void T3DDrawer::RendererLostEvent(T3DScreen*) {
  if (!FScreen->TexturesSurvive()) {
    std::lock_guard<std::mutex> g(FVideoLock);
    for (TDrawerVideoImage* v : FVideoImages) v->SetReleased(true);
  }
  Log(u"T3DDrawer.RendererLostEvent");
  Ready = false;
  if (OnRendererLost) OnRendererLost(this);
}

// The pointer is kept without ownership, so an image must be removed before it is destroyed or the
// next renderer event would touch freed memory.
void T3DDrawer::AddVideoImage(TDrawerVideoImage* image) {
  std::lock_guard<std::mutex> g(FVideoLock);
  FVideoImages.push_back(image);
}

void T3DDrawer::RemoveVideoImage(TDrawerVideoImage* image) {
  std::lock_guard<std::mutex> g(FVideoLock);
  // Removes each occurrence of the pointer, and does nothing if it was not in the list.
  FVideoImages.erase(std::remove(FVideoImages.begin(), FVideoImages.end(), image), FVideoImages.end());
}

// Without an engine the level is 0, which also turns the unsharp pass off, as that asks for
// exactly 2.
int32_t T3DDrawer::GetQualityLevel() {
  app::T3DEngine* engine = Get3DEngine();
  return engine ? engine->GetQualityLevel(FScreen->Adapter()) : 0;
}

// ---- frames

void T3DDrawer::BeginDraw() {
  FScreen->BeginScene();
  base::TRect r;
  GetDrawRect(r);
  // The presentation area is the whole draw rectangle unless a size was set. A set size is applied
  // again for every frame, because the draw rectangle it is centred in may have moved or changed.
  FPresentationRect = r;
  if (FPresentationSizeSet) SetPresentationSize(FPresentationWidth, FPresentationHeight);
  if (FEffecter) FEffecter->SetRect(r);
  TDeviceDrawer::BeginDraw();
}

// A frame drawn for capture passes false to EndScene; CopyBackBuffer reads the back buffer for
// such frames only.
bool T3DDrawer::Present() { return FScreen->EndScene(!Capturing); }

void T3DDrawer::GetScreenRect(base::TRect& rect) { FScreen->GetTargetRect(rect); }

// Centres the size in the draw rectangle: width 1440 in 0 to 1920 gives x = (0 + 1920 - 1440) / 2
// = 240 and a right edge of 1680. The size is stored before the test for an empty rectangle, so
// the next BeginDraw can still apply it.
void T3DDrawer::SetPresentationSize(int32_t width, int32_t height) {
  FPresentationWidth = width;
  FPresentationHeight = height;
  FPresentationSizeSet = true;
  base::TRect r;
  GetDrawRect(r);
  if (base::IsRectEmpty(r)) return;
  // The sum is formed in double so that Left + Right cannot overflow, and the clamp to half the
  // integer range leaves room for adding the width afterwards.
  const int32_t x = RoundClamp((double(r.Left) + r.Right - width) / 2, INT32_MIN / 2, INT32_MAX / 2);
  const int32_t y = RoundClamp((double(r.Top) + r.Bottom - height) / 2, INT32_MIN / 2, INT32_MAX / 2);
  FPresentationRect = base::Rect(x, y, x + width, y + height);
}

void T3DDrawer::ResetStates() {
  if (app::T3DRenderer* r = FScreen->Renderer()) r->SetDefaultStates();
}

void T3DDrawer::Clear(base::TColorValue color, bool withDepth) { FScreen->Clear(color, withDepth); }

void T3DDrawer::FillRect(base::TColorValue color, const base::TRect& rect) { FScreen->FillRect(color, rect); }

void T3DDrawer::SetViewport(const base::TRect& rect, base::TSize logicalSize) {
  TDeviceDrawer::SetViewport(rect, logicalSize);
  // Inside a texture target the viewport stays the target's.
  if (FScreen->GetTargetDepth() == 1)
    FScreen->SetViewport(rect.Left, rect.Top, rect.Right - rect.Left, rect.Bottom - rect.Top, logicalSize.cx,
                         logicalSize.cy);
}

bool T3DDrawer::CopyBackBuffer(imaging::TSysBitmap* bitmap) {
  // Only a frame drawn for capture is copied.
  if (!Capturing) return true;
  app::T3DRenderer* renderer = FScreen->Renderer();
  if (!renderer) return false;
  app::T3DSurface* back = nullptr;
  if (!renderer->GetBackBuffer(back) || !back) return false;
  return back->CopyToBitmap(bitmap);
}

// Moves a cell's rectangle into a grid where each cell has a border of one pixel on every side:
// two pixels for each cell before it and one for its own near border. With cells 100 wide, column
// 2 moves from 200..300 to 205..305.
void T3DDrawer::AdjustRect(base::TRect& rect, int32_t column, int32_t row) {
  base::OffsetRect(rect, 2 * column + 1, 2 * row + 1);
}


// ---- texture cache

TTextureManager6* T3DDrawer::EnsureTextureManager() {
  // The loader and the engine can both ask first; the lock lets only one of them create the
  // manager.
  std::lock_guard<std::mutex> g(FManagerLock);
  if (!FTextureManager) FTextureManager = base::MakeOwned<TTextureManager6>(FScreen.get());
  return FTextureManager.get();
}

// The caller owns the returned texture. The bitmap is passed as not owned, so it must stay alive
// as long as the texture may read it.
TMultiTexture6* T3DDrawer::CreateMultiTexture(imaging::TSysBitmap* bitmap, const TImageDrawParams& params) {
  auto texture = base::MakeOwned<TMultiTexture6>(EnsureTextureManager());
  texture->LoadBitmap(bitmap, false, base::Rect(0, 0, bitmap->Width, bitmap->Height),
                      GridCount(params.Columns, bitmap->Width), GridCount(params.Rows, bitmap->Height));
  return texture.release();
}

// Finds the picture's texture for this drawer, level and grid, or makes and caches one. The result
// belongs to the record in the picture's tags, so callers must not free it, and FreeImage ends its
// life.
TMultiTexture6* T3DDrawer::GetImageTexture(imaging::TImage* image, const TImageDrawParams& params) {
  imaging::TBitmapStore* store = image->Store();
  const int32_t level = std::clamp(params.MipLevel, 0, kMaxMipLevel);
  const imaging::TImageParams& p = store->Params();
  const int32_t columns = GridCount(params.Columns, p.Width), rows = GridCount(params.Rows, p.Height);
  const std::string key = MultiTextureKey(level, columns, rows);
  // The loader grows the list while the engine reads it.
  TStoreLock lock(store);
  base::TList& tags = store->Tags();
  int32_t index;
  TTextureStore2* textures;
  if (tags.FindClass<TTextureStore2>(index)) {
    textures = static_cast<TTextureStore2*>(tags.Get(index));
  } else {
    textures = new TTextureStore2();
    tags.Add(textures);
  }
  TTextureManager6* manager = EnsureTextureManager();
  // The search also sweeps out records whose manager is gone, up to the point where a match ends
  // it. Records of other living drawers have a different, non-null manager and stay.
  for (auto it = textures->Items.begin(); it != textures->Items.end();) {
    TTextureWrapper* w = *it;
    if (w->Key == key && w->Texture->Manager == manager) return w->Texture.get();
    // Left by a drawer that is gone.
    if (w->Texture->Manager == nullptr) {
      base::TObj::Free(w);
      it = textures->Items.erase(it);
    } else {
      ++it;
    }
  }
  auto* bitmap = static_cast<imaging::TSysBitmap*>(
      store->GetMipLevel(level, nullptr, imaging::TSysBitmap::StaticClass()));
  TImageDrawParams grid = params;
  grid.Columns = columns;
  grid.Rows = rows;
  base::TOwned<TMultiTexture6> texture(CreateMultiTexture(bitmap, grid));
  // The plain pointer is taken before the move below empties the owner.
  TMultiTexture6* result = texture.get();
  textures->Items.push_back(new TTextureWrapper(std::move(texture), key));
  return result;
}

// Opacity comes in percent and is stored as a byte: 40 gives 102, 150 is held at 255 and NaN
// becomes 0. A bias that is not finite becomes 0. These settings live in the shared texture, so
// the caller must hold its lock until the draw is done.
void T3DDrawer::ApplyImageDrawParams(TMultiTexture6* texture, const TImageDrawParams& params) {
  texture->Opacity = static_cast<uint8_t>(RoundClamp(double(params.Opacity) * 2.55, 0, 255));
  texture->PointFilter = params.Filtering == 0;
  texture->Mipmapped = true;
  texture->MipLodBias = std::isfinite(params.MipBias) ? params.MipBias : 0;
  texture->EdgeAntialiasing = params.EdgeAntialiasing != 0;
}

// Uploads a texture ahead of its first draw. The later DrawImage finds it only if its level,
// columns and rows lead to the same key. The store's lock is already released when the texture's
// lock is taken.
void T3DDrawer::PrepareImage(imaging::TImage* image, const TImageDrawParams& params) {
  if (!image) return;
  TDrawerMutex mutex;
  TMultiTexture6* texture = GetImageTexture(image, params);
  std::lock_guard<std::recursive_mutex> g(texture->Lock());
  // Set before the upload so that it agrees with what ApplyImageDrawParams sets when drawing.
  texture->Mipmapped = true;
  texture->Upload();
}

void T3DDrawer::FreeImage(imaging::TImage* image) {
  if (!image) return;
  TDrawerMutex mutex;
  // Each store is taken out of the tags before it is freed, so the list does not hold a dangling
  // pointer. The records of all drawers go, not just this one's.
  base::TList& tags = image->Tags();
  int32_t index;
  while (tags.FindClass<TTextureStore2>(index)) base::TObj::Free(tags.Extract(index));
}

// ---- drawing

void T3DDrawer::DrawImage(imaging::TImage* image, base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis,
                          base::TVector3 yAxis, const TImageDrawParams& params) {
  if (!image) return;
  base::TVector3 at{position.x + FOffset.x, position.y + FOffset.y, position.z};
  base::TList& tags = image->Tags();
  int32_t index;
  // This path skips the cache and the mip level, so the pivot, axes and source stay in full-size
  // pixels.
  if (tags.FindClass<TCustomTexture>(index)) {
    // A texture another part attached (a transition target) stands in for the picture.
    auto* texture = static_cast<TCustomTexture*>(tags.Get(index));
    texture->Opacity = static_cast<uint8_t>(RoundClamp(double(params.Opacity) * 2.55, 0, 255));
    base::TRect r = params.SourceRect;
    if (base::IsRectEmpty(r)) r = base::Rect(0, 0, image->Params().Width, image->Params().Height);
    FScreen->DrawTexture(texture, at, pivot, xAxis, yAxis, r);
    return;
  }
  const int32_t level = std::clamp(params.MipLevel, 0, kMaxMipLevel);
  // The picture at a level is smaller by s, so pivot and source shrink and the axes grow to land
  // on the same place. At level 2, s is 4: pivot 100 becomes 25, an axis of length 1 becomes 4 and
  // a source of 80..160 becomes 20..40.
  const double s = double(int64_t{1} << level);
  const base::TPointF p{float(pivot.x / s), float(pivot.y / s)};
  const base::TVector3 x = Scale(xAxis, s), y = Scale(yAxis, s);
  const base::TRect& src = params.SourceRect;
  const base::TRect r = base::Rect(ShiftRight(src.Left, level), ShiftRight(src.Top, level),
                                   ShiftRight(src.Right, level), ShiftRight(src.Bottom, level));
  TMultiTexture6* texture = GetImageTexture(image, params);
  // Held from the first setting to the end of the draw, because tint, border and opacity are
  // stored in the texture and another user could change them in between.
  std::lock_guard<std::recursive_mutex> g(texture->Lock());
  texture->Tinted = params.Tinted != 0;
  texture->TintColor = params.TintColor;
  texture->BorderColor = static_cast<int32_t>(params.BorderColor);
  ApplyImageDrawParams(texture, params);
  if (base::IsRectEmpty(r))
    texture->Draw(at, p, x, y);
  else
    texture->DrawRect(at, p, x, y, r);
}

void T3DDrawer::DrawBox(base::TVector3 position, base::TPointF pivot, base::TVector3 xAxis, base::TVector3 yAxis,
                        const TBoxDrawParams& params) {
  // NaN counts as no opacity.
  if (!(params.Opacity > 0)) return;
  // The corner O is the position moved back by the pivot along both axes. With position 100, pivot
  // 10 and an x axis of length 2, it starts at 80. A is O plus the width, B is O plus the height
  // and C lies opposite O.
  const base::TVector3 o{position.x + FOffset.x - pivot.x * xAxis.x - pivot.y * yAxis.x,
                         position.y + FOffset.y - pivot.x * xAxis.y - pivot.y * yAxis.y,
                         position.z - pivot.x * xAxis.z - pivot.y * yAxis.z};
  const base::TVector3 w = Scale(xAxis, params.Width), h = Scale(yAxis, params.Height);
  const base::TVector3 a = Add(o, w), b = Add(o, h), c = Add(a, h);
  const base::TColorValue c1 = Fade(params.Color1, params.Opacity), c2 = Fade(params.Color2, params.Opacity);
  const base::TColorValue m = base::AverageColor(c1, c2);
  // Corner colours in the order O, A, C, B (O-A runs along the x axis).
  base::TColorValue k[4];
  // Kinds 0 to 3 run from corner to opposite corner, with the average colour on the other two so
  // the blend stays even. Kinds 4 and 5 change along the y axis, 6 and 7 along the x axis, and 8
  // is plain Color1. Kind 6, for instance, has Color1 at O and B and Color2 at A and C.
  switch (params.FillKind) {
    case 0: k[0] = c1, k[1] = m, k[2] = c2, k[3] = m; break;
    case 1: k[0] = m, k[1] = c1, k[2] = m, k[3] = c2; break;
    case 2: k[0] = c2, k[1] = m, k[2] = c1, k[3] = m; break;
    case 3: k[0] = m, k[1] = c2, k[2] = m, k[3] = c1; break;
    case 4: k[0] = c2, k[1] = c2, k[2] = c1, k[3] = c1; break;
    case 5: k[0] = c1, k[1] = c1, k[2] = c2, k[3] = c2; break;
    case 6: k[0] = c1, k[1] = c2, k[2] = c2, k[3] = c1; break;
    case 7: k[0] = c2, k[1] = c1, k[2] = c1, k[3] = c2; break;
    case 8: k[0] = k[1] = k[2] = k[3] = c1; break;
    default:
      // Nothing is drawn with colours nobody set.
      base::AssertFail("T3DDrawer.DrawBox: fill kind " + std::to_string(params.FillKind));
  }
  const uint8_t* e = params.EdgeAntialiasing;
  if (e[0] || e[1] || e[2] || e[3]) {
    if (!FBoxAntialiaser) FBoxAntialiaser = base::MakeOwned<TBoxAntialiaser>(FScreen.get());
    // Both draw calls below take the corners as O, A, B, C while k is in the order O, A, C, B, so
    // k[3] is passed before k[2].
    const bool edges[4] = {e[0] != 0, e[1] != 0, e[2] != 0, e[3] != 0};
    FBoxAntialiaser->DrawBox(o, w, h, k[0], k[1], k[3], k[2], edges);
  } else {
    FScreen->DrawQuad(o, a, b, c, k[0], k[1], k[3], k[2]);
  }
}

void T3DDrawer::DrawFrame(const base::TMatrix3& placement, base::TPointF pivot, float borderX, float borderY,
                          int32_t width, int32_t height, base::TColorValue color, float opacity, bool antialiased) {
  // Both borders must be above zero; if one is zero, negative or NaN, no frame is drawn at all.
  if (!(borderX > 0 && borderY > 0)) return;
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.Color1 = color;
  box.Opacity = opacity;
  const uint8_t f = antialiased ? 1 : 0;
  const float w = float(width), h = float(height);
  struct TStrip {
    float x, y, w, h;
    uint8_t left, top, right, bottom;
  };
  // The side strips take the full height and the other two fit between them, so no corner is
  // covered twice and a translucent colour stays even. With width 200 and border 10 the sides
  // cover 0..10 and 190..200, the others 10..190. Only outer edges are antialiased, which keeps
  // the joints between strips closed.
  const TStrip strips[4] = {{0, 0, borderX, h, f, f, 0, f},
                            {w - borderX, 0, borderX, h, 0, f, f, f},
                            {borderX, 0, w - 2 * borderX, borderY, 0, f, 0, 0},
                            {borderX, h - borderY, w - 2 * borderX, borderY, 0, 0, 0, f}};
  for (const TStrip& s : strips) {
    box.Width = s.w;
    box.Height = s.h;
    box.EdgeAntialiasing[0] = s.left;
    box.EdgeAntialiasing[1] = s.top;
    box.EdgeAntialiasing[2] = s.right;
    box.EdgeAntialiasing[3] = s.bottom;
    // A strip is placed by moving the pivot the other way: with pivot 50 and a strip at 190 the
    // pivot becomes -140, so the strip starts 190 units along the axis from the frame's own
    // corner.
    DrawBox(placement.Origin, {pivot.x - s.x, pivot.y - s.y}, placement.Axis1, placement.Axis2, box);
  }
}

// Works in the plane z = 0 and, unlike DrawBox, does not add FOffset.
void T3DDrawer::DrawRectangle(base::TPointF corner1, base::TPointF corner2, base::TColorValue color) {
  FScreen->DrawQuad({corner1.x, corner1.y, 0}, {corner2.x, corner1.y, 0}, {corner1.x, corner2.y, 0},
                    {corner2.x, corner2.y, 0}, color, color, color, color);
}

// The video planes and the slide compositing come with the video and the
// transitions.
// CreateVideoImage and DrawVideoImage are the video planes' (DrawManager3D2Video).

// ---- unsharp pass

void T3DDrawer::BeginUnsharp() {
  if (!FOffscreenTarget || GetQualityLevel() != 2) return;
  if (!FScreen->SetRenderTarget(FOffscreenTarget.get())) return;
  FScreen->Clear(0, false);
  // Set only once the target is in place, so EndUnsharp does nothing after a failed start. While
  // it is set, Draw leaves masked slides on the current target, which is this same texture.
  FUnsharpActive = true;
  base::TRect v;
  GetViewportRect(v);
  base::TSize logical;
  GetViewportSize(logical);
  FScreen->SetViewport(v.Left, v.Top, FOffscreenTarget->TextureWidth, FOffscreenTarget->TextureHeight, logical.cx,
                       logical.cy);
}

void T3DDrawer::EndUnsharp(uint8_t threshold, float amount) {
  if (!FOffscreenTarget || GetQualityLevel() != 2 || !FUnsharpActive) return;
  FUnsharpActive = false;
  ApplyUnsharp(threshold, amount);
}

void T3DDrawer::ApplyUnsharp(uint8_t threshold, float amount) {
  if (!FScreen->IsReady() || !FOffscreenTarget) return;
  // Leaves the offscreen target before it is drawn as a texture, so that it is not read and
  // written at once.
  FScreen->SetRenderTarget(nullptr);
  app::T3DRenderer* renderer = FScreen->Renderer();
  if (!renderer) return;
  const float w = float(FOffscreenTarget->TextureWidth), h = float(FOffscreenTarget->TextureHeight);
  const float a = std::isfinite(amount) ? amount / 100.0f : 0.0f;
  // Three registers of four floats: the size of one texel, the threshold as a fraction of 256, and
  // the amount as a fraction of 100. Threshold 64 gives 0.25 and amount 50 gives 0.5.
  const float constants[12] = {1.0f / w, 1.0f / h, 0, 0, threshold / 256.0f, 0, 0, 0, a, 0, 0, 0};
  // Without its shader the slide is still shown, unsharpened.
  const bool shaded = renderer->SetPixelShader(FUnsharpShader) && FScreen->Renderer() &&
                      renderer->SetPixelShaderConstants(0, constants, 3) && FScreen->Renderer();
  if (!FScreen->Renderer()) return;
  FScreen->DrawTexture(FOffscreenTarget.get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                       base::Rect(0, 0, FOffscreenTarget->TextureWidth, FOffscreenTarget->TextureHeight));
  // Otherwise later draws would still run through the unsharp shader.
  if (shaded && (renderer = FScreen->Renderer())) renderer->ResetPixelShader();
  base::TRect t;
  FScreen->GetTargetRect(t);
  base::TSize logical;
  GetViewportSize(logical);
  FScreen->SetViewport(t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top, logical.cx, logical.cy);
}

// ---- slides with masked viewports, and transitions

namespace {

// The texture of an entry's picture with its scaled placement.
struct TPlacedEntry {
  // Points into the caller's span, so a placed entry is valid only during the DrawImageSet call
  // that made it.
  const TMaskDrawEntry* Entry = nullptr;
  TMultiTexture6* Texture = nullptr;
  // Pivot, axes and source are already converted to the pixels of the chosen mip level, as in
  // DrawImage.
  base::TPointF Pivot;
  base::TVector3 XAxis, YAxis;
  base::TRect Source;  // empty: the whole texture
};

// Restores the screen's render target on every exit.
class TTargetPop {
 public:
  TTargetPop(T3DScreen* screen, bool pushed) : FScreen(screen), FPushed(pushed) {}
  ~TTargetPop() {
    if (FPushed) FScreen->SetRenderTarget(nullptr);
  }
  TTargetPop(const TTargetPop&) = delete;
  TTargetPop& operator=(const TTargetPop&) = delete;

 private:
  T3DScreen* FScreen;
  bool FPushed;
};

// Pushes the texture; a push that failed half-way is taken back.
bool PushTarget(T3DScreen* screen, TCustomTexture* texture) {
  // Depth 1 is the screen's own target and must not be popped. A failed push from depth 1 that
  // left depth 2 is undone, while one that went from 0 to 1 is left alone.
  const int32_t depth = screen->GetTargetDepth();
  if (screen->SetRenderTarget(texture)) return true;
  if (screen->GetTargetDepth() > std::max(depth, 1)) screen->SetRenderTarget(nullptr);
  return false;
}

}  // namespace

bool T3DDrawer::Draw(TDrawItem* item) {
  // A masked slide is first drawn offscreen so that DrawImageSet can sample what lies behind its
  // masks. Inside the effecter its own target serves for that, and during the unsharp pass the
  // offscreen target is already current. The push comes last in the condition, so it happens only
  // when all other tests allow it.
  if (!item || !item->MaskedViewport || FRenderingIntoEffecter || FUnsharpActive || !FOffscreenTarget ||
      FDrawDepth == 0 || !PushTarget(FScreen.get(), FOffscreenTarget.get()))
    return TDeviceDrawer::Draw(item);
  bool result;
  base::TRect r;
  GetDrawRect(r);
  base::TSize logical;
  GetViewportSize(logical);
  {
    // The inner scope ends the push before the finished slide is drawn to the outer target below.
    TTargetPop pop(FScreen.get(), true);
    FScreen->Clear(0xFF000000, false);
    FScreen->SetViewport(r.Left, r.Top, FOffscreenTarget->TextureWidth, FOffscreenTarget->TextureHeight, logical.cx,
                         logical.cy);
    result = TDeviceDrawer::Draw(item);
  }
  base::TRect t;
  FScreen->GetTargetRect(t);
  FScreen->SetViewport(t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top, logical.cx, logical.cy);
  FScreen->DrawTexture(FOffscreenTarget.get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                       base::Rect(0, 0, FOffscreenTarget->TextureWidth, FOffscreenTarget->TextureHeight));
  return result;
}

// Shows the content, which is the background or what lies behind plus the item, only where the
// entries' pictures have alpha. The content goes into one buffer; then either a single mask
// samples it directly, or all masks are gathered in a second buffer and the two are combined.
void T3DDrawer::DrawImageSet(TDrawItem* item, std::span<const TMaskDrawEntry> entries, imaging::TImage* background) {
  if (!FMaskBufferContent || !FMaskBufferShapes || !FMaskBufferContent->Target || !FMaskBufferShapes->Target)
    return;
  std::vector<TPlacedEntry> placed;
  placed.reserve(entries.size());
  // Textures are looked up before any target is pushed. Entries without a picture are left out, so
  // placed can be shorter than entries.
  for (const TMaskDrawEntry& e : entries) {
    if (!e.Image) continue;
    TPlacedEntry p;
    p.Entry = &e;
    p.Texture = GetImageTexture(e.Image, e.Params);
    const int32_t level = std::clamp(e.Params.MipLevel, 0, kMaxMipLevel);
    const double s = double(int64_t{1} << level);
    p.Pivot = {float(e.Pivot.x / s), float(e.Pivot.y / s)};
    p.XAxis = Scale(e.XAxis, s);
    p.YAxis = Scale(e.YAxis, s);
    const base::TRect& src = e.Params.SourceRect;
    p.Source = base::Rect(ShiftRight(src.Left, level), ShiftRight(src.Top, level), ShiftRight(src.Right, level),
                          ShiftRight(src.Bottom, level));
    placed.push_back(p);
  }
  TD3DBuffer* content = FMaskBufferContent.get();
  TRenderTargetTexture* contentTarget = content->Target.get();
  const base::TRect bufferRect = content->Rect;
  base::TRect dr;
  GetDrawRect(dr);
  base::TSize logical;
  GetViewportSize(logical);

  // The content: the background, then the item.
  if (!PushTarget(FScreen.get(), contentTarget)) return;
  {
    TTargetPop pop(FScreen.get(), true);
    FScreen->Clear(0xFF000000, false);
    const int32_t bw = bufferRect.Right - bufferRect.Left, bh = bufferRect.Bottom - bufferRect.Top;
    const int32_t iw = background ? background->Params().Width : 0, ih = background ? background->Params().Height : 0;
    // A picture with an empty side would divide by zero below. The loops go one tile past the
    // edge: height 1080 with tiles of 512 gives rows 0 to 3.
    if (background && iw > 0 && ih > 0) {
      for (int32_t j = 0; j <= (bh - 1) / ih + 1; ++j)
        for (int32_t i = 0; i <= (bw - 1) / iw + 1; ++i)
          DrawImage(background, {float(i) * iw, float(j) * ih, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0},
                    DefaultImageDrawParams);
    } else {
      TCustomTexture* behind = nullptr;
      if (FRenderingIntoEffecter && FEffecter && FEffecter->Inited)
        behind = FEffecter->GetTarget(0);
      else
        behind = FOffscreenTarget.get();
      if (behind) FScreen->DrawTexture(behind, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, base::Rect(0, 0, bw, bh));
    }
    FScreen->SetViewport(dr.Left, dr.Top, contentTarget->TextureWidth, contentTarget->TextureHeight, logical.cx,
                         logical.cy);
    if (item) Draw(item);
  }

  // Sets up and draws one mask into whichever target is current: the screen's in the direct path,
  // the shapes buffer in the other.
  auto drawEntry = [&](const TPlacedEntry& p) {
    const TMaskDrawEntry& e = *p.Entry;
    std::lock_guard<std::recursive_mutex> g(p.Texture->Lock());
    p.Texture->Tinted = e.Params.Tinted != 0;
    p.Texture->TintColor = e.Params.TintColor;
    p.Texture->BorderColor = static_cast<int32_t>(e.Params.BorderColor);
    ApplyImageDrawParams(p.Texture, e.Params);
    const base::TVector3 at{e.Position.x + FOffset.x, e.Position.y + FOffset.y, e.Position.z};
    if (base::IsRectEmpty(p.Source))
      p.Texture->Draw(at, p.Pivot, p.XAxis, p.YAxis);
    else
      p.Texture->DrawRect(at, p.Pivot, p.XAxis, p.YAxis, p.Source);
  };

  base::TRect viewport;
  GetViewportRect(viewport);
  const bool flat = placed.size() == 1 && placed[0].Entry->Position.z == 0 && placed[0].XAxis.z == 0 &&
                    placed[0].YAxis.z == 0;
  // Demands that the viewport fills the screen and one logical unit is one pixel, because only
  // then do mask and content coordinates agree without conversion.
  const bool whole = viewport.Left == FBounds.Left && viewport.Top == FBounds.Top &&
                     viewport.Right == FBounds.Right && viewport.Bottom == FBounds.Bottom &&
                     logical.cx == FScreen->Width() && logical.cy == FScreen->Height();
  if (flat && whole) {
    // One flat mask over the whole screen samples the content as its second stage.
    base::TRect t, inter;
    FScreen->GetTargetRect(t);
    const base::TRect local = base::Rect(0, 0, t.Right - t.Left, t.Bottom - t.Top);
    if (base::IntersectRect(inter, local, bufferRect)) {
      // Limits the device to the part the content buffer covers; the full viewport is put back
      // after the draw.
      FScreen->SetDeviceViewport(inter, 0, 1);
      FScreen->SetViewport(t.Left + inter.Left, t.Top + inter.Top, inter.Right - inter.Left,
                           inter.Bottom - inter.Top, FScreen->Width(), FScreen->Height());
      TMultiTexture6* texture = placed[0].Texture;
      texture->SetMask(contentTarget, {0, 0}, bufferRect);
      try {
        drawEntry(placed[0]);
      } catch (...) {
        // The texture is cached and used again, so a mask left on it would affect later draws of
        // the same picture.
        texture->SetMask(nullptr, {0, 0}, base::TRect{});
        throw;
      }
      texture->SetMask(nullptr, {0, 0}, base::TRect{});
      FScreen->SetDeviceViewport(local, 0, 1);
    }
  } else if (!placed.empty()) {
    // The shapes, overlapping ones not doubled, then the content through their alpha.
    TRenderTargetTexture* shapes = FMaskBufferShapes->Target.get();
    if (PushTarget(FScreen.get(), shapes)) {
      TTargetPop pop(FScreen.get(), true);
      FScreen->Clear(0, true);
      // With the maximum, two overlapping shapes of alpha 128 stay at 128 instead of adding up.
      // The blend mode belongs to the renderer, so it is set back to adding on the exception path
      // as well.
      if (app::T3DRenderer* r = FScreen->Renderer()) r->SetBlendOp(app::boMax);
      try {
        for (const TPlacedEntry& p : placed) drawEntry(p);
      } catch (...) {
        if (app::T3DRenderer* r = FScreen->Renderer()) r->SetBlendOp(app::boAdd);
        throw;
      }
      if (app::T3DRenderer* r = FScreen->Renderer()) r->SetBlendOp(app::boAdd);
    }
    TCustomTexture* two[2] = {shapes, contentTarget};
    // Both textures are read with the same rectangle, so each shape texel meets the content texel
    // of the same position.
    const base::TRect rects[2] = {bufferRect, bufferRect};
    const uint32_t white[4] = {0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF};
    FScreen->DrawMesh(two, 2, {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, rects, white);
  }
  base::TRect t;
  FScreen->GetTargetRect(t);
  FScreen->SetViewport(t.Left, t.Top, t.Right - t.Left, t.Bottom - t.Top, logical.cx, logical.cy);
}

// Callback for effects that take one slide at a time. The flag makes Draw stay in the effecter's
// target and DrawImageSet read what is behind from there; the guard clears it even if drawing
// throws.
void T3DDrawer::RenderEffectSlide(TDeviceDrawer* drawer, TCustomD3DEffecter*, const base::TRect&) {
  auto* d = static_cast<T3DDrawer*>(drawer);
  if (!d->FEffectSlide) return;
  struct TFlag {
    bool& F;
    ~TFlag() { F = false; }
  } flag{d->FRenderingIntoEffecter};
  d->FRenderingIntoEffecter = true;
  d->Draw(d->FEffectSlide);
}

// Callback for effects that take both slides. It leaves the flag alone, so a masked slide may
// still pass through the offscreen target.
void T3DDrawer::DrawEffectSlide(TDeviceDrawer* drawer, TCustomD3DEffecter*, const base::TRect&) {
  auto* d = static_cast<T3DDrawer*>(drawer);
  if (d->FEffectSlide) d->Draw(d->FEffectSlide);
}

// The callback receives no slide, so it is passed through FEffectSlide, which is cleared on every
// way out.
TEffController* T3DDrawer::RenderSlideForFilter(TDrawItem* slide, bool edgeCopy) {
  struct TClear {
    TDrawItem*& S;
    ~TClear() { S = nullptr; }
  } clear{FEffectSlide};
  FEffectSlide = slide;
  return FEffecter->RenderSlideForFilter(edgeCopy, &T3DDrawer::RenderEffectSlide, this);
}

void T3DDrawer::DrawTransition(TDrawItem* oldSlide, TDrawItem* newSlide, TFilterParams* transition) {
  auto* holder = dynamic_cast<TZelFilter*>(transition);
  if (!holder) {
    Draw(oldSlide);
    return;
  }
  base::TRect dr;
  GetDrawRect(dr);
  // The filter is made on the first frame of a transition and kept in the holder, so later frames
  // only move its time on.
  if (!holder->Filter) {
    // The variant is unsigned; a value above INT32_MAX would turn negative in the conversion
    // without this limit.
    const int32_t variant = static_cast<int32_t>(std::min<uint32_t>(holder->Variant, INT32_MAX));
    holder->Filter = CreateDrawFilter(FPresentationRect, holder->EffectClass, variant, holder->Duration,
                                      holder->Params, oldSlide);
    // No transition: the new slide shows.
    if (!holder->Filter) {
      Draw(newSlide);
      return;
    }
    holder->Filter->DeviceRect = dr;
  }
  TDrawFilter* filter = holder->Filter;
  filter->SetTime(holder->Time);
  const double t = holder->Time;
  // The transition covers times from 0 up to but not including its duration. Outside that, or
  // without a working effecter, the new slide is shown plain.
  if (t < 0 || t >= filter->Duration || !FEffecter || !FEffecter->Inited) {
    Draw(newSlide);
    return;
  }
  const double p = filter->Progress();
  if (auto* effect = dynamic_cast<TSlideEffFilter*>(filter)) {
    // Lifted while the slides are rendered, so that masked ones can use the offscreen target. That
    // may overwrite what the unsharp pass had there, which is harmless because the current target
    // is cleared before the effect is drawn.
    const bool unsharp = FUnsharpActive;
    FUnsharpActive = false;
    {
      struct TRestore {
        T3DDrawer* D;
        bool Unsharp;
        ~TRestore() {
          D->FEffectSlide = nullptr;
          D->FUnsharpActive = Unsharp;
        }
      } restore{this, unsharp};
      FEffectSlide = oldSlide;
      FEffecter->RenderSlide(filter->EdgeCopy, &T3DDrawer::DrawEffectSlide, this);
      // Puts the old slide's image aside so that rendering the new one does not replace it. The
      // second swap restores the order, also when the new slide throws.
      FEffecter->SwapTargets();
      FEffectSlide = newSlide;
      try {
        FEffecter->RenderSlide(filter->EdgeCopy, &T3DDrawer::DrawEffectSlide, this);
      } catch (...) {
        FEffecter->SwapTargets();
        throw;
      }
      FEffecter->SwapTargets();
    }
    effect->SetProgress(p);
    FScreen->Clear(0xFF000000, false);
    effect->AttachTargets(FEffecter.get());
    try {
      // Shifts the effect's own drawing to the corner of the draw rectangle. Offset and attached
      // targets are undone on both exits, since they would otherwise affect the next draw.
      SetOffset(float(dr.Left), float(dr.Top));
      if (effect->EffectSlide) Draw(effect->EffectSlide);
    } catch (...) {
      SetOffset(0, 0);
      effect->DetachTargets();
      throw;
    }
    SetOffset(0, 0);
    effect->DetachTargets();
    return;
  }
  // Renders a slide into the effecter and lets the filter draw the result onto the current target.
  auto through = [&](TDrawItem* slide) { filter->Draw(RenderSlideForFilter(slide, filter->EdgeCopy)); };
  if (dynamic_cast<TOverturnEffect*>(filter)) {
    // One slide is visible at a time and they change at the middle: progress 0.3 shows the old one
    // and 0.7 the new one. Reverse exchanges them.
    through((p >= 0.5) != filter->Reverse ? newSlide : oldSlide);
  } else if (dynamic_cast<TTwoSlidesEffect*>(filter)) {
    // Both slides are drawn and the later one lies on top. Unreversed at progress 0.3, the new
    // slide goes first and the old one covers it; from 0.5 on the order turns round.
    const bool newFirst = (p < 0.5) != filter->Reverse;
    through(newFirst ? newSlide : oldSlide);
    through(newFirst ? oldSlide : newSlide);
  } else if (auto* push = dynamic_cast<TPushFilter*>(filter); push && !filter->Reverse) {
    // The old slide is drawn directly at the push offset while the new one goes through the
    // filter. A reversed push takes the next branch instead.
    const base::TPointF o = push->GetOffset(dr);
    SetOffset(o.x, o.y);
    try {
      Draw(oldSlide);
    } catch (...) {
      SetOffset(0, 0);
      throw;
    }
    SetOffset(0, 0);
    through(newSlide);
  } else if (filter->Reverse) {
    // The slide that goes through the filter must be drawn last, over the plain one: the old slide
    // when reversed, otherwise the new one.
    Draw(newSlide);
    through(oldSlide);
  } else {
    Draw(oldSlide);
    through(newSlide);
  }
}

// May be called again without making a second lock. The test itself is unguarded, so call it
// before other threads use a drawer.
void DrawManager3D2Init() {
  if (!gDrawerMutex) base::CreateLockHandle(gDrawerMutex);
}

void DrawManager3D2Done() {}

}  // namespace zel::render
