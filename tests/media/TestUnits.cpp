/*
 * Starts the library's units for the tests, with the null window backend for the app unit, and
 * stops them in exactly the reverse order.
 */
#include "support/TestFonts.h"
#include "support/TestUnits.h"

#include "app/Units.h"
#include "base/Units.h"
#include "imaging/Units.h"
#include "media/Units.h"

namespace zel::test {
void InitUnits() {
  PinTestFonts();  // before any unit matches a font
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  media::InitUnits();
}
void DoneUnits() {
  media::DoneUnits();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
