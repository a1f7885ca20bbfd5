#pragma once
// The process environment (names and values are UTF-8).
#include <string>
#include <string_view>

namespace zel::platform {

// False when the variable is not set.
bool GetEnvVar(std::string_view name, std::string& value);

}  // namespace zel::platform
