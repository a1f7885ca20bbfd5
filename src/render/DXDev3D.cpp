/*
 * Draws through Direct3D 9 for the application's 3D interface. A draw device carries a TDevStore,
 * which holds the Direct3D device and lists the renderers, textures and vertex lists made on it,
 * so that they can be detached when the device goes. Devices are made and destroyed on the main
 * thread: other threads post request objects there and get a pending renderer meanwhile. The
 * device lock guards the links between these objects. Renderer calls report through LastError and
 * end with HandleDeviceLost, which may free the store and, through the owners' callbacks, the
 * renderer itself.
 */
#include "render/DXDev3D.h"

#include <algorithm>
#include <cstring>

#include "app/qzScreen.h"
#include "app/winApplication.h"
#include "app/winDumbWindow.h"
#include "app/winSessionInformation.h"
#include "base/SysLock.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzStringUtils.h"
#include "base/qzSysInfo.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "platform/d3d9/PixelShaderRegistry.h"
#include "platform/win/WinAPI.h"

namespace zel::render {

using namespace d3d;
using app::T3DVertex;

// While false, a full-screen renderer is drawn through a windowed swap chain on a window laid over
// the monitor, and BeginScene stops following whether the window is in front.
std::atomic<bool> AllowExclusiveMode{true};
// Whether Present sleeps before it hands over the frame; the wait is worked out either way.
std::atomic<bool> PresentPacing{true};
// One tick for the whole process, so that renderers presenting in turn are paced together.
std::atomic<uint32_t> LastPresentTick{0};

namespace {

// Behind EnterDeviceLock and LeaveDeviceLock. Methods here take the device lock again while they
// hold it, as BeginScene does through ApplyDefaultStates, so it has to be re-entrant.
base::TLockHandle gDeviceLock = nullptr;

void Log(const std::u16string& text) { base::GetLog().WriteLine(text); }
void LogInt(const std::u16string& before, int64_t value, const std::u16string& after) {
  base::GetLog().WriteInt(before, value, after);
}
void LogRect(const std::u16string& before, const TRect& rect, const std::u16string& after) {
  base::GetLog().WriteRect(before, rect, after);
}

TRect ToTRect(const platform::RECT& r) { return TRect{r.left, r.top, r.right, r.bottom}; }
platform::RECT ToWinRect(const TRect& r) { return platform::RECT{r.Left, r.Top, r.Right, r.Bottom}; }

// The framework: the application carries requests to the main thread.
bool ApplicationReady() { return app::Application != nullptr; }
// Needs a living application; the engine's constructor asks ApplicationReady first, whereas the
// two functions below also cope with an application that has gone.
int32_t RegisterAppEvent(const base::TEventHandler& handler) { return app::Application->RegisterEvent(handler); }
void RemoveAppEvent(int32_t id, const base::TEventHandler& handler) {
  if (app::Application) app::Application->RemoveHandler(id, handler);
}
// Takes ownership: without an application the data is freed when this returns, and a request's
// Dispose then gives back the device reference it carries.
void PostAppEvent(int32_t id, TOwned<base::TObj> data) {
  if (app::Application) app::Application->PostEvent(id, std::move(data));
}
bool SessionLocked() { return app::IsSessionLocked(); }

TRect DeviceBounds(TDrawDevice* device) { return ToTRect(device->GetBounds()); }
// The draw device holds the wrapper from here on; callers only borrow the pointer.
app::TRectangleWrapper* AddRectangleWrapper(TDrawDevice* device) {
  auto* wrapper = new app::TRectangleWrapper();
  device->Attach(wrapper);
  return wrapper;
}
TRect WrapperRect(app::TRectangleWrapper* wrapper) { return ToTRect(wrapper->Rect); }

// Where a child window's client area lies in its top-level window's. Main thread.
base::TPoint OffsetInTopLevel(platform::HWND window) {
  platform::HWND top = window;
  while (platform::IsWindow(top) && (platform::GetWindowLong(top, platform::GWL_STYLE) & platform::WS_CHILD)) {
    platform::HWND parent = platform::GetParent(top);
    if (platform::IsNone(parent)) break;
    top = parent;
  }
  // The difference of the two client origins on the screen: a panel at 110, 240 in a top-level
  // client area at 100, 200 gives 10, 40. A top-level window gives 0, 0.
  platform::POINT p{0, 0}, q{0, 0};
  platform::ClientToScreen(window, p);
  platform::ClientToScreen(top, q);
  return base::TPoint{p.x - q.x, p.y - q.y};
}

// The hidden focus window of the shared device, made on first use.
app::TDumbWindow* gFocusWindow = nullptr;
// The application event under which creation and release requests go to the
// main thread; the last engine made owns it.
std::atomic<int32_t> gRequestId{0};

// Window handles of the window system as the layer's handles, and back.
d3d::HWND LayerHandle(platform::HWND window) {
  return reinterpret_cast<d3d::HWND>(platform::HandleValue(window));
}
platform::HWND SystemHandle(d3d::HWND window) { return platform::HWND{reinterpret_cast<uintptr_t>(window)}; }

// The layer draws into SDL windows: a child window (the panel) draws into
// its top-level window.
void* SdlWindowOfHandle(d3d::HWND handle) {
  platform::HWND window = SystemHandle(handle);
  // The climb to the top-level window is made on the main thread only; elsewhere the handle is
  // looked up as it is.
  if (platform::IsMainThread()) {
    while (platform::IsWindow(window) && (platform::GetWindowLong(window, platform::GWL_STYLE) & platform::WS_CHILD)) {
      platform::HWND parent = platform::GetParent(window);
      if (platform::IsNone(parent)) break;
      window = parent;
    }
  }
  return platform::NativeWindowOf(window);
}

d3d::HMONITOR MonitorOfDisplay(int index) {
  // Counted from 1, so that display 0 does not become a null handle, which MonitorRectOf takes for
  // no monitor.
  return reinterpret_cast<d3d::HMONITOR>(static_cast<uintptr_t>(index) + 1);
}

d3d::RECT ToLayerRect(const TRect& r) { return d3d::RECT{r.Left, r.Top, r.Right, r.Bottom}; }

TRect MonitorRectOf(d3d::HMONITOR monitor) {
  platform::RECT r;
  // A null handle or a failed query gives an empty rectangle, which T3DEngine9::GetMonitorRect
  // reports as false.
  if (!monitor || !app::GetMonitorRect(platform::HMONITOR{reinterpret_cast<uintptr_t>(monitor)}, r)) return TRect{};
  return TRect{r.left, r.top, r.right, r.bottom};
}

// In 64 bits, as the product of two 32-bit sides may not fit in 32. Rectangles that do not meet
// count as 0.
int64_t OverlapArea(const TRect& a, const TRect& b) {
  TRect r;
  if (!base::IntersectRect(r, a, b)) return 0;
  return int64_t(r.Right - r.Left) * int64_t(r.Bottom - r.Top);
}

// Posts a request to the main thread under the request id; without an
// engine to handle it the request is dropped (freed here).
void PostRequest(TOwned<base::TObj> data) {
  int32_t id = gRequestId.load();
  if (id != 0) PostAppEvent(id, std::move(data));
}

// A pending renderer that will not be made: its owner holds it already and
// hears of the failure through its callback, now or at its next call. Under
// the device mutex.
void GiveUpPending(T3DRenderer9* r, uint8_t code) {
  // Request and renderer are freed separately, so each end of the link has to be cleared before
  // either goes; otherwise the request's Dispose would reach into a freed renderer.
  if (r->PendingRequest) r->PendingRequest->Renderer = nullptr;
  r->PendingRequest = nullptr;
  r->LastError = code;
  // The renderer is not touched after the callback, as its owner may let it go there. Without a
  // callback yet, GivenUp keeps the news for HandleDeviceLost.
  if (r->OnDeviceGone)
    r->OnDeviceGone();
  else
    r->GivenUp = true;
}

// Sets a window's z-order on the main thread; from another thread the call
// goes there as a request.
class TZOrderData : public base::TObj {
 public:
  platform::HWND Window{};
  int Index = 0;
};

void ApplyZOrder(platform::HWND window, int index) {
  using namespace platform;
  // Position and size are kept, so the zeros passed below have no effect.
  const UINT flags = SWP_NOSIZE | SWP_NOMOVE | SWP_FRAMECHANGED;
  SetWindowPos(window, index == 0 ? HWND_NOTOPMOST : HWND_TOPMOST, 0, 0, 0, 0, flags);
  if (index != 0) return;
  // Brings the foreground window above ours, unless it is in the topmost band.
  platform::HWND fg = GetForegroundWindow();
  if (IsNone(fg) || fg == window || (GetWindowLong(fg, GWL_EXSTYLE) & WS_EX_TOPMOST)) return;
  // Two steps on purpose: a window that leaves the topmost band lands above all windows of the
  // normal band, ours included.
  SetWindowPos(fg, HWND_TOPMOST, 0, 0, 0, 0, flags);
  SetWindowPos(fg, HWND_NOTOPMOST, 0, 0, 0, 0, flags);
}

// Drops a device reference; off the main thread the last one goes there.
void ReleaseDeviceOnMain(IDirect3DDevice9*& device) {
  if (!device) return;
  // With no engine registered nobody would handle a request, so the reference is dropped on this
  // thread then.
  if (platform::IsMainThread() || gRequestId.load() == 0) {
    device->Release();
  } else {
    auto request = base::MakeOwned<TReleaseData>();
    request->Device = device;  // takes over the reference
    PostRequest(std::move(request));
  }
  device = nullptr;
}

// Drops a reference on an object of the layer. Off the main thread the
// object's device is held over the release and let go on the main thread:
// a device, with its GL context and its window, is only destroyed there.
template <class I>
void ReleaseKeepingDevice(I*& object) {
  // The caller's pointer is cleared before anything is released, so a second call for the same
  // field does nothing.
  I* o = std::exchange(object, nullptr);
  if (!o) return;
  if (platform::IsMainThread() || gRequestId.load() == 0) {
    o->Release();
    return;
  }
  IDirect3DDevice9* device = nullptr;
  // GetDevice adds a reference of its own, so releasing the object next cannot destroy the device
  // on this thread.
  if (o->GetDevice(&device) != D3D_OK) device = nullptr;
  o->Release();
  if (!device) return;
  // HandleAppEvent has no branch for this type: the request only carries the reference, and its
  // Dispose releases it once the event is over.
  auto request = base::MakeOwned<TDeviceRefData>();
  request->Device = device;  // takes over the reference
  PostRequest(std::move(request));
}

// The D3D9 stage states for a draw of the renderer.
constexpr DWORD kAddress[3] = {D3DTADDRESS_WRAP, D3DTADDRESS_CLAMP, D3DTADDRESS_MIRROR};

// Direct3D 9 takes float states as DWORDs holding the same bits: 1.0f goes in as 0x3F800000, not
// as 1.
DWORD FloatBits(float f) {
  DWORD d;
  std::memcpy(&d, &f, 4);
  return d;
}

// Only takes the pointer off the list; the item is not freed, and an item that is not listed
// changes nothing.
template <class T>
void EraseFrom(std::vector<T*>& list, T* item) {
  list.erase(std::remove(list.begin(), list.end(), item), list.end());
}

// Where the panel's messages go that it does not handle.
platform::LRESULT PanelDefaultProc(void*, platform::HWND window, platform::UINT message, platform::WPARAM wParam,
                                   platform::LPARAM lParam) {
  return app::WindowAPI->DefWindowProc(window, message, wParam, lParam);
}

}  // namespace

// ---- error codes

uint8_t DxCheck(HRESULT result) {
  // Anything but D3D_OK is treated as a failure and logged. The number in the log is the mapped
  // code, not the HRESULT.
  if (result == D3D_OK) return app::e3dOk;
  uint8_t code;
  switch (result) {
    case D3DERR_INVALIDCALL:
      code = app::e3dInvalidCall;
      break;
    case D3DERR_DEVICELOST:
      code = app::e3dDeviceLost;
      break;
    case D3DERR_OUTOFVIDEOMEMORY:
      code = app::e3dOutOfMemory;
      break;
    default:
      code = app::e3dOther;
  }
  LogInt(u"Dx Error = ", code, u"");
  return code;
}

std::string DxErrorText(uint8_t code) { return app::Error3DText(code); }

void EnterDeviceLock() { base::EnterLock(gDeviceLock); }
void LeaveDeviceLock() { base::LeaveLock(gDeviceLock); }

// ---- free functions

bool IsDwmCompositionEnabled() {
  // A query that fails counts as composition being off.
  BOOL enabled = 0;
  return DwmIsCompositionEnabled(&enabled) == S_OK && enabled != 0;
}

// On another thread this returns before the order has changed; the main thread applies it when it
// gets to the request.
void SetWindowZOrder(platform::HWND window, int index) {
  if (platform::IsMainThread()) {
    ApplyZOrder(window, index);
    return;
  }
  auto request = base::MakeOwned<TZOrderData>();
  request->Window = window;
  request->Index = index;
  PostRequest(std::move(request));
}

// rect becomes the window's normal position. With show the window is also activated; without it
// the window appears but the focus stays where it is, which the clean-up after full screen relies
// on.
void RestoreWindowPlacement(platform::HWND window, const TRect& rect, bool show) {
  platform::WINDOWPLACEMENT p;
  p.showCmd = show ? platform::SW_SHOW : platform::SW_SHOWNOACTIVATE;
  p.rcNormalPosition = ToWinRect(rect);
  platform::SetWindowPlacement(window, p);
}

// Milliseconds to sleep before a present, at least 1. At 60 Hz the period is 16: after 5 ms 11 are
// left and the result is 8; after 20 ms nothing is left and it is 1. The upper bound of the clamp
// is kept at 1 or more, as a rate above 1000 makes the period 0.
uint32_t PresentWait(int32_t refreshRate, uint32_t elapsed) {
  // A display that reports no rate counts as 60 Hz.
  int64_t period = 1000 / (refreshRate > 0 ? refreshRate : 60);
  int64_t left = std::clamp<int64_t>(period - int64_t(elapsed), 1, std::max<int64_t>(period, 1));
  return static_cast<uint32_t>(std::max<int64_t>(1, left - 3));
}

TOwned<T3DEngine> CreateDirect3D9Engine() {
  // The null window backend has no windows to draw into.
  if (!platform::WindowSystemRunning() || platform::ActiveWindowBackend() != platform::TWindowBackend::Sdl ||
      !ApplicationReady())
    return nullptr;
  // A failure inside becomes a null engine, the same answer as for a missing Direct3D, so the
  // caller has one case to test.
  try {
    IDirect3D9* d3d = Direct3DCreate9(D3D_SDK_VERSION);
    if (!d3d) return nullptr;
    return TOwned<T3DEngine>(new T3DEngine9(d3d));
  } catch (...) {
    return nullptr;
  }
}

// ---- requests

void TInitData::SetDevice(TDrawDevice* device) {
  // The mark is attached to the draw device and so goes with it. Its Dispose clears Device here,
  // which keeps a waiting request from using a draw device that has been freed.
  Device = device;
  if (!device) return;
  Mark = new TInitMark();
  Mark->Request = this;
  device->Attach(Mark);
}

void TInitData::Dispose() {
  {
    TDeviceLock lock;
    // The renderer may have been linked to something else meanwhile; only a link that still leads
    // here is cut.
    if (Renderer && Renderer->PendingRequest == this) Renderer->PendingRequest = nullptr;
    Renderer = nullptr;
    if (TInitMark* mark = std::exchange(Mark, nullptr)) {
      // Cleared before the mark can be freed, so that the mark's own Dispose does not write into
      // this request while it is going.
      mark->Request = nullptr;
      // A draw device that goes meanwhile frees the mark itself.
      if (Device && Device->Detach(mark)) base::TObj::Free(mark);
    }
    Device = nullptr;
  }
  base::TObj::Dispose();
}

void TInitMark::Dispose() {
  {
    TDeviceLock lock;
    // Runs when the draw device frees what is attached to it, or from TInitData::Dispose, which
    // has cleared Request by then. HandleAppEvent later finds a request without a device and gives
    // its renderer up with e3dDeviceLost.
    if (TInitData* request = std::exchange(Request, nullptr)) {
      request->Device = nullptr;  // the draw device goes: the request is dropped
      request->Mark = nullptr;
    }
  }
  base::TObj::Dispose();
}

void TDeviceRefData::Dispose() {
  // Freed on the main thread once handled, or where it was dropped.
  if (Device) Device->Release();
  Device = nullptr;
  base::TObj::Dispose();
}

void TReleaseData::Dispose() {
  // Dropped without being handled (the application closed first).
  if (Device) Device->Release();
  Device = nullptr;
  base::TObj::Dispose();
}

namespace {

// Detaches what was made on a store's device, last first, and tells the
// owners (a store that goes, or one whose device goes while it stays).
void DetachStoreResources(TDevStore* store) {
  // The lists are moved out first: a callback may make or free objects, which changes the store's
  // vectors but not the ones walked here. Detach comes before the callback, so an object freed
  // there no longer looks for itself in the store.
  auto textures = std::move(store->Textures);
  auto lists = std::move(store->VertexLists);
  for (auto it = textures.rbegin(); it != textures.rend(); ++it) {
    (*it)->Detach();
    if ((*it)->OnDeviceGone) (*it)->OnDeviceGone();
  }
  for (auto it = lists.rbegin(); it != lists.rend(); ++it) {
    (*it)->Detach();
    if ((*it)->OnDeviceGone) (*it)->OnDeviceGone();
  }
}

}  // namespace

// ---- device store

TDevStore::TDevStore(T3DEngine9* engine, TDrawDevice* device) : DrawDevice(device), Engine(engine) {
  // The store lives as an attachment of its draw device and is found again with FindAttached.
  // Whoever frees it earlier has to detach it first.
  if (DrawDevice) DrawDevice->Attach(this);
}

void TDevStore::Dispose() {
  TDeviceLock lock;
  // Read now, because the renderer list is emptied further down and the placement of the window is
  // restored only at the end.
  bool fullScreen = !Renderers.empty() && Renderers.front()->FullScreen && DrawDevice;
  platform::HWND window{};
  TRect rect;
  if (fullScreen) {
    window = DrawDevice->Window();
    app::TRectangleWrapper* wrapper = DrawDevice->FindAttached<app::TRectangleWrapper>();
    rect = wrapper ? WrapperRect(wrapper) : DeviceBounds(DrawDevice);
    LogRect(u"Store.Dispose FullScreen, R= ", rect, u"");
    // Off the main thread the request takes its own reference along with the window and its
    // rectangle, so that the main thread can end the device first and restore the placement after
    // it. Device is null from then on, and ReleaseDeviceOnMain below has nothing left to do.
    if (!platform::IsMainThread() && Device) {
      auto request = base::MakeOwned<TReleaseData>();
      Device->AddRef();
      request->Device = Device;
      request->Window = window;
      request->Rect = rect;
      PostRequest(std::move(request));
      Log(u"TDevStore.Dispose, not main thread");
      Device->Release();
      Device = nullptr;
    }
  }
  // Everything made on the device forgets it, last first; owners drop theirs.
  auto renderers = std::move(Renderers);
  // Renderers are detached before textures and vertex lists. They outlive the store: each stays
  // with its owner, without a device, until the owner frees it.
  for (auto it = renderers.rbegin(); it != renderers.rend(); ++it) {
    T3DRenderer9* r = *it;
    r->Detach();
    if (r->OnDeviceGone) r->OnDeviceGone();
  }
  DetachStoreResources(this);
  // The device itself is destroyed on the main thread.
  ReleaseDeviceOnMain(Device);
  // After the device's release, so that the window is placed once exclusive mode has been let go.
  // Off the main thread the request does this.
  if (fullScreen && platform::IsMainThread()) RestoreWindowPlacement(window, rect, false);
  base::TObj::Dispose();
}

// ---- panel

TWinPanel::TWinPanel(TDrawDevice* device) : DrawDevice(device), ParentWindow(device->Window()) {}

// Ownership passes to the draw device through Attach. The Panel pointer of a TSysDeviceEx is a
// borrowed one that lets SetBounds move the panel, and TWinPanel::Dispose clears it.
TWinPanel* TWinPanel::CreatePanel(TDrawDevice* device) {
  TOwned<TWinPanel> panel = app::TWinControl::Make<TWinPanel>(device->Window(), device);
  TWinPanel* p = panel.release();
  device->Attach(p);
  if (auto* ex = dynamic_cast<TSysDeviceEx*>(device)) ex->Panel = p;
  return p;
}

// Panel may already name a newer panel, which has to stay; only a pointer to this one is cleared.
void TWinPanel::Dispose() {
  if (auto* ex = dynamic_cast<TSysDeviceEx*>(DrawDevice))
    if (ex->Panel == this) ex->Panel = nullptr;
  app::TWinControl::Dispose();
}

void TWinPanel::GetWindowClass(platform::WNDCLASS& cls) {
  cls = platform::WNDCLASS{};
  // Without this style the panel would get no double-click messages, and so could not pass them on
  // to the target window.
  cls.style = platform::CS_DBLCLKS;
  cls.lpfnWndProc = {&PanelDefaultProc, nullptr};
  cls.hCursor = platform::HCURSOR{};
  cls.hbrBackground = -1;
}

// The window that gets the panel's mouse and cursor messages: the Target of a TSysDeviceEx if one
// is set, otherwise the draw device's own window.
platform::HWND TWinPanel::TargetWindow() const {
  if (auto* ex = dynamic_cast<TSysDeviceEx*>(DrawDevice))
    if (!platform::IsNone(ex->Target)) return ex->Target;
  return DrawDevice->Window();
}

void TWinPanel::WindowProc(app::TWndMessage& m) {
  using namespace platform;
  if (m.Msg == WM_PAINT) {
    NotYetPainted = false;
    // BeginPaint and EndPaint draw nothing here but mark the window as painted; without them
    // WM_PAINT would keep coming. The content comes from the OnChange handler that follows.
    PAINTSTRUCT ps;
    BeginPaint(m.Window, ps);
    EndPaint(m.Window, ps);
    if (const app::TNotifyEvent& change = DrawDevice->OnChange()) change(DrawDevice);
    m.Result = 0;
    return;
  }
  if (m.Msg == WM_ERASEBKGND) {
    // The swap chain covers the panel; this desktop has no brush to fill
    // the time before its first frame with.
    m.Result = 1;
    return;
  }
  if (m.Msg == WM_SETCURSOR) {
    // The target window picks the cursor, as if the panel were not lying over it.
    m.Result = app::WindowAPI->SendMessage(TargetWindow(), m.Msg, m.WParam, m.LParam);
    return;
  }
  if (m.Msg >= 0x200 && m.Msg <= 0x20E) {
    platform::HWND target = TargetWindow();
    LPARAM l = m.LParam;
    // Wheel messages carry screen positions already.
    if (target != m.Window && m.Msg != WM_MOUSEWHEEL && m.Msg != 0x20E) {
      // Positions go from the panel's client area to the target's by way of the screen: with the
      // panel at 10, 40 in the target, a click at 5, 5 arrives as 15, 45.
      POINT p{GET_X_LPARAM(l), GET_Y_LPARAM(l)};
      ClientToScreen(m.Window, p);
      ScreenToClient(target, p);
      l = MAKELPARAM(p.x, p.y);
    }
    m.Result = app::WindowAPI->SendMessage(target, m.Msg, m.WParam, l);
    return;
  }
  app::TWinControl::WindowProc(m);
}

void TSysDeviceEx::SetBounds(const platform::RECT& bounds, platform::POINT clientOrigin, uint8_t flag) {
  TDrawDevice::SetBounds(bounds, clientOrigin, flag);
  // The lock covers the panel's move and the offsets together, because Present reads PanelOffset
  // under it from its own thread.
  TDeviceLock lock;
  if (!Panel) return;
  Panel->SetBoundsRect(bounds);
  // Present draws the panel's image where the panel is now.
  if (TDevStore* store = FindAttached<TDevStore>()) {
    const base::TPoint offset = OffsetInTopLevel(Panel->Handle());
    for (T3DRenderer9* r : store->Renderers)
      if (!r->Exclusive) r->PanelOffset = offset;
  }
}

// ---- engine

T3DEngine9::T3DEngine9(IDirect3D9* d3d) : D3D(d3d) {
  // One handler serves three events: the first carries request objects, the other two come without
  // data and ask for the shared device to be made or reset. Publishing the first id in gRequestId
  // makes this engine the one that handles posted requests.
  if (ApplicationReady()) {
    base::TEventHandler handler = base::EventHandlerOf<&T3DEngine9::HandleAppEvent>(this);
    FRequestId = RegisterAppEvent(handler);
    gRequestId = FRequestId;
    CreateEventId = RegisterAppEvent(handler);
    ResetEventId = RegisterAppEvent(handler);
  }
  // The shared device belongs to a window, so it is made on the main thread; from elsewhere it
  // follows later, and CheckDevice copes with its absence until then.
  if (platform::IsMainThread())
    CreateSharedDevice();
  else if (CreateEventId != 0)
    PostAppEvent(CreateEventId, nullptr);
}

void T3DEngine9::Dispose() {
  // The handlers go first, so that no event arrives at an engine already being taken down.
  if (FRequestId != 0) {
    base::TEventHandler handler = base::EventHandlerOf<&T3DEngine9::HandleAppEvent>(this);
    RemoveAppEvent(FRequestId, handler);
    RemoveAppEvent(CreateEventId, handler);
    RemoveAppEvent(ResetEventId, handler);
    int32_t mine = FRequestId;
    // Clears the global id only while it is still this engine's: if a newer engine has put 8 where
    // this one had 5, the 8 stays and requests go on reaching the newer engine.
    gRequestId.compare_exchange_strong(mine, 0);
  }
  {
    TDeviceLock lock;
    CapsCache.clear();
    // The device was made from D3D, so it is released before D3D is.
    if (SharedDevice) SharedDevice->Release();
    SharedDevice = nullptr;
  }
  if (D3D) D3D->Release();
  D3D = nullptr;
  T3DEngine::Dispose();
}

void T3DEngine9::GetLastErrorText(std::string& text) { text = DxErrorText(LastError); }

// The shared 16 x 16 device draws no slides here; CheckDevice asks it whether Direct3D devices are
// usable at the moment. Each early return leaves it null, and CheckDevice then goes by the session
// alone.
void T3DEngine9::CreateSharedDevice() {
  if (!platform::IsMainThread()) return;
  uint8_t os = base::GetOSCode();
  if (os < 10 || os > 13) return;
  TDeviceLock lock;
  if (SharedDevice || !D3D) return;
  D3DDISPLAYMODE mode{};
  LastError = DxCheck(D3D->GetAdapterDisplayMode(0, &mode));
  if (LastError != app::e3dOk) return;
  // The window outlives the engine: a later engine uses it again, and DXDev3DDone frees it.
  if (!gFocusWindow) {
    gFocusWindow = new app::TDumbWindow();
    gFocusWindow->SetBounds(platform::RECT{0, 0, 16, 16});
  }
  platform::HWND focus = gFocusWindow->Handle();
  if (platform::IsNone(focus)) return;
  // A hidden window gets its native window now, for the device to bind to.
  platform::MakeNativeWindowOf(focus);
  // Kept as a member because each Reset of the shared device has to pass the parameters again.
  SharedParams = D3DPRESENT_PARAMETERS{};
  SharedParams.BackBufferWidth = 16;
  SharedParams.BackBufferHeight = 16;
  SharedParams.BackBufferFormat = mode.Format;
  SharedParams.BackBufferCount = 1;
  SharedParams.SwapEffect = D3DSWAPEFFECT_COPY;
  SharedParams.Windowed = 1;
  SharedParams.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  LastError = DxCheck(D3D->CreateDevice(0, D3DDEVTYPE_HAL, LayerHandle(focus),
                                        D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED |
                                            D3DCREATE_FPU_PRESERVE,
                                        &SharedParams, &SharedDevice));
}

// Asks the driver once per adapter. A failed query is not stored, so the next call tries again.
// The pointer stays good while the cache grows, as the vector holds owners and not the wrappers
// themselves; Dispose clears the cache.
TCapsWrapper* T3DEngine9::CapsOf(int32_t adapter) {
  for (auto& c : CapsCache)
    if (c->Adapter == adapter) return c.get();
  auto w = base::MakeOwned<TCapsWrapper>();
  w->Adapter = adapter;
  LastError = DxCheck(D3D->GetDeviceCaps(static_cast<UINT>(adapter), D3DDEVTYPE_HAL, &w->Caps));
  if (LastError != app::e3dOk) return nullptr;
  LastError = DxCheck(D3D->GetAdapterIdentifier(static_cast<UINT>(adapter), 0, &w->Identifier));
  if (LastError != app::e3dOk) return nullptr;
  CapsCache.push_back(std::move(w));
  return CapsCache.back().get();
}

// The name is compared without regard to case. An unknown name, a negative adapter and a failed
// query give 0, which callers read as the feature being absent.
uint32_t T3DEngine9::GetCaps(const std::string& name, int32_t adapter) {
  base::Assert(D3D != nullptr, "T3DEngine9.GetCaps: no Direct3D object");
  TDeviceLock lock;
  if (adapter < 0) return 0;
  TCapsWrapper* c = CapsOf(adapter);
  if (!c) return 0;
  std::u16string key = base::LowerCaseW(std::u16string(name.begin(), name.end()));
  if (key == u"pixelshaderversion") return c->Caps.PixelShaderVersion;
  if (key == u"maxtexwidth") return c->Caps.MaxTextureWidth;
  if (key == u"maxtexheight") return c->Caps.MaxTextureHeight;
  if (key == u"maxanisotropy") return c->Caps.MaxAnisotropy;
  if (key == u"raster") return c->Caps.RasterCaps;
  if (key == u"vendor") return c->Identifier.VendorId;
  return 0;
}

// Levels run from 0 to 2. Adapters of vendor 0x8086 need pixel shader 3.0 for level 2 and get 1
// with 2.0, where others get 2 already. If the caps cannot be read, both values are 0 and so is
// the level.
int32_t T3DEngine9::GetQualityLevel(int32_t adapter) {
  uint32_t vendor = GetCaps("Vendor", adapter);
  uint32_t ps = GetCaps("PixelShaderVersion", adapter);
  if (vendor == 0x8086) {
    if (ps >= D3DPS_VERSION(3, 0)) return 2;
    return ps >= D3DPS_VERSION(2, 0) ? 1 : 0;
  }
  return ps >= D3DPS_VERSION(2, 0) ? 2 : 0;
}

bool T3DEngine9::GetMonitorRect(int32_t adapter, TRect& rect) {
  base::Assert(D3D != nullptr, "T3DEngine9.GetMonitorRect: no Direct3D object");
  rect = MonitorRectOf(D3D->GetAdapterMonitor(static_cast<UINT>(adapter)));
  return !base::IsRectEmpty(rect);
}

// The adapter whose monitor shares the largest area with rect. If a window 1000 wide and 100 high
// has 600 of its width on adapter 0 and 400 on adapter 1, the areas are 60000 and 40000 and 0
// wins. Equal areas go to the lower index, and a rectangle on no monitor gives adapter 0.
int32_t T3DEngine9::GetAdapterForRect(const TRect& rect) {
  base::Assert(D3D != nullptr, "T3DEngine9.GetAdapterForRect: no Direct3D object");
  int32_t best = 0;
  int64_t bestArea = 0;
  UINT count = D3D->GetAdapterCount();
  for (UINT i = 0; i < count; ++i) {
    TRect monitor;
    GetMonitorRect(static_cast<int32_t>(i), monitor);
    int64_t area = OverlapArea(rect, monitor);
    if (area > bestArea) {
      bestArea = area;
      best = static_cast<int32_t>(i);
    }
  }
  return best;
}

// mode is written even when the query fails, so the result has to be tested first. Its Adapter
// field is left alone: InternalCreateRenderer reads it, and the caller has to set it.
bool T3DEngine9::GetAdapterMode(TDisplayMode& mode, int32_t adapter) {
  base::Assert(D3D != nullptr, "T3DEngine9.GetAdapterMode: no Direct3D object");
  D3DDISPLAYMODE m{};
  LastError = DxCheck(D3D->GetAdapterDisplayMode(static_cast<UINT>(adapter), &m));
  GetMonitorRect(adapter, mode.MonitorRect);
  mode.RefreshRate = static_cast<int32_t>(m.RefreshRate);
  mode.Format = static_cast<int32_t>(m.Format);
  return LastError == app::e3dOk;
}

// False while the session is locked or the shared device is lost. Without a shared device the
// session alone decides.
bool T3DEngine9::CheckDevice() {
  bool result = !SessionLocked();
  TDeviceLock lock;
  if (!result || !SharedDevice) return result;
  HRESULT hr = SharedDevice->TestCooperativeLevel();
  if (hr == D3DERR_DEVICELOST) return false;
  if (hr == D3DERR_DEVICENOTRESET) {
    // A device is reset on the thread of its window, so from elsewhere the reset is posted and the
    // answer is true before it has happened.
    if (!platform::IsMainThread()) {
      PostAppEvent(ResetEventId, nullptr);
      return true;
    }
    // On the main thread the answer is whether the reset worked.
    return DxCheck(SharedDevice->Reset(&SharedParams)) == app::e3dOk;
  }
  return true;
}

TOwned<T3DRenderer> T3DEngine9::CreateRenderer(TDrawDevice* device, const TDisplayMode& mode) {
  if (!platform::IsMainThread()) {
    // Made on the main thread; until then the renderer is pending.
    auto renderer = new T3DRenderer9();
    renderer->LastError = app::e3dPending;
    auto request = base::MakeOwned<TInitData>();
    request->Mode = mode;
    {
      // Under the lock, so that neither the draw device nor the renderer can go between the steps
      // that link them with the request.
      TDeviceLock lock;
      request->SetDevice(device);
      request->Renderer = renderer;
      renderer->PendingRequest = request.get();
    }
    // The request belongs to the main thread after this. The caller gets the renderer with
    // LastError at e3dPending; its device and swap chain are filled in later, or it is given up.
    PostRequest(std::move(request));
    return TOwned<T3DRenderer>(renderer);
  }
  T3DRenderer9* renderer = new T3DRenderer9();
  // The pointer goes in by reference and comes back null on failure, so the caller then receives
  // an empty owner and finds the reason in the engine's LastError.
  InternalCreateRenderer(device, mode, renderer);
  return TOwned<T3DRenderer>(renderer);
}

// Gives an empty renderer its device and swap chain. It runs on the main thread, either straight
// from CreateRenderer or for a posted request. On failure renderer is set to null: one that is
// still pending belongs to someone else and is given up, any other is freed here.
void T3DEngine9::InternalCreateRenderer(TDrawDevice* device, const TDisplayMode& mode, T3DRenderer9*& renderer) {
  TDeviceLock lock;
  base::Assert(D3D != nullptr, "T3DEngine9.InternalCreateRenderer: no Direct3D object");
  base::Assert(device != nullptr && renderer != nullptr, "T3DEngine9.InternalCreateRenderer: no device");
  app::TRectangleWrapper* wrapper = device->FindAttached<app::TRectangleWrapper>();
  if (!wrapper) wrapper = AddRectangleWrapper(device);
  bool fullScreen = device->GetFlag() != 0;
  TRect backRect;
  if (fullScreen) {
    // The wrapper remembers where the window belongs, for the placement after full screen ends.
    // The back buffer starts at its own origin: a 1280 x 1024 monitor at 1920, 0 gives 0, 0, 1280,
    // 1024.
    wrapper->Rect = ToWinRect(mode.MonitorRect);
    backRect = base::Rect(0, 0, base::RectWidth(mode.MonitorRect), base::RectHeight(mode.MonitorRect));
  } else {
    backRect = DeviceBounds(device);
    wrapper->Rect = ToWinRect(backRect);
  }
  platform::HWND window = device->Window();
  bool allow = AllowExclusiveMode.load();
  if (fullScreen && !allow) RestoreWindowPlacement(window, mode.MonitorRect, true);
  // Exclusive mode needs a full-screen draw device, the global switch, and no mark left by the
  // last device loss.
  bool exclusive = fullScreen && allow && !wrapper->NoExclusiveAfterLoss;
  // The mark counts for one creation only: the renderer after this one may be exclusive again.
  wrapper->NoExclusiveAfterLoss = 0;

  TDevStore* store = device->FindAttached<TDevStore>();
  // The constructor attaches the store to the draw device, so the next renderer for that device
  // finds this one.
  if (!store) store = new TDevStore(this, device);
  TWinPanel* panel = device->FindAttached<TWinPanel>();
  if (panel && panel->ParentWindow != window) {
    // Made for another window of the draw device.
    device->Detach(panel);
    base::TObj::Free(panel);
    panel = nullptr;
  }
  if (!panel) panel = TWinPanel::CreatePanel(device);

  D3DPRESENT_PARAMETERS pp{};
  if (!exclusive) {
    // The copy swap effect allows exactly one back buffer and is the one that accepts source and
    // destination rectangles, which Present passes for windowed renderers.
    pp.SwapEffect = D3DSWAPEFFECT_COPY;
    pp.BackBufferCount = 1;
    LogRect(u"T3DEngine9.InternalCreateRenderer: init windowed device: ", WrapperRect(wrapper), u"");
    panel->SetBoundsRect(ToWinRect(backRect));
    // An empty panel stays hidden.
    if (!base::IsRectEmpty(backRect)) panel->ShowState(true);
  } else {
    Log(u"T3DEngine9.InternalCreateRenderer - exclusive");
    pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
    pp.FullScreen_RefreshRateInHz = static_cast<UINT>(std::max(mode.RefreshRate, 0));
    pp.BackBufferCount = static_cast<UINT>(std::max(ExclusiveBackBufferCount, 0));
  }
  pp.Windowed = exclusive ? 0 : 1;
  pp.BackBufferWidth = static_cast<UINT>(std::max(base::RectWidth(backRect), 0));
  pp.BackBufferHeight = static_cast<UINT>(std::max(base::RectHeight(backRect), 0));
  pp.BackBufferFormat = static_cast<D3DFORMAT>(mode.Format);
  pp.PresentationInterval = D3DPRESENT_INTERVAL_DEFAULT;
  pp.EnableAutoDepthStencil = 0;
  // The device is used from more than one thread, hence the multithreaded flag. Without
  // FPU_PRESERVE Direct3D 9 may switch the calling thread's floating-point unit to single
  // precision, which would affect double arithmetic elsewhere.
  const DWORD behaviour = D3DCREATE_SOFTWARE_VERTEXPROCESSING | D3DCREATE_MULTITHREADED | D3DCREATE_FPU_PRESERVE;
  UINT adapter = static_cast<UINT>(std::max(mode.Adapter, 0));

  IDirect3DDevice9* exclusiveDevice = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  uint8_t code;
  // An exclusive renderer gets a device of its own on the top-level window and draws through that
  // device's built-in swap chain. A windowed one shares the store's device and adds a swap chain
  // on the panel.
  if (exclusive) {
    pp.hDeviceWindow = LayerHandle(window);
    code = DxCheck(D3D->CreateDevice(adapter, D3DDEVTYPE_HAL, LayerHandle(window), behaviour, &pp, &exclusiveDevice));
    if (code == app::e3dOk) code = DxCheck(exclusiveDevice->GetSwapChain(0, &chain));
  } else {
    code = app::e3dOk;
    if (!store->Device) {
      // A copy, because CreateDevice may write the values it settled on into its parameters, and
      // the swap chain below has to start from the ones asked for.
      D3DPRESENT_PARAMETERS devicePP = pp;
      code = DxCheck(D3D->CreateDevice(adapter, D3DDEVTYPE_HAL, LayerHandle(panel->Handle()), behaviour, &devicePP,
                                       &store->Device));
    }
    if (code == app::e3dOk) {
      pp.hDeviceWindow = LayerHandle(panel->Handle());
      code = DxCheck(store->Device->CreateAdditionalSwapChain(&pp, &chain));
    }
  }
  LastError = code;
  LogInt(u"T3DEngine9.InternalCreateRenderer: create device res= ", code, u"");

  T3DRenderer9* r = renderer;
  if (code != app::e3dOk) {
    // The swap chain goes before the device it came from. A store device made a moment ago is
    // kept, and the next attempt uses it.
    if (chain) chain->Release();
    if (exclusiveDevice) exclusiveDevice->Release();
    renderer = nullptr;
    if (r->PendingRequest)
      GiveUpPending(r, code);
    else
      base::TObj::Free(r);
    return;
  }
  if (exclusive) {
    // The new device replaces the store's; what was made on the old one goes.
    DetachStoreResources(store);
    // The store's reference to the old device is let go before the pointer is overwritten, or it
    // would be lost.
    ReleaseDeviceOnMain(store->Device);
    store->Device = exclusiveDevice;
  }
  store->Renderers.push_back(r);

  // Store and SwapChain are set before GetBackBuffer, which needs the chain and whose wrapper
  // finds the device through the renderer's store.
  r->Store = store;
  r->SwapChain = chain;
  r->Exclusive = exclusive;
  r->FullScreen = fullScreen;
  // BeginScene compares this with the window's state. A full-screen renderer that is not exclusive
  // starts as inactive and is given up when its window is found in front, so that its owner can
  // ask for a new one.
  r->WindowActive = exclusive;
  r->BlendOp = app::boAdd;
  T3DSurface* back = nullptr;
  r->GetBackBuffer(back);
  r->CurrentTarget = static_cast<T3DSurface9*>(back);
  r->LastError = app::e3dOk;
  r->RefreshRate = mode.RefreshRate;
  // The request is still alive at this point; with the link cut, its Dispose leaves the finished
  // renderer alone.
  if (r->PendingRequest) r->PendingRequest->Renderer = nullptr;
  r->PendingRequest = nullptr;
  // Held to 4 however much the adapter offers: 16 becomes 4 and 2 stays 2. If the caps are missing
  // this is 0, and Draw raises it to 1.
  r->MaxAnisotropy = static_cast<int32_t>(std::min<uint32_t>(4, GetCaps("MaxAnisotropy", mode.Adapter)));
  uint32_t raster = GetCaps("Raster", mode.Adapter);
  r->AnisotropicSupported = (raster & D3DPRASTERCAPS_ANISOTROPY) != 0;
  r->MipLodBiasSupported = (raster & D3DPRASTERCAPS_MIPMAPLODBIAS) != 0;
  // Asks whether textures with 8 bits of luminance can be used together with this back buffer
  // format.
  r->LuminanceSupported = D3D->CheckDeviceFormat(adapter, D3DDEVTYPE_HAL, pp.BackBufferFormat, 0, D3DRTYPE_TEXTURE,
                                                 D3DFMT_L8) == D3D_OK;
  // An exclusive renderer draws straight into the top-level window, so it needs no shift.
  r->PanelOffset = exclusive ? base::TPoint{} : OffsetInTopLevel(panel->Handle());
  // The strip the default states draw: four transparent vertices off every pixel centre.
  if (store->Device->CreateVertexBuffer(64, 0, D3DFVF_XYZ | D3DFVF_DIFFUSE, D3DPOOL_MANAGED, &r->StripBuffer,
                                        nullptr) == D3D_OK) {
    void* data = nullptr;
    if (r->StripBuffer->Lock(0, 64, &data, 0) == D3D_OK && data) {
      const float m = -0.05f, z = -0.0f;
      const float xy[4][2] = {{m, m}, {m, z}, {z, m}, {z, z}};
      auto* p = static_cast<uint8_t*>(data);
      // Each vertex takes 16 bytes, 12 of position and 4 of colour, as the vertex format and the
      // stride in ApplyDefaultStates expect: vertex 2 starts at byte 32 and its colour at 44.
      for (int i = 0; i < 4; ++i) {
        float v[3] = {xy[i][0], xy[i][1], 0.0f};
        uint32_t color = 0;
        std::memcpy(p + i * 16, v, 12);
        std::memcpy(p + i * 16 + 12, &color, 4);
      }
      r->StripBuffer->Unlock();
    }
  }
}

// Runs on the main thread for the three events of the constructor. Request objects are told apart
// by their class. What a branch does not take out of a request is cleaned up by the request's own
// Dispose.
void T3DEngine9::HandleAppEvent(base::TObj*, int32_t eventId, void* data) {
  if (eventId == FRequestId) {
    auto* obj = static_cast<base::TObj*>(data);
    if (auto* init = dynamic_cast<TInitData*>(obj)) {
      // Held while the request is looked at and carried out, so that its draw device and renderer
      // cannot go in between. A request whose renderer was freed first finds null and does
      // nothing.
      TDeviceLock lock;
      if (T3DRenderer9* r = init->Renderer) {
        if (init->Device)
          InternalCreateRenderer(init->Device, init->Mode, r);
        else
          GiveUpPending(r, app::e3dDeviceLost);  // its draw device went first
      }
    } else if (auto* release = dynamic_cast<TReleaseData*>(obj)) {
      // No device lock is held in this branch: threads that still have references need that lock
      // to drop them, and the loop below waits for just that.
      IDirect3DDevice9* device = release->Device;
      // Taken out of the request, or its Dispose would release the same reference a second time.
      release->Device = nullptr;
      if (device) {
        // Waits until this request holds the last reference, so that the
        // device is destroyed here; owners that keep theirs past the limit
        // leave the device to the last of them.
        uint32_t start = base::SysTickCount();
        for (;;) {
          // Release returns the count that is left, so adding and dropping one reference reads it:
          // 1 means that only the reference held here remains.
          device->AddRef();
          if (device->Release() <= 1) break;
          // The unsigned difference stays right when the tick counter wraps. After 3000 ms the
          // wait ends, so that the main thread does not hang on an owner that keeps its reference.
          if (base::SysTickCount() - start > 3000) {
            Log(u"T3DEngine9: device still in use at release");
            break;
          }
          base::SysSleep(0);
        }
        device->Release();
      }
      // The placement comes after the device has been released, and is skipped while the session
      // is locked or devices are lost.
      if (!platform::IsNone(release->Window) && CheckDevice())
        RestoreWindowPlacement(release->Window, release->Rect, false);
    } else if (auto* z = dynamic_cast<TZOrderData*>(obj)) {
      ApplyZOrder(z->Window, z->Index);
    }
  } else if (eventId == ResetEventId) {
    TDeviceLock lock;
    if (SharedDevice) LastError = DxCheck(SharedDevice->Reset(&SharedParams));
  } else if (eventId == CreateEventId) {
    CreateSharedDevice();
  }
}

// ---- renderer

bool T3DRenderer9::HasDevice() {
  // A store can be without a device once a full-screen renderer on it has been freed. The error
  // set here makes the HandleDeviceLost at the end of the calling method clear that store away.
  if (!Store || !Store->Device) {
    LastError = app::e3dDeviceLost;
    return false;
  }
  return true;
}

// True means failure. Each call overwrites LastError, so in a chain of !Fail(...) && ... the first
// failure stops the chain and its code is the one that stays.
bool T3DRenderer9::Fail(HRESULT result) {
  LastError = DxCheck(result);
  return LastError != app::e3dOk;
}

// Called by the store when it goes and by Dispose. A second call finds null pointers and does
// nothing. With Store null HasDevice fails, and HandleDeviceLost has no store left to free.
void T3DRenderer9::Detach() {
  Store = nullptr;
  // Nothing of the device is used again: Present fails without a swap chain.
  for (IDirect3DPixelShader9*& ps : PixelShaders) ReleaseKeepingDevice(ps);
  ReleaseKeepingDevice(StripBuffer);
  ReleaseKeepingDevice(SwapChain);
}

// Clears up after the error of the call just made; other errors pass through untouched. Freeing
// the store detaches its renderers and calls their owners, who may free this renderer, so callers
// keep their result in a local and touch no member after this call.
void T3DRenderer9::HandleDeviceLost() {
  // Here the owner hears of a creation that failed before it had set its callback. The flag is
  // cleared first, so this is told once.
  if (GivenUp && OnDeviceGone) {
    GivenUp = false;
    OnDeviceGone();
    return;
  }
  if (LastError != app::e3dDeviceLost || !Store) return;
  TDevStore* store = Store;
  if (store->DrawDevice) {
    // Tells the next InternalCreateRenderer to stay windowed if devices are usable again already,
    // or if this renderer was not exclusive itself. Otherwise exclusive mode may be tried at once.
    if (app::TRectangleWrapper* w = store->DrawDevice->FindAttached<app::TRectangleWrapper>())
      w->NoExclusiveAfterLoss = store->Engine->CheckDevice() || !Exclusive ? 1 : 0;
    // Taken off the draw device before it is freed, so that the draw device does not free it
    // again.
    store->DrawDevice->Detach(store);
  }
  Log(u"T3DRenderer9: DEVICE LOST!");
  base::TObj::Free(store);
}

void T3DRenderer9::Dispose() {
  {
    TDeviceLock lock;
    // The wrapper holds a surface of the swap chain, so it goes before Detach releases the chain.
    BackBuffer.reset();
    CurrentTarget = nullptr;
    if (PendingRequest) PendingRequest->Renderer = nullptr;
    PendingRequest = nullptr;
    // Kept in a local, because Detach clears the member and the store is still needed below.
    TDevStore* store = Store;
    // What this renderer holds of the device goes first, so that dropping the
    // store's reference below can be the last one.
    Detach();
    if (store) {
      // Without this the store would later call Detach on a freed renderer.
      EraseFrom(store->Renderers, this);
      // What this renderer made stays with the store; it forgets this renderer.
      T3DRenderer9* other = store->Renderers.empty() ? nullptr : store->Renderers.front();
      for (T3DTexture9* t : store->Textures)
        if (t->Renderer == this) t->Renderer = other;
      for (T3DVertexList9* l : store->VertexLists)
        if (l->Renderer == this) l->Renderer = other;
      if (FullScreen && store->DrawDevice) {
        platform::HWND window = store->DrawDevice->Window();
        app::TRectangleWrapper* wrapper = store->DrawDevice->FindAttached<app::TRectangleWrapper>();
        TRect rect = wrapper ? WrapperRect(wrapper) : DeviceBounds(store->DrawDevice);
        LogRect(u"Dispose FullScreen, R= ", rect, u"");
        // The store keeps no device: what was made on it goes with it.
        DetachStoreResources(store);
        if (!platform::IsMainThread()) {
          if (store->Device) {
            auto request = base::MakeOwned<TReleaseData>();
            // The request gets its own reference before the store's is dropped, so the device
            // cannot end on this thread.
            store->Device->AddRef();
            request->Device = store->Device;
            request->Window = window;
            request->Rect = rect;
            Log(u"T3DRenderer9.Dispose: exclusive mode, not main thread");
            store->Device->Release();
            store->Device = nullptr;
            // Posted once the store's reference is gone, so that it does not hold up the wait for
            // the last reference in HandleAppEvent.
            PostRequest(std::move(request));
          }
        } else {
          if (store->Device) store->Device->Release();
          store->Device = nullptr;
          // As in TDevStore::Dispose, the window is placed only after the device has been let go.
          RestoreWindowPlacement(window, rect, false);
        }
      }
    }
    PixelShaders.clear();
  }
  T3DRenderer::Dispose();
}

void T3DRenderer9::GetLastErrorText(std::string& text) { text = DxErrorText(LastError); }

// Opens the scene, sets the current target and draws the default strip. On false no scene is open,
// so the caller must not call EndScene, and the renderer may already have been freed by its owner.
bool T3DRenderer9::BeginScene() {
  TDeviceLock lock;
  if (!HasDevice()) {
    HandleDeviceLost();
    return false;
  }
  if (Store->DrawDevice && AllowExclusiveMode.load()) {
    bool active = Store->DrawDevice->IsActive();
    if (!active && WindowActive && FullScreen) {
      // The exclusive window leaves the topmost band while another is in front.
      SetWindowZOrder(Store->DrawDevice->Window(), 0);
    } else if (active && !WindowActive && FullScreen) {
      // Back in front: a new renderer can be exclusive again.
      WindowActive = true;
      TDevStore* store = Store;
      store->DrawDevice->Detach(store);
      base::TObj::Free(store);  // may free this renderer
      return false;
    } else {
      WindowActive = active;
    }
  }
  base::Assert(SwapChain != nullptr, "T3DRenderer9.BeginScene: no swap chain");
  bool ok = false;
  // The order matters: Direct3D 9 draws only inside an open scene, and ApplyDefaultStates makes a
  // draw call of its own. It must also go to this renderer's target, since renderers can share a
  // device.
  if (!Fail(Store->Device->BeginScene())) {
    base::Assert(CurrentTarget != nullptr, "T3DRenderer9.BeginScene: no target");
    if (!Fail(Store->Device->SetRenderTarget(0, CurrentTarget->Surface))) ok = ApplyDefaultStates() && LastError == 0;
    // A scene that cannot be drawn is closed again: nobody ends it otherwise.
    if (!ok && Store && Store->Device) Store->Device->EndScene();
  }
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::SetDefaultStates() {
  TDeviceLock lock;
  const bool ok = ApplyDefaultStates();
  HandleDeviceLost();
  return ok;
}

// Leaves a lost device to its caller: BeginScene still has to close the scene, for which the store
// must exist, before HandleDeviceLost may free it.
bool T3DRenderer9::ApplyDefaultStates() {
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    IDirect3DDevice9* d = Store->Device;
    // The chain ends at the first state that fails. The strip's colour has alpha 0, so with this
    // blending the result is 0 * source + 1 * target and the picture does not change.
    ok = !Fail(d->SetFVF(D3DFVF_XYZ | D3DFVF_DIFFUSE)) && !Fail(d->SetStreamSource(0, StripBuffer, 0, 16)) &&
         !Fail(d->SetRenderState(D3DRS_LIGHTING, 0)) && !Fail(d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD)) &&
         !Fail(d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID)) &&
         !Fail(d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1)) &&
         !Fail(d->SetRenderState(D3DRS_BLENDOP, D3DBLENDOP_ADD)) &&
         !Fail(d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)) &&
         !Fail(d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)) &&
         !Fail(d->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2));
  }
  return ok;
}

bool T3DRenderer9::EndScene() {
  TDeviceLock lock;
  bool ok = HasDevice() && !Fail(Store->Device->EndScene());
  HandleDeviceLost();
  return ok;
}

// Shows the back buffer, pacing itself by the refresh rate. Destinations are given in panel
// coordinates and shifted by PanelOffset. Without a swap chain it returns false and leaves
// LastError as it was.
bool T3DRenderer9::Present(std::span<const TRect> sources, std::span<const TRect> destinations, int32_t count) {
  // The swap chain is held for the call: the present runs outside the device mutex.
  IDirect3DSwapChain9* chain;
  base::TPoint offset;
  {
    TDeviceLock lock;
    chain = SwapChain;
    if (!chain) return false;
    // The extra reference keeps the chain alive even if another thread detaches this renderer
    // while the lock is not held.
    chain->AddRef();
    offset = PanelOffset;
  }
  // Held to the shorter of the two lists, so that each source has a destination.
  count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(std::min(sources.size(), destinations.size())));
  std::vector<RECT> src, dst;
  for (int32_t i = 0; i < count; ++i) {
    src.push_back(ToLayerRect(sources[size_t(i)]));
    RECT d = ToLayerRect(destinations[size_t(i)]);
    // The layer draws a child panel into its top-level window.
    d.left += offset.X;
    d.right += offset.X;
    d.top += offset.Y;
    d.bottom += offset.Y;
    dst.push_back(d);
  }
  uint32_t now = base::SysTickCount();
  // Reads the time since the last present: 5 ms ago at 60 Hz gives a sleep of 8 ms. The unsigned
  // difference survives a wrap of the tick counter.
  uint32_t wait = PresentWait(RefreshRate, now - LastPresentTick.load());
  LastPresentTick = now;
  if (PresentPacing.load()) base::SysSleep(wait);
  HRESULT hr;
  // An exclusive chain was made with the discard effect, which takes no rectangles, so it shows
  // the whole buffer. A count of 0 does the same for a windowed one.
  if (Exclusive || count == 0)
    hr = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
  else
    hr = chain->Present(&src[0], &dst[0], nullptr, nullptr, 0);
  // Taken again after the present, so that the next wait does not count the time spent in this
  // one.
  LastPresentTick = base::SysTickCount();
  TDeviceLock lock;
  chain->Release();
  LastError = DxCheck(hr);
  bool ok = LastError == app::e3dOk;
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::Clear(std::span<const TRect> rects, uint32_t clearFlags, float z, uint32_t color, int32_t count) {
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    // With no rectangles Direct3D gets a null list and clears the whole target.
    count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(rects.size()));
    std::vector<RECT> r;
    for (int32_t i = 0; i < count; ++i) r.push_back(ToLayerRect(rects[i]));
    DWORD flags = 0;
    if (clearFlags & app::cfTarget) flags |= D3DCLEAR_TARGET;
    // Asking Direct3D 9 to clear a depth buffer that is not there fails the whole call, colour
    // included, so the flag is passed only when there is one.
    if ((clearFlags & app::cfDepth) && DepthBuffer != 0) flags |= D3DCLEAR_ZBUFFER;
    ok = !Fail(Store->Device->Clear(static_cast<DWORD>(count), count ? r.data() : nullptr, flags, color, z, 0));
  }
  HandleDeviceLost();
  return ok;
}

// Null means the renderer's own back buffer. Only a change that worked is remembered in
// CurrentTarget, which BeginScene sets again for each scene; the pointer is borrowed, and a
// texture that goes resets it.
bool T3DRenderer9::SetRenderTarget(T3DSurface* surface) {
  T3DSurface9* s = nullptr;
  if (surface) {
    s = dynamic_cast<T3DSurface9*>(surface);
    base::Assert(s != nullptr, "T3DRenderer9.SetRenderTarget: not a T3DSurface9");
  }
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    T3DSurface9* target = s ? s : BackBuffer.get();
    if (!target || !target->Surface) {
      LastError = app::e3dInvalidCall;
    } else if (!Fail(Store->Device->SetRenderTarget(0, target->Surface))) {
      CurrentTarget = target;
      ok = true;
    }
  }
  HandleDeviceLost();
  return ok;
}

T3DSurface* T3DRenderer9::GetRenderTarget() { return CurrentTarget; }

// Makes the wrapper on first use and returns the same one afterwards. The renderer owns it, so
// callers must not free it.
bool T3DRenderer9::GetBackBuffer(T3DSurface*& surface) {
  surface = nullptr;
  if (!SwapChain) return false;
  if (BackBuffer) {
    surface = BackBuffer.get();
    return true;
  }
  TDeviceLock lock;
  auto bb = base::MakeOwned<T3DSurfaceRT>();
  bb->Renderer = this;
  IDirect3DSurface9* s = nullptr;
  // Bind takes over the reference from GetBackBuffer, and the wrapper releases it in its Dispose,
  // also when Bind itself fails.
  if (Fail(SwapChain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &s)) || !bb->Bind(s)) {
    if (bb->LastError != app::e3dOk) LastError = bb->LastError;
    return false;
  }
  BackBuffer = std::move(bb);
  surface = BackBuffer.get();
  return true;
}

bool T3DRenderer9::SetViewport(const TRect& rect, float minZ, float maxZ) {
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    D3DVIEWPORT9 v{static_cast<DWORD>(rect.Left), static_cast<DWORD>(rect.Top),
                   static_cast<DWORD>(rect.Right - rect.Left), static_cast<DWORD>(rect.Bottom - rect.Top), minZ, maxZ};
    ok = !Fail(Store->Device->SetViewport(&v));
  }
  HandleDeviceLost();
  return ok;
}

// Draws the primitive range set by SetPrimitive with one texture per stage, each stage set up from
// the texture's own address mode and filter. Wrong classes and counts are asserted before the lock
// is taken; a missing buffer or texture gives e3dInvalidCall and draws nothing.
bool T3DRenderer9::Draw(std::span<T3DTexture* const> textures, uint32_t flags, T3DVertexList* list, int32_t count) {
  auto* vl = dynamic_cast<T3DVertexList9*>(list);
  base::Assert(vl != nullptr, "T3DRenderer9.Draw: not a T3DVertexList9");
  base::Assert(vl->PrimitiveType <= app::ptTriangleFan, "T3DRenderer9.Draw: primitive type");
  // Without this flag the textures passed in are ignored, whatever count says.
  if (!(flags & app::dfTextures)) count = 0;
  base::Assert(count >= 0 && size_t(count) <= textures.size() && count <= 8, "T3DRenderer9.Draw: texture count");
  std::vector<T3DTexture9*> tex;
  for (int32_t i = 0; i < count; ++i) {
    auto* t = dynamic_cast<T3DTexture9*>(textures[size_t(i)]);
    base::Assert(t != nullptr, "T3DRenderer9.Draw: not a T3DTexture9");
    tex.push_back(t);
  }
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    IDirect3DDevice9* d = Store->Device;
    ok = true;
    if (!vl->Buffer) {
      LastError = app::e3dInvalidCall;
      ok = false;
    }
    ok = ok && !Fail(d->SetFVF(vl->FVF)) &&
         !Fail(d->SetStreamSource(0, vl->Buffer, 0, static_cast<UINT>(vl->Stride)));
    for (int32_t i = 0; ok && i < count; ++i) {
      T3DTexture9* t = tex[size_t(i)];
      DWORD stage = static_cast<DWORD>(i);
      if (!t->Texture) {
        // Made on a device that is gone.
        LastError = app::e3dInvalidCall;
        ok = false;
        break;
      }
      // Anisotropic filtering builds on linear filtering, so a point-filtered texture stays
      // without it even if Anisotropic is set.
      bool linear = t->Filter == app::tfLinear;
      ok = !Fail(d->SetTexture(stage, t->Texture)) &&
           !Fail(d->SetSamplerState(stage, D3DSAMP_ADDRESSU, kAddress[std::min<uint8_t>(t->AddressU, 2)])) &&
           !Fail(d->SetSamplerState(stage, D3DSAMP_ADDRESSV, kAddress[std::min<uint8_t>(t->AddressV, 2)])) &&
           !Fail(d->SetSamplerState(stage, D3DSAMP_MINFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT)) &&
           !Fail(d->SetSamplerState(stage, D3DSAMP_MAGFILTER, linear ? D3DTEXF_LINEAR : D3DTEXF_POINT));
      if (!ok) break;
      if (AnisotropicSupported && t->Anisotropic && linear) {
        // Overrides the minifying filter set just above, so it has to come after it. The other
        // branch switches mip levels off, which also undoes what an earlier texture left on the
        // stage.
        ok = !Fail(d->SetSamplerState(stage, D3DSAMP_MAXANISOTROPY, static_cast<DWORD>(std::max(MaxAnisotropy, 1)))) &&
             !Fail(d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR)) &&
             !Fail(d->SetSamplerState(stage, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC)) &&
             (!MipLodBiasSupported || !Fail(d->SetSamplerState(stage, D3DSAMP_MIPMAPLODBIAS, t->MipLodBias)));
      } else {
        ok = !Fail(d->SetSamplerState(stage, D3DSAMP_MIPFILTER, D3DTEXF_NONE));
      }
      if (!ok) break;
      // D3DTA_CURRENT is the vertex colour on stage 0 and the result of the stage before on later
      // ones, so several textures multiply together. Without the flag the stage passes on its
      // texture colour alone.
      if (flags & app::dfVertexColor) {
        ok = !Fail(d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_MODULATE)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_COLORARG2, D3DTA_CURRENT));
      } else {
        ok = !Fail(d->SetTextureStageState(stage, D3DTSS_COLOROP, D3DTOP_SELECTARG1)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_COLORARG1, D3DTA_TEXTURE));
      }
      if (!ok) break;
      if (flags & app::dfVertexAlpha) {
        // A texture without alpha takes it from the vertex colour alone.
        DWORD op = t->Kind == app::tk32Target ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE;
        ok = !Fail(d->SetTextureStageState(stage, D3DTSS_ALPHAOP, op)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_ALPHAARG2, D3DTA_CURRENT));
      } else {
        ok = !Fail(d->SetTextureStageState(stage, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1)) &&
             !Fail(d->SetTextureStageState(stage, D3DTSS_ALPHAARG1, D3DTA_TEXTURE));
      }
    }
    ok = ok && !Fail(d->SetRenderState(D3DRS_LIGHTING, (flags & app::dfLighting) ? 1 : 0));
    if (ok && (flags & app::dfVertexColor))
      ok = !Fail(d->SetRenderState(D3DRS_SHADEMODE, D3DSHADE_GOURAUD)) &&
           !Fail(d->SetRenderState(D3DRS_FILLMODE, D3DFILL_SOLID));
    // The usual mix by source alpha: alpha 64 of 255 gives about a quarter new and three quarters
    // old. With the max operation Direct3D ignores the two factors.
    ok = ok && !Fail(d->SetRenderState(D3DRS_ALPHABLENDENABLE, 1)) &&
         !Fail(d->SetRenderState(D3DRS_BLENDOP, BlendOp == app::boMax ? D3DBLENDOP_MAX : D3DBLENDOP_ADD)) &&
         !Fail(d->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA)) &&
         !Fail(d->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA)) &&
         !Fail(d->SetRenderState(D3DRS_ZENABLE, 0));
    // Direct3D counts its primitive types from 1 and the application from 0.
    ok = ok && !Fail(d->DrawPrimitive(static_cast<D3DPRIMITIVETYPE>(vl->PrimitiveType + 1),
                                      static_cast<UINT>(vl->StartVertex), static_cast<UINT>(vl->PrimitiveCount)));
    // The stages let their textures go again, whatever happened above.
    for (int32_t i = 0; i < count; ++i) d->SetTexture(static_cast<DWORD>(i), nullptr);
  }
  HandleDeviceLost();
  return ok;
}

// The caller owns the texture and gets null on failure. The store keeps a plain pointer, which
// lets it detach the texture when the device goes; T3DTexture9::Dispose takes it off again.
TOwned<T3DTexture> T3DRenderer9::CreateTexture(uint8_t kind, int32_t width, int32_t height, bool mipChain) {
  base::Assert(kind <= app::tk16, "T3DRenderer9.CreateTexture: texture kind");
  static constexpr D3DFORMAT kFormat[5] = {D3DFMT_A8R8G8B8, D3DFMT_X8R8G8B8, D3DFMT_A8R8G8B8, D3DFMT_L8,
                                           D3DFMT_R5G6B5};
  bool target = kind == app::tk32Target || kind == app::tk32AlphaTarget;
  TDeviceLock lock;
  TOwned<T3DTexture9> texture;
  if (HasDevice()) {
    if (width <= 0 || height <= 0) {
      LastError = app::e3dInvalidCall;
    } else {
      // 0 levels asks Direct3D for the whole mip chain. It is made only where Draw can use it, as
      // without anisotropic support Draw samples the top level alone.
      UINT levels = !target && mipChain && AnisotropicSupported ? 0 : 1;
      IDirect3DTexture9* t = nullptr;
      // Direct3D 9 allows render targets only in the default pool, which cannot be locked like the
      // managed one; reading them back goes through CopyRenderTargetData.
      if (!Fail(Store->Device->CreateTexture(static_cast<UINT>(width), static_cast<UINT>(height), levels,
                                             target ? DWORD(D3DUSAGE_RENDERTARGET) : 0, kFormat[kind],
                                             target ? D3DPOOL_DEFAULT : D3DPOOL_MANAGED, &t, nullptr))) {
        texture = base::MakeOwned<T3DTexture9>();
        texture->Texture = t;
        texture->Kind = kind;
        texture->Renderer = this;
        texture->Store = Store;
        Store->Textures.push_back(texture.get());
      }
    }
  }
  HandleDeviceLost();
  return texture;
}

// Adds up the vertex layout in the order Direct3D 9 prescribes: position, normal, diffuse,
// specular, texture coordinates. With normal, diffuse and two texture sets the normal lies at 12,
// the colour at 24 and the coordinates at 28, for a stride of 44. Write relies on these offsets.
TOwned<T3DVertexList> T3DRenderer9::CreateVertexList(int32_t vertexCount, uint32_t formatFlags, int32_t textureSets) {
  TDeviceLock lock;
  TOwned<T3DVertexList9> list;
  if (HasDevice()) {
    auto l = base::MakeOwned<T3DVertexList9>();
    int32_t stride = 12;
    uint32_t fvf = D3DFVF_XYZ;
    if (formatFlags & app::vfNormal) {
      l->NormalOffset = stride;
      stride += 12;
      fvf |= D3DFVF_NORMAL;
    }
    if (formatFlags & app::vfDiffuse) {
      l->DiffuseOffset = stride;
      stride += 4;
      fvf |= D3DFVF_DIFFUSE;
    }
    if (formatFlags & app::vfSpecular) {
      l->SpecularOffset = stride;
      stride += 4;
      fvf |= D3DFVF_SPECULAR;
    }
    l->TextureOffset = stride;
    // The size is worked out in 64 bits before anything is made, because the product passed to
    // CreateVertexBuffer is a 32-bit int. The format has room for at most 8 texture sets.
    if (vertexCount <= 0 || textureSets < 0 || textureSets > 8 ||
        int64_t(vertexCount) * (stride + 8 * textureSets) > INT32_MAX) {
      LastError = app::e3dInvalidCall;
    } else {
      stride += 8 * textureSets;
      fvf |= static_cast<uint32_t>(textureSets) * D3DFVF_TEX1;
      l->Stride = stride;
      l->FVF = fvf;
      l->TextureSets = textureSets;
      l->VertexCount = vertexCount;
      l->HasDiffuse = l->DiffuseOffset >= 0;
      l->HasSpecular = l->SpecularOffset >= 0;
      l->HasNormal = l->NormalOffset >= 0;
      if (!Fail(Store->Device->CreateVertexBuffer(static_cast<UINT>(vertexCount * stride), 0, fvf, D3DPOOL_MANAGED,
                                                  &l->Buffer, nullptr))) {
        l->Renderer = this;
        l->Store = Store;
        Store->VertexLists.push_back(l.get());
        list = std::move(l);
      }
    }
  }
  HandleDeviceLost();
  return list;
}

bool T3DRenderer9::StretchRect(T3DSurface* source, T3DSurface* dest, std::span<const TRect> sourceRects,
                               std::span<const TRect> destRects, int32_t count) {
  auto* s = dynamic_cast<T3DSurface9*>(source);
  auto* d = dynamic_cast<T3DSurface9*>(dest);
  base::Assert(s != nullptr, "T3DRenderer9.StretchRect: source not a T3DSurface9");
  base::Assert(d != nullptr, "T3DRenderer9.StretchRect: destination not a T3DSurface9");
  // Held to the shorter list; a count of 0 copies the whole source onto the whole destination.
  count = std::clamp<int32_t>(count, 0, static_cast<int32_t>(std::min(sourceRects.size(), destRects.size())));
  TDeviceLock lock;
  bool ok = false;
  if (HasDevice()) {
    if (!s->Surface || !d->Surface) {
      LastError = app::e3dInvalidCall;
    } else if (count == 0) {
      ok = !Fail(Store->Device->StretchRect(s->Surface, nullptr, d->Surface, nullptr, D3DTEXF_NONE));
    } else {
      for (int32_t i = 0; i < count; ++i) {
        RECT sr = ToLayerRect(sourceRects[size_t(i)]), dr = ToLayerRect(destRects[size_t(i)]);
        ok = !Fail(Store->Device->StretchRect(s->Surface, &sr, d->Surface, &dr, D3DTEXF_NONE));
      }
    }
  }
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::SetBlendOp(uint8_t operation) {
  // Only noted here, and put on the device by the next Draw. Any value other than boMax means add.
  BlendOp = operation == app::boMax ? app::boMax : app::boAdd;
  return true;
}

bool T3DRenderer9::SetTransform(uint8_t kind, const app::T3DMatrix& matrix) {
  base::Assert(kind <= app::ttProjection, "T3DRenderer9.SetTransform: transform type");
  static constexpr D3DTRANSFORMSTATETYPE kState[3] = {D3DTS_WORLD, D3DTS_VIEW, D3DTS_PROJECTION};
  D3DMATRIX m;
  // Copied element by element as it lies in memory, without a transpose.
  std::memcpy(m.m, matrix.M, sizeof(m.m));
  TDeviceLock lock;
  bool ok = HasDevice() && !Fail(Store->Device->SetTransform(kState[kind], &m));
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::SetDoubleSided(bool flag) {
  TDeviceLock lock;
  // Single-sided drawing drops the triangles whose corners run counter-clockwise on the screen.
  bool ok = HasDevice() && !Fail(Store->Device->SetRenderState(D3DRS_CULLMODE, flag ? D3DCULL_NONE : D3DCULL_CCW));
  HandleDeviceLost();
  return ok;
}

// Direct3D 9 has pixel centres at whole coordinates but texel centres at halves. A picture drawn
// one to one has to be moved by half a pixel, or filtering blurs it.
void T3DRenderer9::GetTexelOffset(float& x, float& y) {
  x = 0.5f;
  y = 0.5f;
}

// The index is the shader's place in PixelShaders. A failed creation returns -1 but leaves its
// empty place behind, so indices handed out earlier stay valid: if the shader at 0 fails, the next
// one gets 1.
bool T3DRenderer9::CreatePixelShader(const std::string& code, int32_t& index) {
  TDeviceLock lock;
  index = static_cast<int32_t>(PixelShaders.size());
  PixelShaders.push_back(nullptr);
  bool ok = false;
  if (HasDevice()) {
    // The stored shader: its length in 4 bytes, then the token stream.
    std::vector<DWORD> tokens;
    if (code.size() >= 8) {
      // Whole tokens only, without the 4 bytes of length: 28 bytes of code give 6 tokens, and 1 to
      // 3 odd bytes at the end are dropped.
      tokens.resize((code.size() - 4) / 4);
      std::memcpy(tokens.data(), code.data() + 4, tokens.size() * 4);
    }
    // Direct3D takes the tokens without a length, so the stream is checked against the size of the
    // buffer before it is passed on.
    if (tokens.empty() || PixelShaderStreamLength(tokens.data(), tokens.size() * 4) == 0) {
      LastError = app::e3dInvalidCall;
    } else {
      IDirect3DPixelShader9* ps = nullptr;
      if (!Fail(Store->Device->CreatePixelShader(tokens.data(), &ps))) {
        PixelShaders[size_t(index)] = ps;
        ok = true;
      }
    }
  }
  if (!ok) {
    PixelShaders[size_t(index)] = nullptr;
    index = -1;
  }
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::SetPixelShader(int32_t index) {
  TDeviceLock lock;
  // A bad index or the place of a failed shader returns false without touching LastError or the
  // shader now set.
  if (index < 0 || size_t(index) >= PixelShaders.size() || !PixelShaders[size_t(index)]) return false;
  bool ok = HasDevice() && !Fail(Store->Device->SetPixelShader(PixelShaders[size_t(index)]));
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::ResetPixelShader() {
  TDeviceLock lock;
  // A null shader brings back the fixed texture stages that Draw sets up.
  bool ok = HasDevice() && !Fail(Store->Device->SetPixelShader(nullptr));
  HandleDeviceLost();
  return ok;
}

bool T3DRenderer9::SetPixelShaderConstants(int32_t firstRegister, std::span<const float> constants, int32_t count) {
  // A register holds four floats, so a count of 2 needs 8 of them.
  base::Assert(count >= 0 && size_t(count) * 4 <= constants.size() && firstRegister >= 0,
               "T3DRenderer9.SetPixelShaderConstants: constants");
  TDeviceLock lock;
  bool ok = HasDevice() && !Fail(Store->Device->SetPixelShaderConstantF(static_cast<UINT>(firstRegister),
                                                                         constants.data(), static_cast<UINT>(count)));
  HandleDeviceLost();
  return ok;
}

TOwned<T3DSurface9> T3DRenderer9::CopyRenderTarget(T3DSurface9* source) {
  TDeviceLock lock;
  TOwned<T3DSurface9> copy = CopyRenderTargetData(source);
  HandleDeviceLost();
  return copy;
}

// Copies a target into system memory, where it can be locked. A lost device is left to the caller,
// because handling it may free the source: CopyRenderTarget does it after the copy, and
// CopyToBitmap after its last use of the surface.
TOwned<T3DSurface9> T3DRenderer9::CopyRenderTargetData(T3DSurface9* source) {
  base::Assert(source != nullptr, "T3DRenderer9.CopyRenderTarget: no source");
  TDeviceLock lock;
  TOwned<T3DSurface9> copy;
  if (HasDevice()) {
    D3DSURFACE_DESC desc{};
    if (!source->Surface) {
      LastError = app::e3dInvalidCall;
    } else if (!Fail(source->Surface->GetDesc(&desc))) {
      auto c = base::MakeOwned<T3DSurface9>();
      // The copy belongs to neither a texture nor a renderer, so Store() can only find its store
      // here.
      c->CopyStore = Store;
      IDirect3DSurface9* s = nullptr;
      // GetRenderTargetData needs a system memory surface of the same size and format as the
      // target, hence the values from its description.
      if (!Fail(Store->Device->CreateOffscreenPlainSurface(desc.Width, desc.Height, desc.Format, D3DPOOL_SYSTEMMEM,
                                                           &s, nullptr)) &&
          c->Bind(s) && !Fail(Store->Device->GetRenderTargetData(source->Surface, c->Surface)))
        copy = std::move(c);
    }
  }
  return copy;
}

// ---- surfaces

TDevStore* T3DSurface9::Store() const {
  // A level follows its texture and a back buffer its renderer, so once the owner is detached this
  // becomes null and Lock and GetSize refuse.
  if (Texture) return Texture->Store;
  if (Renderer) return Renderer->Store;
  return CopyStore;
}

T3DRenderer9* T3DSurface9::OwnerRenderer() const { return Texture ? Texture->Renderer : Renderer; }

void T3DSurface9::Dispose() {
  {
    TDeviceLock lock;
    ReleaseKeepingDevice(Surface);
  }
  T3DSurface::Dispose();
}

void T3DSurface9::GetLastErrorText(std::string& text) { text = DxErrorText(LastError); }

void T3DSurface9::GetSize(int32_t& width, int32_t& height) {
  // Set first, so that each failure leaves 0 by 0, which CopyToBitmap tests for.
  width = height = 0;
  TDeviceLock lock;
  D3DSURFACE_DESC desc{};
  if (!Surface || !Store()) return;
  LastError = DxCheck(Surface->GetDesc(&desc));
  if (LastError != app::e3dOk) return;
  width = static_cast<int32_t>(desc.Width);
  height = static_cast<int32_t>(desc.Height);
}

bool T3DSurface9::Bind(IDirect3DSurface9* surface) {
  // Takes over the caller's reference even if the description then fails; Dispose releases it in
  // both cases.
  Surface = surface;
  D3DSURFACE_DESC desc{};
  LastError = DxCheck(surface->GetDesc(&desc));
  Format = desc.Format;
  return LastError == app::e3dOk;
}

// Formats that differ only in whether the top bits are alpha share one pixel format, and a
// luminance byte is handled as an alpha byte.
imaging::TPixelFormat* T3DSurface9::GetPixelFormat() {
  switch (Format) {
    case D3DFMT_A8R8G8B8:
    case D3DFMT_X8R8G8B8:
      return imaging::GetPixelFormat("A8R8G8B8");
    case D3DFMT_R5G6B5:
      return imaging::GetPixelFormat("R5G6B5");
    case D3DFMT_X1R5G5B5:
    case D3DFMT_A1R5G5B5:
      return imaging::GetPixelFormat("X1R5G5B5");
    case D3DFMT_A8:
    case D3DFMT_L8:
      return imaging::GetPixelFormat("A8");
    default:
      base::AssertFail("T3DSurface9.GetPixelFormat: unknown format");
  }
}

// Returns a bitmap that points straight into the locked memory, so its rows are good only until
// Unlock. The caller has to hand it back there, and gets null with LastError set on failure.
imaging::TRefBitmap* T3DSurface9::Lock(const TRect& rect, bool readOnly) {
  TDeviceLock lock;
  if (!Surface || !Store()) {
    LastError = app::e3dDeviceLost;
    return nullptr;
  }
  if (rect.Right <= rect.Left || rect.Bottom <= rect.Top) {
    LastError = app::e3dInvalidCall;
    return nullptr;
  }
  DWORD flags = D3DLOCK_NOSYSLOCK;
  // A read-only lock also keeps Direct3D from marking the area as changed, which for a managed
  // texture would mean another upload.
  if (readOnly) flags |= D3DLOCK_READONLY | D3DLOCK_NO_DIRTY_UPDATE;
  D3DLOCKED_RECT locked{};
  RECT r = ToLayerRect(rect);
  LastError = DxCheck(Surface->LockRect(&locked, &r, flags));
  if (LastError != app::e3dOk) return nullptr;
  imaging::TScanLines rows;
  int32_t h = rect.Bottom - rect.Top;
  rows.reserve(size_t(h));
  // Rows are Pitch bytes apart, which may be more than their pixels take: with a pitch of 1024 row
  // 3 starts at byte 3072. pBits is already the corner of rect, not of the surface.
  for (int32_t y = 0; y < h; ++y) rows.push_back(static_cast<uint8_t*>(locked.pBits) + ptrdiff_t(y) * locked.Pitch);
  return imaging::TRefBitmap::CreateFromRows(base::Size(rect.Right - rect.Left, h), GetPixelFormat(), std::move(rows), this,
                                             false)
      .release();
}

bool T3DSurface9::Unlock(imaging::TRefBitmap*& bitmap) {
  base::Assert(bitmap != nullptr, "T3DSurface9.Unlock: no bitmap");
  // The bitmap goes before the surface is unlocked, because its rows point into the locked memory.
  base::TObj::Free(bitmap);
  bitmap = nullptr;
  TDeviceLock lock;
  base::Assert(Surface != nullptr, "T3DSurface9.Unlock: no surface");
  LastError = DxCheck(Surface->UnlockRect());
  return LastError == app::e3dOk;
}

// A render target cannot be locked, so it is first copied to system memory and the copy is read
// instead; other surfaces are locked directly. Errors met on the copy are brought over into this
// surface's LastError.
bool T3DSurface9::CopyToBitmap(imaging::TBitmap* bitmap) {
  if (!bitmap) return false;
  TOwned<T3DSurface9> copy;
  T3DSurface9* plain = this;
  if (dynamic_cast<T3DSurfaceRT*>(this)) {
    T3DRenderer9* r = OwnerRenderer();
    if (!r) {
      LastError = app::e3dDeviceLost;
      return false;
    }
    TDeviceLock lock;
    copy = r->CopyRenderTargetData(this);
    if (!copy) {
      LastError = app::e3dOther;
      // A lost device may free this surface with its owner: nothing after it.
      r->HandleDeviceLost();
      return false;
    }
    plain = copy.get();
  }
  int32_t w, h;
  plain->GetSize(w, h);
  if (w <= 0 || h <= 0) return false;
  imaging::TRefBitmap* locked = plain->Lock(base::Rect(0, 0, w, h), true);
  if (!locked) {
    LastError = plain->LastError;
    return false;
  }
  // Only the common part is copied, without scaling: a 640 x 480 surface into a 320 x 600 bitmap
  // fills 320 x 480.
  TRect dest = base::Rect(0, 0, std::min(w, bitmap->Width), std::min(h, bitmap->Height));
  if (auto* sys = dynamic_cast<imaging::TSysBitmap*>(bitmap))
    sys->CopyRect(dest, locked, base::Point(0, 0));
  else if (auto* direct = dynamic_cast<imaging::TDirectBitmap*>(bitmap))
    direct->CopyRect(dest, locked, base::Point(0, 0));
  bool ok = plain->Unlock(locked);
  LastError = plain->LastError;
  return ok;
}

// ---- textures

void T3DTexture9::Detach() {
  // The Direct3D texture itself is kept until Dispose. With Store null no further levels are made
  // and PreLoad does nothing.
  Store = nullptr;
  Renderer = nullptr;
}

void T3DTexture9::Dispose() {
  {
    TDeviceLock lock;
    if (Store) {
      // Taken off the list so that the store does not later detach a texture that has been freed.
      EraseFrom(Store->Textures, this);
      // A renderer drawing into one of these levels goes back to its back buffer.
      for (T3DRenderer9* r : Store->Renderers)
        for (auto& level : Levels)
          if (level && r->CurrentTarget == level.get()) r->CurrentTarget = r->BackBuffer.get();
    }
    Store = nullptr;
    // Cleared only after the loop above, which compares these wrappers with the renderers'
    // targets. They hold surfaces of the texture and so go before it.
    Levels.clear();
    ReleaseKeepingDevice(Texture);
  }
  T3DTexture::Dispose();
}

void T3DTexture9::GetLastErrorText(std::string& text) { text = DxErrorText(LastError); }

// Wraps a level on first use and then returns the same wrapper. The texture owns it, so the
// pointer ends with the texture.
T3DSurface* T3DTexture9::GetSurfaceLevel(int32_t level) {
  TDeviceLock lock;
  if (!Texture || level < 0) return nullptr;
  if (size_t(level) < Levels.size() && Levels[size_t(level)]) return Levels[size_t(level)].get();
  if (!Store) {
    LastError = app::e3dDeviceLost;
    return nullptr;
  }
  if (level >= static_cast<int32_t>(Texture->GetLevelCount())) {
    LastError = app::e3dInvalidCall;
    return nullptr;
  }
  IDirect3DSurface9* s = nullptr;
  LastError = DxCheck(Texture->GetSurfaceLevel(static_cast<UINT>(level), &s));
  if (LastError != app::e3dOk) return nullptr;
  TOwned<T3DSurface9> w;
  // The class decides how CopyToBitmap reads the level: a T3DSurfaceRT goes through a copy in
  // system memory.
  if (Kind == app::tk32Target || Kind == app::tk32AlphaTarget)
    w = base::MakeOwned<T3DSurfaceRT>();
  else
    w = base::MakeOwned<T3DSurface9>();
  w->Texture = this;
  if (!w->Bind(s)) {
    LastError = w->LastError;
    return nullptr;
  }
  // Levels may be asked for out of order: level 3 first makes four places, with 0 to 2 empty until
  // they are wanted.
  if (Levels.size() <= size_t(level)) Levels.resize(size_t(level) + 1);
  Levels[size_t(level)] = std::move(w);
  return Levels[size_t(level)].get();
}

int32_t T3DTexture9::GetLevelCount() {
  TDeviceLock lock;
  return Texture ? static_cast<int32_t>(Texture->GetLevelCount()) : 0;
}

void T3DTexture9::PreLoad() {
  TDeviceLock lock;
  if (Texture && Store) Texture->PreLoad();
}

void T3DTexture9::SetAddressMode(uint8_t u, uint8_t v) {
  // Values above amMirror become amMirror. The modes are only stored, and reach the device when
  // Draw binds the texture.
  AddressU = std::min<uint8_t>(u, app::amMirror);
  AddressV = std::min<uint8_t>(v, app::amMirror);
}

void T3DTexture9::GetAddressMode(uint8_t& u, uint8_t& v) {
  u = AddressU;
  v = AddressV;
}

void T3DTexture9::SetFilter(uint8_t filter) { Filter = filter == app::tfLinear ? app::tfLinear : app::tfPoint; }
void T3DTexture9::GetFilter(uint8_t& filter) { filter = Filter; }
void T3DTexture9::SetAnisotropic(bool flag) { Anisotropic = flag; }
// Stored as raw bits, the form in which Draw passes it to the sampler.
void T3DTexture9::SetMipLodBias(float bias) { MipLodBias = FloatBits(bias); }

// ---- vertex lists

void T3DVertexList9::Detach() {
  Store = nullptr;
  Renderer = nullptr;
}

void T3DVertexList9::Dispose() {
  {
    TDeviceLock lock;
    // As with textures, the list has to leave the store before it is freed.
    if (Store) EraseFrom(Store->VertexLists, this);
    Store = nullptr;
    ReleaseKeepingDevice(Buffer);
  }
  T3DVertexList::Dispose();
}

void T3DVertexList9::GetLastErrorText(std::string& text) { text = DxErrorText(LastError); }

bool T3DVertexList9::SetPrimitive(int32_t startVertex, int32_t primitiveCount, uint8_t primitiveType) {
  // Only noted for the next Draw, which checks the type but leaves the range to Direct3D.
  StartVertex = startVertex;
  PrimitiveCount = primitiveCount;
  PrimitiveType = primitiveType;
  return true;
}

// Packs count records, from firstIndex on, into the buffer from vertex first on, keeping just the
// fields this list's layout has. Records out of range are asserted; a range beyond the buffer
// gives e3dInvalidCall and writes nothing.
bool T3DVertexList9::Write(int32_t first, std::span<const T3DVertex> records, int32_t count, int32_t firstIndex) {
  base::Assert(count >= 0 && firstIndex >= 0 && size_t(firstIndex) + size_t(count) <= records.size(),
               "T3DVertexList9.Write: records");
  TDeviceLock lock;
  if (!Buffer || !Store) {
    LastError = app::e3dDeviceLost;
    return false;
  }
  // Has to return before the lock: Direct3D 9 takes offset 0 with size 0 as a request for the
  // whole buffer.
  if (count == 0) return true;
  // Added in 64 bits so that a huge first cannot wrap past the test. After it the byte offsets
  // below fit, as CreateVertexList limited the whole buffer to a 32-bit size.
  if (first < 0 || int64_t(first) + count > VertexCount) {
    LastError = app::e3dInvalidCall;
    return false;
  }
  void* data = nullptr;
  // In bytes: with a stride of 28, writing 2 vertices from vertex 4 locks 56 bytes at 112.
  LastError = DxCheck(Buffer->Lock(static_cast<UINT>(first * Stride), static_cast<UINT>(count * Stride), &data, 0));
  if (LastError != app::e3dOk) return false;
  base::Assert(data != nullptr, "T3DVertexList9.Write: no buffer");
  auto* out = static_cast<uint8_t*>(data);
  for (int32_t i = 0; i < count; ++i) {
    const T3DVertex& v = records[size_t(firstIndex + i)];
    // The locked memory starts at vertex first, so the offset counts from 0 again.
    uint8_t* p = out + ptrdiff_t(i) * Stride;
    float pos[3] = {v.X, v.Y, v.Z};
    std::memcpy(p, pos, 12);
    if (HasNormal) {
      float n[3] = {v.NX, v.NY, v.NZ};
      std::memcpy(p + NormalOffset, n, 12);
    }
    if (HasDiffuse) std::memcpy(p + DiffuseOffset, &v.Diffuse, 4);
    if (HasSpecular) std::memcpy(p + SpecularOffset, &v.Specular, 4);
    for (int32_t s = 0; s < TextureSets; ++s) {
      float uv[2] = {v.Tex[s].U, v.Tex[s].V};
      std::memcpy(p + TextureOffset + 8 * s, uv, 8);
    }
  }
  LastError = DxCheck(Buffer->Unlock());
  return LastError == app::e3dOk;
}

// ---- unit

void DXDev3DInit() {
  // DXDev3DDone leaves the lock in place, as objects freed later still take it; a second start
  // finds it and keeps it.
  if (!gDeviceLock) base::CreateLockHandle(gDeviceLock);
  // The application makes its 3D engine through this pointer.
  app::Engine3DCreator = &CreateDirect3D9Engine;
  SetWindowFromHandle(&SdlWindowOfHandle);
  SetMonitorFromDisplay(&MonitorOfDisplay);
  // SDL windows are made on the main thread only: the driver is measured
  // here, before the engine thread first asks for the engine.
  SetMayMakeWindows(&platform::IsMainThread);
  platform::SetNativeWindowEndHook(&WindowEnding);
  // The layer's windows are made with its GL attributes.
  if (platform::WindowSystemRunning() && platform::ActiveWindowBackend() == platform::TWindowBackend::Sdl) {
    // The attributes come before ProbeDriver, so that they already apply to whatever it makes.
    PrepareGLWindowAttributes();
    ProbeDriver();
  }
}

void DXDev3DDone() {
  if (gFocusWindow) base::TObj::Free(gFocusWindow);
  gFocusWindow = nullptr;
  // Another engine may have registered itself since; its creator is left in place.
  if (app::Engine3DCreator == &CreateDirect3D9Engine) app::Engine3DCreator = nullptr;
  // The hooks lead into this unit, so they are taken back before its state is gone.
  SetWindowFromHandle(nullptr);
  SetMonitorFromDisplay(nullptr);
  SetMayMakeWindows(nullptr);
  platform::SetNativeWindowEndHook(nullptr);
}

}  // namespace zel::render
