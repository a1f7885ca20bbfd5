/*
 * Keeps one process-wide printer and takes it from selection through device context to document.
 * The selection is made lazily: whatever needs an index selects the default printer first, and
 * SelectPrinter stores the device mode that later contexts are created from. UpdateDeviceContext
 * moves between no context, an information context and a device context, keeping the canvas handle
 * in step. BeginDocument needs the device context and sets Printing, which blocks a new selection
 * or changed settings until EndDocument or AbortDocument clears it.
 */
#include "dialogs/portPrinters.h"

#include "base/qzStringUtils.h"
#include "base/kxUTF8.h"

namespace zel::dialogs {

using namespace platform;

namespace {

TPrinter* gPrinter = nullptr;

std::string DisplayName(const std::string& device, const std::string& port) {
  if (port.empty()) return device;
  return device + " on " + port;  // kPrinterOnPort
}

bool SameIgnoringCase(const std::string& a, const std::string& b) {
  return base::LowerCaseW(base::UTF8ToWide(a)) == base::LowerCaseW(base::UTF8ToWide(b));
}

}  // namespace

platform::TPrintDC* TPrinterCanvas::GetHandle() {
  if (!Handle) {
    Printer->UpdateDeviceContext(Printer->State == 2 ? 2 : 1);
    UpdateFont();
    Handle = Printer->DC();
  }
  return Handle;
}

void TPrinterCanvas::UpdateFont() {
  if (!Printer->DC()) return;
  int32_t dpi = Printer->DC()->GetDeviceCaps(PRINTER_LOGPIXELSY);
  if (dpi > 0 && dpi != Font->PixelsPerInch) Font->PixelsPerInch = dpi;
}

TPrinter::TPrinter() = default;

void TPrinter::Dispose() {
  // The abort comes first because it still needs the canvas and the device context released below.
  if (Printing) {
    try {
      AbortDocument();
    } catch (...) {
      // Going away: nothing is left to tell.
    }
  }
  Printing = false;
  if (FCanvas) FCanvas->SetHandle(nullptr);
  FDC.reset();
  State = 0;
  FPrinters.reset();
  Fonts.clear();
  base::TObj::Free(FCanvas);
  FCanvas = nullptr;
  ClosePrinterHandle();
  FDeviceMode.reset();
  base::TObj::Dispose();
}

void TPrinter::AbortCheck() {
  if (OnAbortCheck) OnAbortCheck(this);
}

TPrinterCanvas* TPrinter::GetCanvas() {
  if (!FCanvas) FCanvas = new TPrinterCanvas(this);
  return FCanvas;
}

std::vector<TPrinterListEntry>& TPrinter::GetPrinters() {
  if (!FPrinters) {
    // Filled apart and stored only when complete, so an exception while listing leaves nothing
    // cached and the next call tries again. Later additions go at the end, which keeps
    // PrinterIndex valid.
    auto list = std::make_unique<std::vector<TPrinterListEntry>>();
    std::vector<TPrinterEntry> found;
    CurrentSpooler()->EnumPrinters(found);
    for (const TPrinterEntry& e : found)
      list->push_back({DisplayName(e.Name, e.Port), base::MakeOwned<TPrinterDevice>("", e.Name, e.Port)});
    FPrinters = std::move(list);
  }
  return *FPrinters;
}

void TPrinter::RequireState(bool printing) {
  if (Printing != printing) throw EPrinter(printing ? kPrinterNotPrinting : kPrinterPrinting);
}

void TPrinter::ClosePrinterHandle() {
  if (PrinterHandle) CurrentSpooler()->ClosePrinter(PrinterHandle);
  PrinterHandle = 0;
}

void TPrinter::DeriveCapabilities() {
  Capabilities = 0;
  if (!FDeviceMode) return;
  if (FDeviceMode->dmFields & DM_ORIENTATION) Capabilities |= pcOrientation;
  if (FDeviceMode->dmFields & DM_COPIES) Capabilities |= pcCopies;
  if (FDeviceMode->dmFields & DM_COLLATE) Capabilities |= pcCollation;
}

void TPrinter::UpdateDeviceContext(uint8_t s) {
  if (s == State) return;
  if (s == 0) {
    RequireState(false);
    GetCanvas()->SetHandle(nullptr);
    FDC.reset();
    State = 0;
    return;
  }
  if (s == 1 && State == 2) return;  // a device context serves as an information context
  // The canvas lets go of the handle before the context is destroyed. State drops to 0 before the
  // index is asked for, since that may select the default printer, whose own
  // UpdateDeviceContext(0) then returns at once; a failure below also leaves a consistent "no
  // context".
  GetCanvas()->SetHandle(nullptr);
  FDC.reset();
  State = 0;
  auto& list = GetPrinters();
  int32_t index = GetPrinterIndex();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw EPrinter(kPrinterNotValid);
  TPrinterDevice* d = list[static_cast<size_t>(index)].Device.get();
  FDC = CurrentSpooler()->CreateDC(d->Driver, d->Device, d->Port, FDeviceMode.get(), s == 1);
  if (!FDC) throw EPrinter(kPrinterNotValid);
  GetCanvas()->SetHandle(FDC.get());
  State = s;
}

void TPrinter::SelectPrinter(const std::string& device, const std::string& driver, const std::string& port,
                             TDevMode* block) {
  // Ownership passes here, before the state check, so the block is freed even if that throws. The
  // block already held, as GetSelectedPrinter returns it, is recognised and not taken twice.
  std::unique_ptr<TDevMode> adopted(block != FDeviceMode.get() ? block : nullptr);
  RequireState(false);
  if (block != FDeviceMode.get()) {
    FDeviceMode = std::move(adopted);
    DeriveCapabilities();
  }
  Fonts.clear();
  ClosePrinterHandle();
  UpdateDeviceContext(0);
  auto& list = GetPrinters();
  int32_t index = -1;
  for (size_t i = 0; i < list.size(); ++i) {
    TPrinterDevice* d = list[i].Device.get();
    // An entry listed without a port matches on the device name alone and takes on the caller's
    // port; one with a different port does not match, and a new entry is added.
    if (d->Device == device && (d->Port.empty() || d->Port == port)) {
      d->Port = port;
      index = static_cast<int32_t>(i);
      break;
    }
  }
  if (index < 0) {
    list.push_back({DisplayName(device, port), base::MakeOwned<TPrinterDevice>(driver, device, port)});
    index = static_cast<int32_t>(list.size() - 1);
  }
  PrinterIndex = index;
  PrinterHandle = CurrentSpooler()->OpenPrinter(device);
  if (PrinterHandle) {
    // Reached without a mode when the caller gave no block. If the printer can't supply one
    // either, it stays null and RequireDevMode later throws.
    if (!FDeviceMode) {
      auto mode = std::make_unique<TDevMode>();
      if (CurrentSpooler()->DocumentProperties(PrinterHandle, device, *mode)) FDeviceMode = std::move(mode);
    }
    DeriveCapabilities();
  }
}

void TPrinter::GetSelectedPrinter(std::string& device, std::string& driver, std::string& port, TDevMode*& block) {
  auto& list = GetPrinters();
  int32_t index = GetPrinterIndex();
  if (index < 0 || static_cast<size_t>(index) >= list.size()) throw EPrinter(kPrinterNotValid);
  TPrinterDevice* d = list[static_cast<size_t>(index)].Device.get();
  device = d->Device;
  driver = d->Driver;
  port = d->Port;
  block = FDeviceMode.get();
}

void TPrinter::SetToDefaultPrinter() {
  std::string name;
  TSpoolerError error = TSpoolerError::None;
  if (!CurrentSpooler()->GetDefaultPrinter(name, error)) {
    // This message is kept apart from a listing failure because TPrintDialog::Execute tolerates
    // only the missing default.
    if (error == TSpoolerError::NoDefault) throw EPrinter(kPrinterNoDefault);
    throw base::EOSError("The printers cannot be listed", 0);
  }
  auto& list = GetPrinters();
  for (const TPrinterListEntry& e : list)
    if (SameIgnoringCase(e.Device->Device, name)) {
      // Copies, because SelectPrinter takes references and may change the list entries they would
      // point into.
      std::string device = e.Device->Device, driver = e.Device->Driver, port = e.Device->Port;
      SelectPrinter(device, driver, port, nullptr);
      return;
    }
  throw EPrinter(kPrinterNoDefault);
}

int32_t TPrinter::GetPrinterIndex() {
  if (PrinterIndex == -1) SetToDefaultPrinter();
  return PrinterIndex;
}

void TPrinter::RequireDevMode() {
  RequireState(false);
  // The selected printer's settings: the default printer when none is selected.
  if (PrinterIndex == -1) GetPrinterIndex();
  if (!FDeviceMode) throw EPrinter(kPrinterNotSupported);
}

void TPrinter::SetOrientation(int32_t orientation) {
  RequireDevMode();
  // The context was created from the old mode, so it is dropped and the next use makes one with
  // the new orientation.
  UpdateDeviceContext(0);
  FDeviceMode->dmOrientation = orientation == 0 ? DMORIENT_PORTRAIT : DMORIENT_LANDSCAPE;
}

int32_t TPrinter::GetCopies() {
  RequireDevMode();
  return FDeviceMode->dmCopies;
}

void TPrinter::SetCopies(int32_t copies) {
  RequireDevMode();
  UpdateDeviceContext(0);
  FDeviceMode->dmCopies = static_cast<int16_t>(copies);
}

int32_t TPrinter::PageWidthPixels() {
  UpdateDeviceContext(1);
  return FDC->GetDeviceCaps(PRINTER_HORZRES);
}

int32_t TPrinter::PageHeightPixels() {
  UpdateDeviceContext(1);
  return FDC->GetDeviceCaps(PRINTER_VERTRES);
}

void TPrinter::BeginDocument() {
  RequireState(false);
  UpdateDeviceContext(2);
  GetCanvas()->Refresh();
  GetCanvas()->UpdateFont();
  Printing = true;
  Aborted = false;
  PageNumber = 1;
  // Captures nothing and goes through gPrinter; it answers false, which stops the job, once
  // Aborted is set.
  FDC->SetAbortProc([] {
    // The abort procedure of the process-wide printer.
    if (!gPrinter) return true;
    gPrinter->AbortCheck();
    return !gPrinter->Aborted;
  });
  if (FDC->StartDoc(Title) <= 0 || FDC->StartPage() <= 0) {
    Printing = false;
    PageNumber = 0;
    throw EPrinter(kPrinterNotValid);
  }
}

bool TPrinter::EndDocument() {
  RequireState(true);
  bool ok = FDC->EndPage() > 0;
  // EndDoc runs even when EndPage failed, so the document is still closed, but the result stays
  // false.
  if (!Aborted) ok = FDC->EndDoc() > 0 && ok;
  else ok = false;
  Printing = false;
  Aborted = false;
  PageNumber = 0;
  return ok;
}

void TPrinter::AbortDocument() {
  RequireState(true);
  GetCanvas()->GetHandle()->AbortDoc();
  // Set before EndDocument, which then leaves out EndDoc and clears the flag again.
  Aborted = true;
  EndDocument();
}

TPrinter* GetPrinter() {
  if (!gPrinter) gPrinter = new TPrinter;
  return gPrinter;
}

void PrintersDone() {
  TPrinter* p = gPrinter;
  // Cleared before the printer is freed, so an abort procedure called during disposal finds null
  // and doesn't touch it.
  gPrinter = nullptr;
  base::TObj::Free(p);
}

}  // namespace zel::dialogs
