#include "base/Units.h"

#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzSysInfo.h"
#include "base/qzTimeUtils.h"

namespace zel::base {

void InitUnits() {
  ExceptionsInit();
  // SysLockInit (the start tick and the lock pool) goes here, before SysObjInit.
  SysObjInit();
  WinAPIInit();
  SysInfoInit();
  OSCodeInit();
  TimeUtilsInit();    // the tick start
  StringUtilsInit();  // reads the OS code
  // The log comes before this; from here on assertions never show a box.
  AssertHookInit();
}

void DoneUnits() { DoneExceptions(); }

}  // namespace zel::base
