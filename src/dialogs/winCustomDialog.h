#pragma once
// Small modal dialogs without resources: a TDialog owns its items, writes the
// classic in-memory template from them and runs it; each item then binds
// itself to its control window, subclasses it and reads its value back when
// the dialog closes. Items hold screen pixels (callers scale design sizes
// with ScaleByScreenDpi). Main thread only.
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "app/winWndAPI.h"
#include "base/Streams.h"
#include "base/SysObj.h"

namespace zel::dialogs {

using app::TWndMessage;
using platform::HWND;
using platform::LRESULT;
using platform::WNDPROC;

class TDialog;

class TCustomDialogItem : public base::TObj {
 public:
  std::u16string Text;
  int32_t X = 0;
  int32_t Y = 0;
  int32_t Width = 0;
  int32_t Height = 0;
  HWND Handle{};
  WNDPROC OldWndProc;
  bool MouseDown = false;
  std::function<void(TCustomDialogItem* sender)> OnClick;

  virtual void WriteTemplate(base::TStream* stream) = 0;
  // Takes the window and subclasses it.
  virtual void Attach(HWND window);
  virtual void Initialize() {}
  // Moves the window to the item's rectangle; the item must be attached.
  virtual void Layout();
  // Takes the subclass off and forgets the window.
  virtual void ReadBack();
  virtual void Click();
  // Notes mouse presses and releases for Click, then passes every message on.
  virtual void WindowProc(TWndMessage& message);

 protected:
  static LRESULT SubclassProc(void* self, HWND window, platform::UINT message, platform::WPARAM wParam,
                              platform::LPARAM lParam);
};

class TDialogItem : public TCustomDialogItem {
 public:
  // Appended to the dialog's items; the size is set by each class's
  // constructor from its DefaultSize.
  explicit TDialogItem(TDialog* dialog);
  // Taken off the dialog's items.
  void Dispose() override;

  // Pads to 4 bytes, then style, extended style, rectangle, id, class, text
  // and no creation data.
  void WriteTemplate(base::TStream* stream) override;

  virtual void DefaultSize(int32_t& width, int32_t& height) = 0;
  virtual uint32_t Style();
  virtual uint32_t ExStyle() { return 0; }
  virtual void WriteClass(base::TStream* stream) = 0;

  TDialog* Dialog = nullptr;
  bool TabStop = false;
  uint16_t Id = 0;
};

class TDialogCustomButton : public TDialogItem {
 public:
  explicit TDialogCustomButton(TDialog* dialog);
  virtual uint32_t ButtonStyle() { return 0; }
  uint32_t Style() override { return TDialogItem::Style() | ButtonStyle(); }
  void WriteClass(base::TStream* stream) override;
};

class TDialogButton : public TDialogCustomButton {
 public:
  explicit TDialogButton(TDialog* dialog);
  void DefaultSize(int32_t& width, int32_t& height) override;
  uint32_t ButtonStyle() override;
  bool Default = false;
};

class TDialogCheckBox : public TDialogCustomButton {
 public:
  explicit TDialogCheckBox(TDialog* dialog);
  void DefaultSize(int32_t& width, int32_t& height) override;
  uint32_t ButtonStyle() override;
  void Initialize() override;
  void ReadBack() override;
  // Refreshed from the window while it exists.
  bool GetChecked();
  bool Checked = false;
};

class TCustomDialogEdit : public TDialogItem {
 public:
  explicit TCustomDialogEdit(TDialog* dialog);
  void DefaultSize(int32_t& width, int32_t& height) override;
  uint32_t Style() override;
  uint32_t ExStyle() override;
  void WriteClass(base::TStream* stream) override;
  void ReadBack() override;

  bool Password = false;
  bool MultiLine = false;
  bool ReadOnly = false;
  bool Border = true;
  bool NoAutoHScroll = false;
  uint8_t ScrollBars = 0;  // 0 none, 1 vertical, 2 horizontal, 3 both
};

class TDialogEdit : public TCustomDialogEdit {
 public:
  using TCustomDialogEdit::TCustomDialogEdit;
};

class TDialogStatic : public TDialogItem {
 public:
  explicit TDialogStatic(TDialog* dialog);
  void DefaultSize(int32_t& width, int32_t& height) override;
  void WriteClass(base::TStream* stream) override;
};

// The template's stream.
class TDialogStream : public base::TMemoryStream {};

// The template's dialog style: WS_POPUP, WS_VISIBLE, WS_CLIPSIBLINGS,
// WS_CAPTION, WS_SYSMENU, DS_ABSALIGN, DS_3DLOOK, DS_SETFONT, DS_MODALFRAME,
// DS_NOIDLEMSG, DS_CENTER.
inline constexpr uint32_t kDialogTemplateStyle = 0x94C809C5;
inline constexpr char16_t kDialogFace[] = u"MS Shell Dlg 2";

class TDialog : public TCustomDialogItem {
 public:
  // Frees every item.
  void Dispose() override;

  // The template of the dialog and its items.
  void WriteTemplate(base::TStream* stream) override;
  // Subclasses the dialog's window, then attaches the n-th control to the
  // n-th item.
  void Attach(HWND window) override;
  // The client area becomes Width x Height, then the items are laid out.
  void Layout() override;
  // Placed by Position, then the items' Initialize (also under Position 2).
  void Initialize() override;
  // The dialog's subclass goes first, then every item reads back.
  void ReadBack() override;

  virtual void EndModal(int32_t result);
  virtual LRESULT DialogProc(TWndMessage& message);
  // Writes the template and runs it; the result of EndModal.
  virtual intptr_t Execute(HWND owner);

  // The font size of the template: 9 at 120 pixels per inch across, else
  // ScaleWordByScreenDpi(8).
  static uint16_t TemplateFontSize();

  HWND Owner{};
  std::vector<TDialogItem*> Items;
  uint8_t Position = 0;  // 0 centred in the work area, 1 centred on the owner, 2 left alone
  int32_t ModalResult = 0;

 private:
  static LRESULT DialogProcThunk(void* self, HWND window, platform::UINT message, platform::WPARAM wParam,
                                 platform::LPARAM lParam);
};

}  // namespace zel::dialogs
