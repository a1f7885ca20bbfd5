#pragma once
// Start-up and shutdown of the widget toolkit, after the imaging units (its
// controls draw pictures and text) and before anything makes a frame form.
namespace zel::widgets {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::widgets
