// 1080p video frames to the screen: the planes written into T3DYUV and drawn
// by DrawVideoImage into a 1920 x 1080 target on llvmpipe (a one-pixel read
// back each frame, pacing off), against libswscale turning the same planes
// into BGRA on one thread.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavutil/opt.h>
#include <libswscale/swscale.h>
}

#include <chrono>
#include <cstring>
#include <vector>

#include "BenchUnits.h"
#include "imaging/kxBitmap.h"
#include "imaging/SysBitmap.h"
#include "render/DXDev3D.h"
#include "render/DrawManager3D2Video.h"
#include "render/Dev3DBuffer2.h"

namespace zel::bench {
namespace {

using Clock = std::chrono::steady_clock;
// Times two ways of turning the same YUV picture into 32-bit colour. main opens one TGpuSide,
// shares it and the planes through gGpu and gPlanes, and the benchmark times a Write and a Frame
// against one sws_scale call. Frame ends by reading back a pixel, so the drawing has to finish
// inside the timed span. Open must succeed before Write or Frame is called, and Close follows
// either outcome.
constexpr int kW = 1920, kH = 1080;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Planes in 4:2:0 layout: U and V are half as wide and half as high as Y, 960 x 540 here. V takes
// its size from U, so U must stay declared before it.
struct TPlanes {
  std::vector<uint8_t> Y, U, V;
  TPlanes() : Y(size_t(kW) * kH), U(size_t(kW / 2) * (kH / 2)), V(U.size()) {
    // Luma stays within 16 to 235, the video range: x = 100, y = 10 gives 730 % 220 = 70, stored
    // as 86.
    for (int y = 0; y < kH; ++y)
      for (int x = 0; x < kW; ++x) Y[size_t(y) * kW + x] = uint8_t(16 + (x * 7 + y * 3) % 220);
    for (size_t i = 0; i < U.size(); ++i) {
      U[i] = uint8_t(64 + i % 128);
      V[i] = uint8_t(192 - i % 128);
    }
  }
};

class TItem : public render::TDrawItem {
 public:
  std::function<void(render::TDeviceDrawer*)> Body;
  void Draw(render::TDeviceDrawer* drawer) override { Body(drawer); }
};

struct TGpuSide {
  platform::HWND Window{};
  base::TOwned<app::TDrawDevice> Device;
  base::TOwned<render::T3DDrawer> Drawer;
  base::TRef<render::T3DYUV> Image;
  base::TOwned<render::TRenderTargetTexture> Probe;
  base::TOwned<imaging::TDirectBitmap> ProbeBitmap;

  bool Open() {
    Window = OpenBenchWindow(kW, kH);
    if (!render::Get3DEngine()) return false;
    Device = base::MakeOwned<app::TDrawDevice>(Window);
    Device->SetBounds(platform::RECT{0, 0, kW, kH}, platform::POINT{0, 0}, 0);
    Drawer = base::MakeOwned<render::T3DDrawer>();
    Drawer->OnDraw = {[](void*, render::TDeviceDrawer*, render::TDrawItem*, int32_t) {}, nullptr};
    Drawer->Init(Device.get());
    if (!Drawer->Ready) return false;
    render::PresentPacing = false;
    Image = base::TRef<render::T3DYUV>::Adopt(static_cast<render::T3DYUV*>(Drawer->CreateVideoImage(kW, kH)));
    Probe = base::MakeOwned<render::TRenderTargetTexture>(Drawer->Screen(), 1, 1, false);
    ProbeBitmap = base::MakeOwned<imaging::TDirectBitmap>(1, 1, imaging::PixelFormatA8R8G8B8);
    return Image && !Image->LumaOnly;
  }
  // Releases the image and the probe before the drawer they were made with, then the device that
  // drawer was initialised with, and the window last. It also serves an Open that stopped early,
  // when some owners are still empty.
  void Close() {
    render::PresentPacing = true;
    Image.reset();
    Probe.reset();
    Drawer.reset();
    Device.reset();
    if (platform::IsWindow(Window)) platform::DestroyWindow(Window);
  }
  // The producer's writes, as the video source copies a decoded frame.
  void Write(const TPlanes& p) {
    const std::vector<uint8_t>* planes[3] = {&p.Y, &p.U, &p.V};
    for (int i = 0; i < 3; ++i) {
      imaging::TRefBitmap* rows = Image->LockPlane(i);
      if (!rows) continue;
      const int w = i == 0 ? kW : kW / 2, h = i == 0 ? kH : kH / 2;
      // Copied row by row, because the locked bitmap's rows need not lie w bytes apart as the
      // source rows do.
      for (int y = 0; y < h; ++y) std::memcpy(rows->Row(y), planes[i]->data() + size_t(y) * w, size_t(w));
      Image->UnlockPlane(i, rows);
    }
    Image->FrameReady();
  }
  uint32_t Frame() {
    uint32_t probe = 0;
    TItem item;
    // The lambda captures locals by reference, so it may run only while Frame is on the stack.
    item.Body = [&](render::TDeviceDrawer* d) {
      render::TVideoDrawParams params;
      params.SourceRect = base::Rect(0, 0, kW, kH);
      d->DrawVideoImage(Image.get(), {0, 0, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, params);
      app::T3DRenderer* r = Drawer->Screen()->Renderer();
      app::T3DSurface* back = nullptr;
      app::T3DTexture* t = Probe->GetTexture();
      if (!r || !t || !r->GetBackBuffer(back)) return;
      base::TRect centre = base::Rect(kW / 2, kH / 2, kW / 2 + 1, kH / 2 + 1), dot = base::Rect(0, 0, 1, 1);
      r->StretchRect(back, t->GetSurfaceLevel(0), {&centre, 1}, {&dot, 1}, 1);
      t->GetSurfaceLevel(0)->CopyToBitmap(ProbeBitmap.get());
      probe = ProbeBitmap->Row32(0)[0];
    };
    Drawer->Draw(&item);
    return probe;
  }
};

// Benchmark functions receive only the state, so main hands over its objects through these
// pointers. They are set before the run and point into main's inner block.
TGpuSide* gGpu = nullptr;
TPlanes* gPlanes = nullptr;

void VideoPlanesSideBySide(benchmark::State& state) {
  SwsContext* sws = sws_getContext(kW, kH, AV_PIX_FMT_YUV420P, kW, kH, AV_PIX_FMT_BGRA, SWS_BILINEAR, nullptr,
                                   nullptr, nullptr);
  av_opt_set_int(sws, "threads", 1, 0);
  std::vector<uint8_t> bgra(size_t(kW) * kH * 4);
  const uint8_t* src[4] = {gPlanes->Y.data(), gPlanes->U.data(), gPlanes->V.data(), nullptr};
  const int srcLines[4] = {kW, kW / 2, kW / 2, 0};
  uint8_t* dst[4] = {bgra.data(), nullptr, nullptr, nullptr};
  const int dstLines[4] = {kW * 4, 0, 0, 0};
  double gpu = 0, cpu = 0;
  uint32_t probe = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    gGpu->Write(*gPlanes);
    probe ^= gGpu->Frame();
    auto t1 = Clock::now();
    sws_scale(sws, src, srcLines, 0, kH, dst, dstLines);
    // Byte 4,147,200 is the first of row 540. Using it keeps the conversion's result observable.
    benchmark::DoNotOptimize(bgra[size_t(kW) * kH * 2]);
    auto t2 = Clock::now();
    gpu += Seconds(t0, t1);
    cpu += Seconds(t1, t2);
  }
  benchmark::DoNotOptimize(probe);
  sws_freeContext(sws);
  const double n = double(state.iterations());
  // With 300 iterations, 2 s of gpu and 3 s of cpu give 150 fps, 100 fps and 150 %, so above 100
  // means T3DYUV is faster.
  state.counters["T3DYUV fps"] = n / gpu;
  state.counters["libswscale fps"] = n / cpu;
  state.counters["T3DYUV/libswscale %"] = 100.0 * cpu / gpu;
}

// Wall time, because llvmpipe rasterises on worker threads whose CPU time the calling thread's
// would leave out.
BENCHMARK(VideoPlanesSideBySide)->Unit(benchmark::kMillisecond)->UseRealTime()->MinTime(4.0);

}  // namespace
}  // namespace zel::bench

int main(int argc, char** argv) {
  using namespace zel;
  benchmark::Initialize(&argc, argv);
  if (!bench::StartBenchUnits()) return 1;
  int status = 0;
  {
    // The inner block ends the lives of both objects before StopBenchUnits runs.
    bench::TGpuSide gpu;
    bench::TPlanes planes;
    if (!gpu.Open()) {
      std::fprintf(stderr, "no OpenGL 3.3 core context with luminance textures\n");
      status = 1;
    } else {
      bench::gGpu = &gpu;
      bench::gPlanes = &planes;
      // Untimed frames first, so that first-use costs stay out of the figures.
      for (int i = 0; i < 3; ++i) gpu.Frame();
      benchmark::RunSpecifiedBenchmarks();
    }
    gpu.Close();
  }
  benchmark::Shutdown();
  bench::StopBenchUnits();
  return status;
}
