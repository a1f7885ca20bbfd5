#pragma once
// The player's two small dialogs, worded by the show's [main] options: the
// password dialog of a protected show and the print dialog that prints or
// saves the current slide. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "app/FastDIB.h"
#include "base/Streams.h"
#include "dialogs/winCustomDialog.h"

namespace zel::base {
class TIniStorage;
}

namespace zel::player {

using platform::HWND;

// The print dialog's commands.
inline constexpr int32_t kPrintSetupCommand = 1000;
inline constexpr int32_t kPrintCommand = 1001;
inline constexpr int32_t kSaveCommand = 1002;

// What the print dialog prints and saves: mode 0 the slide's main picture
// into the DIB, 1 the rendered frame into the DIB, 2 the main picture as a
// file into the stream (the name then names it).
enum : int32_t { gpMainPicture = 0, gpFrame = 1, gpMainPictureFile = 2 };
using TGetPictureProc = std::function<bool(int32_t mode, int32_t& slide, std::u16string& name, base::TStream* stream,
                                           app::TFastDIB* dib)>;

class TZelPasswordDialog : public dialogs::TDialog {
 public:
  explicit TZelPasswordDialog(base::TIniStorage* project);
  base::TIniStorage* Project;
  dialogs::TDialogStatic* Label;
  dialogs::TDialogEdit* Edit;
  dialogs::TDialogButton* OkButton;
  dialogs::TDialogButton* CancelButton;
};

class TZelPrintDialog : public dialogs::TDialog {
 public:
  TZelPrintDialog(base::TIniStorage* project, TGetPictureProc callback);
  // The commands act; any other id ends the dialog as the base does.
  void EndModal(int32_t result) override;
  void Command(int32_t id);

  base::TIniStorage* Project;
  TGetPictureProc Callback;
  dialogs::TDialogButton* PrintButton;
  dialogs::TDialogButton* SaveButton = nullptr;  // only with [main] CanRestore
  dialogs::TDialogCheckBox* MainImageOnly;
  dialogs::TDialogButton* SetupButton;

 private:
  void Print();
  void Save();
  void Setup();
};

// True when access is refused: a show with [main] opt_usepass asks for its
// password ([main] opt_pass, else the default show password); anything but OK
// with the exact text refuses. The typed text is wiped after the comparison.
bool CheckShowPassword(HWND owner, base::TIniStorage* project);
// The same; any exception during the check refuses.
bool CheckShowAccess(HWND owner, base::TIniStorage* project);
// Runs the print dialog.
void ShowPrintDialog(HWND owner, base::TIniStorage* project, const TGetPictureProc& callback);

}  // namespace zel::player
