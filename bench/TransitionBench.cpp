// Transitions through the drawer beside plain OpenGL at 1920 x 1080 on SDL's
// offscreen driver: two full-screen picture slides held at half time, as a
// cross-fade and as a 3D page roll (class 14, variant 1, diameter 0.1)
// through DrawTransition, against a plain OpenGL cross-fade of the two
// textures. The drawer renders the incoming slide into a target first; both
// sides read one pixel of every frame back and neither waits for the display.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cstdio>
#include <functional>
#include <vector>

#include "BenchUnits.h"
#include "DrawerProbe.h"
#include "PlainGLSlide.h"
#include "imaging/SysImage.h"
#include "render/DXDev3D.h"
#include "render/DrawManager3D2.h"

namespace zel::bench {
namespace {

using Clock = std::chrono::steady_clock;
constexpr int kWidth = 1920, kHeight = 1080;

// The seed moves red by 90, wrapping at 256, and flips the lowest bit of blue. At (960, 540) seed
// 0 gives red 127, green 127, blue 220; seed 1 gives red 217, green 127, blue 221. The
// exclusive-or makes a fine pattern beside the smooth ramps.
std::vector<uint32_t> Pixels(int seed) {
  std::vector<uint32_t> p(size_t(kWidth) * kHeight);
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x)
      p[size_t(y) * kWidth + size_t(x)] =
          0xFF000000u | uint32_t((x * 255 / kWidth + seed * 90) & 0xFF) << 16 | uint32_t(y * 255 / kHeight) << 8 |
          uint32_t((x ^ y ^ seed) & 0xFF);
  return p;
}

// Turns a function into a draw item, for the slides as well as for whole frames. Body must be set
// before Draw, as calling an empty std::function throws.
class TItem : public render::TDrawItem {
 public:
  std::function<void(render::TDeviceDrawer*)> Body;
  void Draw(render::TDeviceDrawer* drawer) override { Body(drawer); }
};

class TTransitionSide {
 public:
  // On false the members built so far stay, and Close has to release them. The slides' functions
  // keep a pointer to this object, so it must not be copied or moved once opened.
  bool Open(const std::vector<uint32_t>& a, const std::vector<uint32_t>& b) {
    FWindow = OpenBenchWindow(kWidth, kHeight);
    if (!render::Get3DEngine()) return false;
    FDevice = base::MakeOwned<app::TDrawDevice>(FWindow);
    FDevice->SetBounds(platform::RECT{0, 0, kWidth, kHeight}, platform::POINT{0, 0}, 0);
    FDrawer = base::MakeOwned<render::T3DDrawer>();
    // The drawer's own callback draws nothing here; what a frame shows comes from the item that
    // Frame passes to Draw.
    FDrawer->OnDraw = {[](void*, render::TDeviceDrawer*, render::TDrawItem*, int32_t) {}, nullptr};
    FDrawer->Init(FDevice.get());
    if (!FDrawer->Ready) return false;
    // Both switches are global and stay off for the whole run. Close sets them to true again,
    // whether or not Open got this far.
    render::PresentPacing = false;
    render::TilePreLoadSleep = false;
    for (const auto* p : {&a, &b}) {
      auto bitmap = imaging::CreateSysBitmap(kWidth, kHeight, imaging::PixelFormatA8R8G8B8);
      // The pixels are copied into a bitmap of this side's own, row by row through Row32, so the
      // caller's vectors are not tied to the drawer's images.
      for (int y = 0; y < kHeight; ++y) std::copy_n(&(*p)[size_t(y) * kWidth], kWidth, bitmap->Row32(y));
      FImages.push_back(imaging::CreateImageFromBitmap(bitmap.release(), true, u"slide"));
      // Preparing belongs to Open, so this call is not repeated in the timed frames.
      FDrawer->PrepareImage(FImages.back().get(), render::DefaultImageDrawParams);
    }
    for (int i = 0; i < 2; ++i) {
      FSlides[i].Body = [this, i](render::TDeviceDrawer* d) {
        // Placed at the origin with unit axes along x and y: no shift, turn or scaling, so the
        // picture has the size of the screen. The index i is captured by value, because the loop
        // variable is gone when the slide is drawn.
        d->DrawImage(FImages[size_t(i)].get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, render::DefaultImageDrawParams);
      };
    }
    FProbe.Make(FDrawer.get());
    return true;
  }

  void Close() {
    render::PresentPacing = true;
    render::TilePreLoadSleep = true;
    // The probe was made from the drawer and goes first. The drawer follows, then the images it
    // draws, the device and finally the window.
    FProbe.Free();
    FDrawer.reset();
    FImages.clear();
    FDevice.reset();
    if (platform::IsWindow(FWindow)) platform::DestroyWindow(FWindow);
  }

  // One frame of the transition held at half time.
  uint32_t Frame(render::TZelFilter& holder) {
    uint32_t probe = 0;
    TItem item;
    // The function refers to locals of Frame, so this relies on Draw having run it before
    // returning. The probe is read as the last step inside it, after the transition, so the pixel
    // belongs to the finished picture.
    item.Body = [&](render::TDeviceDrawer* d) {
      d->Clear(0xFF000000, false);
      d->DrawTransition(&FSlides[0], &FSlides[1], &holder);
      probe = FProbe.Read(kWidth, kHeight);
    };
    FDrawer->Draw(&item);
    return probe;
  }

  platform::HWND FWindow{};
  base::TOwned<app::TDrawDevice> FDevice;
  base::TOwned<render::T3DDrawer> FDrawer;
  std::vector<base::TOwned<imaging::TImage>> FImages;
  TItem FSlides[2];
  TDrawerProbe FProbe;
};

// Set by main before the benchmarks run; they point to objects in main's inner block and are valid
// only while that block lasts.
TTransitionSide* gDrawer = nullptr;
TPlainGLSlide* gPlain = nullptr;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

void TransitionBesidePlain(benchmark::State& state, int32_t effectClass) {
  render::TZelFilter holder;
  holder.EffectClass = effectClass;
  holder.Variant = 1;
  holder.Duration = 1000;
  // 500 of 1000 is the middle of the transition. The time never advances, so every iteration draws
  // the same picture.
  holder.Time = 500;
  holder.Params.RollDiameter = 0.1f;
  holder.Params.Roll3D = 1;
  holder.Params.RollCurving = 0.5f;
  // Three frames outside the timing, so that work done only on the first use of this effect does
  // not count against the drawer.
  for (int i = 0; i < 3; ++i) gDrawer->Frame(holder);
  double drawer = 0, plain = 0;
  uint32_t probe = 0;
  // Each iteration runs both sides, so that a change in the machine's load hits both alike.
  for (auto _ : state) {
    auto t0 = Clock::now();
    // Folding each pixel into one value uses every frame's result, not just the last.
    probe ^= gDrawer->Frame(holder);
    auto t1 = Clock::now();
    probe ^= gPlain->Frame();
    auto t2 = Clock::now();
    drawer += Seconds(t0, t1);
    plain += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(probe);
  const double n = double(state.iterations());
  // The rates come from the sums kept here. The benchmark's own time per iteration covers both
  // sides together and says nothing about either one.
  state.counters["drawer fps"] = n / drawer;
  state.counters["plain GL fade fps"] = n / plain;
  // Equals the drawer's fps over the plain fps. If the drawer took 2 s and the plain side 1 s for
  // the same frames, this shows 50.
  state.counters["drawer/plain %"] = 100.0 * plain / drawer;
}

void BM_CrossFade(benchmark::State& state) { TransitionBesidePlain(state, 2); }
void BM_PageRoll3D(benchmark::State& state) { TransitionBesidePlain(state, 14); }

BENCHMARK(BM_CrossFade)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_PageRoll3D)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
  using namespace zel;
  benchmark::Initialize(&argc, argv);
  if (!bench::StartBenchUnits()) return 1;
  int status = 0;
  {
    // The plain side's pictures point to these vectors, so they are declared first and outlive it.
    // The inner block also ends the life of both sides before StopBenchUnits.
    const std::vector<uint32_t> a = bench::Pixels(0), b = bench::Pixels(1);
    bench::TTransitionSide drawer;
    bench::TPlainGLSlide plain;
    // The plain cross-fade: the old picture, the new one over it at half alpha.
    const std::vector<bench::TSlidePicture> pictures = {{&a, bench::kWidth, bench::kHeight, 0, 0, 255},
                                                         {&b, bench::kWidth, bench::kHeight, 0, 0, 128}};
    // The plain side is opened only if the drawer succeeded, and it gets no quads.
    if (!drawer.Open(a, b) || !plain.Open(bench::kWidth, bench::kHeight, pictures, {})) {
      std::fprintf(stderr, "no OpenGL 3.3 core context\n");
      status = 1;
    } else {
      bench::gDrawer = &drawer;
      bench::gPlain = &plain;
      render::TZelFilter fade;
      fade.EffectClass = 2;
      fade.Variant = 1;
      fade.Duration = 1000;
      fade.Time = 500;
      // A check by eye that both sides draw the same fade. On the plain side red 217 over red 127
      // at alpha 128 gives about 172, hex AC.
      uint32_t d = drawer.Frame(fade), p = plain.Frame();
      std::printf("centre pixel: drawer %08X, plain OpenGL %08X\n", d | 0xFF000000, p | 0xFF000000);
      benchmark::RunSpecifiedBenchmarks();
    }
    // Runs after success and failure alike, while the units are still up.
    plain.Close();
    drawer.Close();
  }
  bench::StopBenchUnits();
  benchmark::Shutdown();
  return status;
}
