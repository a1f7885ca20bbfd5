#pragma once
// The process's scheduling priority, in the classes the program asks for.
// Raising it may be refused (it needs privileges on Linux); callers go on.
#include <cstdint>
#include <functional>

namespace zel::platform {

enum : uint32_t { NORMAL_PRIORITY_CLASS = 0x20, HIGH_PRIORITY_CLASS = 0x80 };

// True when the system took the class.
bool SetProcessPriorityClass(uint32_t priorityClass);

// Replaces the backend (tests record instead of changing the process);
// returns the previous one. An empty handler restores the system's.
using PriorityClassHandler = std::function<bool(uint32_t priorityClass)>;
PriorityClassHandler SetPriorityClassHandler(PriorityClassHandler handler);

}  // namespace zel::platform
