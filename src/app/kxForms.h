#pragma once
// The platform-neutral top-level window. A form keeps its window's state and
// announces every change and every input through its own event list. It never
// calls the window system: each change goes to its controller first, which
// either applies it to the real window (and reports back the state the window
// really took) or declines, and the form records it itself. All state enters
// the form as TFormUpdate records.
#include <cstdint>
#include <string>

#include "app/Dev3DCore.h"
#include "app/kxMethods.h"
#include "app/winInput.h"
#include "app/winWndAPI.h"
#include "base/kxEventList.h"

namespace zel::app {

// Form events (sender: the form).
inline constexpr int32_t feDestroyed = 0;
inline constexpr int32_t feActivated = 1;
inline constexpr int32_t feDeactivated = 2;
inline constexpr int32_t feCaption = 3;
inline constexpr int32_t feCapture = 4;
inline constexpr int32_t feCursor = 5;
inline constexpr int32_t feVisible = 6;
inline constexpr int32_t fePosition = 7;
inline constexpr int32_t feSize = 8;
inline constexpr int32_t feTaskbar = 9;
inline constexpr int32_t feZOrder = 10;
inline constexpr int32_t feWindowState = 11;
inline constexpr int32_t feFormStyle = 12;
inline constexpr int32_t feBorderIcons = 13;
inline constexpr int32_t feKey = 20;           // TKeybordData
inline constexpr int32_t feMouse = 21;         // TMouseData
inline constexpr int32_t feWheel = 22;         // TMouseWheelData
inline constexpr int32_t feAdjustBounds = 23;  // TAdjustBoundsData

// Update types; each raises the form event type + 1.
inline constexpr uint8_t fuActivated = 0;
inline constexpr uint8_t fuDeactivated = 1;
inline constexpr uint8_t fuCaption = 2;
inline constexpr uint8_t fuCapture = 3;  // a notification only, never applied
inline constexpr uint8_t fuCursor = 4;
inline constexpr uint8_t fuVisible = 5;
inline constexpr uint8_t fuPosition = 6;
inline constexpr uint8_t fuSize = 7;
inline constexpr uint8_t fuTaskbar = 8;
inline constexpr uint8_t fuZOrder = 9;
inline constexpr uint8_t fuWindowState = 10;
inline constexpr uint8_t fuFormStyle = 11;
inline constexpr uint8_t fuBorderIcons = 12;

// Border icons.
inline constexpr uint8_t biSystemMenu = 1;
inline constexpr uint8_t biMinimize = 2;
inline constexpr uint8_t biMaximize = 4;
inline constexpr uint8_t biHelp = 8;

// Close actions (TKxForm::CloseQuery).
inline constexpr int32_t caNone = 0;
inline constexpr int32_t caHide = 1;
inline constexpr int32_t caFree = 2;
inline constexpr int32_t caMinimize = 3;

// One state change; only the field of its type is read.
struct TFormUpdate {
  uint8_t Type = 0;
  POINT Position;
  int32_t Width = 0;
  int32_t Height = 0;
  std::u16string Caption;
  int32_t Cursor = 0;
  uint8_t Visible = 0;
  uint8_t ShowInTaskbar = 0;
  uint8_t ZOrder = 0;
  uint8_t WindowState = 0;
  uint8_t FormStyle = 0;
  uint8_t BorderIcons = 0;

  static TFormUpdate Of(uint8_t type) {
    TFormUpdate u;
    u.Type = type;
    return u;
  }
  static TFormUpdate OfPosition(POINT p) {
    TFormUpdate u = Of(fuPosition);
    u.Position = p;
    return u;
  }
  static TFormUpdate OfSize(int32_t width, int32_t height) {
    TFormUpdate u = Of(fuSize);
    u.Width = width;
    u.Height = height;
    return u;
  }
  static TFormUpdate OfCaption(std::u16string caption) {
    TFormUpdate u = Of(fuCaption);
    u.Caption = std::move(caption);
    return u;
  }
  // Types 4, 5, 8..12: the value of that type.
  static TFormUpdate OfValue(uint8_t type, int32_t value);
};

// Event data (kept by the form and reused).
class TKeybordData : public base::TObj {
 public:
  TShiftState Shift = 0;
  uint16_t Key = 0;  // a handler may change it; the change reaches the window
  uint8_t Kind = 0;  // kkDown, kkUp, kkChar
};

class TMouseData : public base::TObj {
 public:
  TShiftState Shift = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Button = 0;  // mbNone, mbLeft, mbRight, mbMiddle
  uint8_t Kind = 0;    // mkMove, mkDown, mkUp, mkDoubleClick
};

class TMouseWheelData : public base::TObj {
 public:
  TShiftState Shift = 0;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Steps = 0;
};

class TAdjustBoundsData : public base::TObj {
 public:
  RECT Bounds;  // handlers may change it
};

class TKxForm;

// The platform side of a form. Each setter returns whether it applied the
// change to the real window; when it did not, the form records the change.
class TFormController : public base::TObj {
 public:
  explicit TFormController(TKxForm* form) : FForm(form) {}

  virtual void GetDefaultBounds(RECT& rect) = 0;
  virtual bool HasCapture() = 0;
  virtual void ClientToScreen(POINT point, POINT& out) = 0;
  virtual void ScreenToClient(POINT point, POINT& out) = 0;
  virtual bool SetBounds(const RECT& rect) = 0;
  virtual bool SetCaption(const std::u16string& text) = 0;
  virtual bool SetCursor(int32_t id) = 0;
  virtual bool SetVisible(bool visible) = 0;
  virtual bool SetShowInTaskbar(bool show) = 0;
  virtual bool SetZOrder(uint8_t value) = 0;
  virtual bool SetWindowState(uint8_t value) = 0;
  virtual bool SetFormStyle(uint8_t value) = 0;
  virtual bool SetBorderIcons(uint8_t icons) = 0;
  virtual void Activate() = 0;
  virtual void Close() = 0;
  virtual void SetCapture() = 0;
  virtual void ReleaseCapture() = 0;
  virtual void Invalidate() = 0;
  virtual void InvalidateRect(const RECT& rect) = 0;
  virtual void GetClientRect(RECT& rect) = 0;
  virtual void GetBorderSize(int32_t& width, int32_t& height) = 0;
  virtual HWND GetHandle() = 0;
  // The form's active flag.
  virtual bool IsActive();

  void Changed(uint8_t type);
  void ApplyUpdates(const TFormUpdate* updates, int count);
  TKxForm* Form() const { return FForm; }

 protected:
  TKxForm* FForm;
};

using TFormControllerFactory = base::TOwned<TFormController> (*)(TKxForm* form);
// Set once (a second call fails an assertion).
void SetFormControllerFactory(TFormControllerFactory factory);
TFormControllerFactory FormControllerFactory();

class TKxForm : public base::TObj {
 public:
  // The controller through the factory given, else the global one (none
  // installed fails an assertion); the bounds are the controller's proposal.
  explicit TKxForm(TFormControllerFactory factory = nullptr);
  // Fires event 0 while the controller still exists, then frees it.
  void Dispose() override;

  // Fires event type + 1; after a size change also Resize.
  virtual void Changed(uint8_t type);
  // Fires event 23 with the rectangle; handlers may change it.
  virtual void AdjustBounds(RECT& rect);
  // Action on entry caHide; the base leaves it.
  virtual void CloseQuery(int32_t& action);
  virtual void Resize() {}
  virtual void KeyEvent(TShiftState shift, uint16_t& key, uint8_t kind);
  virtual void MouseEvent(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y);
  virtual void MouseWheel(TShiftState shift, int32_t x, int32_t y, int32_t steps);

  // State setters: the controller first, else one update recorded here.
  void SetBounds(const RECT& rect);
  void SetBoundsLTWH(int32_t left, int32_t top, int32_t width, int32_t height) {
    SetBounds({left, top, left + width, top + height});
  }
  void SetClientSize(int32_t width, int32_t height);
  void SetCaption(const std::u16string& text);
  void SetCursor(int32_t id);
  void SetVisible(bool visible);
  void SetShowInTaskbar(bool show);
  void SetZOrder(uint8_t value);
  void SetWindowState(uint8_t value);
  void SetFormStyle(uint8_t value);
  void SetBorderIcons(uint8_t icons);
  void Show() { SetVisible(true); }
  void Minimize();

  // The only way state enters the form: applied last to first, then the
  // events of the updates that changed something, first to last.
  void ApplyUpdates(const TFormUpdate* updates, int count);

  // Forwarded to the controller.
  bool IsActive() { return FController->IsActive(); }
  bool HasCapture() { return FController->HasCapture(); }
  void GetClientRect(RECT& rect) { FController->GetClientRect(rect); }
  SIZE GetClientSize();
  SIZE GetBorderSize();
  POINT ClientToScreen(POINT point);
  POINT ScreenToClient(POINT point);
  void Close() { FController->Close(); }
  void ReleaseCapture() { FController->ReleaseCapture(); }

  const RECT& Bounds() const { return FBounds; }
  const std::u16string& Caption() const { return FCaption; }
  int32_t Cursor() const { return FCursor; }
  bool Visible() const { return FVisible; }
  bool ShowInTaskbar() const { return FShowInTaskbar; }
  uint8_t ZOrder() const { return FZOrder; }
  uint8_t WindowState() const { return FWindowState; }
  uint8_t FormStyle() const { return FFormStyle; }
  uint8_t BorderIcons() const { return FBorderIcons; }
  bool Active() const { return FActive; }

  base::TEventList& Events() { return *FEvents; }
  TFormController& Controller() { return *FController; }
  // Called by the controller when the window is activated.
  const TNotifyEvent& DeviceNotification() const { return FDeviceNotification; }
  void SetDeviceNotification(const TNotifyEvent& notify) { FDeviceNotification = notify; }

 private:
  bool ApplyOne(const TFormUpdate& u);
  void Record(const TFormUpdate& u) { ApplyUpdates(&u, 1); }

  base::TOwned<TFormController> FController;
  base::TOwned<base::TEventList> FEvents;
  RECT FBounds;
  std::u16string FCaption;
  int32_t FCursor = 0;
  bool FVisible = false;
  bool FShowInTaskbar = false;
  uint8_t FZOrder = 0;
  uint8_t FWindowState = 0;
  uint8_t FFormStyle = 1;
  bool FActive = false;
  base::TOwned<TKeybordData> FKeyData;
  base::TOwned<TMouseData> FMouseData;
  base::TOwned<TMouseWheelData> FWheelData;
  base::TOwned<TAdjustBoundsData> FAdjustData;
  uint8_t FBorderIcons = biSystemMenu | biMinimize | biMaximize;
  TNotifyEvent FDeviceNotification;
};

// A draw device that follows a form: its bounds are the form's client size,
// its origin the client area's top-left on the screen; a move changes only the
// origin. Freed before its form.
class TKxFormDevice : public TDrawDevice {
 public:
  // The form's window is made when it does not exist yet.
  explicit TKxFormDevice(TKxForm* form);
  void Dispose() override;
  bool IsActive() override;
  TKxForm* Form() const { return FForm; }

 private:
  void HandleFormEvent(base::TObj* sender, int32_t eventId, void* param);
  void FormNotify(base::TObj* sender);

  TKxForm* FForm;
};

// Has the window under the cursor (when it is ours) choose its cursor again now.
void RefreshCursor();
// The cursor position in screen pixels.
void GetMousePos(POINT& point);

}  // namespace zel::app
