#include "support/TestUnits.h"

#include "base/Units.h"
#include "player/Units.h"

namespace zel::test {
void InitUnits() {
  base::InitUnits();
  player::InitUnits();
}
void DoneUnits() {
  player::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
