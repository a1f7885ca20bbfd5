#pragma once
// Inside of the Direct3D-9-shaped layer: the objects behind the interfaces.
// One process-wide recursive lock guards every object of the layer. GL work
// happens only while the device's context is current on the calling thread
// (a GLScope); the context is taken by the drawing thread for a scene and
// given up again at EndScene and Present, so no thread keeps it for long.
#include <SDL.h>
#include <epoxy/gl.h>

#include <array>
#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/d3d9/D3D9.h"
#include "platform/d3d9/PixelShaderRegistry.h"

namespace zel::platform::d3d9::impl {

std::recursive_mutex& LayerLock();
using Guard = std::lock_guard<std::recursive_mutex>;

SDL_Window* WindowOf(HWND window);

// What the GL driver offers, measured once on a probe context.
struct GLLimits {
  bool valid = false;
  int maxTextureSize = 0;
  float maxAnisotropy = 1;
  bool anisotropic = false;
  // llvmpipe's anisotropic filter spreads its probes even where a texel
  // maps to a pixel, blurring what Direct3D keeps exact; there the layer
  // filters trilinearly instead.
  bool softAnisotropy = false;
  std::string renderer;
  std::string version;
};
const GLLimits& Limits();  // valid only after a successful probe

// Formats.
int BytesPerPixel(D3DFORMAT format);  // 0 for formats the layer does not know
bool IsSurfaceFormat(D3DFORMAT format);
bool IsTextureFormat(D3DFORMAT format);
bool IsRenderTargetFormat(D3DFORMAT format);
// Converts one row of BGRA bytes (read back from GL) into the format.
void ConvertFromBGRA(const uint8_t* bgra, uint8_t* out, int width, D3DFORMAT format);
D3DFORMAT FormatFromSDL(uint32_t sdlFormat);

HRESULT MapGLError(GLenum error);

class Device;
class Texture;
class SwapChain;

// Reference-counted objects whose count is their own.
template <class Interface>
class Counted : public Interface {
 public:
  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override {
    ULONG left = --FRefs;
    if (left == 0) Destroy();
    return left;
  }

 protected:
  virtual void Destroy() { delete this; }
  std::atomic<ULONG> FRefs{1};
};

// Where a surface draws: a framebuffer of the context. Window framebuffers
// keep GL's rows (bottom up) and get y flipped at every use; framebuffer
// objects keep the rows in memory order (row 0 at the top).
struct GLTarget {
  GLuint fbo = 0;
  int width = 0;
  int height = 0;
  bool bottomUp = false;
  SDL_Window* window = nullptr;  // set for a window framebuffer
  bool hasAlpha = true;
};

class Surface final : public IDirect3DSurface9 {
 public:
  enum Kind { TextureLevel, BackBuffer, SystemMemory };

  // A level of a texture or the back buffer of a swap chain: counted through its owner.
  Surface(Kind kind, Device* device, Texture* texture, UINT level, SwapChain* chain);
  // A system-memory surface with its own count and pixels.
  Surface(Device* device, UINT width, UINT height, D3DFORMAT format);
  ~Surface() override;

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  void PreLoad() override {}
  HRESULT GetDesc(D3DSURFACE_DESC* desc) override;
  HRESULT LockRect(D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect() override;

  Kind FKind;
  Device* FDevice;
  Texture* FTexture = nullptr;
  UINT FLevel = 0;
  SwapChain* FChain = nullptr;
  // System memory only.
  std::atomic<ULONG> FRefs{1};
  UINT FWidth = 0, FHeight = 0;
  D3DFORMAT FFormat = D3DFMT_UNKNOWN;
  std::vector<uint8_t> FPixels;
  bool FLocked = false;

  bool IsRenderTarget() const;
  void Size(int& width, int& height) const;
  D3DFORMAT Format() const;
  // On the drawing thread, with the context current.
  HRESULT ResolveTarget(GLTarget& target);
};

class Texture final : public Counted<IDirect3DTexture9> {
 public:
  struct Level {
    UINT width = 0, height = 0;
    std::vector<uint8_t> pixels;  // managed pool: the system-memory copy
    RECT dirty{0, 0, 0, 0};       // what still waits for upload
    bool locked = false;
    std::unique_ptr<Surface> surface;
  };

  Texture(Device* device, UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format,
          D3DPOOL pool);
  ~Texture() override;

  HRESULT GetDevice(IDirect3DDevice9** device) override;
  void PreLoad() override;
  DWORD GetLevelCount() override;
  HRESULT GetLevelDesc(UINT level, D3DSURFACE_DESC* desc) override;
  HRESULT GetSurfaceLevel(UINT level, IDirect3DSurface9** surface) override;
  HRESULT LockRect(UINT level, D3DLOCKED_RECT* locked, const RECT* rect, DWORD flags) override;
  HRESULT UnlockRect(UINT level) override;

  // On the drawing thread: makes the GL texture and uploads what waits.
  HRESULT Realize();
  HRESULT LevelTarget(UINT level, GLTarget& target);

  Device* FDevice;
  UINT FWidth, FHeight;
  DWORD FUsage;
  D3DFORMAT FFormat;
  D3DPOOL FPool;
  std::vector<Level> FLevels;
  GLuint FTex = 0;
  GLuint FFbo = 0;  // render targets: level 0 as a framebuffer
  bool FCleared = false;

 protected:
  void Destroy() override;
};

class VertexBuffer final : public Counted<IDirect3DVertexBuffer9> {
 public:
  VertexBuffer(Device* device, UINT length, DWORD fvf);
  ~VertexBuffer() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;
  void PreLoad() override {}
  HRESULT Lock(UINT offset, UINT size, void** data, DWORD flags) override;
  HRESULT Unlock() override;

  HRESULT Realize();  // drawing thread

  Device* FDevice;
  std::vector<uint8_t> FData;
  DWORD FFVF;
  UINT FDirtyFrom = 0, FDirtyTo = 0;
  bool FLocked = false;
  GLuint FBuffer = 0;

 protected:
  void Destroy() override;
};

class PixelShader final : public Counted<IDirect3DPixelShader9> {
 public:
  PixelShader(Device* device, std::shared_ptr<const RegisteredPixelShader> entry);
  ~PixelShader() override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;

  Device* FDevice;
  std::shared_ptr<const RegisteredPixelShader> FEntry;

 protected:
  void Destroy() override;
};

class SwapChain final : public IDirect3DSwapChain9 {
 public:
  SwapChain(Device* device, const D3DPRESENT_PARAMETERS& params, SDL_Window* window, bool implicit);
  ~SwapChain();

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT Present(const RECT* sourceRect, const RECT* destRect, HWND destWindowOverride,
                  const RGNDATA* dirtyRegion, DWORD flags) override;
  HRESULT GetBackBuffer(UINT index, D3DBACKBUFFER_TYPE type, IDirect3DSurface9** surface) override;
  HRESULT GetPresentParameters(D3DPRESENT_PARAMETERS* params) override;
  HRESULT GetDevice(IDirect3DDevice9** device) override;

  // Drawing thread: the framebuffer that stands for the back buffer this
  // frame. It is the window's own when the sizes agree and the device draws
  // into no other window, else a framebuffer object that Present stretches
  // onto the window (a GL driver may drop a window's back buffer when the
  // context moves to another window).
  HRESULT ResolveTarget(GLTarget& target);
  HRESULT EnsureStretchTarget();
  // Context current on this chain's window: moves what the window's back
  // buffer holds into the framebuffer object, before the context leaves it.
  void Spill();

  Device* FDevice;
  D3DPRESENT_PARAMETERS FParams;
  SDL_Window* FWindow;
  bool FImplicit;
  std::atomic<ULONG> FRefs{1};
  Surface FBackBuffer;
  bool FSwapping = false;  // SDL_GL_SwapWindow runs, outside the layer's lock
  bool FLatched = false;  // the choice below holds until the next Present
  bool FStretched = false;
  GLuint FStretchTex = 0, FStretchFbo = 0;
  int FStretchW = 0, FStretchH = 0;
  int FSwapInterval = -1;
};

// A fixed-function state or a pixel shader turned into a GL program.
struct Program {
  GLuint program = 0;
  GLint wvp = -1, pixel = -1, lighting = -1, constants = -1;
};

class Device final : public IDirect3DDevice9 {
 public:
  static constexpr int kStages = 8;
  static constexpr int kConstants = 32;

  Device(UINT adapter, HWND focus, SDL_Window* window, const D3DPRESENT_PARAMETERS& params,
         SDL_GLContext context);
  ~Device();

  ULONG AddRef() override { return ++FRefs; }
  ULONG Release() override;
  HRESULT TestCooperativeLevel() override;
  HRESULT Reset(D3DPRESENT_PARAMETERS* params) override;
  HRESULT GetSwapChain(UINT index, IDirect3DSwapChain9** swapChain) override;
  HRESULT CreateAdditionalSwapChain(D3DPRESENT_PARAMETERS* params, IDirect3DSwapChain9** swapChain) override;
  HRESULT BeginScene() override;
  HRESULT EndScene() override;
  HRESULT Clear(DWORD count, const RECT* rects, DWORD flags, D3DCOLOR color, float z, DWORD stencil) override;
  HRESULT SetRenderTarget(DWORD index, IDirect3DSurface9* surface) override;
  HRESULT GetRenderTarget(DWORD index, IDirect3DSurface9** surface) override;
  HRESULT SetViewport(const D3DVIEWPORT9* viewport) override;
  HRESULT GetViewport(D3DVIEWPORT9* viewport) override;
  HRESULT SetTransform(D3DTRANSFORMSTATETYPE state, const D3DMATRIX* matrix) override;
  HRESULT SetRenderState(D3DRENDERSTATETYPE state, DWORD value) override;
  HRESULT SetTexture(DWORD stage, IDirect3DTexture9* texture) override;
  HRESULT SetTextureStageState(DWORD stage, D3DTEXTURESTAGESTATETYPE type, DWORD value) override;
  HRESULT SetSamplerState(DWORD sampler, D3DSAMPLERSTATETYPE type, DWORD value) override;
  HRESULT SetFVF(DWORD fvf) override;
  HRESULT SetStreamSource(UINT stream, IDirect3DVertexBuffer9* buffer, UINT offset, UINT stride) override;
  HRESULT DrawPrimitive(D3DPRIMITIVETYPE type, UINT startVertex, UINT primitiveCount) override;
  HRESULT CreateTexture(UINT width, UINT height, UINT levels, DWORD usage, D3DFORMAT format, D3DPOOL pool,
                        IDirect3DTexture9** texture, void** sharedHandle) override;
  HRESULT CreateVertexBuffer(UINT length, DWORD usage, DWORD fvf, D3DPOOL pool, IDirect3DVertexBuffer9** buffer,
                             void** sharedHandle) override;
  HRESULT CreateOffscreenPlainSurface(UINT width, UINT height, D3DFORMAT format, D3DPOOL pool,
                                      IDirect3DSurface9** surface, void** sharedHandle) override;
  HRESULT StretchRect(IDirect3DSurface9* source, const RECT* sourceRect, IDirect3DSurface9* dest,
                      const RECT* destRect, D3DTEXTUREFILTERTYPE filter) override;
  HRESULT GetRenderTargetData(IDirect3DSurface9* renderTarget, IDirect3DSurface9* dest) override;
  HRESULT CreatePixelShader(const DWORD* function, IDirect3DPixelShader9** shader) override;
  HRESULT SetPixelShader(IDirect3DPixelShader9* shader) override;
  HRESULT SetPixelShaderConstantF(UINT startRegister, const float* data, UINT vector4fCount) override;

  // The context on the calling thread. Fails when another thread holds it.
  // window: the window whose framebuffer is needed, or nil for any.
  HRESULT Claim(SDL_Window* window);
  // Gives the context up unless a scene of this thread is open.
  void Unclaim();
  bool ClaimedHere() const { return FOwner == std::this_thread::get_id(); }
  // Ends a GL step: the first GL error becomes the result.
  HRESULT GLResult(HRESULT hr);
  void DeleteLater(GLuint texture, GLuint fbo, GLuint buffer);

  HRESULT BindTarget(Surface* surface, GLTarget& target);
  void ApplyViewport(const GLTarget& target);
  Program* FixedFunctionProgram(int stages);
  Program* ShaderProgram(PixelShader* shader);
  void ResetStates();

  UINT FAdapter;
  HWND FFocus;
  SDL_Window* FWindow;
  SDL_GLContext FContext;
  std::atomic<ULONG> FRefs{1};
  std::thread::id FOwner;
  SDL_Window* FBoundWindow = nullptr;
  bool FGLReady = false;
  GLuint FVao = 0;
  std::array<GLuint, kStages> FSamplers{};
  std::vector<GLuint> FDeadTextures, FDeadFbos, FDeadBuffers;
  std::map<std::string, Program> FPrograms;
  GLuint FVertexShader = 0;

  std::unique_ptr<SwapChain> FImplicit;
  int FDefaultPoolObjects = 0;  // render-target textures and additional swap chains
  int FOtherWindows = 0;        // additional swap chains on windows other than the device's
  std::vector<SwapChain*> FChains;  // the implicit one first
  bool FExclusive = false;
  bool FRestoreBorder = false;

  // Lost: injected by a test, or the window it draws into went. Every
  // operation asks CheckLost once.
  bool CheckLost() {
    if (FLoseAfter > 0 && --FLoseAfter == 0) FLost = true;
    return FLost;
  }
  bool FLost = false;
  int FLoseAfter = 0;
  bool FNotReset = false;
  int FResets = 0;

  // State, as Direct3D keeps it.
  bool FInScene = false;
  std::thread::id FSceneThread;
  Surface* FRenderTarget = nullptr;  // one reference held
  D3DVIEWPORT9 FViewport{};
  D3DMATRIX FWorld{}, FView{}, FProjection{};
  DWORD FRS_ZEnable = 0, FRS_FillMode = D3DFILL_SOLID, FRS_ShadeMode = D3DSHADE_GOURAUD;
  DWORD FRS_SrcBlend = D3DBLEND_ONE, FRS_DestBlend = D3DBLEND_ZERO, FRS_CullMode = D3DCULL_CCW;
  DWORD FRS_AlphaBlend = 0, FRS_Lighting = 1, FRS_BlendOp = D3DBLENDOP_ADD;
  struct Stage {
    DWORD colorOp, colorArg1, colorArg2, alphaOp, alphaArg1, alphaArg2;
  };
  struct Sampler {
    DWORD addressU = D3DTADDRESS_WRAP, addressV = D3DTADDRESS_WRAP;
    DWORD magFilter = D3DTEXF_POINT, minFilter = D3DTEXF_POINT, mipFilter = D3DTEXF_NONE;
    float lodBias = 0;
    DWORD maxAnisotropy = 1;
  };
  std::array<Stage, kStages> FStages{};
  std::array<Sampler, kStages> FSamplerStates{};
  std::array<Texture*, kStages> FTextures{};  // one reference each
  DWORD FFVF = 0;
  VertexBuffer* FStream = nullptr;  // one reference held
  UINT FStreamOffset = 0, FStreamStride = 0;
  PixelShader* FShader = nullptr;  // one reference held
  std::array<float, kConstants * 4> FConstants{};
};

// Scoped use of a device's context: claims it, and gives it up again at the
// end unless a scene holds it.
class GLScope {
 public:
  GLScope(Device* device, SDL_Window* window = nullptr) : FDevice(device) { FResult = device->Claim(window); }
  ~GLScope() { FDevice->Unclaim(); }
  bool Ok() const { return FResult == D3D_OK; }
  HRESULT Result() const { return FResult; }

 private:
  Device* FDevice;
  HRESULT FResult;
};

// Registry of live devices, for the test hooks.
void RegisterDevice(Device* device);
void UnregisterDevice(Device* device);
bool IsLiveDevice(const Device* device);

}  // namespace zel::platform::d3d9::impl
