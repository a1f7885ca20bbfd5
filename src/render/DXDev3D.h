#pragma once
// The abstract 3D interfaces on the Direct3D-9-shaped layer: the engine with
// its per-adapter capabilities and renderers on draw devices (an additional
// swap chain of the draw device's own device when windowed, a device of its
// own in exclusive full screen), the device store of a draw device, the
// child window that hosts a windowed swap chain, and the renderer with its
// surfaces, textures and vertex lists.
//
// Threads: devices are made, reset and released on the main thread only;
// other threads post requests and get a renderer that stays pending until it
// is made. One process-wide mutex (the device mutex) guards every device call
// and the stores' lists; Present and its pacing sleep run outside it.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "app/Dev3DCore.h"
#include "app/winControls.h"
#include "base/SysObj.h"
#include "platform/d3d9/D3D9.h"
#include "platform/win/WinTypes.h"

namespace zel::render {

namespace d3d = platform::d3d9;
using app::T3DEngine;
using app::T3DRenderer;
using app::T3DSurface;
using app::T3DTexture;
using app::T3DVertexList;
using app::TDisplayMode;
using app::TDrawDevice;
using base::TOwned;
using base::TRect;

class T3DEngine9;
class T3DRenderer9;
class T3DTexture9;
class T3DVertexList9;
class TInitData;

// A Direct3D result as the byte code of the last error (0 Ok, 2 InvalidCall,
// 3 DeviceLost, 4 OutOfMemory, 5 Other); a non-zero code is logged as
// "Dx Error = " and the code.
uint8_t DxCheck(d3d::HRESULT result);
std::string DxErrorText(uint8_t code);

// Whether a full-screen draw device may get an exclusive device; the player
// sets it when a show opens.
extern std::atomic<bool> AllowExclusiveMode;
// Present sleeps to the display's refresh period; benchmarks turn it off.
extern std::atomic<bool> PresentPacing;

bool IsDwmCompositionEnabled();
// Index 0 not topmost, 1 topmost; from another thread it is done on the main thread.
void SetWindowZOrder(platform::HWND window, int index);
// The rectangle as the window's normal position, shown or shown without activation.
void RestoreWindowPlacement(platform::HWND window, const TRect& rect, bool show);

// The engine on the layer; nil when the layer has no device to offer (no
// OpenGL, or the window system runs on its null backend).
TOwned<T3DEngine> CreateDirect3D9Engine();

// The milliseconds Present sleeps after `elapsed` ms since the last present
// at the refresh rate (0 counts as 60 Hz).
uint32_t PresentWait(int32_t refreshRate, uint32_t elapsed);

class TCapsWrapper : public base::TObj {
 public:
  d3d::D3DCAPS9 Caps{};
  d3d::D3DADAPTER_IDENTIFIER9 Identifier{};
  int32_t Adapter = 0;
};

class TInitMark;

// A request to make a renderer on the main thread. The draw device hears of
// it through a mark among its attached objects, so that a device freed first
// clears Device and the request is dropped.
class TInitData : public base::TObj {
 public:
  void Dispose() override;
  // Under the device mutex: the device, marked.
  void SetDevice(TDrawDevice* device);
  TDrawDevice* Device = nullptr;     // cleared by the draw device when it goes first
  T3DRenderer9* Renderer = nullptr;  // cleared by the renderer when it goes first
  TDisplayMode Mode;
  TInitMark* Mark = nullptr;  // owned by the draw device
};

// The mark a pending request leaves on its draw device.
class TInitMark : public base::TObj {
 public:
  void Dispose() override;
  TInitData* Request = nullptr;
};

// A request to drop one device reference on the main thread, where a device
// is destroyed: no wait, unlike TReleaseData.
class TDeviceRefData : public base::TObj {
 public:
  void Dispose() override;
  d3d::IDirect3DDevice9* Device = nullptr;  // one reference
};

// A request to release a device on the main thread.
class TReleaseData : public base::TObj {
 public:
  void Dispose() override;
  d3d::IDirect3DDevice9* Device = nullptr;  // one reference
  platform::HWND Window{};
  TRect Rect;
};

// One device of one draw device and what depends on it. Kept in the draw
// device's attached objects; freeing it detaches everything made on the device.
class TDevStore : public base::TObj {
 public:
  TDevStore(T3DEngine9* engine, TDrawDevice* device);
  void Dispose() override;

  TDrawDevice* DrawDevice;
  T3DEngine9* Engine;
  std::vector<T3DRenderer9*> Renderers;
  d3d::IDirect3DDevice9* Device = nullptr;  // one reference
  std::vector<T3DTexture9*> Textures;
  std::vector<T3DVertexList9*> VertexLists;
};

// The child window of a draw device's window that hosts a windowed swap
// chain, kept among the draw device's attached objects. Its paint has the
// draw device look again; its cursor and mouse messages go on to the draw
// device's window (or the target a TSysDeviceEx names).
class TWinPanel : public app::TWinControl {
 public:
  // A panel on the draw device's window, attached to the device. Main thread.
  static TWinPanel* CreatePanel(TDrawDevice* device);
  void Dispose() override;
  void GetWindowClass(platform::WNDCLASS& cls) override;
  void WindowProc(app::TWndMessage& message) override;
  // Where the cursor and mouse messages go.
  platform::HWND TargetWindow() const;

  TDrawDevice* DrawDevice;
  platform::HWND ParentWindow{};
  bool NotYetPainted = true;

 protected:
  friend class app::TWinControl;
  explicit TWinPanel(TDrawDevice* device);
};

// A draw device whose bounds are its panel's: moving the device moves the panel.
class TSysDeviceEx : public TDrawDevice {
 public:
  using TDrawDevice::TDrawDevice;
  void SetBounds(const platform::RECT& bounds, platform::POINT clientOrigin, uint8_t flag) override;

  TWinPanel* Panel = nullptr;  // set by the panel while it exists
  platform::HWND Target{};     // of the panel's cursor and mouse messages; none: the device's window
};

class T3DEngine9 : public T3DEngine {
 public:
  // Takes over the reference to the Direct3D object.
  explicit T3DEngine9(d3d::IDirect3D9* d3d);
  void Dispose() override;

  void GetLastErrorText(std::string& text) override;
  int32_t GetAdapterForRect(const TRect& rect) override;
  uint32_t GetCaps(const std::string& name, int32_t adapter) override;
  bool GetAdapterMode(TDisplayMode& mode, int32_t adapter) override;
  TOwned<T3DRenderer> CreateRenderer(TDrawDevice* device, const TDisplayMode& mode) override;
  bool CheckDevice() override;
  int32_t GetQualityLevel(int32_t adapter) override;

  // Main thread.
  void CreateSharedDevice();
  void HandleAppEvent(base::TObj* sender, int32_t eventId, void* data);
  void InternalCreateRenderer(TDrawDevice* device, const TDisplayMode& mode, T3DRenderer9*& renderer);
  bool GetMonitorRect(int32_t adapter, TRect& rect);

  d3d::IDirect3D9* D3D = nullptr;
  std::vector<TOwned<TCapsWrapper>> CapsCache;
  d3d::IDirect3DDevice9* SharedDevice = nullptr;
  d3d::D3DPRESENT_PARAMETERS SharedParams{};
  int32_t ResetEventId = 0;
  int32_t CreateEventId = 0;
  int32_t ExclusiveBackBufferCount = 0;  // 0: one back buffer

 private:
  TCapsWrapper* CapsOf(int32_t adapter);
  int32_t FRequestId = 0;
};

class T3DSurface9 : public T3DSurface {
 public:
  void Dispose() override;
  void GetLastErrorText(std::string& text) override;
  bool CopyToBitmap(imaging::TBitmap* bitmap) override;
  void GetSize(int32_t& width, int32_t& height) override;
  imaging::TPixelFormat* GetPixelFormat() override;
  imaging::TRefBitmap* Lock(const TRect& rect, bool readOnly) override;
  bool Unlock(imaging::TRefBitmap*& bitmap) override;

  // The device objects this surface is made on: the renderer's store for
  // the back buffer, the texture's for a level, the own for a copy.
  TDevStore* Store() const;
  T3DRenderer9* OwnerRenderer() const;

  // Takes over the reference and notes the format, so that the pixel format
  // is known without the device; false when the surface cannot be described.
  bool Bind(d3d::IDirect3DSurface9* surface);

  d3d::IDirect3DSurface9* Surface = nullptr;  // one reference
  d3d::D3DFORMAT Format = d3d::D3DFMT_UNKNOWN;
  T3DRenderer9* Renderer = nullptr;  // the back buffer's renderer
  T3DTexture9* Texture = nullptr;    // a level's texture
  TDevStore* CopyStore = nullptr;    // a system-memory copy's store, for its own use
};

// A render target or back buffer: not lockable, read through a copy.
class T3DSurfaceRT : public T3DSurface9 {};

class T3DTexture9 : public T3DTexture {
 public:
  void Dispose() override;
  void GetLastErrorText(std::string& text) override;
  T3DSurface* GetSurfaceLevel(int32_t level) override;
  int32_t GetLevelCount() override;
  void PreLoad() override;
  void SetAddressMode(uint8_t u, uint8_t v) override;
  void GetAddressMode(uint8_t& u, uint8_t& v) override;
  void SetFilter(uint8_t filter) override;
  void GetFilter(uint8_t& filter) override;
  void SetAnisotropic(bool flag) override;
  void SetMipLodBias(float bias) override;

  // Forgets the store and its device objects (the device went away).
  void Detach();

  d3d::IDirect3DTexture9* Texture = nullptr;  // one reference
  uint8_t AddressU = app::amWrap, AddressV = app::amWrap;
  uint8_t Filter = app::tfPoint;
  bool Anisotropic = false;
  uint32_t MipLodBias = 0;  // the float's bits
  std::vector<TOwned<T3DSurface9>> Levels;
  T3DRenderer9* Renderer = nullptr;
  TDevStore* Store = nullptr;
};

class T3DVertexList9 : public T3DVertexList {
 public:
  void Dispose() override;
  void GetLastErrorText(std::string& text) override;
  bool SetPrimitive(int32_t startVertex, int32_t primitiveCount, uint8_t primitiveType) override;
  bool Write(int32_t first, std::span<const app::T3DVertex> records, int32_t count, int32_t firstIndex) override;

  void Detach();

  d3d::IDirect3DVertexBuffer9* Buffer = nullptr;  // one reference
  uint8_t PrimitiveType = app::ptTriangleList;
  int32_t StartVertex = 0;
  int32_t PrimitiveCount = 0;
  uint32_t FVF = 0;
  int32_t Stride = 0;
  int32_t DiffuseOffset = -1, SpecularOffset = -1, NormalOffset = -1, TextureOffset = 0;
  int32_t TextureSets = 0;
  int32_t VertexCount = 0;
  bool HasDiffuse = false, HasSpecular = false, HasNormal = false;
  T3DRenderer9* Renderer = nullptr;
  TDevStore* Store = nullptr;
};

class T3DRenderer9 : public T3DRenderer {
 public:
  void Dispose() override;
  void GetLastErrorText(std::string& text) override;
  bool BeginScene() override;
  bool EndScene() override;
  bool Present(std::span<const TRect> sources, std::span<const TRect> destinations, int32_t count) override;
  bool Clear(std::span<const TRect> rects, uint32_t clearFlags, float z, uint32_t color, int32_t count) override;
  bool SetDefaultStates() override;
  bool SetRenderTarget(T3DSurface* surface) override;
  T3DSurface* GetRenderTarget() override;
  bool GetBackBuffer(T3DSurface*& surface) override;
  bool SetViewport(const TRect& rect, float minZ, float maxZ) override;
  bool Draw(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list, int32_t count) override;
  TOwned<T3DTexture> CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipChain) override;
  TOwned<T3DVertexList> CreateVertexList(int32_t vertexCount, uint32_t formatFlags, int32_t textureSets) override;
  bool StretchRect(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                   std::span<const TRect> destRects, int32_t count) override;
  bool SetBlendOp(uint8_t operation) override;
  bool SetTransform(uint8_t kind, const app::T3DMatrix& matrix) override;
  bool SetDoubleSided(bool flag) override;
  void GetTexelOffset(float& x, float& y) override;
  bool CreatePixelShader(const std::string& code, int32_t& index) override;
  bool SetPixelShader(int32_t index) override;
  bool ResetPixelShader() override;
  bool SetPixelShaderConstants(int32_t firstRegister, std::span<const float> constants, int32_t count) override;

  // The last use of the renderer in every operation: a lost device drops the
  // store, which may free this renderer through its owner.
  void HandleDeviceLost();
  // A system-memory copy of a render target; nil on failure.
  TOwned<T3DSurface9> CopyRenderTarget(T3DSurface9* source);
  // The same, leaving a lost device to the caller's HandleDeviceLost: the
  // source may belong to what that frees.
  TOwned<T3DSurface9> CopyRenderTargetData(T3DSurface9* source);
  // Forgets the store and its device objects (the device went away).
  void Detach();

  d3d::IDirect3DSwapChain9* SwapChain = nullptr;  // one reference
  bool Exclusive = false;
  int32_t MaxAnisotropy = 1;
  T3DSurface9* CurrentTarget = nullptr;  // the back buffer or a texture's level
  TOwned<T3DSurfaceRT> BackBuffer;
  uint8_t BlendOp = app::boAdd;
  bool AnisotropicSupported = false;
  bool MipLodBiasSupported = false;
  d3d::IDirect3DVertexBuffer9* StripBuffer = nullptr;  // one reference
  int32_t DepthBuffer = 0;  // no renderer has one
  TDevStore* Store = nullptr;
  int32_t RefreshRate = 0;
  TInitData* PendingRequest = nullptr;
  bool WindowActive = false;
  bool FullScreen = false;
  std::vector<d3d::IDirect3DPixelShader9*> PixelShaders;
  // Where the panel sits in the top-level window the layer draws into;
  // under the device mutex, kept up as the panel moves.
  base::TPoint PanelOffset;
  // Given up while nobody was there to take it: the owner hears of it at
  // its next call.
  bool GivenUp = false;

 private:
  // Common frame: false (last error DeviceLost) when the device is gone.
  bool HasDevice();
  bool Fail(d3d::HRESULT result);
  // SetDefaultStates without the loss handling, for BeginScene.
  bool ApplyDefaultStates();
};

// The last-present tick all renderers share (SysTickCount milliseconds).
extern std::atomic<uint32_t> LastPresentTick;

// Unit start: the device mutex, the engine creator and the layer's window
// and monitor mappings. Call after the window system started and before
// windows are made (the layer's windows need its GL attributes).
void DXDev3DInit();
void DXDev3DDone();

// The device mutex (re-entrant).
void EnterDeviceLock();
void LeaveDeviceLock();

// Holds the device mutex for its scope.
class TDeviceLock {
 public:
  TDeviceLock() { EnterDeviceLock(); }
  ~TDeviceLock() { LeaveDeviceLock(); }
  TDeviceLock(const TDeviceLock&) = delete;
  TDeviceLock& operator=(const TDeviceLock&) = delete;
};

}  // namespace zel::render
