#pragma once
// The Windows side of the control look: the root control that belongs to a
// window, its focus helper (which asks the window whether focus cues show),
// and the control styles filled from the system colours, the system font and
// the scroll-bar metrics, made once at start-up as the global control styles.
#include <cstdint>

#include "app/kxFrameControls.h"
#include "app/kxMethods.h"
#include "app/winWndAPI.h"
#include "widgets/kxFrameThemes.h"

namespace zel::widgets {

class TWinHandleRootControl : public app::TRootControl {
 public:
  using TUIStateEvent = app::TMethod<void(TWinHandleRootControl* sender, app::TWndMessage& message)>;

  using app::TRootControl::TRootControl;
  virtual platform::HWND GetWindowHandle() = 0;

  bool FocusCuesShown = false;
  TUIStateEvent OnUIState;
};

class TWinFocusHelper : public TFocusHelper {
 public:
  // Takes the root's UI-state event, which then fires tag 1.
  explicit TWinFocusHelper(TWinHandleRootControl* root);
  void Dispose() override;
  // The window answers WM_QUERYUISTATE; no window shows the cues.
  bool ShowFocusCues() override;
  void UIStateChanged(TWinHandleRootControl* sender, app::TWndMessage& message);

 private:
  TWinHandleRootControl* FRoot;
};

class TWinControlStyles : public app::TControlStyles {
 public:
  TWinControlStyles();
  void Dispose() override;
  // The fonts, colours, dither image and scroll-bar metrics of the system.
  void ReadSystemSettings();
};

// The styles start-up made (also the frame system's ControlStyles).
extern TWinControlStyles* WinControlStyles;

// Chains the focus helper hook, makes the control styles. Done frees them.
void WinFrameControlsInit();
void WinFrameControlsDone();

}  // namespace zel::widgets
