#pragma once
// The main form's entry points to the player's dialogs and the picture source
// of the print dialog: the frame the engine rendered, or the slide's main
// picture through the show's file accessor.
#include <cstdint>
#include <string>

#include "app/FastDIB.h"
#include "base/Streams.h"
#include "imaging/kxImage.h"
#include "player/ui/ZelDialogs.h"

namespace zel::app {
class TKxForm;
}

namespace zel::player {

class TZelShowLocator;

class TCallBackClass : public base::TObj {
 public:
  TCallBackClass(TZelShowLocator* locator, imaging::TImage* frame, int32_t slideIndex)
      : Locator(locator), Frame(frame), SlideIndex(slideIndex) {}

  // Mode 0: the main picture into the DIB; 1: the frame into the DIB; 2: the
  // main picture's file into the stream: a JPEG as it is, anything else as
  // a BMP of its full-size picture, the name then ending in ".bmp". The
  // slide's main picture is the "picture" key of its section.
  bool GetPicture(int32_t mode, int32_t& slide, std::u16string& name, base::TStream* stream, app::TFastDIB* dib);

  TZelShowLocator* Locator;  // not owned
  imaging::TImage* Frame;    // not owned; nil when none
  int32_t SlideIndex;        // -1 when none
};

// The window dialogs of a form are owned by: its own while it is visible,
// else the application's.
HWND DialogOwnerOf(app::TKxForm* form);
// True when access is granted.
bool AskShowAccess(app::TKxForm* form, TZelShowLocator* locator);
// The print dialog over the current show with that frame and slide.
void ShowPrintDialogFor(app::TKxForm* form, imaging::TImage* frame, int32_t slideIndex);

}  // namespace zel::player
