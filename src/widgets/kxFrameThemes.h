#pragma once
// The base of every theme object and the focus helpers. A theme object
// registers itself in the theme list of a control-styles object; controls
// find their theme there by class. A focus helper, one per root control,
// tells whether keyboard focus cues are to be shown and fires tag 1 when
// that changes.
#include "app/kxFrameControls.h"

namespace zel::widgets {

class TFrameControlTheme : public base::TObj {
 public:
  // Adds itself to the styles' theme list (which then owns it).
  explicit TFrameControlTheme(app::TControlStyles* styles);
  app::TControlStyles* Styles() const { return FStyles; }

 private:
  app::TControlStyles* FStyles;
};

// The first theme of the class (or a descendant) in the styles' list; nil when none.
template <class T>
T* FindTheme(app::TControlStyles* styles) {
  if (styles == nullptr) return nullptr;
  int32_t index;
  base::TList* themes = styles->GetThemes();
  return themes->FindClass<T>(index) ? static_cast<T*>(themes->Get(index)) : nullptr;
}

class TFocusHelper : public app::TEvents {
 public:
  explicit TFocusHelper(app::TFrameControl* root) : app::TEvents(root, 16) {}
  virtual bool ShowFocusCues() { return true; }
};

// The focus helper of the control's root: the hook; nil without a root.
using TGetFocusHelperProc = TFocusHelper* (*)(app::TFrameControl* control);
extern TGetFocusHelperProc GetFocusHelper;
// The default: the root's TFocusHelper among its owned objects, made and
// added there when it has none.
TFocusHelper* DefaultGetFocusHelper(app::TFrameControl* control);

}  // namespace zel::widgets
