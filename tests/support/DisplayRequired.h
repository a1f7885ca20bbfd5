#pragma once
// Whether a test of real windows may skip for want of an X display. scripts/test
// runs those tests on an X server it started and sets ZEL_X11_REQUIRED=1: there
// a display that is missing or does not open is a failure, not a skip.
#include <cstdlib>

namespace zel::test {

inline bool DisplayRequired() {
  const char* required = std::getenv("ZEL_X11_REQUIRED");
  return required != nullptr && required[0] == '1';
}

}  // namespace zel::test
