#pragma once
// The rows of the widget contact sheet. Each row gets a frame form of the
// sheet's width and its own height, named at its left; the sheet stacks what
// the forms show. Rows of further controls add their builders to the list.
#include <cstdint>
#include <string>
#include <vector>

#include "widgets/winFrameForms.h"

namespace zel::widgetsheet {

struct TRowContext {
  widgets::TWinForm* Form;      // shown, its root control sized to the row
  app::TFrameControl* Area;     // right of the row's name: where the row's controls go
  int32_t Width, Height;        // of the area
};

struct TSheetRow {
  std::u16string Name;
  int32_t Height;
  void (*Build)(TRowContext& row);
  bool ColorKey = false;  // the form's root paints magenta (the keyed background)
};

// The rows of the frame controls of the toolkit's base.
std::vector<TSheetRow> BaseRows();

}  // namespace zel::widgetsheet
