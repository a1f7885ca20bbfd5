/*
 * Builds WAV, MPEG audio and MS ADPCM data in memory. Tone makes interleaved samples; these go
 * either as plain bytes into WavFile or through TEncoder, which wraps one libavcodec encoder and
 * returns its packets. An encoder's options must be set between its construction and Open, because
 * the codec reads them as it opens. MpegFrameLength parses frame headers, both to size a Xing
 * frame and to step through a stream. Failed checks throw std::runtime_error through Fail.
 */
#include "support/AudioWriter.h"

extern "C" {
#include <libavcodec/avcodec.h>
#include <libavutil/channel_layout.h>
#include <libavutil/opt.h>
}

#include <cmath>
#include <cstring>
#include <stdexcept>

namespace zel::test {

namespace {

// Little-endian; bits above the low 16 are dropped, which Put32 relies on for its second half.
void Put16(TBytes& b, uint32_t v) {
  b.push_back(uint8_t(v));
  b.push_back(uint8_t(v >> 8));
}
void Put32(TBytes& b, uint32_t v) {
  Put16(b, v & 0xFFFF);
  Put16(b, v >> 16);
}
// Copies four bytes whatever the string's length, so an id needs at least four characters; hence
// the trailing space in "fmt ".
void PutId(TBytes& b, const char* id) { b.insert(b.end(), id, id + 4); }

[[noreturn]] void Fail(const std::string& what) { throw std::runtime_error("audio fixture: " + what); }

// Feeds interleaved 16-bit frames to an encoder in its own sample format.
class TEncoder {
 public:
  // Fixes rate, channel layout and sample format but leaves the codec closed, so that callers can
  // still change the context.
  TEncoder(const AVCodec* codec, uint32_t rate, int channels) : FCodec(codec) {
    if (!codec) Fail("encoder missing");
    FContext = avcodec_alloc_context3(codec);
    FContext->sample_rate = int(rate);
    av_channel_layout_default(&FContext->ch_layout, channels);
    const AVSampleFormat preferred[] = {AV_SAMPLE_FMT_S16, AV_SAMPLE_FMT_S16P, AV_SAMPLE_FMT_FLTP,
                                        AV_SAMPLE_FMT_S32P};
    FContext->sample_fmt = AV_SAMPLE_FMT_NONE;
    // The outer loop runs over our preferences, so their order decides and not the codec's: a
    // codec listing FLTP before S16P gets S16P. The check for NONE keeps the first match.
    for (AVSampleFormat want : preferred)
      for (const AVSampleFormat* f = codec->sample_fmts; f && *f != AV_SAMPLE_FMT_NONE; ++f)
        if (*f == want && FContext->sample_fmt == AV_SAMPLE_FMT_NONE) FContext->sample_fmt = want;
    if (FContext->sample_fmt == AV_SAMPLE_FMT_NONE) Fail("no sample format");
  }
  ~TEncoder() {
    av_frame_free(&FFrame);
    av_packet_free(&FPacket);
    avcodec_free_context(&FContext);
  }
  AVCodecContext* Context() { return FContext; }

  void Open() {
    if (avcodec_open2(FContext, FCodec, nullptr) < 0) Fail("cannot open encoder");
    FFrame = av_frame_alloc();
    FPacket = av_packet_alloc();
  }

  // Cuts the samples into frames of the encoder's size and fills the last one up with silence:
  // 3000 stereo frames at a size of 1152 make three, the last with 696 real frames and 456 of
  // zeros. It ends by draining the encoder, so one Open serves one call.
  std::vector<TBytes> Encode(const std::vector<int16_t>& pcm) {
    const int ch = FContext->ch_layout.nb_channels;
    // Encoders that take frames of any length report 0 here; they get 1152 at a time.
    const int frameSize = FContext->frame_size > 0 ? FContext->frame_size : 1152;
    const size_t total = pcm.size() / size_t(ch);
    std::vector<TBytes> packets;
    for (size_t at = 0; at < total; at += size_t(frameSize)) {
      int n = int(std::min<size_t>(size_t(frameSize), total - at));
      // The unref at the end of each round resets these fields, and av_frame_get_buffer needs them
      // to size the planes, so they are set anew every time.
      FFrame->nb_samples = frameSize;
      FFrame->format = FContext->sample_fmt;
      av_channel_layout_copy(&FFrame->ch_layout, &FContext->ch_layout);
      FFrame->sample_rate = FContext->sample_rate;
      if (av_frame_get_buffer(FFrame, 0) < 0) Fail("frame buffer");
      for (int i = 0; i < frameSize; ++i)
        for (int c = 0; c < ch; ++c) {
          int16_t s = i < n ? pcm[(at + size_t(i)) * size_t(ch) + size_t(c)] : 0;
          switch (FContext->sample_fmt) {
            case AV_SAMPLE_FMT_S16:
              reinterpret_cast<int16_t*>(FFrame->data[0])[i * ch + c] = s;
              break;
            case AV_SAMPLE_FMT_S16P:
              reinterpret_cast<int16_t*>(FFrame->data[c])[i] = s;
              break;
            case AV_SAMPLE_FMT_FLTP:
              // Dividing by 32768 maps -32768 to exactly -1.0 and keeps the largest sample just
              // below 1.0.
              reinterpret_cast<float*>(FFrame->data[c])[i] = s / 32768.0f;
              break;
            // Only S32P is left, as the constructor accepts no other format. The sample moves to
            // the upper half, so 1 becomes 65536.
            default:
              reinterpret_cast<int32_t*>(FFrame->data[c])[i] = int32_t(s) << 16;
              break;
          }
        }
      FFrame->pts = int64_t(at);
      Send(FFrame, packets);
      av_frame_unref(FFrame);
    }
    // A null frame tells the encoder that the input is over, and it hands out the packets it still
    // holds back.
    Send(nullptr, packets);
    return packets;
  }

 private:
  // Takes out every packet that is ready after each frame, so that the encoder can accept the next
  // one. The loop normally ends when the encoder wants more input or, after the null frame, has
  // nothing left. Each packet is copied before the unref releases its data.
  void Send(AVFrame* frame, std::vector<TBytes>& packets) {
    if (avcodec_send_frame(FContext, frame) < 0) Fail("send frame");
    while (avcodec_receive_packet(FContext, FPacket) == 0) {
      packets.emplace_back(FPacket->data, FPacket->data + FPacket->size);
      av_packet_unref(FPacket);
    }
  }

  const AVCodec* FCodec;
  AVCodecContext* FContext = nullptr;
  AVFrame* FFrame = nullptr;
  AVPacket* FPacket = nullptr;
};

// The length in bytes of the frame whose header starts at b, or 0 if it is no usable header. Reads
// three bytes. FF FB 90 is MPEG-1 Layer III at 128 kbps and 44100 Hz without padding: 144 * 128000
// / 44100 gives 417, and the padding bit would make it 418.
uint32_t MpegFrameLength(const uint8_t* b) {
  static const uint16_t rates1[3][16] = {
      {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},
      {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0}};
  static const uint16_t rates2[3][16] = {
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},
      {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0}};
  static const uint32_t srates[4][3] = {{11025, 12000, 8000}, {0, 0, 0}, {22050, 24000, 16000}, {44100, 48000, 32000}};
  int version = (b[1] >> 3) & 3, layer = (b[1] >> 1) & 3;
  if (b[0] != 0xFF || (b[1] & 0xE0) != 0xE0 || version == 1 || layer == 0) return 0;
  int bi = b[2] >> 4, si = (b[2] >> 2) & 3, pad = (b[2] >> 1) & 1;
  // Index 0 means free format, whose length the header doesn't tell; 15 and sample rate index 3
  // are not valid.
  if (bi == 0 || bi == 15 || si == 3) return 0;
  uint32_t kbps = (version == 3 ? rates1 : rates2)[layer - 1][bi];
  uint32_t sr = srates[version][si];
  if (layer == 3) return (12 * kbps * 1000 / sr + pad) * 4;
  // Layer III below MPEG-1 has 576 samples in a frame instead of 1152, hence half the factor.
  uint32_t factor = (layer == 1 && version != 3) ? 72 : 144;
  return factor * kbps * 1000 / sr + pad;
}

}  // namespace

// The amplitude is a fraction of full scale and must stay within 1, or the result leaves the
// 16-bit range. Each channel starts at phase zero.
std::vector<int16_t> Tone(uint32_t rate, int channels, uint32_t frames, double freq, double amplitude,
                          double channelStep) {
  std::vector<int16_t> out(size_t(frames) * size_t(channels));
  for (uint32_t i = 0; i < frames; ++i)
    for (int c = 0; c < channels; ++c)
      out[size_t(i) * size_t(channels) + size_t(c)] =
          int16_t(std::lrint(32767.0 * amplitude * std::sin(2 * M_PI * (freq + c * channelStep) * i / rate)));
  return out;
}

// Copies the samples in the machine's byte order, so the result is little-endian on a
// little-endian host.
TBytes Pcm16Bytes(const std::vector<int16_t>& samples) {
  TBytes b(samples.size() * 2);
  std::memcpy(b.data(), samples.data(), b.size());
  return b;
}

TBytes WavFile(const TWavFormat& f, const TBytes& data, const std::vector<TRiffChunk>& before) {
  TBytes fmt;
  // Derived values for 16-bit stereo at 44100 Hz: 2 * 16 / 8 = 4 bytes a block and 176400 bytes a
  // second.
  uint16_t align = f.BlockAlign ? f.BlockAlign : uint16_t(f.Channels * f.Bits / 8);
  Put16(fmt, f.Tag);
  Put16(fmt, f.Channels);
  Put32(fmt, f.Rate);
  Put32(fmt, f.AvgBytes ? f.AvgBytes : f.Rate * align);
  Put16(fmt, align);
  Put16(fmt, f.Bits);
  fmt.insert(fmt.end(), f.Extra.begin(), f.Extra.end());
  TBytes body;
  PutId(body, "WAVE");
  auto chunk = [&body](const char* id, const TBytes& d) {
    PutId(body, id);
    Put32(body, uint32_t(d.size()));
    body.insert(body.end(), d.begin(), d.end());
    // The pad byte keeps the next chunk on an even offset; the size written above doesn't count
    // it.
    if (d.size() & 1) body.push_back(0);
  };
  chunk("fmt ", fmt);
  for (const TRiffChunk& c : before) chunk(c.Id.c_str(), c.Data);
  chunk("data", data);
  TBytes file;
  PutId(file, "RIFF");
  // Counts from "WAVE" on, without the eight bytes of "RIFF" and this size. Four data bytes and no
  // extra chunks give 40 in a file of 48.
  Put32(file, uint32_t(body.size()));
  file.insert(file.end(), body.begin(), body.end());
  return file;
}

TBytes PcmWav(uint32_t rate, int channels, int bits, const TBytes& data, uint16_t tag) {
  TWavFormat f;
  f.Tag = tag;
  f.Channels = uint16_t(channels);
  f.Rate = rate;
  f.Bits = uint16_t(bits);
  return WavFile(f, data);
}

TBytes EncodeMpeg(const char* codec, const std::vector<int16_t>& pcm, uint32_t rate, int channels, int kbps,
                  int vbrQuality) {
  TEncoder enc(avcodec_find_encoder_by_name(codec), rate, channels);
  // From 0 up, the quality rules and kbps is ignored. The codec context holds quality in lambda
  // units, hence the factor.
  if (vbrQuality >= 0) {
    enc.Context()->flags |= AV_CODEC_FLAG_QSCALE;
    enc.Context()->global_quality = FF_QP2LAMBDA * vbrQuality;
  } else {
    enc.Context()->bit_rate = int64_t(kbps) * 1000;
  }
  enc.Open();
  TBytes out;
  for (const TBytes& p : enc.Encode(pcm)) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// Only the first four bytes of the frame are kept and the rest is zero, so it decodes as silence.
// The counts end 16 bytes after the "Xing" offset, so the frame must reach that far: 52 bytes for
// MPEG-1 stereo.
TBytes XingFrame(const TBytes& firstFrame, uint32_t frames, uint32_t bytes) {
  uint32_t length = MpegFrameLength(firstFrame.data());
  if (length == 0) Fail("no frame header");
  TBytes f(length, 0);
  std::memcpy(f.data(), firstFrame.data(), 4);
  f[1] |= 1;  // no CRC
  int version = (f[1] >> 3) & 3;
  bool mono = (f[3] >> 6) == 3;
  // The mark follows the 4-byte header and the side information, which takes 32 bytes (mono 17) in
  // MPEG-1 and 17 (mono 9) in the lower versions. A CRC would shift it by two, hence the bit set
  // above.
  size_t at = version == 3 ? (mono ? 21 : 36) : (mono ? 13 : 21);
  std::memcpy(&f[at], "Xing", 4);
  f[at + 7] = 3;  // frames and bytes present
  // Both counts are big-endian, unlike the RIFF fields.
  for (int i = 0; i < 4; ++i) {
    f[at + 8 + size_t(i)] = uint8_t(frames >> (24 - 8 * i));
    f[at + 12 + size_t(i)] = uint8_t(bytes >> (24 - 8 * i));
  }
  return f;
}

// The total must be at least 10, the size of the header. The size field leaves that header out and
// holds seven bits a byte: a total of 1034 stores 1024 as 0, 0, 8, 0.
TBytes Id3v2Tag(uint32_t total) {
  TBytes t(total, 0);
  uint32_t size = total - 10;
  std::memcpy(t.data(), "ID3", 3);
  t[3] = 3;
  t[6] = uint8_t((size >> 21) & 0x7F);
  t[7] = uint8_t((size >> 14) & 0x7F);
  t[8] = uint8_t((size >> 7) & 0x7F);
  t[9] = uint8_t(size & 0x7F);
  return t;
}

TBytes Id3v1Tag() {
  TBytes t(128, ' ');
  std::memcpy(t.data(), "TAG", 3);
  return t;
}

// Jumps from header to header and stops at the first place that holds none, so a leading tag gives
// 0. A last frame cut short still counts if four of its bytes are there.
uint32_t CountMpegFrames(const TBytes& frames) {
  uint32_t n = 0;
  for (size_t at = 0; at + 4 <= frames.size();) {
    uint32_t length = MpegFrameLength(&frames[at]);
    if (length == 0) break;
    ++n;
    at += length;
  }
  return n;
}

TAdpcm EncodeMsAdpcm(const std::vector<int16_t>& pcm, uint32_t rate, int channels, int blockSize) {
  TEncoder enc(avcodec_find_encoder(AV_CODEC_ID_ADPCM_MS), rate, channels);
  // The encoder works out its block align, frame size and extradata from this option while it
  // opens, so it can't be set later.
  if (av_opt_set_int(enc.Context()->priv_data, "block_size", blockSize, 0) < 0) Fail("block_size");
  enc.Open();
  TAdpcm out;
  out.BlockAlign = uint16_t(enc.Context()->block_align);
  for (const TBytes& p : enc.Encode(pcm)) out.Data.insert(out.Data.end(), p.begin(), p.end());
  const uint8_t* extra = enc.Context()->extradata;
  int extraSize = enc.Context()->extradata_size;
  if (!extra || extraSize < 4) Fail("no extradata");
  // WavFile appends these bytes as they are, so they must begin with cbSize, the length of what
  // follows.
  Put16(out.FormatExtra, uint32_t(extraSize));
  out.FormatExtra.insert(out.FormatExtra.end(), extra, extra + extraSize);
  out.SamplesPerBlock = uint16_t(extra[0] | (extra[1] << 8));
  // 500 samples in a block of 256 bytes at 22050 Hz give 11289 bytes a second. The product is
  // taken in 64 bits so that high rates can't wrap it.
  out.AvgBytes = uint32_t(uint64_t(rate) * out.BlockAlign / out.SamplesPerBlock);
  return out;
}

// Sends one block a packet; an incomplete block at the end is left out. BlockAlign must not be 0,
// as the loop advances by it.
std::vector<int16_t> DecodeMsAdpcmReference(const TAdpcm& adpcm, uint32_t rate, int channels) {
  const AVCodec* codec = avcodec_find_decoder(AV_CODEC_ID_ADPCM_MS);
  if (!codec) Fail("decoder missing");
  AVCodecContext* ctx = avcodec_alloc_context3(codec);
  ctx->sample_rate = int(rate);
  av_channel_layout_default(&ctx->ch_layout, channels);
  ctx->block_align = adpcm.BlockAlign;
  if (avcodec_open2(ctx, codec, nullptr) < 0) Fail("cannot open decoder");
  AVPacket* packet = av_packet_alloc();
  AVFrame* frame = av_frame_alloc();
  std::vector<int16_t> out;
  for (size_t at = 0; at + adpcm.BlockAlign <= adpcm.Data.size(); at += adpcm.BlockAlign) {
    // Allocates the padding that libavcodec wants behind packet data, which a pointer into the
    // vector would not promise.
    av_new_packet(packet, adpcm.BlockAlign);
    std::memcpy(packet->data, &adpcm.Data[at], adpcm.BlockAlign);
    if (avcodec_send_packet(ctx, packet) < 0) Fail("send packet");
    av_packet_unref(packet);
    while (avcodec_receive_frame(ctx, frame) == 0) {
      for (int i = 0; i < frame->nb_samples; ++i)
        for (int c = 0; c < channels; ++c)
          out.push_back(frame->format == AV_SAMPLE_FMT_S16P
                            ? reinterpret_cast<int16_t*>(frame->data[c])[i]
                            : reinterpret_cast<int16_t*>(frame->data[0])[i * channels + c]);
      av_frame_unref(frame);
    }
  }
  av_frame_free(&frame);
  av_packet_free(&packet);
  avcodec_free_context(&ctx);
  return out;
}

// The block align must be given: for mono, WavFile's own formula would yield 1 * 4 / 8 = 0.
TBytes AdpcmWav(const TAdpcm& adpcm, uint32_t rate, int channels) {
  TWavFormat f;
  f.Tag = 2;
  f.Channels = uint16_t(channels);
  f.Rate = rate;
  f.Bits = 4;
  f.BlockAlign = adpcm.BlockAlign;
  f.AvgBytes = adpcm.AvgBytes;
  f.Extra = adpcm.FormatExtra;
  return WavFile(f, adpcm.Data);
}

}  // namespace zel::test
