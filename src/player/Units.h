#pragma once
// Start-up and shutdown of the player's own units, in one explicit order,
// after the subsystems below it.
namespace zel::player {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::player
