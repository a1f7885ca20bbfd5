/*
 * Keeps a window's state without touching the window system and tells listeners what changed. A
 * setter offers the change to the controller; when that declines, the value becomes a TFormUpdate
 * and goes through ApplyUpdates, the entry a controller also uses to report. ApplyUpdates stores
 * the values through ApplyOne and then raises the events through Changed. Input methods fill a
 * data object kept by the form and fire it. TKxFormDevice listens to the same event list to keep a
 * draw device in step with the window.
 */
#include "app/kxForms.h"

#include <vector>

#include "base/qzExceptions.h"

namespace zel::app {

namespace {
TFormControllerFactory gFactory = nullptr;

void CheckMainThread() { base::Assert(platform::IsMainThread(), "TKxForm: not the main thread"); }
}  // namespace

// Cursor ids keep their 32 bits; the other types keep the low byte, so 256 passed with fuVisible
// is stored as 0, meaning hidden. Position, size and caption have makers of their own and fail the
// assertion here.
TFormUpdate TFormUpdate::OfValue(uint8_t type, int32_t value) {
  TFormUpdate u = Of(type);
  auto v8 = static_cast<uint8_t>(value);
  switch (type) {
    case fuCursor: u.Cursor = value; break;
    case fuVisible: u.Visible = v8; break;
    case fuTaskbar: u.ShowInTaskbar = v8; break;
    case fuZOrder: u.ZOrder = v8; break;
    case fuWindowState: u.WindowState = v8; break;
    case fuFormStyle: u.FormStyle = v8; break;
    case fuBorderIcons: u.BorderIcons = v8; break;
    default: base::AssertFail("TFormUpdate: not a value type");
  }
  return u;
}

// ===== controller =====

bool TFormController::IsActive() { return FForm->Active(); }

void TFormController::Changed(uint8_t type) { FForm->Changed(type); }

void TFormController::ApplyUpdates(const TFormUpdate* updates, int count) { FForm->ApplyUpdates(updates, count); }

void SetFormControllerFactory(TFormControllerFactory factory) {
  base::Assert(gFactory == nullptr, "SetFormControllerFactory: a factory is installed already");
  gFactory = factory;
}

TFormControllerFactory FormControllerFactory() { return gFactory; }

// ===== form =====

TKxForm::TKxForm(TFormControllerFactory factory)
    : FEvents(base::MakeOwned<base::TEventList>()), FAdjustData(base::MakeOwned<TAdjustBoundsData>()) {
  CheckMainThread();
  FEvents->BindToCurrentThread();  // fired and changed on the main thread only
  if (!factory) factory = gFactory;
  base::Assert(factory != nullptr, "FormControllerFactory not Assigned");
  // FController is still null while the factory runs, so a controller's constructor must not call
  // form methods that forward to it, such as GetClientSize.
  FController = factory(this);
  // Written straight into FBounds, so the starting bounds raise no position or size event.
  FController->GetDefaultBounds(FBounds);
}

void TKxForm::Dispose() {
  FEvents->Fire(this, feDestroyed, nullptr);
  // The controller goes before the event list, because its Changed and ApplyUpdates fire through
  // FEvents.
  FController.reset();
  FEvents.reset();
  FKeyData.reset();
  FMouseData.reset();
  FWheelData.reset();
  FAdjustData.reset();
  base::TObj::Dispose();
}

void TKxForm::Changed(uint8_t type) {
  // Type 7 (fuSize) fires event 8 (feSize), which leaves 0 free for feDestroyed. Listeners run
  // before Resize.
  FEvents->Fire(this, type + 1, nullptr);
  if (type == fuSize) Resize();
}

void TKxForm::AdjustBounds(RECT& rect) {
  FAdjustData->Bounds = rect;
  FEvents->Fire(this, feAdjustBounds, FAdjustData.get());
  rect = FAdjustData->Bounds;
}

void TKxForm::CloseQuery(int32_t&) {}

void TKxForm::KeyEvent(TShiftState shift, uint16_t& key, uint8_t kind) {
  if (!FKeyData) FKeyData = base::MakeOwned<TKeybordData>();
  FKeyData->Shift = shift;
  FKeyData->Key = key;
  FKeyData->Kind = kind;
  FEvents->Fire(this, feKey, FKeyData.get());
  // The key code alone goes back to the caller; a handler's change to Shift or Kind stays in
  // FKeyData.
  key = FKeyData->Key;
}

// Mind the parameter order: kind and button stand between x and y, and swapped integers still
// compile.
void TKxForm::MouseEvent(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y) {
  if (!FMouseData) FMouseData = base::MakeOwned<TMouseData>();
  FMouseData->Shift = shift;
  FMouseData->X = x;
  FMouseData->Y = y;
  FMouseData->Button = button;
  FMouseData->Kind = kind;
  FEvents->Fire(this, feMouse, FMouseData.get());
}

void TKxForm::MouseWheel(TShiftState shift, int32_t x, int32_t y, int32_t steps) {
  if (!FWheelData) FWheelData = base::MakeOwned<TMouseWheelData>();
  FWheelData->Shift = shift;
  FWheelData->X = x;
  FWheelData->Y = y;
  FWheelData->Steps = steps;
  FEvents->Fire(this, feWheel, FWheelData.get());
}

void TKxForm::SetBounds(const RECT& rect) {
  if (FController->SetBounds(rect)) return;
  RECT r = rect;
  AdjustBounds(r);
  // Size stands first, so feSize fires before fePosition, while ApplyUpdates stores the position
  // first. From {0, 0, 100, 100} to {10, 20, 210, 170}, the position step gives {10, 20, 110, 120}
  // and the size step then the target.
  const TFormUpdate u[] = {TFormUpdate::OfSize(r.Width(), r.Height()), TFormUpdate::OfPosition({r.left, r.top})};
  ApplyUpdates(u, 2);
}

void TKxForm::SetClientSize(int32_t width, int32_t height) {
  SIZE c = GetClientSize();
  RECT r = FBounds;
  // The borders keep their thickness, so the outer size grows by as much as the client area. With
  // outer 816 x 639 and client 800 x 600, asking for 1000 x 700 gives 1016 x 739; the top left
  // corner stays.
  r.right += width - c.cx;
  r.bottom += height - c.cy;
  SetBounds(r);
}

void TKxForm::SetCaption(const std::u16string& text) {
  if (!FController->SetCaption(text)) Record(TFormUpdate::OfCaption(text));
}

void TKxForm::SetCursor(int32_t id) {
  if (!FController->SetCursor(id)) Record(TFormUpdate::OfValue(fuCursor, id));
}

void TKxForm::SetVisible(bool visible) {
  if (!FController->SetVisible(visible)) Record(TFormUpdate::OfValue(fuVisible, visible));
}

void TKxForm::SetShowInTaskbar(bool show) {
  if (!FController->SetShowInTaskbar(show)) Record(TFormUpdate::OfValue(fuTaskbar, show));
}

void TKxForm::SetZOrder(uint8_t value) {
  if (!FController->SetZOrder(value)) Record(TFormUpdate::OfValue(fuZOrder, value));
}

void TKxForm::SetWindowState(uint8_t value) {
  if (!FController->SetWindowState(value)) Record(TFormUpdate::OfValue(fuWindowState, value));
}

void TKxForm::SetFormStyle(uint8_t value) {
  if (!FController->SetFormStyle(value)) Record(TFormUpdate::OfValue(fuFormStyle, value));
}

void TKxForm::SetBorderIcons(uint8_t icons) {
  if (!FController->SetBorderIcons(icons)) Record(TFormUpdate::OfValue(fuBorderIcons, icons));
}

void TKxForm::Minimize() {
  // The state is set before Show, so a hidden form appears already minimized.
  SetWindowState(1);
  if (!FVisible) Show();
}

// Stores one update and returns whether it differed from the state held; it fires nothing, which
// is left to ApplyUpdates.
bool TKxForm::ApplyOne(const TFormUpdate& u) {
  auto set = [](auto& field, auto value) {
    bool changed = field != value;
    field = value;
    return changed;
  };
  switch (u.Type) {
    case fuActivated: return set(FActive, true);
    case fuDeactivated: return set(FActive, false);
    case fuCaption: return set(FCaption, u.Caption);
    case fuCursor: return set(FCursor, u.Cursor);
    case fuVisible: return set(FVisible, u.Visible != 0);
    case fuPosition: {
      if (FBounds.left == u.Position.x && FBounds.top == u.Position.y) return false;
      // The new rectangle is built in full before it is assigned, so Width and Height still read
      // the old edges.
      FBounds = {u.Position.x, u.Position.y, u.Position.x + FBounds.Width(), u.Position.y + FBounds.Height()};
      return true;
    }
    case fuSize: {
      if (FBounds.Width() == u.Width && FBounds.Height() == u.Height) return false;
      FBounds.right = FBounds.left + u.Width;
      FBounds.bottom = FBounds.top + u.Height;
      return true;
    }
    case fuTaskbar: return set(FShowInTaskbar, u.ShowInTaskbar != 0);
    case fuZOrder: return set(FZOrder, u.ZOrder);
    case fuWindowState: return set(FWindowState, u.WindowState);
    case fuFormStyle: return set(FFormStyle, u.FormStyle);
    case fuBorderIcons: return set(FBorderIcons, u.BorderIcons);
    default:
      // The capture notification is never applied; nothing is above 12.
      base::AssertFail("TKxForm.ApplyUpdates: update type " + std::to_string(u.Type));
  }
}

void TKxForm::ApplyUpdates(const TFormUpdate* updates, int count) {
  CheckMainThread();
  base::Assert(count > 0, "TKxForm.ApplyUpdates: no updates");
  // One flag per update carries the result of the storing pass to the firing pass. When a type
  // occurs twice, the earlier entry is stored later and wins.
  std::vector<uint8_t> changed(static_cast<size_t>(count));
  // Last to first, so listeners see the complete new state.
  for (int i = count - 1; i >= 0; --i) changed[static_cast<size_t>(i)] = ApplyOne(updates[i]);
  // The updates are read again here, so the caller's array must stay valid while listeners run. A
  // listener that calls a setter may run a nested batch before the remaining events of this one.
  for (int i = 0; i < count; ++i)
    if (changed[static_cast<size_t>(i)]) Changed(updates[i].Type);
}

SIZE TKxForm::GetClientSize() {
  RECT r;
  GetClientRect(r);
  return {r.Width(), r.Height()};
}

SIZE TKxForm::GetBorderSize() {
  SIZE s;
  FController->GetBorderSize(s.cx, s.cy);
  return s;
}

POINT TKxForm::ClientToScreen(POINT point) {
  POINT out;
  FController->ClientToScreen(point, out);
  return out;
}

POINT TKxForm::ScreenToClient(POINT point) {
  POINT out;
  FController->ScreenToClient(point, out);
  return out;
}

// ===== form device =====

namespace {
// Shared by the constructor and Dispose, so the handlers removed match those added.
constexpr int32_t kDeviceEvents[] = {feCursor, fePosition, feSize};
}

TKxFormDevice::TKxFormDevice(TKxForm* form) : TDrawDevice(form->Controller().GetHandle()), FForm(form) {
  // A form has one notification slot, so a later device on the same form takes it over from an
  // earlier one.
  FForm->SetDeviceNotification(MethodOf<&TKxFormDevice::FormNotify>(this));
  base::AddEventHandlers(FForm->Events(), kDeviceEvents,
                         base::EventHandlerOf<&TKxFormDevice::HandleFormEvent>(this));
}

void TKxFormDevice::Dispose() {
  base::RemoveEventHandlers(FForm->Events(), kDeviceEvents,
                            base::EventHandlerOf<&TKxFormDevice::HandleFormEvent>(this));
  // Cleared only while it still holds this device's callback; another owner of the slot keeps its
  // own.
  if (FForm->DeviceNotification() == MethodOf<&TKxFormDevice::FormNotify>(this)) FForm->SetDeviceNotification({});
  TDrawDevice::Dispose();
}

bool TKxFormDevice::IsActive() { return FForm->IsActive(); }

void TKxFormDevice::HandleFormEvent(base::TObj*, int32_t eventId, void*) {
  if (eventId == feCursor) {
    RefreshCursor();
    return;
  }
  // A size change gives new bounds; a move only a new origin.
  SIZE c = FForm->GetClientSize();
  // With an 800 x 600 client area whose corner is at (100, 130) on the screen, the bounds are {0,
  // 0, 800, 600} and the origin is (100, 130).
  SetBounds({0, 0, c.cx, c.cy}, FForm->ClientToScreen({0, 0}), 0);
}

// The sender the callback sees is the form that was activated.
void TKxFormDevice::FormNotify(base::TObj* sender) {
  if (OnChange()) OnChange()(sender);
}

// ===== cursor =====

void RefreshCursor() {
  using namespace platform;
  POINT p;
  if (!GetCursorPos(p)) return;
  HWND w = WindowFromPoint(p);
  // Every window of ours belongs to the main thread.
  if (IsNone(w) || !IsMainThread()) return;
  // The hit test comes first because WM_SETCURSOR carries its result in the low word. The high
  // word normally names the mouse message that caused it and is 0 here.
  LRESULT hit = WindowAPI->SendMessage(w, WM_NCHITTEST, 0, MAKELPARAM(p.x, p.y));
  WindowAPI->SendMessage(w, WM_SETCURSOR, HandleValue(w), MAKELPARAM(static_cast<int32_t>(hit), 0));
}

void GetMousePos(POINT& point) {
  // Cleared first, so a query that fails without writing leaves (0, 0).
  point = {};
  platform::GetCursorPos(point);
}

}  // namespace zel::app
