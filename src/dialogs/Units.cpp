#include "dialogs/Units.h"

#include "app/winApplication.h"
#include "base/kxUTF8.h"
#include "base/qzLog.h"
#include "dialogs/portPrinters.h"
#include "dialogs/winDialogUtils.h"
#include "platform/dialogs/DialogBox.h"

namespace zel::dialogs {
namespace {

// A modal loop keeps the application's posted events and timers going.
bool ApplicationPump() {
  if (!app::WinApplication) return true;
  app::WinApplication->ProcessMessages();
  return !app::WinApplication->Terminated();
}

void LogLine(std::string_view line) { base::GetLog().WriteLine(base::UTF8ToWide(std::string(line))); }

}  // namespace

void InitUnits() {
  DialogUtilsInit();  // the screen metrics
  platform::SetModalPump(&ApplicationPump);
  platform::SetDialogExceptionHandler(&app::HandleApplicationException);
  platform::SetDialogLogSink(&LogLine);
}

void DoneUnits() {
  PrintersDone();  // the process-wide printer
  platform::SetDialogLogSink(nullptr);
  platform::SetDialogExceptionHandler(nullptr);
  platform::SetModalPump(nullptr);
}

}  // namespace zel::dialogs
