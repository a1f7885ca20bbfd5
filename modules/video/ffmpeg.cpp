// The outside video library: libavformat, libavcodec, libswscale and
// libswresample behind the player's 24 entry points. Every byte is read
// through the stream call-back table; nothing else is ever opened (nested
// files of playlists and references are refused). Frames always come out at
// the size and format the medium reported when it opened, so a stream that
// changes its picture size midway can never make a reader overrun a plane.
extern "C" {
#include <libavcodec/avcodec.h>
#include <libavformat/avformat.h>
#include <libavutil/imgutils.h>
#include <libavutil/opt.h>
#include <libswresample/swresample.h>
#include <libswscale/swscale.h>
}

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "AvioTable.h"
#include "imaging/ImageLimits.h"
#include "media/FFMpegRecords.h"

// A medium is opened once into a TMedia, whose embedded record is the handle that the other entry
// points turn back into it. Video and audio share one demuxer: whichever decoder needs a packet
// reads on, and packets met on the way for the other stream in use wait in that stream's queue.
// Pictures go from the decoder into caller-allocated frames, sound through the resampler into a
// byte buffer handed out in pieces. SeekFile empties queues and decoders; AfterAudioSeek must
// follow it for sound to be cut exactly at the target.
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

using zel::media::TStreamCallbackTable;

// Packets kept for a stream nobody reads yet (the audio of a medium read for
// its video, or the reverse): the oldest go beyond these.
constexpr size_t kMaxQueuedPackets = 2048;
constexpr int64_t kMaxQueuedBytes = 64 << 20;
// Backward seeks that land past their target step back this often at most.
constexpr int kSeekTries = 8;
// The largest picture side the library decodes.
constexpr int kMaxSide = 16384;

// Owns the packets it holds. There is no destructor, so Clear must run before the queue goes;
// FreeMedia sees to that.
struct TPacketQueue {
  std::deque<AVPacket*> Packets;
  int64_t Bytes = 0;

  // Takes ownership. The limits are applied after adding, so a single packet above 64 MB is itself
  // dropped.
  void Push(AVPacket* p) {
    Packets.push_back(p);
    Bytes += p->size;
    while (Packets.size() > kMaxQueuedPackets || Bytes > kMaxQueuedBytes) DropFront();
  }
  // Returns a packet that was only looked at. The limits are not applied here, or that packet,
  // being the oldest, would be the first to go.
  void PushFront(AVPacket* p) {
    Packets.push_front(p);
    Bytes += p->size;
  }
  // The caller owns the packet and must free it; null means the queue is empty.
  AVPacket* Pop() {
    if (Packets.empty()) return nullptr;
    AVPacket* p = Packets.front();
    Packets.pop_front();
    Bytes -= p->size;
    return p;
  }
  void DropFront() {
    AVPacket* p = Pop();
    av_packet_free(&p);
  }
  void Clear() {
    while (!Packets.empty()) DropFront();
  }
};

struct TMedia;

// One of the two pointers is in use: Ref for frames from AllocBuffer, Memory for frames from
// AllocBufferWithData. Deliver and FreeBuffer rely on this.
struct TFrameData {
  AVFrame* Ref = nullptr;         // the decoder's picture a frame without memory shows
  uint8_t* Memory = nullptr;      // a frame's own pixels
  AVPixelFormat Format = AV_PIX_FMT_NONE;
};

// Must stay at one address: the record's LibraryData points back to it, the I/O context points to
// Source, and the record's TextTag points into Comment.
struct TMedia {
  TFFMediaRecord Record{};
  zel::modules::TAvioSource Source;
  AVFormatContext* Format = nullptr;
  bool TransportStream = false;
  std::string FormatName;
  std::string Comment;

  // video
  int VideoIndex = -1;
  AVCodecContext* Video = nullptr;
  // Size and format reported at opening. They stay fixed, and pictures that differ are scaled to
  // them.
  int CodedWidth = 0, CodedHeight = 0;
  AVPixelFormat CodedFormat = AV_PIX_FMT_NONE;
  bool VideoWanted = false;  // video packets are queued only once pictures were asked for
  bool VideoDraining = false;
  // End of the last delivered picture, in the video stream's time base; it stands in as the start
  // of a picture without a timestamp.
  int64_t LastEnd = ZEL_FF_NO_TIME;
  AVFrame* Decoded = nullptr;
  AVFrame* Resized = nullptr;  // a picture of another size brought to the coded one
  SwsContext* Sws = nullptr;

  // audio
  std::vector<int> AudioIndexes;
  int AudioIndex = -1;
  AVCodecContext* Audio = nullptr;
  AVFrame* AudioFrame = nullptr;
  SwrContext* Swr = nullptr;
  // What Swr was built for; PrepareSwr rebuilds it when a frame differs.
  int SwrRate = 0, SwrFormat = -1, SwrChannels = 0;
  uint64_t SwrMask = 0;
  int OutChannels = 2;
  bool AudioDraining = false;
  std::vector<uint8_t> Pending;  // decoded PCM not yet handed out
  // Bytes of Pending already handed out; the unread part runs from here to the end.
  size_t PendingPos = 0;
  int64_t SeekTargetUs = ZEL_FF_NO_TIME;  // of the last seek, in microseconds from the file's zero
  int64_t TrimUs = ZEL_FF_NO_TIME;        // audio before this is dropped

  TPacketQueue VideoQueue, AudioQueue;
  // Set when the demuxer gives no more packets. Until ClearPackets resets it, NextPacket serves
  // only what is queued.
  bool Eof = false;
};

TMedia* MediaOf(TFFMediaRecord* record) {
  return record != nullptr ? static_cast<TMedia*>(record->LibraryData) : nullptr;
}

// ---- numbers ----

int32_t CodecNumber(const AVCodecParameters* par) {
  switch (par->codec_id) {
    case AV_CODEC_ID_MPEG1VIDEO:
      return kFFCodecMpeg1;
    case AV_CODEC_ID_MPEG2VIDEO:
      return kFFCodecMpeg2;
    case AV_CODEC_ID_MPEG4:
      // Xvid streams carry the same codec id as other MPEG-4 video; only the tag tells them apart.
      return par->codec_tag == MKTAG('X', 'V', 'I', 'D') || par->codec_tag == MKTAG('x', 'v', 'i', 'd')
                 ? kFFCodecXvid
                 : kFFCodecMpeg4;
    case AV_CODEC_ID_H264:
      return kFFCodecH264;
    case AV_CODEC_ID_MSMPEG4V1:
      return kFFCodecMsMpeg4v1;
    case AV_CODEC_ID_MSMPEG4V2:
      return kFFCodecMsMpeg4v2;
    case AV_CODEC_ID_MSMPEG4V3:
      return kFFCodecMsMpeg4v3;
    case AV_CODEC_ID_MSVIDEO1:
      return kFFCodecMsVideo1;
    default:
      // Codecs without a number of their own get FFmpeg's id moved up by 0x10000, out of the way
      // of the small numbers.
      return 0x10000 + static_cast<int32_t>(par->codec_id);
  }
}

int32_t PixelNumber(AVPixelFormat f) {
  if (f == AV_PIX_FMT_YUV420P) return kFFPixYuv420;
  if (f == AV_PIX_FMT_RGB24) return kFFPixRgb24;
  // For example AV_PIX_FMT_YUV422P, which is 4, becomes 0x10004. PixelOfNumber does not reverse
  // this; NewFrame handles such a number by comparing it with the record's.
  return 0x10000 + static_cast<int32_t>(f);
}

AVPixelFormat PixelOfNumber(int32_t n) {
  if (n == kFFPixYuv420) return AV_PIX_FMT_YUV420P;
  if (n == kFFPixRgb24) return AV_PIX_FMT_RGB24;
  return AV_PIX_FMT_NONE;
}

bool IsFullRange(AVPixelFormat f) {
  return f == AV_PIX_FMT_YUVJ420P || f == AV_PIX_FMT_YUVJ422P || f == AV_PIX_FMT_YUVJ444P ||
         f == AV_PIX_FMT_YUVJ440P || f == AV_PIX_FMT_YUVJ411P;
}

// In the time base of the packet's stream. The decoding time is the substitute when no
// presentation time is given.
int64_t PacketTime(const AVPacket* p) { return p->pts != AV_NOPTS_VALUE ? p->pts : p->dts; }

// The offset a transport stream's timestamps start at, in the stream's base.
int64_t StreamZero(TMedia* m, int index) {
  // Other containers count from 0, as does a stream whose start is unknown.
  if (!m->TransportStream || index < 0) return 0;
  const AVStream* st = m->Format->streams[index];
  return st->start_time != AV_NOPTS_VALUE ? st->start_time : 0;
}

int DecoderThreads() {
  // The benchmarks compare one thread with automatic threading.
  const char* s = std::getenv("ZEL_FFMPEG_THREADS");
  // Zero lets FFmpeg choose the thread count. Text that is no number also gives 0, negative values
  // become 0, and 100 becomes 64.
  if (s == nullptr || *s == 0) return 0;
  const int n = std::atoi(s);
  return n < 0 ? 0 : std::min(n, 64);
}

// ---- packets ----

bool WantsPacket(TMedia* m, int index) {
  // Packets of a stream nobody decodes would only fill a queue, so it must be in use and not
  // merely present.
  return (index == m->VideoIndex && m->VideoWanted) || (index == m->AudioIndex && m->Audio != nullptr);
}

TPacketQueue* QueueOf(TMedia* m, int index) {
  if (index == m->VideoIndex) return &m->VideoQueue;
  if (index == m->AudioIndex) return &m->AudioQueue;
  return nullptr;
}

// The next packet of the stream; those of other streams in use are queued.
AVPacket* NextPacket(TMedia* m, int index) {
  TPacketQueue* own = QueueOf(m, index);
  if (own == nullptr) return nullptr;
  // Queued packets come first, since they were read from the file earlier than whatever the
  // demuxer gives next.
  if (AVPacket* p = own->Pop()) return p;
  if (m->Eof) return nullptr;
  AVPacket* p = av_packet_alloc();
  if (p == nullptr) return nullptr;
  for (;;) {
    const int r = av_read_frame(m->Format, p);
    if (r < 0) {
      // A read error is treated like the end of the file; the decoders then drain what they hold.
      m->Eof = true;
      av_packet_free(&p);
      return nullptr;
    }
    if (p->stream_index == index) return p;
    if (WantsPacket(m, p->stream_index)) {
      if (TPacketQueue* q = QueueOf(m, p->stream_index)) {
        // The queue now owns the packet, so reading goes on with a new one.
        q->Push(p);
        p = av_packet_alloc();
        if (p == nullptr) return nullptr;
        continue;
      }
    }
    av_packet_unref(p);
  }
}

// Needed whenever the demuxer moves, as queued packets belong to the old position. Resetting Eof
// lets reading resume after a seek back from the end.
void ClearPackets(TMedia* m) {
  m->VideoQueue.Clear();
  m->AudioQueue.Clear();
  m->Eof = false;
}

// ---- frames ----

TFrameData* DataOf(TFFFrame* f) { return static_cast<TFrameData*>(f->LibraryData); }

// Copies pointers and line lengths, not pixels; the memory stays with the frame's Ref or Memory.
void ShowPlanes(TFFFrame* f, uint8_t* const data[4], const int lines[4]) {
  for (int i = 0; i < 4; ++i) {
    f->Planes[i] = data[i];
    f->LineSizes[i] = lines[i];
  }
}

TFFFrame* NewFrame(TMedia* m, int32_t number, bool withData) {
  if (m == nullptr) return nullptr;
  AVPixelFormat format = PixelOfNumber(number);
  if (format == AV_PIX_FMT_NONE) {
    // A number without a direct match is accepted when it is the medium's own reported format.
    if (number != m->Record.PixelFormat) return nullptr;
    format = m->CodedFormat;
  }
  auto* f = static_cast<TFFFrame*>(std::calloc(1, sizeof(TFFFrame)));
  auto* d = new (std::nothrow) TFrameData;
  if (f == nullptr || d == nullptr) {
    std::free(f);
    delete d;
    return nullptr;
  }
  f->LibraryData = d;
  d->Format = format;
  f->PixelFormat = number;
  f->Width = m->CodedWidth;
  f->Height = m->CodedHeight;
  if (withData) {
    if (m->CodedWidth <= 0 || m->CodedHeight <= 0 || format == AV_PIX_FMT_NONE) {
      delete d;
      std::free(f);
      return nullptr;
    }
    uint8_t* data[4];
    int lines[4];
    // Lines are padded to multiples of 32 bytes: a 100 pixel RGB24 line takes 320 bytes, not 300,
    // so readers must step by LineSizes. The planes share one block, which is why keeping data[0]
    // is enough to free them.
    const int size = av_image_alloc(data, lines, m->CodedWidth, m->CodedHeight, format, 32);
    if (size < 0) {
      delete d;
      std::free(f);
      return nullptr;
    }
    d->Memory = data[0];
    ShowPlanes(f, data, lines);
  }
  return f;
}

// Converts a picture to the frame's size and format; false on failure.
bool ScaleInto(TMedia* m, const uint8_t* const srcData[4], const int srcLines[4], int w, int h, AVPixelFormat src,
               uint8_t* const dstData[4], const int dstLines[4], int dw, int dh, AVPixelFormat dst) {
  // The context is reused while sizes and formats stay the same and is rebuilt otherwise. Deliver
  // and ConvertFrame share it.
  m->Sws = sws_getCachedContext(m->Sws, w, h, src, dw, dh, dst, SWS_BICUBIC, nullptr, nullptr, nullptr);
  if (m->Sws == nullptr) return false;
  // Full-range pictures go to the studio range the drawing assumes.
  const int* coefs = sws_getCoefficients(SWS_CS_ITU601);
  sws_setColorspaceDetails(m->Sws, coefs, IsFullRange(src) ? 1 : 0, coefs, IsFullRange(dst) ? 1 : 0, 0, 1 << 16,
                           1 << 16);
  return sws_scale(m->Sws, srcData, srcLines, 0, h, dstData, dstLines) > 0;
}

// Makes the decoded picture what the frame shows.
bool Deliver(TMedia* m, TFFFrame* frame) {
  AVFrame* pic = m->Decoded;
  TFrameData* d = DataOf(frame);
  // These flags must be copied here, because DecodeVideo empties the decoded picture straight
  // after delivery.
  frame->Interlaced = pic->interlaced_frame;
  frame->TopFieldFirst = pic->top_field_first;
  const auto picFormat = static_cast<AVPixelFormat>(pic->format);
  if (d->Memory != nullptr) {
    return ScaleInto(m, pic->data, pic->linesize, pic->width, pic->height, picFormat, frame->Planes,
                     frame->LineSizes, frame->Width, frame->Height, d->Format);
  }
  // Lets go of the picture shown before, so its buffer can return to the decoder.
  av_frame_unref(d->Ref);
  if (pic->width == m->CodedWidth && pic->height == m->CodedHeight && picFormat == m->CodedFormat) {
    // Shares the decoder's buffer by reference count instead of copying pixels; the picture stays
    // valid while the decoder moves on.
    if (av_frame_ref(d->Ref, pic) < 0) return false;
  } else {
    // Another size or format than the medium reported: brought to it.
    if (m->Resized == nullptr) {
      m->Resized = av_frame_alloc();
      if (m->Resized == nullptr) return false;
      m->Resized->format = m->CodedFormat;
      m->Resized->width = m->CodedWidth;
      m->Resized->height = m->CodedHeight;
      if (av_frame_get_buffer(m->Resized, 32) < 0) {
        av_frame_free(&m->Resized);
        return false;
      }
    }
    // A frame delivered earlier may still share this buffer. Making it writable gives Resized a
    // buffer of its own then, so the picture already shown does not change.
    if (av_frame_make_writable(m->Resized) < 0) return false;
    if (!ScaleInto(m, pic->data, pic->linesize, pic->width, pic->height, picFormat, m->Resized->data,
                   m->Resized->linesize, m->CodedWidth, m->CodedHeight, m->CodedFormat))
      return false;
    if (av_frame_ref(d->Ref, m->Resized) < 0) return false;
  }
  ShowPlanes(frame, d->Ref->data, d->Ref->linesize);
  return true;
}

// The ticks of one picture at the record's (possibly corrected) rate.
int64_t PictureTicks(TMedia* m) {
  const TFFMediaRecord& r = m->Record;
  const AVStream* st = m->Format->streams[m->VideoIndex];
  if (r.RateNum <= 0 || r.RateDen <= 0 || st->time_base.num <= 0 || st->time_base.den <= 0) return 1;
  // At 25 pictures a second and a time base of 1/90000 this gives 3600. Results below one tick
  // become 1, so that time still advances.
  const int64_t t = av_rescale_q(1, AVRational{r.RateDen, r.RateNum}, st->time_base);
  return t > 0 ? t : 1;
}

// Decodes the next picture into the frame and returns its end time in the stream's time base, not
// its start: a picture at 7200 lasting 3600 ticks returns 10800. ZEL_FF_NO_TIME reports the end of
// the stream, a decoder error or a failed delivery.
int64_t DecodeVideo(TMedia* m, TFFFrame* frame) {
  if (m->Video == nullptr || frame == nullptr) return ZEL_FF_NO_TIME;
  m->VideoWanted = true;
  for (;;) {
    const int r = avcodec_receive_frame(m->Video, m->Decoded);
    if (r == 0) {
      // The decoder's best estimate comes first, then the plain timestamp, then the end of the
      // previous picture.
      int64_t start = m->Decoded->best_effort_timestamp;
      if (start == AV_NOPTS_VALUE) start = m->Decoded->pts;
      if (start == AV_NOPTS_VALUE) start = m->LastEnd;
      const bool ok = Deliver(m, frame);
      av_frame_unref(m->Decoded);
      if (!ok || start == ZEL_FF_NO_TIME) return ZEL_FF_NO_TIME;
      m->LastEnd = start + PictureTicks(m);
      return m->LastEnd;
    }
    // EAGAIN asks for more input; other answers, the end of a drained decoder among them, finish
    // the call.
    if (r != AVERROR(EAGAIN)) return ZEL_FF_NO_TIME;
    if (m->VideoDraining) return ZEL_FF_NO_TIME;
    AVPacket* p = NextPacket(m, m->VideoIndex);
    if (p == nullptr) {
      m->VideoDraining = true;
      // A null packet starts draining: the decoder then gives out the pictures it held back for
      // reordering. VideoDraining keeps this from being sent twice.
      avcodec_send_packet(m->Video, nullptr);
      continue;
    }
    // A packet the decoder refuses is skipped.
    avcodec_send_packet(m->Video, p);
    av_packet_free(&p);
  }
}

// A drained decoder accepts packets again only after a flush, so the flag is cleared with it.
// LastEnd belongs to the old position and must not time the next picture.
void FlushVideoDecoder(TMedia* m) {
  if (m->Video != nullptr) avcodec_flush_buffers(m->Video);
  m->VideoDraining = false;
  m->LastEnd = ZEL_FF_NO_TIME;
}

void FlushAudioDecoder(TMedia* m) {
  if (m->Audio != nullptr) avcodec_flush_buffers(m->Audio);
  m->AudioDraining = false;
  // Sound decoded before a seek would otherwise be played after it.
  m->Pending.clear();
  m->PendingPos = 0;
}

// ---- opening ----

bool OpenVideo(TMedia* m) {
  const int index = av_find_best_stream(m->Format, AVMEDIA_TYPE_VIDEO, -1, -1, nullptr, 0);
  if (index < 0) return false;
  AVStream* st = m->Format->streams[index];
  const AVCodecParameters* par = st->codecpar;
  // The size is checked before a decoder exists, so an oversized picture costs no pixel memory.
  if (par->width <= 0 || par->height <= 0 || par->width > kMaxSide || par->height > kMaxSide ||
      !zel::imaging::ImageSizeAllowed(par->width, par->height))
    return false;
  const AVCodec* codec = avcodec_find_decoder(par->codec_id);
  if (codec == nullptr) return false;
  m->Video = avcodec_alloc_context3(codec);
  if (m->Video == nullptr || avcodec_parameters_to_context(m->Video, par) < 0) return false;
  m->Video->thread_count = DecoderThreads();
  // The decoder applies this limit itself, which also covers a stream that grows its pictures
  // after opening.
  m->Video->max_pixels = zel::imaging::MaxImagePixels;
  m->Video->pkt_timebase = st->time_base;
  if (avcodec_open2(m->Video, codec, nullptr) < 0) {
    avcodec_free_context(&m->Video);
    return false;
  }
  m->VideoIndex = index;
  m->CodedWidth = par->width;
  m->CodedHeight = par->height;
  m->CodedFormat = static_cast<AVPixelFormat>(par->format);
  if (m->CodedFormat == AV_PIX_FMT_NONE) m->CodedFormat = AV_PIX_FMT_YUV420P;

  TFFMediaRecord& r = m->Record;
  AVRational rate = st->avg_frame_rate;
  // Some containers give no average rate; the base rate then takes its place. Both may be unknown,
  // which PictureTicks allows for.
  if (rate.num <= 0 || rate.den <= 0) rate = st->r_frame_rate;
  r.RateNum = rate.num;
  r.RateDen = rate.den;
  r.CodecId = CodecNumber(par);
  r.Width = par->width;
  r.Height = par->height;
  const AVRational sar = av_guess_sample_aspect_ratio(m->Format, st, nullptr);
  r.AspectNum = sar.num;
  r.AspectDen = sar.den;
  r.PixelFormat = PixelNumber(m->CodedFormat);
  r.TicksPerFrame = m->Video->ticks_per_frame > 0 ? m->Video->ticks_per_frame : 1;
  r.TimeBaseNum = st->time_base.num;
  r.TimeBaseDen = st->time_base.den;
  const AVRational guessed = av_guess_frame_rate(m->Format, st, nullptr);
  r.GuessedRateNum = guessed.num * r.TicksPerFrame;
  r.GuessedRateDen = guessed.den;
  // The record holds this in microseconds: 126000 at 1/90000 becomes 1400000. Without a start time
  // OpenMediaFile tries the container's.
  if (st->start_time != AV_NOPTS_VALUE && st->time_base.den > 0)
    r.StartTime = av_rescale_q(st->start_time, st->time_base, AVRational{1, 1000000});
  m->Decoded = av_frame_alloc();
  return m->Decoded != nullptr;
}

// Frees the decoder, resampler and waiting sound, and has the demuxer skip the audio streams
// again. Also used for a half-finished opening, so members may still be null, but Format must
// exist.
void CloseAudio(TMedia* m) {
  avcodec_free_context(&m->Audio);
  av_frame_free(&m->AudioFrame);
  swr_free(&m->Swr);
  m->SwrRate = 0;
  m->SwrFormat = -1;
  m->SwrChannels = 0;
  m->SwrMask = 0;
  m->AudioQueue.Clear();
  m->Pending.clear();
  m->PendingPos = 0;
  m->AudioDraining = false;
  for (int i : m->AudioIndexes) m->Format->streams[i]->discard = AVDISCARD_ALL;
}

// Takes a partly opened medium too. The I/O context reads through Source inside the medium, so the
// medium itself is deleted last.
void FreeMedia(TMedia* m) {
  if (m == nullptr) return;
  ClearPackets(m);
  if (m->Format != nullptr) CloseAudio(m);
  avcodec_free_context(&m->Video);
  av_frame_free(&m->Decoded);
  av_frame_free(&m->Resized);
  sws_freeContext(m->Sws);
  zel::modules::FreeAvioInput(m->Format);
  delete m;
}

// Mono and six channels keep their count; others become stereo, so 4 or 8 channels give 2.
int OutputChannels(int channels) { return channels == 1 ? 1 : channels == 6 ? 6 : 2; }

// ---- audio ----

bool PrepareSwr(TMedia* m, const AVFrame* f) {
  // Two layouts may have the same number of channels but different positions, so the mask is
  // compared along with the count. Layouts of other kinds count as mask 0.
  const uint64_t mask = f->ch_layout.order == AV_CHANNEL_ORDER_NATIVE ? f->ch_layout.u.mask : 0;
  if (m->Swr != nullptr && m->SwrRate == f->sample_rate && m->SwrFormat == f->format &&
      m->SwrChannels == f->ch_layout.nb_channels && m->SwrMask == mask)
    return true;
  swr_free(&m->Swr);
  AVChannelLayout in;
  if (av_channel_layout_copy(&in, &f->ch_layout) < 0) return false;
  // The stream gives only a channel count; the resampler needs positions, so the usual layout for
  // that count is assumed.
  if (in.order == AV_CHANNEL_ORDER_UNSPEC) {
    const int n = in.nb_channels;
    av_channel_layout_uninit(&in);
    av_channel_layout_default(&in, n);
  }
  AVChannelLayout out;
  // Six channels keep their own layout, so nothing is remixed between two kinds of six-channel
  // sound.
  if (m->OutChannels == 6 && in.nb_channels == 6) {
    av_channel_layout_copy(&out, &in);
  } else {
    av_channel_layout_default(&out, m->OutChannels);
  }
  const int r = swr_alloc_set_opts2(&m->Swr, &out, AV_SAMPLE_FMT_S16, f->sample_rate, &in,
                                    static_cast<AVSampleFormat>(f->format), f->sample_rate, 0, nullptr);
  av_channel_layout_uninit(&in);
  av_channel_layout_uninit(&out);
  if (r < 0 || swr_init(m->Swr) < 0) {
    swr_free(&m->Swr);
    return false;
  }
  m->SwrRate = f->sample_rate;
  m->SwrFormat = f->format;
  m->SwrChannels = f->ch_layout.nb_channels;
  m->SwrMask = mask;
  return true;
}

// The decoded frame's PCM into the pending bytes, less what lies before the trim.
void TakeAudioFrame(TMedia* m, AVFrame* f) {
  if (f->sample_rate <= 0 || f->nb_samples <= 0 || f->ch_layout.nb_channels <= 0) return;
  if (!PrepareSwr(m, f)) return;
  const int frameBytes = m->OutChannels * 2;
  // An upper bound that includes samples the resampler still holds; the buffer is cut to the real
  // number after converting.
  const int outSamples = swr_get_out_samples(m->Swr, f->nb_samples);
  if (outSamples <= 0 || outSamples > 1 << 22) return;
  // Drops the bytes already handed out, so the buffer does not grow with each frame.
  if (m->PendingPos > 0) {
    m->Pending.erase(m->Pending.begin(), m->Pending.begin() + static_cast<std::ptrdiff_t>(m->PendingPos));
    m->PendingPos = 0;
  }
  const size_t at = m->Pending.size();
  m->Pending.resize(at + static_cast<size_t>(outSamples) * frameBytes);
  uint8_t* out = m->Pending.data() + at;
  const int n = swr_convert(m->Swr, &out, outSamples, const_cast<const uint8_t**>(f->extended_data), f->nb_samples);
  m->Pending.resize(at + static_cast<size_t>(std::max(n, 0)) * frameBytes);
  if (m->TrimUs == ZEL_FF_NO_TIME || n <= 0) return;
  // Samples before the seek's target are dropped.
  const AVStream* st = m->Format->streams[m->AudioIndex];
  int64_t ts = f->best_effort_timestamp != AV_NOPTS_VALUE ? f->best_effort_timestamp : f->pts;
  // Without a timestamp the frame cannot be placed against the target, so trimming is given up and
  // the sound kept whole.
  if (ts == AV_NOPTS_VALUE) {
    m->TrimUs = ZEL_FF_NO_TIME;
    return;
  }
  // The seek target counts from the file's zero, so a transport stream's first timestamp is taken
  // off before comparing.
  const int64_t startUs = av_rescale_q(ts - StreamZero(m, m->AudioIndex), st->time_base, AVRational{1, 1000000});
  const int64_t endUs = startUs + int64_t(n) * 1000000 / f->sample_rate;
  // The frame ends before the target: it is dropped whole, and the trim stays set for the next
  // one.
  if (endUs <= m->TrimUs) {
    m->Pending.resize(at);
    return;
  }
  if (startUs < m->TrimUs) {
    // With the target at 500000 and a frame of 1024 samples at 48000 Hz starting at 490000, 10000
    // microseconds are cut: 480 samples, or 1920 bytes in stereo. Erasing starts at this frame's
    // first byte, as earlier bytes belong to earlier frames.
    const int64_t drop = std::min<int64_t>((m->TrimUs - startUs) * f->sample_rate / 1000000, n);
    m->Pending.erase(m->Pending.begin() + static_cast<std::ptrdiff_t>(at),
                     m->Pending.begin() + static_cast<std::ptrdiff_t>(at + drop * frameBytes));
  }
  m->TrimUs = ZEL_FF_NO_TIME;
}

// Hands out waiting PCM first, then asks the decoder for a frame, and reads a packet only when the
// decoder needs one. Returns the bytes written, 0 at the end or on an error. The buffer must hold
// kFFAudioBufferSize bytes.
int32_t DecodeAudio(TMedia* m, uint8_t* buffer) {
  if (m->Audio == nullptr || buffer == nullptr) return 0;
  // Bounded: a stream of undecodable packets ends the call.
  for (int guard = 0; guard < 100000; ++guard) {
    const size_t avail = m->Pending.size() - m->PendingPos;
    if (avail > 0) {
      // A frame larger than the caller's buffer is given out over several calls.
      const size_t n = std::min<size_t>(avail, kFFAudioBufferSize);
      std::memcpy(buffer, m->Pending.data() + m->PendingPos, n);
      m->PendingPos += n;
      if (m->PendingPos == m->Pending.size()) {
        m->Pending.clear();
        m->PendingPos = 0;
      }
      return static_cast<int32_t>(n);
    }
    const int r = avcodec_receive_frame(m->Audio, m->AudioFrame);
    if (r == 0) {
      TakeAudioFrame(m, m->AudioFrame);
      av_frame_unref(m->AudioFrame);
      continue;
    }
    if (r != AVERROR(EAGAIN) || m->AudioDraining) return 0;
    AVPacket* p = NextPacket(m, m->AudioIndex);
    if (p == nullptr) {
      m->AudioDraining = true;
      avcodec_send_packet(m->Audio, nullptr);
      continue;
    }
    avcodec_send_packet(m->Audio, p);
    av_packet_free(&p);
  }
  return 0;
}

}  // namespace

// ---- the entry points ----

ZEL_EXPORT TFFMediaRecord* OpenMediaFile(const char* name, void* stream, const TStreamCallbackTable* table) {
  if (!zel::modules::TableUsable(table)) return nullptr;
  // The player logs for itself.
  av_log_set_level(AV_LOG_QUIET);
  auto* m = new (std::nothrow) TMedia;
  if (m == nullptr) return nullptr;
  m->Source.Stream = stream;
  m->Source.Table = table;
  m->Record.LibraryData = m;
  m->Record.StartTime = ZEL_FF_NO_TIME;
  m->Record.VideoStream = -1;
  m->Record.AudioStream = -1;
  // The name only hints at the container by its extension.
  std::string hint = name != nullptr ? name : "";
  // Anything from the last question mark on would hide the extension: clip.mp4?x=1 becomes
  // clip.mp4.
  const size_t q = hint.rfind('?');
  if (q != std::string::npos) hint.resize(q);
  m->Format = zel::modules::OpenAvioInput(&m->Source, hint.c_str(), nullptr);
  if (m->Format == nullptr) {
    FreeMedia(m);
    return nullptr;
  }
  m->FormatName = m->Format->iformat->name != nullptr ? m->Format->iformat->name : "";
  m->TransportStream = m->FormatName == "mpegts";
  if (const AVDictionaryEntry* e = av_dict_get(m->Format->metadata, "comment", nullptr, 0)) m->Comment = e->value;
  for (unsigned i = 0; i < m->Format->nb_streams; ++i) {
    AVStream* st = m->Format->streams[i];
    // The demuxer skips streams until they are opened; the chosen video stream and an opened audio
    // stream get this lifted.
    st->discard = AVDISCARD_ALL;
    // Tracks without a rate, channels or a decoder are left out, so the numbers callers pass to
    // GetAudioInfo and OpenAudioStream count usable tracks only.
    if (st->codecpar->codec_type == AVMEDIA_TYPE_AUDIO && st->codecpar->sample_rate > 0 &&
        st->codecpar->ch_layout.nb_channels > 0 && avcodec_find_decoder(st->codecpar->codec_id) != nullptr)
      m->AudioIndexes.push_back(static_cast<int>(i));
  }
  TFFMediaRecord& r = m->Record;
  if (OpenVideo(m)) {
    m->Format->streams[m->VideoIndex]->discard = AVDISCARD_DEFAULT;
    r.VideoStream = m->VideoIndex;
  } else {
    // A failed OpenVideo may leave a codec context or a set index behind. Both are undone, and the
    // medium stays open for its sound.
    avcodec_free_context(&m->Video);
    m->VideoIndex = -1;
  }
  r.AudioStreamCount = static_cast<int32_t>(m->AudioIndexes.size());
  if (!m->AudioIndexes.empty()) {
    const AVStream* st = m->Format->streams[m->AudioIndexes[0]];
    // A stream index of the container, not a position in AudioIndexes: with video at 0 and sound
    // at 1 and 2, track number 1 is stream 2.
    r.AudioStream = m->AudioIndexes[0];
    r.AudioTimeBaseNum = st->time_base.num;
    r.AudioTimeBaseDen = st->time_base.den;
  }
  // The container's start and duration are already in microseconds.
  if (r.StartTime == ZEL_FF_NO_TIME && m->Format->start_time != AV_NOPTS_VALUE) r.StartTime = m->Format->start_time;
  r.Duration = m->Format->duration != AV_NOPTS_VALUE ? m->Format->duration : 0;
  if (r.Duration < 0) r.Duration = 0;
  // Points into the medium, so it is valid until CloseMediaFile.
  r.TextTag = m->Comment.empty() ? nullptr : m->Comment.c_str();
  r.CurrentFrame = -1;
  return &m->Record;
}

ZEL_EXPORT void* OpenMediaFile2(const char*) { return nullptr; }

ZEL_EXPORT void CloseMediaFile(TFFMediaRecord* media) { FreeMedia(MediaOf(media)); }

// Returns the full length even when the buffer is too short: mpegts into 4 bytes writes mpe and a
// zero, and returns 6.
ZEL_EXPORT int32_t GetFormatName(TFFMediaRecord* media, char* buffer, int32_t size, int32_t) {
  TMedia* m = MediaOf(media);
  if (m == nullptr) return 0;
  const auto n = static_cast<int32_t>(m->FormatName.size());
  if (buffer != nullptr && size > 0) {
    const int32_t k = std::min(n, size - 1);
    std::memcpy(buffer, m->FormatName.data(), static_cast<size_t>(k));
    buffer[k] = 0;
  }
  return n;
}

// Gives a frame without pixels; its planes stay null until GetNextVideoFrame makes it show a
// decoded picture.
ZEL_EXPORT TFFFrame* AllocBuffer(TFFMediaRecord* media, int32_t pixelFormat) {
  TFFFrame* f = NewFrame(MediaOf(media), pixelFormat, false);
  if (f == nullptr) return nullptr;
  DataOf(f)->Ref = av_frame_alloc();
  if (DataOf(f)->Ref == nullptr) {
    delete DataOf(f);
    std::free(f);
    return nullptr;
  }
  return f;
}

ZEL_EXPORT TFFFrame* AllocBufferWithData(TFFMediaRecord* media, int32_t pixelFormat) {
  return NewFrame(MediaOf(media), pixelFormat, true);
}

// Touches nothing of the medium. Freeing Ref drops only this frame's hold on a picture that the
// decoder or another frame may share.
ZEL_EXPORT void FreeBuffer(TFFFrame* frame) {
  if (frame == nullptr) return;
  TFrameData* d = DataOf(frame);
  if (d != nullptr) {
    av_frame_free(&d->Ref);
    av_freep(&d->Memory);
    delete d;
  }
  std::free(frame);
}

ZEL_EXPORT int64_t GetNextVideoFrame(TFFMediaRecord* media, TFFFrame* frame, int32_t) {
  TMedia* m = MediaOf(media);
  return m != nullptr ? DecodeVideo(m, frame) : ZEL_FF_NO_TIME;
}

// The flags were set when the picture was decoded.
ZEL_EXPORT void GetFrameInfo(TFFFrame*) {}

ZEL_EXPORT int32_t ConvertFrame(TFFMediaRecord* media, TFFFrame* source, int32_t targetFormat, int32_t,
                                TFFFrame* target) {
  TMedia* m = MediaOf(media);
  if (m == nullptr || source == nullptr || target == nullptr || source->Planes[0] == nullptr ||
      target->Planes[0] == nullptr)
    return -1;
  const AVPixelFormat dst = PixelOfNumber(targetFormat);
  // The target's planes were laid out for its own format, so another format would not fit them.
  // Asking for one fails with -1, as does a source that has no picture yet.
  if (dst == AV_PIX_FMT_NONE || dst != DataOf(target)->Format) return -1;
  target->Interlaced = source->Interlaced;
  target->TopFieldFirst = source->TopFieldFirst;
  return ScaleInto(m, source->Planes, source->LineSizes, source->Width, source->Height, DataOf(source)->Format,
                   target->Planes, target->LineSizes, target->Width, target->Height, dst)
             ? 0
             : -1;
}

// A negative stream means the default one, with the timestamp in microseconds; otherwise it is in
// that stream's time base. Returns 0 or a negative number. Seeks without the backward flag are not
// checked afterwards.
ZEL_EXPORT int32_t SeekFile(TFFMediaRecord* media, int32_t stream, int64_t timestamp, int32_t flags) {
  TMedia* m = MediaOf(media);
  if (m == nullptr) return -1;
  if (stream >= static_cast<int32_t>(m->Format->nb_streams)) return -1;
  const bool backward = (flags & kFFSeekBackward) != 0;
  const int avFlags = (backward ? AVSEEK_FLAG_BACKWARD : 0) | ((flags & kFFSeekAny) ? AVSEEK_FLAG_ANY : 0);
  // Transport streams count from their first timestamp.
  int64_t target = timestamp;
  if (m->TransportStream) {
    if (stream < 0) {
      if (m->Format->start_time != AV_NOPTS_VALUE) target += m->Format->start_time;
    } else {
      target += StreamZero(m, stream);
    }
  }
  const AVRational base = stream < 0 ? AVRational{1, AV_TIME_BASE} : m->Format->streams[stream]->time_base;
  // Kept without the transport stream's offset, since TakeAudioFrame takes that offset off the
  // sound's timestamps. It becomes the trim only in AfterAudioSeek.
  if (base.num > 0 && base.den > 0)
    m->SeekTargetUs = av_rescale_q(timestamp, base, AVRational{1, 1000000});
  FlushVideoDecoder(m);
  FlushAudioDecoder(m);
  const int check = stream >= 0 ? stream : (m->VideoIndex >= 0 ? m->VideoIndex : m->AudioIndex);
  // A second in the seek's time base.
  const int64_t second = base.num > 0 && base.den > 0 ? std::max<int64_t>(base.den / base.num, 1) : AV_TIME_BASE;
  int64_t back = 0;
  for (int attempt = 0; attempt < kSeekTries; ++attempt) {
    // The previous attempt may have read to the end of the file or queued packets of other
    // streams; both must go before the next one.
    ClearPackets(m);
    const int r = av_seek_frame(m->Format, stream, target - back, avFlags);
    if (r < 0) {
      // A failure at the target itself is the caller's to know; a failure after stepping back
      // leads to the start of the file below.
      if (!backward || attempt == 0) return r;
      break;
    }
    if (!backward || check < 0 || QueueOf(m, check) == nullptr) return 0;
    // Lands at or before the target: the first key packet must not lie past
    // it (program streams overshoot; then step back and seek again).
    const bool video = check == m->VideoIndex;
    const bool wanted = m->VideoWanted;
    m->VideoWanted = wanted || video;
    AVPacket* p = nullptr;
    while ((p = NextPacket(m, check)) != nullptr) {
      // Decoding video can begin only at a key packet, so the others are dropped; sound, or a seek
      // to any picture, takes the first packet.
      if (!video || (avFlags & AVSEEK_FLAG_ANY) || (p->flags & AV_PKT_FLAG_KEY)) break;
      av_packet_free(&p);
    }
    m->VideoWanted = wanted;
    if (p == nullptr) {
      // No usable packet before the end of the file: step back one second, then two, then four.
      back = back == 0 ? second : back * 2;
      continue;
    }
    const int64_t t = PacketTime(p);
    // The packet's timestamp is in its stream's base; a default-stream seek's
    // target is in microseconds.
    const int64_t tInBase =
        t == AV_NOPTS_VALUE || stream >= 0 ? t : av_rescale_q(t, m->Format->streams[check]->time_base, base);
    if (tInBase == AV_NOPTS_VALUE || tInBase <= target) {
      // The packet that was looked at goes back, so decoding begins with it.
      QueueOf(m, check)->PushFront(p);
      return 0;
    }
    av_packet_free(&p);
    // At 1/90000 with the target at 900000 and the key packet at 990000, the step is 90000 + 45000
    // = 135000, so the next try aims at 765000. Doubling takes over when that is larger, so the
    // steps keep growing.
    back = std::max(back * 2, tInBase - target + second / 2);
  }
  // From the very start.
  ClearPackets(m);
  // By byte position first, which needs no index or timestamps; containers that refuse it are
  // sought to time 0.
  if (av_seek_frame(m->Format, -1, 0, AVSEEK_FLAG_BYTE) >= 0) return 0;
  return av_seek_frame(m->Format, -1, 0, AVSEEK_FLAG_BACKWARD) < 0 ? -1 : 0;
}

ZEL_EXPORT void Flush(TFFMediaRecord* media) {
  if (TMedia* m = MediaOf(media)) FlushAudioDecoder(m);
}

ZEL_EXPORT void FlushVideo(TFFMediaRecord* media) {
  if (TMedia* m = MediaOf(media)) FlushVideoDecoder(m);
}

// Looks at the next packet's time without using it up: a packet read for this is put back at the
// front. Works for the video stream and the current audio stream; others give ZEL_FF_NO_TIME.
ZEL_EXPORT int64_t GetCurrentPts(TFFMediaRecord* media, int32_t stream) {
  TMedia* m = MediaOf(media);
  if (m == nullptr || stream < 0) return ZEL_FF_NO_TIME;
  TPacketQueue* q = QueueOf(m, stream);
  if (q == nullptr) return ZEL_FF_NO_TIME;
  if (q->Packets.empty()) {
    const bool wanted = m->VideoWanted;
    if (stream == m->VideoIndex) m->VideoWanted = true;
    AVPacket* p = NextPacket(m, stream);
    m->VideoWanted = wanted;
    if (p == nullptr) return ZEL_FF_NO_TIME;
    q->PushFront(p);
  }
  return PacketTime(q->Packets.front());
}

ZEL_EXPORT int64_t GetDtsPts(TFFMediaRecord*) { return ZEL_FF_NO_TIME; }
ZEL_EXPORT int64_t GetDtsPts2(TFFMediaRecord*) { return ZEL_FF_NO_TIME; }

ZEL_EXPORT void GetAudioInfo(TFFMediaRecord* media, int32_t number, TFFAudioInfo* info) {
  if (info == nullptr) return;
  TMedia* m = MediaOf(media);
  info->SampleRate = 0;
  info->Channels = 0;
  if (m == nullptr || number < 0 || number >= static_cast<int32_t>(m->AudioIndexes.size())) return;
  const AVCodecParameters* par = m->Format->streams[m->AudioIndexes[static_cast<size_t>(number)]]->codecpar;
  info->SampleRate = par->sample_rate;
  // The channels DecodeAudio will deliver, not those of the file. A bad track number leaves rate
  // and channels at 0.
  info->Channels = OutputChannels(par->ch_layout.nb_channels);
  info->BitsPerSample = 16;
}

ZEL_EXPORT int32_t OpenAudioStream(TFFMediaRecord* media, int32_t number) {
  TMedia* m = MediaOf(media);
  if (m == nullptr || number < 0 || number >= static_cast<int32_t>(m->AudioIndexes.size())) return -1;
  // One track is open at a time; the former one is closed before the new one is tried.
  CloseAudio(m);
  const int index = m->AudioIndexes[static_cast<size_t>(number)];
  AVStream* st = m->Format->streams[index];
  const AVCodec* codec = avcodec_find_decoder(st->codecpar->codec_id);
  if (codec == nullptr) return -1;
  m->Audio = avcodec_alloc_context3(codec);
  m->AudioFrame = av_frame_alloc();
  if (m->Audio == nullptr || m->AudioFrame == nullptr || avcodec_parameters_to_context(m->Audio, st->codecpar) < 0) {
    CloseAudio(m);
    return -1;
  }
  m->Audio->pkt_timebase = st->time_base;
  if (avcodec_open2(m->Audio, codec, nullptr) < 0) {
    CloseAudio(m);
    return -1;
  }
  st->discard = AVDISCARD_DEFAULT;
  m->AudioIndex = index;
  // Fixed for as long as the track is open; frames with another channel count are mixed to it.
  m->OutChannels = OutputChannels(st->codecpar->ch_layout.nb_channels);
  m->Record.AudioStream = index;
  m->Record.AudioTimeBaseNum = st->time_base.num;
  m->Record.AudioTimeBaseDen = st->time_base.den;
  // A trim left from a seek on the former track must not cut this one.
  m->TrimUs = ZEL_FF_NO_TIME;
  return 1;
}

ZEL_EXPORT void CloseAudioStream(TFFMediaRecord* media) {
  TMedia* m = MediaOf(media);
  if (m == nullptr) return;
  CloseAudio(m);
  // Without an index QueueOf no longer finds the audio queue, so nothing is read for the closed
  // track.
  m->AudioIndex = -1;
}

ZEL_EXPORT int32_t GetNextAudioFrame(TFFMediaRecord* media, uint8_t* buffer, int32_t* count) {
  TMedia* m = MediaOf(media);
  const int32_t n = m != nullptr ? DecodeAudio(m, buffer) : 0;
  if (count != nullptr) *count = n;
  return n;
}

ZEL_EXPORT void AfterAudioSeek(TFFMediaRecord* media, int32_t mode) {
  TMedia* m = MediaOf(media);
  if (m == nullptr || m->Audio == nullptr) return;
  FlushAudioDecoder(m);
  // From here TakeAudioFrame drops sound before the target of the last SeekFile; without an
  // earlier seek nothing is trimmed.
  m->TrimUs = m->SeekTargetUs;
  if (mode == 1) {
    // Mode 1 also skips one packet of the track; at the end of the file there is none, and freeing
    // null does nothing.
    AVPacket* p = NextPacket(m, m->AudioIndex);
    av_packet_free(&p);
  }
}

ZEL_EXPORT void* CreateVideoFile(const char*) { return nullptr; }
ZEL_EXPORT void* CreateAudioFile(const char*) { return nullptr; }
ZEL_EXPORT void* CreateVideoAudioFile(const char*) { return nullptr; }
