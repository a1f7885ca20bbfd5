#include "support/TestUnits.h"

// The window-system tests start and stop the window system per test.
namespace zel::test {
void InitUnits() {}
void DoneUnits() {}
}  // namespace zel::test
