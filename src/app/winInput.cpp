/*
 * Turns raw key, mouse and wheel messages into callbacks with a shift state, a kind and a key or
 * position. Each decoder returns false for a message that is not its own, before any callback, so
 * a caller can try them in turn. The shift state mixes bits carried by the message with
 * GetKeyState, which follows the message queue rather than the keyboard at this instant. Wheel
 * movement is the one thing remembered between messages.
 */
#include "app/winInput.h"

#include "base/qzExceptions.h"

namespace zel::app {

using namespace platform;

UINT WheelMessage = WM_MOUSEWHEEL;

namespace {

int32_t gWheelRemainder = 0;  // shared by all windows

// GetKeyState sets the high bit of a short for a pressed key, so pressed means negative; the
// toggle bit of the lock keys does not disturb the test.
bool KeyDown(int vk) { return GetKeyState(vk) < 0; }

TShiftState WinState() { return KeyDown(VK_LWIN) || KeyDown(VK_RWIN) ? ssWin : 0; }

}  // namespace

// The mouse key mask has no bits for Alt or the Windows keys, so those two are asked from the key
// state.
TShiftState ShiftStateFromMouseKeys(uint32_t keys) {
  TShiftState s = WinState();
  if (keys & MK_SHIFT) s |= ssShift;
  if (keys & MK_CONTROL) s |= ssCtrl;
  if (keys & MK_LBUTTON) s |= ssLeft;
  if (keys & MK_RBUTTON) s |= ssRight;
  if (keys & MK_MBUTTON) s |= ssMiddle;
  if (KeyDown(VK_MENU)) s |= ssAlt;
  return s;
}

TShiftState ShiftStateFromWParam(WPARAM wParam) { return ShiftStateFromMouseKeys(static_cast<uint32_t>(wParam)); }

TShiftState ShiftStateFromKeyData(LPARAM keyData) {
  TShiftState s = WinState();
  if (KeyDown(VK_SHIFT)) s |= ssShift;
  if (KeyDown(VK_CONTROL)) s |= ssCtrl;
  if (static_cast<uint32_t>(keyData) & KF_ALTDOWN_BIT) s |= ssAlt;
  return s;
}

bool DecodeKeyMessage(HWND, TWndMessage& m, const TKeyEventProc& callback) {
  uint8_t kind;
  switch (m.Msg) {
    case WM_KEYDOWN:
    case WM_SYSKEYDOWN:
      kind = kkDown;
      break;
    case WM_KEYUP:
    case WM_SYSKEYUP:
      kind = kkUp;
      break;
    case WM_CHAR:
    case WM_SYSCHAR:
      kind = kkChar;  // every window of ours is a Unicode window: no code-page step
      break;
    default:
      return false;
  }
  uint16_t key = LOWORD(m.WParam);
  TShiftState shift = ShiftStateFromKeyData(m.LParam);
  // With Ctrl held, the second callback gets the virtual key code, not a control character: Ctrl+C
  // gives 67 as kkDown and then 67 as kkChar.
  callback(shift, key, kind);
  // Ctrl combinations reach character handlers too.
  if (kind == kkDown && (shift & ssCtrl)) callback(shift, key, kkChar);
  // Only the low word is replaced; the higher bits of WParam stay as they came.
  m.WParam = (m.WParam & ~static_cast<WPARAM>(0xFFFF)) | key;
  return true;
}

bool DecodeMouseMessage(HWND, TWndMessage& m, const TMouseEventProc& callback) {
  int32_t button;
  uint8_t kind;
  switch (m.Msg) {
    case WM_MOUSEMOVE: button = mbNone; kind = mkMove; break;
    case WM_LBUTTONDOWN: button = mbLeft; kind = mkDown; break;
    case WM_LBUTTONUP: button = mbLeft; kind = mkUp; break;
    case WM_LBUTTONDBLCLK: button = mbLeft; kind = mkDoubleClick; break;
    case WM_RBUTTONDOWN: button = mbRight; kind = mkDown; break;
    case WM_RBUTTONUP: button = mbRight; kind = mkUp; break;
    case WM_RBUTTONDBLCLK: button = mbRight; kind = mkDoubleClick; break;
    case WM_MBUTTONDOWN: button = mbMiddle; kind = mkDown; break;
    case WM_MBUTTONUP: button = mbMiddle; kind = mkUp; break;
    case WM_MBUTTONDBLCLK: button = mbMiddle; kind = mkDoubleClick; break;
    default: return false;
  }
  TShiftState shift = ShiftStateFromWParam(m.WParam);
  // The coordinates are signed: with the mouse captured they can be negative, left of or above the
  // client area.
  int32_t x = GET_X_LPARAM(m.LParam), y = GET_Y_LPARAM(m.LParam);
  // The second press of a double click is a press as well.
  if (kind == mkDoubleClick) callback(shift, x, mkDown, button, y);
  callback(shift, x, kind, button, y);
  return true;
}

bool DecodeMouseWheelMessage(HWND window, TWndMessage& m, const TMouseWheelProc& callback) {
  if (m.Msg != WM_MOUSEWHEEL && m.Msg != WheelMessage) return false;
  base::Assert(IsMainThread(), "DecodeMouseWheelMessage: not the main thread");
  POINT p{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)};
  // Wheel messages carry screen coordinates, unlike the other mouse messages. Without a window
  // they are passed on unconverted.
  if (!IsNone(window)) ScreenToClient(window, p);
  // Fine wheels send less than WHEEL_DELTA (120) at a time. Three turns of 50 add up to 150,
  // giving one step at the third and leaving 30; turning back uses up that rest first.
  gWheelRemainder += GET_WHEEL_DELTA_WPARAM(m.WParam);
  if (gWheelRemainder >= WHEEL_DELTA || gWheelRemainder <= -WHEEL_DELTA) {
    int32_t steps = gWheelRemainder / WHEEL_DELTA;  // toward zero; the rest keeps its sign
    gWheelRemainder %= WHEEL_DELTA;
    callback(ShiftStateFromMouseKeys(LOWORD(m.WParam)), p.x, p.y, steps);
  }
  return true;
}

void InputInit() { WheelMessage = WindowAPI->RegisterWindowMessage(u"MSWHEEL_ROLLMSG"); }

}  // namespace zel::app
