/*
 * Shows the save and print dialogs and carries their settings in and out. The print dialog starts
 * from the process-wide printer's selection and, once accepted, selects the chosen printer before
 * the copies are written to its device mode.
 */
#include "dialogs/qzDialogs.h"

#include <filesystem>
#include <memory>
#include <system_error>

#include "app/winApplication.h"
#include "dialogs/portPrinters.h"
#include "dialogs/winVistaFileDialogs.h"
#include "platform/print/PrintDialog.h"

namespace zel::dialogs {

using namespace platform;

TCommonDialog::TCommonDialog(HWND owner) : Owner(owner) {
  if (IsNone(Owner) && app::WinApplication) Owner = app::WinApplication->GetHandle();
}

bool TSaveDialog::Execute() {
  // The dialog may change the process's current directory, so the one read before is put back, if
  // it could be read.
  std::error_code ec;
  std::filesystem::path cwd = std::filesystem::current_path(ec);
  bool ok = ShowVistaSaveDialog(Owner, Options, Filter, FileName, Files, InitialDir, DefaultExt, FilterIndex);
  if (!ec) std::filesystem::current_path(cwd, ec);
  return ok;
}

uint32_t TPrintDialog::DialogFlags() const {
  uint32_t f = PrintRange == prSelection ? PD_SELECTION : PrintRange == prPageNums ? PD_PAGENUMS : PD_ALLPAGES;
  f |= PD_ENABLEPRINTHOOK | PD_ENABLESETUPHOOK;
  if (Collate) f |= PD_COLLATE;
  if (!(PrintOptions & poPrintToFile)) f |= PD_HIDEPRINTTOFILE;
  if (!(PrintOptions & poPageNums)) f |= PD_NOPAGENUMS;
  if (!(PrintOptions & poSelection)) f |= PD_NOSELECTION;
  if (PrintOptions & poDisablePrintToFile) f |= PD_DISABLEPRINTTOFILE;
  if (PrintToFile) f |= PD_PRINTTOFILE;
  if (PrintOptions & poHelp) f |= PD_SHOWHELP;
  if (!(PrintOptions & poWarning)) f |= PD_NOWARNING;
  if (!PrintTemplate.empty()) f |= PD_ENABLEPRINTTEMPLATE;
  return f;
}

bool TPrintDialog::Execute() {
  TPrinter* printer = GetPrinter();
  TPrintDlg pd;
  pd.Owner = Owner;
  std::string device, driver, port;
  TDevMode* block = nullptr;
  try {
    // May itself select the default printer, and that selection remains even if the user cancels.
    printer->GetSelectedPrinter(device, driver, port, block);
  } catch (const EPrinter& e) {
    // No printer is selected and none is the default: the user picks one.
    if (e.Message() != kPrinterNoDefault) throw;
    block = nullptr;
  }
  if (block) {
    pd.HasDevMode = true;
    pd.DevMode = *block;
    pd.HasDevNames = true;
    pd.DevNames = {driver, device, port};
  }
  pd.Flags = DialogFlags();
  pd.FromPage = FromPage;
  pd.ToPage = ToPage;
  pd.MinPage = MinPage;
  pd.MaxPage = MaxPage;
  pd.Copies = Copies;
  HWND owner = Owner;
  pd.Place = [owner](SIZE size, POINT& at) {
    RECT area;
    // The application's own window doesn't count as an owner, so the work area is used instead.
    // The dialog is centred across and placed a third of the way down the spare height: 400 x 320
    // in 1920 x 1040 lands at 760, 240.
    bool haveOwner = !IsNone(owner) && (!app::WinApplication || owner != app::WinApplication->GetHandle()) &&
                     GetWindowRect(owner, area);
    if (!haveOwner && !SystemParametersInfo(SPI_GETWORKAREA, 0, &area, 0)) return false;
    at.x = area.left + (area.Width() - size.cx) / 2;
    at.y = area.top + (area.Height() - size.cy) / 3;
    return true;
  };
  if (!PrintDlg(pd)) return false;
  if (pd.HasDevNames) {
    // A fresh copy that SelectPrinter takes over; null makes it ask the printer for its settings.
    TDevMode* chosen = pd.HasDevMode ? new TDevMode(pd.DevMode) : nullptr;
    printer->SelectPrinter(pd.DevNames.Device, pd.DevNames.Driver, pd.DevNames.Output, chosen);
  }
  Collate = (pd.Flags & PD_COLLATE) != 0;
  PrintToFile = (pd.Flags & PD_PRINTTOFILE) != 0;
  PrintRange = (pd.Flags & PD_SELECTION) ? prSelection : (pd.Flags & PD_PAGENUMS) ? prPageNums : prAllPages;
  FromPage = pd.FromPage;
  ToPage = pd.ToPage;
  Copies = pd.Copies;
  // A count of 1 gives way to the one in the device mode: 1 with a mode holding 3 becomes 3, while
  // 5 stays 5 and is written to the mode.
  if (Copies == 1) Copies = printer->GetCopies();
  printer->SetCopies(Copies);
  return true;
}

void TPrintDialog::SetCopies(int32_t copies) {
  Copies = copies;
  GetPrinter()->SetCopies(copies);
}

}  // namespace zel::dialogs
