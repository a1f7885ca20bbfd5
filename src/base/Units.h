#pragma once
// Start-up and shutdown of the runtime library, in one explicit order.
// main() (and the test main) calls InitUnits before anything else of the
// subsystem and DoneUnits last; later units add their steps here, in place.
namespace zel::base {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::base
