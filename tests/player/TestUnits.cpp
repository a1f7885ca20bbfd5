#include "support/TestFonts.h"
#include "support/TestUnits.h"

#include "base/Units.h"
#include "imaging/Units.h"
#include "media/Units.h"
#include "player/Units.h"
#include "render/Units.h"

namespace zel::test {
void InitUnits() {
  PinTestFonts();  // before any unit matches a font
  base::InitUnits();
  imaging::InitUnits();
  render::InitUnits();  // the locks of device objects: transitions' effecters
  media::InitUnits();
  player::InitUnits();
}
void DoneUnits() {
  player::DoneUnits();
  media::DoneUnits();
  render::DoneUnits();
  imaging::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
