#include "base/Units.h"

#include "base/SysLock.h"
#include "base/SysObj.h"
#include "base/kxMonitors.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzSysInfo.h"
#include "base/qzTimeUtils.h"

namespace zel::base {

void InitUnits() {
  ExceptionsInit();
  SysLockInit();
  SysObjInit();
  WinAPIInit();
  SysInfoInit();
  OSCodeInit();
  TimeUtilsInit();    // the tick start
  StringUtilsInit();  // reads the OS code
  // The log comes before this; from here on assertions never show a box.
  AssertHookInit();
}

void DoneUnits() {
  MonitorsDone();
  SysLockDone();
  DoneExceptions();
}

}  // namespace zel::base
