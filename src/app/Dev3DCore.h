#pragma once
// The drawing target bound to a window, and the abstract 3D interfaces every
// 3D drawing of the system passes through: the engine (adapters,
// capabilities, renderers, the device check), the renderer bound to a draw
// device, surfaces, textures and vertex lists. The Direct3D back end
// implements them; the 3D screen, the drawer and the transitions know only
// these classes.
//
// Draw devices: bounds are (0, 0, client width, client height); the origin is
// the client area's top-left in screen pixels; a callback tells a renderer to
// look at them again.
#include <cstdint>
#include <mutex>
#include <span>
#include <string>
#include <vector>

#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "base/SysObj.h"
#include "base/qzTypes.h"

namespace zel::imaging {
class TBitmap;
class TPixelFormat;
class TRefBitmap;
}  // namespace zel::imaging

namespace zel::app {

class TDrawDevice : public base::TObj {
 public:
  explicit TDrawDevice(HWND window) : FWindow(window) {}
  // Releases reference-counted attached objects and frees the others.
  void Dispose() override;

  // Stores the three and calls the change callback, unless all three are unchanged.
  virtual void SetBounds(const RECT& bounds, POINT clientOrigin, uint8_t flag);
  virtual bool IsActive() { return true; }

  // Readable from any thread; the main thread sets them.
  RECT GetBounds() const;
  POINT GetClientOrigin() const;
  uint8_t GetFlag() const;
  // A rectangle of the bounds' size placed at the client origin.
  void GetScreenRect(RECT& rect) const;

  HWND Window() const { return FWindow; }
  const TNotifyEvent& OnChange() const { return FOnChange; }
  void SetOnChange(const TNotifyEvent& handler) { FOnChange = handler; }
  // Objects other parts hang on the device; owned by it. The renderer's
  // thread takes its objects off while the main thread may add others, so
  // these four hold the device's lock.
  void Attach(base::TObj* object) {
    std::lock_guard<std::mutex> g(FLock);
    FAttached.push_back(object);
  }
  // Takes an object off the list without freeing it; false when it was not there.
  bool Detach(base::TObj* object);
  const std::vector<base::TObj*>& Attached() const { return FAttached; }
  // The first attached object of class T or a descendant, or none.
  template <class T>
  T* FindAttached() const {
    std::lock_guard<std::mutex> g(FLock);
    for (base::TObj* o : FAttached)
      if (auto* t = dynamic_cast<T*>(o)) return t;
    return nullptr;
  }

 protected:
  void DoChange();

 private:
  mutable std::mutex FLock;  // bounds, origin, flag and the attached objects
  uint8_t FFlag = 0;
  RECT FBounds;
  POINT FClientOrigin;
  HWND FWindow;
  TNotifyEvent FOnChange;
  std::vector<base::TObj*> FAttached;
};

// A rectangle kept among a device's attached objects. The Direct3D engine
// keeps there the window rectangle to restore and whether the next renderer
// after a lost device must not be exclusive.
class TRectangleWrapper : public base::TObj {
 public:
  explicit TRectangleWrapper(const RECT& rect = {}) : Rect(rect) {}
  RECT Rect;
  uint8_t NoExclusiveAfterLoss = 0;
};


using base::TRect;

// The last error every object of these classes keeps.
enum : uint8_t {
  e3dOk = 0,
  e3dPending = 1,  // a renderer still being made on the main thread
  e3dInvalidCall = 2,
  e3dDeviceLost = 3,
  e3dOutOfMemory = 4,
  e3dOther = 5,
};

// "Ok", "InvalidCall", "DeviceLost", "OutOfMemory", "Other" (also for pending
// and unknown codes).
std::string Error3DText(uint8_t code);

// Set by the owner of a renderer, texture or vertex list. When the back end
// gives the object up (its device is gone), it calls this instead of freeing
// the object, so the owner drops and frees it.
struct TOwnerCallback {
  using TCode = void (*)(void* object);
  TCode Code = nullptr;
  void* Object = nullptr;
  explicit operator bool() const { return Code != nullptr; }
  void operator()() const { Code(Object); }
  bool operator==(const TOwnerCallback&) const = default;
};

// The callback that calls object->*Method().
template <auto Method, class C>
TOwnerCallback OwnerCallbackOf(C* object) {
  return TOwnerCallback{[](void* o) { (static_cast<C*>(o)->*Method)(); }, object};
}

// Texture kinds. Render targets have one level; uploaded textures one unless
// a mip chain is asked for and the renderer supports it.
enum : uint8_t {
  tk32Alpha = 0,         // A8R8G8B8, uploaded from memory
  tk32Target = 1,        // X8R8G8B8, render target (reads alpha 1)
  tk32AlphaTarget = 2,   // A8R8G8B8, render target
  tkLuminance = 3,       // L8, uploaded
  tk16 = 4,              // R5G6B5, uploaded
};

// Vertex list format flags; the position is always present.
enum : uint32_t { vfDiffuse = 1, vfNormal = 2, vfSpecular = 4 };

enum : uint8_t {
  ptPointList = 0,
  ptLineList = 1,
  ptLineStrip = 2,
  ptTriangleList = 3,
  ptTriangleStrip = 4,
  ptTriangleFan = 5,
};

enum : uint8_t { amWrap = 0, amClamp = 1, amMirror = 2 };
enum : uint8_t { tfPoint = 0, tfLinear = 1 };
enum : uint8_t { boAdd = 0, boMax = 1 };
enum : uint8_t { ttWorld = 0, ttView = 1, ttProjection = 2 };
enum : uint32_t { cfTarget = 1, cfDepth = 2 };

// Draw flags of T3DRenderer::Draw.
enum : uint32_t {
  dfTextures = 1,     // bind the textures to stages 0 onward
  dfVertexColor = 2,  // modulate colour with the vertex colour
  dfVertexAlpha = 4,  // modulate alpha with the vertex alpha
  dfLighting = 8,
};

// What renderer creation gets: the adapter's monitor (desktop pixels), its
// refresh rate, the display format (the 3D API's number) and the adapter.
struct TDisplayMode {
  TRect MonitorRect;
  int32_t RefreshRate = 0;
  int32_t Format = 0;
  int32_t Adapter = 0;
};

// The form in which callers hand vertices to a vertex list; a list stores
// only the parts its format names.
struct T3DVertex {
  float X = 0, Y = 0, Z = 0;
  struct {
    float U = 0, V = 0;
  } Tex[8];
  uint32_t Diffuse = 0;  // $AARRGGBB
  uint32_t Specular = 0;
  float NX = 0, NY = 0, NZ = 0;
};

// Row vectors: a point p becomes p * M; M[3][0..2] is the translation.
struct T3DMatrix {
  float M[4][4] = {};
};

class T3DSurface : public base::TObj {
 public:
  uint8_t LastError = e3dOk;

  virtual void GetLastErrorText(std::string& text) = 0;
  virtual bool CopyToBitmap(imaging::TBitmap* bitmap) = 0;
  // (0, 0) on failure.
  virtual void GetSize(int32_t& width, int32_t& height) = 0;
  virtual imaging::TPixelFormat* GetPixelFormat() = 0;
  // A bitmap over the locked pixels, which the surface owns until Unlock; none on failure.
  virtual imaging::TRefBitmap* Lock(const TRect& rect, bool readOnly) = 0;
  // Unlocks, frees the bitmap and clears the variable.
  virtual bool Unlock(imaging::TRefBitmap*& bitmap) = 0;
};

class T3DTexture : public base::TObj {
 public:
  uint8_t LastError = e3dOk;
  uint8_t Kind = tk32Alpha;
  TOwnerCallback OnDeviceGone;

  virtual void GetLastErrorText(std::string& text) = 0;
  // The same object on every call for a level; the texture owns it.
  virtual T3DSurface* GetSurfaceLevel(int32_t level) = 0;
  virtual int32_t GetLevelCount() = 0;
  virtual void PreLoad() = 0;
  // Stored with the texture and applied when it is drawn.
  virtual void SetAddressMode(uint8_t u, uint8_t v) = 0;
  virtual void GetAddressMode(uint8_t& u, uint8_t& v) = 0;
  virtual void SetFilter(uint8_t filter) = 0;
  virtual void GetFilter(uint8_t& filter) = 0;
  // Anisotropic minification when the renderer supports it and the filter is linear.
  virtual void SetAnisotropic(bool flag) = 0;
  virtual void SetMipLodBias(float bias) = 0;
};

class T3DVertexList : public base::TObj {
 public:
  uint8_t LastError = e3dOk;
  TOwnerCallback OnDeviceGone;

  virtual void GetLastErrorText(std::string& text) = 0;
  // What Draw draws: primitives of the type from the start vertex.
  virtual bool SetPrimitive(int32_t startVertex, int32_t primitiveCount, uint8_t primitiveType) = 0;
  // Copies count records from records[firstIndex] on into the list from
  // vertex `first`: the position and the parts of the list's format.
  virtual bool Write(int32_t first, std::span<const T3DVertex> records, int32_t count, int32_t firstIndex) = 0;
};

// Boolean results are true on success; on failure the last error says why.
class T3DRenderer : public base::TObj {
 public:
  uint8_t LastError = e3dOk;
  uint8_t LuminanceSupported = 0;  // L8 textures can be made
  TOwnerCallback OnDeviceGone;

  virtual void GetLastErrorText(std::string& text) = 0;
  virtual bool BeginScene() = 0;
  virtual bool EndScene() = 0;
  virtual bool Present(std::span<const TRect> sources, std::span<const TRect> destinations, int32_t count) = 0;
  virtual bool Clear(std::span<const TRect> rects, uint32_t clearFlags, float z, uint32_t color, int32_t count) = 0;
  virtual bool SetDefaultStates() = 0;
  // None: the back buffer.
  virtual bool SetRenderTarget(T3DSurface* surface) = 0;
  virtual T3DSurface* GetRenderTarget() = 0;
  virtual bool GetBackBuffer(T3DSurface*& surface) = 0;
  virtual bool SetViewport(const TRect& rect, float minZ, float maxZ) = 0;
  // Draws the list's primitives as SetPrimitive set them; flags as dfTextures...
  virtual bool Draw(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list, int32_t count) = 0;
  virtual base::TOwned<T3DTexture> CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipChain) = 0;
  virtual base::TOwned<T3DVertexList> CreateVertexList(int32_t vertexCount, uint32_t formatFlags,
                                                       int32_t textureSets) = 0;
  // Copies source rectangles of one surface to destination rectangles of
  // another, without filtering; a count of 0 copies the whole surfaces.
  virtual bool StretchRect(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                           std::span<const TRect> destRects, int32_t count) = 0;
  virtual bool SetBlendOp(uint8_t operation) = 0;
  virtual bool SetTransform(uint8_t kind, const T3DMatrix& matrix) = 0;
  // True draws both faces; false culls counter-clockwise ones.
  virtual bool SetDoubleSided(bool flag) = 0;
  // From pixel to texel centre.
  virtual void GetTexelOffset(float& x, float& y) = 0;
  virtual bool CreatePixelShader(const std::string& code, int32_t& index) = 0;
  // An index without a shader gives false.
  virtual bool SetPixelShader(int32_t index) = 0;
  virtual bool ResetPixelShader() = 0;
  // count registers of four floats from the first register on.
  virtual bool SetPixelShaderConstants(int32_t firstRegister, std::span<const float> constants, int32_t count) = 0;
};

class T3DEngine : public base::TObj {
 public:
  uint8_t LastError = e3dOk;

  virtual void GetLastErrorText(std::string& text) = 0;
  // The adapter whose monitor shares the largest area with the rectangle
  // (desktop pixels); 0 when none overlaps.
  virtual int32_t GetAdapterForRect(const TRect& rect) = 0;
  // "PixelShaderVersion", "MaxTexWidth", "MaxTexHeight", "MaxAnisotropy",
  // "Raster", "Vendor", in any case; 0 for other names or on error.
  virtual uint32_t GetCaps(const std::string& name, int32_t adapter) = 0;
  // Fills all but the adapter.
  virtual bool GetAdapterMode(TDisplayMode& mode, int32_t adapter) = 0;
  // A renderer on the draw device, possibly still pending (last error 1), or none.
  virtual base::TOwned<T3DRenderer> CreateRenderer(TDrawDevice* device, const TDisplayMode& mode) = 0;
  // Whether drawing may go on now.
  virtual bool CheckDevice() { return true; }
  // 0, 1 or 2.
  virtual int32_t GetQualityLevel(int32_t adapter) = 0;
};

// The process-wide 3D engine creator; a back end installs itself at its unit's
// initialization. Nil when none is installed.
using T3DEngineCreator = base::TOwned<T3DEngine> (*)();
extern T3DEngineCreator Engine3DCreator;

}  // namespace zel::app
