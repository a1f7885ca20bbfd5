#pragma once
// The test spooler: printers as a test describes them, and every call of a
// printer context written down as a line.
#include <string>
#include <vector>

#include "platform/print/Spooler.h"

namespace zel::platform {

struct TRecordedPrinter {
  std::string Name;
  std::string Port;
  bool Default = false;
  bool HasDevMode = true;  // DocumentProperties answers
  bool Opens = true;       // OpenPrinter answers
  bool MakesDC = true;     // CreateDC answers
  int32_t PageWidth = 4800;  // portrait, device pixels
  int32_t PageHeight = 6600;
  int32_t Dpi = 600;
};

class TRecordingSpooler : public TSpooler {
 public:
  // Installs itself; the previous spooler returns when it goes.
  TRecordingSpooler();
  ~TRecordingSpooler() override;

  bool EnumPrinters(std::vector<TPrinterEntry>& printers) override;
  bool GetDefaultPrinter(std::string& name, TSpoolerError& error) override;
  uintptr_t OpenPrinter(const std::string& device) override;
  void ClosePrinter(uintptr_t handle) override;
  bool DocumentProperties(uintptr_t handle, const std::string& device, TDevMode& mode) override;
  std::unique_ptr<TPrintDC> CreateDC(const std::string& driver, const std::string& device, const std::string& port,
                                     const TDevMode* mode, bool informationOnly) override;

  const TRecordedPrinter* Find(const std::string& name) const;

  std::vector<TRecordedPrinter> Printers;
  bool FailStretchDIBits = false;
  bool FailStretchBlt = false;
  // "CreateDC Name orientation=1 copies=1", "StartDoc Slideshow", "StartPage",
  // "StretchDIBits x y w h sx sy sw sh", "StretchBlt ...", "EndPage",
  // "EndDoc", "AbortDoc", "Abort" (the abort procedure said stop).
  std::vector<std::string> Calls;
  // The first pixel of each DIB drawn (blue, green, red of its top-left).
  std::vector<uint32_t> TopLeftPixels;
  int OpenHandles = 0;

 private:
  TSpooler* FPrevious;
};

}  // namespace zel::platform
