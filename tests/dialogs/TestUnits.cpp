#include "support/TestUnits.h"

#include "app/Units.h"
#include "base/Units.h"
#include "dialogs/Units.h"
#include "imaging/Units.h"
#include "player/Units.h"

namespace zel::test {
void InitUnits() {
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
