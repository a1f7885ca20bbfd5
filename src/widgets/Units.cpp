#include "widgets/Units.h"

#include "app/kxFrameControls.h"
#include "widgets/kxFrameCaption.h"
#include "widgets/kxFramePanels.h"
#include "widgets/kxStdFrameControls.h"
#include "widgets/winFrameControls.h"
#include "widgets/winFrameForms.h"
#include "widgets/winFrames.h"
#include "widgets/winMouseCursor.h"
#include "widgets/winThemes2.h"

namespace zel::widgets {

void InitUnits() {
  MouseCursorInit();       // the two cursor hooks of the frame base
  WinFrameControlsInit();  // the focus helper hook, then the control styles
  FramePanelsInit();       // the panel and image hooks
  FrameCaptionInit();      // the ellipsis and the caption hook
  StdFrameControlsInit();  // the six asserting defaults
  WinFrameFormsInit();     // the frame-form hooks and the three form styles
}

void DoneUnits() {
  app::FlushDeferredFrees();
  WinFrameFormsDone();
  WinFrameControlsDone();
  ThemesDone();
  WinDeviceDone();
  MouseCursorDone();
}

}  // namespace zel::widgets
