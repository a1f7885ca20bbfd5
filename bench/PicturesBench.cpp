// Generated pictures beside pixman, side by side in one run, single thread:
// the drop-shadow blur of an 800 × 600 caster against pixman's separable
// convolution down to the same small plane and back, and the 32-bit alpha blit
// at 1920 × 1080 against pixman's OVER of the same pictures premultiplied.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstring>
#include <random>
#include <vector>

#include <pixman.h>

#include "app/Units.h"
#include "base/Units.h"
#include "imaging/SysBitmapUtils.h"
#include "imaging/Units.h"
#include "player/model/DropShadow2.h"

using namespace zel;
using namespace zel::imaging;

namespace {

using Clock = std::chrono::steady_clock;
double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- the blur ----

constexpr int kCasterW = 800, kCasterH = 600;
// "ShadowSize" 16 scaled for an 800 × 600 image: 16 × sqrt(800 × 600) / 400.
const double kBlurSize = 16.0 * std::sqrt(800.0 * 600.0) / 400.0;

// An image-like caster: an opaque ellipse with a soft rim on transparency.
base::TOwned<TSysBitmap> Caster() {
  // The ellipse has half axes of 380 and 280 around (400, 300). Alpha is full below r = 0.97 and
  // falls linearly to 0 at r = 1, so r = 0.985 gives about 127.
  auto b = CreateSysBitmap(kCasterW, kCasterH, PixelFormatA8R8G8B8);
  for (int y = 0; y < kCasterH; ++y)
    for (int x = 0; x < kCasterW; ++x) {
      const double dx = (x - 400.0) / 380.0, dy = (y - 300.0) / 280.0;
      const double r = std::sqrt(dx * dx + dy * dy);
      const int a = r < 0.97 ? 255 : (r < 1.0 ? int((1.0 - r) / 0.03 * 255) : 0);
      b->Row32(y)[x] = uint32_t(a) << 24 | 0x336699;
    }
  return b;
}

struct TBlurPlanes {
  int Pad, PaddedW, PaddedH, SmallW, SmallH;
  double S;
};

// Both blurs must work on planes of these sizes, or the times would compare different work. With
// kBlurSize about 27.71, S is 28.71, Pad is ceil(71.78) = 72 and the padded plane is 944 × 744.
// The small plane is 34 × 27: 944 / 28.71 = 32.88 rounds to 33, plus 1.
TBlurPlanes BlurPlanes() {
  TBlurPlanes p;
  p.S = kBlurSize + 1;
  p.Pad = int(std::ceil(2.5 * p.S));
  p.PaddedW = kCasterW + 2 * p.Pad;
  p.PaddedH = kCasterH + 2 * p.Pad;
  p.SmallW = int(std::nearbyint(p.PaddedW / p.S)) + 1;
  p.SmallH = int(std::nearbyint(p.PaddedH / p.S)) + 1;
  return p;
}

// Ours: the drop shadow's blur of the caster (alpha padded, down with the
// B-spline at 1 / s, up at s), no contour.
void OurBlur(player::model::TDropShadow* blur, TSysBitmap* caster) {
  // One pixel of the result is handed on, so that the compiler must treat the work as used.
  TSysBitmap* blurred = blur->Blur(caster);
  benchmark::DoNotOptimize(blurred->Row(blurred->Height / 2)[blurred->Width / 2]);
}

// The images own no pixels: pixman works directly in the three vectors, which must keep their size
// for as long as the images live.
struct TPixmanBlur {
  std::vector<uint8_t> Padded, Small, Out;
  int PaddedStride, SmallStride;
  pixman_image_t *PaddedImage, *SmallImage, *OutImage;
  pixman_fixed_t *DownParams, *UpParams;
  int DownCount, UpCount;

  explicit TPixmanBlur(TSysBitmap* caster, const TBlurPlanes& p) {
    // pixman wants rows of whole 32-bit words, so these widths in bytes are rounded up to a
    // multiple of 4: 944 stays 944, 34 becomes 36.
    PaddedStride = (p.PaddedW + 3) & ~3;
    SmallStride = (p.SmallW + 3) & ~3;
    Padded.assign(size_t(PaddedStride) * p.PaddedH, 0);
    Small.assign(size_t(SmallStride) * p.SmallH, 0);
    Out.assign(Padded.size(), 0);
    // Only the alpha is taken, shifted by Pad on both axes: pixel (0, 0) lands at (72, 72), and
    // the border keeps the 0 assigned above.
    for (int y = 0; y < kCasterH; ++y)
      for (int x = 0; x < kCasterW; ++x)
        Padded[size_t(y + p.Pad) * PaddedStride + x + p.Pad] = uint8_t(caster->Row32(y)[x] >> 24);
    PaddedImage = pixman_image_create_bits(PIXMAN_a8, p.PaddedW, p.PaddedH,
                                           reinterpret_cast<uint32_t*>(Padded.data()), PaddedStride);
    SmallImage = pixman_image_create_bits(PIXMAN_a8, p.SmallW, p.SmallH, reinterpret_cast<uint32_t*>(Small.data()),
                                          SmallStride);
    OutImage = pixman_image_create_bits(PIXMAN_a8, p.PaddedW, p.PaddedH, reinterpret_cast<uint32_t*>(Out.data()),
                                        PaddedStride);
    // Down: the cubic kernel sampled over s source pixels; up: the cubic
    // kernel reconstructing between the small plane's pixels.
    const double down = double(p.PaddedW) / p.SmallW, downY = double(p.PaddedH) / p.SmallH;
    // The scale counts source pixels per target pixel, 944 / 34 = 27.76 across and 744 / 27 =
    // 27.56 down. It comes from the plane sizes rather than from S, so that the small plane spans
    // the whole padded one. The closing 4, 4 are bits of subpixel position, 16 phases on each
    // axis.
    DownParams = pixman_filter_create_separable_convolution(
        &DownCount, pixman_double_to_fixed(down), pixman_double_to_fixed(downY), PIXMAN_KERNEL_IMPULSE,
        PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_CUBIC, 4, 4);
    UpParams = pixman_filter_create_separable_convolution(
        &UpCount, pixman_double_to_fixed(1 / down), pixman_double_to_fixed(1 / downY), PIXMAN_KERNEL_CUBIC,
        PIXMAN_KERNEL_CUBIC, PIXMAN_KERNEL_IMPULSE, PIXMAN_KERNEL_IMPULSE, 4, 4);
    pixman_transform_t t;
    // A pixman transform maps target coordinates to source coordinates, so a factor above 1
    // shrinks and its inverse, set below for the way back, enlarges. The image keeps a copy, which
    // lets t be reused.
    pixman_transform_init_scale(&t, pixman_double_to_fixed(down), pixman_double_to_fixed(downY));
    pixman_image_set_transform(PaddedImage, &t);
    pixman_image_set_filter(PaddedImage, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, DownParams, DownCount);
    pixman_image_set_repeat(PaddedImage, PIXMAN_REPEAT_REFLECT);
    pixman_transform_init_scale(&t, pixman_double_to_fixed(1 / down), pixman_double_to_fixed(1 / downY));
    pixman_image_set_transform(SmallImage, &t);
    pixman_image_set_filter(SmallImage, PIXMAN_FILTER_SEPARABLE_CONVOLUTION, UpParams, UpCount);
    pixman_image_set_repeat(SmallImage, PIXMAN_REPEAT_REFLECT);
  }
  ~TPixmanBlur() {
    pixman_image_unref(PaddedImage);
    pixman_image_unref(SmallImage);
    pixman_image_unref(OutImage);
    free(DownParams);
    free(UpParams);
  }
  void Run(const TBlurPlanes& p) {
    // The second composite reads what the first has just written to Small, so the order is fixed.
    // SRC replaces the target, and nothing needs clearing between runs.
    pixman_image_composite32(PIXMAN_OP_SRC, PaddedImage, nullptr, SmallImage, 0, 0, 0, 0, 0, 0, p.SmallW, p.SmallH);
    pixman_image_composite32(PIXMAN_OP_SRC, SmallImage, nullptr, OutImage, 0, 0, 0, 0, 0, 0, p.PaddedW, p.PaddedH);
    benchmark::DoNotOptimize(Out[Out.size() / 2]);
  }
};

void BlurSideBySide(benchmark::State& state) {
  auto caster = Caster();
  const TBlurPlanes p = BlurPlanes();
  TPixmanBlur pixman(caster.get(), p);
  auto blur = base::MakeOwned<player::model::TDropShadow>();
  blur->SetSize(kBlurSize);
  // One run outside the time: the widths checked next come from its planes. On a mismatch the
  // benchmark reports an error and its loop does not run.
  OurBlur(blur.get(), caster.get());
  if (blur->Blurred()->Width != p.PaddedW || blur->Small()->Width != p.SmallW)
    state.SkipWithError("the planes differ from the blur's");
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    OurBlur(blur.get(), caster.get());
    auto t1 = Clock::now();
    pixman.Run(p);
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  const double n = double(state.iterations());
  state.counters["blur ms"] = 1000 * ours / n;
  state.counters["pixman ms"] = 1000 * theirs / n;
  // Above 1 our blur is the faster: 2 ms against 6 ms gives 3.
  state.counters["speed x pixman"] = theirs / ours;
  state.SetLabel("padded " + std::to_string(p.PaddedW) + "x" + std::to_string(p.PaddedH) + ", small " +
                 std::to_string(p.SmallW) + "x" + std::to_string(p.SmallH));
}

// ---- the 32-bit blit ----

constexpr int kW = 1920, kH = 1080;

// Adding 127 rounds the division by 255 to the nearest value. For 0x80FF0000 alpha is 128 and red
// becomes (255 × 128 + 127) / 255 = 128, giving 0x80800000. Alpha 255 leaves the colours
// unchanged.
uint32_t Premultiply(uint32_t p) {
  const uint32_t a = p >> 24;
  auto c = [&](int s) { return ((((p >> s) & 255) * a + 127) / 255) << s; };
  return (a << 24) | c(16) | c(8) | c(0);
}

// Random colours and alphas everywhere.
void RandomPicture(std::vector<uint32_t>& v, uint32_t seed) {
  // A fixed seed gives the same pixels in every run, which keeps the figures comparable.
  std::mt19937 rng(seed);
  for (uint32_t& p : v) p = rng();
}

// A skin: rounded, opaque cells with a one-pixel soft rim on transparency.
void SkinPicture(std::vector<uint32_t>& v) {
  for (int y = 0; y < kH; ++y)
    for (int x = 0; x < kW; ++x) {
      // Cells are 96 × 48 pixels. Taking 34 and 10 off the distances from the cell's centre makes
      // r the distance to an inner rectangle, which rounds the corners. Through the middle of a
      // cell, columns 6 to 89 are opaque, columns 5 and 90 have r = 8.5 and alpha 127, and the
      // outer five on each side are clear.
      const int cx = x % 96, cy = y % 48;
      const double dx = std::max(0.0, std::abs(cx - 47.5) - 34.0), dy = std::max(0.0, std::abs(cy - 23.5) - 10.0);
      const double r = std::sqrt(dx * dx + dy * dy);
      const int a = r < 8 ? 255 : (r < 9 ? int((9 - r) * 255) : 0);
      v[size_t(y) * kW + x] = uint32_t(a) << 24 | uint32_t(x * 7 + y * 3) % 0xFFFFFF;
    }
}

// pixman's OVER expects premultiplied colours, so each picture exists in two forms made from the
// same pixels, and only the straight one goes to our blit.
void BlitSideBySide(benchmark::State& state) {
  const bool skin = state.range(0) == 1;
  std::vector<uint32_t> src(size_t(kW) * kH), dst0(src.size());
  if (skin) {
    SkinPicture(src);
    RandomPicture(dst0, 5);
    for (uint32_t& p : dst0) p |= 0xFF000000;  // an opaque background
  } else {
    RandomPicture(src, 3);
    RandomPicture(dst0, 4);
  }
  auto source = CreateSysBitmap(kW, kH, PixelFormatA8R8G8B8);
  auto dest = CreateSysBitmap(kW, kH, PixelFormatA8R8G8B8);
  for (int y = 0; y < kH; ++y) std::memcpy(source->Row32(y), &src[size_t(y) * kW], size_t(kW) * 4);
  std::vector<uint32_t> psrc(src.size()), pdst0(src.size()), pdst(src.size());
  std::transform(src.begin(), src.end(), psrc.begin(), Premultiply);
  std::transform(dst0.begin(), dst0.end(), pdst0.begin(), Premultiply);
  pixman_image_t* ps = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, psrc.data(), kW * 4);
  pixman_image_t* pd = pixman_image_create_bits(PIXMAN_a8r8g8b8, kW, kH, pdst.data(), kW * 4);
  // Called ahead of the loop, so that its cost stays out of both times.
  InitBlendTable();
  double ours = 0, theirs = 0;
  for (auto _ : state) {
    // Blending overwrites the destination, so both copies are restored before each pass, outside
    // the measured spans. Otherwise a later pass would blend over the result of an earlier one.
    for (int y = 0; y < kH; ++y) std::memcpy(dest->Row32(y), &dst0[size_t(y) * kW], size_t(kW) * 4);
    std::memcpy(pdst.data(), pdst0.data(), pdst.size() * 4);
    auto t0 = Clock::now();
    AlphaBlit32To32(dest.get(), 0, 0, kW, kH, source.get(), 0, 0);
    // Makes the compiler finish the pixel writes before the clock is read.
    benchmark::ClobberMemory();
    auto t1 = Clock::now();
    pixman_image_composite32(PIXMAN_OP_OVER, ps, nullptr, pd, 0, 0, 0, 0, 0, 0, kW, kH);
    benchmark::ClobberMemory();
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    theirs += Seconds(t1, t2);
  }
  pixman_image_unref(ps);
  pixman_image_unref(pd);
  const double n = double(state.iterations()), mp = double(kW) * kH / 1e6;
  state.counters["ours MP/s"] = mp * n / ours;
  state.counters["pixman MP/s"] = mp * n / theirs;
  // Above 100 our blit is the faster: 1 ms against pixman's 2 ms gives 200.
  state.counters["ours/pixman %"] = 100 * theirs / ours;
  state.SetLabel(skin ? "skin-like source over an opaque picture" : "random alphas on both sides");
}

// The plain form through the table, for scale.
void BlitPlainRow(benchmark::State& state) {
  std::vector<uint32_t> src(size_t(kW) * kH), dst0(src.size()), dst(src.size());
  RandomPicture(src, 3);
  RandomPicture(dst0, 4);
  InitBlendTable();
  for (auto _ : state) {
    // Restoring the destination is kept out of the time here by pausing, since this benchmark
    // relies on the library's own clock.
    state.PauseTiming();
    dst = dst0;
    state.ResumeTiming();
    for (int y = 0; y < kH; ++y) BlendRow32Plain(&dst[size_t(y) * kW], &src[size_t(y) * kW], kW);
    benchmark::ClobberMemory();
  }
  state.counters["MP/s"] = benchmark::Counter(double(kW) * kH * state.iterations() / 1e6, benchmark::Counter::kIsRate);
}

}  // namespace

BENCHMARK(BlurSideBySide)->Unit(benchmark::kMillisecond)->MinTime(2.0);
// Argument 0 selects the random pictures, 1 the skin.
BENCHMARK(BlitSideBySide)->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->MinTime(2.0);
BENCHMARK(BlitPlainRow)->Unit(benchmark::kMillisecond);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  // The benchmarks draw only into memory, so the null window backend is enough. The units are shut
  // down in the reverse of this order.
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
