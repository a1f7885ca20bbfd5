#pragma once
// Keyboard, mouse and wheel messages turned into three platform-neutral
// callbacks with one shift-state encoding. Everything the player maps to
// actions starts here. Main thread only.
#include <cstdint>

#include "app/kxMethods.h"
#include "app/winWndAPI.h"

namespace zel::app {

// Shift state: a set of these bits.
using TShiftState = uint8_t;
inline constexpr TShiftState ssWin = 0x01;  // either Windows key
inline constexpr TShiftState ssShift = 0x02;
inline constexpr TShiftState ssAlt = 0x04;
inline constexpr TShiftState ssCtrl = 0x08;
inline constexpr TShiftState ssLeft = 0x10;
inline constexpr TShiftState ssRight = 0x20;
inline constexpr TShiftState ssMiddle = 0x40;
inline constexpr TShiftState ssButtons = ssLeft | ssRight | ssMiddle;

// Key kinds.
inline constexpr uint8_t kkUp = 0;
inline constexpr uint8_t kkDown = 1;
inline constexpr uint8_t kkChar = 2;
// Mouse kinds.
inline constexpr uint8_t mkMove = 0;
inline constexpr uint8_t mkDown = 1;
inline constexpr uint8_t mkUp = 2;
inline constexpr uint8_t mkDoubleClick = 3;
// Mouse buttons.
inline constexpr int32_t mbNone = 0;
inline constexpr int32_t mbLeft = 1;
inline constexpr int32_t mbRight = 4;
inline constexpr int32_t mbMiddle = 5;

// key: (shift, var key, kind); the callback may change the key.
using TKeyEventProc = TMethod<void(TShiftState shift, uint16_t& key, uint8_t kind)>;
// mouse: (shift, x, kind, button, y) in client pixels.
using TMouseEventProc = TMethod<void(TShiftState shift, int32_t x, uint8_t kind, int32_t button, int32_t y)>;
// wheel: (shift, x, y, steps), client pixels, whole notches (positive away from the user).
using TMouseWheelProc = TMethod<void(TShiftState shift, int32_t x, int32_t y, int32_t steps)>;

// The message the wheel arrives as besides WM_MOUSEWHEEL: WM_MOUSEWHEEL until
// InputInit registers "MSWHEEL_ROLLMSG".
extern UINT WheelMessage;

// Mouse-key flags to shift; Win and Alt from the current key state.
TShiftState ShiftStateFromMouseKeys(uint32_t mouseKeys);
TShiftState ShiftStateFromWParam(WPARAM wParam);
// Win, Shift and Ctrl from the current key state; Alt from bit 29 of the key data.
TShiftState ShiftStateFromKeyData(LPARAM keyData);

// Each tells whether the message was of its kind and, if so, calls back.
// Key messages get the (possibly changed) key written back into the low word
// of the first parameter, so the window's own handling sees it.
bool DecodeKeyMessage(HWND window, TWndMessage& message, const TKeyEventProc& callback);
bool DecodeMouseMessage(HWND window, TWndMessage& message, const TMouseEventProc& callback);
// Units accumulate process-wide; each whole 120 is a step, the rest is kept.
bool DecodeMouseWheelMessage(HWND window, TWndMessage& message, const TMouseWheelProc& callback);

void InputInit();

}  // namespace zel::app
