#include "app/Units.h"

#include "app/kxFrameControls.h"
#include "app/kxFrameForms.h"
#include "app/kxTimer2.h"
#include "app/qzScreen.h"
#include "app/winAppEventList.h"
#include "app/winApplication.h"
#include "app/winCPUInfo.h"
#include "app/winForms.h"
#include "app/winHooks.h"
#include "app/winInput.h"
#include "app/winSessionInformation.h"
#include "app/winWndAPI.h"

namespace zel::app {

bool InitUnits(platform::TWindowBackend backend) {
  if (!platform::StartWindowSystem(backend)) return false;
  WndAPIInit();
  HooksInit();         // the private message ids count from here
  AppEventListInit();  // 5121: events to the main thread
  ApplicationInit();   // the timer factory
  InputInit();         // the registered wheel message
  FormsInit();         // 5122: a form's release; "TaskbarButtonCreated"
  InitMultiMonitor();
  SessionInit();
  InitCPUInfo();
  FrameControlsInit();  // the deferred frees
  FrameFormsInit();     // the form hooks' defaults
  return true;
}

void DoneUnits() {
  SessionDone();
  FrameFormsDone();
  FrameControlsDone();  // the refresh notifiers stop before the multi-timer goes
  MultiTimerDone();
  ApplicationDone();  // frees the application
  FormsDone();
  DoneScreen();
  HooksDone();
  platform::StopWindowSystem();
}

}  // namespace zel::app
