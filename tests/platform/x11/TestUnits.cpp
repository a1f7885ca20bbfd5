#include "support/TestUnits.h"

// The real-window tests start the SDL window system themselves.
namespace zel::test {
void InitUnits() {}
void DoneUnits() {}
}  // namespace zel::test
