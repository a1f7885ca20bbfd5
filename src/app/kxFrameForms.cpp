/*
 * Ties a top-level window's lifetime to the end of the application's loop. A form registers itself
 * when it is constructed while Application exists; when the event arrives, it settles on a close
 * action, which its owner object may change, and carries it out by hiding, freeing or minimizing
 * itself.
 */
#include "app/kxFrameForms.h"

#include "app/kxApplication.h"
#include "base/qzExceptions.h"

namespace zel::app {

TCreateFrameFormProc CreateFrameFormHook = nullptr;
TFormLayeredImageProc FormLayeredImageHook = nullptr;
TFormAlphaProc FormAlphaHook = nullptr;
TFormProgressProc FormProgressHook = nullptr;
TFormStyle* FormStyleWindow = nullptr;
TFormStyle* FormStylePopup = nullptr;
TFormStyle* FormStyleOverlay = nullptr;

namespace {
bool NoLayeredImage(TFrameForm*, imaging::TImage*) { return false; }
bool NoAlpha(TFrameForm*, int32_t) { return false; }
bool NoProgress(TFrameForm*, uint8_t&, float) { return false; }

// Adding and removing both build the handler here, so they name the same method and form.
base::TEventHandler AppClosingHandler(TFrameForm* form) {
  return base::EventHandlerOf<&TFrameForm::HandleAppClosing>(form);
}
}  // namespace

TFrameForm::TFrameForm(TFrameControl* root) : FRootControl(root) {
  if (root == nullptr) base::AssertFail("TFrameForm.Create: no root control");
  if (Application != nullptr) {
    Application->AddHandler(kAppEventLoopEnded, AppClosingHandler(this));
    FRegistered = true;
  }
}

void TFrameForm::Dispose() {
  if (FRegistered && Application != nullptr) Application->RemoveHandler(kAppEventLoopEnded, AppClosingHandler(this));
  FRegistered = false;
  FClosing = true;
  // An owner already marked Destroying is skipped, so one that frees its form while going is not
  // freed twice.
  if (FOwner != nullptr && !FOwner->Destroying) base::TObj::Free(FOwner);
  FOwner = nullptr;
  FRootControl = nullptr;
  TEventHandler::Dispose();
}

void TFrameForm::SetOwnerObject(TFrameFormOwner* owner) {
  // The form owns its owner object: one replaced goes.
  if (FOwner != nullptr && FOwner != owner && !FOwner->Destroying) base::TObj::Free(FOwner);
  FOwner = owner;
}

bool TFrameForm::Snapshot(imaging::TSysBitmap*, int32_t, int32_t) { return false; }

// A hidden form answers 1 without asking its owner. A visible one starts at 2; an owner that sets
// 3 gets it minimized.
int32_t TFrameForm::CloseQuery() {
  if (!IsVisible()) return 1;
  int32_t action = 2;
  if (FOwner != nullptr) FOwner->CloseQuery(action);
  return action;
}

void TFrameForm::HandleAppClosing(base::TObj*, int32_t, void*) {
  switch (CloseQuery()) {
    case 0: break;
    case 1: SetVisible(false); break;
    // The form may be gone after this, so no member is touched afterwards.
    case 2: base::TObj::Free(this); break;
    case 3:
      if (GetWindowState() != 1) SetWindowState(1);
      break;
    default: base::AssertFail("TFrameForm.HandleAppClosing: unknown close action");
  }
}

// CreateFrameFormHook gets no default and can be null, so callers must test it.
void FrameFormsInit() {
  FormLayeredImageHook = NoLayeredImage;
  FormAlphaHook = NoAlpha;
  FormProgressHook = NoProgress;
}

void FrameFormsDone() {
  base::TObj::Free(FormStyleWindow);
  base::TObj::Free(FormStylePopup);
  base::TObj::Free(FormStyleOverlay);
  FormStyleWindow = FormStylePopup = FormStyleOverlay = nullptr;
  CreateFrameFormHook = nullptr;
}

}  // namespace zel::app
