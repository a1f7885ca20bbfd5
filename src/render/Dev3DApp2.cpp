/*
 * Draws coloured and textured triangles for a screen through an abstract renderer, and brings
 * device objects back after the device, window or display mode changes. A frame goes through
 * BeginScene, which renews the renderer if needed, then the draw methods, then EndScene, which may
 * present. Draw methods hand screen-space points to the shared vertex buffer, which turns them
 * into clip space in ordinary memory and sends them to the renderer when it is unlocked. Textures
 * and the vertex list are made on demand and dropped by OnDeviceGone callbacks, so pointers are
 * tested again after calls that may lose the device.
 */
#include "render/Dev3DApp2.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>

#include <malloc.h>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "app/qzScreen.h"
#include "base/SysLock.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "imaging/SysBilinearUtils.h"
#include "imaging/kxBitmap.h"
#include "render/DXDev3D.h"

namespace zel::render {
namespace {

// Dev3DApp2Init has to make this lock before Get3DEngine enters it. It guards gEngine.
base::TLockHandle gEngineLock = nullptr;
base::TOwned<app::T3DEngine> gEngine;

// Free memory the process keeps at the top of its heap.
constexpr int kHeapTrimThreshold = 64 << 20;

// Every change of a texture's or a vertex list's device object happens under
// the device mutex (re-entrant), which is taken before the screen's resource
// lock.
using TDeviceGuard = TDeviceLock;

void Log(const std::u16string& text) { base::GetLog().WriteLine(text); }

TRect FromWin(const platform::RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }

// Gives 0 for rectangles that do not meet. The product is taken in 64 bits, so large rectangles do
// not overflow it.
int64_t OverlapArea(const TRect& a, const TRect& b) {
  TRect r;
  if (!base::IntersectRect(r, a, b)) return 0;
  return int64_t(r.Right - r.Left) * int64_t(r.Bottom - r.Top);
}

// Maps source pixel (u, v) to screen space so that the pivot lands on the origin. With pivot.x 10
// and an x axis of (2, 0, 0), u = 15 lies 10 pixels right of the origin.
TVector3 Placed(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, double u, double v) {
  double du = u - pivot.x, dv = v - pivot.y;
  return {float(origin.x + du * xAxis.x + dv * yAxis.x), float(origin.y + du * xAxis.y + dv * yAxis.y),
          float(origin.z + du * xAxis.z + dv * yAxis.z)};
}

// Double-precision vectors for the plane and determinant arithmetic, where single precision would
// lose too much in the differences.
struct TD3 {
  double x, y, z;
};
TD3 D(TVector3 v) { return {v.x, v.y, v.z}; }
TD3 Sub(TD3 a, TD3 b) { return {a.x - b.x, a.y - b.y, a.z - b.z}; }
double Dot(TD3 a, TD3 b) { return a.x * b.x + a.y * b.y + a.z * b.z; }
TD3 Cross(TD3 a, TD3 b) { return {a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x}; }
// The triple product a · (b × c), which is zero when the three vectors lie in one plane.
// DrawPolygon3D solves for source coordinates with it.
double Det(TD3 a, TD3 b, TD3 c) { return Dot(a, Cross(b, c)); }

// Screen-space vectors of the fringe.
struct TV2 {
  double x = 0, y = 0;
};
double Len2(TV2 v) { return v.x * v.x + v.y * v.y; }

// True when either edge is at most 0.1 pixel long (0.01 squared), or when the cosine between them
// exceeds 0.9, which means they run within about 26 degrees of the same direction. The length test
// comes first and keeps the division away from zero.
bool DegeneratePair(TV2 a, TV2 b) {
  double la = Len2(a), lb = Len2(b);
  if (la <= 0.01 || lb <= 0.01) return true;
  return (a.x * b.x + a.y * b.y) / std::sqrt(la * lb) > 0.9;
}

// The default ring colour keeps red, green and blue and sets alpha to 0, so a fringe fades out
// without shifting in colour: 0xFF336699 becomes 0x00336699.
uint32_t ClearAlpha(uint32_t color) { return color & 0x00FFFFFFu; }

// The 18 triangles of the fringe mesh.
constexpr int kFringeTriangles[18][3] = {
    {4, 0, 5},   {5, 0, 1},   {5, 1, 6},   {6, 1, 2},   {6, 2, 3},    {3, 6, 7},
    {8, 4, 9},   {9, 4, 5},   {9, 5, 10},  {10, 5, 6},  {10, 6, 11},  {11, 6, 7},
    {12, 8, 9},  {9, 12, 13}, {13, 9, 14}, {14, 9, 10}, {14, 10, 15}, {15, 10, 11},
};

}  // namespace

// Makes the engine on the first call and tries again on later calls while there is none, so the
// result can be nil. The caller does not own the pointer, which is good until Dev3DApp2Done.
app::T3DEngine* Get3DEngine() {
  base::EnterLock(gEngineLock);
  if (!gEngine && app::Engine3DCreator) gEngine = app::Engine3DCreator();
  app::T3DEngine* engine = gEngine.get();
  base::LeaveLock(gEngineLock);
  return engine;
}

// ---- free functions

TTextureSize TextureSizeFor(int32_t n) {
  // The upper bound is the largest power of two an int32_t holds; beyond it the doubling below
  // would overflow.
  if (n <= 0 || n > (1 << 30)) return {};
  // The smallest size is 32, so 20 gives 32, and 100 goes through 32 and 64 to 128 with an inverse
  // of 1/128.
  int32_t s = 32;
  while (s < n) s <<= 1;
  return {s, 1.0 / s};
}

// Averages each 2 by 2 block channel by channel and rounds down: 1, 2, 2, 2 sum to 7 and give 1.
// Both source rows must hold 2 * width pixels.
void HalveRow32Plain(uint32_t* dest, const uint32_t* row0, const uint32_t* row1, int32_t width) {
  for (int32_t x = 0; x < width; ++x) {
    uint32_t a = row0[2 * x], b = row0[2 * x + 1], c = row1[2 * x], d = row1[2 * x + 1];
    uint32_t out = 0;
    for (int s = 0; s < 32; s += 8) {
      uint32_t sum = ((a >> s) & 0xFF) + ((b >> s) & 0xFF) + ((c >> s) & 0xFF) + ((d >> s) & 0xFF);
      out |= (sum >> 2) << s;
    }
    dest[x] = out;
  }
}

// Gives the same pixels as HalveRow32Plain, four at a time where SSE2 is there. Any change to the
// rounding has to be made in both.
void HalveRow32(uint32_t* dest, const uint32_t* row0, const uint32_t* row1, int32_t width) {
  int32_t x = 0;
#if defined(__SSE2__)
  const __m128i zero = _mm_setzero_si128();
  // Four results a step: eight source pixels of each row, summed in 16 bits.
  for (; x + 4 <= width; x += 4) {
    // Unaligned loads and stores are used because the row pointers come with no promise of
    // alignment.
    __m128i a0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 2 * x));
    __m128i a1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row0 + 2 * x + 4));
    __m128i b0 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 2 * x));
    __m128i b1 = _mm_loadu_si128(reinterpret_cast<const __m128i*>(row1 + 2 * x + 4));
    // Vertical sums: pixels 0 1 | 2 3 of each half.
    __m128i v0 = _mm_add_epi16(_mm_unpacklo_epi8(a0, zero), _mm_unpacklo_epi8(b0, zero));
    __m128i v1 = _mm_add_epi16(_mm_unpackhi_epi8(a0, zero), _mm_unpackhi_epi8(b0, zero));
    __m128i v2 = _mm_add_epi16(_mm_unpacklo_epi8(a1, zero), _mm_unpacklo_epi8(b1, zero));
    __m128i v3 = _mm_add_epi16(_mm_unpackhi_epi8(a1, zero), _mm_unpackhi_epi8(b1, zero));
    // Horizontal pairs: the low 64 bits of each sum hold one result.
    __m128i h0 = _mm_add_epi16(v0, _mm_srli_si128(v0, 8));
    __m128i h1 = _mm_add_epi16(v1, _mm_srli_si128(v1, 8));
    __m128i h2 = _mm_add_epi16(v2, _mm_srli_si128(v2, 8));
    __m128i h3 = _mm_add_epi16(v3, _mm_srli_si128(v3, 8));
    // Four channel values add up to at most 1020, which fits 16 bits. After the shift none exceeds
    // 255, so the saturating pack leaves the values as they are.
    __m128i lo = _mm_srli_epi16(_mm_unpacklo_epi64(h0, h1), 2);
    __m128i hi = _mm_srli_epi16(_mm_unpacklo_epi64(h2, h3), 2);
    _mm_storeu_si128(reinterpret_cast<__m128i*>(dest + x), _mm_packus_epi16(lo, hi));
  }
#endif
  // Does the last zero to three pixels after the SSE2 loop, or the whole row without SSE2.
  HalveRow32Plain(dest + x, row0 + 2 * x, row1 + 2 * x, width - x);
}

// Scales the larger bitmap into the smaller one, by block averaging at exactly two to one and by
// bilinear resizing at other ratios. Both must be A8R8G8B8.
void HalveBitmap32(imaging::TSysBitmap* larger, imaging::TSysBitmap* smaller) {
  base::Assert(larger && larger->PixelFormat == imaging::PixelFormatA8R8G8B8, "HalveBitmap32: larger not A8R8G8B8");
  base::Assert(smaller && smaller->PixelFormat == imaging::PixelFormatA8R8G8B8,
               "HalveBitmap32: smaller not A8R8G8B8");
  // Odd sizes, or a side that stays at one pixel while the other still halves, miss this test: 5
  // by 4 over 2 by 2 goes to the bilinear resize.
  if (larger->Width == 2 * smaller->Width && larger->Height == 2 * smaller->Height) {
    for (int32_t y = 0; y < smaller->Height; ++y)
      HalveRow32(smaller->Row32(y), larger->Row32(2 * y), larger->Row32(2 * y + 1), smaller->Width);
    return;
  }
  if (smaller->Width <= 0 || smaller->Height <= 0 || larger->Width <= 0 || larger->Height <= 0) return;
  imaging::BilinearResize32(imaging::GetBitmapParams(smaller), imaging::GetBitmapParams(larger));
}

// Picks the monitor that shares the largest area with the rectangle; on a tie the earlier one
// stays.
TRect MonitorRectForRect(const TRect& rect) {
  app::TScreen& screen = app::Screen();
  TRect best;
  // Starting below zero lets the first monitor win even when the rectangle overlaps none of them.
  // With no monitors the default rectangle is returned.
  int64_t bestArea = -1;
  for (int i = 0; i < screen.MonitorCount(); ++i) {
    platform::RECT r{};
    screen.GetMonitor(i)->GetBoundsRect(r);
    TRect m = FromWin(r);
    int64_t area = OverlapArea(rect, m);
    if (area > bestArea) {
      bestArea = area;
      best = m;
    }
  }
  return best;
}

void IdentityMatrix4(app::T3DMatrix& matrix) {
  matrix = app::T3DMatrix{};
  for (int i = 0; i < 4; ++i) matrix.M[i][i] = 1;
}

// ---- vertex buffer

TVertexBuffer::TVertexBuffer(T3DScreen* screen) : Screen(screen) {
  // Being on the screen's resource list lets ReleaseResources reach this buffer, and lets a screen
  // that goes first clear the pointer.
  if (Screen) Screen->AddResource(this);
}

void TVertexBuffer::Dispose() {
  Release();
  if (Screen) Screen->RemoveResource(this);
  Screen = nullptr;
  base::TObj::Dispose();
}

// Serves also as the list's OnDeviceGone callback, so it can run in the middle of a renderer call.
// Triangles not yet drawn are dropped, but Capacity and TextureSets stay, and the next Lock uses
// them to make a list of the same size.
void TVertexBuffer::Release() {
  TDeviceGuard guard;
  List.reset();
  Textures.clear();
  Triangles.clear();
  Triangles.shrink_to_fit();
  Limit = 0;
  Count = 0;
}

// Draws what is pending, then makes sure of a list for that many triangles and coordinate sets.
// Without a ready renderer, or if making it fails, List stays nil and AddTriangle takes nothing.
void TVertexBuffer::Allocate(int32_t triangles, int32_t textureSets) {
  Unlock();
  // A list that is large enough is kept and merely limited: with a capacity of 1024, a request for
  // 32 sets Limit to 32 and costs no device work.
  if (List && Capacity >= triangles && TextureSets >= textureSets) {
    Limit = triangles;
    return;
  }
  TDeviceGuard guard;
  List.reset();
  Capacity = Limit = triangles;
  TextureSets = textureSets;
  if (Screen && Screen->IsReady() && triangles > 0) {
    // Triangles do not share vertices, hence three for each.
    List = Screen->Renderer()->CreateVertexList(3 * triangles, app::vfDiffuse, textureSets);
    if (List) List->OnDeviceGone = app::OwnerCallbackOf<&TVertexBuffer::Release>(this);
  }
}

// Starts a batch over these textures. Both branches go through Unlock first, so triangles still
// pending are drawn with their old textures before Textures is replaced below.
void TVertexBuffer::Lock(std::span<TCustomTexture* const> textures) {
  base::Assert(textures.size() <= size_t(kMaxBatchStages), "TVertexBuffer.Lock: too many textures");
  int32_t k = static_cast<int32_t>(textures.size());
  if (List && TextureSets >= k) {
    Unlock();
  } else {
    // A list with too few coordinate sets for the batch is made again.
    int32_t limit = Limit > 0 ? Limit : 0;
    Allocate(Capacity > 0 ? Capacity : 1024, std::max(k, TextureSets));
    // Allocate has just set Limit to the full capacity; a smaller limit from before is put back.
    if (limit > 0 && limit < Capacity) Limit = limit;
  }
  if (Limit <= 0) Limit = Capacity;
  // Sized by Capacity and not by Limit, and needed again after Release, which empties the vector.
  Triangles.resize(size_t(Capacity) * 3);
  Textures.assign(textures.begin(), textures.end());
}

// Appends a triangle in screen coordinates to the batch in memory; nothing reaches the device
// until Unlock. Texture coordinates come in source pixels and are scaled by the texture of their
// stage.
void TVertexBuffer::AddTriangle(const TVector3 (&points)[3], const TStageCoords (&coords)[3],
                                const uint32_t (&colors)[3], int32_t stages) {
  // Without a device triangles are dropped quietly, so drawing code need not test for a lost
  // device before each call.
  if (!List || !Screen || !Screen->IsReady()) return;
  base::Assert(stages >= 0 && stages <= kMaxBatchStages, "TVertexBuffer.AddTriangle: stage count");
  base::Assert(size_t(stages) <= Textures.size(), "TVertexBuffer.AddTriangle: more stages than textures");
  if (Count >= Limit) {
    // A batch over several textures is not split, so its caller has to stay within Limit.
    base::Assert(Textures.size() <= 1, "TVertexBuffer.AddTriangle: batch full");
    // A one-texture batch goes on in a new batch over the same texture.
    std::vector<TCustomTexture*> keep = Textures;
    bool mesh = MeshMode;
    // Drawing may lose the device, and Release then empties Textures; that is why the copies taken
    // above are put back afterwards.
    Unlock();
    Textures = keep;
    MeshMode = mesh;
  }
  // Triangles is empty if the Unlock above lost the device. Without this test the writes below
  // would run past its end.
  if (size_t(Count + 1) * 3 > Triangles.size()) return;
  for (int i = 0; i < 3; ++i) {
    app::T3DVertex& v = Triangles[size_t(Count) * 3 + size_t(i)];
    TVector3 clip = Screen->ScreenToClip(points[i]);
    v.X = clip.x;
    v.Y = clip.y;
    v.Z = clip.z;
    for (int32_t s = 0; s < stages; ++s) {
      TPointF t = Textures[size_t(s)]->ScaleTexCoord(coords[i].Stage[s]);
      v.Tex[s] = {t.x, t.y};
    }
    // The records are reused from batch to batch, so the first coordinate set is overwritten here
    // instead of keeping older values.
    if (stages == 0) v.Tex[0] = {clip.x, clip.y};
    v.Diffuse = colors[i];
  }
  ++Count;
}

// Draws the pending triangles and ends the batch. With nothing pending it does nothing, so Lock
// and Allocate can call it freely.
void TVertexBuffer::Unlock() {
  int32_t count = Count;
  // Cleared before anything can fail or call back, so that a batch is drawn once or dropped, but
  // not drawn again by a later Unlock.
  Count = 0;
  if (!List || !Screen || !Screen->IsReady() || count <= 0) return;
  app::T3DRenderer* renderer = Screen->Renderer();
  std::vector<app::T3DTexture*> device;
  device.reserve(Textures.size());
  for (TCustomTexture* t : Textures) {
    app::T3DTexture* d = t ? t->GetTexture() : nullptr;
    // A texture that has none (its screen lost its renderer, or it could not
    // be made) drops the batch.
    if (!d) return;
    // Clamping keeps linear filtering at a border from mixing in the opposite edge. These states
    // are set for each batch because the texture's flags may have changed since the last one.
    d->SetAddressMode(app::amClamp, app::amClamp);
    d->SetFilter(t->PointFilter ? app::tfPoint : app::tfLinear);
    d->SetAnisotropic(t->Mipmapped);
    d->SetMipLodBias(t->MipLodBias);
    device.push_back(d);
  }
  // Making a texture may have lost the device, and the list with it.
  if (!List || Screen->Renderer() != renderer || !renderer) return;
  if (!List->Write(0, Triangles, count * 3, 0) || !List->SetPrimitive(0, count, app::ptTriangleList)) return;
  // The order of the cases matters. MeshMode is tested before the texture count, so a mesh with
  // one or three textures still gets its vertex colours. Outside it a single texture takes only
  // the vertex alpha, and several textures take neither.
  uint32_t flags;
  if (device.empty())
    flags = app::dfVertexColor | app::dfVertexAlpha;
  else if (MeshMode)
    flags = app::dfTextures | app::dfVertexColor | app::dfVertexAlpha;
  else if (device.size() == 1)
    flags = app::dfTextures | app::dfVertexAlpha;
  else
    flags = app::dfTextures;
  // The last use of the list here: a lost device frees it.
  renderer->Draw(device, flags, List.get(), static_cast<int32_t>(device.size()));
}

// ---- custom textures

TCustomTexture::TCustomTexture(T3DScreen* screen) : Screen(screen) {
  if (Screen) Screen->AddResource(this);
}

// Releases while Screen is still set, because DropTexture needs it to leave the preload queue.
// After RemoveResource the screen holds no pointer to this texture.
void TCustomTexture::Dispose() {
  Release();
  if (Screen) Screen->RemoveResource(this);
  Screen = nullptr;
  base::TObj::Dispose();
}

// Runs under the device mutex, which PreLoadQueued also holds, so the queue is not being worked on
// while the texture goes. Sizes and kind stay, and GetTexture can make the texture again from
// them.
void TCustomTexture::DropTexture() {
  TDeviceGuard guard;
  if (Screen) Screen->DequeuePreLoad(this);
  Texture.reset();
  Companion.reset();
}

void TCustomTexture::Release() { DropTexture(); }

// Makes the device texture on first use or after a loss, and fills it at once for the two kinds
// tested at the end. Returns nil when no size is set, the screen is gone or its renderer is not
// ready.
app::T3DTexture* TCustomTexture::GetTexture() {
  if (Texture) return Texture.get();
  if (TextureWidth <= 0 || TextureHeight <= 0 || !Screen) return nullptr;
  {
    // The loader makes textures while the engine may lose the renderer.
    TDeviceGuard guard;
    // Another thread may have made the texture while this one waited for the mutex.
    if (Texture) return Texture.get();
    if (!Screen->IsReady()) return nullptr;
    app::T3DRenderer* renderer = Screen->Renderer();
    base::TOwned<app::T3DTexture> t = renderer->CreateTexture(Kind, TextureWidth, TextureHeight, Mipmapped);
    if (!t) return nullptr;
    // A lost device comes back through Release and clears Texture, so the next call here makes a
    // new one.
    t->OnDeviceGone = app::OwnerCallbackOf<&TCustomTexture::Release>(this);
    Texture = std::move(t);
  }
  if (Kind == app::tk32Alpha || Kind == app::tkLuminance) Upload();
  // Read again from the member: the mutex was let go before the upload, and a Release may have
  // cleared Texture since.
  return Texture.get();
}

// An unchanged size keeps the texture and its pixels. Otherwise the texture is dropped and the
// padded size worked out: content of 640 by 360 gets a texture of 1024 by 512.
void TCustomTexture::SetSize(int32_t width, int32_t height) {
  if (width == ContentWidth && height == ContentHeight) return;
  Release();
  ContentWidth = width;
  ContentHeight = height;
  TTextureSize w = TextureSizeFor(width), h = TextureSizeFor(height);
  TextureWidth = w.Size;
  TextureHeight = h.Size;
  InvWidth = w.Inverse;
  InvHeight = h.Inverse;
}

// Once the flag has been on, further switches keep the texture and change just the flag.
// MipmappedEver must be tested before it is updated, or the first switch would not drop the
// texture made without a chain.
void TCustomTexture::SetMipmaps(bool flag) {
  if (Mipmapped == flag) return;
  // A texture made without a mip chain is made again with one.
  if (!MipmappedEver) Release();
  MipmappedEver = MipmappedEver || flag;
  Mipmapped = flag;
}

// The kind goes into CreateTexture, so an existing texture cannot change it and is dropped, even
// when the same kind is set again.
void TCustomTexture::SetKind(uint8_t kind) {
  Release();
  Kind = kind;
}

// Locks for writing and does not make a missing texture; nil means no texture, no such level or a
// failed lock.
imaging::TRefBitmap* TCustomTexture::LockLevel(int32_t level, const TRect& rect) {
  if (!Texture) return nullptr;
  app::T3DSurface* surface = Texture->GetSurfaceLevel(level);
  return surface ? surface->Lock(rect, false) : nullptr;
}

// Fills level 0 through FillLevel0 and derives the smaller levels from it, one from the next
// larger.
void TCustomTexture::Upload() {
  // Held for the whole upload, so that a lost device cannot free the texture
  // under it.
  TDeviceGuard guard;
  if (!Texture) return;
  int32_t levels = Texture->GetLevelCount();
  const int32_t w = ContentWidth, h = ContentHeight;
  std::vector<std::pair<app::T3DSurface*, imaging::TRefBitmap*>> locked(size_t(std::max(levels, 0)));
  // The limit of 31 keeps the shifts below the width of an int32_t.
  for (int32_t i = 0; i < levels && i < 31; ++i) {
    // The bounds keep at least one pixel each way once a shift reaches zero: a width of 5 at level
    // 3 gives 0 and is raised to 1.
    TRect r = base::Rect(0, std::min(h - (h >> i), h - 1), std::max(w >> i, 1), h);
    TRect clipped;
    if (!base::IntersectRect(clipped, r, base::Rect(0, 0, TextureWidth, TextureHeight))) continue;
    // Turns the rows upside down within the texture. At level 0, 100 rows of content in a texture
    // of 128 rows lock rows 28 to 128.
    TRect flipped = base::Rect(clipped.Left, TextureHeight - clipped.Bottom, clipped.Right, TextureHeight - clipped.Top);
    app::T3DSurface* surface = Texture->GetSurfaceLevel(i);
    imaging::TRefBitmap* bitmap = surface ? surface->Lock(flipped, false) : nullptr;
    // A level that cannot be locked is left as it is.
    if (!bitmap) continue;
    locked[size_t(i)] = {surface, bitmap};
    // A smaller level reads the bitmap of the level above, and is not filled when that one could
    // not be locked.
    if (i == 0)
      FillLevel0(bitmap);
    else if (imaging::TRefBitmap* above = locked[size_t(i) - 1].second)
      HalveBitmap32(above, bitmap);
  }
  // Unlocking waits until the loop is done, because each locked level may be the source of the
  // next.
  for (auto& [surface, bitmap] : locked)
    if (bitmap) surface->Unlock(bitmap);
}

// Does nothing until GetTexture has made the texture; it does not make one itself.
void TCustomTexture::PreLoad() {
  if (!Texture) return;
  Texture->PreLoad();
  // Off the drawing thread the renderer takes the pixels at a scene start.
  if (Screen && !Screen->OnSceneThread()) Screen->QueuePreLoad(this);
}

// ---- messenger

void TDeviceKilledMessenger::Dispose() {
  // Tells the screen that its draw device is letting go of the messenger. The screen clears this
  // pointer before it frees the messenger itself, and so is not called back then.
  if (Screen) Screen->DeviceKilled(this);
  Screen = nullptr;
  base::TObj::Dispose();
}

// ---- screen

T3DScreen::T3DScreen(TScreenEvent onReady, TScreenEvent onLost) : FOnReady(onReady), FOnLost(onLost) {
  FVertexBuffer = base::MakeOwned<TVertexBuffer>(this);
}

void T3DScreen::Dispose() {
  // The order matters: detach from the device, clear the back pointer, then free. With Screen
  // still set, the messenger's Dispose would call DeviceKilled on a screen being torn down.
  if (FMessenger) {
    if (FDevice) FDevice->Detach(FMessenger);
    FMessenger->Screen = nullptr;
    base::TObj::Free(FMessenger);
    FMessenger = nullptr;
  }
  FDevice = nullptr;
  {
    TDeviceGuard guard;
    // Reset directly, because ReleaseRenderer would report the loss through FOnLost.
    FRenderer.reset();
  }
  FVertexBuffer.reset();
  FTargets.clear();
  std::vector<base::TObj*> left;
  {
    TDeviceGuard guard;
    std::lock_guard<std::recursive_mutex> g(FResourceLock);
    // Textures may outlive the screen. Taking the whole list at once and cutting their link to the
    // screen keeps them from calling into it later.
    left.swap(FResources);
    FPreLoadQueue.clear();
    for (base::TObj* o : left) {
      if (auto* t = dynamic_cast<TCustomTexture*>(o)) t->DetachScreen();
      else if (auto* b = dynamic_cast<TVertexBuffer*>(o)) b->Screen = nullptr;
    }
  }
  base::TObj::Dispose();
}

void T3DScreen::AddResource(base::TObj* resource) {
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  FResources.push_back(resource);
}

// Clears the preload queue as well, so PreLoadQueued does not meet a freed texture.
void T3DScreen::RemoveResource(base::TObj* resource) {
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  FResources.erase(std::remove(FResources.begin(), FResources.end(), resource), FResources.end());
  FPreLoadQueue.erase(std::remove(FPreLoadQueue.begin(), FPreLoadQueue.end(), resource), FPreLoadQueue.end());
}

// The queue holds bare pointers, each at most once. DequeuePreLoad and RemoveResource take them
// out before the texture goes.
void T3DScreen::QueuePreLoad(TCustomTexture* texture) {
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  if (std::find(FPreLoadQueue.begin(), FPreLoadQueue.end(), texture) == FPreLoadQueue.end())
    FPreLoadQueue.push_back(texture);
}

void T3DScreen::DequeuePreLoad(TCustomTexture* texture) {
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  FPreLoadQueue.erase(std::remove(FPreLoadQueue.begin(), FPreLoadQueue.end(), texture), FPreLoadQueue.end());
}

size_t T3DScreen::PreLoadQueueSize() {
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  return FPreLoadQueue.size();
}

// Hands queued textures to the renderer in order until the time is used up; the rest wait for the
// next scene.
void T3DScreen::PreLoadQueued(uint32_t budgetMs) {
  auto start = std::chrono::steady_clock::now();
  auto budget = std::chrono::milliseconds(budgetMs);
  TDeviceGuard guard;
  std::lock_guard<std::recursive_mutex> g(FResourceLock);
  // The time is checked before a texture and not during it, so a slow one may run over. A budget
  // of 0 does none.
  while (!FPreLoadQueue.empty() && std::chrono::steady_clock::now() - start < budget) {
    TCustomTexture* t = FPreLoadQueue.front();
    FPreLoadQueue.pop_front();
    if (t->Texture) t->Texture->PreLoad();
  }
}

// EndScene puts back the empty thread id, so outside a scene this is false for any running thread.
bool T3DScreen::OnSceneThread() const { return FSceneThread.load() == std::this_thread::get_id(); }

// Full screen takes the whole monitor that holds most of the window, and windowed takes the
// device's own bounds. Without a device the rectangle is left untouched.
bool T3DScreen::TakeRect(app::TDrawDevice* device, TRect& rect) {
  if (!device) return false;
  if (device->GetFlag() != 0) {
    platform::RECT r;
    device->GetScreenRect(r);
    rect = MonitorRectForRect(FromWin(r));
  } else {
    rect = FromWin(device->GetBounds());
  }
  return true;
}

// Binds the screen to a draw device and makes a renderer for it at once. The same device with the
// same mode and rectangle is left alone.
void T3DScreen::AssignDevice(app::TDrawDevice* device) {
  base::Assert(device != nullptr, "DrawDevice=nil");
  TRect rect;
  TakeRect(device, rect);
  base::GetLog().WriteRect(u"T3DScreen.AssignDevice, bounds= ", rect, u"");
  bool fullScreen = device->GetFlag() != 0;
  if (device == FDevice && fullScreen == FFullScreen && rect == FScreenRect) {
    Log(u"T3DScreen.AssignDevice, Exit By Same FullScreen Or Same Windowed");
    return;
  }
  bool changed = device != FDevice || fullScreen != FFullScreen;
  if (device != FDevice) {
    // One messenger serves the screen for as long as it lives, and moves from the old device to
    // the new one. It is made anew after a device has taken it along.
    if (!FMessenger)
      FMessenger = new TDeviceKilledMessenger(this);
    else if (FDevice)
      FDevice->Detach(FMessenger);
    device->Attach(FMessenger);
  }
  // A new device or a switch of full screen drops textures and vertex lists. A changed rectangle
  // alone gives just a new renderer.
  if (changed) ReleaseResources();
  FScreenRect = rect;
  FDevice = device;
  FFullScreen = fullScreen;
  FWindow = platform::HandleValue(device->Window());
  CreateRenderer();
}

// The messenger is already being disposed of, so it is forgotten here and not freed. One that is
// no longer the screen's own is ignored.
void T3DScreen::DeviceKilled(TDeviceKilledMessenger* messenger) {
  if (messenger != FMessenger) return;
  FMessenger = nullptr;
  FDevice = nullptr;
}

// On failure FRenderer stays nil, and the next BeginScene tries again. Success may still mean a
// pending renderer, which IsReady tells apart.
void T3DScreen::CreateRenderer() {
  ReleaseRenderer();
  if (!FDevice) {
    Log(u"No window to draw");
    return;
  }
  app::T3DEngine* engine = Get3DEngine();
  if (!engine || !engine->CheckDevice()) {
    Log(u"Can't init");
    return;
  }
  platform::RECT sr;
  FDevice->GetScreenRect(sr);
  FAdapter = engine->GetAdapterForRect(FromWin(sr));
  app::TDisplayMode mode;
  if (!engine->GetAdapterMode(mode, FAdapter)) {
    Log(u"Can't GetDisplayMode");
    return;
  }
  mode.Adapter = FAdapter;
  // The main thread may finish (or give up) a pending renderer at once: its
  // owner is set under the device mutex.
  TDeviceGuard guard;
  FRenderer = engine->CreateRenderer(FDevice, mode);
  if (FRenderer) FRenderer->OnDeviceGone = app::OwnerCallbackOf<&T3DScreen::ReleaseRenderer>(this);
}

// Also the renderer's OnDeviceGone callback, so FRenderer can become nil inside nearly any
// renderer call; callers have to test it afterwards.
void T3DScreen::ReleaseRenderer() {
  bool had;
  {
    TDeviceGuard guard;
    // Moved out first, so that a call back into this method while the renderer is freed finds none
    // and does not report the loss twice.
    base::TOwned<app::T3DRenderer> renderer = std::move(FRenderer);
    had = renderer != nullptr;
    renderer.reset();
  }
  FWasReady = false;
  // Nothing was lost when there was no renderer (a device that cannot draw
  // yet would report a loss on every frame).
  if (had && FOnLost) FOnLost(this);
  // The entries point at surfaces they do not own. BeginScene starts the stack again with the new
  // back buffer.
  FTargets.clear();
  FTargetOffsetX = FTargetOffsetY = 0;
}

// Drops the device objects but leaves the resources registered, so they can be made again on the
// next renderer.
void T3DScreen::ReleaseResources() {
  TDeviceGuard guard;
  std::vector<base::TObj*> resources;
  {
    std::lock_guard<std::recursive_mutex> g(FResourceLock);
    // Copied so that the resource lock is not held while the resources release; the device mutex
    // stays held throughout.
    resources = FResources;
  }
  for (base::TObj* o : resources) {
    if (auto* b = dynamic_cast<TVertexBuffer*>(o)) b->Release();
    else if (auto* t = dynamic_cast<TCustomTexture*>(o)) t->Release();
  }
}

bool T3DScreen::IsReady() const { return FRenderer && FRenderer->LastError != app::e3dPending; }

// Follows changes of the draw device, gets a renderer if there is none, and opens the scene. False
// means there is nothing to draw on in this frame; a pending renderer is simply asked about again
// in the next one.
bool T3DScreen::BeginScene() {
  if (FDevice) {
    TRect rect;
    TakeRect(FDevice, rect);
    bool fullScreen = FDevice->GetFlag() != 0;
    uintptr_t window = platform::HandleValue(FDevice->Window());
    if (!(rect == FScreenRect) || window != FWindow || fullScreen != FFullScreen) {
      base::GetLog().WriteRect(u"T3DScreen.BeginScene, R= ", rect, u"");
      if (fullScreen != FFullScreen) ReleaseResources();
      // True only when a windowed screen stays windowed, and for the span that includes the
      // FOnLost call and the making of the new renderer. It has to be worked out before
      // FFullScreen is overwritten.
      FTexturesSurvive = !fullScreen && !FFullScreen;
      FScreenRect = rect;
      FFullScreen = fullScreen;
      FWindow = window;
      ReleaseRenderer();
    }
  }
  if (!FRenderer) {
    Log(u"T3DScreen.BeginScene, Renderer=nil");
    CreateRenderer();
  }
  FTexturesSurvive = false;
  bool ready = IsReady();
  // FOnReady fires on the change from not ready to ready, so once for a renderer and not once a
  // frame.
  if (ready && !FWasReady) {
    FWasReady = true;
    if (FOnReady) FOnReady(this);
    // The handler may itself have lost the renderer.
    ready = IsReady();
  }
  FWasReady = ready;
  if (!ready) return false;
  FRenderer->SetDoubleSided(true);
  // A lost device runs ReleaseRenderer inside the call above. The same test follows the other
  // renderer calls for this reason.
  if (!FRenderer) return false;
  // A fringe mesh of 18 triangles fits this limit of 32, which matters because batches over
  // several textures are not split.
  FVertexBuffer->Allocate(32, 2);
  if (!FRenderer) return false;
  const int32_t w = Width(), h = Height();
  // Empty only with a new renderer. The back buffer becomes the bottom of the target stack, and
  // the matrices are set for the full screen.
  if (FTargets.empty()) {
    auto back = base::MakeOwned<TRenderTargetWrapper>();
    back->Target = FRenderer->GetRenderTarget();
    FTargets.push_back(std::move(back));
    FTargetOffsetX = FTargetOffsetY = 0;
    SetViewport(0, 0, w, h, w, h);
    SetDeviceViewport(base::Rect(0, 0, w, h), 0, 1);
    if (!FRenderer) return false;
  }
  if (!FRenderer->BeginScene() || !FRenderer) return false;
  FSceneThread = std::this_thread::get_id();
  PreLoadQueued(kScenePreLoadBudgetMs);
  return FRenderer != nullptr;
}

// Closes the scene and, if asked, presents the whole screen at its own size. True needs both steps
// to succeed.
bool T3DScreen::EndScene(bool present) {
  FSceneThread = std::thread::id();
  if (!IsReady()) return false;
  bool ok = FRenderer->EndScene();
  if (!present) return ok;
  // Ending the scene may have lost the device.
  if (!FRenderer) return false;
  TRect r = base::Rect(0, 0, Width(), Height());
  bool shown = FRenderer->Present({&r, 1}, {&r, 1}, 1);
  return ok && shown;
}

bool T3DScreen::Clear(uint32_t color, bool withDepth) {
  if (!IsReady()) return false;
  TRect r = base::Rect(-1, -1, Width() + 1, Height() + 1);
  return FRenderer->Clear({&r, 1}, withDepth ? app::cfTarget | app::cfDepth : app::cfTarget, 1.0f, color, 1);
}

// Goes through Clear and not through triangles, so the colour replaces the pixels, alpha included,
// without blending.
bool T3DScreen::FillRect(uint32_t color, const TRect& rect) {
  if (!IsReady()) return false;
  return FRenderer->Clear({&rect, 1}, app::cfTarget, 0.0f, color, 1);
}

// Gives the current target's place in screen coordinates: its offset plus its size. The back
// buffer has offset 0, and without a ready renderer the full screen is returned.
void T3DScreen::GetTargetRect(TRect& rect) {
  rect = base::Rect(0, 0, Width(), Height());
  if (!IsReady()) return;
  if (app::T3DSurface* target = FRenderer->GetRenderTarget()) {
    int32_t w, h;
    target->GetSize(w, h);
    rect = base::Rect(FTargetOffsetX, FTargetOffsetY, FTargetOffsetX + w, FTargetOffsetY + h);
  }
}

// Keeps a stack of targets: a texture is pushed with its top left corner at (x, y) on the screen,
// and nil goes back to the target before it.
bool T3DScreen::SetRenderTargetAt(TCustomTexture* texture, int32_t x, int32_t y) {
  if (!IsReady()) return false;
  if (FTargets.empty()) {
    auto back = base::MakeOwned<TRenderTargetWrapper>();
    back->Target = FRenderer->GetRenderTarget();
    FTargets.push_back(std::move(back));
  }
  if (texture) {
    app::T3DTexture* t = texture->GetTexture();
    app::T3DSurface* level = t ? t->GetSurfaceLevel(0) : nullptr;
    // Nothing has been pushed for this texture yet, so the target stays as it was.
    if (!level || !FRenderer) return false;
    auto wrapper = base::MakeOwned<TRenderTargetWrapper>();
    wrapper->OffsetX = x;
    wrapper->OffsetY = y;
    wrapper->Target = level;
    FTargets.push_back(std::move(wrapper));
    FTargetOffsetX = x;
    FTargetOffsetY = y;
    if (!FRenderer->SetRenderTarget(level) || !FRenderer) return false;
  } else {
    // The bottom entry is the back buffer and is not popped, so an extra call with nil just
    // selects it again.
    if (FTargets.size() > 1) {
      base::Assert(FTargets.back() != nullptr, "T3DScreen.SetRenderTarget: no target to pop");
      FTargets.pop_back();
    }
    TRenderTargetWrapper* top = FTargets.back().get();
    base::Assert(top != nullptr, "T3DScreen.SetRenderTarget: no target left");
    FTargetOffsetX = top->OffsetX;
    FTargetOffsetY = top->OffsetY;
    // The back buffer is the renderer's own (nil for it).
    app::T3DSurface* target = FTargets.size() == 1 ? nullptr : top->Target;
    if (!FRenderer->SetRenderTarget(target) || !FRenderer) return false;
  }
  TRect r;
  GetTargetRect(r);
  int32_t tw = r.Right - r.Left, th = r.Bottom - r.Top;
  // The device viewport starts at the target's own corner, while SetViewport gets its place on the
  // screen. With a 256 by 128 target at (50, 30), a point at (50, 30) is drawn to the target's
  // first pixel, so drawing code keeps using screen coordinates.
  SetDeviceViewport(base::Rect(0, 0, tw, th), 0, 1);
  SetViewport(FTargetOffsetX, FTargetOffsetY, tw, th, Width(), Height());
  return FRenderer != nullptr;
}

// Sets the matrices that show the part (x, y, vw, vh) of a w by h screen. Vertices come from
// ScreenToClip; world pushes them away from the eye, view shifts the part to the centre, and
// projection enlarges it to fill the target.
bool T3DScreen::SetViewport(int32_t x, int32_t y, int32_t vw, int32_t vh, int32_t w, int32_t h) {
  if (!IsReady() || vw <= 0 || vh <= 0 || w <= 0 || h <= 0) return false;
  float tx, ty;
  FRenderer->GetTexelOffset(tx, ty);
  app::T3DMatrix world, view, projection;
  IdentityMatrix4(world);
  // Every point one unit away, and half a texel over in clip space.
  world.M[2][0] = world.M[3][0] = float(-2.0 * tx / w);
  world.M[2][1] = world.M[3][1] = float(2.0 * ty / h);
  // One unit is a screen height, as ScreenToClip divides z by it. This agrees with Camera(), which
  // stands at z = -Height(); change both together.
  world.M[3][2] = 1;
  IdentityMatrix4(view);
  // A shear by z that puts the vanishing point at the viewport's centre.
  view.M[2][0] = float(1.0 - double(2 * int64_t(x) + vw) / w);
  view.M[2][1] = float(double(2 * int64_t(y) + vh) / h - 1.0);
  view.M[3][2] = 0;
  // Maps depth 0.01 to 0 and depth 1000000 to 1. The 1 in M[2][3] copies the depth into w, and the
  // division by it gives the perspective.
  const double q = 1000000.0 / (1000000.0 - 0.01);
  projection.M[0][0] = float(double(w) / vw);
  projection.M[1][1] = float(double(h) / vh);
  projection.M[2][2] = float(q);
  projection.M[2][3] = 1;
  projection.M[3][2] = float(-q * 0.01);
  projection.M[3][3] = 0;
  // FRenderer is tested between the calls, since a lost device clears it and the next call would
  // go through nil.
  bool ok = FRenderer->SetTransform(app::ttWorld, world) && FRenderer &&
            FRenderer->SetTransform(app::ttView, view) && FRenderer &&
            FRenderer->SetTransform(app::ttProjection, projection);
  // ProjectToScreen and ScreenToPlane convert with these values, so they hold for the viewport set
  // last.
  FViewportX = float(x);
  FViewportY = float(y);
  FScaleX = float(double(vw) / w);
  FScaleY = float(double(vh) / h);
  return ok && FRenderer != nullptr;
}

void T3DScreen::SetDeviceViewport(const TRect& rect, float minZ, float maxZ) {
  if (IsReady()) FRenderer->SetViewport(rect, minZ, maxZ);
}

// Maps pixels to the range -1 to 1 with y turned upwards: on 800 by 600, (0, 0) gives (-1, 1) and
// (400, 300) gives (0, 0). An empty screen gives an empty vector.
TVector3 T3DScreen::ScreenToClip(TVector3 p) const {
  const int32_t w = Width(), h = Height();
  if (w <= 0 || h <= 0) return {};
  return {float(2.0 * p.x / w - 1.0), float(1.0 - 2.0 * p.y / h), float(double(p.z) / h)};
}

// The eye sits over the screen's centre, one screen height in front of it. Points with z = 0 keep
// their place, and larger z is farther away.
TVector3 T3DScreen::Camera() const { return {Width() / 2.0f, Height() / 2.0f, float(-Height())}; }

// Finds where the line from the camera c through p meets the plane z = 0, then converts to
// viewport pixels. With c = (400, 300, -600) and p = (700, 300, 600) the line is halfway at the
// plane, so x is 550 before the viewport is applied.
TPointF T3DScreen::ProjectToScreen(TVector3 p, TVector3 c) const {
  double d = double(c.z) - p.z;
  // A point level with the camera would divide by zero.
  if (std::fabs(d) < 1e-6) d = 1e-6;
  double sx = p.x + p.z * (double(p.x) - c.x) / d;
  double sy = p.y + p.z * (double(p.y) - c.y) / d;
  return {float(sx / FScaleX - FViewportX), float(sy / FScaleY - FViewportY)};
}

// The way back from ProjectToScreen: follows the ray from the camera through screen point s to the
// plane through origin spanned by a and b.
TVector3 T3DScreen::ScreenToPlane(TPointF s, TVector3 origin, TVector3 a, TVector3 b, TVector3 camera) const {
  TD3 target{(double(s.x) + FViewportX) * FScaleX, (double(s.y) + FViewportY) * FScaleY, 0};
  base::Assert(camera.z != 0, "  Camera.Z = 0  ");
  TD3 c = D(camera), n = Cross(D(a), D(b)), ray = Sub(target, c);
  double denom = Dot(n, ray);
  // A zero denominator means the plane is seen edge on or the axes are parallel. t is then set to
  // 0 to avoid the division, and the assertion reports it.
  double t = denom != 0 ? Dot(n, Sub(D(origin), c)) / denom : 0;
  base::Assert(denom != 0 && std::isfinite(t), " Degenerate object ");
  return {float(c.x + t * ray.x), float(c.y + t * ray.y), float(c.z + t * ray.z)};
}

// Draws without textures. The corners come in strip order, so p1 and p2 form the diagonal; the two
// halves wind opposite ways, which BeginScene allows by asking for double-sided drawing.
void T3DScreen::DrawQuad(TVector3 p0, TVector3 p1, TVector3 p2, TVector3 p3, uint32_t c0, uint32_t c1, uint32_t c2,
                         uint32_t c3) {
  TVertexBuffer* vb = FVertexBuffer.get();
  vb->Lock({});
  TStageCoords none[3] = {};
  vb->AddTriangle({p0, p1, p2}, none, {c0, c1, c2}, 0);
  vb->AddTriangle({p1, p2, p3}, none, {c1, c2, c3}, 0);
  vb->Unlock();
}

// Draws a flat rectangle placed in space. rects[0] gives its shape, and rects[s] the source pixels
// for stage s. Colours come as left top, right top, left bottom, right bottom.
void T3DScreen::DrawMesh(std::span<TCustomTexture* const> textures, int32_t stages, TVector3 origin, TPointF pivot,
                         TVector3 xAxis, TVector3 yAxis, std::span<const TRect> rects, const uint32_t (&colors)[4]) {
  base::Assert(stages >= 0 && size_t(stages) <= textures.size() && size_t(stages) <= rects.size() && !rects.empty(),
               "T3DScreen.DrawMesh: stages");
  TVertexBuffer* vb = FVertexBuffer.get();
  vb->Lock(textures);
  // Set after Lock, because Lock may still draw an older batch that must keep its own mode.
  vb->MeshMode = true;
  try {
    const TRect& r = rects[0];
    TVector3 lb = Placed(origin, pivot, xAxis, yAxis, r.Left, r.Bottom);
    TVector3 lt = Placed(origin, pivot, xAxis, yAxis, r.Left, r.Top);
    TVector3 rb = Placed(origin, pivot, xAxis, yAxis, r.Right, r.Bottom);
    TVector3 rt = Placed(origin, pivot, xAxis, yAxis, r.Right, r.Top);
    TStageCoords clb{}, clt{}, crb{}, crt{};
    for (int32_t s = 0; s < stages; ++s) {
      const TRect& q = rects[size_t(s)];
      clb.Stage[s] = {float(q.Left), float(q.Bottom)};
      clt.Stage[s] = {float(q.Left), float(q.Top)};
      crb.Stage[s] = {float(q.Right), float(q.Bottom)};
      crt.Stage[s] = {float(q.Right), float(q.Top)};
    }
    vb->AddTriangle({lb, lt, rb}, {clb, clt, crb}, {colors[2], colors[0], colors[3]}, stages);
    vb->AddTriangle({rb, lt, rt}, {crb, clt, crt}, {colors[3], colors[0], colors[1]}, stages);
    vb->Unlock();
  } catch (...) {
    // The buffer is shared by all drawing of the screen, so the mode must not outlast a failed
    // mesh.
    vb->MeshMode = false;
    throw;
  }
  vb->MeshMode = false;
}

void T3DScreen::DrawTexture(TCustomTexture* texture, TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis,
                            const TRect& rect) {
  base::Assert(texture != nullptr, "T3DScreen.DrawTexture: no texture");
  if (texture->Opacity == 0) return;
  // White leaves the texture's colours as they are, and the opacity becomes alpha: 128 gives
  // 0x80FFFFFF.
  uint32_t c = uint32_t(texture->Opacity) << 24 | 0xFFFFFF;
  TCustomTexture* one[1] = {texture};
  DrawMesh(one, 1, origin, pivot, xAxis, yAxis, {&rect, 1}, {c, c, c, c});
}

// Works out a 4 by 4 grid of vertices without drawing it. Points 5, 6, 9 and 10 are the
// rectangle's corners, and the other twelve form a ring about one screen pixel outside. The edges
// flags stand for left, top, right and bottom. DrawTriangles draws the result.
void T3DScreen::DrawPolygon3D(TVector3 origin, TPointF pivot, TVector3 xAxis, TVector3 yAxis, const TRect& rect,
                              const bool (&edges)[4], TFringeRecord& record) {
  TVector3* p = record.Positions;
  p[5] = Placed(origin, pivot, xAxis, yAxis, rect.Left, rect.Top);
  p[6] = Placed(origin, pivot, xAxis, yAxis, rect.Right, rect.Top);
  p[9] = Placed(origin, pivot, xAxis, yAxis, rect.Left, rect.Bottom);
  p[10] = Placed(origin, pivot, xAxis, yAxis, rect.Right, rect.Bottom);
  const TVector3 camera = Camera();
  TPointF s5 = ProjectToScreen(p[5], camera), s6 = ProjectToScreen(p[6], camera);
  TPointF s9 = ProjectToScreen(p[9], camera), s10 = ProjectToScreen(p[10], camera);
  // The edges run round the rectangle in one direction, so a single quarter turn points outwards
  // on all four.
  TV2 left{double(s5.x) - s9.x, double(s5.y) - s9.y}, top{double(s6.x) - s5.x, double(s6.y) - s5.y};
  TV2 right{double(s10.x) - s6.x, double(s10.y) - s6.y}, bottom{double(s9.x) - s10.x, double(s9.y) - s10.y};
  // One bad corner switches off the whole fringe: ring points there could land far away or on an
  // edge-on plane.
  bool sound = !DegeneratePair(left, top) && !DegeneratePair(right, top) && !DegeneratePair(left, bottom) &&
               !DegeneratePair(right, bottom);
  // The ring lies outside the projected rectangle whichever face is seen.
  TD3 normal = Cross(D(xAxis), D(yAxis));
  // With axes along +x and +y the normal is +z and the camera lies at negative z, so front is
  // true. The top edge (1, 0) then turns into (0, -1), which is up and outside.
  bool front = Dot(normal, Sub(D(camera), D(origin))) < 0;
  auto offset = [&](TV2 e, bool flag) -> TV2 {
    if (!flag || !sound) return {};
    TV2 o = front ? TV2{e.y, -e.x} : TV2{-e.y, e.x};
    // Scales by the larger component, so the ring moves one full pixel in that direction: (30,
    // -40) becomes (0.75, -1).
    double m = std::max(std::fabs(o.x), std::fabs(o.y));
    return m > 0 ? TV2{o.x / m, o.y / m} : TV2{};
  };
  TV2 oL = offset(left, edges[0]), oT = offset(top, edges[1]), oR = offset(right, edges[2]),
      oB = offset(bottom, edges[3]);
  // Ring points back on the object's plane; an edge without fringe keeps
  // the corner itself.
  auto ring = [&](TPointF corner, TVector3 exact, TV2 o) -> TVector3 {
    if (o.x == 0 && o.y == 0) return exact;
    return ScreenToPlane({float(corner.x + o.x), float(corner.y + o.y)}, origin, xAxis, yAxis, camera);
  };
  p[1] = ring(s5, p[5], oT);
  p[2] = ring(s6, p[6], oT);
  p[4] = ring(s5, p[5], oL);
  p[7] = ring(s6, p[6], oR);
  p[8] = ring(s9, p[9], oL);
  p[11] = ring(s10, p[10], oR);
  p[13] = ring(s9, p[9], oB);
  p[14] = ring(s10, p[10], oB);
  auto complete = [](TVector3 a, TVector3 b, TVector3 c) {
    return TVector3{a.x + b.x - c.x, a.y + b.y - c.y, a.z + b.z - c.z};
  };
  // The outer corners complete a parallelogram. When the top has no fringe, p[1] equals p[5] and
  // p[0] falls onto p[4], so the triangles there have no area.
  p[0] = complete(p[1], p[4], p[5]);
  p[3] = complete(p[2], p[7], p[6]);
  p[12] = complete(p[13], p[8], p[9]);
  p[15] = complete(p[14], p[11], p[10]);
  // Source coordinates: each vertex in the basis (x axis, normal, y axis).
  TD3 ax = D(xAxis), ay = D(yAxis);
  // Solves for u and v by Cramer's rule. With an x axis of length 2, a ring vertex one pixel to
  // the left gets u half a source pixel further out. Parallel axes give zero, and the coordinates
  // then fall back to the pivot.
  double det = Det(ax, normal, ay);
  for (int i = 0; i < 16; ++i) {
    TD3 r = Sub(D(p[i]), D(origin));
    double u = 0, v = 0;
    if (det != 0) {
      u = Det(r, normal, ay) / det;
      v = Det(ax, normal, r) / det;
    }
    record.Source[i] = {float(u + pivot.x), float(v + pivot.y)};
  }
  // Corners keep their exact source coordinates.
  record.Source[5] = {float(rect.Left), float(rect.Top)};
  record.Source[6] = {float(rect.Right), float(rect.Top)};
  record.Source[9] = {float(rect.Left), float(rect.Bottom)};
  record.Source[10] = {float(rect.Right), float(rect.Bottom)};
}

// Draws a record filled by DrawPolygon3D, with c0 to c3 for left top, right top, left bottom and
// right bottom. The ring function makes the outer colours from these, and nil means ClearAlpha.
void T3DScreen::DrawTriangles(std::span<TCustomTexture* const> textures, int32_t stages, const TFringeRecord& record,
                              uint32_t c0, uint32_t c1, uint32_t c2, uint32_t c3, TRingColorFunc ring) {
  base::Assert(stages == 0 || stages == 1 || stages == 3, "T3DScreen.DrawTriangles: stage count");
  if (!ring) ring = &ClearAlpha;
  TVertexBuffer* vb = FVertexBuffer.get();
  vb->Lock(textures);
  vb->MeshMode = true;
  try {
    uint32_t colors[16];
    colors[5] = c0;
    colors[6] = c1;
    colors[9] = c2;
    colors[10] = c3;
    // Ring vertices take the colour of the corner they lie next to, so the fade starts from the
    // same colour.
    for (int i : {0, 1, 4}) colors[i] = ring(c0);
    for (int i : {2, 3, 7}) colors[i] = ring(c1);
    for (int i : {8, 12, 13}) colors[i] = ring(c2);
    for (int i : {11, 14, 15}) colors[i] = ring(c3);
    TStageCoords coords[16] = {};
    for (int i = 0; i < 16; ++i) {
      if (stages >= 1) coords[i].Stage[0] = record.Source[i];
      // The second and third textures are addressed at half the size: source point (64, 32) reads
      // (32, 16) there.
      if (stages == 3) coords[i].Stage[1] = coords[i].Stage[2] = {record.Source[i].x / 2, record.Source[i].y / 2};
    }
    for (const auto& t : kFringeTriangles) {
      vb->AddTriangle({record.Positions[t[0]], record.Positions[t[1]], record.Positions[t[2]]},
                      {coords[t[0]], coords[t[1]], coords[t[2]]}, {colors[t[0]], colors[t[1]], colors[t[2]]}, stages);
    }
    vb->Unlock();
  } catch (...) {
    vb->MeshMode = false;
    throw;
  }
  vb->MeshMode = false;
}

// Has to run before the first Get3DEngine. A repeated call keeps the existing lock.
void Dev3DApp2Init() {
  if (!gEngineLock) base::CreateLockHandle(gEngineLock);
  // The GL driver builds each frame in heap memory that it frees again; by
  // default the C library hands every 128 KB free at the heap's top back to
  // the system, so the next frame faults all of it in anew.
  mallopt(M_TRIM_THRESHOLD, kHeapTrimThreshold);
}

// Frees the engine, after which pointers from Get3DEngine are no longer good. The lock itself
// stays, so a later Get3DEngine would make a new engine.
void Dev3DApp2Done() {
  if (!gEngineLock) return;
  base::EnterLock(gEngineLock);
  gEngine.reset();
  base::LeaveLock(gEngineLock);
}

}  // namespace zel::render
