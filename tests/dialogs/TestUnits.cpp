/*
 * Starts the units the tests need, base first and dialogs last, on the window backend Null with
 * the test fonts pinned beforehand, and stops them in the reverse order.
 */
#include "support/TestFonts.h"
#include "support/TestUnits.h"

#include "app/Units.h"
#include "base/Units.h"
#include "dialogs/Units.h"
#include "imaging/Units.h"
#include "player/Units.h"

namespace zel::test {
void InitUnits() {
  PinTestFonts();  // before any unit matches a font
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  player::InitUnits();
  dialogs::InitUnits();
}
void DoneUnits() {
  dialogs::DoneUnits();
  player::DoneUnits();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
