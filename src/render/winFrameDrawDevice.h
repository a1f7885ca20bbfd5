#pragma once
// The frame draw device of a frame form: its draw device is the form's
// window with the control's rectangle as bounds. A frame form's window shows
// written pixels and carries no swap chain, so the renderer made on this
// device draws off screen; each present keeps the frame and has the control
// paint it into the form's surface.
#include <cstdint>
#include <mutex>
#include <string>

#include "render/DXDev3D.h"
#include "render/kxFrameDrawDevice.h"

namespace zel::imaging {
class TImage;
class TSysBitmap;
}  // namespace zel::imaging

namespace zel::render {

class TWinFrameDrawDevice;

// Shared by a device and the updates it posts to the main thread: cleared
// when the control goes.
class TFrameDeviceLink : public base::TRefObj {
 public:
  TWinFrameDrawDevice* Control = nullptr;  // main thread
};

// The draw device of a top-level window (the class of the same name in the
// widget toolkit is the frame device, another thing).
class TWinDevice : public TOffscreenDrawDevice {
 public:
  TWinDevice(platform::HWND window, TWinFrameDrawDevice* control);
  void Dispose() override;
  // While its window is the foreground window.
  bool IsActive() override;
  void PresentPixels(imaging::TBitmap* frame) override;

  // The last frame presented (24 bits), nil before the first; under the device mutex.
  imaging::TImage* Frame() const { return FImage; }
  int32_t Presents() const { return FPresents; }

 private:
  TFrameDeviceLink* FLink;  // one reference
  imaging::TSysBitmap* FBitmap = nullptr;
  imaging::TImage* FImage = nullptr;
  int32_t FPresents = 0;
};

class TWinFrameDrawDevice : public TFrameDrawDevice {
 public:
  // Listens to the position changes of every ancestor control.
  explicit TWinFrameDrawDevice(app::TDrawFrame* owner);
  void Dispose() override;
  // Tag 10 of an ancestor: the bounds again.
  void HandleEvent(app::TFrameControl* sender, int32_t value, void* data) override;
  void PositionChanged() override;
  void Resized() override;
  // Made on first use for the window of the form behind the root.
  app::TDrawDevice* GetDrawDevice() override;
  void SetFullScreen(bool fullScreen) override;
  // The last presented frame.
  void Paint(app::TDrawSurface* surface) override;

  void UpdateBounds();

  std::string Name;
  TWinDevice* Device() const { return FDevice; }

 private:
  TWinDevice* FDevice = nullptr;
};

// The factory of a frame under a frame form's root: a TWinFrameDrawDevice on
// the owner frame; any other goes to the previous hook.
app::TFrameControl* CreateFrameDrawDevice(app::TDrawFrame* owner, const std::string& name, void* extra);

void FrameDrawDeviceInit();
void FrameDrawDeviceDone();

}  // namespace zel::render
