// The audio hot loops side by side with their references, single thread:
// the MPEG converter through the stream gate against a bare libmpg123 feed
// decode of the same bytes, and the resampler's fast form (Prepare included)
// against libswresample (default settings, S16) on the same buffers.
#include <benchmark/benchmark.h>
#include <mpg123.h>

extern "C" {
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
}

#include <chrono>
#include <cstring>
#include <vector>

#include "base/Streams.h"
#include "base/Units.h"
#include "media/MediaInfoExtractor3.h"
#include "media/PcmResample.h"
#include "media/Units.h"
#include "media/WavConverter.h"
#include "media/winTimerChannel.h"
#include "support/AudioWriter.h"

using namespace zel;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// ---- MPEG ----

const test::TBytes& Mp3File() {
  // The static makes the encode happen once, on the first call. MpegSideBySide makes that call
  // before its loop, so the encoding of the ten seconds (441000 stereo frames) stays out of the
  // timings.
  static const test::TBytes file = test::EncodeMpeg(
      "libmp3lame", test::Tone(44100, 2, 44100 * 10, 440, 0.4, 220), 44100, 2, 128);
  return file;
}

// Frames decoded through the converter, read as an instance reads.
size_t ConverterDecode(const test::TBytes& file) {
  auto stream = base::MakeOwned<base::TMemoryStream>();
  stream->WriteBuffer(file.data(), int32_t(file.size()), int32_t(file.size()));
  // Writing leaves the position at the end of the data, so without the rewind Extract would find
  // nothing to read.
  stream->SetPosition(0);
  media::TAudioFormatRecord record;
  // Extract fills the record that both ConverterFactory and Open take, so it has to come first.
  // The converter gets a bare pointer to the stream, which outlives it because it is declared
  // earlier.
  media::TMediaInfoExtractor().Extract(stream.get(), u".mp3", record);
  base::TOwned<media::TWavConverter> c(media::ConverterFactory(stream.get(), u"bench.mp3", record));
  c->SetStream(stream.get());
  c->Open(record);
  size_t bytes = 0;
  // At four bytes a frame this is 22050 frames, half a second at 44100 Hz.
  const uint32_t chunk = 88200;  // a refill's half second
  // Each successful Read counts as one full chunk, and the same number of bytes is consumed from
  // the output before the next Read.
  while (c->Read(chunk)) {
    bytes += chunk;
    c->Output().Consume(chunk);
  }
  return bytes / 4;
}

// Feeds the file in slices of 4096 bytes and drains every frame libmpg123 can make of a slice
// before giving it the next. The samples stay in the library's own buffer; just their byte count
// is used.
size_t BareDecode(const test::TBytes& file) {
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open_feed(h);
  size_t bytes = 0;
  for (size_t at = 0; at < file.size(); at += 4096) {
    mpg123_feed(h, &file[at], std::min<size_t>(4096, file.size() - at));
    for (;;) {
      off_t frame;
      unsigned char* audio;
      size_t n;
      int rc = mpg123_decode_frame(h, &frame, &audio, &n);
      // A new format is announced without ending the data at hand, so decoding goes on with the
      // same slice.
      if (rc == MPG123_NEW_FORMAT) continue;
      // Usually MPG123_NEED_MORE: the slice is used up and the outer loop feeds another.
      if (rc != MPG123_OK) break;
      bytes += n;
    }
  }
  mpg123_delete(h);
  return bytes / 4;
}

// Both in turn in every iteration, so a change in the machine's load hits
// both alike.
void MpegSideBySide(benchmark::State& state) {
  const test::TBytes& file = Mp3File();
  double conv = 0, bare = 0;
  size_t frames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    frames = ConverterDecode(file);
    auto t1 = Clock::now();
    benchmark::DoNotOptimize(BareDecode(file));
    auto t2 = Clock::now();
    conv += Seconds(t0, t1);
    bare += Seconds(t1, t2);
  }
  // Both rates use the converter's frame count, so the percentage depends on the two times alone:
  // 2 s bare against 2.5 s converted gives 80 %.
  const double n = double(state.iterations()) * double(frames);
  state.counters["converter Mframes/s"] = n / conv / 1e6;
  state.counters["bare Mframes/s"] = n / bare / 1e6;
  state.counters["converter/bare %"] = 100.0 * bare / conv;
}

// ---- resampler ----

// The converters' block: 4096 bytes of 16-bit stereo, 1024 frames.
constexpr uint32_t kBlockFrames = 1024;
// 256 blocks of 1024 frames are 262144 frames, about 5.5 s at 48000 Hz and 11.9 s at 22050 Hz.
constexpr int kBlocks = 256;

std::vector<int16_t> Input(uint32_t rate) { return test::Tone(rate, 2, kBlockFrames * kBlocks, 997, 0.7, 3); }

// One resampler serves all blocks of a pass. Prepare runs before every Resample and returns the
// block's output size in bytes, hence n / 4 frames; each block overwrites the last one in out.
size_t OursResample(uint32_t rate, const std::vector<int16_t>& in, std::vector<uint8_t>& out) {
  platform::WAVEFORMATEX f{1, 2, rate, rate * 4, 4, 16, 0};
  media::TPcmResampler r;
  size_t frames = 0;
  for (int b = 0; b < kBlocks; ++b) {
    uint32_t n = r.Prepare(f, media::StandardOutputFormat, kBlockFrames * 4);
    r.Resample(reinterpret_cast<const uint8_t*>(&in[size_t(b) * kBlockFrames * 2]), out.data());
    frames += n / 4;
  }
  return frames;
}

size_t SwrResample(uint32_t rate, const std::vector<int16_t>& in, std::vector<uint8_t>& out) {
  SwrContext* swr = nullptr;
  AVChannelLayout stereo = AV_CHANNEL_LAYOUT_STEREO;
  // The output's layout, format and rate come first, then the input's.
  swr_alloc_set_opts2(&swr, &stereo, AV_SAMPLE_FMT_S16, 44100, &stereo, AV_SAMPLE_FMT_S16, int(rate), 0, nullptr);
  swr_init(swr);
  size_t frames = 0;
  uint8_t* dst[1] = {out.data()};
  // swr_convert takes its room in frames, not bytes: 16384 / 4 = 4096.
  const int room = int(out.size() / 4);
  for (int b = 0; b < kBlocks; ++b) {
    const uint8_t* src[1] = {reinterpret_cast<const uint8_t*>(&in[size_t(b) * kBlockFrames * 2])};
    int n = swr_convert(swr, dst, room, src, int(kBlockFrames));
    // The returned count can differ from block to block, since libswresample holds samples back
    // for its filter; a negative value is an error and adds nothing.
    if (n > 0) frames += size_t(n);
  }
  swr_free(&swr);
  return frames;
}

void ResampleSideBySide(benchmark::State& state) {
  const uint32_t rate = uint32_t(state.range(0));
  const std::vector<int16_t> in = Input(rate);
  // Room for four output frames per input frame. The largest case here, 22050 to 44100 Hz, needs
  // about two.
  std::vector<uint8_t> out(kBlockFrames * 4 * 4);
  double ours = 0, swr = 0;
  size_t oursFrames = 0, swrFrames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    oursFrames += OursResample(rate, in, out);
    auto t1 = Clock::now();
    swrFrames += SwrResample(rate, in, out);
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    swr += Seconds(t1, t2);
  }
  // Each side's rate uses its own frame count, because the two may deliver slightly different
  // numbers of frames for the same input.
  const double o = double(oursFrames) / ours, s = double(swrFrames) / swr;
  state.counters["ours Mframes/s"] = o / 1e6;
  state.counters["swr Mframes/s"] = s / 1e6;
  state.counters["ours/swr %"] = 100.0 * o / s;
}

}  // namespace

BENCHMARK(MpegSideBySide)->Unit(benchmark::kMillisecond)->MinTime(3.0);
BENCHMARK(ResampleSideBySide)->Arg(48000)->Arg(22050)->Unit(benchmark::kMillisecond)->MinTime(2.0);

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  media::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  // The units close in the reverse of the order in which they were opened.
  media::DoneUnits();
  base::DoneUnits();
  return 0;
}
