// Frames of a clear and four blended, textured full-screen layers at
// 1920 x 1080, through the renderer (the Direct3D-shaped layer on OpenGL) and
// through plain OpenGL side by side, on SDL's offscreen driver. Neither side
// sleeps to the display's refresh; both read one pixel of every frame back
// before presenting, so that the driver really draws each frame (llvmpipe
// may otherwise drop a frame that the next clear covers).
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "BenchUnits.h"
#include "PlainGLFrames.h"
#include "imaging/SysBitmap.h"
#include "imaging/kxBitmap.h"
#include "platform/win/WinAPI.h"
#include "render/DXDev3D.h"
#include "render/Dev3DApp2.h"

namespace zel::bench {
namespace {

using base::TRect;

// Each 512-texel layer is stretched over the whole screen, 3.75 times across and about 2.1 times
// down, so the linear filter works on every pixel.
constexpr int kWidth = 1920, kHeight = 1080, kLayerSize = 512, kLayers = 4;
// 160 of 255, about 63 percent. The renderer gets it through the quad's vertex colours and the
// plain side as an argument of Frame; the two must agree or the centre pixels stop matching.
constexpr uint8_t kLayerAlpha = 0xA0;

// Four layers of gradients with alpha, different for each layer.
std::vector<std::vector<uint32_t>> LayerPixels() {
  std::vector<std::vector<uint32_t>> layers(kLayers);
  for (int l = 0; l < kLayers; ++l) {
    layers[size_t(l)].resize(size_t(kLayerSize) * kLayerSize);
    for (int y = 0; y < kLayerSize; ++y)
      for (int x = 0; x < kLayerSize; ++x) {
        // The remainder keeps alpha within 64 to 255, so it never spills out of its byte. Each
        // layer shifts the pattern by 64: the top-left texel is 64 in layer 0 and 128 in layer 1.
        // Layer 3 shifts by 192, a full turn, and has layer 0's alpha again.
        uint32_t a = 0x40 + uint32_t((x + y + l * 64) % 192);
        // Red and green run from 0 to 254 (511 * 255 / 512, rounded down). Blue alone tells the
        // layers' colours apart: 0, 60, 120 and 180.
        uint32_t r = uint32_t(x * 255 / kLayerSize), g = uint32_t(y * 255 / kLayerSize), b = uint32_t(l * 60);
        layers[size_t(l)][size_t(y) * kLayerSize + size_t(x)] = a << 24 | r << 16 | g << 8 | b;
      }
  }
  return layers;
}

class TRendererFrames {
 public:
  // Stops at the first step that fails and leaves what was built so far in the members. Close must
  // therefore follow a false result too.
  bool Open(const std::vector<std::vector<uint32_t>>& layers) {
    FWindow = OpenBenchWindow(kWidth, kHeight);
    app::T3DEngine* engine = render::Get3DEngine();
    if (!engine) return false;
    FDevice = base::MakeOwned<app::TDrawDevice>(FWindow);
    FDevice->SetBounds(platform::RECT{0, 0, kWidth, kHeight}, platform::POINT{0, 0}, 0);
    app::TDisplayMode mode;
    if (!engine->GetAdapterMode(mode, 0)) return false;
    FRenderer = engine->CreateRenderer(FDevice.get(), mode);
    if (!FRenderer || FRenderer->LastError != app::e3dOk) return false;
    for (const auto& pixels : layers) {
      auto t = FRenderer->CreateTexture(app::tk32Alpha, kLayerSize, kLayerSize, false);
      if (!t) return false;
      app::T3DSurface* level = t->GetSurfaceLevel(0);
      // Row32 gives the start of each row, so the copy does not depend on how the rows lie in the
      // locked bitmap. Unlock must come before the texture is drawn.
      imaging::TRefBitmap* bitmap = level->Lock(base::Rect(0, 0, kLayerSize, kLayerSize), false);
      if (!bitmap) return false;
      for (int y = 0; y < kLayerSize; ++y)
        std::copy_n(&pixels[size_t(y) * kLayerSize], kLayerSize, bitmap->Row32(y));
      level->Unlock(bitmap);
      t->SetFilter(app::tfLinear);
      // Clamping keeps the linear filter from mixing in texels of the opposite edge along the
      // border of the screen.
      t->SetAddressMode(app::amClamp, app::amClamp);
      FTextures.push_back(std::move(t));
    }
    // One full-screen quad with the texel offset of Direct3D's pixel centres.
    FQuad = FRenderer->CreateVertexList(4, app::vfDiffuse, 1);
    if (!FQuad) return false;
    float tx, ty;
    FRenderer->GetTexelOffset(tx, ty);
    app::T3DVertex v[4];
    // Strip order: top-left, top-right, bottom-left, bottom-right. Y points up in these
    // coordinates while the texture's v runs down, hence y = 1 goes with v = 0.
    const float xs[4] = {-1, 1, -1, 1}, ys[4] = {1, 1, -1, -1}, us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
      // The screen is 2 units wide, so 2 * tx / kWidth is a shift of tx pixels to the left; half a
      // pixel would be 1 / 1920. Y grows upwards, so the same shift towards the top is added
      // instead.
      v[i].X = xs[i] - 2 * tx / kWidth;
      v[i].Y = ys[i] + 2 * ty / kHeight;
      v[i].Z = 0.5f;
      // White with the layer alpha on top, 0xA0FFFFFF, at all four corners.
      v[i].Diffuse = uint32_t(kLayerAlpha) << 24 | 0xFFFFFF;
      v[i].Tex[0] = {us[i], vs[i]};
    }
    if (!FQuad->Write(0, v, 4, 0) || !FQuad->SetPrimitive(0, 2, app::ptTriangleStrip)) return false;
    FProbe = FRenderer->CreateTexture(app::tk32Target, 1, 1, false);
    FProbeBitmap = base::MakeOwned<imaging::TDirectBitmap>(1, 1, imaging::PixelFormatA8R8G8B8);
    // A global switch, turned off even when the probe texture turns out null. Close turns it on
    // again in both cases.
    render::PresentPacing = false;
    return FProbe != nullptr;
  }

  void Close() {
    // Releases in the reverse order of Open: the textures and the vertex list before the renderer
    // that made them, the renderer before its device, and the device before the window it was made
    // for.
    render::PresentPacing = true;
    FProbeBitmap.reset();
    FProbe.reset();
    FQuad.reset();
    FTextures.clear();
    FRenderer.reset();
    FDevice.reset();
    if (platform::IsWindow(FWindow)) platform::DestroyWindow(FWindow);
  }

  uint32_t Frame(uint32_t clearColor) {
    TRect all = base::Rect(0, 0, kWidth, kHeight);
    // A scene that does not begin gives 0 and skips the drawing, EndScene and Present.
    if (!FRenderer->BeginScene()) return 0;
    FRenderer->Clear({&all, 1}, app::cfTarget, 1, clearColor, 1);
    for (auto& t : FTextures) {
      // One Draw for each layer, all with the same quad. The layers blend over each other, so
      // their order is part of the picture and has to match the plain side's.
      app::T3DTexture* one[1] = {t.get()};
      FRenderer->Draw(one, app::dfTextures | app::dfVertexAlpha, FQuad.get(), 1);
    }
    // The read-back inside the scene, where the drawing thread holds the context.
    app::T3DSurface* back = nullptr;
    FRenderer->GetBackBuffer(back);
    // A rectangle of one pixel at (960, 540), its right and bottom edges exclusive, copied onto
    // the 1 x 1 probe.
    TRect centre = base::Rect(kWidth / 2, kHeight / 2, kWidth / 2 + 1, kHeight / 2 + 1), dot = base::Rect(0, 0, 1, 1);
    FRenderer->StretchRect(back, FProbe->GetSurfaceLevel(0), {&centre, 1}, {&dot, 1}, 1);
    // Brings the probe into memory, so it must follow the StretchRect. Both come before Present,
    // since a back buffer's contents need not survive a swap.
    FProbe->GetSurfaceLevel(0)->CopyToBitmap(FProbeBitmap.get());
    FRenderer->EndScene();
    FRenderer->Present({&all, 1}, {&all, 1}, 1);
    return FProbeBitmap->Row32(0)[0];
  }

 private:
  platform::HWND FWindow{};
  base::TOwned<app::TDrawDevice> FDevice;
  base::TOwned<app::T3DRenderer> FRenderer;
  std::vector<base::TOwned<app::T3DTexture>> FTextures;
  base::TOwned<app::T3DVertexList> FQuad;
  base::TOwned<app::T3DTexture> FProbe;
  base::TOwned<imaging::TDirectBitmap> FProbeBitmap;
};

// Registered benchmark functions receive only the state, so main hands them the two sides here.
// Both objects live in main and must stay open until the run ends.
TRendererFrames* gRenderer = nullptr;
TPlainGLFrames* gPlain = nullptr;

void BM_RendererFrames(benchmark::State& state) {
  uint32_t probe = 0, frame = 0;
  // The clear colour's blue byte steps with the frame and wraps after 255, so successive frames
  // differ: frame 5 clears to 0xFF000005, frame 256 to 0xFF000000 again.
  for (auto _ : state) probe = gRenderer->Frame(0xFF000000 | (frame++ & 0xFF));
  benchmark::DoNotOptimize(probe);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  // Drops the alpha byte; the 24 bits left fit a double exactly.
  state.counters["probe"] = double(probe & 0xFFFFFF);
}

void BM_PlainGLFrames(benchmark::State& state) {
  uint32_t probe = 0, frame = 0;
  for (auto _ : state) probe = gPlain->Frame(0xFF000000 | (frame++ & 0xFF), kLayerAlpha);
  benchmark::DoNotOptimize(probe);
  state.counters["fps"] = benchmark::Counter(double(state.iterations()), benchmark::Counter::kIsRate);
  state.counters["probe"] = double(probe & 0xFFFFFF);
}

// Wall-clock time, because drawing also happens on other threads, which this thread's CPU time
// would miss. The fps rate is taken from the same clock.
BENCHMARK(BM_PlainGLFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);
BENCHMARK(BM_RendererFrames)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(3.0);

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
  using namespace zel;
  benchmark::Initialize(&argc, argv);
  if (!bench::StartBenchUnits()) return 1;
  auto layers = bench::LayerPixels();
  bench::TRendererFrames renderer;
  bench::TPlainGLFrames plain;
  int status = 0;
  // When the renderer fails, the plain side is not opened at all. Both are still closed below.
  if (!renderer.Open(layers) || !plain.Open(bench::kWidth, bench::kHeight, layers, bench::kLayerSize)) {
    std::fprintf(stderr, "no OpenGL 3.3 core context\n");
    status = 1;
  } else {
    bench::gRenderer = &renderer;
    bench::gPlain = &plain;
    // Both sides draw the same picture.
    uint32_t a = renderer.Frame(0xFF102030), b = plain.Frame(0xFF102030, bench::kLayerAlpha);
    // Alpha is forced to FF on both sides, so that the printed values differ only where the
    // colours do.
    std::printf("centre pixel: renderer %08X, plain OpenGL %08X\n", a | 0xFF000000, b | 0xFF000000);
    benchmark::RunSpecifiedBenchmarks();
  }
  // The explicit Close calls matter: the two objects are destroyed only when main returns, which
  // is after StopBenchUnits.
  plain.Close();
  renderer.Close();
  bench::StopBenchUnits();
  benchmark::Shutdown();
  return status;
}
