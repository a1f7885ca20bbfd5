/*
 * Defines the handles, structures, packing helpers and numeric constants through which window code
 * and window procedures talk to each other. A message travels as a number plus two integer
 * parameters, either in an MSG or as arguments to the function in a WNDPROC. The MAKE helpers
 * squeeze two 16-bit values into one parameter, and the word and coordinate helpers take them out
 * again. Most constant groups belong to one message, call or structure member, so equal numbers in
 * different groups are unrelated. Nothing here holds state, and the handles are plain values that
 * own nothing.
 */
#pragma once
// The window system's own small types and constants, shaped after the Windows
// user interface that the framework was designed for, so that the window code
// above reads the same. Written here from what that code needs.
#include <cstdint>
#include <string>
#include <vector>

namespace zel::platform {

using UINT = uint32_t;
using WPARAM = uintptr_t;
using LPARAM = intptr_t;
using LRESULT = intptr_t;
using ATOM = uint16_t;

// Handles. A window handle names an entry of the window table; 0 is none.
enum class HWND : uintptr_t {};
enum class HCURSOR : uintptr_t {};   // the cursor id (IDC_* or an own resource id); 0 hides the pointer
// Being 1-based leaves 0, the value-initialised handle, free to stand for no display.
enum class HMONITOR : uintptr_t {};  // 1-based display index

// These four are stacking positions, not windows, yet they share the handle type. HWND_TOP equals
// the none handle, so IsNone(HWND_TOP) is true; only the place where the value is used, such as
// hwndInsertAfter, tells the meanings apart.
inline constexpr HWND HWND_TOP{0};
inline constexpr HWND HWND_BOTTOM{1};
// The cast turns -1 into the largest uintptr_t value, and -2 below into the one before it, at the
// far end from small table numbers.
inline constexpr HWND HWND_TOPMOST{static_cast<uintptr_t>(-1)};
inline constexpr HWND HWND_NOTOPMOST{static_cast<uintptr_t>(-2)};

// A scoped enum does not convert to an integer by itself, so code that needs the number of a
// handle has to ask for it here.
constexpr uintptr_t HandleValue(HWND h) { return static_cast<uintptr_t>(h); }
constexpr bool IsNone(HWND h) { return h == HWND{}; }

// Coordinates are signed because a display to the left of or above the primary one has negative
// positions.
struct POINT {
  int32_t x = 0;
  int32_t y = 0;
  bool operator==(const POINT&) const = default;
};

struct SIZE {
  int32_t cx = 0;
  int32_t cy = 0;
  bool operator==(const SIZE&) const = default;
};

// The right and bottom edges lie just outside the rectangle. With left 10 and right 30 the width
// is 20, x = 29 is inside and x = 30 is not, so two rectangles sharing an edge never both contain
// a point.
struct RECT {
  int32_t left = 0;
  int32_t top = 0;
  int32_t right = 0;
  int32_t bottom = 0;
  // Nothing is clamped: a rectangle whose right is less than its left gives a negative width. Test
  // IsEmpty before using the result as a size.
  int32_t Width() const { return right - left; }
  int32_t Height() const { return bottom - top; }
  bool IsEmpty() const { return right <= left || bottom <= top; }
  // An empty or inverted rectangle contains no point without a separate test, since no x can be at
  // least left and also below a right that is not greater.
  bool Contains(POINT p) const { return p.x >= left && p.x < right && p.y >= top && p.y < bottom; }
  // Compares the edges, not the covered area, so two empty rectangles at different places are
  // unequal.
  bool operator==(const RECT&) const = default;
};

// A window procedure bound to its object: the window table keeps the pair, so
// no code is generated at run time to carry the object to the callback.
using WNDPROCFN = LRESULT (*)(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam);
// Self is handed to Fn as its first argument. The pair does not own the object, so the object must
// outlive every copy that may still be called.
struct WNDPROC {
  WNDPROCFN Fn = nullptr;
  void* Self = nullptr;
  explicit operator bool() const { return Fn != nullptr; }
  // Both members count: two windows that share one function but have different objects have
  // different procedures.
  bool operator==(const WNDPROC&) const = default;
};

struct MSG {
  HWND hwnd{};
  UINT message = 0;
  WPARAM wParam = 0;
  LPARAM lParam = 0;
  uint32_t time = 0;
  POINT pt;
};

// The class name is an owned string, so a copy of this structure does not depend on the caller's
// text.
struct WNDCLASS {
  UINT style = 0;
  WNDPROC lpfnWndProc;
  HCURSOR hCursor{};
  // Black is colour 0, so zero could not serve as the mark for no background.
  int32_t hbrBackground = -1;  // an RGB colour, or -1 for none
  std::u16string lpszClassName;
};

// The two text members are borrowed pointers, valid only as long as the strings behind them. The
// height comes before the width and y before x, so a positional initialiser must follow that
// reversed order.
struct CREATESTRUCT {
  void* lpCreateParams = nullptr;
  HWND hwndParent{};
  int32_t cy = 0, cx = 0, y = 0, x = 0;
  uint32_t style = 0;
  const char16_t* lpszName = nullptr;
  const char16_t* lpszClass = nullptr;
  uint32_t dwExStyle = 0;
};

// The SWP_ bits in flags say which members count: with SWP_NOMOVE x and y are ignored, with
// SWP_NOSIZE cx and cy, and with SWP_NOZORDER hwndInsertAfter.
struct WINDOWPOS {
  HWND hwnd{};
  HWND hwndInsertAfter{};
  int32_t x = 0, y = 0, cx = 0, cy = 0;
  UINT flags = 0;
};

// Goes with WM_STYLECHANGING and WM_STYLECHANGED. In Windows a receiver of the first may alter
// styleNew before it takes effect.
struct STYLESTRUCT {
  uint32_t styleOld = 0;
  uint32_t styleNew = 0;
};

// rcNormalPosition is the rectangle of the restored state, kept apart so that a minimised or
// maximised window can find its way back.
struct WINDOWPLACEMENT {
  UINT flags = 0;
  UINT showCmd = 0;
  POINT ptMinPosition;
  POINT ptMaxPosition;
  RECT rcNormalPosition;
};

// rcMonitor is the whole display, while rcWork leaves out space reserved by such things as a
// taskbar. Test dwFlags for the bit rather than assuming that the first display is the primary
// one.
struct MONITORINFO {
  RECT rcMonitor;
  RECT rcWork;
  uint32_t dwFlags = 0;  // MONITORINFOF_PRIMARY
  std::string szDevice;
};

// Declared without its members because only a pointer to it is needed here, which keeps the
// drawing headers out of this one.
struct TGdiDC;  // a device context of the drawing stand-in

// rcPaint can be far larger than the area itself. Rectangles (0,0)-(10,10) and (90,90)-(100,100)
// cover 200 pixels, but their bounds cover 10000, so painting by Rects can save much work.
struct PAINTSTRUCT {
  TGdiDC* hdc = nullptr;  // set by the drawing stand-in's BeginPaint
  bool fErase = false;
  RECT rcPaint;              // the bounds of the update area
  std::vector<RECT> Rects;   // the update area: rectangles that do not overlap
};

// Parameter packing as the messages carry it.
constexpr uint16_t LOWORD(uintptr_t v) { return static_cast<uint16_t>(v & 0xFFFF); }
// Bits above the lower 32 are dropped on a 64-bit build. For 0x00050003 this gives 5 and LOWORD
// gives 3.
constexpr uint16_t HIWORD(uintptr_t v) { return static_cast<uint16_t>((v >> 16) & 0xFFFF); }
// The signed result matters for points left of the origin: a low word of 0xFFF6 gives -10 here,
// where LOWORD would give 65526.
constexpr int16_t GET_X_LPARAM(LPARAM v) { return static_cast<int16_t>(v & 0xFFFF); }
constexpr int16_t GET_Y_LPARAM(LPARAM v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
// The distance is signed: a high word of 0xFF88 is -120, one notch backwards. The low word carries
// the MK_ flags and is ignored here.
constexpr int16_t GET_WHEEL_DELTA_WPARAM(WPARAM v) { return static_cast<int16_t>((v >> 16) & 0xFFFF); }
// Converting to unsigned before masking and shifting keeps a negative value from spilling into the
// other half. (-10, 20) becomes 0x0014FFF6, and the GET_ helpers return -10 and 20. Only -32768 to
// 32767 survive the round trip: 40000 reads back as -25536.
constexpr LPARAM MAKELPARAM(int32_t lo, int32_t hi) {
  return static_cast<LPARAM>(static_cast<uint32_t>((static_cast<uint32_t>(lo) & 0xFFFF) |
                                                   ((static_cast<uint32_t>(hi) & 0xFFFF) << 16)));
}
// Passing through uint32_t again leaves the upper half of a 64-bit parameter zero.
constexpr WPARAM MAKEWPARAM(int32_t lo, int32_t hi) { return static_cast<WPARAM>(static_cast<uint32_t>(MAKELPARAM(lo, hi))); }

// Messages.
inline constexpr UINT WM_NULL = 0x0000;
inline constexpr UINT WM_CREATE = 0x0001;
inline constexpr UINT WM_DESTROY = 0x0002;
inline constexpr UINT WM_MOVE = 0x0003;
inline constexpr UINT WM_SIZE = 0x0005;
inline constexpr UINT WM_ACTIVATE = 0x0006;
inline constexpr UINT WM_SETFOCUS = 0x0007;
inline constexpr UINT WM_KILLFOCUS = 0x0008;
inline constexpr UINT WM_SETTEXT = 0x000C;
inline constexpr UINT WM_GETTEXT = 0x000D;
inline constexpr UINT WM_GETTEXTLENGTH = 0x000E;
inline constexpr UINT WM_PAINT = 0x000F;
inline constexpr UINT WM_CLOSE = 0x0010;
inline constexpr UINT WM_QUIT = 0x0012;
inline constexpr UINT WM_ERASEBKGND = 0x0014;
inline constexpr UINT WM_SYSCOLORCHANGE = 0x0015;
inline constexpr UINT WM_SHOWWINDOW = 0x0018;
inline constexpr UINT WM_CANCELMODE = 0x001F;
inline constexpr UINT WM_SETCURSOR = 0x0020;
inline constexpr UINT WM_MOUSEACTIVATE = 0x0021;
inline constexpr UINT WM_SETFONT = 0x0030;
inline constexpr UINT WM_GETFONT = 0x0031;
inline constexpr UINT WM_WINDOWPOSCHANGING = 0x0046;
inline constexpr UINT WM_WINDOWPOSCHANGED = 0x0047;
inline constexpr UINT WM_STYLECHANGING = 0x007C;
inline constexpr UINT WM_STYLECHANGED = 0x007D;
inline constexpr UINT WM_DISPLAYCHANGE = 0x007E;
// In Windows this arrives before WM_CREATE despite its higher number, and WM_NCDESTROY arrives
// after WM_DESTROY as the last message of a window. An object tied to its window should therefore
// not be released before WM_NCDESTROY.
inline constexpr UINT WM_NCCREATE = 0x0081;
inline constexpr UINT WM_NCDESTROY = 0x0082;
inline constexpr UINT WM_NCHITTEST = 0x0084;
inline constexpr UINT WM_NCACTIVATE = 0x0086;
inline constexpr UINT WM_KEYDOWN = 0x0100;
inline constexpr UINT WM_KEYUP = 0x0101;
inline constexpr UINT WM_CHAR = 0x0102;
// The SYS forms report keys pressed while Alt is held, and also F10, so a handler for the plain
// key messages alone misses them.
inline constexpr UINT WM_SYSKEYDOWN = 0x0104;
inline constexpr UINT WM_SYSKEYUP = 0x0105;
inline constexpr UINT WM_SYSCHAR = 0x0106;
inline constexpr UINT WM_SYSCOMMAND = 0x0112;
inline constexpr UINT WM_TIMER = 0x0113;
inline constexpr UINT WM_CHANGEUISTATE = 0x0127;
inline constexpr UINT WM_UPDATEUISTATE = 0x0128;
inline constexpr UINT WM_QUERYUISTATE = 0x0129;
inline constexpr UINT WM_MOUSEMOVE = 0x0200;
inline constexpr UINT WM_LBUTTONDOWN = 0x0201;
inline constexpr UINT WM_LBUTTONUP = 0x0202;
// In Windows a double click replaces the second button-down message, and only for classes with
// CS_DBLCLKS. The sequence is down, up, double click, up.
inline constexpr UINT WM_LBUTTONDBLCLK = 0x0203;
inline constexpr UINT WM_RBUTTONDOWN = 0x0204;
inline constexpr UINT WM_RBUTTONUP = 0x0205;
inline constexpr UINT WM_RBUTTONDBLCLK = 0x0206;
inline constexpr UINT WM_MBUTTONDOWN = 0x0207;
inline constexpr UINT WM_MBUTTONUP = 0x0208;
inline constexpr UINT WM_MBUTTONDBLCLK = 0x0209;
// In Windows the position in this message is in screen coordinates, unlike the client coordinates
// of the button and move messages.
inline constexpr UINT WM_MOUSEWHEEL = 0x020A;
inline constexpr UINT WM_SIZING = 0x0214;
inline constexpr UINT WM_CAPTURECHANGED = 0x0215;
inline constexpr UINT WM_WTSSESSION_CHANGE = 0x02B1;
inline constexpr UINT WM_THEMECHANGED = 0x031A;
// Private message numbers start here; the system messages named above all lie below it.
inline constexpr UINT WM_USER = 0x0400;

// First id handed out by RegisterWindowMessage.
inline constexpr UINT REGISTERED_MESSAGE_FIRST = 0xC000;

// WM_ACTIVATE.
inline constexpr UINT WA_INACTIVE = 0;
inline constexpr UINT WA_ACTIVE = 1;
// Both active values are nonzero, so code that only asks whether the window became active compares
// with WA_INACTIVE.
inline constexpr UINT WA_CLICKACTIVE = 2;
// WM_SIZE.
inline constexpr UINT SIZE_RESTORED = 0;
inline constexpr UINT SIZE_MINIMIZED = 1;
inline constexpr UINT SIZE_MAXIMIZED = 2;
// WM_SYSCOMMAND (first parameter masked with 0xFFF0).
inline constexpr UINT SC_SIZE = 0xF000;
// The low four bits are used internally by the system, hence the mask: 0xF012 & 0xFFF0 gives
// 0xF010, a move.
inline constexpr UINT SC_MOVE = 0xF010;
inline constexpr UINT SC_MINIMIZE = 0xF020;
inline constexpr UINT SC_MAXIMIZE = 0xF030;
inline constexpr UINT SC_CLOSE = 0xF060;
inline constexpr UINT SC_RESTORE = 0xF120;
// WM_MOUSEACTIVATE results.
inline constexpr LRESULT MA_ACTIVATE = 1;
inline constexpr LRESULT MA_NOACTIVATE = 3;
// WM_CHANGEUISTATE.
inline constexpr UINT UIS_SET = 1;
// The action sits in the low word and the UISF_ flags in the high word, so MAKEWPARAM(UIS_CLEAR,
// UISF_HIDEFOCUS) is 0x00010002. The flags hide things, so clearing one makes the focus mark or
// the accelerators visible. UIS_INITIALIZE is a value of its own, not UIS_SET and UIS_CLEAR
// together.
inline constexpr UINT UIS_CLEAR = 2;
inline constexpr UINT UIS_INITIALIZE = 3;
inline constexpr UINT UISF_HIDEFOCUS = 1;
inline constexpr UINT UISF_HIDEACCEL = 2;
// WM_WTSSESSION_CHANGE.
inline constexpr UINT WTS_SESSION_LOCK = 7;
inline constexpr UINT WTS_SESSION_UNLOCK = 8;
inline constexpr UINT NOTIFY_FOR_THIS_SESSION = 0;
// Wheel units per notch.
inline constexpr int WHEEL_DELTA = 120;

// Hit-test results (WM_NCHITTEST).
inline constexpr LRESULT HTTRANSPARENT = -1;  // the point belongs to the window below
inline constexpr LRESULT HTNOWHERE = 0;
inline constexpr LRESULT HTCLIENT = 1;
inline constexpr LRESULT HTCAPTION = 2;
inline constexpr LRESULT HTSYSMENU = 3;
// The eight sizing edges and corners run without a gap from 10 to 17, so a range test can
// recognise them. HTBORDER, at 18, is a border that does not size.
inline constexpr LRESULT HTLEFT = 10;
inline constexpr LRESULT HTRIGHT = 11;
inline constexpr LRESULT HTTOP = 12;
inline constexpr LRESULT HTTOPLEFT = 13;
inline constexpr LRESULT HTTOPRIGHT = 14;
inline constexpr LRESULT HTBOTTOM = 15;
inline constexpr LRESULT HTBOTTOMLEFT = 16;
inline constexpr LRESULT HTBOTTOMRIGHT = 17;
inline constexpr LRESULT HTBORDER = 18;

// Mouse-key flags (first parameter of mouse messages).
inline constexpr UINT MK_LBUTTON = 0x0001;
inline constexpr UINT MK_RBUTTON = 0x0002;
inline constexpr UINT MK_SHIFT = 0x0004;
inline constexpr UINT MK_CONTROL = 0x0008;
inline constexpr UINT MK_MBUTTON = 0x0010;
inline constexpr UINT MK_XBUTTON1 = 0x0020;
inline constexpr UINT MK_XBUTTON2 = 0x0040;

// Key data (second parameter of key messages).
inline constexpr uint32_t KF_EXTENDED_BIT = 1u << 24;
inline constexpr uint32_t KF_ALTDOWN_BIT = 1u << 29;
inline constexpr uint32_t KF_REPEAT_BIT = 1u << 30;
// The unsigned 1 is needed because this is the top bit of a 32-bit value. It is set on release,
// while KF_REPEAT_BIT tells that the key was already down before the message.
inline constexpr uint32_t KF_UP_BIT = 1u << 31;

// Window styles.
inline constexpr uint32_t WS_OVERLAPPED = 0x00000000;
// WS_OVERLAPPED is zero and cannot be tested as a bit; a window is overlapped when neither
// WS_POPUP nor WS_CHILD is set.
inline constexpr uint32_t WS_POPUP = 0x80000000;
inline constexpr uint32_t WS_CHILD = 0x40000000;
inline constexpr uint32_t WS_MINIMIZE = 0x20000000;
inline constexpr uint32_t WS_VISIBLE = 0x10000000;
inline constexpr uint32_t WS_DISABLED = 0x08000000;
inline constexpr uint32_t WS_CLIPSIBLINGS = 0x04000000;
inline constexpr uint32_t WS_CLIPCHILDREN = 0x02000000;
inline constexpr uint32_t WS_MAXIMIZE = 0x01000000;
// This is WS_BORDER and WS_DLGFRAME together, so a nonzero AND proves only one of them. Compare
// the masked value with WS_CAPTION itself.
inline constexpr uint32_t WS_CAPTION = 0x00C00000;
inline constexpr uint32_t WS_BORDER = 0x00800000;
inline constexpr uint32_t WS_DLGFRAME = 0x00400000;
inline constexpr uint32_t WS_VSCROLL = 0x00200000;
inline constexpr uint32_t WS_HSCROLL = 0x00100000;
inline constexpr uint32_t WS_SYSMENU = 0x00080000;
inline constexpr uint32_t WS_THICKFRAME = 0x00040000;
inline constexpr uint32_t WS_MINIMIZEBOX = 0x00020000;
inline constexpr uint32_t WS_MAXIMIZEBOX = 0x00010000;
// Combines WS_CAPTION, WS_SYSMENU, WS_THICKFRAME and both box styles: 0xC00000 + 0x80000 + 0x40000
// + 0x20000 + 0x10000.
inline constexpr uint32_t WS_OVERLAPPEDWINDOW = 0x00CF0000;
// Extended styles live in a separate word and reuse the same bits: WS_EX_CONTROLPARENT has the
// value of WS_MAXIMIZEBOX. Never mix the two words.
inline constexpr uint32_t WS_EX_DLGMODALFRAME = 0x00000001;
inline constexpr uint32_t WS_EX_TOPMOST = 0x00000008;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t WS_EX_TOOLWINDOW = 0x00000080;
inline constexpr uint32_t WS_EX_WINDOWEDGE = 0x00000100;
inline constexpr uint32_t WS_EX_CONTEXTHELP = 0x00000400;
inline constexpr uint32_t WS_EX_APPWINDOW = 0x00040000;
inline constexpr uint32_t WS_EX_CONTROLPARENT = 0x00010000;
inline constexpr uint32_t WS_EX_LAYERED = 0x00080000;
inline constexpr uint32_t WS_EX_NOACTIVATE = 0x08000000;

// SetLayeredWindowAttributes.
inline constexpr uint32_t LWA_COLORKEY = 0x1;
inline constexpr uint32_t LWA_ALPHA = 0x2;
// UpdateLayeredWindow.
inline constexpr uint32_t ULW_COLORKEY = 0x1;
inline constexpr uint32_t ULW_ALPHA = 0x2;
inline constexpr uint8_t AC_SRC_OVER = 0;
inline constexpr uint8_t AC_SRC_ALPHA = 1;
// The defaults draw the source fully opaque and ignore its alpha channel. With AlphaFormat set to
// AC_SRC_ALPHA, Windows expects colours already multiplied by their alpha, and SourceConstantAlpha
// then scales the whole picture further.
struct BLENDFUNCTION {
  uint8_t BlendOp = AC_SRC_OVER;
  uint8_t BlendFlags = 0;
  uint8_t SourceConstantAlpha = 255;
  uint8_t AlphaFormat = 0;
};

// Class styles.
inline constexpr UINT CS_VREDRAW = 0x0001;
inline constexpr UINT CS_HREDRAW = 0x0002;
inline constexpr UINT CS_DBLCLKS = 0x0008;
inline constexpr UINT CS_OWNDC = 0x0020;

// Window long indexes.
inline constexpr int GWL_WNDPROC = -4;
// Windows uses negative indexes for the built-in values because indexes from zero up address a
// window's extra bytes.
inline constexpr int GWLP_HWNDPARENT = -8;
inline constexpr int GWL_ID = -12;
inline constexpr int GWL_STYLE = -16;
inline constexpr int GWL_EXSTYLE = -20;
inline constexpr int GWLP_USERDATA = -21;

// ShowWindow commands.
inline constexpr int SW_HIDE = 0;
inline constexpr int SW_SHOWNORMAL = 1;
inline constexpr int SW_SHOWMINIMIZED = 2;
inline constexpr int SW_SHOWMAXIMIZED = 3;
// The same number as SW_SHOWMAXIMIZED, so a switch that lists both as cases does not compile.
inline constexpr int SW_MAXIMIZE = 3;
inline constexpr int SW_SHOWNOACTIVATE = 4;
inline constexpr int SW_SHOW = 5;
inline constexpr int SW_MINIMIZE = 6;
inline constexpr int SW_SHOWMINNOACTIVE = 7;
inline constexpr int SW_SHOWNA = 8;
inline constexpr int SW_RESTORE = 9;
inline constexpr int SW_SHOWDEFAULT = 10;
inline constexpr int SW_FORCEMINIMIZE = 11;

// SetWindowPos flags.
inline constexpr UINT SWP_NOSIZE = 0x0001;
// The NO flags switch parts of the call off, so flags of 0 move, size and restack the window.
// SWP_NOSIZE | SWP_NOMOVE leaves only the restacking.
inline constexpr UINT SWP_NOMOVE = 0x0002;
inline constexpr UINT SWP_NOZORDER = 0x0004;
inline constexpr UINT SWP_NOREDRAW = 0x0008;
inline constexpr UINT SWP_NOACTIVATE = 0x0010;
inline constexpr UINT SWP_FRAMECHANGED = 0x0020;
inline constexpr UINT SWP_SHOWWINDOW = 0x0040;
inline constexpr UINT SWP_HIDEWINDOW = 0x0080;
inline constexpr UINT SWP_NOOWNERZORDER = 0x0200;

// PeekMessage.
inline constexpr UINT PM_NOREMOVE = 0;
inline constexpr UINT PM_REMOVE = 1;

// System metrics (GetSystemMetrics).
inline constexpr int SM_CXSCREEN = 0;
inline constexpr int SM_CYSCREEN = 1;
inline constexpr int SM_CXVSCROLL = 2;
inline constexpr int SM_CYHSCROLL = 3;
inline constexpr int SM_CYCAPTION = 4;
inline constexpr int SM_CXBORDER = 5;
inline constexpr int SM_CYBORDER = 6;
inline constexpr int SM_CXDLGFRAME = 7;
inline constexpr int SM_CYDLGFRAME = 8;
inline constexpr int SM_CYVTHUMB = 9;
inline constexpr int SM_CXHTHUMB = 10;
inline constexpr int SM_CXFRAME = 32;
inline constexpr int SM_CYFRAME = 33;
inline constexpr int SM_CYVSCROLL = 20;
inline constexpr int SM_CXHSCROLL = 21;
inline constexpr int SM_CXDOUBLECLK = 36;
inline constexpr int SM_CYDOUBLECLK = 37;
// The origin of the area spanning all displays can be negative. With an origin of -1920 and a
// width of 3840 the right edge is at 1920, not at 3840.
inline constexpr int SM_XVIRTUALSCREEN = 76;
inline constexpr int SM_YVIRTUALSCREEN = 77;
inline constexpr int SM_CXVIRTUALSCREEN = 78;
inline constexpr int SM_CYVIRTUALSCREEN = 79;
inline constexpr int SM_CMONITORS = 80;

// Screen device capabilities (GetScreenDeviceCaps).
inline constexpr int HORZRES = 8;
inline constexpr int VERTRES = 10;
inline constexpr int BITSPIXEL = 12;
// Dots per logical inch, where 96 means 100 percent: 144 / 96 gives a scale of 1.5.
inline constexpr int LOGPIXELSX = 88;
inline constexpr int LOGPIXELSY = 90;
inline constexpr int VREFRESH = 116;

// SystemParametersInfo.
inline constexpr UINT SPI_GETWORKAREA = 0x0030;

inline constexpr uint32_t MONITORINFOF_PRIMARY = 1;

// System cursors (LoadCursor).
inline constexpr uintptr_t IDC_ARROW = 32512;
// These are plain numbers, so they need a cast to become an HCURSOR, and an own resource id must
// not collide with them.
inline constexpr uintptr_t IDC_IBEAM = 32513;
inline constexpr uintptr_t IDC_WAIT = 32514;
inline constexpr uintptr_t IDC_CROSS = 32515;
inline constexpr uintptr_t IDC_UPARROW = 32516;
inline constexpr uintptr_t IDC_SIZENWSE = 32642;
inline constexpr uintptr_t IDC_SIZENESW = 32643;
inline constexpr uintptr_t IDC_SIZEWE = 32644;
inline constexpr uintptr_t IDC_SIZENS = 32645;
inline constexpr uintptr_t IDC_SIZEALL = 32646;
inline constexpr uintptr_t IDC_NO = 32648;
inline constexpr uintptr_t IDC_HAND = 32649;
inline constexpr uintptr_t IDC_APPSTARTING = 32650;
inline constexpr uintptr_t IDC_HELP = 32651;

// Virtual-key codes.
inline constexpr uint8_t VK_LBUTTON = 0x01;
inline constexpr uint8_t VK_RBUTTON = 0x02;
inline constexpr uint8_t VK_CANCEL = 0x03;
// VK_CANCEL sits between the right and middle buttons, so a button's code cannot be computed from
// its position.
inline constexpr uint8_t VK_MBUTTON = 0x04;
inline constexpr uint8_t VK_XBUTTON1 = 0x05;
inline constexpr uint8_t VK_XBUTTON2 = 0x06;
inline constexpr uint8_t VK_BACK = 0x08;
inline constexpr uint8_t VK_TAB = 0x09;
inline constexpr uint8_t VK_CLEAR = 0x0C;
inline constexpr uint8_t VK_RETURN = 0x0D;
inline constexpr uint8_t VK_SHIFT = 0x10;
inline constexpr uint8_t VK_CONTROL = 0x11;
// The Alt key. This and the Shift and Control codes stand for either side of the keyboard; the
// VK_L and VK_R forms further down tell the sides apart.
inline constexpr uint8_t VK_MENU = 0x12;
inline constexpr uint8_t VK_PAUSE = 0x13;
inline constexpr uint8_t VK_CAPITAL = 0x14;
inline constexpr uint8_t VK_ESCAPE = 0x1B;
inline constexpr uint8_t VK_SPACE = 0x20;
inline constexpr uint8_t VK_PRIOR = 0x21;
inline constexpr uint8_t VK_NEXT = 0x22;
inline constexpr uint8_t VK_END = 0x23;
inline constexpr uint8_t VK_HOME = 0x24;
inline constexpr uint8_t VK_LEFT = 0x25;
inline constexpr uint8_t VK_UP = 0x26;
inline constexpr uint8_t VK_RIGHT = 0x27;
inline constexpr uint8_t VK_DOWN = 0x28;
inline constexpr uint8_t VK_SELECT = 0x29;
inline constexpr uint8_t VK_PRINT = 0x2A;
inline constexpr uint8_t VK_EXECUTE = 0x2B;
inline constexpr uint8_t VK_SNAPSHOT = 0x2C;
inline constexpr uint8_t VK_INSERT = 0x2D;
inline constexpr uint8_t VK_DELETE = 0x2E;
inline constexpr uint8_t VK_HELP = 0x2F;
// '0'..'9' are 0x30..0x39 and 'A'..'Z' 0x41..0x5A.
inline constexpr uint8_t VK_LWIN = 0x5B;
inline constexpr uint8_t VK_RWIN = 0x5C;
inline constexpr uint8_t VK_APPS = 0x5D;
inline constexpr uint8_t VK_SLEEP = 0x5F;
inline constexpr uint8_t VK_NUMPAD0 = 0x60;
// Only the ends of the digit range are named. Subtract VK_NUMPAD0 for the digit: 0x65 - 0x60 is 5.
inline constexpr uint8_t VK_NUMPAD9 = 0x69;
inline constexpr uint8_t VK_MULTIPLY = 0x6A;
inline constexpr uint8_t VK_ADD = 0x6B;
inline constexpr uint8_t VK_SEPARATOR = 0x6C;
inline constexpr uint8_t VK_SUBTRACT = 0x6D;
inline constexpr uint8_t VK_DECIMAL = 0x6E;
inline constexpr uint8_t VK_DIVIDE = 0x6F;
inline constexpr uint8_t VK_F1 = 0x70;
// Function keys are consecutive, so key n is VK_F1 + n - 1: F4 is 0x70 + 3 = 0x73, and F24 is 0x70
// + 23 = 0x87.
inline constexpr uint8_t VK_F4 = 0x73;
inline constexpr uint8_t VK_F10 = 0x79;
inline constexpr uint8_t VK_F12 = 0x7B;
inline constexpr uint8_t VK_F24 = 0x87;
inline constexpr uint8_t VK_NUMLOCK = 0x90;
inline constexpr uint8_t VK_SCROLL = 0x91;
inline constexpr uint8_t VK_LSHIFT = 0xA0;
inline constexpr uint8_t VK_RSHIFT = 0xA1;
inline constexpr uint8_t VK_LCONTROL = 0xA2;
inline constexpr uint8_t VK_RCONTROL = 0xA3;
inline constexpr uint8_t VK_LMENU = 0xA4;
inline constexpr uint8_t VK_RMENU = 0xA5;
inline constexpr uint8_t VK_BROWSER_BACK = 0xA6;
inline constexpr uint8_t VK_BROWSER_FORWARD = 0xA7;
inline constexpr uint8_t VK_BROWSER_REFRESH = 0xA8;
inline constexpr uint8_t VK_BROWSER_STOP = 0xA9;
inline constexpr uint8_t VK_BROWSER_SEARCH = 0xAA;
inline constexpr uint8_t VK_BROWSER_HOME = 0xAC;
inline constexpr uint8_t VK_VOLUME_MUTE = 0xAD;
inline constexpr uint8_t VK_VOLUME_DOWN = 0xAE;
inline constexpr uint8_t VK_VOLUME_UP = 0xAF;
inline constexpr uint8_t VK_MEDIA_NEXT_TRACK = 0xB0;
inline constexpr uint8_t VK_MEDIA_PREV_TRACK = 0xB1;
inline constexpr uint8_t VK_MEDIA_STOP = 0xB2;
inline constexpr uint8_t VK_MEDIA_PLAY_PAUSE = 0xB3;
// The characters shown beside the numbered OEM keys are those of the US layout; other layouts put
// different ones there. Text input should therefore come from WM_CHAR rather than from these
// codes.
inline constexpr uint8_t VK_OEM_1 = 0xBA;       // ';:'
inline constexpr uint8_t VK_OEM_PLUS = 0xBB;    // '=+'
inline constexpr uint8_t VK_OEM_COMMA = 0xBC;   // ',<'
inline constexpr uint8_t VK_OEM_MINUS = 0xBD;   // '-_'
inline constexpr uint8_t VK_OEM_PERIOD = 0xBE;  // '.>'
inline constexpr uint8_t VK_OEM_2 = 0xBF;       // '/?'
inline constexpr uint8_t VK_OEM_3 = 0xC0;       // '`~'
inline constexpr uint8_t VK_OEM_4 = 0xDB;       // '[{'
inline constexpr uint8_t VK_OEM_5 = 0xDC;       // '\|'
inline constexpr uint8_t VK_OEM_6 = 0xDD;       // ']}'
inline constexpr uint8_t VK_OEM_7 = 0xDE;       // quote
inline constexpr uint8_t VK_OEM_102 = 0xE2;     // the extra key left of Z on some keyboards

}  // namespace zel::platform
