#include "support/TestUnits.h"

#include "base/Units.h"
#include "media/Units.h"

namespace zel::test {
void InitUnits() {
  base::InitUnits();
  media::InitUnits();
}
void DoneUnits() {
  media::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
