#pragma once
// The printer's canvas and font: what the printer object keeps of its device
// context.
#include <cstdint>

#include "base/SysObj.h"
#include "platform/print/Spooler.h"

namespace zel::dialogs {

class TFont : public base::TObj {
 public:
  TFont();
  int32_t PixelsPerInch;  // the screen's at the unit's start
  int32_t Size = 9;
};

class TCanvas : public base::TObj {
 public:
  TCanvas();
  void Dispose() override;
  virtual void SetHandle(platform::TPrintDC* dc) = 0;
  virtual platform::TPrintDC* GetHandle() = 0;
  virtual void Refresh() = 0;
  TFont* Font = nullptr;  // made and freed with the canvas
};

// The screen's pixels per inch that fonts start with.
void GraphicsInit();

}  // namespace zel::dialogs
