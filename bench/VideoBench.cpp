// Video decoding side by side: a 10 s 1080p H.264 clip (GOP 50) taken frame
// by frame through the frame extractor (the video library module, the
// binding, the video source and the extractor's worker, exact frames only)
// against a plain libavcodec decode loop of the same file. Arg 1: one decoder
// thread on both sides; arg 0: automatic threads on both sides.
#include <benchmark/benchmark.h>

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
}

#include <chrono>
#include <cstdlib>
#include <string>

#include "app/Units.h"
#include "base/FileStream.h"
#include "base/Units.h"
#include "base/kxUTF8.h"
#include "imaging/Units.h"
#include "media/FFMpegVideoSource.h"
#include "media/Units.h"
#include "media/ZelVideoExtractor.h"
#include "support/MemoryYUVImage.h"
#include "support/VideoWriter.h"

using namespace zel;

namespace {

using Clock = std::chrono::steady_clock;

double Seconds(Clock::time_point a, Clock::time_point b) { return std::chrono::duration<double>(b - a).count(); }

// Over the clip's 10 s this is 25 frames a second, and with a key frame every 50 frames it makes
// five groups.
constexpr int kFrames = 250;

const std::string& ClipFile() {
  // The clip is written on the first call only and then shared by both arguments and by repeated
  // runs. The caller asks for it before its timed loop, so the encoding is not measured.
  static const std::string path = [] {
    test::TVideoSpec s;
    s.Container = "mp4", s.Extension = ".mp4", s.VideoCodec = "libx264", s.Width = 1920, s.Height = 1080;
    s.Frames = kFrames, s.Gop = 50, s.Threads = 0;
    const std::string p = test::ScratchFolder() + "/1080p.mp4";
    test::WriteVideoFile(s, p);
    return p;
  }();
  return path;
}

// Returns the number of frames decoded, or 0 when the file cannot be opened. Opening and closing
// the file count in the time, as they do on the extractor's side.
int PlainDecode(const std::string& path, int threads) {
  AVFormatContext* fmt = nullptr;
  if (avformat_open_input(&fmt, path.c_str(), nullptr, nullptr) < 0) return 0;
  avformat_find_stream_info(fmt, nullptr);
  const int index = av_find_best_stream(fmt, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  const AVCodecParameters* par = fmt->streams[index]->codecpar;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  AVCodecContext* c = avcodec_alloc_context3(codec);
  avcodec_parameters_to_context(c, par);
  // Has to be set before avcodec_open2, which starts the threads; 0 lets libavcodec choose their
  // number.
  c->thread_count = threads;
  avcodec_open2(c, codec, nullptr);
  AVPacket* pkt = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  int frames = 0;
  // Takes frames until the decoder has none ready. One packet may yield no frame or several, so
  // this runs after every send, which also leaves the decoder ready to accept the next packet.
  auto drain = [&] {
    while (avcodec_receive_frame(c, frame) == 0) {
      benchmark::DoNotOptimize(frame->data[0][0]);
      ++frames;
      av_frame_unref(frame);
    }
  };
  while (av_read_frame(fmt, pkt) >= 0) {
    if (pkt->stream_index == index) {
      avcodec_send_packet(c, pkt);
      drain();
    }
    // The same packet is filled again by each read, so its data is let go every time, also for
    // packets of other streams.
    av_packet_unref(pkt);
  }
  // A null packet marks the end of input. Frames the decoder still holds back, for reordering or
  // in its threads, come out only now; without this the count would fall short.
  avcodec_send_packet(c, nullptr);
  drain();
  av_frame_free(&frame);
  av_packet_free(&pkt);
  avcodec_free_context(&c);
  avformat_close_input(&fmt);
  return frames;
}

// Every frame in turn, as the video object takes them: the exact frame, the
// worker decoding the next one meanwhile.
int ExtractorFrames(const std::string& path) {
  auto* stream = new base::TFileStream(base::UTF8ToWide(path), base::GENERIC_READ, base::FILE_SHARE_READ,
                                       base::OPEN_EXISTING);
  imaging::TFrameSource* source = media::CreateFFMpegVideoSource(stream, true, base::UTF8ToWide(path));
  if (source == nullptr) return 0;
  const imaging::TVideoParams p = source->Params;
  auto x = base::MakeRef<media::TZelVideoExtractor>(source, true);
  // Two images make up the pool: one can be held by this loop while the worker fills the other.
  for (int i = 0; i < 2; ++i) {
    auto image = base::MakeRef<test::TMemoryYUVImage>(p.Width, p.Height);
    x->AddImage(image.get());
  }
  // Milliseconds per frame. At 25 frames a second it is 40, so frame 3 is asked for at 120.
  const double period = 1000.0 / p.FrameRate;
  int frames = 0;
  for (int i = 0; i < int(p.FrameCount); ++i) {
    const double t = i * period;
    media::TPoolEntry entry;
    // The quick way is a frame that the worker has already decoded. Otherwise the entry goes back,
    // the time is requested outright and the take is tried once more. A second failure ends the
    // loop, and the count then stays below FrameCount.
    if (!x->TakeFrame(entry, t, p.FrameRate)) {
      x->ReturnImage(entry);
      x->RequestTime(true, t);
      if (!x->TakeFrame(entry, t, p.FrameRate)) break;
    }
    benchmark::DoNotOptimize(entry.Image);
    ++frames;
    // Without this the pool of two would soon have no image left to decode into.
    x->ReturnImage(entry);
  }
  x->Stop();
  return frames;
}

void VideoDecodeSideBySide(benchmark::State& state) {
  const int threads = int(state.range(0));
  const std::string& path = ClipFile();
  // ExtractorFrames has no thread argument, so the count travels through the environment and must
  // be set before the first source is created. The final 1 overwrites the value left by the
  // previous argument's run.
  setenv("ZEL_FFMPEG_THREADS", std::to_string(threads).c_str(), 1);
  double ours = 0, plain = 0;
  int64_t ourFrames = 0, plainFrames = 0;
  for (auto _ : state) {
    auto t0 = Clock::now();
    ourFrames += ExtractorFrames(path);
    auto t1 = Clock::now();
    plainFrames += PlainDecode(path, threads);
    auto t2 = Clock::now();
    ours += Seconds(t0, t1);
    plain += Seconds(t1, t2);
  }
  // Each rate uses its own side's frame count, so a side that stops early is not credited with
  // frames it never delivered.
  const double a = double(ourFrames) / ours, b = double(plainFrames) / plain;
  state.counters["extractor fps"] = a;
  state.counters["libavcodec fps"] = b;
  state.counters["extractor/libavcodec %"] = 100.0 * a / b;
  // Frames the extractor delivered per pass: 250 when none was missed, less when a pass broke off.
  state.counters["frames"] = double(ourFrames) / double(state.iterations());
}

}  // namespace

BENCHMARK(VideoDecodeSideBySide)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->MinTime(5.0);

// The units start from base up to media and stop in the reverse order, after the benchmarks have
// finished. The Null window backend is enough, as decoding needs no window.
int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  base::InitUnits();
  app::InitUnits(platform::TWindowBackend::Null);
  imaging::InitUnits();
  media::InitUnits();
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  media::DoneUnits();
  imaging::DoneUnits();
  app::DoneUnits();
  base::DoneUnits();
  return 0;
}
