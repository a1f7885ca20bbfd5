/*
 * Makes small video and audio clips whose content can be checked after decoding, and holds the
 * readers that check it. WriteVideoFile opens one encoder per stream, writes the header, then
 * keeps feeding whichever stream is earliest in time: a picture from DrawIndexPattern or a stretch
 * of sine from FillAudio goes to the encoder, and Drain moves the finished packets to the muxer. A
 * stream that reaches its end is flushed, and the trailer follows once all are done.
 * ReadIndexPattern and ToneFrequency are the inverse side, recovering the picture index and the
 * pitch from decoded data. VideoBytes runs the same writer through a file in ScratchFolder.
 */
#include "support/VideoWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/opt.h>
}

#include <unistd.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <stdexcept>

namespace zel::test {

namespace {

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("video fixture: " + what); }

// Luma of a set and a clear bit. ReadIndexPattern derives its thresholds from these two, so they
// must stay more than 80 apart.
constexpr uint8_t kLight = 220, kDark = 30;

// One output stream and its encoder. The pointers are plain and the struct is copied into a
// vector, so it has no destructor: WriteVideoFile frees Codec and Frame at its end, while Stream
// belongs to the format context.
struct TStreamState {
  AVStream* Stream = nullptr;
  AVCodecContext* Codec = nullptr;
  AVFrame* Frame = nullptr;
  int64_t Next = 0;  // next pts in the codec's time base
  bool Video = false;
  bool Done = false;
  double Frequency = 0;
  // Samples generated so far, which keeps the sine's phase continuous from one frame to the next.
  int64_t SamplesTotal = 0;
};

// Library calls report errors as negative numbers; zero and positive results pass.
void Check(int r, const char* what) {
  if (r < 0) {
    char text[128];
    av_strerror(r, text, sizeof text);
    Fail(std::string(what) + ": " + text);
  }
}

void Drain(AVFormatContext* fmt, TStreamState& s, AVPacket* pkt) {
  for (;;) {
    const int r = avcodec_receive_packet(s.Codec, pkt);
    // EAGAIN means the encoder wants another frame first, EOF that a flushed encoder is empty.
    // Both are normal ends here.
    if (r == AVERROR(EAGAIN) || r == AVERROR_EOF) return;
    Check(r, "receive packet");
    // The muxer may replace the stream's time base when the header is written, so timestamps are
    // converted here: pts 3 in 1/25 becomes 120 in a base of 1/1000.
    av_packet_rescale_ts(pkt, s.Codec->time_base, s.Stream->time_base);
    pkt->stream_index = s.Stream->index;
    // The muxer takes over the packet's data and leaves the packet blank, so the same one serves
    // the next round.
    Check(av_interleaved_write_frame(fmt, pkt), "write packet");
  }
}

void FillAudio(TStreamState& s, AVFrame* f) {
  const int channels = s.Codec->ch_layout.nb_channels;
  const double rate = s.Codec->sample_rate;
  for (int i = 0; i < f->nb_samples; ++i) {
    const double t = double(s.SamplesTotal + i) / rate;
    // Half amplitude: 16-bit samples peak near 16384, leaving headroom for lossy encoders.
    const double x = 0.5 * std::sin(2 * M_PI * s.Frequency * t);
    for (int c = 0; c < channels; ++c) {
      // Packed formats interleave all channels in data[0]; the planar ones (ending in P) keep one
      // plane per channel.
      switch (s.Codec->sample_fmt) {
        case AV_SAMPLE_FMT_S16:
          reinterpret_cast<int16_t*>(f->data[0])[i * channels + c] = int16_t(std::lrint(x * 32767));
          break;
        case AV_SAMPLE_FMT_S16P:
          reinterpret_cast<int16_t*>(f->data[c])[i] = int16_t(std::lrint(x * 32767));
          break;
        case AV_SAMPLE_FMT_FLT:
          reinterpret_cast<float*>(f->data[0])[i * channels + c] = float(x);
          break;
        case AV_SAMPLE_FMT_FLTP:
          reinterpret_cast<float*>(f->data[c])[i] = float(x);
          break;
        default:
          Fail("sample format");
      }
    }
  }
  s.SamplesTotal += f->nb_samples;
}

}  // namespace

void DrawIndexPattern(int index, int width, int height, uint8_t* y, int ys, uint8_t* u, int us, uint8_t* v, int vs) {
  for (int row = 0; row < height; ++row)
    for (int x = 0; x < width; ++x) {
      // Cells count from the top left, four to a row. At 160x96, the pixel at x 90, row 30 gives 1
      // * 4 + 2 = bit 6, which is light for index 64. Only the low 16 bits of the index are shown.
      const int bit = (row * 4 / height) * 4 + x * 4 / width;
      y[row * ys + x] = (index >> bit) & 1 ? kLight : kDark;
    }
  // Chroma planes have half the size, rounded up so that an odd last row or column is covered.
  for (int row = 0; row < (height + 1) / 2; ++row)
    for (int x = 0; x < (width + 1) / 2; ++x) {
      u[row * us + x] = 128;
      v[row * vs + x] = 128;
    }
}

int ReadIndexPattern(const uint8_t* y, int ys, int width, int height) {
  int index = 0;
  for (int bit = 0; bit < 16; ++bit) {
    const int cx = bit % 4, cy = bit / 4;
    // The middle half of the cell.
    const int x0 = cx * width / 4 + width / 16, x1 = (cx + 1) * width / 4 - width / 16;
    // The margin of a sixteenth on each side keeps blur at the cell borders out of the mean: at
    // width 160 the second column spans 40 to 80 and is read from 50 to 70.
    const int y0 = cy * height / 4 + height / 16, y1 = (cy + 1) * height / 4 - height / 16;
    int64_t sum = 0, n = 0;
    for (int row = y0; row < y1; ++row)
      for (int x = x0; x < x1; ++x) {
        sum += y[row * ys + x];
        ++n;
      }
    // A picture too small to leave a pixel inside the margins cannot be read.
    if (n == 0) return -1;
    const double mean = double(sum) / double(n);
    // Above 180 is light, up to 70 is dark, and anything between rejects the whole picture instead
    // of guessing a bit.
    if (mean > kLight - 40) {
      index |= 1 << bit;
    } else if (mean > kDark + 40) {
      return -1;
    }
  }
  return index;
}

// Counts upward crossings, one per period, and measures from the first to the last so that partial
// periods at the ends don't count. Crossings at frames 100, 200 and 300 at 44100 Hz give 2 * 44100
// / 200 = 441. Fewer than two crossings, as in silence, give 0.
double ToneFrequency(const std::vector<int16_t>& samples, int channels, int channel, uint32_t rate) {
  const size_t frames = samples.size() / size_t(channels);
  if (frames < 2) return 0;
  int crossings = 0;
  size_t first = 0, last = 0;
  for (size_t i = 1; i < frames; ++i) {
    const int a = samples[(i - 1) * size_t(channels) + size_t(channel)];
    const int b = samples[i * size_t(channels) + size_t(channel)];
    if (a < 0 && b >= 0) {
      if (crossings == 0) first = i;
      last = i;
      ++crossings;
    }
  }
  if (crossings < 2) return 0;
  return double(crossings - 1) * rate / double(last - first);
}

void WriteVideoFile(const TVideoSpec& spec, const std::string& path) {
  // This setting is global to the process, not to this clip.
  av_log_set_level(AV_LOG_QUIET);
  AVFormatContext* fmt = nullptr;
  Check(avformat_alloc_output_context2(&fmt, nullptr, spec.Container.c_str(), path.c_str()), "output");
  // Closes the file and frees the context, with its streams, on a throw as well as on return.
  std::unique_ptr<AVFormatContext, void (*)(AVFormatContext*)> fmtGuard(fmt, [](AVFormatContext* f) {
    if (!(f->oformat->flags & AVFMT_NOFILE)) avio_closep(&f->pb);
    avformat_free_context(f);
  });
  if (!spec.Comment.empty()) av_dict_set(&fmt->metadata, "comment", spec.Comment.c_str(), 0);
  std::vector<TStreamState> streams;
  // Such containers store the codec's headers once, up front, so each encoder must get the flag
  // before it is opened.
  const bool global = (fmt->oformat->flags & AVFMT_GLOBALHEADER) != 0;
  if (!spec.VideoCodec.empty()) {
    const AVCodec* codec = avcodec_find_encoder_by_name(spec.VideoCodec.c_str());
    if (codec == nullptr) Fail("no encoder " + spec.VideoCodec);
    TStreamState s;
    s.Video = true;
    s.Stream = avformat_new_stream(fmt, nullptr);
    s.Codec = avcodec_alloc_context3(codec);
    AVCodecContext* c = s.Codec;
    c->width = spec.Width;
    c->height = spec.Height;
    // The inverse of the frame rate, so a pts is simply the picture's number.
    c->time_base = AVRational{spec.RateDen, spec.RateNum};
    c->framerate = AVRational{spec.RateNum, spec.RateDen};
    c->gop_size = spec.Gop;
    c->max_b_frames = spec.BFrames;
    c->pix_fmt = spec.FullRange ? AV_PIX_FMT_YUVJ420P : AV_PIX_FMT_YUV420P;
    if (spec.FullRange) c->color_range = AVCOL_RANGE_JPEG;
    c->sample_aspect_ratio = AVRational{spec.SampleAspectNum, spec.SampleAspectDen};
    c->thread_count = spec.Threads;
    if (spec.VideoCodec == "libx264") {
      av_opt_set(c->priv_data, "preset", spec.Width >= 1280 ? "ultrafast" : "veryfast", 0);
      av_opt_set(c->priv_data, "crf", "18", 0);
      av_opt_set(c->priv_data, "tune", "zerolatency", 0);
      // The option holds one value, so this replaces zerolatency when B-frames are wanted.
      if (spec.BFrames > 0) av_opt_set(c->priv_data, "tune", "film", 0);
    } else {
      // Constant quality at quantiser 2 instead of a bit rate, which keeps the cells' brightness
      // close to what was drawn.
      c->flags |= AV_CODEC_FLAG_QSCALE;
      c->global_quality = FF_QP2LAMBDA * 2;
    }
    if (spec.Interlaced) {
      c->flags |= AV_CODEC_FLAG_INTERLACED_DCT | AV_CODEC_FLAG_INTERLACED_ME;
      c->field_order = spec.TopFieldFirst ? AV_FIELD_TT : AV_FIELD_BB;
    }
    if (!spec.CodecTag.empty() && spec.CodecTag.size() == 4)
      c->codec_tag = MKTAG(spec.CodecTag[0], spec.CodecTag[1], spec.CodecTag[2], spec.CodecTag[3]);
    if (global) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(c, codec, nullptr), "open video encoder");
    // Must follow the open, which fills in the codec's header data that the muxer needs.
    Check(avcodec_parameters_from_context(s.Stream->codecpar, c), "video parameters");
    s.Stream->time_base = c->time_base;
    s.Stream->sample_aspect_ratio = c->sample_aspect_ratio;
    s.Stream->avg_frame_rate = c->framerate;
    s.Frame = av_frame_alloc();
    s.Frame->format = c->pix_fmt;
    s.Frame->width = c->width;
    s.Frame->height = c->height;
    Check(av_frame_get_buffer(s.Frame, 0), "video frame");
    streams.push_back(s);
  }
  // 60 frames at 25/1 last 2.4 seconds.
  const double seconds = spec.AudioSeconds > 0 ? spec.AudioSeconds : double(spec.Frames) * spec.RateDen / spec.RateNum;
  for (const TAudioTrackSpec& a : spec.Audio) {
    const AVCodec* codec = avcodec_find_encoder_by_name(a.Codec.c_str());
    if (codec == nullptr) Fail("no encoder " + a.Codec);
    TStreamState s;
    s.Frequency = a.Frequency;
    s.Stream = avformat_new_stream(fmt, nullptr);
    s.Codec = avcodec_alloc_context3(codec);
    AVCodecContext* c = s.Codec;
    c->sample_rate = a.Rate;
    av_channel_layout_default(&c->ch_layout, a.Channels);
    // The encoder's first listed format; FillAudio fails on one it cannot write.
    c->sample_fmt = codec->sample_fmts ? codec->sample_fmts[0] : AV_SAMPLE_FMT_S16;
    c->bit_rate = a.Channels > 2 ? 384000 : a.Channels == 2 ? 128000 : 48000;
    c->time_base = AVRational{1, a.Rate};
    if (global) c->flags |= AV_CODEC_FLAG_GLOBAL_HEADER;
    Check(avcodec_open2(c, codec, nullptr), "open audio encoder");
    Check(avcodec_parameters_from_context(s.Stream->codecpar, c), "audio parameters");
    s.Stream->time_base = c->time_base;
    s.Frame = av_frame_alloc();
    s.Frame->format = c->sample_fmt;
    s.Frame->sample_rate = c->sample_rate;
    av_channel_layout_copy(&s.Frame->ch_layout, &c->ch_layout);
    // Encoders without a fixed frame size, such as PCM, report 0.
    s.Frame->nb_samples = c->frame_size > 0 ? c->frame_size : 1024;
    Check(av_frame_get_buffer(s.Frame, 0), "audio frame");
    streams.push_back(s);
  }
  if (!(fmt->oformat->flags & AVFMT_NOFILE)) Check(avio_open(&fmt->pb, path.c_str(), AVIO_FLAG_WRITE), "open file");
  Check(avformat_write_header(fmt, nullptr), "header");
  AVPacket* pkt = av_packet_alloc();
  for (;;) {
    // The stream whose next frame comes first.
    TStreamState* next = nullptr;
    double nextTime = 0;
    for (TStreamState& s : streams) {
      if (s.Done) continue;
      const double t = double(s.Next) * s.Codec->time_base.num / s.Codec->time_base.den;
      // The strict comparison gives a tie to the earlier stream, so video goes before audio at
      // equal times.
      if (next == nullptr || t < nextTime) {
        next = &s;
        nextTime = t;
      }
    }
    if (next == nullptr) break;
    TStreamState& s = *next;
    // The encoder may still hold a reference to the last frame's buffers; drawing over them would
    // alter a picture not yet encoded.
    Check(av_frame_make_writable(s.Frame), "writable");
    if (s.Video) {
      if (s.Next >= spec.Frames) {
        s.Done = true;
        // A null frame tells the encoder to give up the pictures it has delayed.
        Check(avcodec_send_frame(s.Codec, nullptr), "flush video");
        Drain(fmt, s, pkt);
        continue;
      }
      AVFrame* f = s.Frame;
      DrawIndexPattern(int(s.Next), spec.Width, spec.Height, f->data[0], f->linesize[0], f->data[1], f->linesize[1],
                       f->data[2], f->linesize[2]);
      f->pts = s.Next++;
      f->interlaced_frame = spec.Interlaced ? 1 : 0;
      f->top_field_first = spec.TopFieldFirst ? 1 : 0;
      // Leaves the choice of picture type to the encoder.
      f->pict_type = AV_PICTURE_TYPE_NONE;
    } else {
      // Audio ends on a whole frame, at or after the wanted length: 2.4 s at 44100 Hz in frames of
      // 1152 takes 92 frames, 105984 samples instead of 105840.
      if (double(s.Next) / s.Codec->sample_rate >= seconds) {
        s.Done = true;
        Check(avcodec_send_frame(s.Codec, nullptr), "flush audio");
        Drain(fmt, s, pkt);
        continue;
      }
      FillAudio(s, s.Frame);
      s.Frame->pts = s.Next;
      s.Next += s.Frame->nb_samples;
    }
    Check(avcodec_send_frame(s.Codec, s.Frame), "send frame");
    Drain(fmt, s, pkt);
  }
  // Also writes out packets the muxer held back for interleaving.
  Check(av_write_trailer(fmt), "trailer");
  av_packet_free(&pkt);
  for (TStreamState& s : streams) {
    av_frame_free(&s.Frame);
    avcodec_free_context(&s.Codec);
  }
}

TBytes VideoBytes(const TVideoSpec& spec) {
  const std::string path = ScratchFolder() + "/clip-" + std::to_string(::getpid()) + "-" +
                           std::to_string(std::rand()) + spec.Extension;
  WriteVideoFile(spec, path);
  std::ifstream in(path, std::ios::binary);
  TBytes bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  std::filesystem::remove(path);
  return bytes;
}

// The folder is made on the first call, and a failure throws and lets the next call try again. The
// string is deliberately on the heap, because the exit hook calls this function again and needs it
// alive.
std::string ScratchFolder() {
  // Kept for the whole run (never destroyed), removed by the exit hook.
  static const std::string* folder = [] {
    auto* templ = new std::string((std::filesystem::temp_directory_path() / "zelvideo-XXXXXX").string());
    // Replaces the X's in place, so it needs the writable buffer.
    if (::mkdtemp(templ->data()) == nullptr) Fail("scratch folder");
    std::atexit([] {
      // The error code keeps a failed removal from throwing during exit.
      std::error_code ec;
      std::filesystem::remove_all(ScratchFolder(), ec);
    });
    return templ;
  }();
  return *folder;
}

}  // namespace zel::test
