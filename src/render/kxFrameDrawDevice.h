#pragma once
// A frame draw device: a window-less frame control that hosts a 3D drawing
// area. It owns a draw device whose bounds follow the control inside its
// top-level window. The factory hook makes one for a frame; nothing in the
// player reads it.
#include <cstdint>
#include <string>

#include "app/Dev3DCore.h"
#include "app/kxFrameControls.h"

namespace zel::render {

class TFrameDrawDevice : public app::TFrameControl {
 public:
  using app::TFrameControl::TFrameControl;
  // A left press while nothing is captured clicks.
  void DoMouseEvent(app::TFrameMouseData& data) override;
  virtual app::TDrawDevice* GetDrawDevice() = 0;
  virtual void SetFullScreen(bool fullScreen) { FFullScreen = fullScreen; }
  bool FullScreen() const { return FFullScreen; }

 protected:
  bool FFullScreen = false;
};

// (owner frame, name, extra) → a frame control, or nil.
using TFrameDrawDeviceFactory = app::TFrameControl* (*)(app::TDrawFrame* owner, const std::string& name, void* extra);
extern TFrameDrawDeviceFactory FrameDrawDeviceHook;

}  // namespace zel::render
