// Producing one slide of the fixture show at 1920 x 1080, single thread:
// the slide built from its section, planned over its key times, its
// pictures decoded at their mip levels (the drawer's PrepareImage asks each
// for its level, as the device drawer does before uploading), the shadow,
// the button's three looks and the mask, all prepared into a recording
// drawer. The peer is libjpeg-turbo alone decoding the slide's JPEGs at the
// same DCT scale and halving them down to the same mip levels.
#include <benchmark/benchmark.h>

#include <jpeglib.h>

#include <chrono>
#include <map>
#include <vector>

#include "base/Units.h"
#include "imaging/Units.h"
#include "player/Units.h"
#include "player/model/SlideShowFixture.h"
#include "player/model/ZelViewPort.h"

using namespace zel;

namespace {

// Pictures 4 times the fixture's base size: a 2400 x 1600 photo.
constexpr int32_t kScale = 4;

// Asks every prepared picture for its level, as an upload would.
class DecodingDrawer : public test::PresentingDrawer {
 public:
  void PrepareImage(imaging::TImage* image, const render::TImageDrawParams& params) override {
    RecordingDrawer::PrepareImage(image, params);
    benchmark::DoNotOptimize(image->Store()->GetMipLevel(params.MipLevel));
  }
};

// One production of slide 1 over a fresh source (a new show's caches).
struct Production {
  test::SlideShow Show;
  test::CaptionFactoryScope Captions;
  base::TOwned<player::model::TDrawContainer> Container;
  DecodingDrawer Drawer;

  explicit Production(const std::map<std::u16string, std::string>& files) {
    for (const auto& [name, bytes] : files) Show.Files->Add(name, bytes);
    Show.Open(test::FixtureShowText());
  }
  void Run() {
    Container.reset(Show.Producer->CreateContainer(0));
    Container->SetTime(1100);
    Container->Slide->PrepareDevice(&Drawer);
  }
};

// The fixture's files, as bytes.
std::map<std::u16string, std::string> FixtureFiles() {
  test::SlideShow show;
  test::AddFixtureFiles(show.Files.get(), kScale);
  std::map<std::u16string, std::string> files;
  for (const char16_t* name : {u"photo.jpg", u"sprites.jpg", u"inside.jpg", u"shape.jpg", u"back.jpg",
                               u"Buttons\\fixture\\face.bmp", u"Buttons\\fixture\\btn.ini"}) {
    base::TOwned<base::TStream> s(show.Files->OpenFile(name));
    std::string bytes(size_t(s->GetSize()), '\0');
    s->Read(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()), 0);
    files[name] = bytes;
  }
  return files;
}

// libjpeg-turbo's side: a decode at 1/2^min(level, 3), then box halvings.
size_t PeerDecode(const std::string& file, int32_t level, std::vector<uint8_t>& out) {
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr jerr;
  cinfo.err = jpeg_std_error(&jerr);
  jpeg_create_decompress(&cinfo);
  jpeg_mem_src(&cinfo, reinterpret_cast<const unsigned char*>(file.data()), file.size());
  jpeg_read_header(&cinfo, TRUE);
  cinfo.scale_num = 1;
  cinfo.scale_denom = 1u << std::min(level, 3);
  jpeg_start_decompress(&cinfo);
  int32_t w = int32_t(cinfo.output_width), h = int32_t(cinfo.output_height);
  const int32_t c = cinfo.output_components;
  out.resize(size_t(w) * h * c);
  while (cinfo.output_scanline < cinfo.output_height) {
    JSAMPROW row = out.data() + size_t(cinfo.output_scanline) * w * c;
    jpeg_read_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_decompress(&cinfo);
  jpeg_destroy_decompress(&cinfo);
  for (int32_t l = 3; l < level; ++l) {
    const int32_t hw = (w + 1) / 2, hh = (h + 1) / 2;
    for (int32_t y = 0; y < hh; ++y)
      for (int32_t x = 0; x < hw; ++x)
        for (int32_t k = 0; k < c; ++k) {
          const int32_t x1 = std::min(2 * x + 1, w - 1), y1 = std::min(2 * y + 1, h - 1);
          const auto at = [&](int32_t xx, int32_t yy) { return int(out[(size_t(yy) * w + xx) * c + k]); };
          out[(size_t(y) * hw + x) * c + k] = uint8_t((at(2 * x, 2 * y) + at(x1, 2 * y) + at(2 * x, y1) + at(x1, y1) + 2) / 4);
        }
    w = hw;
    h = hh;
  }
  return size_t(w) * h;
}

void SlideProduction1920x1080(benchmark::State& state) {
  const auto files = FixtureFiles();
  // The levels the slide uses, from one production.
  std::vector<std::pair<std::u16string, int32_t>> levels;
  {
    Production p(files);
    p.Run();
    auto level = [&](int i) { return dynamic_cast<player::model::TZelImage*>(p.Container->Slide->GetChild(i))->MipLevel; };
    auto* port = dynamic_cast<player::model::TZelViewPort*>(p.Container->Slide->GetChild(5));
    levels = {{u"photo.jpg", level(0)},
              {u"sprites.jpg", level(1)},
              {u"shape.jpg", 0},  // a mask is made from level 0
              {u"inside.jpg", dynamic_cast<player::model::TZelImage*>(port->GetChild(1))->MipLevel}};
  }
  double ours = 0, peer = 0;
  std::vector<uint8_t> pixels;
  for (auto _ : state) {
    state.PauseTiming();
    auto production = std::make_unique<Production>(files);
    state.ResumeTiming();
    auto t0 = std::chrono::steady_clock::now();
    production->Run();
    auto t1 = std::chrono::steady_clock::now();
    for (const auto& [name, level] : levels) benchmark::DoNotOptimize(PeerDecode(files.at(name), level, pixels));
    auto t2 = std::chrono::steady_clock::now();
    state.PauseTiming();
    production.reset();
    state.ResumeTiming();
    ours += std::chrono::duration<double>(t1 - t0).count();
    peer += std::chrono::duration<double>(t2 - t1).count();
  }
  const double n = double(state.iterations());
  state.counters["ours ms/slide"] = 1000 * ours / n;
  state.counters["libjpeg ms/slide"] = 1000 * peer / n;
  state.counters["ours/libjpeg"] = ours / peer;
  for (const auto& [name, level] : levels)
    state.counters[std::string(name.begin(), name.end()) + " level"] = level;
}

}  // namespace

BENCHMARK(SlideProduction1920x1080)->Unit(benchmark::kMillisecond)->MinTime(3.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  imaging::InitUnits();
  player::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  player::DoneUnits();
  imaging::DoneUnits();
  base::DoneUnits();
  return 0;
}
