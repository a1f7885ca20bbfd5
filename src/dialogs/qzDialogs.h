#pragma once
// The save dialog and the printer-setup dialog. Each lives for one use.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "platform/win/WinAPI.h"

namespace zel::dialogs {

class TCommonDialog : public base::TObj {
 public:
  // Without an owner, the application's own window.
  explicit TCommonDialog(platform::HWND owner);
  virtual bool Execute() = 0;
  platform::HWND Owner{};
};

class TSaveDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  // True when the user confirmed; FileName and Files hold the choice, with
  // the default extension added when the chosen name has none. The process's
  // working folder is the same afterwards.
  bool Execute() override;

  uint32_t Options = 0x40004;  // hide read-only, enable sizing
  std::u16string InitialDir;
  std::u16string FileName;
  std::u16string DefaultExt;  // without the point
  int32_t FilterIndex = 1;    // 1-based
  std::u16string Filter;
  std::vector<std::u16string> Files;
};

enum : uint8_t { poPrintToFile = 1, poPageNums = 2, poSelection = 4, poWarning = 8, poHelp = 0x10, poDisablePrintToFile = 0x20 };
enum : uint8_t { prAllPages = 0, prSelection = 1, prPageNums = 2 };

class TPrintDialog : public TCommonDialog {
 public:
  using TCommonDialog::TCommonDialog;
  // Shows the printers from the selected one's settings and hands the choice
  // to the process-wide printer.
  bool Execute() override;
  void SetCopies(int32_t copies);
  // The dialog's flags for these settings.
  uint32_t DialogFlags() const;

  bool Collate = false;
  bool PrintToFile = false;
  int32_t ToPage = 0;
  int32_t MaxPage = 0;
  int32_t MinPage = 0;
  int32_t FromPage = 0;
  int32_t Copies = 0;
  uint8_t PrintOptions = 0;
  uint8_t PrintRange = prAllPages;
  std::u16string PrintTemplate;
};

}  // namespace zel::dialogs
