#include "support/TestFonts.h"
#include "support/TestUnits.h"

#include "app/Units.h"
#include "base/Units.h"

namespace zel::test {
void InitUnits() {
  PinTestFonts();  // before any unit matches a font
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
}
void DoneUnits() {
  app::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
