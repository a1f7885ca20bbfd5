#pragma once
// The system's random source.
#include <cstddef>

namespace zel::platform {

// Fills the buffer with random bytes from the kernel; false when the source fails.
bool SystemRandomBytes(void* buffer, size_t count);

}  // namespace zel::platform
