/*
 * Runs a modal dialog whose template is built in memory from a list of item objects. Execute
 * writes a header and one record per item, and the modal call then sends its messages to
 * DialogProc. On WM_INITDIALOG the controls are bound to the items, placed in pixels and given
 * their starting state; on WM_DESTROY their values come back into the items, so callers read them
 * after Execute. The order of Items ties the records to the controls, so it must not change while
 * the dialog runs.
 */
#include "dialogs/winCustomDialog.h"

#include <algorithm>

#include "base/qzExceptions.h"
#include "dialogs/winDialogUtils.h"
#include "platform/dialogs/DialogBox.h"

namespace zel::dialogs {

using namespace platform;

namespace {

// The zero word is written for empty text too, because a template reader finds the end of the
// string by it.
void WriteText(base::TStream* s, const std::u16string& text) {
  if (!text.empty()) s->WriteWideString(text);
  s->WriteWord(0);
}

// Template coordinates are 16 bits wide: -1 is stored as 0xFFFF. Layout later sets the full pixel
// sizes.
void WriteLow16(base::TStream* s, int32_t v) { s->WriteWord(static_cast<uint16_t>(v & 0xFFFF)); }

}  // namespace

// ---- TCustomDialogItem ----

void TCustomDialogItem::Attach(HWND window) {
  Handle = window;
  // The window now calls back with this pointer, so the item must outlive the window or take the
  // subclass off in ReadBack first.
  OldWndProc = app::SubclassWindow(window, &TCustomDialogItem::SubclassProc, this);
}

void TCustomDialogItem::Layout() {
  base::Assert(!IsNone(Handle));
  SetWindowPos(Handle, HWND{}, X, Y, Width, Height, SWP_NOZORDER);
}

void TCustomDialogItem::ReadBack() {
  // A second call, or one for an item that never got a window, ends here.
  if (IsNone(Handle)) return;
  if (IsWindow(Handle)) app::UnsubclassWindow(Handle, OldWndProc, &TCustomDialogItem::SubclassProc, this);
  OldWndProc = WNDPROC{};
  Handle = HWND{};
}

void TCustomDialogItem::Click() {
  if (OnClick) OnClick(this);
}

// A click is a left press and a release that both fall inside the client area. Click runs before
// the control's own handling of the release, and OldWndProc is read after it, so OnClick must not
// free the item.
void TCustomDialogItem::WindowProc(TWndMessage& m) {
  if (m.Msg == WM_LBUTTONDOWN || m.Msg == WM_LBUTTONUP) {
    RECT rc;
    GetClientRect(m.Window, rc);
    bool inside = rc.Contains(POINT{GET_X_LPARAM(m.LParam), GET_Y_LPARAM(m.LParam)});
    if (m.Msg == WM_LBUTTONDOWN) {
      if (inside) MouseDown = true;
    } else {
      bool wasDown = MouseDown;
      MouseDown = false;
      if (inside && wasDown) Click();
    }
  }
  m.Result = CallWindowProc(OldWndProc, m.Window, m.Msg, m.WParam, m.LParam);
}

LRESULT TCustomDialogItem::SubclassProc(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWndMessage m{window, message, wParam, lParam, 0};
  static_cast<TCustomDialogItem*>(self)->WindowProc(m);
  return m.Result;
}

// ---- TDialogItem ----

TDialogItem::TDialogItem(TDialog* dialog) : Dialog(dialog) {
  // Construction order becomes the order in the template.
  if (Dialog) Dialog->Items.push_back(this);
}

void TDialogItem::Dispose() {
  if (Dialog) {
    auto& items = Dialog->Items;
    // The pointer leaves the list before the item goes, so the dialog keeps no dangling entry.
    items.erase(std::remove(items.begin(), items.end(), this), items.end());
    Dialog = nullptr;
  }
  TCustomDialogItem::Dispose();
}

uint32_t TDialogItem::Style() { return WS_CHILD | WS_VISIBLE | (TabStop ? WS_TABSTOP : 0); }

// Each record must start on a 4-byte boundary, counted from the start of the stream: at position
// 46 two zero bytes come first.
void TDialogItem::WriteTemplate(base::TStream* s) {
  while (s->GetPosition() % 4 != 0) s->WriteByte(0);
  s->WriteDWord(Style());
  s->WriteDWord(ExStyle());
  WriteLow16(s, X);
  WriteLow16(s, Y);
  WriteLow16(s, Width);
  WriteLow16(s, Height);
  s->WriteWord(Id);
  WriteClass(s);
  WriteText(s, Text);
  s->WriteWord(0);  // no creation data
}

// ---- buttons ----

TDialogCustomButton::TDialogCustomButton(TDialog* dialog) : TDialogItem(dialog) { TabStop = true; }

void TDialogCustomButton::WriteClass(base::TStream* s) {
  // 0xFFFF says that a predefined class atom follows instead of a class name.
  s->WriteWord(0xFFFF);
  s->WriteWord(kAtomButton);
}

// The virtual call resolves to this class's own DefaultSize during construction, which is why each
// concrete class calls it itself and not TDialogItem, where it is pure.
TDialogButton::TDialogButton(TDialog* dialog) : TDialogCustomButton(dialog) { DefaultSize(Width, Height); }

void TDialogButton::DefaultSize(int32_t& width, int32_t& height) {
  width = 50;
  height = 14;
}

uint32_t TDialogButton::ButtonStyle() { return Default ? BS_DEFPUSHBUTTON : BS_PUSHBUTTON; }

TDialogCheckBox::TDialogCheckBox(TDialog* dialog) : TDialogCustomButton(dialog) { DefaultSize(Width, Height); }

void TDialogCheckBox::DefaultSize(int32_t& width, int32_t& height) {
  width = 50;
  height = 8;
}

uint32_t TDialogCheckBox::ButtonStyle() { return BS_AUTOCHECKBOX; }

void TDialogCheckBox::Initialize() { SendMessage(Handle, BM_SETCHECK, Checked ? 1 : 0, 0); }

void TDialogCheckBox::ReadBack() {
  // The state is fetched first, since the inherited ReadBack clears Handle.
  if (!IsNone(Handle)) Checked = SendMessage(Handle, BM_GETCHECK, 0, 0) != 0;
  TDialogCustomButton::ReadBack();
}

bool TDialogCheckBox::GetChecked() {
  // Once the window is gone, the last value read stands.
  if (!IsNone(Handle) && IsWindow(Handle)) Checked = SendMessage(Handle, BM_GETCHECK, 0, 0) != 0;
  return Checked;
}

// ---- edits and statics ----

TCustomDialogEdit::TCustomDialogEdit(TDialog* dialog) : TDialogItem(dialog) {
  TabStop = true;
  DefaultSize(Width, Height);
}

void TCustomDialogEdit::DefaultSize(int32_t& width, int32_t& height) {
  width = 50;
  height = 12;
}

uint32_t TCustomDialogEdit::Style() {
  uint32_t s = TDialogItem::Style() | 0x04800040;  // WS_CLIPSIBLINGS, WS_BORDER, ES_AUTOVSCROLL
  if (Password) s |= ES_PASSWORD;
  if (MultiLine) s |= ES_MULTILINE;
  if (ReadOnly) s |= ES_READONLY;
  // The two bits are tested separately, so 3 turns on both bars.
  if (ScrollBars & 1) s |= WS_VSCROLL;
  if (ScrollBars & 2) s |= WS_HSCROLL;
  if (!NoAutoHScroll) s |= ES_AUTOHSCROLL;
  return s;
}

uint32_t TCustomDialogEdit::ExStyle() { return Border ? WS_EX_CLIENTEDGE : 0; }

void TCustomDialogEdit::WriteClass(base::TStream* s) {
  s->WriteWord(0xFFFF);
  s->WriteWord(kAtomEdit);
}

void TCustomDialogEdit::ReadBack() {
  if (!IsNone(Handle)) {
    WipeText(Text);
    Text = GetDialogItemText(Handle);
  }
  TDialogItem::ReadBack();
}

TDialogStatic::TDialogStatic(TDialog* dialog) : TDialogItem(dialog) { DefaultSize(Width, Height); }

void TDialogStatic::DefaultSize(int32_t& width, int32_t& height) {
  width = 50;
  height = 8;
}

void TDialogStatic::WriteClass(base::TStream* s) {
  s->WriteWord(0xFFFF);
  s->WriteWord(kAtomStatic);
}

// ---- TDialog ----

void TDialog::Dispose() {
  // Freeing an item erases it from Items, so the loop runs over a copy.
  std::vector<TDialogItem*> items = Items;
  for (TDialogItem* i : items) base::TObj::Free(i);
  Items.clear();
  TCustomDialogItem::Dispose();
}

// At 120 the scaling would give 10 (8 x 120 / 96), and 9 is used instead; at 144 the result is 12.
uint16_t TDialog::TemplateFontSize() { return ScreenDpiX == 120 ? 9 : ScaleWordByScreenDpi(8); }

void TDialog::WriteTemplate(base::TStream* s) {
  s->WriteDWord(kDialogTemplateStyle);
  s->WriteDWord(0);
  // The count must equal the number of records written by the loop at the end.
  s->WriteWord(static_cast<uint16_t>(Items.size()));
  WriteLow16(s, X);
  WriteLow16(s, Y);
  WriteLow16(s, Width);
  WriteLow16(s, Height);
  s->WriteWord(0);  // no menu
  s->WriteWord(0);  // the dialog class
  WriteText(s, Text);
  s->WriteWord(TemplateFontSize());
  WriteText(s, kDialogFace);
  for (TDialogItem* i : Items) i->WriteTemplate(s);
}

void TDialog::Attach(HWND window) {
  TCustomDialogItem::Attach(window);
  // Child windows are found in the order they were created, which is the order of the records.
  // Items left over when the controls run out stay without a window, and Layout asserts on those.
  HWND child = FindWindowEx(window, HWND{});
  for (TDialogItem* i : Items) {
    if (IsNone(child)) break;
    i->Attach(child);
    child = FindWindowEx(window, child);
  }
}

void TDialog::Layout() {
  RECT client, window;
  GetClientRect(Handle, client);
  GetWindowRect(Handle, window);
  // The frame's thickness is kept: a window 316 wide with a client area of 300 becomes 336 wide
  // for a Width of 320.
  SetWindowPos(Handle, HWND{}, 0, 0, window.Width() + Width - client.Width(), window.Height() + Height - client.Height(),
               SWP_NOMOVE | SWP_NOZORDER);
  for (TDialogItem* i : Items) i->Layout();
}

void TDialog::Initialize() {
  RECT work;
  // With an empty work area the limits further down bring a placed dialog to 0, 0.
  if (!SystemParametersInfo(SPI_GETWORKAREA, 0, &work, 0)) work = {};
  RECT own;
  GetWindowRect(Handle, own);
  int32_t w = own.Width(), h = own.Height();
  bool place = false;
  int32_t x = own.left, y = own.top;
  if (Position == 1) {
    RECT oc, ow;
    // Without an owner, or with one whose client area is empty, the dialog stays where it is.
    if (!IsNone(Owner) && GetClientRect(Owner, oc) && !oc.IsEmpty() && GetWindowRect(Owner, ow)) {
      x = ow.left + (oc.Width() - w) / 2;
      y = ow.top + (oc.Height() - h) / 2;
      place = true;
    }
  } else if (Position == 0) {
    // A 400 x 300 dialog in a 1920 x 1040 work area at 0, 0 lands at 760, 370.
    x = work.left + (work.Width() - w) / 2;
    y = work.top + (work.Height() - h) / 2;
    place = true;
  }
  if (place) {
    x = std::max(0, std::min(work.Width() - w, x));
    y = std::max(0, std::min(work.Height() - h, y));
    SetWindowPos(Handle, HWND{}, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER);
  }
  // Under Position 2 the items are still initialized, so a check box shows
  // its own state whatever the placement.
  for (TDialogItem* i : Items)
    if (!IsNone(i->Handle)) i->Initialize();
}

void TDialog::ReadBack() {
  TCustomDialogItem::ReadBack();
  for (TDialogItem* i : Items) i->ReadBack();
}

void TDialog::EndModal(int32_t result) {
  ModalResult = result;
  EndDialog(Handle, result);
}

LRESULT TDialog::DialogProc(TWndMessage& m) {
  switch (m.Msg) {
    case WM_INITDIALOG:
      // The order matters: Layout needs the handles that Attach stores, and Initialize centres by
      // the size that Layout sets.
      Attach(m.Window);
      Layout();
      Initialize();
      break;
    case WM_COMMAND: {
      // Only the control id is looked at, not the notification code, so an item that must not
      // close the dialog keeps Id 0. Escape arrives as IDCANCEL and gives the result 2.
      uint16_t id = LOWORD(m.WParam);
      if (id != 0) EndModal(id);
      break;
    }
    case WM_DESTROY:
      // The controls still exist here, as a parent gets WM_DESTROY before its children, so their
      // values can be read.
      ReadBack();
      break;
    case WM_SYSKEYDOWN:
      // When another window has the focus, the key is posted again as WM_KEYDOWN, which this
      // switch does not handle, so it cannot loop.
      if (GetFocus() != Handle) {
        SetFocus(Handle);
        PostMessage(Handle, WM_KEYDOWN, m.WParam, m.LParam);
      }
      break;
    default:
      break;
  }
  // 0 leaves the message to the system's default handling.
  return 0;
}

// The object travels with the procedure, so messages that come before WM_INITDIALOG reach it too.
LRESULT TDialog::DialogProcThunk(void* self, HWND window, UINT message, WPARAM wParam, LPARAM lParam) {
  TWndMessage m{window, message, wParam, lParam, 0};
  return static_cast<TDialog*>(self)->DialogProc(m);
}

intptr_t TDialog::Execute(HWND owner) {
  Owner = owner;
  // The template memory is owned here and stays alive until the modal call returns.
  auto stream = base::MakeOwned<TDialogStream>();
  WriteTemplate(stream.get());
  return DialogBoxIndirectParam(stream->Memory(), static_cast<size_t>(stream->GetSize()), Owner,
                                WNDPROC{&TDialog::DialogProcThunk, this}, reinterpret_cast<LPARAM>(this));
}

}  // namespace zel::dialogs
