// The WMA decoder plug-in: libavformat's ASF reader and libavcodec's WMA
// decoders behind the five entry points of a decoder plug-in, reading through
// the program's stream table. It gives one or two channels of 16-bit PCM.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libswresample/swresample.h>
}

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "AvioTable.h"
#include "media/DllDecRecords.h"

#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zel::media::TStreamCallbackTable;
using zel::modules::TAvioSource;

bool IsWma(AVCodecID id) {
  return id == AV_CODEC_ID_WMAV1 || id == AV_CODEC_ID_WMAV2 || id == AV_CODEC_ID_WMAPRO ||
         id == AV_CODEC_ID_WMALOSSLESS || id == AV_CODEC_ID_WMAVOICE;
}

// Mono stays mono and every other count becomes stereo, so a 6-channel stream is mixed down to 2.
// GetMediaInfo and CreateDecoder both use this, which keeps the announced format in step with the
// PCM that is written.
int OutChannels(int channels) { return channels == 1 ? 1 : 2; }

// An open input and the index of its chosen stream. The reader is given the address of Source, so
// the struct has to stay in place while Format is open.
struct TWma {
  TAvioSource Source;
  AVFormatContext* Format = nullptr;
  int Index = -1;
};

// The ASF file's first WMA stream; false when there is none.
bool OpenWma(TWma& w, void* stream, const TStreamCallbackTable* table) {
  if (!zel::modules::TableUsable(table)) return false;
  w.Source = {stream, table};
  // Rewinds first, so the header is read from the start wherever the caller left the stream.
  table->Seek64(stream, 0, 0);
  w.Format = zel::modules::OpenAvioInput(&w.Source, "", av_find_input_format("asf"));
  if (w.Format == nullptr) return false;
  for (unsigned i = 0; i < w.Format->nb_streams; ++i) {
    const AVCodecParameters* par = w.Format->streams[i]->codecpar;
    // A stream with an unusable rate or no channels is passed over and the search goes on to the
    // next one.
    if (par->codec_type == AVMEDIA_TYPE_AUDIO && IsWma(par->codec_id) && par->sample_rate > 0 &&
        par->sample_rate <= 384000 && par->ch_layout.nb_channels > 0) {
      w.Index = int(i);
      return true;
    }
  }
  zel::modules::FreeAvioInput(w.Format);
  return false;
}

// One decoder's state between calls. Swr stays null until the first frame arrives, and Out is
// reused for each block of PCM.
struct TDecoder {
  TWma Wma;
  AVCodecContext* Codec = nullptr;
  AVPacket* Packet = nullptr;
  AVFrame* Frame = nullptr;
  SwrContext* Swr = nullptr;
  int OutChannels = 2;
  void* User = nullptr;
  TDecoderWriteProc Write = nullptr;
  std::vector<uint8_t> Out;
  bool Draining = false;
  int64_t TrimUs = AV_NOPTS_VALUE;  // after a seek, audio before it is dropped
};

// Also takes a half-built decoder: the FFmpeg free calls accept members that are still null, so
// CreateDecoder can use it on its later failures.
void Free(TDecoder* d) {
  swr_free(&d->Swr);
  av_frame_free(&d->Frame);
  av_packet_free(&d->Packet);
  avcodec_free_context(&d->Codec);
  zel::modules::FreeAvioInput(d->Wma.Format);
  delete d;
}

// Made from the first decoded frame, since the frame itself tells the sample format and layout,
// then kept. Input and output rates are equal, so only format and channel count change.
bool Resampler(TDecoder* d, const AVFrame* f) {
  if (d->Swr != nullptr) return true;
  AVChannelLayout out;
  av_channel_layout_default(&out, d->OutChannels);
  AVChannelLayout in;
  // Such a layout carries only a channel count, so the usual layout for that count stands in for
  // it.
  if (f->ch_layout.order == AV_CHANNEL_ORDER_UNSPEC) {
    av_channel_layout_default(&in, f->ch_layout.nb_channels);
  } else if (av_channel_layout_copy(&in, &f->ch_layout) < 0) {
    return false;
  }
  const int r = swr_alloc_set_opts2(&d->Swr, &out, AV_SAMPLE_FMT_S16, f->sample_rate, &in,
                                    AVSampleFormat(f->format), f->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  if (r < 0 || swr_init(d->Swr) < 0) {
    // Back to null, so the next frame tries again instead of using a converter that failed to
    // start.
    swr_free(&d->Swr);
    return false;
  }
  return true;
}

// The frame's PCM to the write procedure; true when anything went.
bool Deliver(TDecoder* d, AVFrame* f) {
  if (f->nb_samples <= 0 || !Resampler(d, f)) return false;
  // An upper bound on samples per channel, used to size the buffer; the real count is what
  // swr_convert returns.
  const int room = swr_get_out_samples(d->Swr, f->nb_samples);
  if (room <= 0 || room > 1 << 20) return false;
  // Two bytes per 16-bit sample: room for 2048 stereo samples takes 8192 bytes.
  d->Out.resize(size_t(room) * d->OutChannels * 2);
  uint8_t* out = d->Out.data();
  int n = swr_convert(d->Swr, &out, room, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  if (n <= 0) return false;
  int skip = 0;
  if (d->TrimUs != AV_NOPTS_VALUE) {
    const AVStream* st = d->Wma.Format->streams[d->Wma.Index];
    const int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
    if (ts != AV_NOPTS_VALUE) {
      const int64_t startUs = av_rescale_q(ts, st->time_base, AVRational{1, 1000000});
      // Samples per channel to drop from the front, capped at n. At 44100 Hz, a frame starting
      // 100000 us before the target gives 4410; if it holds only 2048, all of it goes.
      if (startUs < d->TrimUs) skip = int(std::min<int64_t>((d->TrimUs - startUs) * f->sample_rate / 1000000, n));
    }
    // Trimming ends with the first frame that keeps a sample. A fully dropped frame leaves the
    // target set for the next one, while a frame without a timestamp is kept whole and ends it.
    if (skip < n) d->TrimUs = AV_NOPTS_VALUE;
  }
  if (skip >= n) return false;
  d->Write(d->User, out + size_t(skip) * d->OutChannels * 2, (n - skip) * d->OutChannels * 2);
  return true;
}

}  // namespace

ZEL_EXPORT uint8_t GetMediaInfo(void* stream, const TStreamCallbackTable* table, uint32_t* duration,
                                uint32_t* dataOffset, zel::platform::WAVEFORMATEX* format) {
  TWma w;
  if (!OpenWma(w, stream, table)) return 0;
  const AVCodecParameters* par = w.Format->streams[w.Index]->codecpar;
  const int64_t us = w.Format->duration != AV_NOPTS_VALUE && w.Format->duration > 0 ? w.Format->duration : 0;
  // Microseconds to milliseconds, so 210500000 becomes 210500; an unknown length is given as 0.
  if (duration) *duration = uint32_t(std::min<int64_t>(us / 1000, 2147483647));
  if (dataOffset) *dataOffset = 0;
  if (format) {
    std::memset(format, 0, sizeof *format);
    format->wFormatTag = zel::platform::WAVE_FORMAT_PCM;
    format->nChannels = uint16_t(OutChannels(par->ch_layout.nb_channels));
    format->nSamplesPerSec = uint32_t(par->sample_rate);
    format->wBitsPerSample = 16;
    format->nBlockAlign = uint16_t(format->nChannels * 2);
    format->nAvgBytesPerSec = format->nSamplesPerSec * format->nBlockAlign;
  }
  zel::modules::FreeAvioInput(w.Format);
  return 1;
}

ZEL_EXPORT void* CreateDecoder(void* stream, const TStreamCallbackTable* table, int32_t, void* user,
                               TDecoderWriteProc write) {
  if (write == nullptr) return nullptr;
  auto* d = new (std::nothrow) TDecoder;
  if (d == nullptr) return nullptr;
  d->User = user;
  d->Write = write;
  if (!OpenWma(d->Wma, stream, table)) {
    // A plain delete is enough here, because OpenWma has released its input and nothing else is
    // allocated yet.
    delete d;
    return nullptr;
  }
  AVStream* st = d->Wma.Format->streams[d->Wma.Index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  d->Codec = codec != nullptr ? avcodec_alloc_context3(codec) : nullptr;
  d->Packet = av_packet_alloc();
  d->Frame = av_frame_alloc();
  if (d->Codec == nullptr || d->Packet == nullptr || d->Frame == nullptr ||
      avcodec_parameters_to_context(d->Codec, st->codecpar) < 0) {
    Free(d);
    return nullptr;
  }
  // Lets the codec interpret packet timestamps, on which the trimming in Deliver depends.
  d->Codec->pkt_timebase = st->time_base;
  if (avcodec_open2(d->Codec, codec, nullptr) < 0) {
    Free(d);
    return nullptr;
  }
  d->OutChannels = OutChannels(st->codecpar->ch_layout.nb_channels);
  // Asks the demuxer to skip the other streams; Decode still checks the index of each packet it
  // gets.
  for (unsigned i = 0; i < d->Wma.Format->nb_streams; ++i)
    if (int(i) != d->Wma.Index) d->Wma.Format->streams[i]->discard = AVDISCARD_ALL;
  return d;
}

ZEL_EXPORT void DestroyDecoder(void* decoder) {
  if (decoder != nullptr) Free(static_cast<TDecoder*>(decoder));
}

// Asks the codec for a frame first and reads a packet only when it wants more input. A call that
// returns without writing means the end, an error or the pass limit.
ZEL_EXPORT void Decode(void* decoder) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (d == nullptr) return;
  // Until one frame's PCM went out; bounded, so a run of bad packets ends it.
  for (int guard = 0; guard < 4096; ++guard) {
    const int r = avcodec_receive_frame(d->Codec, d->Frame);
    if (r == 0) {
      const bool sent = Deliver(d, d->Frame);
      av_frame_unref(d->Frame);
      if (sent) return;
      // Nothing was written, for instance because the frame lay wholly before the seek target, so
      // the next one is tried.
      continue;
    }
    if (r != AVERROR(EAGAIN) || d->Draining) return;
    bool got = false;
    while (av_read_frame(d->Wma.Format, d->Packet) >= 0) {
      if (d->Packet->stream_index == d->Wma.Index) {
        got = true;
        break;
      }
      av_packet_unref(d->Packet);
    }
    if (!got) {
      d->Draining = true;
      // A null packet starts draining: the codec hands out the frames it still holds, then reports
      // the end. Draining stays set until SetPosition, so later calls read no more of the file.
      avcodec_send_packet(d->Codec, nullptr);
      continue;
    }
    avcodec_send_packet(d->Codec, d->Packet);
    av_packet_unref(d->Packet);
  }
}

// Position is in milliseconds, and is set to 0 for the caller when the seek fails and the start is
// used instead.
ZEL_EXPORT void SetPosition(void* decoder, uint32_t* position) {
  auto* d = static_cast<TDecoder*>(decoder);
  if (d == nullptr || position == nullptr) return;
  const AVStream* st = d->Wma.Format->streams[d->Wma.Index];
  const int64_t ts = av_rescale_q(int64_t(*position) * 1000, AVRational{1, 1000000}, st->time_base);
  // Backward lands at or before the target, and Deliver then cuts the surplus. For 1500 ms and a
  // time base of 1/1000, ts is 1500.
  if (av_seek_frame(d->Wma.Format, d->Wma.Index, ts, AVSEEK_FLAG_BACKWARD) < 0) {
    av_seek_frame(d->Wma.Format, d->Wma.Index, 0, AVSEEK_FLAG_BACKWARD);
    *position = 0;
  }
  // Drops frames from the old place and takes the codec out of draining, without which it would
  // accept no new packets after the end.
  avcodec_flush_buffers(d->Codec);
  d->Draining = false;
  // Read after the fallback above, so a failed seek trims from 0 and not from the position asked
  // for.
  d->TrimUs = int64_t(*position) * 1000;
}
