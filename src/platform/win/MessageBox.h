#pragma once
// Message boxes. The real backend is SDL2's simple message box (owned by the
// owner's window when it has one); on the null window backend they are
// recorded instead. Tests install a handler of their own so nothing is ever
// shown while they run.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>

namespace zel::platform {

// Flags shaped after the system's message box styles the program uses.
inline constexpr uint32_t MB_OK = 0x0000;
inline constexpr uint32_t MB_OKCANCEL = 0x0001;
inline constexpr uint32_t MB_ABORTRETRYIGNORE = 0x0002;
inline constexpr uint32_t MB_YESNOCANCEL = 0x0003;
inline constexpr uint32_t MB_YESNO = 0x0004;
inline constexpr uint32_t MB_RETRYCANCEL = 0x0005;
inline constexpr uint32_t MB_ICONERROR = 0x0010;
inline constexpr uint32_t MB_ICONQUESTION = 0x0020;
inline constexpr uint32_t MB_ICONWARNING = 0x0030;
inline constexpr uint32_t MB_ICONINFORMATION = 0x0040;
inline constexpr uint32_t MB_SYSTEMMODAL = 0x1000;
inline constexpr uint32_t MB_TASKMODAL = 0x2000;
inline constexpr uint32_t MB_SETFOREGROUND = 0x10000;
inline constexpr uint32_t MB_TOPMOST = 0x40000;
inline constexpr int IDOK = 1;
inline constexpr int IDCANCEL = 2;
inline constexpr int IDABORT = 3;
inline constexpr int IDRETRY = 4;
inline constexpr int IDIGNORE = 5;
inline constexpr int IDYES = 6;
inline constexpr int IDNO = 7;

// Texts are UTF-8. The owner is a window handle (as a pointer) or null.
// Returns the id of the button pressed.
using MessageBoxHandler =
    std::function<int(void* owner, std::string_view text, std::string_view caption, uint32_t flags)>;

int ShowMessageBox(void* owner, std::string_view text, std::string_view caption, uint32_t flags);

// Replaces the backend; returns the previous one. An empty handler restores the
// window system's own (SDL's box, or the null backend's record).
MessageBoxHandler SetMessageBoxHandler(MessageBoxHandler handler);

}  // namespace zel::platform
