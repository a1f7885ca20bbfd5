#pragma once
// Start and finish of the dialogs, printing and file pickers, after the
// application framework's.
namespace zel::dialogs {
void InitUnits();
void DoneUnits();
}  // namespace zel::dialogs
