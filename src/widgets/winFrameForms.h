#pragma once
// Frame forms on the window system: a top-level window whose whole client
// area is one root frame with its root control. The form hooks its
// controller's messages, feeds mouse and keys to the frames, runs the frame
// update after each message and paints the window from the surface. Also the
// keyboard data, the refresh notifier of such a root, the frame-form facade,
// the three preset styles and the frame-form hooks of the frame base.
// Main thread only.
#include <cstdint>

#include "app/kxFrameForms.h"
#include "app/kxForms.h"
#include "app/kxTimer2.h"
#include "app/winForms.h"
#include "widgets/winFrameControls.h"
#include "widgets/winFrames.h"

namespace zel::imaging {
class TBitmap;
class TImage;
}  // namespace zel::imaging

namespace zel::widgets {

class TWinForm;
class TWinFrameForm;
class TWinRootControl;

class TWinFormStyle : public app::TFormStyle {
 public:
  TWinFormStyle(uint8_t formStyle, bool showInTaskbar, uint8_t zOrder, bool noActivate, bool mouseTransparent)
      : FormStyle(formStyle),
        ShowInTaskbar(showInTaskbar),
        ZOrder(zOrder),
        NoActivate(noActivate),
        MouseTransparent(mouseTransparent) {}
  uint8_t FormStyle;
  bool ShowInTaskbar;
  uint8_t ZOrder;
  bool NoActivate;
  bool MouseTransparent;
};

// Key states read from the window system at most once per key event.
class TWinKeyboardData : public app::TKeyboardData {
 public:
  uint8_t GetKeyState(uint16_t key) override;
  // 1 for each key from the first that is down, else 0; at most
  // min(count, flags' length, 256 - first) keys, none for a negative first.
  void GetKeysDown(int32_t first, int32_t count, uint8_t* flags, int32_t flagsLength);
  void MarkUnread() { FRead = false; }

 private:
  uint8_t FKeys[256] = {};
  bool FRead = false;
};

class TWinRefreshNotifier : public app::TRefreshNotifier {
 public:
  explicit TWinRefreshNotifier(TWinRootControl* root);
  void Dispose() override;
  void Stop() override;
  void Update() override;
  bool Running() const { return FTimer != nullptr; }

 private:
  void Tick(app::TMultiTimerEvent* event);
  TWinRootControl* FRoot;
  app::TMultiTimerEvent* FTimer = nullptr;
};

class TWinRootControl : public TWinHandleRootControl {
 public:
  // A nil form fails an assertion.
  explicit TWinRootControl(TWinForm* form);
  void Dispose() override;

  platform::HWND GetWindowHandle() override;
  base::TRef<app::TRefreshNotifier> CreateRefreshNotifier() override;
  // Screen coordinates: the window's client point; (0, 0) when that fails.
  void LocalToRoot(int32_t x, int32_t y, base::TPoint& out) override;
  // Magenta with the colour key, else the button face.
  void Paint(app::TDrawSurface* surface) override;
  // The form's client size follows the control's.
  void Resized() override;
  // The control styles are read again and the root is painted again.
  void Refresh() override;
  // A key that asks for focus cues shows them.
  void HandleUnusedKey(app::TKeyboardData& key) override;
  void RecheckHover() override;

  // The key callback of the window's key messages; a handled key comes back as 0.
  void KeyMessage(app::TShiftState shift, uint16_t& key, uint8_t kind);
  // The window's focus: the key states are read anew on gaining it.
  void SetWindowFocused(bool focused);

  TWinForm* Form() const { return FForm; }
  TWinKeyboardData* KeyboardData() const { return FKeys; }

 private:
  TWinForm* FForm;
  TWinKeyboardData* FKeys = nullptr;
};

class TWinForm : public app::TKxForm {
 public:
  TWinForm();
  void Dispose() override;
  void CloseQuery(int32_t& action) override;

  // The controller's window, made when needed.
  platform::HWND GetWindowHandle();
  void GetClientOrigin(TRootFrame* sender, base::TPoint& point);
  void SurfaceChanged(TWinSurface* sender);
  void CaptureChanged(TRootFrame* sender, bool captured);
  void ResendMouseMove();
  void HandleMessage(platform::HWND window, app::TWndMessage& message, bool& handled);
  void AfterMessage(platform::HWND window, app::TWndMessage& message);
  platform::LRESULT HandleMouse(platform::UINT message, platform::WPARAM wParam, platform::LPARAM lParam);
  void CheckMouseLeave(app::TMultiTimerEvent* event);
  // The mouse-key flags with Shift and Ctrl as the keyboard has them now.
  platform::WPARAM CurrentMouseKeys(platform::WPARAM wParam);

  // Pure magenta is clear in the window's copy and drags the window.
  void SetColorKey(bool on);
  void SetNoActivate(bool on) { FNoActivate = on; }
  void SetMouseTransparent(bool on);

  app::TWinFormController& WinController() { return static_cast<app::TWinFormController&>(Controller()); }
  TWinFrameForm* FrameForm() const { return FFrameForm; }
  TRootFrame* RootFrame() const { return FRootFrame; }
  TWinRootControl* RootControl() const { return FRootControl; }
  bool PaintingEnabled() const { return FPaintingEnabled; }
  bool UpdatePending() const { return FUpdatePending; }
  int32_t Depth() const { return FDepth; }
  int32_t KeyCount() const { return FKeyCount; }
  bool LeaveTimerRunning() const { return FLeaveTimer != nullptr; }
  bool NoActivate() const { return FNoActivate; }
  bool MouseTransparent() const { return FMouseTransparent; }
  bool ColorKey() const { return FColorKey; }

 protected:
  TRootFrame* FRootFrame = nullptr;

 private:
  friend class TWinFrameForm;
  friend class TWinRefreshNotifier;
  void Paint(platform::HWND window);
  void HandleKeyMessage(app::TWndMessage& m, bool& handled);
  void ApplyWindowFlags(platform::HWND window);

  TWinFrameForm* FFrameForm = nullptr;
  bool FClosing = false;
  TWinRootControl* FRootControl = nullptr;
  bool FPaintingEnabled = false;
  bool FUpdatePending = false;
  int32_t FDepth = 0;
  app::TMultiTimerEvent* FLeaveTimer = nullptr;
  platform::UINT FLastMessage = 0;
  platform::WPARAM FLastWParam = 0;
  platform::LPARAM FLastLParam = 0;
  platform::LRESULT FLastResult = 0;
  int32_t FKeyCount = 0;
  bool FNoActivate = false;
  bool FMouseTransparent = false;
  bool FColorKey = false;
};

class TWinFrameForm : public app::TFrameForm {
 public:
  // A nil form fails an assertion.
  explicit TWinFrameForm(TWinForm* form);
  // Unlinks and frees the form.
  void Dispose() override;

  void SetOwnerObject(app::TFrameFormOwner* owner) override;
  bool IsVisible() override;
  void SetVisible(bool visible) override;
  void GetCaption(std::u16string& text) override;
  void SetCaption(const std::u16string& text) override;
  uint8_t GetWindowState() override;
  void SetWindowState(uint8_t state) override;
  void GetBounds(base::TRect& rect) override;
  void SetBounds(const base::TRect& rect) override;
  void Close() override;
  // The surface from (x, y) into the whole bitmap.
  bool Snapshot(imaging::TSysBitmap* bitmap, int32_t x, int32_t y) override;

  TWinForm* Form() const { return FForm; }

 private:
  friend class TWinForm;
  TWinForm* FForm;
};

// A new form with its frame form in the style (a TWinFormStyle applies all
// of it; anything else only shows the form in the taskbar).
app::TFrameForm* CreateWinFrameForm(app::TFormStyle* style);
// The hooks of the frame base; other forms go to the previous hook.
bool SetFormProgress(app::TFrameForm* form, uint8_t& state, float progress);
bool SetFormLayeredImage(app::TFrameForm* form, imaging::TImage* image);
bool SetFormAlpha(app::TFrameForm* form, int32_t alpha);

void WinFrameFormsInit();
void WinFrameFormsDone();

}  // namespace zel::widgets
