/*
 * Passes the tests' InitUnits and DoneUnits on to base; the qualified names keep them from calling
 * themselves.
 */
#include "support/TestUnits.h"

#include "base/Units.h"

namespace zel::test {
void InitUnits() { base::InitUnits(); }
void DoneUnits() { base::DoneUnits(); }
}  // namespace zel::test
