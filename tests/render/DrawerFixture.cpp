/*
 * Gives each test a window with a drawer on it, draws a lambda as one captured frame and reads
 * pixels back. Frame leaves its result in FCapture, which At reads without a check, so At needs a
 * Frame that returned true. TearDown releases the capture, the drawer and the device before the
 * window they were made on.
 */
#include "render/DrawerFixture.h"

namespace zel::render::testing {
namespace {

void NoCallback(void*, TDeviceDrawer*, TDrawItem*, int32_t) {}

}  // namespace

void DrawerTest::SetUp() {
  ASSERT_TRUE(UseBackend(TWindowBackend::Sdl)) << "no SDL video";
  ASSERT_NE(Get3DEngine(), nullptr) << "no OpenGL 3.3 core context";
  FWindow = MakeWindow(0, 0, W, H);
  ASSERT_NE(platform::NativeWindowOf(FWindow), nullptr);
  MakeDrawer();
}

void DrawerTest::TearDown() {
  FCapture.reset();
  FDrawer.reset();
  FDevice.reset();
  if (platform::IsWindow(FWindow)) platform::DestroyWindow(FWindow);
  while (PumpMainThread()) {
  }
}

void DrawerTest::MakeDrawer(int w, int h) {
  // The old drawer was initialised with the old device's pointer, so it has to go before FDevice
  // is replaced.
  FDrawer.reset();
  FDevice = base::MakeOwned<TTestDevice>(FWindow);
  FDevice->SetBounds(platform::RECT{0, 0, w, h}, platform::POINT{0, 0}, 0);
  FDrawer = base::MakeOwned<T3DDrawer>();
  FDrawer->OnDraw = {&NoCallback, nullptr};
  // Set before Init, so that an event raised during it is counted.
  FDrawer->OnRendererReady = {[](void* d, base::TObj*) { ++static_cast<DrawerTest*>(d)->FReady; }, this};
  FDrawer->OnRendererLost = {[](void* d, base::TObj*) { ++static_cast<DrawerTest*>(d)->FLost; }, this};
  FDrawer->Init(FDevice.get());
  ASSERT_TRUE(FDrawer->Ready);
}

bool DrawerTest::Frame(const std::function<void(TDeviceDrawer*)>& body, uint32_t clear) {
  TLambdaItem item([&](TDeviceDrawer* d) {
    d->Clear(clear, false);
    body(d);
  });
  FDrawer->Capturing = true;
  FDrawer->Draw(&item);
  FCapture = FDrawer->CaptureFrame();
  FDrawer->Capturing = false;
  return FCapture != nullptr;
}

uint32_t DrawerTest::At(int x, int y) const {
  auto* b = static_cast<imaging::TSysBitmap*>(imaging::ImageBitmap(FCapture.get()));
  const uint8_t* p = b->Row(y) + 3 * x;
  // Bytes lie blue, green, red; alpha is filled in as 0xFF.
  return 0xFF000000u | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

}  // namespace zel::render::testing
