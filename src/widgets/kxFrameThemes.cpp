/*
 * Enters a theme object in its styles' list on construction, and finds or makes on demand the
 * focus helper kept among a root control's owned objects, so repeated calls for one root return
 * the same helper.
 */
#include "widgets/kxFrameThemes.h"

namespace zel::widgets {

TGetFocusHelperProc GetFocusHelper = DefaultGetFocusHelper;

TFrameControlTheme::TFrameControlTheme(app::TControlStyles* styles) : FStyles(styles) {
  if (styles != nullptr) styles->GetThemes()->Add(this);
}

TFocusHelper* DefaultGetFocusHelper(app::TFrameControl* control) {
  app::TRootControl* root = app::GetRootControl(control);
  if (root == nullptr) return nullptr;
  base::TList* owned = root->OwnedObjects();
  int32_t index;
  if (owned->FindClass<TFocusHelper>(index)) return static_cast<TFocusHelper*>(owned->Get(index));
  auto helper = base::MakeRef<TFocusHelper>(root);
  owned->Add(helper.get());
  return helper.Detach();  // the list holds the reference
}

}  // namespace zel::widgets
