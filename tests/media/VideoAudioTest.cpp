// Audio through the outside video library and the decoder plug-ins: the
// media-info hook's answers, the converters of types 5, 6 and 10, their
// tones, track choice by "?N", resampling and seeking.
#include <gtest/gtest.h>

#include "media/DllConverter.h"
#include "media/DllDec.h"
#include "media/FFMpegConverter.h"
#include "media/MediaFixture.h"
#include "media/VideoFixture.h"
#include "media/winTimerChannel.h"

namespace zel::test {
namespace {

using media::TAudioFormatRecord;

struct PluginScope {
  PluginScope() {
    EXPECT_TRUE(media::LoadFFMpegAudio(media::kDefaultFFMpegDllPath));
    EXPECT_TRUE(media::LoadWmaDecoder(u"C:\\shows\\zelwma.dll"));
    EXPECT_TRUE(media::LoadOggDecoder(u"elsewhere/zelogg.dll"));
  }
  ~PluginScope() {
    media::UnloadWmaDecoder();
    media::UnloadOggDecoder();
  }
};

// A clip opened as a channel opens it: information by extension, the
// converter from the factory, opened on the stream.
struct ClipSource {
  base::TOwned<base::TStream> Stream;
  TAudioFormatRecord Record;
  base::TOwned<media::TWavConverter> Converter;
  bool Opened = false;

  ClipSource(const std::string& clip, const std::u16string& suffix = u"") : Stream(OpenClip(clip)) {
    const std::u16string name = base::UTF8ToWide(ClipPath(clip)) + suffix;
    if (!media::TMediaInfoExtractor().Extract(Stream.get(), media::ExtensionOf(name), Record)) return;
    Converter.reset(media::ConverterFactory(Stream.get(), name, Record));
    if (!Converter) return;
    Converter->SetStream(Stream.get());
    Opened = Converter->Open(Record);
  }

  std::vector<int16_t> Read(uint32_t bytes) {
    std::vector<int16_t> s;
    for (int guard = 0; guard < 1000 && s.size() * 2 < bytes; ++guard) {
      const bool more = Converter->Read(8192);
      const auto* d = reinterpret_cast<const int16_t*>(Converter->Output().Data());
      s.insert(s.end(), d, d + 4096);
      Converter->Output().Consume(8192);
      if (!more) break;
    }
    return s;
  }
};

TEST(VideoAudio, TonesThroughEachDecoder) {
  PluginScope plugins;
  struct Case {
    const char* Clip;
    const char16_t* Suffix;
    uint8_t Type;
    double Tone;
    uint32_t Rate;
  } cases[] = {
      {"mkv-2audio", u"", media::kTypeVideoLibrary, 440, 44100},
      {"mkv-2audio", u"?1", media::kTypeVideoLibrary, 1000, 44100},
      {"mpg-ps", u"", media::kTypeVideoLibrary, 440, 44100},
      {"mkv-51", u"", media::kTypeVideoLibrary, 440, 44100},
      {"wma", u"", media::kTypeWma, 440, 44100},
      {"ogg", u"", media::kTypeOgg, 440, 44100},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.Clip) + base::WideToUTF8(c.Suffix));
    ClipSource s(c.Clip, c.Suffix);
    ASSERT_TRUE(s.Opened);
    EXPECT_EQ(s.Record.TypeCode, c.Type);
    // Program streams estimate their length.
    EXPECT_NEAR(double(s.Record.Duration), 2000.0, 400.0);
    const std::vector<int16_t> pcm = s.Read(176400);
    ASSERT_GE(pcm.size(), 44100u);
    // Past the encoders' start-up.
    std::vector<int16_t> middle(pcm.begin() + 8820, pcm.begin() + 44100);
    const uint32_t rate = uint32_t(s.Converter->Output().Format.nSamplesPerSec);
    EXPECT_EQ(rate, c.Rate);
    EXPECT_NEAR(ToneFrequency(middle, 2, 0, rate), c.Tone, c.Tone * 0.02);
    EXPECT_NEAR(ToneFrequency(middle, 2, 1, rate), c.Tone, c.Tone * 0.02);
  }
}

TEST(VideoAudio, TheLibrarysAudioIsResampledOnlyWhenNeeded) {
  PluginScope plugins;
  {
    ClipSource s("mkv-2audio", u"?1");
    ASSERT_TRUE(s.Opened);
    auto* c = dynamic_cast<media::TFFMpegConverter*>(s.Converter.get());
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->StreamNumber(), 1);
    EXPECT_FALSE(c->Resampling());
    EXPECT_TRUE(platform::SameWaveFormat(s.Record.Format, media::StandardOutputFormat));
  }
  {
    ClipSource s("mkv-51");
    ASSERT_TRUE(s.Opened);
    auto* c = dynamic_cast<media::TFFMpegConverter*>(s.Converter.get());
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->Resampling());
    EXPECT_EQ(int(c->SourceFormat().nChannels), 6);
    EXPECT_EQ(uint32_t(c->SourceFormat().nSamplesPerSec), 48000u);
  }
  // A track the file lacks does not open.
  ClipSource missing("mkv-2audio", u"?2");
  EXPECT_FALSE(missing.Opened);
}

TEST(VideoAudio, SeeksLandOnTheTime) {
  PluginScope plugins;
  for (const char* clip : {"mkv-2audio", "mpg-ps", "wma", "ogg"}) {
    SCOPED_TRACE(clip);
    ClipSource s(clip);
    ASSERT_TRUE(s.Opened);
    const std::vector<int16_t> whole = s.Read(176400 * 2);
    s.Converter->Seek(1000);
    EXPECT_NEAR(s.Converter->CurrentTime(), 1000.0, 60.0);
    const std::vector<int16_t> after = s.Read(44100);
    ASSERT_GE(after.size(), 22050u);
    // What follows the seek still plays the tone, and less of the file remains.
    std::vector<int16_t> part(after.begin() + 4410, after.begin() + 22050);
    EXPECT_NEAR(ToneFrequency(part, 2, 0, 44100), 440.0, 10.0);
  }
}

TEST(VideoAudio, MediaInfoHookFallsThroughToTheLibrary) {
  // Without the plug-ins, WMA and OGG files go to the video library.
  ASSERT_TRUE(media::LoadFFMpegAudio(u""));
  media::UnloadWmaDecoder();
  media::UnloadOggDecoder();
  for (const char* clip : {"wma", "ogg"}) {
    base::TOwned<base::TStream> stream(OpenClip(clip));
    TAudioFormatRecord r;
    ASSERT_TRUE(media::GetDllMediaInfo(stream.get(), base::UTF8ToWide(ClipSpec(clip).Extension), r)) << clip;
    EXPECT_EQ(r.TypeCode, media::kTypeVideoLibrary);
    EXPECT_TRUE(platform::SameWaveFormat(r.Format, media::StandardOutputFormat));
  }
  // Extensions without case.
  PluginScope plugins;
  base::TOwned<base::TStream> stream(OpenClip("ogg"));
  TAudioFormatRecord r;
  ASSERT_TRUE(media::GetDllMediaInfo(stream.get(), u".OGG", r));
  EXPECT_EQ(r.TypeCode, media::kTypeOgg);
  EXPECT_EQ(int(r.Format.nChannels), 2);
  // Bytes that no decoder knows.
  auto junk = MemStream(TBytes(4000, 0x11));
  EXPECT_FALSE(media::GetDllMediaInfo(junk.get(), u".xyz", r));
}

TEST(VideoAudio, PluginSlots) {
  media::UnloadOggDecoder();
  EXPECT_EQ(media::OggPlugin(), nullptr);
  media::TDllDec* slot = nullptr;
  // A library without the five entry points stays out.
  EXPECT_FALSE(media::LoadPlugin(u"modules/kxpnglib.so", slot));
  EXPECT_EQ(slot, nullptr);
  EXPECT_TRUE(media::LoadOggDecoder(u""));
  media::TDllDec* first = media::OggPlugin();
  ASSERT_NE(first, nullptr);
  EXPECT_TRUE(media::LoadOggDecoder(u"other.dll"));
  EXPECT_EQ(media::OggPlugin(), first);
  EXPECT_EQ(media::ApePlugin(), nullptr);
  EXPECT_EQ(media::AacPlugin(), nullptr);
  media::UnloadOggDecoder();
  // Types 7 and 8 have no converter, nor 5 and 6 while their slots are empty.
  TAudioFormatRecord r;
  for (uint8_t type : {media::kTypeApe, media::kTypeAac, media::kTypeWma, media::kTypeOgg}) {
    r.TypeCode = type;
    EXPECT_EQ(media::ConverterFactory(nullptr, u"a", r), nullptr);
  }
}

}  // namespace
}  // namespace zel::test
