#pragma once
// The framework's small cursor ids: 0 the default, negative ids the standard
// shapes; forms and controls name their cursor by them.
#include <cstdint>

#include "platform/win/WinTypes.h"

namespace zel::app {

// Ids outside -23..0 count as 0; -1 hides the pointer.
platform::HCURSOR LoadCursorById(int32_t id);
// Makes that cursor the current one.
void SetCursorById(int32_t id);

}  // namespace zel::app
