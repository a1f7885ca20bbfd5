#include "app/CursorIds.h"

#include "platform/win/WinAPI.h"

namespace zel::app {

using namespace platform;

namespace {
// Index: minus the id. 0 stands for no cursor; the program's own are 106, 107, 135.
constexpr uintptr_t kCursors[24] = {
    IDC_ARROW,    0,           IDC_ARROW,      IDC_CROSS,   IDC_IBEAM, IDC_SIZEALL,
    IDC_SIZENESW, IDC_SIZENS,  IDC_SIZENWSE,   IDC_SIZEWE,  IDC_UPARROW, IDC_WAIT,
    IDC_ARROW,    IDC_ARROW,   107,            135,         IDC_ARROW, IDC_ARROW,
    IDC_NO,       IDC_APPSTARTING, IDC_HELP,   IDC_HAND,    IDC_SIZEALL, 106,
};
}  // namespace

HCURSOR LoadCursorById(int32_t id) {
  if (id < -23 || id > 0) id = 0;
  uintptr_t c = kCursors[-id];
  return c ? LoadCursor(c) : HCURSOR{};
}

void SetCursorById(int32_t id) { SetCursor(LoadCursorById(id)); }

}  // namespace zel::app
