#pragma once
// Start-up and shutdown of the 3D rendering, after the application
// framework's (the window system runs) and before windows are made.
namespace zel::render {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::render
