#include "base/Units.h"

#include "base/SysObj.h"
#include "base/qzExceptions.h"

namespace zel::base {

void InitUnits() {
  ExceptionsInit();
  SysObjInit();
  // The log comes before this; from here on assertions never show a box.
  AssertHookInit();
}

void DoneUnits() { DoneExceptions(); }

}  // namespace zel::base
