#pragma once
// Debugger output and thread identity on Linux: there is no debugger channel,
// so debugger output goes to standard error.
#include <cstdint>
#include <string_view>

namespace zel::platform {

// Writes UTF-8 text to the debugger output (standard error), whole, at once.
void OutputDebugText(std::string_view utf8);

// The kernel's id of the calling thread.
uint32_t CurrentThreadId();

// Where the address lies: the module's file name and the address relative to
// its base. False when no loaded module holds it.
bool ModuleOfAddress(const void* address, std::string& fileName, uintptr_t& relative);

// The program's own file (from /proc/self/exe).
std::string_view ProgramFileName();

}  // namespace zel::platform
