#pragma once
// Start-up and shutdown of the imaging library, after the runtime library's and
// the framework's (the row blend reads the framework's processor record), in
// one explicit order: the
// pixel formats, the bitmap factory chain (the link installed last is asked
// first) and the image loaders (tried in registration order).
namespace zel::imaging {

void InitUnits();
void DoneUnits();  // the reverse order

}  // namespace zel::imaging
