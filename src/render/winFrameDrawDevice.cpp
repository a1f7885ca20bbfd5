/*
 * Shows the frames a renderer presents inside a control of a frame form. PresentPixels copies the
 * pixels into the device's own bitmap under TDeviceLock and asks the control to repaint; Paint
 * later draws that image under the same lock. A present on another thread doesn't touch the
 * control but posts an application event that holds the shared link. Dispose clears the link, so
 * an update still queued finds no control. The factory at the end puts this control under
 * TWinRootControl roots and hands other frames to the hook it replaced.
 */
#include "render/winFrameDrawDevice.h"

#include <atomic>
#include <cstring>

#include "app/winApplication.h"
#include "base/qzLog.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxImage.h"
#include "widgets/winFrameForms.h"

namespace zel::render {

namespace {

TFrameDrawDeviceFactory gPrevious = nullptr;

// The update a present posts from another thread: the control paints the
// new frame, when it still exists.
class TPresented : public base::TObj {
 public:
  explicit TPresented(TFrameDeviceLink* link) : Link(base::TRef<TFrameDeviceLink>::Share(link)) {}
  base::TRef<TFrameDeviceLink> Link;
};

std::mutex gEventLock;
app::TApplication* gEventApp = nullptr;
int32_t gEventId = 0;

// Runs some time after the present; the reference carried in the event keeps the link readable
// even when the device is gone by then.
void HandlePresented(void*, base::TObj*, int32_t, void* data) {
  auto* p = static_cast<TPresented*>(data);
  if (p != nullptr && p->Link && p->Link->Control != nullptr) p->Link->Control->Invalidate();
}

// The application's event for presents of other threads, registered once per application.
int32_t PresentedEvent() {
  std::lock_guard<std::mutex> g(gEventLock);
  if (app::Application == nullptr) return 0;
  // The id belongs to the application that issued it, so another application object needs its own
  // registration. Without an application the result is 0 and PresentPixels posts nothing.
  if (gEventApp != app::Application) {
    gEventId = app::Application->RegisterEvent(base::TEventHandler{&HandlePresented, nullptr});
    gEventApp = app::Application;
  }
  return gEventId;
}

widgets::TWinRootControl* WinRootOf(app::TFrameControl* control) {
  return dynamic_cast<widgets::TWinRootControl*>(control->RootControl());
}

}  // namespace

// ===== device =====

TWinDevice::TWinDevice(platform::HWND window, TWinFrameDrawDevice* control)
    : TOffscreenDrawDevice(window), FLink(base::MakeRef<TFrameDeviceLink>().Detach()) {
  FLink->Control = control;
}

void TWinDevice::Dispose() {
  {
    TDeviceLock lock;
    FLink->Control = nullptr;
    base::TObj::Free(FImage);  // owns the bitmap
    FImage = nullptr;
    FBitmap = nullptr;
  }
  base::TRefObj::Release(FLink);
  FLink = nullptr;
  TOffscreenDrawDevice::Dispose();
}

bool TWinDevice::IsActive() { return platform::GetForegroundWindow() == Window(); }

void TWinDevice::PresentPixels(imaging::TBitmap* frame) {
  if (frame == nullptr || frame->Width <= 0 || frame->Height <= 0) return;
  TDeviceLock lock;
  // The bitmap is reused until the frame size changes. FBitmap only borrows it from the image, so
  // both pointers are reset together.
  if (FBitmap == nullptr || FBitmap->Width != frame->Width || FBitmap->Height != frame->Height) {
    base::TObj::Free(FImage);
    FImage = nullptr;
    FBitmap = nullptr;
    auto bitmap = imaging::CreateSysBitmap(frame->Width, frame->Height, imaging::PixelFormatR8G8B8);
    FBitmap = bitmap.get();
    FImage = imaging::ImageFromBitmapHook(bitmap.release(), true, u"").release();
  }
  // The 3D area is opaque: its colours, not its alpha.
  FBitmap->CopyRect(base::Rect(0, 0, frame->Width, frame->Height), frame, base::Point(0, 0));
  ++FPresents;
  if (platform::IsMainThread()) {
    if (FLink->Control != nullptr) FLink->Control->Invalidate();
  } else if (int32_t id = PresentedEvent()) {
    app::Application->PostEvent(id, base::MakeOwned<TPresented>(FLink));
  }
}

// ===== control =====

TWinFrameDrawDevice::TWinFrameDrawDevice(app::TDrawFrame* owner) : TFrameDrawDevice(owner) {
  for (app::TFrameControl* a = ParentControl(); a != nullptr; a = a->ParentControl()) a->Events()->Subscribe(10, this);
}

void TWinFrameDrawDevice::Dispose() {
  base::TObj::Free(FDevice);
  FDevice = nullptr;
  TFrameDrawDevice::Dispose();
}

void TWinFrameDrawDevice::HandleEvent(app::TFrameControl* sender, int32_t value, void* data) {
  TFrameDrawDevice::HandleEvent(sender, value, data);
  // The control's own moves arrive through PositionChanged; this covers its ancestors, whose moves
  // shift it relative to the window.
  if (value == 10 && sender != this) UpdateBounds();
}

void TWinFrameDrawDevice::PositionChanged() {
  UpdateBounds();
  TFrameDrawDevice::PositionChanged();
}

void TWinFrameDrawDevice::Resized() {
  UpdateBounds();
  TFrameDrawDevice::Resized();
}

app::TDrawDevice* TWinFrameDrawDevice::GetDrawDevice() {
  if (FDevice == nullptr) {
    widgets::TWinRootControl* root = WinRootOf(this);
    if (root == nullptr) return nullptr;
    FDevice = base::MakeOwned<TWinDevice>(root->GetWindowHandle(), this).release();
    // Calls made before the device existed had nothing to update, so the new device gets its
    // bounds here.
    UpdateBounds();
  }
  return FDevice;
}

void TWinFrameDrawDevice::SetFullScreen(bool fullScreen) {
  TFrameDrawDevice::SetFullScreen(fullScreen);
  UpdateBounds();
}

void TWinFrameDrawDevice::UpdateBounds() {
  base::TPoint at, origin;
  LocalToRoot(0, 0, at);
  RootControl()->LocalToRoot(0, 0, origin);
  // The subtraction cancels the root's own offset: a corner at (130, 90) with the root at (100,
  // 50) gives (30, 40).
  const int32_t x = at.X - origin.X, y = at.Y - origin.Y;
  if (FDevice == nullptr) return;
  FDevice->SetBounds(platform::RECT{x, y, x + Width(), y + Height()}, platform::POINT{origin.X, origin.Y},
                     FFullScreen ? 1 : 0);
  const int64_t values[] = {origin.X, origin.Y, Width(), Height()};
  base::GetLog().WriteInts(u"TWinFrameDrawDevice.UpdateBounds:= ", values, u"");
}

void TWinFrameDrawDevice::Paint(app::TDrawSurface* surface) {
  if (FDevice == nullptr) return;
  // Keeps a present on another thread from freeing or overwriting the frame during the draw.
  TDeviceLock lock;
  if (imaging::TImage* frame = FDevice->Frame()) surface->DrawImage(frame, base::Rect(0, 0, Width(), Height()), 0, 0);
}

// ===== factory =====

app::TFrameControl* CreateFrameDrawDevice(app::TDrawFrame* owner, const std::string& name, void* extra) {
  app::TDrawFrame* top = owner;
  while (top != nullptr && top->Parent() != nullptr) top = top->Parent();
  if (top != nullptr && dynamic_cast<widgets::TWinRootControl*>(app::ControlOfFrame(top)) != nullptr) {
    auto* device = new TWinFrameDrawDevice(owner);
    device->Name = name;
    return device;
  }
  return gPrevious ? gPrevious(owner, name, extra) : nullptr;
}

void FrameDrawDeviceInit() {
  // Call once before FrameDrawDeviceDone: a second call would save this factory as its own
  // predecessor, and it would call itself without end for other frames.
  gPrevious = FrameDrawDeviceHook;
  FrameDrawDeviceHook = CreateFrameDrawDevice;
}

void FrameDrawDeviceDone() {
  // A hook installed later by someone else stays in place.
  if (FrameDrawDeviceHook == CreateFrameDrawDevice) FrameDrawDeviceHook = gPrevious;
  gPrevious = nullptr;
}

}  // namespace zel::render
