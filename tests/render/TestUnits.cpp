#include "support/TestUnits.h"

#include "base/Units.h"
#include "imaging/Units.h"
#include "render/RenderFixture.h"

// The window system, the framework and the renderer's units start per suite,
// on the backend each suite needs (RenderFixture.h).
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
