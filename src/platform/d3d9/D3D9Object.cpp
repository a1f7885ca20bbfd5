// The Direct3D 9 object: adapters (SDL's displays), their modes and monitors,
// capabilities measured on a probe context, format checks and devices.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "platform/d3d9/D3D9Impl.h"
#include "platform/d3d9/D3D9Test.h"

namespace zel::platform::d3d9 {
namespace impl {

// Answers the Direct3D 9 entry points with SDL displays and OpenGL. Direct3DCreate9 and
// ProbeDriver run Probe, which measures the driver into gLimits; the adapter queries, capability
// report and size checks then read those limits. CreateDevice turns a window and presentation
// parameters into a Device with its own GL context. Live devices stand in gDevices, where
// WindowEnding and the test hooks look them up. The driver limits, the probe flags and that list
// are shared between threads under this one recursive lock, while the replaceable callbacks are
// atomics and need no lock.
std::recursive_mutex& LayerLock() {
  static std::recursive_mutex lock;
  return lock;
}

namespace {

void* DefaultWindowFromHandle(HWND window) { return window; }
HMONITOR DefaultMonitorFromDisplay(int index) {
  // One is added because display 0 would otherwise give a null handle, which GetAdapterMonitor
  // returns for a bad adapter. Display 0 becomes 1, display 1 becomes 2.
  return reinterpret_cast<HMONITOR>(static_cast<intptr_t>(index) + 1);
}
std::atomic<WindowFromHandleFn> gWindowFromHandle{&DefaultWindowFromHandle};
std::atomic<MonitorFromDisplayFn> gMonitorFromDisplay{&DefaultMonitorFromDisplay};

// Filled by Probe; the numbers count only while its valid field is true.
GLLimits gLimits;
bool gProbed = false;  // a probe was made, whatever it found
int gProbes = 0;
std::atomic<MayMakeWindowsFn> gMayMakeWindows{nullptr};
// Plain pointers that own nothing. Touch the list only under the layer's lock.
std::vector<Device*> gDevices;

// The vendor id we report: Mesa's id for drivers without a PCI vendor, so that
// no vendor rule of the program applies to a GL stand-in.
constexpr DWORD kVendorId = 0x10005;

// Measures the driver once: a hidden window with a GL 3.3 core context,
// made only where SDL windows may be made. Called under the layer's lock.
bool Probe() {
  if (gLimits.valid) return true;
  // A missing video subsystem is not recorded as a probe, so a later call can still measure. Once
  // a real attempt has failed, gProbed makes every further call fail until ForgetDriver.
  if (gProbed || SDL_WasInit(SDL_INIT_VIDEO) == 0) return false;
  const MayMakeWindowsFn may = gMayMakeWindows.load();
  // A refusal returns before gProbed is set, so the caller may ask again when windows are allowed.
  // With no callback set, nothing is refused.
  if (may && !may()) return false;
  gProbed = true;
  ++gProbes;
  // SDL reads the attributes when it makes a window and again for the context, so they must be set
  // before both.
  PrepareGLWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("", 0, 0, 16, 16, SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  if (!window) return false;
  // SDL_GL_CreateContext makes the new context current on this thread, so whatever was current is
  // noted first and put back below.
  SDL_Window* oldWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  bool ok = false;
  if (context) {
    int major = 0, minor = 0;
    glGetIntegerv(GL_MAJOR_VERSION, &major);
    glGetIntegerv(GL_MINOR_VERSION, &minor);
    // The version is compared as a pair: 4.0 passes on the major number alone, 3.3 passes on both,
    // 3.2 fails.
    if (major > 3 || (major == 3 && minor >= 3)) {
      GLint size = 0;
      glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
      gLimits.maxTextureSize = size;
      gLimits.anisotropic = epoxy_has_gl_extension("GL_EXT_texture_filter_anisotropic") ||
                            epoxy_has_gl_extension("GL_ARB_texture_filter_anisotropic");
      if (gLimits.anisotropic) {
        // Starts at 1 so that a query that writes nothing leaves anisotropy switched off by the
        // test below.
        GLfloat a = 1;
        glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &a);
        gLimits.maxAnisotropy = a;
        gLimits.anisotropic = a > 1;
      }
      // glGetString can return null, and a std::string must not be built from null, hence the
      // empty fallbacks.
      const char* r = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
      const char* v = reinterpret_cast<const char*>(glGetString(GL_VERSION));
      gLimits.renderer = r ? r : "";
      // llvmpipe is Mesa's software rasteriser, recognised here by the renderer string.
      gLimits.softAnisotropy = gLimits.renderer.find("llvmpipe") != std::string::npos;
      gLimits.version = v ? v : "";
      // An error raised by the queries above rejects the driver, as does a texture size that was
      // never filled in.
      ok = glGetError() == GL_NO_ERROR && size > 0;
    }
    // The old context comes back before the probe's own is deleted, so the caller's GL state is
    // current again on return.
    SDL_GL_MakeCurrent(oldWindow, oldContext);
    SDL_GL_DeleteContext(context);
  }
  SDL_DestroyWindow(window);
  // Set last, and only from the final verdict: numbers left by a failed probe are never marked
  // valid.
  gLimits.valid = ok;
  return ok;
}

// Holds no state of its own beyond the reference count. Its answers come from SDL at the time of
// the call or from gLimits, so one object is as good as another.
class Direct3D9 final : public Counted<IDirect3D9> {
 public:
  UINT GetAdapterCount() override {
    int n = SDL_GetNumVideoDisplays();
    // SDL reports failure as a negative number. It becomes 0 adapters, and then every adapter
    // index fails the range checks.
    return n > 0 ? static_cast<UINT>(n) : 0;
  }

  HRESULT GetAdapterIdentifier(UINT adapter, DWORD, D3DADAPTER_IDENTIFIER9* id) override {
    if (!id || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    // Fields not set below read as zero. Both strings are cut to their arrays by snprintf and stay
    // terminated.
    std::memset(id, 0, sizeof(*id));
    std::snprintf(id->Driver, sizeof(id->Driver), "OpenGL %s", gLimits.version.c_str());
    std::snprintf(id->Description, sizeof(id->Description), "%s", gLimits.renderer.c_str());
    id->VendorId = kVendorId;
    return D3D_OK;
  }

  HRESULT GetAdapterDisplayMode(UINT adapter, D3DDISPLAYMODE* mode) override {
    if (!mode || adapter >= GetAdapterCount()) return D3DERR_INVALIDCALL;
    SDL_DisplayMode m;
    if (SDL_GetCurrentDisplayMode(static_cast<int>(adapter), &m) != 0) return D3DERR_NOTAVAILABLE;
    mode->Width = static_cast<UINT>(m.w);
    mode->Height = static_cast<UINT>(m.h);
    // SDL gives 0 for an unknown refresh rate, which is passed on as 0.
    mode->RefreshRate = m.refresh_rate > 0 ? static_cast<UINT>(m.refresh_rate) : 0;
    mode->Format = FormatFromSDL(m.format);
    return D3D_OK;
  }

  HMONITOR GetAdapterMonitor(UINT adapter) override {
    if (adapter >= GetAdapterCount()) return nullptr;
    return gMonitorFromDisplay.load()(static_cast<int>(adapter));
  }

  // All adapters report the same limits, since the driver is measured once. Capabilities not named
  // here stay zero, that is, unsupported.
  HRESULT GetDeviceCaps(UINT adapter, D3DDEVTYPE type, D3DCAPS9* caps) override {
    if (!caps || adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
    std::memset(caps, 0, sizeof(*caps));
    caps->DeviceType = D3DDEVTYPE_HAL;
    caps->AdapterOrdinal = adapter;
    caps->RasterCaps = DWORD(D3DPRASTERCAPS_MIPMAPLODBIAS) | (gLimits.anisotropic ? DWORD(D3DPRASTERCAPS_ANISOTROPY) : 0u);
    caps->MaxTextureWidth = static_cast<DWORD>(gLimits.maxTextureSize);
    caps->MaxTextureHeight = static_cast<DWORD>(gLimits.maxTextureSize);
    caps->MaxAnisotropy = static_cast<DWORD>(gLimits.maxAnisotropy);
    caps->PixelShaderVersion = D3DPS_VERSION(2, 0);
    caps->MaxPixelShaderConstants = Device::kConstants;
    caps->MaxTextureStages = Device::kStages;
    return D3D_OK;
  }

  HRESULT CheckDeviceFormat(UINT adapter, D3DDEVTYPE type, D3DFORMAT adapterFormat, DWORD usage,
                            D3DRESOURCETYPE resourceType, D3DFORMAT checkFormat) override {
    // Bad arguments give INVALIDCALL, while a well-formed question with the answer no gives
    // NOTAVAILABLE at the end.
    if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL || !IsSurfaceFormat(adapterFormat))
      return D3DERR_INVALIDCALL;
    bool ok = false;
    // Usage is compared as a whole value, not bit by bit: render target combined with another flag
    // is not available.
    if (resourceType == D3DRTYPE_TEXTURE)
      ok = usage == D3DUSAGE_RENDERTARGET ? IsRenderTargetFormat(checkFormat)
                                          : usage == 0 && IsTextureFormat(checkFormat);
    else if (resourceType == D3DRTYPE_SURFACE)
      ok = (usage == 0 || usage == D3DUSAGE_RENDERTARGET) && IsSurfaceFormat(checkFormat);
    return ok ? D3D_OK : D3DERR_NOTAVAILABLE;
  }

  HRESULT CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD, D3DPRESENT_PARAMETERS* params,
                       IDirect3DDevice9** device) override;
};

}  // namespace

// A null handle is answered here and never reaches the installed converter.
SDL_Window* WindowOf(HWND window) {
  return window ? static_cast<SDL_Window*>(gWindowFromHandle.load()(window)) : nullptr;
}

const GLLimits& Limits() { return gLimits; }

void RegisterDevice(Device* device) {
  Guard g(LayerLock());
  gDevices.push_back(device);
}

void UnregisterDevice(Device* device) {
  Guard g(LayerLock());
  gDevices.erase(std::remove(gDevices.begin(), gDevices.end(), device), gDevices.end());
}

// Compares addresses without reading through the pointer, so it may be asked about a device that
// has already been deleted.
bool IsLiveDevice(const Device* device) {
  Guard g(LayerLock());
  return std::find(gDevices.begin(), gDevices.end(), device) != gDevices.end();
}

namespace {

HRESULT Direct3D9::CreateDevice(UINT adapter, D3DDEVTYPE type, HWND focus, DWORD, D3DPRESENT_PARAMETERS* params,
                                IDirect3DDevice9** device) {
  if (!device || !params) return D3DERR_INVALIDCALL;
  *device = nullptr;
  if (adapter >= GetAdapterCount() || type != D3DDEVTYPE_HAL) return D3DERR_INVALIDCALL;
  // The focus window stands in when no device window is named. LiveDevices applies the same
  // fallback.
  HWND deviceWindow = params->hDeviceWindow ? params->hDeviceWindow : focus;
  SDL_Window* window = WindowOf(deviceWindow);
  // The window must have been created with SDL's OpenGL flag, because the context is made directly
  // on it.
  if (!window || !(SDL_GetWindowFlags(window) & SDL_WINDOW_OPENGL)) return D3DERR_INVALIDCALL;
  if (params->EnableAutoDepthStencil || params->BackBufferCount > 1) return D3DERR_NOTAVAILABLE;
  if (params->SwapEffect != D3DSWAPEFFECT_DISCARD && params->SwapEffect != D3DSWAPEFFECT_COPY)
    return D3DERR_INVALIDCALL;

  D3DDISPLAYMODE mode;
  HRESULT hr = GetAdapterDisplayMode(adapter, &mode);
  if (FAILED(hr)) return hr;
  // Defaults are filled into a copy; the caller's structure is left as it came.
  D3DPRESENT_PARAMETERS pp = *params;
  if (pp.BackBufferFormat == D3DFMT_UNKNOWN && pp.Windowed) pp.BackBufferFormat = mode.Format;
  if (!IsSurfaceFormat(pp.BackBufferFormat)) return D3DERR_INVALIDCALL;
  if (pp.BackBufferCount == 0) pp.BackBufferCount = 1;
  // A zero size means the window's drawable size, each side on its own: width 0 and height 480 on
  // a 1280 by 720 window give 1280 by 480. A drawable side of 0 counts as 1.
  if (pp.Windowed && (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0)) {
    int w, h;
    SDL_GL_GetDrawableSize(window, &w, &h);
    if (pp.BackBufferWidth == 0) pp.BackBufferWidth = static_cast<UINT>(std::max(w, 1));
    if (pp.BackBufferHeight == 0) pp.BackBufferHeight = static_cast<UINT>(std::max(h, 1));
  }
  // Exclusive full screen is a borderless window over the monitor; the display
  // mode never changes, so only the current one can be asked for.
  if (!pp.Windowed && (pp.BackBufferWidth != mode.Width || pp.BackBufferHeight != mode.Height))
    return D3DERR_NOTAVAILABLE;
  // The texture limit applies because the back buffer may have to live in a texture, see
  // SwapChain::EnsureStretchTarget.
  if (pp.BackBufferWidth == 0 || pp.BackBufferHeight == 0 ||
      pp.BackBufferWidth > static_cast<UINT>(gLimits.maxTextureSize) ||
      pp.BackBufferHeight > static_cast<UINT>(gLimits.maxTextureSize))
    return D3DERR_INVALIDCALL;

  bool restoreBorder = false;
  if (!pp.Windowed) {
    SDL_Rect bounds;
    if (SDL_GetDisplayBounds(static_cast<int>(adapter), &bounds) != 0) return D3DERR_NOTAVAILABLE;
    // Remembers whether there was a border to take away, so that a failure below, or later the
    // device, restores it only then.
    restoreBorder = !(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
    SDL_SetWindowBordered(window, SDL_FALSE);
    // Display bounds are desktop coordinates, so a second monitor may start at x 1920 rather than
    // 0.
    SDL_SetWindowPosition(window, bounds.x, bounds.y);
    SDL_SetWindowSize(window, bounds.w, bounds.h);
    SDL_ShowWindow(window);
    SDL_RaiseWindow(window);
  }

  // The context is made here, on the creating thread, and given up at once:
  // the drawing thread takes it for its first GL work.
  PrepareGLWindowAttributes();
  SDL_Window* oldWindow = SDL_GL_GetCurrentWindow();
  SDL_GLContext oldContext = SDL_GL_GetCurrentContext();
  SDL_GLContext context = SDL_GL_CreateContext(window);
  // Runs on failure too. If nothing was current before, this leaves the thread with no context,
  // which frees the new one for the drawing thread.
  SDL_GL_MakeCurrent(oldWindow, oldContext);
  if (!context) {
    if (restoreBorder) SDL_SetWindowBordered(window, SDL_TRUE);
    return D3DERR_NOTAVAILABLE;
  }
  auto* d = new Device(adapter, focus, window, pp, context);
  d->FExclusive = !pp.Windowed;
  d->FRestoreBorder = restoreBorder;
  *device = d;
  return D3D_OK;
}

}  // namespace
}  // namespace impl

using namespace impl;

// Returns null for a wrong SDK version or when the driver cannot be measured or falls short. A
// non-null result therefore means gLimits is valid.
IDirect3D9* Direct3DCreate9(UINT sdkVersion) {
  if (sdkVersion != D3D_SDK_VERSION) return nullptr;
  Guard g(LayerLock());
  if (!Probe()) return nullptr;
  return new Direct3D9();
}

bool ProbeDriver() {
  Guard g(LayerLock());
  return Probe();
}

void SetMayMakeWindows(MayMakeWindowsFn fn) { gMayMakeWindows.store(fn); }

// To be called before the SDL window is destroyed, by a thread that does not hold the layer's
// lock: the unlock below gives up one level only, and a presenting thread needs the lock to finish
// its swap.
void WindowEnding(void* sdlWindow) {
  auto* window = static_cast<SDL_Window*>(sdlWindow);
  if (!window) return;
  std::unique_lock<std::recursive_mutex> lock(LayerLock());
  auto drawsInto = [window](Device* d) {
    if (d->FWindow == window || d->FBoundWindow == window) return true;
    for (SwapChain* chain : d->FChains)
      if (chain->FWindow == window) return true;
    return false;
  };
  // Lost first, so that no new present starts; one under way ends before
  // the window may go.
  for (;;) {
    bool swapping = false;
    // The list is walked afresh on each pass, since devices and chains may come or go while the
    // lock is released.
    for (Device* d : gDevices) {
      if (!drawsInto(d)) continue;
      d->FLost = true;
      for (SwapChain* chain : d->FChains) swapping = swapping || chain->FSwapping;
    }
    if (!swapping) break;
    lock.unlock();
    std::this_thread::yield();
    lock.lock();
  }
  // No swap is under way now and the lock is held, so the pointers can be cleared without Present
  // using them.
  for (Device* d : gDevices) {
    if (d->FWindow == window) d->FWindow = nullptr;
    if (d->FBoundWindow == window) d->FBoundWindow = nullptr;
    for (SwapChain* chain : d->FChains)
      if (chain->FWindow == window) chain->FWindow = nullptr;
  }
}

// Composition is always reported as off.
HRESULT DwmIsCompositionEnabled(BOOL* enabled) {
  if (!enabled) return E_FAIL;
  *enabled = 0;
  return S_OK;
}

// These are global SDL settings, read when a window or context is created, so this comes before
// each creation. Depth and stencil are zero to match CreateDevice, which refuses an automatic
// depth buffer.
void PrepareGLWindowAttributes() {
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 3);
  SDL_GL_SetAttribute(SDL_GL_CONTEXT_PROFILE_MASK, SDL_GL_CONTEXT_PROFILE_CORE);
  SDL_GL_SetAttribute(SDL_GL_RED_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, 8);
  SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, 0);
  SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
  // Each context keeps its own objects. With sharing on, the result would depend on which context
  // happened to be current.
  SDL_GL_SetAttribute(SDL_GL_SHARE_WITH_CURRENT_CONTEXT, 0);
}

// Null puts the default back, so the stored pointer can always be called.
void SetWindowFromHandle(WindowFromHandleFn fn) {
  gWindowFromHandle.store(fn ? fn : &DefaultWindowFromHandle);
}

HWND HandleFromSDLWindow(void* sdlWindow) { return static_cast<HWND>(sdlWindow); }

void SetMonitorFromDisplay(MonitorFromDisplayFn fn) {
  gMonitorFromDisplay.store(fn ? fn : &DefaultMonitorFromDisplay);
}

namespace test {

namespace {
// The caller holds the layer's lock. Only addresses are compared, so an unknown or dead device
// gives null and the hooks below then do nothing.
Device* Find(IDirect3DDevice9* device) {
  for (Device* d : gDevices)
    if (d == device) return d;
  return nullptr;
}
}  // namespace

void InjectDeviceLost(IDirect3DDevice9* device) {
  Guard g(LayerLock());
  if (Device* d = Find(device)) d->FLost = true;
}

void InjectDeviceLostAfter(IDirect3DDevice9* device, int checks) {
  Guard g(LayerLock());
  if (Device* d = Find(device)) {
    // A count of zero or less loses the device at once; a positive count is only stored here.
    if (checks <= 0)
      d->FLost = true;
    else
      d->FLoseAfter = checks;
  }
}

void InjectDeviceNotReset(IDirect3DDevice9* device) {
  Guard g(LayerLock());
  if (Device* d = Find(device)) d->FNotReset = true;
}

int ProbeCount() {
  Guard g(LayerLock());
  return gProbes;
}

// Clearing both lets the next Probe measure again. The probe count is kept, so tests can see the
// second attempt.
void ForgetDriver() {
  Guard g(LayerLock());
  gLimits = GLLimits{};
  gProbed = false;
}

int ResetCount(IDirect3DDevice9* device) {
  Guard g(LayerLock());
  Device* d = Find(device);
  return d ? d->FResets : 0;
}

std::vector<DeviceInfo> LiveDevices() {
  Guard g(LayerLock());
  std::vector<DeviceInfo> list;
  for (Device* d : gDevices)
    list.push_back({d, d->FFocus, d->FImplicit->FParams.hDeviceWindow ? d->FImplicit->FParams.hDeviceWindow : d->FFocus,
                    d->FImplicit->FParams.Windowed != 0, d->FLost, d->FWindow});
  return list;
}

}  // namespace test
}  // namespace zel::platform::d3d9
