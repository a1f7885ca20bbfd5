#include "base/Units.h"

#include "base/FileAPI.h"
#include "base/FileUtils.h"
#include "base/SysLock.h"
#include "base/SysObj.h"
#include "base/kxAnsiReader.h"
#include "base/kxMonitors.h"
#include "base/kxTextReader.h"
#include "base/qzCharConvert.h"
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
  FileAPIInit();      // the file gate, before any file access
  FileUtilsInit();    // the program's own path
  TextReaderInit();   // the readers chosen by byte-order mark
  CharConvertInit();  // the ANSI code page, from the locale
  AnsiReaderInit();   // the fallback reader, last in the registry
  // The log comes before this; from here on assertions never show a box.
  AssertHookInit();
}

void DoneUnits() {
  MonitorsDone();  // active threads end while everything they use is still there
  CharConvertDone();
  TextReaderDone();
  FileUtilsDone();
  SysLockDone();
  DoneExceptions();
}

}  // namespace zel::base
