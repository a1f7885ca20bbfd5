// The stream gate, media information, the resampler and the converters.
#include <gtest/gtest.h>
#include <mpg123.h>

#include <cmath>
#include <cstring>
#include <random>

#include "media/AdpcmConverter.h"
#include "media/Mp3ShiftStream.h"
#include "media/MpegInfo3.h"
#include "media/MusicTypes.h"
#include "media/PcmResample.h"
#include "media/RiffInfo.h"
#include "media/winMpegConverter.h"
#include "media/winTimerChannel.h"
#include "media/MediaFixture.h"

namespace zel::test {
namespace {

using namespace media;

// ---- gate ----

TEST(StreamGate, NameSuffixes) {
  // The last question mark separates the file from the stream number, so "a?b.mkv?2" keeps its
  // first one. The number may follow a space and stops at the first other character: "? -3x" gives
  // -3, while "?" and "?x" give 0.
  struct {
    const char16_t* name;
    const char16_t* file;
    int32_t stream;
  } cases[] = {
      {u"music.mp3", u"music.mp3", 0},     {u"clip.mkv?1", u"clip.mkv", 1},
      {u"a?b.mkv?2", u"a?b.mkv", 2},       {u"clip.mkv? -3x", u"clip.mkv", -3},
      {u"clip.mkv?", u"clip.mkv", 0},      {u"clip.mkv?x", u"clip.mkv", 0},
  };
  for (auto& c : cases) {
    EXPECT_EQ(StripStreamOffset(c.name), c.file) << std::string(c.name, c.name + 3);
    EXPECT_EQ(GetStreamOffset(c.name), c.stream);
  }
}

TEST(StreamGate, ShiftStreamAndOrigins) {
  TBytes data(10000);
  for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(i * 7);
  auto inner = MemStream(data);
  // Ownership leaves the smart pointer here: the shifted stream works on raw, and the callback
  // given to CloseStream frees it.
  base::TStream* raw = inner.release();
  base::TStream* s = StreamGate()->OpenShiftedStream(nullptr, u"x", [raw](base::TObj*, const std::u16string&) { return raw; },
                                                     4096);
  ASSERT_NE(s, nullptr);
  EXPECT_EQ(StreamGate()->GetSize(s), 5904);
  StreamGate()->Seek(s, 0, 0);
  uint8_t b = 0;
  EXPECT_EQ(StreamGate()->Read(s, &b, 1), 1);
  EXPECT_EQ(b, data[4096]);
  // The gate takes the origin before the offset. Origin 2 counts back from the end, so 128 lands
  // on 5776; origin 1 is relative, so -100 moves on from there to 5676.
  EXPECT_EQ(StreamGate()->Seek(s, 2, 128), 5904 - 128);
  EXPECT_EQ(StreamGate()->Seek(s, 1, -100), 5904 - 228);
  // The C table: origin 2 is size - offset too; more than 100 MiB is refused.
  EXPECT_EQ(StreamCallbacks.Seek(s, 4, 2), 5900);
  // Neither asking the size nor the refused read may move the position: the one-byte read after
  // them must still find byte 5900 of s.
  EXPECT_EQ(StreamCallbacks.Size64(s), 5904);
  EXPECT_EQ(StreamCallbacks.Read64(s, &b, kMaxCallbackRead + 1), -1);
  EXPECT_EQ(StreamCallbacks.Read(s, &b, 1), 1);
  EXPECT_EQ(b, data[4096 + 5900]);
  bool closedInner = false;
  StreamGate()->CloseStream(nullptr, s, [&](base::TObj*, base::TStream* t) {
    closedInner = t == raw;
    base::TObj::Free(t);
  });
  EXPECT_TRUE(closedInner);
}

// ---- media information ----

TBytes Mp3Tone(double seconds, int kbps = 128, int vbr = -1, int channels = 2, uint32_t rate = 44100) {
  return EncodeMpeg("libmp3lame", Tone(rate, channels, uint32_t(rate * seconds), 440, 0.4, 110), rate, channels, kbps,
                    vbr);
}

TEST(MediaInfo, MpegHeadersAndDurations) {
  // A 4096-byte ID3v2 tag: the search starts at 4106 (the syncsafe 0, 0, 32, 0).
  TBytes frames = Mp3Tone(0.5);
  TBytes file = Id3v2Tag(4106);
  // Syncsafe bytes carry seven bits each, so the third one counts in units of 128: 32 * 128 =
  // 4096, and the 10-byte tag header makes it 4106.
  EXPECT_EQ(file[8], 32);
  file.insert(file.end(), frames.begin(), frames.end());
  TBytes tagged = file;
  TBytes v1 = Id3v1Tag();
  tagged.insert(tagged.end(), v1.begin(), v1.end());
  auto s = MemStream(tagged);
  bool ok = false;
  TAudioFormatRecord r = InfoOf(s.get(), u".MP3", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.TypeCode, kTypeMpeg);
  EXPECT_EQ(r.DataOffset, 4106u);
  EXPECT_EQ(r.DataBytes, frames.size());  // the ID3v1 tag is not audio
  EXPECT_EQ(int(r.Format.nChannels), 2);
  EXPECT_EQ(uint32_t(r.Format.nAvgBytesPerSec), 176400u);

  // 1,000,000 bytes of 128 kbps: 62500 ms.
  TBytes cbr(1000000, 0);
  // One valid frame header with zeros behind it is enough to be accepted. With no frame count to
  // go by, the duration comes from size and bit rate: 8,000,000 bits at 128 bits per millisecond.
  std::memcpy(cbr.data(), "\xFF\xFB\x90\x00", 4);
  s = MemStream(cbr);
  r = InfoOf(s.get(), u".mp3", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.Duration, 62500u);
  EXPECT_EQ(r.Vbr, 0);

  // A Xing header of 1000 frames at 44100 Hz: 26122 ms.
  TBytes xing = XingFrame(frames, 1000, 417000);
  xing.insert(xing.end(), frames.begin(), frames.end());
  s = MemStream(xing);
  r = InfoOf(s.get(), u".mp3", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.Duration, 26122u);
  EXPECT_EQ(r.Vbr, -1);
  EXPECT_NEAR(r.MsPerFrame, 26.122, 0.001);

  // Not MPEG by extension, and no frame at all.
  s = MemStream(frames);
  EXPECT_FALSE(media::TMediaInfoExtractor().Extract(s.get(), u".ogg", r));
  s = MemStream(TBytes(5000, 0x11));
  EXPECT_FALSE(media::TMediaInfoExtractor().Extract(s.get(), u".mp2", r));
}

TEST(MediaInfo, RiffFormats) {
  TBytes data = Pcm16Bytes(Tone(44100, 2, 4410, 440));
  // An odd-sized chunk before "data" is padded and skipped.
  TWavFormat f;
  TBytes wav = WavFile(f, data, {{"LIST", TBytes(7, 'x')}, {"junk", TBytes(3, 0)}});
  auto s = MemStream(wav);
  bool ok = false;
  TAudioFormatRecord r = InfoOf(s.get(), u".wav", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.TypeCode, kTypePcm);
  EXPECT_EQ(r.DataBytes, data.size());
  EXPECT_EQ(r.Duration, 100u);
  EXPECT_EQ(r.DataOffset, wav.size() - data.size());

  // What is checked before use.
  struct {
    // Six channels pass with 16 bits but not 24, float passes with 32 bits but not 16, and the
    // rates 999 and 384001 fail. The alignment must equal channels * bits / 8, so 3 is refused
    // where 4 is due, and so is a byte rate of zero.
    uint16_t tag, channels;
    uint32_t rate;
    uint16_t bits, align;
    uint32_t avg;
    bool playable;
  } cases[] = {
      {1, 2, 44100, 16, 4, 176400, true},   {1, 1, 8000, 8, 1, 8000, true},
      {1, 2, 96000, 24, 6, 576000, true},   {1, 2, 44100, 32, 8, 352800, true},
      {3, 2, 48000, 32, 8, 384000, true},   {1, 6, 48000, 16, 12, 576000, true},
      {1, 6, 48000, 24, 18, 864000, false}, {3, 2, 48000, 16, 4, 192000, false},
      {1, 3, 44100, 16, 6, 264600, false},  {1, 2, 999, 16, 4, 3996, false},
      {1, 2, 384001, 16, 4, 1536004, false}, {1, 2, 44100, 16, 3, 132300, false},
      {1, 2, 44100, 16, 4, 0, false},       {1, 2, 44100, 12, 3, 132300, false},
      {0x11, 2, 44100, 4, 2048, 44359, false},
  };
  for (auto& c : cases) {
    TWavFormat g;
    g.Tag = c.tag;
    g.Channels = c.channels;
    g.Rate = c.rate;
    g.Bits = c.bits;
    g.BlockAlign = c.align;
    g.AvgBytes = c.avg;
    if (c.avg == 0) g.AvgBytes = 0, g.Rate = c.rate;
    TBytes w = WavFile(g, TBytes(1200, 0));
    // Offset 28 is the average byte rate of a canonical header. Writing the zero into the finished
    // file makes sure that the parser meets it, whatever WavFile put there.
    if (c.avg == 0) std::memset(&w[28], 0, 4);
    auto ws = MemStream(w);
    TAudioFormatRecord rr;
    EXPECT_EQ(TRiffInfo().Parse(ws.get(), rr), c.playable)
        << c.tag << " " << c.channels << " " << c.rate << " " << c.bits;
  }

  // MPEG Layer 3 inside: a hint under 1000 bit/s gives way to the header's rate.
  TBytes frames = Mp3Tone(0.3);
  TWavFormat m;
  m.Tag = 0x55;
  m.Bits = 0;
  m.BlockAlign = 1;
  m.AvgBytes = 100;  // 800 bit/s
  TBytes mw = WavFile(m, frames);
  s = MemStream(mw);
  r = InfoOf(s.get(), u".wav", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(r.TypeCode, kTypeMpeg);
  EXPECT_EQ(r.MpegInRiff, 1u);
  EXPECT_EQ(r.DataOffset, mw.size() - frames.size() - (frames.size() & 1));
  // Kilobits per second are bits per millisecond, so dividing the bits by the header's 128 gives
  // milliseconds; the hint of 800 bit/s would make the duration 160 times as long.
  EXPECT_EQ(r.Duration, uint32_t(r.DataBytes * 8 / 128));
}

// ---- resampler ----

TEST(PcmResampler, FastFormAgreesWithThePlainOne) {
  struct {
    uint16_t tag, channels, bits;
    uint32_t rate;
  } inputs[] = {{1, 1, 8, 22050},  {1, 2, 8, 11025},  {1, 1, 16, 48000}, {1, 2, 16, 22050}, {1, 2, 16, 48000},
                {1, 2, 24, 96000}, {1, 1, 24, 44100}, {1, 2, 32, 32000}, {3, 2, 32, 48000}, {3, 1, 32, 8000},
                {1, 6, 16, 48000}};
  std::mt19937 rng(7);
  for (auto& in : inputs)
    for (uint16_t outChannels : {1, 2}) {
      platform::WAVEFORMATEX fi{in.tag, in.channels, in.rate, 0, uint16_t(in.channels * in.bits / 8), in.bits, 0};
      fi.nAvgBytesPerSec = in.rate * fi.nBlockAlign;
      platform::WAVEFORMATEX fo = StandardOutputFormat;
      fo.nChannels = outChannels;
      // Both live through all five blocks, because a resampler carries state from one block to the
      // next; new ones for each block would leave the joins untested.
      TPcmResampler plain, fast;
      for (int block = 0; block < 5; ++block) {
        // The size changes from block to block and need not be whole frames: 4096 bytes are 682
        // frames of six bytes and 4 bytes over. Both forms must treat such a tail alike.
        TBytes data(4096 + size_t(block) * 12);
        for (size_t i = 0; i < data.size(); ++i) data[i] = uint8_t(rng());
        if (in.tag == 3)
          for (size_t i = 0; i + 4 <= data.size(); i += 4) {
            // Random bits could be floats of any size, so values are drawn from -2.0 to 2.0
            // instead, twice full scale to reach the clamp, with every sixteenth one a NaN.
            float v = float(int(rng() % 4001) - 2000) / 1000.0f;
            if (i % 64 == 0) v = std::nanf("");
            std::memcpy(&data[i], &v, 4);
          }
        uint32_t n = plain.Prepare(fi, fo, uint32_t(data.size()));
        ASSERT_EQ(fast.Prepare(fi, fo, uint32_t(data.size())), n);
        // The extra byte is a guard behind the predicted size. Once a and b are equal, looking at
        // a's guard settles it for both forms.
        TBytes a(n + 1, 0xAA), b(n + 1, 0xAA);
        plain.ResamplePlain(data.data(), a.data());
        fast.Resample(data.data(), b.data());
        ASSERT_EQ(a, b) << "input " << in.channels << "x" << in.bits << " at " << in.rate;
        EXPECT_EQ(a[n], 0xAA) << "wrote past the prediction";
      }
    }
}

TEST(PcmResampler, EdgeCases) {
  platform::WAVEFORMATEX std16 = StandardOutputFormat;
  // The same format comes out delayed by one frame.
  {
    TPcmResampler r;
    std::vector<int16_t> in = {100, -100, 200, -200, 300, -300, 400, -400};
    uint32_t n = r.Prepare(std16, std16, 16);
    EXPECT_EQ(n, 16u);
    std::vector<int16_t> out(n / 2);
    r.Resample(reinterpret_cast<uint8_t*>(in.data()), reinterpret_cast<uint8_t*>(out.data()));
    EXPECT_EQ(out, (std::vector<int16_t>{0, 0, 100, -100, 200, -200, 300, -300}));
  }
  // 48000 to 44100: 4800 frames give 4410, spread over blocks.
  {
    platform::WAVEFORMATEX f48 = std16;
    f48.nSamplesPerSec = 48000;
    f48.nAvgBytesPerSec = 192000;
    TPcmResampler r;
    uint32_t total = 0;
    // Prepare and Resample run as a pair for each block, so that the state carries over. A block
    // of 480 frames stands for 441 at the output, and ten blocks for 4410.
    for (int i = 0; i < 10; ++i) total += r.Prepare(f48, std16, 480 * 4), r.Resample(TBytes(480 * 4).data(), TBytes(2000 * 4).data());
    EXPECT_NEAR(double(total) / 4, 4410, 1);
  }
  // Float: 1.5 reads 49150 and clamps at the output; NaN reads 0; 32-bit
  // integers read as their upper 16 bits; six channels mix to two.
  struct {
    // Samples are little-endian, so the 24-bit 0x8000FF loses its low byte and reads -32768. Of
    // six channels the third and fourth go to both sides, unscaled: 0x10 + 0x30 + 0x40 + 0x50 =
    // 208 on the left. The full-scale row sums to four times 32767 on the left and twice on the
    // right, so both clamp.
    uint16_t tag, channels, bits;
    std::vector<uint8_t> frame;
    int16_t left, right;
  } cases[] = {
      {3, 1, 32, {0x00, 0x00, 0xC0, 0x3F}, 32767, 32767},           // 1.5f
      {3, 1, 32, {0x00, 0x00, 0xC0, 0x7F}, 0, 0},                   // NaN
      {3, 1, 32, {0x00, 0x00, 0x00, 0x3F}, 16384, 16384},           // 0.5f: 16383.5 rounds to 16384
      {1, 2, 32, {0, 0, 0x34, 0x12, 0, 0, 0xCC, 0xED}, 0x1234, -0x1234},
      {1, 1, 24, {0xFF, 0x00, 0x80}, -32768, -32768},
      {1, 6, 16, {0xFF, 0x7F, 0, 0, 0xFF, 0x7F, 0xFF, 0x7F, 0xFF, 0x7F, 0, 0}, 32767, 32767},
      {1, 6, 16, {0x10, 0, 0x20, 0, 0x30, 0, 0x40, 0, 0x50, 0, 0x60, 0}, 0x10 + 0x30 + 0x40 + 0x50,
       0x20 + 0x30 + 0x40 + 0x60},
  };
  for (auto& c : cases) {
    platform::WAVEFORMATEX fi{c.tag, c.channels, 44100, 0, uint16_t(c.channels * c.bits / 8), c.bits, 0};
    fi.nAvgBytesPerSec = 44100 * fi.nBlockAlign;
    TBytes in;
    for (int k = 0; k < 3; ++k) in.insert(in.end(), c.frame.begin(), c.frame.end());
    TPcmResampler r;
    uint32_t n = r.Prepare(fi, std16, uint32_t(in.size()));
    ASSERT_EQ(n, 12u);
    std::vector<int16_t> out(6);
    r.Resample(in.data(), reinterpret_cast<uint8_t*>(out.data()));
    // Frame 2 interpolates at t = 1 over three equal frames: the value itself.
    EXPECT_EQ(out[4], c.left) << c.tag << " " << c.channels << " " << c.bits;
    EXPECT_EQ(out[5], c.right);
  }
}

// ---- converters ----

TEST(WavConverter, PcmPassesThroughAndSeeks) {
  std::vector<int16_t> tone = Tone(44100, 2, 44100 * 2, 440);
  TSource src(PcmWav(44100, 2, 16, Pcm16Bytes(tone)), u".wav");
  ASSERT_TRUE(src.Opened);
  EXPECT_FALSE(src.Converter->Resamples());
  src.Converter->Seek(1000);
  EXPECT_EQ(src.Stream->GetPosition(), int64_t(src.Record.DataOffset) + 176400);
  src.Converter->Seek(0);
  // Chunks of 7000 do not divide the 352800 bytes, so the last one holds filler. The match from
  // the first sample also shows that this path lacks the resampler's delay of one frame.
  std::vector<int16_t> out = src.ReadAll(7000);
  EXPECT_TRUE(SamePrefix(out, tone, tone.size()));
  // The last read holding real data says so; the next one does not.
  src.Converter->Seek(1990);
  // Only 1764 bytes are left at 1990 ms, yet Read answers true and fills up the rest of the
  // second, so all 176400 bytes can be consumed.
  EXPECT_TRUE(src.Converter->Read(176400));
  src.Converter->Output().Consume(176400);
  EXPECT_FALSE(src.Converter->Read(4));
}

TEST(WavConverter, ResampledSourcesMatchThePlainResampler) {
  struct {
    uint16_t tag, channels, bits;
    uint32_t rate;
  } cases[] = {{1, 2, 24, 48000}, {3, 2, 32, 22050}, {1, 6, 16, 48000}, {1, 1, 32, 44100}};
  for (auto& c : cases) {
    std::mt19937 rng(c.bits * 31 + c.channels);
    size_t frameBytes = size_t(c.channels) * c.bits / 8;
    TBytes data(frameBytes * 30011);
    for (auto& b : data) b = uint8_t(rng());
    if (c.tag == 3)
      for (size_t i = 0; i < data.size(); i += 4) {
        float v = std::sin(i * 0.001f) * 0.8f;
        std::memcpy(&data[i], &v, 4);
      }
    TSource src(PcmWav(c.rate, c.channels, c.bits, data, c.tag), u".wav");
    ASSERT_TRUE(src.Opened) << c.channels << "x" << c.bits;
    EXPECT_TRUE(src.Converter->Resamples());
    // Frames of 6 and 12 bytes do not divide 4096, but 12288 holds 2048 or 1024 of them; the 8-
    // and 4-byte frames fit 4096.
    EXPECT_EQ(src.Converter->BlockSize(), (c.bits == 24 || c.channels == 6) ? 12288u : 4096u);
    std::vector<int16_t> out = src.ReadAll(4000);
    // The reference: the plain form over the same blocks.
    TPcmResampler plain;
    std::vector<int16_t> ref;
    uint32_t block = src.Converter->BlockSize();
    // The reference has to be cut where the converter cuts, as the output is predicted block by
    // block; the 4000-byte chunks of ReadAll must not show in the result.
    for (size_t at = 0; at < data.size(); at += block) {
      uint32_t n = uint32_t(std::min<size_t>(block, data.size() - at));
      n = uint32_t(n / frameBytes * frameBytes);
      uint32_t bytes = plain.Prepare(src.Record.Format, StandardOutputFormat, n);
      std::vector<int16_t> part(bytes / 2);
      plain.ResamplePlain(&data[at], reinterpret_cast<uint8_t*>(part.data()));
      ref.insert(ref.end(), part.begin(), part.end());
    }
    EXPECT_TRUE(SamePrefix(out, ref, ref.size())) << c.channels << "x" << c.bits;
  }
}

TEST(AdpcmConverter, DecodesAsLibavcodec) {
  for (int blockSize : {1024, 4096})
    for (int channels : {1, 2}) {
      std::vector<int16_t> tone = Tone(22050, channels, 22050, 500, 0.6, 300);
      TAdpcm adpcm = EncodeMsAdpcm(tone, 22050, channels, blockSize);
      ASSERT_EQ(adpcm.BlockAlign, blockSize);
      std::vector<int16_t> ref = DecodeMsAdpcmReference(adpcm, 22050, channels);
      TSource src(AdpcmWav(adpcm, 22050, channels), u".wav");
      ASSERT_TRUE(src.Opened);
      EXPECT_EQ(src.Record.TypeCode, kTypeAdpcm);
      // The converter's block is at least 2048 bytes: ADPCM blocks of 1024 go two to a block,
      // those of 4096 singly.
      EXPECT_EQ(src.Converter->BlockSize(), uint32_t(std::max(blockSize, 2048)));
      std::vector<int16_t> out = src.ReadAll(3000);
      EXPECT_TRUE(SamePrefix(out, ref, ref.size())) << blockSize << " " << channels;
    }
}

TEST(AdpcmConverter, BrokenBlocksAndFormats) {
  std::vector<int16_t> tone = Tone(22050, 1, 4000, 500);
  TAdpcm adpcm = EncodeMsAdpcm(tone, 22050, 1, 256);
  std::vector<int16_t> ref = DecodeMsAdpcmReference(adpcm, 22050, 1);
  // A predictor index beyond the coefficients silences its block only.
  TAdpcm broken = adpcm;
  // Byte 256 begins the second block, and a mono block opens with its predictor index. Each block
  // brings its own starting samples, so the third one can decode correctly after a silenced one.
  broken.Data[256] = 9;
  TSource src(AdpcmWav(broken, 22050, 1), u".wav");
  ASSERT_TRUE(src.Opened);
  std::vector<int16_t> out = src.ReadAll(1000);
  const size_t spb = adpcm.SamplesPerBlock;
  EXPECT_TRUE(SamePrefix(out, ref, spb));
  for (size_t i = spb; i < 2 * spb; ++i) ASSERT_EQ(out[i], 0);
  for (size_t i = 2 * spb; i < ref.size(); ++i) ASSERT_EQ(out[i], ref[i]);
  // More coefficient pairs than the record keeps, or samples per block the
  // block cannot hold: not playable.
  TAdpcm many = adpcm;
  many.FormatExtra[4] = 8;
  auto s = MemStream(AdpcmWav(many, 22050, 1));
  TAudioFormatRecord r;
  EXPECT_FALSE(TRiffInfo().Parse(s.get(), r));
  TAdpcm big = adpcm;
  // A block of 256 bytes holds 500 samples: two in the 7-byte header and two in each of the other
  // 249. One more, 501 or 0x1F5, is stored as 0xF5 and 0x01.
  big.FormatExtra[2] = uint8_t((spb + 1) & 0xFF);
  big.FormatExtra[3] = uint8_t((spb + 1) >> 8);
  s = MemStream(AdpcmWav(big, 22050, 1));
  EXPECT_FALSE(TRiffInfo().Parse(s.get(), r));
}

// The bare decode of a file: libmpg123 fed all of it.
std::vector<int16_t> Mpg123Reference(const TBytes& file) {
  mpg123_init();
  mpg123_handle* h = mpg123_new(nullptr, nullptr);
  mpg123_param(h, MPG123_ADD_FLAGS, MPG123_QUIET, 0);
  mpg123_open_feed(h);
  mpg123_feed(h, file.data(), file.size());
  std::vector<int16_t> out;
  for (;;) {
    off_t frame;
    unsigned char* audio;
    size_t bytes;
    int rc = mpg123_decode_frame(h, &frame, &audio, &bytes);
    // A format report brings no samples, so it must not end the loop. With the whole file fed at
    // the start, running out of input does end it, through the test below.
    if (rc == MPG123_NEW_FORMAT) continue;
    if (rc != MPG123_OK) break;
    size_t at = out.size();
    out.resize(at + bytes / 2);
    std::memcpy(&out[at], audio, bytes);
  }
  mpg123_delete(h);
  return out;
}

TEST(MpegConverter, DecodesAsLibmpg123) {
  TBytes cbr = Mp3Tone(1.0);
  TBytes vbrFrames = Mp3Tone(1.0, 0, 4);
  TBytes vbr = XingFrame(vbrFrames, CountMpegFrames(vbrFrames), uint32_t(vbrFrames.size()));
  vbr.insert(vbr.end(), vbrFrames.begin(), vbrFrames.end());
  TBytes tagged = Id3v2Tag(4106);
  tagged.insert(tagged.end(), cbr.begin(), cbr.end());
  TBytes v1 = Id3v1Tag();
  tagged.insert(tagged.end(), v1.begin(), v1.end());
  TBytes mp2 = EncodeMpeg("mp2", Tone(48000, 2, 48000, 300), 48000, 2, 192);
  TBytes mono = Mp3Tone(0.5, 64, -1, 1, 22050);
  struct {
    const char* what;
    TBytes file;
    const char16_t* ext;
  } cases[] = {{"cbr", cbr, u".mp3"}, {"vbr", vbr, u".mp3"}, {"tags", tagged, u".mp3"},
               {"mp2", mp2, u".mp2"}, {"mono", mono, u".mp3"}};
  for (auto& c : cases) {
    std::vector<int16_t> ref = Mpg123Reference(c.file);
    // A comparison over an empty reference would pass, so the reference must first prove that it
    // holds sound.
    ASSERT_GT(ref.size(), 1000u) << c.what;
    TSource src(c.file, c.ext);
    ASSERT_TRUE(src.Opened) << c.what;
    std::vector<int16_t> out = src.ReadAll(4608);
    EXPECT_TRUE(SamePrefix(out, ref, ref.size())) << c.what;
  }
  // 128 kbps at 44100 Hz: blocks of six of the largest frame.
  TSource src(cbr, u".mp3");
  // Such a frame is 144 * 128000 / 44100 = 417.96 bytes, so 417 or, padded, 418; six make 2502 or
  // 2508.
  EXPECT_TRUE(src.Converter->BlockSize() == 2502 || src.Converter->BlockSize() == 2508)
      << src.Converter->BlockSize();
}

TEST(MpegConverter, ResyncAndSeek) {
  TBytes cbr = Mp3Tone(8.0);
  // 1000 zero bytes between two frames: it plays on after them.
  size_t cut = 0;
  // Walking from header to header keeps the cut on a frame boundary; at 417 or 418 bytes a frame
  // it stops after ten frames.
  while (cut < 4100) {
    TMpegInfo info;
    info.DecodeHeader(&cbr[cut]);
    cut += size_t(info.FrameLength());
  }
  TBytes gap(cbr.begin(), cbr.begin() + std::ptrdiff_t(cut));
  gap.insert(gap.end(), 1000, 0);
  gap.insert(gap.end(), cbr.begin() + std::ptrdiff_t(cut), cbr.end());
  TSource g(gap, u".mp3");
  ASSERT_TRUE(g.Opened);
  // The zeros are dropped before the decoder sees them: the decode of the
  // stream without them.
  std::vector<int16_t> ref = Mpg123Reference(cbr);
  ASSERT_GT(ref.size(), 44100u * 2 * 7);
  EXPECT_TRUE(SamePrefix(g.ReadAll(), ref, ref.size()));

  // Seeking to 5000 ms pre-rolls 100 ms and starts the output at 4900 ms of
  // decoding; 50 ms pre-rolls 50 ms from the first frame, dropping 8820 bytes.
  TSource s(cbr, u".mp3");
  ASSERT_TRUE(s.Opened);
  s.Converter->Seek(5000);
  // Decoding starts at a frame, so the time reached may lie up to one frame of 26.12 ms past the
  // target.
  EXPECT_GE(s.Converter->CurrentTime(), 5000.0);
  EXPECT_LT(s.Converter->CurrentTime(), 5027.0);
  EXPECT_EQ(s.Converter->Output().Used() % 4, 0u);
  s.Converter->Seek(50);
  EXPECT_EQ(s.Converter->CurrentTime(), 50.0);
  ASSERT_TRUE(s.Converter->Read(4410 * 4));
  std::vector<int16_t> whole = Mpg123Reference(cbr);
  // From the first frame on, the position is exact: 50 ms are 2205 frames of two samples. The seek
  // also went backwards, so nothing of the 5000 ms position may remain in the output.
  EXPECT_EQ(std::memcmp(s.Converter->Output().Data(), &whole[2205 * 2], 4410 * 4), 0);
}

TEST(MpegConverter, MpegInsideWav) {
  TBytes frames = Mp3Tone(0.5);
  TWavFormat m;
  m.Tag = 0x55;
  m.Bits = 0;
  m.BlockAlign = 1;
  m.AvgBytes = 16000;
  TSource src(WavFile(m, frames), u".wav");
  ASSERT_TRUE(src.Opened);
  std::vector<int16_t> ref = Mpg123Reference(frames);
  // The reference decodes the bare frames, so no byte of the RIFF wrapping may come out as sound.
  EXPECT_TRUE(SamePrefix(src.ReadAll(), ref, ref.size()));
}

}  // namespace
}  // namespace zel::test
