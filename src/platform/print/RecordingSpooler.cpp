/*
 * Answers the spooler interface from a list of described printers and prints nothing. A lookup by
 * name decides whether a printer opens, has settings or yields a context; the context then writes
 * its calls into the Calls list of the spooler that made it. Drawing also notes the bitmap's first
 * pixel, unless the matching failure switch is set. Contexts keep a plain pointer to their
 * spooler, so the spooler must outlive them.
 */
#include "platform/print/RecordingSpooler.h"

#include <algorithm>

namespace zel::platform {
namespace {

std::string Rect8(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh) {
  std::string s;
  for (int32_t v : {x, y, w, h, sx, sy, sw, sh}) s += " " + std::to_string(v);
  return s;
}

// Finds the top row as a viewer sees it: bottom-up with 3 rows of 12 bytes it starts at byte 24.
// The result has blue in the low byte and ignores the source rectangle; a bitmap without pixels
// gives 0, the same as black.
uint32_t TopLeft(const TDibSource& d) {
  if (!d.Bits || d.Width <= 0 || d.Height <= 0) return 0;
  const uint8_t* row = d.BottomUp ? d.Bits + static_cast<size_t>(d.Height - 1) * d.BytesPerRow : d.Bits;
  return row[0] | (static_cast<uint32_t>(row[1]) << 8) | (static_cast<uint32_t>(row[2]) << 16);
}

// Holds its own copy of the printer, so later changes to the Printers list do not affect an
// existing context.
class TRecordingDC : public TPrintDC {
 public:
  TRecordingDC(TRecordingSpooler* owner, const TRecordedPrinter& p, bool landscape)
      : FOwner(owner), FPrinter(p), FLandscape(landscape) {}

  // Landscape swaps the sides: a 4800 by 6600 page reports 6600 by 4800.
  int GetDeviceCaps(int index) override {
    switch (index) {
      case PRINTER_HORZRES: return FLandscape ? FPrinter.PageHeight : FPrinter.PageWidth;
      case PRINTER_VERTRES: return FLandscape ? FPrinter.PageWidth : FPrinter.PageHeight;
      case PRINTER_LOGPIXELSX:
      case PRINTER_LOGPIXELSY: return FPrinter.Dpi;
      default: return 0;
    }
  }
  void SetAbortProc(std::function<bool()> proc) override { FAbort = std::move(proc); }
  int StartDoc(const std::string& name) override { return Log("StartDoc " + name), 1; }
  int StartPage() override { return Log("StartPage"), 1; }
  int EndPage() override {
    // The abort procedure is asked at the end of each page. A refusal is logged before "EndPage",
    // and the call still reports success.
    if (FAbort && !FAbort()) Log("Abort");
    return Log("EndPage"), 1;
  }
  int EndDoc() override { return Log("EndDoc"), 1; }
  int AbortDoc() override { return Log("AbortDoc"), 1; }
  int StretchDIBits(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                    const TDibSource& dib) override {
    Log("StretchDIBits" + Rect8(x, y, w, h, sx, sy, sw, sh));
    // The call is logged before the switch is looked at, so a failed draw shows in Calls but adds
    // no pixel.
    if (FOwner->FailStretchDIBits) return 0;
    FOwner->TopLeftPixels.push_back(TopLeft(dib));
    return sh;
  }
  bool StretchBlt(int32_t x, int32_t y, int32_t w, int32_t h, int32_t sx, int32_t sy, int32_t sw, int32_t sh,
                  const TDibSource& dib) override {
    Log("StretchBlt" + Rect8(x, y, w, h, sx, sy, sw, sh));
    // Has a switch separate from StretchDIBits, so one way of drawing can fail while the other
    // works.
    if (FOwner->FailStretchBlt) return false;
    FOwner->TopLeftPixels.push_back(TopLeft(dib));
    return true;
  }

 private:
  void Log(const std::string& line) { FOwner->Calls.push_back(line); }
  TRecordingSpooler* FOwner;
  TRecordedPrinter FPrinter;
  bool FLandscape;
  std::function<bool()> FAbort;
};

}  // namespace

// Several of these must be destroyed in reverse order of creation, since each puts back the
// spooler it found.
TRecordingSpooler::TRecordingSpooler() : FPrevious(SetSpooler(this)) {}
TRecordingSpooler::~TRecordingSpooler() { SetSpooler(FPrevious); }

// The pointer is valid only until Printers changes. Of equal names the first wins.
const TRecordedPrinter* TRecordingSpooler::Find(const std::string& name) const {
  for (const TRecordedPrinter& p : Printers)
    if (p.Name == name) return &p;
  return nullptr;
}

bool TRecordingSpooler::EnumPrinters(std::vector<TPrinterEntry>& printers) {
  printers.clear();
  for (const TRecordedPrinter& p : Printers) printers.push_back({p.Name, p.Port});
  return true;
}

bool TRecordingSpooler::GetDefaultPrinter(std::string& name, TSpoolerError& error) {
  for (const TRecordedPrinter& p : Printers)
    if (p.Default) {
      name = p.Name;
      error = TSpoolerError::None;
      return true;
    }
  error = TSpoolerError::NoDefault;
  return false;
}

uintptr_t TRecordingSpooler::OpenPrinter(const std::string& device) {
  const TRecordedPrinter* p = Find(device);
  if (!p || !p->Opens) return 0;
  ++OpenHandles;
  // The position plus one keeps 0 for failure: the first printer gets handle 1.
  return static_cast<uintptr_t>(p - Printers.data()) + 1;
}

void TRecordingSpooler::ClosePrinter(uintptr_t handle) {
  // Handle 0 comes from a failed open, which was not counted, so it must not lower the count
  // either.
  if (handle) --OpenHandles;
}

bool TRecordingSpooler::DocumentProperties(uintptr_t, const std::string& device, TDevMode& mode) {
  const TRecordedPrinter* p = Find(device);
  if (!p || !p->HasDevMode) return false;
  // Starts from a fresh mode, so nothing of the caller's old settings survives: portrait, one
  // copy, not collated.
  mode = TDevMode{};
  mode.DeviceName = device;
  mode.dmFields = DM_ORIENTATION | DM_COPIES | DM_COLLATE;
  return true;
}

std::unique_ptr<TPrintDC> TRecordingSpooler::CreateDC(const std::string&, const std::string& device,
                                                      const std::string&, const TDevMode* mode, bool informationOnly) {
  const TRecordedPrinter* p = Find(device);
  if (!p || !p->MakesDC) return nullptr;
  // Landscape needs both the DM_ORIENTATION bit and the value; the line logged below shows the raw
  // value whatever the bit says, and 0 when there is no mode.
  bool landscape = mode && (mode->dmFields & DM_ORIENTATION) && mode->dmOrientation == DMORIENT_LANDSCAPE;
  Calls.push_back(std::string(informationOnly ? "CreateIC " : "CreateDC ") + device + " orientation=" +
                  std::to_string(mode ? mode->dmOrientation : 0) + " copies=" + std::to_string(mode ? mode->dmCopies : 0));
  return std::make_unique<TRecordingDC>(this, *p, landscape);
}

}  // namespace zel::platform
