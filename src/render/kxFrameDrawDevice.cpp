/*
 * Lets the base control handle a mouse event first, then tests the record as the base left it to
 * decide on a click.
 */
#include "render/kxFrameDrawDevice.h"

namespace zel::render {

TFrameDrawDeviceFactory FrameDrawDeviceHook = nullptr;

void TFrameDrawDevice::DoMouseEvent(app::TFrameMouseData& data) {
  app::TFrameControl::DoMouseEvent(data);
  if (data.Kind == 1 && data.Button == 1 && data.Captured == 0) Click();
}

}  // namespace zel::render
