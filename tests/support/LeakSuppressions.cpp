// fontconfig keeps its configuration's allocations behind encoded offsets,
// which the leak checker cannot follow: its reports are not ours.
#include "support/TestFonts.h"

extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

namespace zel::test {
void KeepLeakSuppressions() {}
}  // namespace zel::test
