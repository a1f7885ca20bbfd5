#pragma once
// The window-system side of a form: the real top-level window of class
// "TKxForm". Form state becomes window styles and window calls; window
// messages come back as TFormUpdate records and form input events. The mouse
// is captured while a button is held, a form's freeing is deferred to the
// message loop, and the taskbar progress is kept (this desktop has no taskbar
// interface to show it on). Main thread only.
#include <atomic>
#include <cstdint>

#include "app/kxForms.h"

namespace zel::app {

// The bits of the style and extended style that belong to the form.
inline constexpr uint32_t kFormStyleMask = 0x86CF0000;
inline constexpr uint32_t kFormExStyleMask = 0x00010180;

// The private message that frees a form: the second id of the hook manager, so 5122.
extern UINT FormReleaseMessage;
// The registered message "TaskbarButtonCreated".
extern UINT TaskbarButtonCreatedMessage;
// The background colour of the class (RGB); the program body may set it
// before any form exists. The button face until then.
extern int32_t FormBackgroundBrush;

// Styles from form state. Form styles 0..6; another fails an assertion.
void GetFormWindowStyles(uint8_t windowState, uint8_t formStyle, uint8_t borderIcons, bool visible, uint8_t zOrder,
                         uint32_t& style, uint32_t& exStyle);
// The border icons a form style keeps.
uint8_t EffectiveBorderIcons(uint8_t formStyle, uint8_t borderIcons);
// 0 normal, 1 minimized, 2 maximized, from the window placement.
uint8_t GetPlacementState(HWND window);

class TCustomWinFormController : public TFormController {
 public:
  using TFormController::TFormController;
  virtual bool HandleAllocated() = 0;
  virtual void CreateHandle() = 0;
  virtual void RecreateHandle() = 0;
};

class TWinFormController : public TCustomWinFormController {
 public:
  explicit TWinFormController(TKxForm* form);
  // Destroys the window when it exists.
  void Dispose() override;

  // Three quarters of the work area, centred.
  void GetDefaultBounds(RECT& rect) override;
  bool HasCapture() override;
  void ClientToScreen(POINT point, POINT& out) override;
  void ScreenToClient(POINT point, POINT& out) override;
  bool SetBounds(const RECT& rect) override;
  bool SetCaption(const std::u16string& text) override;
  bool SetCursor(int32_t id) override;
  bool SetVisible(bool visible) override;
  bool SetShowInTaskbar(bool show) override;
  bool SetZOrder(uint8_t value) override;
  bool SetWindowState(uint8_t value) override;
  bool SetFormStyle(uint8_t value) override;
  bool SetBorderIcons(uint8_t icons) override;
  void Activate() override;
  // Asks the form; then nothing, hide, free (deferred while a window exists) or minimize.
  void Close() override;
  void SetCapture() override;
  void ReleaseCapture() override;
  void Invalidate() override;
  void InvalidateRect(const RECT& rect) override;
  void GetClientRect(RECT& rect) override;
  void GetBorderSize(int32_t& width, int32_t& height) override;
  // The window, made first when there is none.
  HWND GetHandle() override;
  bool IsActive() override;

  bool HandleAllocated() override { return !IsNone(FHandle); }
  void CreateHandle() override;
  void RecreateHandle() override;
  void DestroyHandle();
  // The form is freed when the release message arrives.
  void PostRelease();

  // Kept as state only.
  void SetTaskbarProgress(uint8_t state, float fraction);
  uint8_t ProgressState() const { return FProgressState; }
  float ProgressFraction() const { return FProgressFraction; }

  uint8_t EffectiveBorderIcons() const;
  bool AutoCapture() const { return FAutoCapture; }
  void SetAutoCapture(bool on) { FAutoCapture = on; }

  // The class's procedure: takes the window's first message for the
  // controller being created and hands the window to it.
  static LRESULT FormInitialWndProc(void*, HWND window, UINT message, WPARAM wParam, LPARAM lParam);

 protected:
  // Decoded input still reaches the default handling.
  virtual void HandleMessage(TWndMessage& message, bool& handled);
  virtual void HandleMessageAfter(TWndMessage& message);

 private:
  static LRESULT WindowProcThunk(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  LRESULT WindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam);
  void HandleMouse(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y);
  void Update(const TFormUpdate& u) { ApplyUpdates(&u, 1); }
  void ApplyStyles();
  void CheckWindow(const char* what);

  static constexpr uint8_t kRewritingStyles = 1;  // flag bit 0
  static constexpr uint8_t kDestroying = 2;       // the window goes; the form keeps its state

  HWND FHandle{};
  // The handle as IsActive reads it from any thread (a draw device asks from
  // the drawing thread); set with FHandle on the main thread.
  std::atomic<HWND> FSharedHandle{};
  uint8_t FFlags = 0;
  uint8_t FProgressState = 0;
  float FProgressFraction = 0;
  bool FAutoCapture = true;
};

// The factory InstallWinFormControllerFactory installs.
base::TOwned<TFormController> WinFormControllerFactory(TKxForm* form);
void InstallWinFormControllerFactory();

// Unit start (release message, "TaskbarButtonCreated", the background) and finish (the class).
void FormsInit();
void FormsDone();

}  // namespace zel::app
