#pragma once
// Start-up and shutdown of the show model and player, in one explicit order,
// after the units it stands on.
namespace zel::player {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::player
