#pragma once
// The printer dialog, shaped after the system's print dialog: it starts from
// a printer's settings and names and gives the chosen ones back. The real one
// is GTK's printer dialog; tests answer it with a handler. Main thread only.
#include <cstdint>
#include <functional>
#include <string>

#include "platform/print/Spooler.h"
#include "platform/win/WinAPI.h"

namespace zel::platform {

inline constexpr uint32_t PD_ALLPAGES = 0x0;
inline constexpr uint32_t PD_SELECTION = 0x1;
inline constexpr uint32_t PD_PAGENUMS = 0x2;
inline constexpr uint32_t PD_NOSELECTION = 0x4;
inline constexpr uint32_t PD_NOPAGENUMS = 0x8;
inline constexpr uint32_t PD_COLLATE = 0x10;
inline constexpr uint32_t PD_PRINTTOFILE = 0x20;
inline constexpr uint32_t PD_NOWARNING = 0x80;
inline constexpr uint32_t PD_SHOWHELP = 0x800;
inline constexpr uint32_t PD_ENABLEPRINTHOOK = 0x1000;
inline constexpr uint32_t PD_ENABLESETUPHOOK = 0x2000;
inline constexpr uint32_t PD_ENABLEPRINTTEMPLATE = 0x4000;
inline constexpr uint32_t PD_DISABLEPRINTTOFILE = 0x80000;
inline constexpr uint32_t PD_HIDEPRINTTOFILE = 0x100000;

struct TDevNames {
  std::string Driver;
  std::string Device;
  std::string Output;
};

struct TPrintDlg {
  HWND Owner{};
  bool HasDevMode = false;
  TDevMode DevMode;
  bool HasDevNames = false;
  TDevNames DevNames;
  uint32_t Flags = 0;
  int32_t FromPage = 0, ToPage = 0, MinPage = 0, MaxPage = 0;
  int32_t Copies = 1;
  // With the hook flags: where the dialog of this outer size goes (false
  // leaves it where it is).
  std::function<bool(SIZE size, POINT& place)> Place;
};

// True when the user confirmed; the record then holds the choice.
bool PrintDlg(TPrintDlg& dialog);

// Replaces GTK's dialog (an empty handler restores it); returns the previous.
using TPrintDlgHandler = std::function<bool(TPrintDlg& dialog)>;
TPrintDlgHandler SetPrintDlgHandler(TPrintDlgHandler handler);

}  // namespace zel::platform
