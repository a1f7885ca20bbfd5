// The Direct3D drawer beside plain OpenGL at 1920 x 1080 on SDL's offscreen
// driver: a slide (a full-screen picture, four 512 x 512 pictures at 70 %,
// eight antialiased gradient boxes and a frame) as frames per second, with
// and without the unsharp pass; a 12-megapixel picture handed to GL as tiles
// against one glTexImage2D with glGenerateMipmap; and the mip halving's rows.
// Each iteration runs both sides in turn, so that a change in the machine's
// load hits both alike. Neither side sleeps to the display; both read one
// pixel of every frame back.
#include <benchmark/benchmark.h>

#include <chrono>
#include <ctime>
#include <cstdio>
#include <cstdlib>
#include <random>
#include <vector>

#include "BenchUnits.h"
#include "DrawerProbe.h"
#include "PlainGLSlide.h"
#include "imaging/SysImage.h"
#include "platform/win/WinAPI.h"
#include "render/DXDev3D.h"
#include "render/DrawManager3D2.h"

namespace zel::bench {
namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWidth = 1920, kHeight = 1080, kSmall = 512;
constexpr int kBigW = 4000, kBigH = 3000;

// Builds an opaque row-major picture: red rises from left to right, green from top to bottom, and
// blue is the XOR of the coordinates. The seed shifts red alone, by 40 a step.
std::vector<uint32_t> Pixels(int w, int h, int seed) {
  std::vector<uint32_t> p(size_t(w) * size_t(h));
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      // At w = 1920, x = 960 and seed 0, red is 960 * 255 / 1920 = 127. The seed can push red past
      // 255, so it is masked and wraps; green stays at 254 or less because y < h.
      uint32_t r = uint32_t((x * 255 / w + seed * 40) & 0xFF), g = uint32_t(y * 255 / h), b = uint32_t((x ^ y) & 0xFF);
      p[size_t(y) * size_t(w) + size_t(x)] = 0xFF000000u | r << 16 | g << 8 | b;
    }
  return p;
}

base::TOwned<imaging::TImage> ImageOf(const std::vector<uint32_t>& pixels, int w, int h) {
  auto bitmap = imaging::CreateSysBitmap(w, h, imaging::PixelFormatA8R8G8B8);
  // Copying row by row through Row32 leaves the bitmap free to have its own row order and pitch.
  for (int y = 0; y < h; ++y) std::copy_n(&pixels[size_t(y) * size_t(w)], w, bitmap->Row32(y));
  // The released pointer goes in with true, so the image keeps the bitmap; Upload12MP passes false
  // for a bitmap it goes on using.
  return imaging::CreateImageFromBitmap(bitmap.release(), true, u"bench");
}

// The slide both sides draw.
struct TSlide {
  std::vector<uint32_t> Full = Pixels(kWidth, kHeight, 0);
  std::vector<std::vector<uint32_t>> Small = {Pixels(kSmall, kSmall, 1), Pixels(kSmall, kSmall, 2),
                                              Pixels(kSmall, kSmall, 3), Pixels(kSmall, kSmall, 4)};
  // The entries point into Full and Small, so the slide must not be copied or moved, nor Small
  // resized, while either side draws from it.
  std::vector<TSlidePicture> Pictures;
  std::vector<TSlideQuad> Boxes;  // the gradient boxes
  std::vector<TSlideQuad> FrameStrips;
  static constexpr float kBorder = 12;

  TSlide() {
    Pictures.push_back({&Full, kWidth, kHeight, 0, 0, 255});
    const float xs[4] = {100, 700, 1300, 400}, ys[4] = {80, 120, 90, 500};
    // 178 of 255 is the 70 % that the drawer's side passes as an opacity.
    for (int i = 0; i < 4; ++i) Pictures.push_back({&Small[size_t(i)], kSmall, kSmall, xs[i], ys[i], 178});
    for (int i = 0; i < 8; ++i) {
      const uint32_t c1 = 0xC0FF8000, c2 = 0xC00080FF;
      // Boxes are 200 wide at a step of 220, so they stand 20 apart and the last ends at 1820,
      // inside the 1920 of the screen.
      Boxes.push_back({80.0f + 220 * i, 800.0f + 10 * (i % 3), 200, 140, {c1, c2, c1, c2}});
    }
    const uint32_t f = 0xFFE0E0E0;
    const float x = 20, y = 20, w = kWidth - 40, h = kHeight - 40, b = kBorder;
    // The two sides take the full height and the top and bottom strips fit between them, 1880 - 24
    // = 1856 wide, so no corner is drawn twice. TDrawerSide::Frame draws the same frame from its
    // own numbers, and the two must be changed together.
    FrameStrips = {{x, y, b, h, {f, f, f, f}},
                   {x + w - b, y, b, h, {f, f, f, f}},
                   {x + b, y, w - 2 * b, b, {f, f, f, f}},
                   {x + b, y + h - b, w - 2 * b, b, {f, f, f, f}}};
  }
};

// Lets a lambda act as a draw item. Body must be set before the item is drawn, as calling an empty
// std::function throws.
class TItem : public render::TDrawItem {
 public:
  std::function<void(render::TDeviceDrawer*)> Body;
  void Draw(render::TDeviceDrawer* drawer) override { Body(drawer); }
};

// The Direct3D drawer's half of the comparison: Open builds window, device, drawer and images in
// that order, Frame and UploadAndShow draw, and Close takes it all down. Close must follow even a
// failed Open, and it copes with whatever part was built.
class TDrawerSide {
 public:
  bool Open(const TSlide& slide) {
    FWindow = OpenBenchWindow(kWidth, kHeight);
    if (!render::Get3DEngine()) return false;
    FDevice = base::MakeOwned<app::TDrawDevice>(FWindow);
    FDevice->SetBounds(platform::RECT{0, 0, kWidth, kHeight}, platform::POINT{0, 0}, 0);
    if (!NewDrawer()) return false;
    // FImages follows the order of slide.Pictures; Frame pairs the two by index.
    for (const TSlidePicture& p : slide.Pictures) FImages.push_back(ImageOf(*p.Pixels, p.W, p.H));
    // These two switches are global to the renderer, so Close sets them back to true.
    render::PresentPacing = false;
    render::TilePreLoadSleep = false;
    // The slide's pictures are prepared before it is shown, as the loader does.
    for (size_t i = 0; i < FImages.size(); ++i) FDrawer->PrepareImage(FImages[i].get(), render::DefaultImageDrawParams);
    // Three untimed frames, so the costs of the first draws stay out of the measurements.
    for (int i = 0; i < 3; ++i) Frame(slide, false);
    return true;
  }

  bool NewDrawer() {
    // The probe holds a plain pointer to the drawer and a target made on its screen, so it goes
    // first and is made anew for the new drawer. The old drawer is gone before its successor is
    // created.
    FProbe.Free();
    FDrawer.reset();
    FDrawer = base::MakeOwned<render::T3DDrawer>();
    // The handler is empty because all drawing comes from the Body of the item given to Draw.
    FDrawer->OnDraw = {[](void*, render::TDeviceDrawer*, render::TDrawItem*, int32_t) {}, nullptr};
    FDrawer->Init(FDevice.get());
    if (!FDrawer->Ready) return false;
    FProbe.Make(FDrawer.get());
    return true;
  }

  // Takes things down in the reverse of their dependence: images and probe, then the drawer, the
  // device it was set up on, and last the window. The IsWindow check covers an Open that got no
  // window.
  void Close() {
    render::PresentPacing = true;
    render::TilePreLoadSleep = true;
    FImages.clear();
    FProbe.Free();
    FDrawer.reset();
    FDevice.reset();
    if (platform::IsWindow(FWindow)) platform::DestroyWindow(FWindow);
  }

  // Draws the whole slide in one scene and returns the centre pixel, or 0 when the probe cannot
  // read. The lambda captures locals by reference, which holds because Draw runs it before
  // returning.
  uint32_t Frame(const TSlide& slide, bool unsharp) {
    uint32_t probe = 0;
    TItem item;
    item.Body = [&](render::TDeviceDrawer* d) {
      d->Clear(0xFF000000, false);
      // The unsharp pass opens after the clear and closes before the probe reads, so the pixel
      // read back includes its result.
      if (unsharp) d->BeginUnsharp();
      for (size_t i = 0; i < slide.Pictures.size(); ++i) {
        const TSlidePicture& p = slide.Pictures[i];
        render::TImageDrawParams params = render::DefaultImageDrawParams;
        // Anything other than 255 becomes 70 %, so a picture with a third alpha value would need a
        // real conversion here.
        params.Opacity = p.Alpha == 255 ? 100.0f : 70.0f;
        // The unit axes draw the picture at its own size, one texel to a pixel.
        d->DrawImage(FImages[i].get(), {p.X, p.Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
      }
      for (const TSlideQuad& q : slide.Boxes) {
        render::TBoxDrawParams box = render::DefaultBoxDrawParams;
        box.FillKind = 6;
        box.Color1 = q.Colors[0];
        box.Color2 = q.Colors[1];
        box.Width = q.W;
        box.Height = q.H;
        for (uint8_t& e : box.EdgeAntialiasing) e = 1;
        d->DrawBox({q.X, q.Y, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, box);
      }
      base::TMatrix3 placement;
      placement.Origin = {20, 20, 0};
      placement.Axis1 = {1, 0, 0};
      placement.Axis2 = {0, 1, 0};
      d->DrawFrame(placement, {0, 0}, TSlide::kBorder, TSlide::kBorder, kWidth - 40, kHeight - 40,
                   slide.FrameStrips[0].Colors[0], 100, false);
      if (unsharp) d->EndUnsharp(10, 60);
      probe = FProbe.Read(kWidth, kHeight);
    };
    FDrawer->Draw(&item);
    return probe;
  }

  // The picture as tiles: prepared as the loader does, then one frame draws it.
  uint32_t UploadAndShow(imaging::TImage* image) {
    FDrawer->PrepareImage(image, render::DefaultImageDrawParams);
    uint32_t probe = 0;
    TItem item;
    item.Body = [&](render::TDeviceDrawer* d) {
      // k = 1080 / 3000 = 0.36 scales both axes, so the 4000 x 3000 picture fills the height and
      // is 1440 wide.
      const float k = float(kHeight) / kBigH;
      d->DrawImage(image, {0, 0, 0}, {0, 0}, {k, 0, 0}, {0, k, 0}, render::DefaultImageDrawParams);
      probe = FProbe.Read(kWidth, kHeight);
    };
    FDrawer->Draw(&item);
    return probe;
  }

  platform::HWND FWindow{};
  // The order of these members matters: they are destroyed from the last to the first, so probe
  // and images go before the drawer, and the drawer before its device.
  base::TOwned<app::TDrawDevice> FDevice;
  base::TOwned<render::T3DDrawer> FDrawer;
  std::vector<base::TOwned<imaging::TImage>> FImages;
  TDrawerProbe FProbe;
};

// Benchmark functions receive nothing but their State, so the objects reach them through these
// pointers. They point at locals of main, own nothing and are set before the benchmarks run.
TSlide* gSlide = nullptr;
TDrawerSide* gDrawer = nullptr;
TPlainGLSlide* gPlain = nullptr;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// The processor time of the drawing thread itself.
double ThreadSeconds() {
  // Time spent waiting, or working in a driver's other threads, is not counted, so the thread's
  // milliseconds can be well below the frame time.
  timespec t;
  clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
  return double(t.tv_sec) + double(t.tv_nsec) * 1e-9;
}

void SlideSideBySide(benchmark::State& state, bool unsharp) {
  double drawer = 0, plain = 0, drawerCpu = 0, plainCpu = 0;
  uint32_t probe = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    double c0 = ThreadSeconds();
    // The XOR uses every pixel read back, and the sum goes to DoNotOptimize after the loop.
    probe ^= gDrawer->Frame(*gSlide, unsharp);
    auto t1 = Clock::now();
    double c1 = ThreadSeconds();
    probe ^= gPlain->Frame();
    auto t2 = Clock::now();
    double c2 = ThreadSeconds();
    drawer += Seconds(t0, t1);
    plain += Seconds(t1, t2);
    drawerCpu += c1 - c0;
    plainCpu += c2 - c1;
  }
  benchmark::DoNotOptimize(probe);
  const double n = double(state.iterations());
  state.counters["drawer fps"] = n / drawer;
  state.counters["plain GL fps"] = n / plain;
  // The iteration count cancels out of the ratio of the two rates: 20 s for the drawer against 10
  // s for plain GL is 50 %.
  state.counters["drawer/plain %"] = 100.0 * plain / drawer;
  state.counters["drawer thread ms"] = 1000 * drawerCpu / n;
  state.counters["plain thread ms"] = 1000 * plainCpu / n;
}

void BM_Slide(benchmark::State& state) { SlideSideBySide(state, false); }
void BM_SlideUnsharp(benchmark::State& state) { SlideSideBySide(state, true); }

// The tiles of a 12-megapixel picture: prepared and handed to GL by the
// frame that shows it, on a new picture store every time. Warm: the pools
// keep their tiles' device textures from the last picture; cold: a new
// drawer, whose tiles are all made anew.
void Upload12MP(benchmark::State& state, bool cold) {
  // The source pixels and the bitmap are made once and shared by the warm and the cold runs.
  static const std::vector<uint32_t> big = Pixels(kBigW, kBigH, 5);
  static base::TOwned<imaging::TSysBitmap> bitmap = [] {
    auto b = imaging::CreateSysBitmap(kBigW, kBigH, imaging::PixelFormatA8R8G8B8);
    for (int y = 0; y < kBigH; ++y) std::copy_n(&big[size_t(y) * kBigW], kBigW, b->Row32(y));
    return b;
  }();
  double drawer = 0, plain = 0;
  uint32_t probe = 0;
  for (auto _ : state) {
    state.PauseTiming();
    if (cold) gDrawer->NewDrawer();
    // A new image over the same bitmap, so nothing prepared for the last image can be reused
    // through it. PauseTiming keeps this out of the library's time; the counters rely on t0 to t2
    // alone.
    base::TOwned<imaging::TImage> image = imaging::CreateImageFromBitmap(bitmap.get(), false, u"big");
    state.ResumeTiming();
    auto t0 = Clock::now();
    probe ^= gDrawer->UploadAndShow(image.get());
    auto t1 = Clock::now();
    gPlain->Upload(big, kBigW, kBigH);
    auto t2 = Clock::now();
    drawer += Seconds(t0, t1);
    plain += Seconds(t1, t2);
    state.PauseTiming();
    // The image is released untimed and before the next iteration may replace the drawer.
    image.reset();
    state.ResumeTiming();
  }
  benchmark::DoNotOptimize(probe);
  const double n = double(state.iterations()), mp = double(kBigW) * kBigH / 1e6;
  state.counters["tiles MP/s"] = mp * n / drawer;
  state.counters["glTexImage2D MP/s"] = mp * n / plain;
  state.counters["tiles/GL %"] = 100.0 * plain / drawer;
}

void BM_Upload12MP(benchmark::State& state) { Upload12MP(state, false); }
void BM_Upload12MPCold(benchmark::State& state) { Upload12MP(state, true); }

// The halving of 1024 x 1024 into 512 x 512, row by row.
void HalveRows(benchmark::State& state, bool fast) {
  std::vector<uint32_t> source(1024 * 1024), dest(512 * 512);
  // The fixed seed gives the plain and the fast form the same pixels.
  std::mt19937 random(3);
  for (auto& v : source) v = random();
  for (auto _ : state) {
    for (int y = 0; y < 512; ++y) {
      // Source rows 2y and 2y + 1 make destination row y; the last, y = 511, reads rows 1022 and
      // 1023.
      const uint32_t* r0 = &source[size_t(2 * y) * 1024];
      if (fast)
        render::HalveRow32(&dest[size_t(y) * 512], r0, r0 + 1024, 512);
      else
        render::HalveRow32Plain(&dest[size_t(y) * 512], r0, r0 + 1024, 512);
    }
    benchmark::DoNotOptimize(dest.data());
  }
  // 1024 * 1024 pixels are 1.048576 megapixels; kIsRate divides the total by the elapsed time.
  state.counters["source MP/s"] = benchmark::Counter(1.048576 * double(state.iterations()), benchmark::Counter::kIsRate);
}
void BM_HalveRowsPlain(benchmark::State& state) { HalveRows(state, false); }
void BM_HalveRowsFast(benchmark::State& state) { HalveRows(state, true); }

// Wall time decides the number of iterations, as the thread's processor time would miss waits and
// work done elsewhere.
BENCHMARK(BM_Slide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_SlideUnsharp)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_Upload12MP)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_Upload12MPCold)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);
BENCHMARK(BM_HalveRowsPlain)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BM_HalveRowsFast)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
  using namespace zel;
  benchmark::Initialize(&argc, argv);
  if (!bench::StartBenchUnits()) return 1;
  int status = 0;
  {
    // The inner scope ends the lives of slide and both sides before StopBenchUnits closes the
    // units they use.
    bench::TSlide slide;
    bench::TDrawerSide drawer;
    bench::TPlainGLSlide plain;
    // Boxes first, then the frame's strips: the order in which the drawer's side draws them.
    std::vector<bench::TSlideQuad> quads = slide.Boxes;
    quads.insert(quads.end(), slide.FrameStrips.begin(), slide.FrameStrips.end());
    // If the drawer fails to open, plain is never opened, yet both are closed below.
    if (!drawer.Open(slide) || !plain.Open(bench::kWidth, bench::kHeight, slide.Pictures, quads)) {
      std::fprintf(stderr, "no OpenGL 3.3 core context\n");
      status = 1;
    } else {
      bench::gSlide = &slide;
      bench::gDrawer = &drawer;
      bench::gPlain = &plain;
      // One frame from each side before the timing, printed so that the two pictures can be
      // compared. Alpha is forced to FF, leaving just the colours to differ.
      uint32_t a = drawer.Frame(slide, false), b = plain.Frame();
      std::printf("centre pixel: drawer %08X, plain OpenGL %08X\n", a | 0xFF000000, b | 0xFF000000);
      benchmark::RunSpecifiedBenchmarks();
    }
    plain.Close();
    drawer.Close();
  }
  bench::StopBenchUnits();
  benchmark::Shutdown();
  return status;
}
