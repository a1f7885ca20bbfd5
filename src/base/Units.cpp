#include "base/Units.h"

#include "base/FileAPI.h"
#include "base/FileUtils.h"
#include "base/SysLock.h"
#include "base/SysObj.h"
#include "base/kxAnsiReader.h"
#include "base/kxMonitors.h"
#include "base/kxTextReader.h"
#include "base/qzCharConvert.h"
#include "base/qzCommandLine.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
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
  CommandLineInit();  // the captured arguments, before anything reads a switch
  TextReaderInit();   // the readers chosen by byte-order mark
  CharConvertInit();  // the ANSI code page, from the locale
  AnsiReaderInit();   // the fallback reader, last in the registry
  LogInit();          // the start time, a discarding log, the threads' log lines
  // From here on assertions never show a box.
  AssertHookInit();
}

void DoneUnits() {
  MonitorsDone();  // active threads end while everything they use is still there
  // Threads read the code page, the readers, the paths, the switches and the
  // log: nothing of it goes before they have ended. When they did not end in
  // time, all of it stays, since the process is ending anyway.
  if (!SysLockDone()) return;
  CharConvertDone();
  TextReaderDone();
  FileUtilsDone();
  CommandLineDone();
  LogDone();
  DoneExceptions();
}

}  // namespace zel::base
