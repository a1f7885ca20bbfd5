#pragma once
// Modal dialog boxes from in-memory templates, shaped after the system's
// dialog manager. The dialog and its controls are windows of the window
// system (never shown by it: they have no native window of their own); a
// dialog host shows them, on GTK 3 or, for tests, by script. The controls'
// classes ("Button", "Edit", "Static") keep their state themselves, as the
// system's do, and tell the host what changes.
//
// Main thread only.
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "platform/win/MessageBox.h"  // IDOK, IDCANCEL
#include "platform/win/WinAPI.h"

namespace zel::platform {

// Messages of dialogs and their controls.
inline constexpr UINT WM_INITDIALOG = 0x0110;
inline constexpr UINT WM_COMMAND = 0x0111;
inline constexpr UINT BM_GETCHECK = 0x00F0;
inline constexpr UINT BM_SETCHECK = 0x00F1;
inline constexpr UINT DM_GETDEFID = WM_USER + 0;
inline constexpr UINT DC_HASDEFID = 0x534B;
inline constexpr UINT BN_CLICKED = 0;
inline constexpr UINT EN_CHANGE = 0x0300;

// Dialog and control styles.
inline constexpr uint32_t DS_ABSALIGN = 0x01;
inline constexpr uint32_t DS_3DLOOK = 0x04;
inline constexpr uint32_t DS_SETFONT = 0x40;
inline constexpr uint32_t DS_MODALFRAME = 0x80;
inline constexpr uint32_t DS_NOIDLEMSG = 0x100;
inline constexpr uint32_t DS_CONTROL = 0x400;
inline constexpr uint32_t DS_CENTER = 0x800;
inline constexpr uint32_t WS_TABSTOP = 0x00010000;
inline constexpr uint32_t WS_GROUP = 0x00020000;
inline constexpr uint32_t WS_EX_CLIENTEDGE = 0x00000200;
inline constexpr uint32_t WS_EX_TRANSPARENT = 0x00000020;
inline constexpr uint32_t BS_PUSHBUTTON = 0;
inline constexpr uint32_t BS_DEFPUSHBUTTON = 1;
inline constexpr uint32_t BS_CHECKBOX = 2;
inline constexpr uint32_t BS_AUTOCHECKBOX = 3;
inline constexpr uint32_t BS_TYPEMASK = 0x0F;
inline constexpr uint32_t ES_MULTILINE = 0x0004;
inline constexpr uint32_t ES_PASSWORD = 0x0020;
inline constexpr uint32_t ES_AUTOVSCROLL = 0x0040;
inline constexpr uint32_t ES_AUTOHSCROLL = 0x0080;
inline constexpr uint32_t ES_READONLY = 0x0800;

// The class atoms of a template.
inline constexpr uint16_t kAtomButton = 0x0080;
inline constexpr uint16_t kAtomEdit = 0x0081;
inline constexpr uint16_t kAtomStatic = 0x0082;

// ---- templates ----

struct TDialogItemTemplate {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int16_t X = 0, Y = 0, Cx = 0, Cy = 0;
  uint16_t Id = 0;
  uint16_t ClassAtom = 0;  // 0 when the class is named
  std::u16string ClassName;
  std::u16string Title;
};

struct TDialogTemplate {
  uint32_t Style = 0;
  uint32_t ExStyle = 0;
  int16_t X = 0, Y = 0, Cx = 0, Cy = 0;
  std::u16string Title;
  uint16_t PointSize = 0;  // with DS_SETFONT
  std::u16string FaceName;
  std::vector<TDialogItemTemplate> Items;
};

// The classic template (header, optional font, items each on a 4-byte
// boundary). False for data that ends early or names what is not supported
// (a menu or window class of the dialog).
bool ParseDialogTemplate(const uint8_t* data, size_t size, TDialogTemplate& result);

// ---- running a dialog ----

// The dialog procedure: answers as the system's does, and is called with the
// dialog window for every message after creation (WM_INITDIALOG first).
using DLGPROC = WNDPROC;

// Creates the dialog and its controls from the template, disables the owner,
// sends WM_INITDIALOG and lets the current host run it until EndDialog; then
// re-enables the owner, destroys the dialog (WM_DESTROY reaches the dialog
// procedure while the controls still exist) and returns EndDialog's result.
// -1 for a template that does not parse; IDCANCEL when the host cannot show
// dialogs (logged through the dialog log).
intptr_t DialogBoxIndirectParam(const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param);
bool EndDialog(HWND dialog, intptr_t result);
// The control after childAfter (none: the first) in creation order, which is
// template order; none after the last.
HWND FindWindowEx(HWND parent, HWND childAfter);
// A control by its id; none when there is no such control.
HWND GetDlgItem(HWND dialog, int id);
// A control's rectangle in its dialog's client pixels.
bool GetControlRect(HWND control, RECT& rect);
// The text of a window through WM_GETTEXT, as the system's call does.
std::u16string GetDialogItemText(HWND window);
bool IsDialogWindow(HWND window);

// Overwrites the characters of a text before it is dropped (password texts).
void WipeText(std::u16string& text);

// What the user does, as a host reports it (each call is also what the
// scripted host does). Exceptions of the procedures on the way go to the
// dialog exception handler.
void DialogPressButton(HWND button);          // mouse down and up on it, then its click
void DialogTypeText(HWND edit, std::u16string_view text);  // the edit's whole text now
void DialogEnter(HWND dialog);                // the default button, else IDOK
void DialogEscape(HWND dialog);               // IDCANCEL
void DialogCloseBox(HWND dialog);             // the close box: IDCANCEL through WM_CLOSE

// A button's click without the mouse (the keyboard, or the host's own
// button): an auto check box toggles, and the dialog gets BN_CLICKED.
void DialogClickButton(HWND button);
// The control the dialog manager focuses first: the one WM_INITDIALOG asked
// for, else the first control with WS_TABSTOP.
HWND DialogInitialFocus(HWND dialog);

// Kinds of the controls a host shows.
enum class TDialogControlKind { PushButton, CheckBox, Edit, Static, Other };
TDialogControlKind DialogControlKind(HWND control);
bool DialogButtonChecked(HWND button);
// The dialog's font of its template.
uint16_t DialogPointSize(HWND dialog);
std::u16string DialogFaceName(HWND dialog);

// ---- hosts ----

// A host shows a created dialog and runs its modal loop.
class TDialogHost {
 public:
  virtual ~TDialogHost() = default;
  // Runs the dialog until DialogEnded(dialog); false when it cannot show it
  // at all (the dialog then ends with IDCANCEL).
  virtual bool Run(HWND dialog) = 0;
  // EndDialog was called: the host's loop for that dialog should end.
  virtual void Ended(HWND dialog) = 0;
  // A control or the dialog changed while shown.
  virtual void Changed(HWND window) = 0;
};

bool DialogEnded(HWND dialog);
// The host in use (the GTK host unless replaced); returns the previous one.
TDialogHost* CurrentDialogHost();
TDialogHost* SetDialogHost(TDialogHost* host);
TDialogHost* GtkDialogHost();

// Where failures of the procedures of a running dialog go (called inside the
// catch block); without one they are dropped.
using TDialogExceptionHandler = void (*)();
void SetDialogExceptionHandler(TDialogExceptionHandler handler);
// Calls the handler inside a catch block; for hosts and their callbacks.
void HandleDialogException();

// Lines about dialogs that could not be shown.
using TDialogLogSink = void (*)(std::string_view line);
// Returns the previous one.
TDialogLogSink SetDialogLogSink(TDialogLogSink sink);
void DialogLog(std::string_view line);

// What a modal loop does every 10 ms to keep the application's posted events
// and timers going: false when the application was asked to quit (the dialog
// then ends with IDCANCEL). The default handles what the window system has
// queued and re-posts a quit.
using TModalPump = bool (*)();
void SetModalPump(TModalPump pump);
bool RunModalPump();

// The owner's top-level window disabled (input to it is dropped) and, when
// topmost, no longer topmost, while a modal window of this process runs.
class TModalOwnerScope {
 public:
  explicit TModalOwnerScope(HWND owner);
  ~TModalOwnerScope();
  TModalOwnerScope(const TModalOwnerScope&) = delete;
  TModalOwnerScope& operator=(const TModalOwnerScope&) = delete;
  HWND Top() const { return FTop; }

 private:
  HWND FTop{};
  bool FWasEnabled = false;
  bool FWasTopmost = false;
};

}  // namespace zel::platform
