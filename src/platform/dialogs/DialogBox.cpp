/*
 * Runs modal dialogs built from binary templates on top of the window system's own windows.
 * DialogBoxIndirectParam parses the template, creates the dialog and its controls, then hands the
 * loop to the current host until EndDialog records a result. The window procedures here keep
 * control state and tell the host about changes, while the host reports user input through the
 * Dialog... functions, which turn it into messages for the dialog procedure. The state of a
 * running dialog lives in its DialogBoxIndirectParam call and is found by window handle through
 * gDialogs, so an unknown or destroyed dialog simply has no state.
 */
#include "platform/dialogs/DialogBox.h"

#include <algorithm>
#include <cstdio>
#include <map>
#include <memory>

namespace zel::platform {
namespace {

constexpr char16_t kDialogClass[] = u"#32770";
constexpr char16_t kButtonClass[] = u"Button";
constexpr char16_t kEditClass[] = u"Edit";
constexpr char16_t kStaticClass[] = u"Static";

struct TDialogState {
  HWND Dialog{};
  DLGPROC Proc;
  // Stays false while the controls are created, so the dialog procedure sees no message before
  // WM_INITDIALOG and the host hears of no change.
  bool ProcSet = false;
  bool Ended = false;
  intptr_t Result = 0;
  HWND InitialFocus{};
  uint16_t PointSize = 0;
  std::u16string FaceName;
  std::vector<HWND> Controls;  // creation order
};

// What a control keeps of its own (the system's controls keep their text and
// check state themselves).
struct TControlState {
  TDialogControlKind Kind = TDialogControlKind::Other;
  bool Checked = false;
  std::u16string Text;  // edits only
};

// The pointers are not owned: each state belongs to the DialogBoxIndirectParam call that runs the
// dialog, which removes the entry before it returns.
std::map<uintptr_t, TDialogState*> gDialogs;
TDialogHost* gHost = nullptr;
// Separate from gHost, so that the choice of the GTK host is made once, whatever pointer it gives.
bool gHostSet = false;
TDialogExceptionHandler gExceptionHandler = nullptr;
TDialogLogSink gLogSink = nullptr;
TModalPump gPump = nullptr;

TDialogState* StateOf(HWND dialog) {
  auto it = gDialogs.find(HandleValue(dialog));
  return it == gDialogs.end() ? nullptr : it->second;
}

// The cast holds only for windows whose object was set by CommonControlProc; before WM_NCCREATE
// and after WM_NCDESTROY the callers must expect null.
TControlState* ControlOf(HWND control) { return static_cast<TControlState*>(GetWindowObject(control)); }

// Accepts the dialog itself or a direct child of it. Changes made before the procedure is set or
// after EndDialog are not reported, since the host is not showing the dialog then.
void Notify(HWND window) {
  HWND dialog = window;
  if (!StateOf(dialog)) dialog = GetParent(window);
  TDialogState* s = StateOf(dialog);
  if (s && s->ProcSet && !s->Ended) CurrentDialogHost()->Changed(window);
}

void NotifyParent(HWND control, UINT code) {
  HWND parent = GetParent(control);
  int id = GetWindowLong(control, GWL_ID);
  // The id goes in the low word and the code in the high one: EN_CHANGE (0x0300) from control 5
  // arrives as 0x03000005.
  SendMessage(parent, WM_COMMAND, MAKEWPARAM(id, static_cast<int32_t>(code)), static_cast<LPARAM>(HandleValue(control)));
}

// ---- the control classes ----

LRESULT CommonControlProc(HWND h, UINT m, WPARAM wp, LPARAM lp) {
  switch (m) {
    case WM_NCCREATE: {
      auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
      // Owned by the window from here on and freed in WM_NCDESTROY.
      auto* c = new TControlState;
      std::u16string cls;
      GetClassNameOf(h, cls);
      // The button type is a number in the low four bits, not a set of flags, so it is compared
      // whole: 3 is an auto check box, 1 a default push button.
      uint32_t type = cs->style & BS_TYPEMASK;
      if (cls == kButtonClass)
        c->Kind = (type == BS_CHECKBOX || type == BS_AUTOCHECKBOX) ? TDialogControlKind::CheckBox
                                                                   : TDialogControlKind::PushButton;
      else if (cls == kEditClass)
        c->Kind = TDialogControlKind::Edit;
      else if (cls == kStaticClass)
        c->Kind = TDialogControlKind::Static;
      // EditProc answers WM_GETTEXT from this copy alone, so the creation text has to be put here
      // as well.
      if (c->Kind == TDialogControlKind::Edit && cs->lpszName) c->Text = cs->lpszName;
      SetWindowObject(h, c);
      return DefWindowProc(h, m, wp, lp);
    }
    case WM_NCDESTROY: {
      if (auto* c = ControlOf(h)) {
        // An edit may hold a password, so its characters are overwritten before the memory is
        // released.
        WipeText(c->Text);
        delete c;
        SetWindowObject(h, nullptr);
      }
      return DefWindowProc(h, m, wp, lp);
    }
    case WM_WINDOWPOSCHANGED: {
      // The default handling comes first, so that the host reads the new state when it is told.
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Notify(h);
      return r;
    }
    default:
      break;
  }
  return DefWindowProc(h, m, wp, lp);
}

LRESULT ButtonProc(void*, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  TControlState* c = ControlOf(h);
  switch (m) {
    case BM_GETCHECK:
      return c && c->Checked ? 1 : 0;
    case BM_SETCHECK:
      // Setting the value it already has tells the host nothing, which spares it needless updates.
      if (c && c->Checked != (wp != 0)) {
        c->Checked = wp != 0;
        Notify(h);
      }
      return 0;
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Notify(h);
      return r;
    }
    default:
      return CommonControlProc(h, m, wp, lp);
  }
}

LRESULT EditProc(void*, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  TControlState* c = ControlOf(h);
  // Without its state the edit cannot answer text messages; this is the path that WM_NCCREATE
  // takes to create it.
  if (!c) return CommonControlProc(h, m, wp, lp);
  switch (m) {
    case WM_SETTEXT: {
      auto text = reinterpret_cast<const char16_t*>(lp);
      WipeText(c->Text);
      c->Text = text ? std::u16string(text) : std::u16string();
      Notify(h);
      return 1;
    }
    case WM_GETTEXTLENGTH:
      return static_cast<LRESULT>(c->Text.size());
    case WM_GETTEXT: {
      auto buf = reinterpret_cast<char16_t*>(lp);
      if (!buf || wp == 0) return 0;
      // wp counts the terminator too: with "hello" and wp 4, three characters and a zero are
      // written and 3 is returned.
      size_t n = std::min<size_t>(c->Text.size(), wp - 1);
      std::copy_n(c->Text.data(), n, buf);
      buf[n] = 0;
      return static_cast<LRESULT>(n);
    }
    default:
      return CommonControlProc(h, m, wp, lp);
  }
}

LRESULT StaticProc(void*, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_SETTEXT) {
    LRESULT r = DefWindowProc(h, m, wp, lp);
    Notify(h);
    return r;
  }
  return CommonControlProc(h, m, wp, lp);
}

// Finds the first push button in creation order whose type is BS_DEFPUSHBUTTON; a second one would
// be ignored.
HWND DefaultButton(TDialogState* s) {
  for (HWND c : s->Controls)
    if (DialogControlKind(c) == TDialogControlKind::PushButton &&
        (static_cast<uint32_t>(GetWindowLong(c, GWL_STYLE)) & BS_TYPEMASK) == BS_DEFPUSHBUTTON)
      return c;
  return HWND{};
}

LRESULT DialogClassProc(void*, HWND h, UINT m, WPARAM wp, LPARAM lp) {
  if (m == WM_NCCREATE) {
    auto* cs = reinterpret_cast<const CREATESTRUCT*>(lp);
    // The state travels as the creation parameter, and entering it in the map here lets StateOf
    // find it for the messages that follow.
    auto* s = static_cast<TDialogState*>(cs->lpCreateParams);
    s->Dialog = h;
    gDialogs[HandleValue(h)] = s;
    return DefWindowProc(h, m, wp, lp);
  }
  TDialogState* s = StateOf(h);
  if (s && s->ProcSet) {
    LRESULT r = 0;
    try {
      r = CallWindowProc(s->Proc, h, m, wp, lp);
    } catch (...) {
      // The exception stops here instead of unwinding through the window system; r stays 0, so the
      // message then gets its default handling.
      HandleDialogException();
    }
    if (m == WM_INITDIALOG) return r;
    // A nonzero answer means the procedure dealt with the message. WM_NCDESTROY must still go on
    // to the switch, or the map would keep an entry for a window that is gone.
    if (r != 0 && m != WM_CLOSE && m != WM_DESTROY && m != WM_NCDESTROY) return r;
  }
  switch (m) {
    case WM_CLOSE:
      // The close box and Alt+F4 are the cancel button's.
      SendMessage(h, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                  static_cast<LPARAM>(HandleValue(GetDlgItem(h, IDCANCEL))));
      return 0;
    case DM_GETDEFID:
      if (s) {
        HWND b = DefaultButton(s);
        // The id is in the low word and DC_HASDEFID in the high one, so button 5 gives 0x534B0005
        // and 0 can mean that there is no default button.
        if (!IsNone(b)) return static_cast<LRESULT>(MAKELPARAM(GetWindowLong(b, GWL_ID), DC_HASDEFID));
      }
      return 0;
    case WM_WINDOWPOSCHANGED: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Notify(h);
      return r;
    }
    case WM_SETTEXT: {
      LRESULT r = DefWindowProc(h, m, wp, lp);
      Notify(h);
      return r;
    }
    case WM_NCDESTROY:
      if (s) gDialogs.erase(HandleValue(h));
      return DefWindowProc(h, m, wp, lp);
    default:
      return DefWindowProc(h, m, wp, lp);
  }
}

// Runs for each dialog; a class name that is already registered is left as it is, so repeated
// calls change nothing.
void EnsureClasses() {
  struct TEntry {
    const char16_t* Name;
    WNDPROCFN Proc;
  };
  const TEntry entries[] = {{kDialogClass, &DialogClassProc},
                            {kButtonClass, &ButtonProc},
                            {kEditClass, &EditProc},
                            {kStaticClass, &StaticProc}};
  for (const TEntry& e : entries) {
    WNDCLASS probe;
    if (GetClassInfo(e.Name, probe)) continue;
    WNDCLASS cls;
    cls.lpfnWndProc = WNDPROC{e.Proc, nullptr};
    cls.hCursor = HCURSOR{IDC_ARROW};
    cls.lpszClassName = e.Name;
    RegisterClass(cls);
  }
}

const char16_t* ClassOfAtom(uint16_t atom) {
  switch (atom) {
    case kAtomButton: return kButtonClass;
    case kAtomEdit: return kEditClass;
    default: return kStaticClass;  // what this host cannot show is shown as its text
  }
}

// ---- template reading ----

class TTemplateReader {
 public:
  TTemplateReader(const uint8_t* data, size_t size) : FData(data), FSize(size) {}
  bool Word(uint16_t& v) {
    if (FPos > FSize || FSize - FPos < 2) return false;
    v = static_cast<uint16_t>(FData[FPos] | (FData[FPos + 1] << 8));
    FPos += 2;
    return true;
  }
  bool Short(int16_t& v) {
    uint16_t w;
    if (!Word(w)) return false;
    v = static_cast<int16_t>(w);
    return true;
  }
  bool DWord(uint32_t& v) {
    uint16_t lo, hi;
    if (!Word(lo) || !Word(hi)) return false;
    v = lo | (static_cast<uint32_t>(hi) << 16);
    return true;
  }
  bool String(std::u16string& s) {
    s.clear();
    for (;;) {
      uint16_t c;
      if (!Word(c)) return false;
      if (c == 0) return true;
      s += static_cast<char16_t>(c);
    }
  }
  // A name or an ordinal: 0 none, 0xFFFF and a word, else a string.
  bool NameOrOrdinal(uint16_t& ordinal, std::u16string& name) {
    ordinal = 0;
    name.clear();
    uint16_t first;
    if (!Word(first)) return false;
    if (first == 0) return true;
    if (first == 0xFFFF) return Word(ordinal);
    name += static_cast<char16_t>(first);
    std::u16string rest;
    if (!String(rest)) return false;
    name += rest;
    return true;
  }
  bool Skip(size_t n) {
    if (n > FSize - FPos) return false;
    FPos += n;
    return true;
  }
  // Items start on a 4-byte boundary; padding past the end leaves nothing to read.
  bool Align4() {
    // Position 18 moves to 20, and 20 stays. The outer remainder turns a padding of 4 into 0, and
    // the minimum keeps the position within the data.
    FPos = std::min(FSize, FPos + (4 - FPos % 4) % 4);
    return true;
  }

 private:
  const uint8_t* FData;
  size_t FSize;
  size_t FPos = 0;
};

}  // namespace

// Clears t first, but on failure t may hold the part read so far, so callers must not use it then.
bool ParseDialogTemplate(const uint8_t* data, size_t size, TDialogTemplate& t) {
  t = TDialogTemplate{};
  if (!data) return false;
  TTemplateReader r(data, size);
  uint16_t count;
  if (!r.DWord(t.Style) || !r.DWord(t.ExStyle) || !r.Word(count) || !r.Short(t.X) || !r.Short(t.Y) ||
      !r.Short(t.Cx) || !r.Short(t.Cy))
    return false;
  uint16_t ordinal;
  std::u16string name;
  if (!r.NameOrOrdinal(ordinal, name) || ordinal != 0 || !name.empty()) return false;  // a menu
  if (!r.NameOrOrdinal(ordinal, name) || ordinal != 0 || !name.empty()) return false;  // a window class
  if (!r.String(t.Title)) return false;
  if (t.Style & DS_SETFONT) {
    if (!r.Word(t.PointSize) || !r.String(t.FaceName)) return false;
  }
  for (uint16_t i = 0; i < count; ++i) {
    TDialogItemTemplate it;
    uint16_t extra;
    std::u16string titleName;
    uint16_t titleOrdinal;
    // The order of these reads is the layout of an item; the final word is the byte count of
    // creation data, which is skipped.
    if (!r.Align4() || !r.DWord(it.Style) || !r.DWord(it.ExStyle) || !r.Short(it.X) || !r.Short(it.Y) ||
        !r.Short(it.Cx) || !r.Short(it.Cy) || !r.Word(it.Id) || !r.NameOrOrdinal(it.ClassAtom, it.ClassName) ||
        !r.NameOrOrdinal(titleOrdinal, it.Title) || !r.Word(extra) || !r.Skip(extra))
      return false;
    if (it.ClassAtom == 0 && it.ClassName.empty()) return false;
    t.Items.push_back(std::move(it));
  }
  return true;
}

void WipeText(std::u16string& text) {
  // Volatile keeps the compiler from dropping writes to memory that is about to be cleared and not
  // read again.
  volatile char16_t* p = text.data();
  for (size_t i = 0; i < text.size(); ++i) p[i] = 0;
  text.clear();
}

intptr_t DialogBoxIndirectParam(const uint8_t* data, size_t size, HWND owner, DLGPROC proc, LPARAM param) {
  if (!IsMainThread()) return -1;
  TDialogTemplate t;
  if (!ParseDialogTemplate(data, size, t)) return -1;
  EnsureClasses();

  // Must outlive the dialog window, because gDialogs and the window procedure use it through a
  // plain pointer until destruction is over.
  auto state = std::make_unique<TDialogState>();
  state->PointSize = t.PointSize;
  state->FaceName = t.FaceName;
  // Without WS_VISIBLE the window system does not show the dialog, as that is the host's task;
  // without WS_CHILD it is a top-level window.
  uint32_t style = t.Style & ~(WS_VISIBLE | WS_CHILD);
  RECT r{t.X, t.Y, t.X + t.Cx, t.Y + t.Cy};
  AdjustWindowRectEx(r, style, false, t.ExStyle);
  if (t.Style & DS_CENTER) {
    RECT work;
    if (SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) {
      int32_t w = r.Width(), h = r.Height();
      // A dialog 400 wide in a work area from 0 to 1920 gets left = 760.
      r.left = work.left + (work.Width() - w) / 2;
      r.top = work.top + (work.Height() - h) / 2;
      r.right = r.left + w;
      r.bottom = r.top + h;
    }
  }
  HWND dialog = CreateWindowEx(t.ExStyle, kDialogClass, t.Title, style, r.left, r.top, r.Width(), r.Height(), owner,
                               state.get());
  if (IsNone(dialog)) return -1;
  for (const TDialogItemTemplate& it : t.Items) {
    std::u16string cls = it.ClassAtom ? std::u16string(ClassOfAtom(it.ClassAtom)) : it.ClassName;
    WNDCLASS probe;
    // A class nobody registered becomes a static, so the item still appears with its text.
    if (!GetClassInfo(cls, probe)) cls = kStaticClass;
    HWND c = CreateWindowEx(it.ExStyle, cls, it.Title, it.Style | WS_CHILD, it.X, it.Y, it.Cx, it.Cy, dialog, nullptr);
    // A control that could not be created is left out and the dialog runs without it.
    if (IsNone(c)) continue;
    SetWindowLong(c, GWL_ID, it.Id);
    state->Controls.push_back(c);
  }

  // Holds when the procedure destroys the dialog during WM_INITDIALOG, since the block below is
  // then passed over.
  intptr_t result = IDCANCEL;
  {
    // Ends before the dialog is destroyed, so the owner is enabled again by then and can take the
    // activation.
    TModalOwnerScope ownerScope(owner);
    state->Proc = proc;
    state->ProcSet = true;
    HWND first{};
    for (HWND c : state->Controls)
      if (static_cast<uint32_t>(GetWindowLong(c, GWL_STYLE)) & WS_TABSTOP) {
        first = c;
        break;
      }
    LRESULT focus = SendMessage(dialog, WM_INITDIALOG, static_cast<WPARAM>(HandleValue(first)), param);
    if (StateOf(dialog)) {
      state->InitialFocus = first;
      // If WM_INITDIALOG already called EndDialog, the host is never started. A host that fails to
      // show the dialog cancels it, unless a result was recorded in the meantime.
      if (!state->Ended && !CurrentDialogHost()->Run(dialog) && !state->Ended) {
        state->Ended = true;
        state->Result = IDCANCEL;
      }
      (void)focus;
      result = state->Ended ? state->Result : IDCANCEL;
    }
  }
  // The state is still in the map here, so WM_DESTROY reaches the dialog procedure.
  if (IsWindow(dialog)) DestroyWindow(dialog);
  gDialogs.erase(HandleValue(dialog));
  return result;
}

// Only records the result and wakes the host; the window goes later, when DialogBoxIndirectParam
// resumes. The first call decides: later ones return true but change nothing.
bool EndDialog(HWND dialog, intptr_t result) {
  TDialogState* s = StateOf(dialog);
  if (!s) return false;
  if (!s->Ended) {
    s->Ended = true;
    s->Result = result;
    CurrentDialogHost()->Ended(dialog);
  }
  return true;
}

bool DialogEnded(HWND dialog) {
  TDialogState* s = StateOf(dialog);
  // A dialog without state counts as ended, so a host loop that tests this stops when the window
  // is destroyed under it.
  return !s || s->Ended;
}

bool IsDialogWindow(HWND window) { return StateOf(window) != nullptr; }

HWND FindWindowEx(HWND parent, HWND childAfter) {
  TDialogState* s = StateOf(parent);
  if (!s) return HWND{};
  auto& c = s->Controls;
  if (IsNone(childAfter)) {
    for (HWND h : c)
      if (IsWindow(h)) return h;
    return HWND{};
  }
  // A destroyed childAfter is still in the list, so a walk that destroys controls as it goes can
  // continue from it.
  auto it = std::find(c.begin(), c.end(), childAfter);
  if (it == c.end()) return HWND{};
  for (++it; it != c.end(); ++it)
    if (IsWindow(*it)) return *it;
  return HWND{};
}

// When several controls share an id, the first created is returned.
HWND GetDlgItem(HWND dialog, int id) {
  TDialogState* s = StateOf(dialog);
  if (!s) return HWND{};
  for (HWND h : s->Controls)
    if (IsWindow(h) && GetWindowLong(h, GWL_ID) == id) return h;
  return HWND{};
}

bool GetControlRect(HWND control, RECT& r) {
  if (!GetWindowRect(control, r)) return false;
  POINT o{0, 0};
  ClientToScreen(GetParent(control), o);
  // Both are screen coordinates before this: a control at 130 in a dialog whose client area starts
  // at 100 gives 30.
  r = {r.left - o.x, r.top - o.y, r.right - o.x, r.bottom - o.y};
  return true;
}

std::u16string GetDialogItemText(HWND window) {
  LRESULT n = SendMessage(window, WM_GETTEXTLENGTH, 0, 0);
  if (n <= 0) return {};
  // One more than the length, as WM_GETTEXT counts the terminator in the buffer size.
  std::u16string buf(static_cast<size_t>(n) + 1, u'\0');
  LRESULT got = SendMessage(window, WM_GETTEXT, buf.size(), reinterpret_cast<LPARAM>(buf.data()));
  std::u16string text(buf.data(), static_cast<size_t>(std::max<LRESULT>(0, got)));
  // The buffer may hold a password; the caller is left with the returned copy and has to wipe that
  // itself.
  WipeText(buf);
  return text;
}

HWND DialogInitialFocus(HWND dialog) {
  TDialogState* s = StateOf(dialog);
  return s ? s->InitialFocus : HWND{};
}

TDialogControlKind DialogControlKind(HWND control) {
  TControlState* c = IsWindow(control) ? ControlOf(control) : nullptr;
  return c ? c->Kind : TDialogControlKind::Other;
}

bool DialogButtonChecked(HWND button) { return SendMessage(button, BM_GETCHECK, 0, 0) != 0; }

uint16_t DialogPointSize(HWND dialog) {
  TDialogState* s = StateOf(dialog);
  return s ? s->PointSize : 0;
}

std::u16string DialogFaceName(HWND dialog) {
  TDialogState* s = StateOf(dialog);
  return s ? s->FaceName : std::u16string();
}

// ---- what the user does ----

void DialogClickButton(HWND button) {
  try {
    TControlState* c = IsWindow(button) ? ControlOf(button) : nullptr;
    if (!c) return;
    // The toggle comes before BN_CLICKED, so the dialog procedure reads the new state. A plain
    // BS_CHECKBOX is not toggled; its procedure does that with BM_SETCHECK.
    if (c->Kind == TDialogControlKind::CheckBox &&
        (static_cast<uint32_t>(GetWindowLong(button, GWL_STYLE)) & BS_TYPEMASK) == BS_AUTOCHECKBOX)
      SendMessage(button, BM_SETCHECK, c->Checked ? 0 : 1, 0);
    NotifyParent(button, BN_CLICKED);
  } catch (...) {
    HandleDialogException();
  }
}

void DialogPressButton(HWND button) {
  try {
    RECT rc;
    if (!GetClientRect(button, rc)) return;
    LPARAM centre = MAKELPARAM(rc.Width() / 2, rc.Height() / 2);
    SendMessage(button, WM_LBUTTONDOWN, MK_LBUTTON, centre);
    if (!IsWindow(button)) return;
    SendMessage(button, WM_LBUTTONUP, 0, centre);
  } catch (...) {
    HandleDialogException();
  }
  // ButtonProc makes no click of the mouse messages, so it is sent here. Handling them may have
  // destroyed the button or ended the dialog, and then no click follows.
  if (IsWindow(button) && !DialogEnded(GetParent(button))) DialogClickButton(button);
}

void DialogTypeText(HWND edit, std::u16string_view text) {
  try {
    TControlState* c = IsWindow(edit) ? ControlOf(edit) : nullptr;
    if (!c || c->Kind != TDialogControlKind::Edit) return;
    if (c->Text == text) return;
    WipeText(c->Text);
    // Stored directly and not through WM_SETTEXT, so the host is not told of text it has just
    // reported; the dialog gets EN_CHANGE instead, and only when the text differs.
    c->Text = std::u16string(text);
    NotifyParent(edit, EN_CHANGE);
  } catch (...) {
    HandleDialogException();
  }
}

void DialogEnter(HWND dialog) {
  try {
    LRESULT def = SendMessage(dialog, DM_GETDEFID, 0, 0);
    // The dialog procedure sees DM_GETDEFID first and may name another button.
    int id = HIWORD(static_cast<uintptr_t>(def)) == DC_HASDEFID ? LOWORD(static_cast<uintptr_t>(def)) : IDOK;
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), static_cast<LPARAM>(HandleValue(GetDlgItem(dialog, id))));
  } catch (...) {
    HandleDialogException();
  }
}

void DialogEscape(HWND dialog) {
  try {
    SendMessage(dialog, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                static_cast<LPARAM>(HandleValue(GetDlgItem(dialog, IDCANCEL))));
  } catch (...) {
    HandleDialogException();
  }
}

void DialogCloseBox(HWND dialog) {
  try {
    SendMessage(dialog, WM_SYSCOMMAND, SC_CLOSE, 0);
  } catch (...) {
    HandleDialogException();
  }
}

// ---- hosts, failures, the modal pump ----

TDialogHost* CurrentDialogHost() {
  if (!gHostSet) {
    gHost = GtkDialogHost();
    gHostSet = true;
  }
  return gHost;
}

TDialogHost* SetDialogHost(TDialogHost* host) {
  // Called even when the result is not needed: it marks the host as chosen, or the next
  // CurrentDialogHost would overwrite the new one.
  TDialogHost* old = CurrentDialogHost();
  gHost = host ? host : GtkDialogHost();
  return old;
}

void SetDialogExceptionHandler(TDialogExceptionHandler handler) { gExceptionHandler = handler; }

// Must run inside a catch block, so that the handler can rethrow the current exception to find out
// what it is.
void HandleDialogException() {
  if (gExceptionHandler) {
    try {
      gExceptionHandler();
    } catch (...) {
      // The handler's own failure has nowhere left to go.
    }
  }
}

TDialogLogSink SetDialogLogSink(TDialogLogSink sink) {
  TDialogLogSink old = gLogSink;
  gLogSink = sink;
  return old;
}

void DialogLog(std::string_view line) {
  if (gLogSink) gLogSink(line);
  else fprintf(stderr, "%.*s\n", static_cast<int>(line.size()), line.data());
}

void SetModalPump(TModalPump pump) { gPump = pump; }

bool RunModalPump() {
  if (gPump) return gPump();
  MSG m;
  while (PeekMessage(m, HWND{}, 0, 0, PM_REMOVE)) {
    if (m.message == WM_QUIT) {
      // The loop that owns the quit sees it again once the dialog is gone.
      PostQuitMessage(static_cast<int>(m.wParam));
      return false;
    }
    TranslateMessage(m);
    try {
      DispatchMessage(m);
    } catch (...) {
      // One failing procedure does not stop the pump; the next message is still handled.
      HandleDialogException();
    }
  }
  return true;
}

// Climbs from a child window to its top-level window, as that is the one to disable. Without an
// owner FTop stays none and the destructor does nothing.
TModalOwnerScope::TModalOwnerScope(HWND owner) {
  HWND top = owner;
  while (!IsNone(top) && (static_cast<uint32_t>(GetWindowLong(top, GWL_STYLE)) & WS_CHILD)) top = GetParent(top);
  if (IsNone(top) || !IsWindow(top)) return;
  FTop = top;
  // Remembered for nesting: an inner scope on the same window finds it disabled and leaves it so,
  // and the outer one enables it.
  FWasEnabled = IsWindowEnabled(top);
  EnableWindow(top, false);
  FWasTopmost = (static_cast<uint32_t>(GetWindowLong(top, GWL_EXSTYLE)) & WS_EX_TOPMOST) != 0;
  // A topmost owner could otherwise cover the dialog; the flags leave its position, size and
  // activation alone.
  if (FWasTopmost) SetWindowPos(top, HWND_NOTOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

TModalOwnerScope::~TModalOwnerScope() {
  if (IsNone(FTop) || !IsWindow(FTop)) return;
  if (FWasEnabled) EnableWindow(FTop, true);
  if (FWasTopmost) SetWindowPos(FTop, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
  // Comes after enabling, since a disabled window should not receive the activation.
  if (FWasEnabled) SetActiveWindow(FTop);
}

}  // namespace zel::platform
