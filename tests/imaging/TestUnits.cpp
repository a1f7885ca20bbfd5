/*
 * Starts the base units before imaging and stops them in reverse order.
 */
#include "support/TestUnits.h"

#include "base/Units.h"
#include "imaging/Units.h"

namespace zel::test {
void InitUnits() {
  base::InitUnits();
  imaging::InitUnits();
}
void DoneUnits() {
  imaging::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
