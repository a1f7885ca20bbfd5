/*
 * Gives the render tests a running application, a window and an engine, plus helpers that draw and
 * read back pixels. The units start once per backend and stay up between tests, while each test
 * gets its own engine and window, freed in reverse order of dependence. A draw device has to exist
 * before a renderer can be made on it, and textures, quads and read-backs then go through that
 * renderer. Work queued for the main thread runs only when a test pumps it.
 */
#include "render/RenderFixture.h"

#include <cstdio>
#include <cstring>

#include "app/Units.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitmap.h"
#include "app/winApplication.h"
#include "app/winSessionInformation.h"
#include "render/Units.h"
#include "widgets/Units.h"

namespace zel::render::testing {
namespace {

// gBackend means something only while gRunning is true.
bool gRunning = false;
TWindowBackend gBackend = TWindowBackend::Null;

platform::LRESULT FormProc(void*, HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
  return platform::DefWindowProc(h, m, w, l);
}

}  // namespace

// Asking for the running backend again changes nothing; another one stops the first. If InitUnits
// fails, gRunning stays false, so a later StopBackend does nothing.
bool UseBackend(TWindowBackend backend) {
  if (gRunning && gBackend == backend) return true;
  StopBackend();
  // The final 0 keeps a driver already set in the environment.
  if (backend == TWindowBackend::Sdl) setenv("SDL_VIDEODRIVER", "offscreen", 0);
  if (!app::InitUnits(backend)) return false;
  app::CreateApplication()->Initialize();
  widgets::InitUnits();  // frame forms for the frame draw device
  render::InitUnits();
  gRunning = true;
  gBackend = backend;
  return true;
}

void StopBackend() {
  if (!gRunning) return;
  render::DoneUnits();
  widgets::DoneUnits();
  app::SessionDone();
  if (app::WinApplication && !app::WinApplication->Finalized()) app::WinApplication->Finalize();
  app::DoneUnits();
  gRunning = false;
}

// Tells whether work was waiting before this pass, not whether any is left. Looping until it
// returns false therefore also runs work that was queued by earlier work.
bool PumpMainThread() {
  if (!app::WinApplication) return false;
  bool waiting = app::WinApplication->Queue().Count() > 0;
  app::WinApplication->ProcessMessages();
  return waiting;
}

// The sink holds this object's address, so the destructor must take the log away before Lines
// goes. It leaves no log set instead of restoring an earlier one.
TLogLines::TLogLines() {
  auto* log = new base::TLog();
  log->SetSink([this](const std::u16string& line) { Lines.push_back(line); });
  base::SetLog(log);
}

TLogLines::~TLogLines() { base::SetLog(nullptr); }

// Counts lines, not occurrences: a line holding the text twice adds one.
int TLogLines::Count(const std::u16string& text) const {
  int n = 0;
  for (auto& l : Lines)
    if (l.find(text) != std::u16string::npos) ++n;
  return n;
}

std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

HWND MakeWindow(int x, int y, int w, int h, uint32_t style) {
  platform::WNDCLASS c;
  if (!platform::GetClassInfo(u"TTestForm", c)) {
    c = platform::WNDCLASS{};
    c.lpszClassName = u"TTestForm";
    c.lpfnWndProc = {&FormProc, nullptr};
    platform::RegisterClass(c);
  }
  HWND window = platform::CreateWindowEx(0, u"TTestForm", u"test", style, x, y, w, h, HWND{}, nullptr);
  platform::ShowWindow(window, platform::SW_SHOW);
  return window;
}

void RendererTest::SetUp() {
  ASSERT_TRUE(UseBackend(TWindowBackend::Sdl)) << "no SDL video";
  FEngine = CreateDirect3D9Engine();
  ASSERT_NE(FEngine, nullptr) << "no OpenGL 3.3 core context";
  FWindow = MakeWindow(0, 0, W, H);
  ASSERT_NE(platform::NativeWindowOf(FWindow), nullptr);
}

// Also runs after a failed SetUp, and a test may have destroyed the window itself, hence the
// IsWindow check.
void RendererTest::TearDown() {
  FQuad.reset();
  FRenderer.reset();
  FDevice.reset();
  if (platform::IsWindow(FWindow)) platform::DestroyWindow(FWindow);
  FEngine.reset();
  // Devices let go on another thread may still wait here for destruction; draining the queue keeps
  // them out of the next test.
  while (PumpMainThread()) {
  }
}

app::TDisplayMode RendererTest::Mode(int32_t adapter) {
  app::TDisplayMode mode;
  EXPECT_TRUE(FEngine->GetAdapterMode(mode, adapter));
  mode.Adapter = adapter;
  return mode;
}

void RendererTest::MakeDevice(uint8_t flag) {
  FDevice = base::MakeOwned<TTestDevice>(FWindow);
  FDevice->SetBounds(platform::RECT{0, 0, W, H}, platform::POINT{0, 0}, flag);
}

// A failed ASSERT leaves only this helper; the calling test goes on.
void RendererTest::MakeRenderer() {
  MakeDevice();
  FRenderer = FEngine->CreateRenderer(FDevice.get(), Mode());
  ASSERT_NE(FRenderer, nullptr);
  ASSERT_EQ(FRenderer->LastError, app::e3dOk);
}

void RendererTest::Identity() {
  app::T3DMatrix m;
  for (int i = 0; i < 4; ++i) m.M[i][i] = 1;
  for (uint8_t k = 0; k < 3; ++k) ASSERT_TRUE(FRenderer->SetTransform(k, m));
}

base::TOwned<app::T3DTexture> RendererTest::MakeTexture(uint8_t kind, int w, int h, const void* pixels) {
  auto t = FRenderer->CreateTexture(kind, w, h, false);
  EXPECT_NE(t, nullptr);
  if (!t) return t;
  app::T3DSurface* level = t->GetSurfaceLevel(0);
  EXPECT_NE(level, nullptr);
  if (!level) return t;
  imaging::TRefBitmap* bitmap = level->Lock(base::Rect(0, 0, w, h), false);
  EXPECT_NE(bitmap, nullptr);
  if (!bitmap) return t;
  // Source rows are packed without padding: for a tk16 texture 4 wide, row 2 starts at byte 2 * 4
  // * 2 = 16. Row(y) finds the destination, whose pitch may differ.
  int bpp = kind == app::tkLuminance ? 1 : kind == app::tk16 ? 2 : 4;
  for (int y = 0; y < h; ++y) std::memcpy(bitmap->Row(y), static_cast<const uint8_t*>(pixels) + y * w * bpp, w * bpp);
  EXPECT_TRUE(level->Unlock(bitmap));
  EXPECT_EQ(bitmap, nullptr);
  return t;
}

// Pixel (x, y) lands at index y * w + x; an empty surface gives an empty vector.
std::vector<uint32_t> RendererTest::Read(app::T3DSurface* surface) {
  int32_t w, h;
  surface->GetSize(w, h);
  std::vector<uint32_t> out;
  if (w <= 0 || h <= 0) return out;
  auto bitmap = base::MakeOwned<imaging::TDirectBitmap>(w, h, imaging::PixelFormatA8R8G8B8);
  EXPECT_TRUE(surface->CopyToBitmap(bitmap.get()));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) out.push_back(bitmap->Row32(y)[x]);
  return out;
}

std::vector<uint32_t> RendererTest::ReadBackBuffer() {
  app::T3DSurface* bb = nullptr;
  EXPECT_TRUE(FRenderer->GetBackBuffer(bb));
  return bb ? Read(bb) : std::vector<uint32_t>{};
}

bool RendererTest::DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, int tw, int th,
                            std::vector<app::T3DTexture*> textures, uint32_t flags, float u0, float v0, float u1,
                            float v1) {
  // Made on first use, then rewritten by each later call.
  if (!FQuad) FQuad = FRenderer->CreateVertexList(4, app::vfDiffuse, 2);
  if (!FQuad) return false;
  // Target pixels become clip coordinates, with y flipped: for tw = 64, x = 0, 32, 64 gives -1, 0,
  // 1, while y = 0 gives 1 at the top. This counts on identity transforms.
  auto cx = [&](float x) { return 2 * x / tw - 1; };
  auto cy = [&](float y) { return 1 - 2 * y / th; };
  T3DVertex v[4];
  // Strip order is top left, top right, bottom left, bottom right, so the two triangles share the
  // middle two corners.
  const float xs[4] = {x0, x1, x0, x1}, ys[4] = {y0, y0, y1, y1}, us[4] = {u0, u1, u0, u1}, vs[4] = {v0, v0, v1, v1};
  for (int i = 0; i < 4; ++i) {
    v[i].X = cx(xs[i]);
    v[i].Y = cy(ys[i]);
    v[i].Z = 0.5f;
    v[i].Diffuse = color;
    for (int s = 0; s < 2; ++s) v[i].Tex[s] = {us[i], vs[i]};
  }
  if (!FQuad->Write(0, v, 4, 0) || !FQuad->SetPrimitive(0, 2, app::ptTriangleStrip)) return false;
  if (!textures.empty()) flags |= app::dfTextures;
  return FRenderer->Draw(textures, flags, FQuad.get(), static_cast<int32_t>(textures.size()));
}

}  // namespace zel::render::testing

// Mesa's driver leaks at unload; the leak checker would fail every GL test.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }
