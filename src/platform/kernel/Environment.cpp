/*
 * Looks up one environment variable by name, leaving value untouched on failure; a variable set to
 * nothing still succeeds, with an empty value.
 */
#include "platform/kernel/Environment.h"

#include <cstdlib>

namespace zel::platform {

bool GetEnvVar(std::string_view name, std::string& value) {
  if (name.empty() || name.find('=') != std::string_view::npos || name.find('\0') != std::string_view::npos)
    return false;
  const char* v = std::getenv(std::string(name).c_str());
  if (v == nullptr) return false;
  value = v;
  return true;
}

}  // namespace zel::platform
