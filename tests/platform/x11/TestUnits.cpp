#include "support/TestUnits.h"

#include "base/Units.h"

// The runtime library starts once; the real-window tests start the SDL window
// system (and the framework on it) themselves.
namespace zel::test {
void InitUnits() { base::InitUnits(); }
void DoneUnits() { base::DoneUnits(); }
}  // namespace zel::test
