#pragma once
// Start-up and shutdown of the audio engine's units, in one explicit order,
// after the runtime library.
namespace zel::media {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::media
