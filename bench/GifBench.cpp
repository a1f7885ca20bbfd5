// The GIF loader against giflib on the same bytes, single thread: a
// 4000 × 3000 still of 256 colours and a 60-frame 640 × 480 animation with
// transparency. Ours is LoadGifImage with frame strips on, plus level 0;
// giflib's side is DGifSlurp plus the palette expansion of every frame into
// the 32-bit cells of the same strip, transparent pixels taking the previous
// cell's.
#include <benchmark/benchmark.h>

#include <gif_lib.h>

#include <chrono>
#include <cstring>
#include <random>
#include <vector>

#include "app/Units.h"
#include "base/Units.h"
#include "imaging/SysGifLoader.h"
#include "imaging/SysImage.h"
#include "imaging/Units.h"
#include "support/ImageWriter.h"

using namespace zel;
using namespace zel::imaging;

namespace {

std::vector<uint32_t> Palette256() {
  std::vector<uint32_t> p(256);
  for (uint32_t i = 0; i < 256; ++i) p[i] = (i * 0x9E3779B1u) & 0xFFFFFF;
  return p;
}

// A photograph-like field of indexes: gradients, bands and a little noise.
test::Bytes Field(int w, int h, uint32_t seed, int shift) {
  test::Bytes idx(size_t(w) * h);
  std::mt19937 rng(seed);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) {
      const int v = ((x + shift) / 5 + y / 7 + ((x / 40 + y / 30) & 1) * 64) + int(rng() % 4);
      idx[size_t(y) * w + x] = uint8_t(v & 0xFF);
    }
  return idx;
}

struct Fixture {
  test::Bytes File;
  int Width, Height, Frames;
  double Megapixels() const { return double(Width) * Height * Frames / 1e6; }
};

const Fixture& Still() {
  static const Fixture f = [] {
    test::GifFile g;
    g.Width = 4000;
    g.Height = 3000;
    g.GlobalPalette = Palette256();
    test::GifFrame frame;
    frame.Width = 4000;
    frame.Height = 3000;
    frame.Indexes = Field(4000, 3000, 1, 0);
    g.Frames = {frame};
    return Fixture{test::WriteGif(g), 4000, 3000, 1};
  }();
  return f;
}

// Frame 0 opaque; each later frame changes a moving quarter of the screen
// and leaves the rest transparent (index 255), kept over the cell before.
const Fixture& Animation() {
  static const Fixture f = [] {
    constexpr int W = 640, H = 480;
    test::GifFile g;
    g.Width = W;
    g.Height = H;
    g.LoopCount = 0;
    g.GlobalPalette = Palette256();
    for (int k = 0; k < 60; ++k) {
      test::GifFrame frame;
      frame.Width = W;
      frame.Height = H;
      frame.Disposal = 1;
      frame.Delay = 4;
      frame.Transparent = 255;
      frame.Indexes = Field(W, H, uint32_t(k + 2), k * 3);
      if (k > 0) {
        const int left = (k * 37) % (W - 320), top = (k * 23) % (H - 240);
        for (int y = 0; y < H; ++y)
          for (int x = 0; x < W; ++x)
            if (x < left || x >= left + 320 || y < top || y >= top + 240) frame.Indexes[size_t(y) * W + x] = 255;
      } else {
        for (uint8_t& v : frame.Indexes) v = uint8_t(v % 255);
      }
      g.Frames.push_back(std::move(frame));
    }
    return Fixture{test::WriteGif(g), W, H, 60};
  }();
  return f;
}

// ---- ours ----

// The file as the loader gets it, made outside the timing.
base::TMemoryStream* StreamOf(const test::Bytes& file) {
  auto* stream = new base::TMemoryStream();
  stream->WriteBuffer(file.data(), int32_t(file.size()), int32_t(file.size()));
  stream->SetPosition(0);
  return stream;
}

base::TRef<TBitmapStore> OurDecode(base::TMemoryStream* stream) {
  return LoadGifImage(stream, u"bench.gif", true, nullptr, nullptr);
}

// ---- giflib ----

struct MemoryInput {
  const uint8_t* Data;
  size_t Size, Pos;
};

int ReadMemory(GifFileType* gif, GifByteType* out, int count) {
  auto* in = static_cast<MemoryInput*>(gif->UserData);
  const size_t n = std::min(size_t(count), in->Size - in->Pos);
  std::memcpy(out, in->Data + in->Pos, n);
  in->Pos += n;
  return int(n);
}

// The strip, row-major: frames × W cells side by side.
bool GiflibDecode(const test::Bytes& file, std::vector<uint32_t>& strip) {
  MemoryInput in{file.data(), file.size(), 0};
  int error = 0;
  GifFileType* gif = DGifOpen(&in, ReadMemory, &error);
  if (gif == nullptr) return false;
  if (DGifSlurp(gif) != GIF_OK) {
    DGifCloseFile(gif, &error);
    return false;
  }
  const int W = gif->SWidth, H = gif->SHeight, n = gif->ImageCount;
  const size_t stride = size_t(W) * n;
  strip.assign(stride * H, 0);
  for (int k = 0; k < n; ++k) {
    const SavedImage& img = gif->SavedImages[k];
    const ColorMapObject* map = img.ImageDesc.ColorMap ? img.ImageDesc.ColorMap : gif->SColorMap;
    uint32_t colours[256] = {};
    for (int i = 0; i < map->ColorCount && i < 256; ++i)
      colours[i] = 0xFF000000u | uint32_t(map->Colors[i].Red) << 16 | uint32_t(map->Colors[i].Green) << 8 |
                   map->Colors[i].Blue;
    GraphicsControlBlock gcb;
    gcb.TransparentColor = NO_TRANSPARENT_COLOR;
    DGifSavedExtensionToGCB(gif, k, &gcb);
    const int trans = gcb.TransparentColor;
    const int left = img.ImageDesc.Left, top = img.ImageDesc.Top;
    const int w = std::min(img.ImageDesc.Width, W - left), h = std::min(img.ImageDesc.Height, H - top);
    for (int y = 0; y < h; ++y) {
      const uint8_t* src = img.RasterBits + size_t(y) * img.ImageDesc.Width;
      uint32_t* row = strip.data() + size_t(top + y) * stride + size_t(k) * W + left;
      for (int x = 0; x < w; ++x) {
        const int v = src[x];
        row[x] = v == trans ? (k > 0 ? row[x - W] : 0) : colours[v];
      }
    }
  }
  DGifCloseFile(gif, &error);
  return true;
}

// Both sides decode the same pixels (frame 0 has no transparent pixel).
bool SidesAgree(const Fixture& f) {
  std::vector<uint32_t> strip;
  if (!GiflibDecode(f.File, strip)) return false;
  base::TRef<TBitmapStore> store = OurDecode(StreamOf(f.File));
  if (!store) return false;
  auto* ours = static_cast<TSysBitmap*>(store->GetMipLevel(0));
  const size_t stride = size_t(f.Width) * f.Frames;
  if (size_t(ours->Width) != stride || ours->Height != f.Height) return false;
  for (int y = 0; y < f.Height; ++y)
    if (std::memcmp(ours->Row(y), strip.data() + size_t(y) * stride, stride * 4) != 0) return false;
  return true;
}

// Both in turn in every iteration, so a change in the machine's load hits
// both alike; the ratio is our speed over giflib's.
void SideBySide(benchmark::State& state, const Fixture& f) {
  if (!SidesAgree(f)) {
    state.SkipWithError("the two decoders disagree");
    return;
  }
  double ours = 0, peer = 0;
  std::vector<uint32_t> strip;
  for (auto _ : state) {
    base::TMemoryStream* stream = StreamOf(f.File);
    auto t0 = std::chrono::steady_clock::now();
    {
      base::TRef<TBitmapStore> store = OurDecode(stream);
      benchmark::DoNotOptimize(store->GetMipLevel(0));
    }
    auto t1 = std::chrono::steady_clock::now();
    GiflibDecode(f.File, strip);
    benchmark::DoNotOptimize(strip.data());
    strip = {};
    auto t2 = std::chrono::steady_clock::now();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations()) * f.Megapixels();
  state.counters["ours MP/s"] = n / ours;
  state.counters["giflib MP/s"] = n / peer;
  state.counters["ours/giflib %"] = 100.0 * peer / ours;
}

void GifStill12MP(benchmark::State& state) { SideBySide(state, Still()); }
void GifAnimation60x640x480(benchmark::State& state) { SideBySide(state, Animation()); }

}  // namespace

BENCHMARK(GifStill12MP)->Unit(benchmark::kMillisecond)->MinTime(4.0);
BENCHMARK(GifAnimation60x640x480)->Unit(benchmark::kMillisecond)->MinTime(4.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  AnimatedGifStrips = true;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
