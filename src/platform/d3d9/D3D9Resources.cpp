// Surfaces, textures, vertex buffers, pixel shaders and swap chains.
// Managed resources keep their pixels and vertices in memory; the drawing
// thread makes their GL objects and uploads what changed when it uses them.
#include <algorithm>
#include <cstring>

#include "platform/d3d9/D3D9Impl.h"

namespace zel::platform::d3d9::impl {
namespace {

// Keeps each resource's data in system memory and mirrors it into GL when it is drawn with.
// Locking hands out that memory and widens a dirty area; Realize, run with the context current,
// creates the GL object on first use and afterwards sends only the dirty part. Texture levels and
// back buffers are surfaces without a life of their own: they pass reference counts to their
// owner, and ResolveTarget asks that owner for a framebuffer. A swap chain decides at the first
// drawing of a frame whether to draw into the window or a texture, and Present shows the result
// and clears that decision. The layer's lock guards the shared state, and GL names are handed to
// the device for deletion.
void Union(RECT& into, const RECT& r) {
  // An empty rectangle has no position, so it is replaced rather than merged. Otherwise the reset
  // value 0,0,0,0 would drag every dirty area to the top left corner.
  if (into.left >= into.right || into.top >= into.bottom) {
    into = r;
    return;
  }
  // The result is the bounding box, which may cover clean pixels: 0,0,5,5 with 10,10,20,20 gives
  // 0,0,20,20.
  into.left = std::min(into.left, r.left);
  into.top = std::min(into.top, r.top);
  into.right = std::max(into.right, r.right);
  into.bottom = std::max(into.bottom, r.bottom);
}

// How a Direct3D format is stored in GL, how its pixels lie in memory, and which stored channel a
// shader sees as red, green, blue and alpha.
struct GLFormat {
  GLint internal;
  GLenum format, type;
  GLint swizzle[4];
};

GLFormat GLFormatOf(D3DFORMAT f) {
  switch (f) {
    case D3DFMT_X8R8G8B8:
      // The X byte is undefined in Direct3D, so alpha reads as one whatever the memory holds.
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_R5G6B5:
      return {GL_RGB565, GL_RGB, GL_UNSIGNED_SHORT_5_6_5, {GL_RED, GL_GREEN, GL_BLUE, GL_ONE}};
    case D3DFMT_L8:
      // Luminance is stored in red alone and spread over the colours: byte 255 reads as 1, 1, 1,
      // 1.
      return {GL_R8, GL_RED, GL_UNSIGNED_BYTE, {GL_RED, GL_RED, GL_RED, GL_ONE}};
    default:
      // The reversed packed type reads each pixel as one 32-bit value with alpha on top:
      // 0x80FF0000 is pure red with alpha 0x80. Formats without a case of their own land here as
      // well.
      return {GL_RGBA8, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, {GL_RED, GL_GREEN, GL_BLUE, GL_ALPHA}};
  }
}

// A level's lock rectangle, checked against the level.
bool LockArea(const RECT* rect, UINT width, UINT height, RECT& area) {
  // No rectangle means the whole level. Empty or inverted rectangles fail, and right and bottom
  // are exclusive: on a level 64 wide, right may be 64 but not 65.
  area = rect ? *rect : RECT{0, 0, static_cast<INT>(width), static_cast<INT>(height)};
  return area.left >= 0 && area.top >= 0 && area.left < area.right && area.top < area.bottom &&
         area.right <= static_cast<INT>(width) && area.bottom <= static_cast<INT>(height);
}

}  // namespace

// ---- Surface

Surface::Surface(Kind kind, Device* device, Texture* texture, UINT level, SwapChain* chain)
    : FKind(kind), FDevice(device), FTexture(texture), FLevel(level), FChain(chain) {}

// The one kind that owns its pixels and its count. Its last Release gives back a device reference
// that this constructor does not take.
Surface::Surface(Device* device, UINT width, UINT height, D3DFORMAT format)
    : FKind(SystemMemory), FDevice(device), FWidth(width), FHeight(height), FFormat(format) {
  // Widened to size_t before multiplying, so that large surfaces do not overflow 32 bits.
  FPixels.assign(size_t(width) * height * BytesPerPixel(format), 0);
}

Surface::~Surface() = default;

// Holding a level or a back buffer keeps its texture or chain alive, since the surface is a part
// of that object.
ULONG Surface::AddRef() {
  if (FKind == TextureLevel) return FTexture->AddRef();
  if (FKind == BackBuffer) return FChain->AddRef();
  return ++FRefs;
}

ULONG Surface::Release() {
  if (FKind == TextureLevel) return FTexture->Release();
  if (FKind == BackBuffer) return FChain->Release();
  Guard g(LayerLock());
  ULONG left = --FRefs;
  if (left == 0) {
    // Copied out first, because no member can be read after the delete.
    Device* device = FDevice;
    delete this;
    device->Release();
  }
  return left;
}

HRESULT Surface::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  FDevice->AddRef();
  *device = FDevice;
  return D3D_OK;
}

bool Surface::IsRenderTarget() const {
  return FKind == BackBuffer || (FKind == TextureLevel && FTexture->FUsage == D3DUSAGE_RENDERTARGET);
}

// Read from the owner at each call instead of being stored, so a back buffer follows any change to
// its chain's parameters.
void Surface::Size(int& width, int& height) const {
  switch (FKind) {
    case TextureLevel:
      width = static_cast<int>(FTexture->FLevels[FLevel].width);
      height = static_cast<int>(FTexture->FLevels[FLevel].height);
      break;
    case BackBuffer:
      width = static_cast<int>(FChain->FParams.BackBufferWidth);
      height = static_cast<int>(FChain->FParams.BackBufferHeight);
      break;
    default:
      width = static_cast<int>(FWidth);
      height = static_cast<int>(FHeight);
  }
}

D3DFORMAT Surface::Format() const {
  switch (FKind) {
    case TextureLevel:
      return FTexture->FFormat;
    case BackBuffer:
      return FChain->FParams.BackBufferFormat;
    default:
      return FFormat;
  }
}

HRESULT Surface::GetDesc(D3DSURFACE_DESC* desc) {
  Guard g(LayerLock());
  if (!desc) return D3DERR_INVALIDCALL;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  int w, h;
  Size(w, h);
  desc->Format = Format();
  desc->Type = D3DRTYPE_SURFACE;
  desc->Usage = IsRenderTarget() ? DWORD(D3DUSAGE_RENDERTARGET) : 0;
  desc->Pool = FKind == SystemMemory ? D3DPOOL_SYSTEMMEM : FKind == BackBuffer ? D3DPOOL_DEFAULT : FTexture->FPool;
  desc->Width = static_cast<UINT>(w);
  desc->Height = static_cast<UINT>(h);
  return D3D_OK;
}

HRESULT Surface::LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  if (FKind == TextureLevel) return FTexture->LockRect(FLevel, locked, rect, flags);
  Guard g(LayerLock());
  if (!locked) return D3DERR_INVALIDCALL;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  // Back buffers are not lockable; they are read through GetRenderTargetData.
  RECT area;
  // One lock at a time, and the rectangle must lie inside the surface.
  if (FKind != SystemMemory || FLocked || !LockArea(rect, FWidth, FHeight, area)) return D3DERR_INVALIDCALL;
  int bpp = BytesPerPixel(FFormat);
  locked->Pitch = static_cast<INT>(FWidth) * bpp;
  // Rows are packed without padding. At width 100 and 4 bytes a pixel the pitch is 400, so a
  // rectangle at left 10, top 2 starts at byte 840.
  locked->pBits = FPixels.data() + size_t(area.top) * locked->Pitch + size_t(area.left) * bpp;
  FLocked = true;
  return D3D_OK;
}

HRESULT Surface::UnlockRect() {
  if (FKind == TextureLevel) return FTexture->UnlockRect(FLevel);
  Guard g(LayerLock());
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  if (FKind != SystemMemory || !FLocked) return D3DERR_INVALIDCALL;
  FLocked = false;
  return D3D_OK;
}

// Runs with the GL context current, since the owner may create GL objects to answer. System memory
// and ordinary textures cannot be drawn into.
HRESULT Surface::ResolveTarget(GLTarget& target) {
  if (FKind == BackBuffer) return FChain->ResolveTarget(target);
  if (FKind == TextureLevel && FTexture->FUsage == D3DUSAGE_RENDERTARGET) return FTexture->LevelTarget(FLevel, target);
  return D3DERR_INVALIDCALL;
}

// ---- Texture

Texture::Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool)
    : FDevice(device), FWidth(width), FHeight(height), FUsage(usage), FFormat(format), FPool(pool) {
  FLevels.resize(levels);
  UINT w = width, h = height;
  for (UINT i = 0; i < levels; ++i) {
    Level& l = FLevels[i];
    l.width = w;
    l.height = h;
    // Managed textures alone have a memory copy. Others have no pixels to lock, and their content
    // lives in GL.
    if (pool == D3DPOOL_MANAGED) l.pixels.assign(size_t(w) * h * BytesPerPixel(format), 0);
    l.surface = std::make_unique<Surface>(Surface::TextureLevel, device, this, i, nullptr);
    // Each side halves, rounding down, and stops at 1: 8 by 2 is followed by 4 by 1, 2 by 1 and 1
    // by 1.
    w = std::max(w / 2, 1u);
    h = std::max(h / 2, 1u);
  }
}

Texture::~Texture() = default;

// The device holds plain pointers to this texture and its levels, so these are taken out before
// the delete, all under one lock so that no other thread sees a half-removed texture.
void Texture::Destroy() {
  Device* device = FDevice;
  {
    Guard g(LayerLock());
    for (auto& t : device->FTextures)
      if (t == this) t = nullptr;
    // If one of the levels is the current target, drawing falls back to the implicit back buffer,
    // so the target pointer does not dangle.
    for (auto& l : FLevels)
      if (device->FRenderTarget == l.surface.get()) device->FRenderTarget = &device->FImplicit->FBackBuffer;
    // The calling thread may not own the GL context, so the names go to the device for later
    // deletion.
    device->DeleteLater(FTex, FFbo, 0);
    if (FUsage == D3DUSAGE_RENDERTARGET) --device->FDefaultPoolObjects;
    delete this;
  }
  // Comes after the guard has ended, because this may be the device's last reference.
  device->Release();
}

HRESULT Texture::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  FDevice->AddRef();
  *device = FDevice;
  return D3D_OK;
}

void Texture::PreLoad() {
  Guard g(LayerLock());
  if (FDevice->CheckLost()) return;
  // Only the drawing thread touches GL; elsewhere the upload waits for first use.
  if (FDevice->ClaimedHere() && SDL_GL_GetCurrentContext() == FDevice->FContext) FDevice->GLResult(Realize());
}

DWORD Texture::GetLevelCount() { return static_cast<DWORD>(FLevels.size()); }

HRESULT Texture::GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) {
  if (level >= FLevels.size()) return D3DERR_INVALIDCALL;
  return FLevels[level].surface->GetDesc(desc);
}

HRESULT Texture::GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) {
  Guard g(LayerLock());
  if (!surface) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  if (level >= FLevels.size()) return D3DERR_INVALIDCALL;
  // A level surface counts on its texture, so this reference is the one the caller gives back
  // through the surface's Release.
  AddRef();
  *surface = FLevels[level].surface.get();
  return D3D_OK;
}

HRESULT Texture::LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) {
  Guard g(LayerLock());
  if (!locked) return D3DERR_INVALIDCALL;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  // Render targets have no memory copy to hand out.
  if (level >= FLevels.size() || FPool != D3DPOOL_MANAGED) return D3DERR_INVALIDCALL;
  Level& l = FLevels[level];
  RECT area;
  if (l.locked || !LockArea(rect, l.width, l.height, area)) return D3DERR_INVALIDCALL;
  int bpp = BytesPerPixel(FFormat);
  locked->Pitch = static_cast<INT>(l.width) * bpp;
  locked->pBits = l.pixels.data() + size_t(area.top) * locked->Pitch + size_t(area.left) * bpp;
  // The area is noted when locking, not when unlocking. Realize passes over locked levels, so the
  // upload still waits for the unlock. Read-only locks cause no upload.
  if (!(flags & D3DLOCK_READONLY)) Union(l.dirty, area);
  l.locked = true;
  return D3D_OK;
}

HRESULT Texture::UnlockRect(UINT level) {
  Guard g(LayerLock());
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  if (level >= FLevels.size() || !FLevels[level].locked) return D3DERR_INVALIDCALL;
  FLevels[level].locked = false;
  return D3D_OK;
}

// Needs the device's GL context current on this thread. The first call creates every level; later
// calls send dirty rectangles and cost no GL call when there are none.
HRESULT Texture::Realize() {
  GLFormat f = GLFormatOf(FFormat);
  if (!FTex) {
    glGenTextures(1, &FTex);
    glBindTexture(GL_TEXTURE_2D, FTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_BASE_LEVEL, 0);
    // GL expects a full chain of levels by default and treats a texture with fewer as incomplete.
    // A single level gives a maximum of 0.
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, static_cast<GLint>(FLevels.size()) - 1);
    glTexParameteriv(GL_TEXTURE_2D, GL_TEXTURE_SWIZZLE_RGBA, f.swizzle);
    for (size_t i = 0; i < FLevels.size(); ++i) {
      Level& l = FLevels[i];
      // A level locked right now is filled when it is unlocked and used again.
      const void* data = FPool == D3DPOOL_MANAGED && !l.locked ? l.pixels.data() : nullptr;
      glTexImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), f.internal, static_cast<GLsizei>(l.width),
                   static_cast<GLsizei>(l.height), 0, f.format, f.type, data);
      if (data) l.dirty = RECT{0, 0, 0, 0};
    }
    return D3D_OK;
  }
  // A render target's content is made by GL, so there is nothing to send.
  if (FPool != D3DPOOL_MANAGED) return D3D_OK;
  bool bound = false;
  int bpp = BytesPerPixel(FFormat);
  for (size_t i = 0; i < FLevels.size(); ++i) {
    Level& l = FLevels[i];
    // A locked level keeps its dirty area for a later call, because the caller may still be
    // writing to it.
    if (l.locked || l.dirty.left >= l.dirty.right || l.dirty.top >= l.dirty.bottom) continue;
    if (!bound) {
      glBindTexture(GL_TEXTURE_2D, FTex);
      bound = true;
    }
    const RECT& r = l.dirty;
    // The rectangle is cut out of wider rows, so GL must know the full row length in pixels.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, static_cast<GLint>(l.width));
    // For a level 64 wide at 4 bytes a pixel, the dirty area 8,4,24,12 sends 16 by 8 pixels
    // starting at pixel 4 * 64 + 8 = 264, byte 1056.
    glTexSubImage2D(GL_TEXTURE_2D, static_cast<GLint>(i), r.left, r.top, r.right - r.left, r.bottom - r.top, f.format,
                    f.type, l.pixels.data() + (size_t(r.top) * l.width + size_t(r.left)) * bpp);
    // Put back to 0, meaning rows as wide as the image, which the uploads in the creating branch
    // rely on.
    glPixelStorei(GL_UNPACK_ROW_LENGTH, 0);
    // The rectangle used above is a reference to this one, so it may be emptied only after the
    // upload.
    l.dirty = RECT{0, 0, 0, 0};
  }
  return D3D_OK;
}

// The framebuffer has level 0 attached and is kept for reuse, so other levels are refused.
HRESULT Texture::LevelTarget(UINT level, GLTarget& target) {
  if (level != 0) return D3DERR_INVALIDCALL;
  HRESULT hr = Realize();
  if (FAILED(hr)) return hr;
  if (!FFbo) {
    glGenFramebuffers(1, &FFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, FFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return E_FAIL;
    // GL leaves new storage undefined; start from transparent black.
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Done only when the framebuffer is made; later calls keep what has been drawn.
    glClearColor(0, 0, 0, 0);
    glClear(GL_COLOR_BUFFER_BIT);
  }
  // The size is that of level 0, and the last value is true only for the one format that stores
  // alpha.
  target = GLTarget{FFbo, static_cast<int>(FWidth), static_cast<int>(FHeight), false, nullptr,
                    FFormat == D3DFMT_A8R8G8B8};
  return D3D_OK;
}

// ---- Vertex buffer

VertexBuffer::VertexBuffer(Device* device, UINT length, DWORD fvf) : FDevice(device), FFVF(fvf) {
  FData.assign(length, 0);
}

VertexBuffer::~VertexBuffer() = default;

HRESULT VertexBuffer::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  FDevice->AddRef();
  *device = FDevice;
  return D3D_OK;
}

HRESULT VertexBuffer::Lock(UINT offset, UINT size, void** data, DWORD) {
  Guard g(LayerLock());
  if (!data) return D3DERR_INVALIDCALL;
  *data = nullptr;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  // Offset 0 with size 0 asks for the whole buffer. Size 0 at any other offset is refused below,
  // as is a lock on an empty buffer.
  if (size == 0 && offset == 0) size = static_cast<UINT>(FData.size());
  // The sum is made in 64 bits: offset 0xFFFFFFF0 plus size 0x20 would wrap to 0x10 in 32 bits and
  // pass.
  if (FLocked || size == 0 || uint64_t(offset) + size > FData.size()) return D3DERR_INVALIDCALL;
  *data = FData.data() + offset;
  // A single range is kept. Locks of bytes 0 to 64 and 256 to 320 merge into 0 to 320, so the
  // bytes between are sent as well.
  if (FDirtyFrom >= FDirtyTo) {
    FDirtyFrom = offset;
    FDirtyTo = offset + size;
  } else {
    FDirtyFrom = std::min(FDirtyFrom, offset);
    FDirtyTo = std::max(FDirtyTo, offset + size);
  }
  FLocked = true;
  return D3D_OK;
}

HRESULT VertexBuffer::Unlock() {
  Guard g(LayerLock());
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  if (!FLocked) return D3DERR_INVALIDCALL;
  FLocked = false;
  return D3D_OK;
}

// Needs the GL context current. Creation sends the whole buffer, which covers any range noted so
// far, so the range is emptied there too.
HRESULT VertexBuffer::Realize() {
  if (!FBuffer) {
    glGenBuffers(1, &FBuffer);
    glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
    glBufferData(GL_ARRAY_BUFFER, static_cast<GLsizeiptr>(FData.size()), FData.data(), GL_DYNAMIC_DRAW);
    FDirtyFrom = FDirtyTo = 0;
    return D3D_OK;
  }
  if (FDirtyFrom < FDirtyTo) {
    glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
    glBufferSubData(GL_ARRAY_BUFFER, FDirtyFrom, FDirtyTo - FDirtyFrom, FData.data() + FDirtyFrom);
    FDirtyFrom = FDirtyTo = 0;
  }
  return D3D_OK;
}

void VertexBuffer::Destroy() {
  Device* device = FDevice;
  {
    Guard g(LayerLock());
    // The device's stream pointer is a plain one and must not outlive the buffer.
    if (device->FStream == this) device->FStream = nullptr;
    device->DeleteLater(0, 0, FBuffer);
    delete this;
  }
  device->Release();
}

// ---- Pixel shader

PixelShader::PixelShader(Device* device, std::shared_ptr<const RegisteredPixelShader> entry)
    : FDevice(device), FEntry(std::move(entry)) {}

PixelShader::~PixelShader() = default;

// Follows the other Destroy methods, but has no GL names to hand over: it takes itself out of the
// device, then drops its device reference outside the lock.
void PixelShader::Destroy() {
  Device* device = FDevice;
  {
    Guard g(LayerLock());
    if (device->FShader == this) device->FShader = nullptr;
    delete this;
  }
  device->Release();
}

HRESULT PixelShader::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  FDevice->AddRef();
  *device = FDevice;
  return D3D_OK;
}

// ---- Swap chain

SwapChain::SwapChain(Device* device, const D3DPRESENT_PARAMETERS& params, SDL_Window* window, bool implicit)
    : FDevice(device), FParams(params), FWindow(window), FImplicit(implicit),
      FBackBuffer(Surface::BackBuffer, device, nullptr, 0, this) {}

SwapChain::~SwapChain() = default;

// The implicit chain has no count of its own: references to it and to its back buffer are
// references to the device.
ULONG SwapChain::AddRef() {
  if (FImplicit) return FDevice->AddRef();
  return ++FRefs;
}

ULONG SwapChain::Release() {
  if (FImplicit) return FDevice->Release();
  Device* device = FDevice;
  ULONG left;
  {
    Guard g(LayerLock());
    // The count drops under the lock, so the clean-up that follows on reaching zero is one step
    // for other threads.
    left = --FRefs;
    if (left == 0) {
      // The back buffer is a member of this chain and vanishes with it, so a target pointing there
      // moves to the implicit one.
      if (device->FRenderTarget == &FBackBuffer) device->FRenderTarget = &device->FImplicit->FBackBuffer;
      device->DeleteLater(FStretchTex, FStretchFbo, 0);
      --device->FDefaultPoolObjects;
      // ResolveTarget reads this counter to decide whether drawing may go straight into the
      // window, so it must fall with each chain on another window.
      if (FWindow != device->FWindow) --device->FOtherWindows;
      auto& chains = device->FChains;
      chains.erase(std::remove(chains.begin(), chains.end(), this), chains.end());
      delete this;
    }
  }
  // After the lock and through the saved pointer, as this may end the device.
  if (left == 0) device->Release();
  return left;
}

HRESULT SwapChain::GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) {
  Guard g(LayerLock());
  if (!surface || index != 0 || type != D3DBACKBUFFER_TYPE_MONO) return D3DERR_INVALIDCALL;
  *surface = nullptr;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  // Goes through AddRef so that the implicit chain counts on the device. The surface's Release
  // takes the same path back.
  AddRef();
  *surface = &FBackBuffer;
  return D3D_OK;
}

HRESULT SwapChain::GetPresentParameters(D3DPRESENT_PARAMETERS* params) {
  Guard g(LayerLock());
  if (!params) return D3DERR_INVALIDCALL;
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  *params = FParams;
  return D3D_OK;
}

HRESULT SwapChain::GetDevice(IDirect3DDevice9** device) {
  if (!device) return D3DERR_INVALIDCALL;
  FDevice->AddRef();
  *device = FDevice;
  return D3D_OK;
}

HRESULT SwapChain::ResolveTarget(GLTarget& target) {
  int bw = static_cast<int>(FParams.BackBufferWidth), bh = static_cast<int>(FParams.BackBufferHeight);
  // The choice is made once a frame, at the first drawing, and held until Present. A window
  // resized in mid-frame thus cannot split the picture between two targets.
  if (!FLatched) {
    int w, h;
    SDL_GL_GetDrawableSize(FWindow, &w, &h);
    // A 640 by 480 back buffer on a 1280 by 720 window goes through the texture. So does one of
    // equal size while the device has chains on other windows.
    FStretched = w != bw || h != bh || FDevice->FOtherWindows > 0;
    FLatched = true;
  }
  if (!FStretched) {
    // Framebuffer 0 is the window itself, which is possible only while both sizes agree.
    target = GLTarget{0, bw, bh, true, FWindow, false};
    return D3D_OK;
  }
  HRESULT hr = EnsureStretchTarget();
  if (FAILED(hr)) return hr;
  target = GLTarget{FStretchFbo, bw, bh, false, nullptr, false};
  return D3D_OK;
}

HRESULT SwapChain::EnsureStretchTarget() {
  int bw = static_cast<int>(FParams.BackBufferWidth), bh = static_cast<int>(FParams.BackBufferHeight);
  // The back buffer has changed size since the texture was made, so both objects are given up and
  // made anew below.
  if (FStretchTex && (FStretchW != bw || FStretchH != bh)) {
    FDevice->DeleteLater(FStretchTex, FStretchFbo, 0);
    FStretchTex = FStretchFbo = 0;
  }
  if (!FStretchTex) {
    glGenTextures(1, &FStretchTex);
    glBindTexture(GL_TEXTURE_2D, FStretchTex);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, bw, bh, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
    glGenFramebuffers(1, &FStretchFbo);
    glBindFramebuffer(GL_FRAMEBUFFER, FStretchFbo);
    glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FStretchTex, 0);
    if (glCheckFramebufferStatus(GL_FRAMEBUFFER) != GL_FRAMEBUFFER_COMPLETE) return E_FAIL;
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
    // Unlike a render target texture, a back buffer starts as opaque black.
    glClearColor(0, 0, 0, 1);
    glClear(GL_COLOR_BUFFER_BIT);
    FStretchW = bw;
    FStretchH = bh;
  }
  return D3D_OK;
}

// Moves a frame already begun in the window over to the stretch texture, so that drawing can go on
// there. Needs the context current on this chain's window. If the texture cannot be made, the
// frame stays where it is.
void SwapChain::Spill() {
  if (FAILED(EnsureStretchTarget())) return;
  int bw = static_cast<int>(FParams.BackBufferWidth), bh = static_cast<int>(FParams.BackBufferHeight);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FStretchFbo);
  glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_TRUE);
  // The target's top and bottom are swapped because the window counts rows from the bottom and the
  // texture from the top: the window's highest row, bh - 1, lands in texture row 0.
  glBlitFramebuffer(0, 0, bw, bh, 0, bh, bw, 0, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  // From here ResolveTarget returns the texture and Present stretches it onto the window.
  FStretched = true;
}

// Finishes the frame: stretches the texture if one was used, swaps, then opens the next frame's
// choice of target. Call it without holding the layer's lock, as the swap is meant to run with the
// lock released and the unlock gives up one level only.
HRESULT SwapChain::Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride, const RGNDATA*,
                           DWORD flags) {
  std::unique_lock<std::recursive_mutex> lock(LayerLock());
  if (FDevice->CheckLost()) return D3DERR_DEVICELOST;
  if (destWindowOverride || flags != 0) return D3DERR_INVALIDCALL;
  Device* device = FDevice;
  GLScope scope(device, FWindow);
  if (!scope.Ok()) return scope.Result();
  HRESULT hr = D3D_OK;
  if (FLatched && FStretched && FStretchFbo) {
    // The back buffer has a size of its own: stretch it onto the window.
    int ww, wh;
    // Asked again rather than remembered, since the window may have changed size after the target
    // was chosen.
    SDL_GL_GetDrawableSize(FWindow, &ww, &wh);
    int bw = static_cast<int>(FParams.BackBufferWidth), bh = static_cast<int>(FParams.BackBufferHeight);
    RECT s = sourceRect ? *sourceRect : RECT{0, 0, bw, bh};
    RECT d = destRect ? *destRect : RECT{0, 0, ww, wh};
    glBindFramebuffer(GL_READ_FRAMEBUFFER, FStretchFbo);
    glBindFramebuffer(GL_DRAW_FRAMEBUFFER, 0);
    glColorMask(GL_TRUE, GL_TRUE, GL_TRUE, GL_FALSE);
    // Direct3D rectangles count from the top and the window from the bottom, hence wh minus each
    // edge: on a window 720 high, top 0 becomes 720 and bottom 720 becomes 0.
    glBlitFramebuffer(s.left, s.top, s.right, s.bottom, d.left, wh - d.top, d.right, wh - d.bottom,
                      GL_COLOR_BUFFER_BIT, GL_LINEAR);
  }
  hr = device->GLResult(hr);
  // Every interval but immediate waits for one vertical blank, including those that ask for more.
  int interval = FParams.PresentationInterval == D3DPRESENT_INTERVAL_IMMEDIATE ? 0 : 1;
  if (interval != FSwapInterval) {
    SDL_GL_SetSwapInterval(interval);
    FSwapInterval = interval;
  }
  // Other threads only record work meanwhile; the context stays ours. The
  // window stays too: its end waits for this swap.
  SDL_Window* window = FWindow;
  // Set before the lock is released, because WindowEnding reads it under the lock to know that it
  // has to wait.
  FSwapping = true;
  lock.unlock();
  SDL_GL_SwapWindow(window);
  lock.lock();
  FSwapping = false;
  // The next frame measures the window afresh and may choose the other target.
  FLatched = false;
  // The device may have been lost while the lock was free, for instance because WindowEnding
  // marked it so.
  if (device->CheckLost()) return D3DERR_DEVICELOST;
  return hr;
}

}  // namespace zel::platform::d3d9::impl
