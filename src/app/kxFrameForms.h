#pragma once
// Frame forms: the abstract top-level window of the frame system. A frame
// form ties a root control to a window the widget toolkit's frame host
// provides and closes itself in order when the application's loop ends. The
// unit also keeps the toolkit's form hooks and form styles. The player
// creates no frame forms. Main thread only.
#include <cstdint>
#include <string>

#include "app/kxFrameControls.h"
#include "base/qzTypes.h"

namespace zel::imaging {
class TImage;
class TSysBitmap;
}  // namespace zel::imaging

namespace zel::app {

// Base of form-style descriptors.
class TFormStyle : public base::TObj {};

// What may veto or change a frame form's close action.
class TFrameFormOwner : public base::TObj {
 public:
  // The action on entry is the form's; the owner may change it.
  virtual void CloseQuery(int32_t& action) { (void)action; }
  bool Destroying = false;
};

class TFrameForm : public TEventHandler {
 public:
  // A nil root control fails an assertion; registers for the application's
  // loop-ended event.
  explicit TFrameForm(TFrameControl* root);
  // Unregisters, frees the owner object unless it is being destroyed itself.
  void Dispose() override;

  virtual void SetOwnerObject(TFrameFormOwner* owner);
  virtual bool IsVisible() = 0;
  virtual void SetVisible(bool visible) = 0;
  virtual void GetCaption(std::u16string& text) = 0;
  virtual void SetCaption(const std::u16string& text) = 0;
  // 0 normal, 1 minimized, 2 maximized.
  virtual uint8_t GetWindowState() = 0;
  virtual void SetWindowState(uint8_t state) = 0;
  virtual void GetBounds(base::TRect& rect) = 0;
  virtual void SetBounds(const base::TRect& rect) = 0;
  virtual void Close() = 0;
  // A copy of the form's pixels from (x, y) into the bitmap; false here.
  virtual bool Snapshot(imaging::TSysBitmap* bitmap, int32_t x, int32_t y);

  // 1 (hide) when not visible, else 2 (free) unless the owner object changes it.
  int32_t CloseQuery();
  // After the message loop: 0 nothing, 1 hide, 2 free, 3 minimize.
  void HandleAppClosing(base::TObj* sender, int32_t eventId, void* data);

  TFrameControl* RootControl() const { return FRootControl; }
  TFrameFormOwner* OwnerObject() const { return FOwner; }
  bool Closing() const { return FClosing; }

 protected:
  TFrameControl* FRootControl = nullptr;  // not owned
  TFrameFormOwner* FOwner = nullptr;       // owned
  bool FClosing = false;
  bool FRegistered = false;
};

// ---- hooks ----

using TCreateFrameFormProc = TFrameForm* (*)(TFormStyle* style);
// (form, image) → handled: shapes the form's window by the image's alpha.
using TFormLayeredImageProc = bool (*)(TFrameForm* form, imaging::TImage* image);
// (form, alpha 0..255) → handled.
using TFormAlphaProc = bool (*)(TFrameForm* form, int32_t alpha);
// (form, in out state, progress) → handled: asks (state 0) or sets the
// taskbar progress.
using TFormProgressProc = bool (*)(TFrameForm* form, uint8_t& state, float progress);

extern TCreateFrameFormProc CreateFrameFormHook;
extern TFormLayeredImageProc FormLayeredImageHook;
extern TFormAlphaProc FormAlphaHook;
extern TFormProgressProc FormProgressHook;

// Made by the widget toolkit at its start; freed here at the end.
extern TFormStyle* FormStyleWindow;
extern TFormStyle* FormStylePopup;
extern TFormStyle* FormStyleOverlay;

// Unit start (the hooks' defaults answer false) and finish (frees the styles).
void FrameFormsInit();
void FrameFormsDone();

}  // namespace zel::app
