#include "support/TestUnits.h"

#include "base/Units.h"
#include "imaging/Units.h"
#include "render/RenderFixture.h"

// The window system starts on SDL's X11 driver in the fixture.
namespace zel::test {
void InitUnits() {
  base::InitUnits();
  imaging::InitUnits();
}
void DoneUnits() {
  render::testing::StopBackend();
  imaging::DoneUnits();
  base::DoneUnits();
}
}  // namespace zel::test
