#include "support/TestUnits.h"

#include "base/Units.h"
#include "imaging/Units.h"
#include "media/Units.h"

namespace zel::test {
void InitUnits() {
  base::InitUnits();
  imaging::InitUnits();
  media::InitUnits();
}
void DoneUnits() {
  media::DoneUnits();
  imaging::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
