#pragma once
// Message boxes. The real backend is SDL2's simple message box; tests install a
// handler of their own so nothing is ever shown while they run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zel::platform {

// Flags shaped after the system's message box styles the program uses.
enum : uint32_t {
  MB_OK = 0x0000,
  MB_OKCANCEL = 0x0001,
  MB_YESNO = 0x0004,
  MB_ICONERROR = 0x0010,
  MB_ICONWARNING = 0x0030,
  MB_ICONINFORMATION = 0x0040,
  MB_TASKMODAL = 0x2000,
};
enum : int { IDOK = 1, IDCANCEL = 2, IDYES = 6, IDNO = 7 };

// Texts are UTF-8. Returns the id of the button pressed.
using MessageBoxHandler =
    std::function<int(void* owner, std::string_view text, std::string_view caption, uint32_t flags)>;

int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags);

// Replaces the backend; returns the previous one. An empty handler restores SDL's.
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace zel::platform
