#include "support/TestFonts.h"
#include "support/TestUnits.h"

#include "base/Units.h"
#include "dialogs/Units.h"
#include "imaging/Units.h"
#include "player/Units.h"

// The window system (SDL on X) and the framework start in each test.
namespace zel::test {
void InitUnits() {
  PinTestFonts();  // before any unit matches a font
  base::InitUnits();
  imaging::InitUnits();
  player::InitUnits();
  dialogs::InitUnits();
}
void DoneUnits() {
  dialogs::DoneUnits();
  player::DoneUnits();
  imaging::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
