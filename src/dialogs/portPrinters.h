#pragma once
// The process-wide printer: the list of printers, the selected one with its
// settings (its device mode), its device context and the state of one
// document. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "dialogs/portGraphics.h"
#include "platform/print/Spooler.h"

namespace zel::dialogs {

class EPrinter : public base::Exception {
 public:
  using Exception::Exception;
};

inline constexpr char kPrinterNotPrinting[] = "Printer is not currently printing";
inline constexpr char kPrinterPrinting[] = "Printing in progress";
inline constexpr char kPrinterNotValid[] = "Printer selected is not valid";
inline constexpr char kPrinterNotSupported[] = "Operation not supported on selected printer";
inline constexpr char kPrinterNoDefault[] = "There is no default printer currently selected";
inline constexpr char kPrinterOnPort[] = "%s on %s";

class TPrinter;

class TPrinterCanvas : public TCanvas {
 public:
  explicit TPrinterCanvas(TPrinter* printer) : Printer(printer) {}
  void SetHandle(platform::TPrintDC* dc) override { Handle = dc; }
  // Brings the printer to at least its information context first.
  platform::TPrintDC* GetHandle() override;
  void Refresh() override {}
  // The printer's pixels per inch when they differ; the size stays.
  void UpdateFont();

  TPrinter* Printer;
  platform::TPrintDC* Handle = nullptr;
};

class TPrinterDevice : public base::TObj {
 public:
  TPrinterDevice(std::string driver, std::string device, std::string port)
      : Driver(std::move(driver)), Device(std::move(device)), Port(std::move(port)) {}
  std::string Driver, Device, Port;
};

struct TPrinterListEntry {
  std::string Name;  // the display name
  base::TOwned<TPrinterDevice> Device;
};

enum : uint8_t { pcCopies = 1, pcOrientation = 2, pcCollation = 4 };

class TPrinter : public base::TObj {
 public:
  TPrinter();
  // Ends an open document, then drops everything.
  void Dispose() override;

  virtual void AbortCheck();

  // Selects a printer; a block that differs from the one held is adopted
  // (the printer frees it). Without a block the printer's own settings are
  // asked for.
  void SelectPrinter(const std::string& device, const std::string& driver, const std::string& port,
                     platform::TDevMode* block);
  // The selection, the block not copied (nil without one).
  void GetSelectedPrinter(std::string& device, std::string& driver, std::string& port, platform::TDevMode*& block);
  // 0 portrait, 1 landscape.
  void SetOrientation(int32_t orientation);
  int32_t GetCopies();
  void SetCopies(int32_t copies);
  int32_t PageWidthPixels();
  int32_t PageHeightPixels();
  void BeginDocument();
  // False when the document did not reach the printer.
  bool EndDocument();
  void AbortDocument();
  // Selects the default printer first when none is selected.
  int32_t GetPrinterIndex();
  // Built on first use.
  std::vector<TPrinterListEntry>& GetPrinters();
  TPrinterCanvas* GetCanvas();

  void UpdateDeviceContext(uint8_t state);
  void RequireState(bool printing);

  std::vector<std::string> Fonts;
  int32_t PageNumber = 0;
  int32_t PrinterIndex = -1;
  std::string Title;
  bool Printing = false;
  bool Aborted = false;
  uint8_t Capabilities = 0;
  std::function<void(TPrinter* sender)> OnAbortCheck;
  uint8_t State = 0;  // 0 no context, 1 information context, 2 device context
  platform::TPrintDC* DC() const { return FDC.get(); }
  platform::TDevMode* DevMode() const { return FDeviceMode.get(); }
  uintptr_t PrinterHandle = 0;

 private:
  void SetToDefaultPrinter();
  void DeriveCapabilities();
  void ClosePrinterHandle();
  void RequireDevMode();

  TPrinterCanvas* FCanvas = nullptr;
  std::unique_ptr<std::vector<TPrinterListEntry>> FPrinters;
  std::unique_ptr<platform::TPrintDC> FDC;
  std::unique_ptr<platform::TDevMode> FDeviceMode;
};

// The process-wide printer, made on first use.
TPrinter* GetPrinter();
void PrintersDone();

}  // namespace zel::dialogs
