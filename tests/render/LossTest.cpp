// Device faults and the main thread: a lost device drops the store once and
// tells everything made on it; the shared device that needs a reset is reset
// on the main thread; renderers asked for elsewhere stay pending until the
// main thread made them; exclusive full screen and its release.
#include <gtest/gtest.h>

#include <thread>

#include "app/kxForms.h"
#include "app/winForms.h"
#include "imaging/kxBitmap.h"
#include "platform/d3d9/D3D9Test.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

namespace d3dt = platform::d3d9::test;

// Counts the notifications an owner gets and, like the 3D screen, drops the
// object then.
template <class T>
struct TDropper {
  base::TOwned<T>* Owned = nullptr;
  int Calls = 0;
  void Drop() {
    ++Calls;
    if (Owned) Owned->reset();
  }
  void Watch(base::TOwned<T>& owned) {
    Owned = &owned;
    owned->OnDeviceGone = app::OwnerCallbackOf<&TDropper::Drop>(this);
  }
};

size_t LiveCount() { return d3dt::LiveDevices().size(); }

class LossTest : public RendererTest {
 protected:
  TDevStore* StoreOf(app::TDrawDevice* device) { return device->FindAttached<TDevStore>(); }
  app::TRectangleWrapper* WrapperOf(app::TDrawDevice* device) { return device->FindAttached<app::TRectangleWrapper>(); }
  void DrawFrame(uint32_t color) {
    ASSERT_TRUE(FRenderer->BeginScene()) << int(FRenderer->LastError);
    TRect r = base::Rect(0, 0, 4096, 4096);
    ASSERT_TRUE(FRenderer->Clear({&r, 1}, app::cfTarget, 1, color, 1));
    ASSERT_TRUE(FRenderer->EndScene());
  }
};

TEST_F(LossTest, ALostDeviceDropsItsStoreOnceAndTellsEverythingMadeOnIt) {
  MakeRenderer();
  TDevStore* store = StoreOf(FDevice.get());
  ASSERT_NE(store, nullptr);
  auto texture = FRenderer->CreateTexture(app::tk32Alpha, 4, 4, false);
  auto list = FRenderer->CreateVertexList(4, app::vfDiffuse, 1);
  auto kept = FRenderer->CreateTexture(app::tk32Alpha, 4, 4, false);  // its owner set no callback
  ASSERT_TRUE(texture && list && kept);
  TDropper<app::T3DRenderer> renderer;
  TDropper<app::T3DTexture> textureOwner;
  TDropper<app::T3DVertexList> listOwner;
  renderer.Watch(FRenderer);
  textureOwner.Watch(texture);
  listOwner.Watch(list);
  size_t before = LiveCount();

  TLogLines log;
  d3dt::InjectDeviceLost(store->Device);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(log.Count(u"T3DRenderer9: DEVICE LOST!"), 1);
  EXPECT_EQ(log.Count(u"Dx Error = 3"), 1);
  EXPECT_EQ(renderer.Calls, 1);
  EXPECT_EQ(textureOwner.Calls, 1);
  EXPECT_EQ(listOwner.Calls, 1);
  EXPECT_EQ(FRenderer, nullptr);
  EXPECT_EQ(StoreOf(FDevice.get()), nullptr);
  // Windowed: the next renderer may be exclusive again.
  ASSERT_NE(WrapperOf(FDevice.get()), nullptr);
  EXPECT_EQ(WrapperOf(FDevice.get())->NoExclusiveAfterLoss, 1);
  // What stays fails without touching a device.
  EXPECT_EQ(kept->GetSurfaceLevel(0), nullptr);
  EXPECT_EQ(kept->LastError, app::e3dDeviceLost);
  kept.reset();
  EXPECT_EQ(LiveCount(), before - 1) << "the lost device went with its last user";

  // A new renderer on the same draw device works.
  FRenderer = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_EQ(FRenderer->LastError, app::e3dOk);
  DrawFrame(0xFF112233);
  EXPECT_PIXEL(ReadBackBuffer()[0], 0xFF112233);
}

TEST_F(LossTest, ARendererWhoseStoreIsGoneFailsEveryCallWithoutLoggingAgain) {
  MakeRenderer();
  // Nobody takes this renderer when its device goes: it stays, detached.
  T3DRenderer9* r = Renderer();
  d3dt::InjectDeviceLost(StoreOf(FDevice.get())->Device);
  TLogLines log;
  TRect rect = base::Rect(0, 0, 4, 4);
  EXPECT_FALSE(r->Clear({&rect, 1}, app::cfTarget, 1, 0, 1));
  EXPECT_EQ(log.Count(u"T3DRenderer9: DEVICE LOST!"), 1);
  EXPECT_EQ(r->Store, nullptr);
  int lines = int(log.Lines.size());
  app::T3DMatrix m;
  EXPECT_FALSE(r->BeginScene());
  EXPECT_FALSE(r->EndScene());
  EXPECT_FALSE(r->Clear({&rect, 1}, app::cfTarget, 1, 0, 1));
  EXPECT_FALSE(r->SetViewport(rect, 0, 1));
  EXPECT_FALSE(r->SetTransform(app::ttWorld, m));
  EXPECT_FALSE(r->SetDoubleSided(true));
  EXPECT_FALSE(r->Present({&rect, 1}, {&rect, 1}, 1));
  EXPECT_EQ(r->CreateTexture(app::tk32Alpha, 4, 4, false), nullptr);
  EXPECT_EQ(r->CreateVertexList(3, 0, 0), nullptr);
  EXPECT_EQ(r->LastError, app::e3dDeviceLost);
  EXPECT_EQ(int(log.Lines.size()), lines) << "no device call, no new line";
}

TEST_F(LossTest, ThreadsTheSharedDeviceThatNeedsAResetIsResetOnTheMainThread) {
  auto* shared = Engine()->SharedDevice;
  ASSERT_NE(shared, nullptr);
  d3dt::InjectDeviceNotReset(shared);
  // From another thread the reset goes to the main thread; drawing goes on.
  bool fromThread = false;
  std::thread([&] { fromThread = FEngine->CheckDevice(); }).join();
  EXPECT_TRUE(fromThread);
  EXPECT_EQ(d3dt::ResetCount(shared), 0);
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(d3dt::ResetCount(shared), 1);
  EXPECT_EQ(shared->TestCooperativeLevel(), platform::d3d9::D3D_OK);
  // On the main thread the check resets at once.
  d3dt::InjectDeviceNotReset(shared);
  EXPECT_TRUE(FEngine->CheckDevice());
  EXPECT_EQ(d3dt::ResetCount(shared), 2);
  // A lost shared device stops drawing.
  d3dt::InjectDeviceLost(shared);
  EXPECT_FALSE(FEngine->CheckDevice());
}

TEST_F(LossTest, ThreadsARendererAskedForElsewhereIsPendingUntilTheMainThreadMadeIt) {
  MakeDevice(0);
  app::TDisplayMode mode = Mode();
  std::thread([&] { FRenderer = FEngine->CreateRenderer(FDevice.get(), mode); }).join();
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_EQ(FRenderer->LastError, app::e3dPending);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(StoreOf(FDevice.get()), nullptr);
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(FRenderer->LastError, app::e3dOk);
  EXPECT_EQ(Renderer()->PendingRequest, nullptr);
  // The engine thread draws and presents on it.
  bool drawn = false;
  std::thread([&] {
    if (!FRenderer->BeginScene()) return;
    TRect r = base::Rect(0, 0, W, H);
    drawn = FRenderer->Clear({&r, 1}, app::cfTarget, 1, 0xFF405060, 1) && FRenderer->EndScene() &&
            FRenderer->Present({&r, 1}, {&r, 1}, 1);
  }).join();
  EXPECT_TRUE(drawn);

  // Freed before the main thread came to it: nothing is made.
  size_t live = LiveCount();
  std::thread([&] {
    auto again = FEngine->CreateRenderer(FDevice.get(), mode);
    EXPECT_EQ(again->LastError, app::e3dPending);
  }).join();
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(LiveCount(), live);
  EXPECT_EQ(StoreOf(FDevice.get())->Renderers.size(), 1u);
}

TEST_F(LossTest, ThreadsAPendingRendererThatCannotBeMadeTellsItsOwner) {
  MakeDevice(0);
  app::TDisplayMode mode = Mode();
  mode.Adapter = 7;  // no such adapter
  std::thread([&] { FRenderer = FEngine->CreateRenderer(FDevice.get(), mode); }).join();
  // The main thread fails before the owner had set its callback.
  EXPECT_TRUE(PumpMainThread());
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_EQ(FRenderer->LastError, app::e3dInvalidCall);
  TDropper<app::T3DRenderer> owner;
  owner.Watch(FRenderer);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(owner.Calls, 1);
  EXPECT_EQ(FRenderer, nullptr);
}

TEST_F(LossTest, ExclusiveFullScreenIsAMonitorSizedWindowAndFallsBackOnceAfterALoss) {
  app::TDisplayMode mode = Mode();
  MakeDevice(1);
  ASSERT_TRUE(AllowExclusiveMode.load());
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  ASSERT_EQ(FRenderer->LastError, app::e3dOk);
  EXPECT_TRUE(Renderer()->Exclusive);
  auto live = d3dt::LiveDevices();
  ASSERT_FALSE(live.empty());
  EXPECT_FALSE(live.back().windowed);
  // The desktop tells the window system of the new bounds.
  platform::MSG m;
  while (platform::PeekMessage(m, HWND{}, 0, 0, platform::PM_REMOVE)) platform::DispatchMessage(m);
  platform::RECT r;
  ASSERT_TRUE(platform::GetWindowRect(FWindow, r));
  EXPECT_EQ(r.Width(), base::RectWidth(mode.MonitorRect));
  EXPECT_EQ(r.Height(), base::RectHeight(mode.MonitorRect));
  int32_t w, h;
  app::T3DSurface* back = nullptr;
  ASSERT_TRUE(FRenderer->GetBackBuffer(back));
  back->GetSize(w, h);
  EXPECT_EQ(w, base::RectWidth(mode.MonitorRect));
  DrawFrame(0xFF203040);
  TRect all = mode.MonitorRect;
  EXPECT_TRUE(FRenderer->Present({&all, 1}, {&all, 1}, 1));

  // Lost while the desktop is usable: one windowed renderer over the monitor, then exclusive again.
  TDropper<app::T3DRenderer> owner;
  owner.Watch(FRenderer);
  d3dt::InjectDeviceLost(Renderer()->Store->Device);
  EXPECT_FALSE(FRenderer ? FRenderer->BeginScene() : true);
  EXPECT_EQ(owner.Calls, 1);
  EXPECT_EQ(WrapperOf(FDevice.get())->NoExclusiveAfterLoss, 1);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_FALSE(Renderer()->Exclusive);
  EXPECT_TRUE(d3dt::LiveDevices().back().windowed);
  ASSERT_TRUE(FRenderer->GetBackBuffer(back));
  back->GetSize(w, h);
  EXPECT_EQ(w, base::RectWidth(mode.MonitorRect));
  EXPECT_EQ(WrapperOf(FDevice.get())->NoExclusiveAfterLoss, 0);
  // Its first scene in front drops it, so that the next can be exclusive.
  owner.Watch(FRenderer);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(owner.Calls, 2);
  EXPECT_EQ(FRenderer, nullptr);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_TRUE(Renderer()->Exclusive);
  DrawFrame(0xFF607080);

  // Lost while the shared device is lost too: exclusive again at once.
  d3dt::InjectDeviceLost(Engine()->SharedDevice);
  owner.Watch(FRenderer);
  d3dt::InjectDeviceLost(Renderer()->Store->Device);
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(WrapperOf(FDevice.get())->NoExclusiveAfterLoss, 0);
}

TEST_F(LossTest, WithoutExclusiveModeAFullScreenDeviceGetsAWindowedRendererOverTheMonitor) {
  app::TDisplayMode mode = Mode();
  MakeDevice(1);
  AllowExclusiveMode = false;
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  AllowExclusiveMode = true;
  ASSERT_NE(FRenderer, nullptr);
  EXPECT_FALSE(Renderer()->Exclusive);
  EXPECT_TRUE(Renderer()->FullScreen);
  platform::RECT r;
  ASSERT_TRUE(platform::GetWindowRect(FWindow, r));
  EXPECT_EQ(base::Rect(r.left, r.top, r.right, r.bottom), mode.MonitorRect);
  EXPECT_TRUE(platform::IsWindowVisible(FWindow));
  app::T3DSurface* back = nullptr;
  ASSERT_TRUE(FRenderer->GetBackBuffer(back));
  int32_t w, h;
  back->GetSize(w, h);
  EXPECT_EQ(w, base::RectWidth(mode.MonitorRect));
  EXPECT_EQ(h, base::RectHeight(mode.MonitorRect));
}

TEST_F(LossTest, ThreadsAnExclusiveDeviceReleasedElsewhereIsDestroyedOnTheMainThread) {
  app::TDisplayMode mode = Mode();
  MakeDevice(1);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), mode);
  ASSERT_TRUE(FRenderer && Renderer()->Exclusive);
  size_t live = LiveCount();
  TLogLines log;
  std::thread([&] { FRenderer.reset(); }).join();
  EXPECT_EQ(log.Count(u"T3DRenderer9.Dispose: exclusive mode, not main thread"), 1);
  EXPECT_EQ(log.Count(u"Dispose FullScreen, R= "), 1);
  EXPECT_EQ(LiveCount(), live) << "not destroyed off the main thread";
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(LiveCount(), live - 1);
}

TEST_F(LossTest, ThreadsAnExclusiveWindowBehindAnotherLeavesTheTopmostBand) {
  MakeDevice(1);
  FRenderer = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_TRUE(FRenderer && Renderer()->Exclusive);
  TDropper<app::T3DRenderer> owner;
  owner.Watch(FRenderer);
  auto topmost = [&] { return (platform::GetWindowLong(FWindow, platform::GWL_EXSTYLE) & platform::WS_EX_TOPMOST) != 0; };
  platform::SetWindowPos(FWindow, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
  ASSERT_TRUE(topmost());
  FDevice->Active = true;
  EXPECT_TRUE(FRenderer->BeginScene());
  EXPECT_TRUE(FRenderer->EndScene());
  EXPECT_TRUE(topmost());
  FDevice->Active = false;
  EXPECT_TRUE(FRenderer->BeginScene());
  EXPECT_TRUE(FRenderer->EndScene());
  EXPECT_FALSE(topmost());
  // In front again the exclusive renderer goes on.
  FDevice->Active = true;
  EXPECT_TRUE(FRenderer->BeginScene());
  EXPECT_TRUE(FRenderer->EndScene());
  EXPECT_EQ(owner.Calls, 0);
  // From the engine thread the z-order goes through the main thread.
  platform::SetWindowPos(FWindow, platform::HWND_TOPMOST, 0, 0, 0, 0, platform::SWP_NOMOVE | platform::SWP_NOSIZE);
  FDevice->Active = false;
  bool ok = false;
  std::thread([&] { ok = FRenderer->BeginScene() && FRenderer->EndScene(); }).join();
  EXPECT_TRUE(ok);
  EXPECT_TRUE(topmost());
  EXPECT_TRUE(PumpMainThread());
  EXPECT_FALSE(topmost());
}

TEST_F(LossTest, WindowedRenderersShareTheirDrawDevicesDeviceThroughAPanel) {
  MakeRenderer();
  auto* panel = FDevice->FindAttached<TWinPanel>();
  ASSERT_NE(panel, nullptr);
  EXPECT_EQ(platform::GetParent(panel->Handle()), FWindow);
  EXPECT_TRUE(platform::IsWindowVisible(panel->Handle()));
  size_t live = LiveCount();
  auto second = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_NE(second, nullptr);
  EXPECT_EQ(LiveCount(), live) << "one device per draw device";
  EXPECT_EQ(StoreOf(FDevice.get())->Renderers.size(), 2u);
  second.reset();
  EXPECT_EQ(StoreOf(FDevice.get())->Renderers.size(), 1u);
  // The device dies with its draw device.
  FRenderer.reset();
  FDevice.reset();
  EXPECT_EQ(LiveCount(), live - 1);
}

TEST_F(LossTest, ASceneThatCannotStartIsClosedAgain) {
  MakeRenderer();
  // A target of another draw device's device cannot be drawn into here.
  HWND otherWindow = MakeWindow(100, 0, 16, 16);
  auto other = base::MakeOwned<TTestDevice>(otherWindow);
  other->SetBounds(platform::RECT{0, 0, 16, 16}, platform::POINT{0, 0}, 0);
  auto otherRenderer = FEngine->CreateRenderer(other.get(), Mode());
  ASSERT_NE(otherRenderer, nullptr);
  auto foreign = otherRenderer->CreateTexture(app::tk32Target, 4, 4, false);
  ASSERT_NE(foreign, nullptr);
  Renderer()->CurrentTarget = static_cast<T3DSurface9*>(foreign->GetSurfaceLevel(0));
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(FRenderer->LastError, app::e3dInvalidCall);
  EXPECT_NE(Renderer()->Store, nullptr) << "not a lost device";
  Renderer()->CurrentTarget = Renderer()->BackBuffer.get();
  DrawFrame(0xFF010203);
  foreign.reset();
  otherRenderer.reset();
  other.reset();
  platform::DestroyWindow(otherWindow);
}

TEST_F(LossTest, FreeingTheDrawDeviceTellsItsRenderersAndTextures) {
  MakeRenderer();
  auto texture = FRenderer->CreateTexture(app::tk32Alpha, 4, 4, false);
  TDropper<app::T3DRenderer> renderer;
  TDropper<app::T3DTexture> textureOwner;
  renderer.Watch(FRenderer);
  textureOwner.Watch(texture);
  size_t live = LiveCount();
  FDevice.reset();
  EXPECT_EQ(renderer.Calls, 1);
  EXPECT_EQ(textureOwner.Calls, 1);
  EXPECT_EQ(FRenderer, nullptr);
  EXPECT_EQ(LiveCount(), live - 1);
}

// The layer's entry for a device: lost, and the SDL window it draws into.
d3dt::DeviceInfo InfoOf(platform::d3d9::IDirect3DDevice9* device) {
  for (const d3dt::DeviceInfo& info : d3dt::LiveDevices())
    if (info.device == device) return info;
  return {};
}

TEST_F(LossTest, AFormWindowMadeAgainLosesTheDeviceThatDrewIntoTheOldOne) {
  auto* form = new app::TKxForm(&app::WinFormControllerFactory);
  form->SetBounds({0, 0, W, H});
  form->Show();
  PumpMainThread();
  auto device = base::MakeOwned<app::TKxFormDevice>(form);
  device->SetBounds(platform::RECT{0, 0, W, H}, platform::POINT{0, 0}, 0);
  FRenderer = FEngine->CreateRenderer(device.get(), Mode());
  ASSERT_TRUE(FRenderer && FRenderer->LastError == app::e3dOk);
  auto kept = FRenderer->CreateTexture(app::tk32Alpha, 4, 4, false);  // detached, kept past the loss
  ASSERT_NE(kept, nullptr);
  platform::d3d9::IDirect3DDevice9* d3dDevice = device->FindAttached<TDevStore>()->Device;
  ASSERT_NE(InfoOf(d3dDevice).window, nullptr);
  TDropper<app::T3DRenderer> owner;
  owner.Watch(FRenderer);

  // A new owner window: the form's window is made again, the old one goes.
  form->SetShowInTaskbar(!form->ShowInTaskbar());
  PumpMainThread();
  const d3dt::DeviceInfo info = InfoOf(d3dDevice);
  EXPECT_TRUE(info.lost);
  EXPECT_EQ(info.window, nullptr) << "the device lets the window go";
  EXPECT_FALSE(FRenderer->BeginScene());
  EXPECT_EQ(owner.Calls, 1);
  EXPECT_EQ(kept->GetSurfaceLevel(0), nullptr);
  kept.reset();
  device.reset();
  base::TObj::Free(form);
  PumpMainThread();
}

TEST_F(LossTest, ALossAtAnyCallOfAFrameOrAReadBackLeavesNothingFreedInUse) {
  auto bitmap = base::MakeOwned<imaging::TDirectBitmap>(8, 8, imaging::PixelFormatA8R8G8B8);
  for (int checks = 1; checks <= 14; ++checks) {
    SCOPED_TRACE(checks);
    MakeRenderer();
    auto target = FRenderer->CreateTexture(app::tk32Target, 8, 8, false);
    ASSERT_NE(target, nullptr);
    // Owners that drop theirs when the device goes: the renderer with its
    // back buffer, the texture with its level.
    TDropper<app::T3DRenderer> owner;
    TDropper<app::T3DTexture> targetOwner;
    owner.Watch(FRenderer);
    targetOwner.Watch(target);
    d3dt::InjectDeviceLostAfter(StoreOf(FDevice.get())->Device, checks);
    if (FRenderer && FRenderer->BeginScene() && FRenderer) FRenderer->EndScene();
    if (target)
      if (app::T3DSurface* level = target->GetSurfaceLevel(0)) level->CopyToBitmap(bitmap.get());
    app::T3DSurface* back = nullptr;
    if (FRenderer && FRenderer->GetBackBuffer(back) && back) back->CopyToBitmap(bitmap.get());
    target.reset();
    FRenderer.reset();
    FDevice.reset();
    PumpMainThread();
  }
}

TEST_F(LossTest, ThreadsARequestWhoseDrawDeviceWentFirstIsDropped) {
  MakeDevice(0);
  app::TDisplayMode mode = Mode();
  std::thread([&] { FRenderer = FEngine->CreateRenderer(FDevice.get(), mode); }).join();
  ASSERT_NE(FRenderer, nullptr);
  ASSERT_EQ(FRenderer->LastError, app::e3dPending);
  TDropper<app::T3DRenderer> owner;
  owner.Watch(FRenderer);
  size_t live = LiveCount();
  FDevice.reset();  // before the main thread came to the request
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(LiveCount(), live) << "nothing made for a draw device that is gone";
  EXPECT_EQ(owner.Calls, 1);
  EXPECT_EQ(FRenderer, nullptr);
}

TEST_F(LossTest, ThreadsTheLastTextureLetGoElsewhereLeavesTheDeviceToTheMainThread) {
  MakeRenderer();
  auto texture = FRenderer->CreateTexture(app::tk32Alpha, 4, 4, false);  // its owner set no callback
  ASSERT_NE(texture, nullptr);
  size_t live = LiveCount();
  FRenderer.reset();
  FDevice.reset();  // the store lets its device go; the texture still holds it
  EXPECT_EQ(LiveCount(), live);
  std::thread([&] { texture.reset(); }).join();
  EXPECT_EQ(LiveCount(), live) << "not destroyed off the main thread";
  EXPECT_TRUE(PumpMainThread());
  EXPECT_EQ(LiveCount(), live - 1);
}

TEST_F(LossTest, ThreadsTheDriverIsMeasuredOnTheMainThreadOnly) {
  FEngine.reset();
  while (PumpMainThread()) {
  }
  ASSERT_TRUE(d3dt::LiveDevices().empty());
  d3dt::ForgetDriver();
  const int probes = d3dt::ProbeCount();
  base::TOwned<app::T3DEngine> elsewhere;
  std::thread([&] { elsewhere = CreateDirect3D9Engine(); }).join();
  EXPECT_EQ(elsewhere, nullptr) << "no probe window made off the main thread";
  EXPECT_EQ(d3dt::ProbeCount(), probes);
  // Measured on the main thread (as the unit start does), the engine comes from anywhere.
  EXPECT_TRUE(platform::d3d9::ProbeDriver());
  EXPECT_EQ(d3dt::ProbeCount(), probes + 1);
  std::thread([&] { elsewhere = CreateDirect3D9Engine(); }).join();
  EXPECT_NE(elsewhere, nullptr);
  EXPECT_EQ(d3dt::ProbeCount(), probes + 1);
  while (PumpMainThread()) {
  }
  elsewhere.reset();
  FEngine = CreateDirect3D9Engine();
  ASSERT_NE(FEngine, nullptr);
}

}  // namespace
}  // namespace zel::render::testing
