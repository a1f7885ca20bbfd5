#pragma once
// The printers and printer device contexts, shaped after the system's spooler
// and its printing calls. The real backend is GTK's print support (the
// printers of its backends: CUPS queues and "Print to File"); tests use the
// recording spooler. Main thread only.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

// Device-mode fields.
inline constexpr uint32_t DM_ORIENTATION = 0x00000001;
inline constexpr uint32_t DM_COPIES = 0x00000100;
inline constexpr uint32_t DM_COLLATE = 0x00008000;
inline constexpr int16_t DMORIENT_PORTRAIT = 1;
inline constexpr int16_t DMORIENT_LANDSCAPE = 2;
inline constexpr int16_t DMCOLLATE_FALSE = 0;
inline constexpr int16_t DMCOLLATE_TRUE = 1;

// Printer device capabilities (GetDeviceCaps).
inline constexpr int PRINTER_HORZRES = 8;
inline constexpr int PRINTER_VERTRES = 10;
inline constexpr int PRINTER_LOGPIXELSX = 88;
inline constexpr int PRINTER_LOGPIXELSY = 90;

// A printer's settings: the fields the program changes, and the rest of what
// the printer's backend keeps (GTK's print settings) as key and value texts.
struct TDevMode {
  std::string DeviceName;
  uint32_t dmFields = 0;
  int16_t dmOrientation = DMORIENT_PORTRAIT;
  int16_t dmCopies = 1;
  int16_t dmCollate = DMCOLLATE_FALSE;
  std::vector<std::pair<std::string, std::string>> Settings;
  const std::string* Setting(const std::string& key) const;
  void SetSetting(const std::string& key, const std::string& value);
};

struct TPrinterEntry {
  std::string Name;  // UTF-8
  std::string Port;  // empty when the printer has none
};

// The pixels of a device-independent bitmap as a printer draws them.
struct TDibSource {
  int32_t Width = 0;
  int32_t Height = 0;
  int32_t BitCount = 24;          // 24 (blue, green, red) or 32 (blue, green, red, alpha)
  const uint8_t* Bits = nullptr;  // the first row in memory
  int32_t BytesPerRow = 0;
  bool BottomUp = true;  // memory starts with the bottom row
};

// A printer device context: the page in device pixels and one document.
class TPrintDC {
 public:
  virtual ~TPrintDC() = default;
  virtual int GetDeviceCaps(int index) = 0;
  // Called while a document is printed; false aborts it.
  virtual void SetAbortProc(std::function<bool()> proc) = 0;
  // > 0 on success.
  virtual int StartDoc(const std::string& name) = 0;
  virtual int StartPage() = 0;
  virtual int EndPage() = 0;
  virtual int EndDoc() = 0;
  virtual int AbortDoc() = 0;
  // The source rectangle of the DIB into the destination rectangle; the rows
  // drawn, 0 on failure.
  virtual int StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                            int32_t sh, const TDibSource& dib) = 0;
  // The same through a memory context; false on failure.
  virtual bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw,
                          int32_t sh, const TDibSource& dib) = 0;
};

enum class TSpoolerError { None, NoDefault, Failed };

class TSpooler {
 public:
  virtual ~TSpooler() = default;
  virtual bool EnumPrinters(std::vector<TPrinterEntry>& printers) = 0;
  // False with NoDefault when no printer is the default one.
  virtual bool GetDefaultPrinter(std::string& name, TSpoolerError& error) = 0;
  // A handle (not 0) for a printer the spooler knows.
  virtual uintptr_t OpenPrinter(const std::string& device) = 0;
  virtual void ClosePrinter(uintptr_t handle) = 0;
  // The printer's default settings; false when it has none to give.
  virtual bool DocumentProperties(uintptr_t handle, const std::string& device, TDevMode& mode) = 0;
  // A device context (information only: no document) or nullptr.
  virtual std::unique_ptr<TPrintDC> CreateDC(const std::string& driver, const std::string& device,
                                             const std::string& port, const TDevMode* mode, bool informationOnly) = 0;
};

// The spooler in use (GTK's unless replaced); returns the previous one.
TSpooler* CurrentSpooler();
TSpooler* SetSpooler(TSpooler* spooler);
TSpooler* GtkSpooler();

}  // namespace zel::platform
