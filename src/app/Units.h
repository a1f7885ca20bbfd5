#pragma once
// Start-up and shutdown of the application framework, in one explicit order,
// after the runtime library's (base::InitUnits) and before anything above it.
#include "platform/win/WinAPI.h"

namespace zel::app {

// Starts the window system on the calling thread (its main thread) with the
// given backend; false when it cannot start (no display for SDL).
bool InitUnits(platform::TWindowBackend backend);
void DoneUnits();  // the reverse order

}  // namespace zel::app
