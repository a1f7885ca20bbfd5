/*
 * Pins the test fonts before the tests run; nothing is undone afterwards.
 */
#include "support/TestFonts.h"
#include "support/TestUnits.h"

namespace zel::test {
void InitUnits() { PinTestFonts(); }
void DoneUnits() {}
}  // namespace zel::test
