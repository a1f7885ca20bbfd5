// The video library binding and the video source over the module, on clips
// written at test time: pictures by number in every container, the media
// description, interlacing and aspect, and the binding's arithmetic.
#include <gtest/gtest.h>

#include <cstring>

#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxVideoSource.h"
#include "media/VideoFixture.h"

namespace zel::test {
namespace {

using media::TFFMpegDll;
using media::TWinVideoSource;

// Frees the source even when a failed ASSERT leaves the test early. Source is null when the clip
// could not be opened, so tests check it before use.
struct SourceScope {
  explicit SourceScope(const std::string& clip) : Source(OpenSource(clip)) {}
  ~SourceScope() { base::TObj::Free(Source); }
  TWinVideoSource* Source;
};

// Forward steps, a step back, far jumps both ways, the last frame.
TEST(VideoSource, EveryContainerGivesTheFrameAskedFor) {
  for (const char* clip : {"avi-mpeg4", "mp4-h264", "ts-mpeg2-bff", "mpg-ps", "mkv-2audio", "avi-mjpeg"}) {
    SCOPED_TRACE(clip);
    SourceScope s(clip);
    ASSERT_NE(s.Source, nullptr);
    const int count = int(s.Source->Params.FrameCount);
    ASSERT_GE(count, 20);
    auto image = base::MakeRef<TMemoryYUVImage>(s.Source->Params.Width, s.Source->Params.Height);
    // For 60 frames the computed entries are 48, 47 and 59: a far jump, one step back from it, and
    // the end, followed by a jump to the start.
    for (int n : {0, 1, 2, 5, 6, count - 12, count - 13, 3, 17, 16, 9, count - 1, 0, 29}) {
      // Clips differ in length: avi-mjpeg has 20 frames, so 29 is left out there. The count of at
      // least 20 checked above keeps count - 13 from going negative.
      if (n >= count) continue;
      ASSERT_TRUE(s.Source->GetFrame(n, image.get())) << "frame " << n;
      EXPECT_EQ(ShownIndex(*image), n) << "frame " << n;
    }
  }
}

// Aspect follows the shown shape, not the pixel count: 1440 by 1080 counts as 16:9 although its
// pixels alone make 4:3, and pal-16x9 gets there through its sample aspect. 160 by 96 is 5:3 and
// fits neither class. The codec name can come from the tag, as the same default codec reads XVID
// once tagged so.
TEST(VideoSource, DescribesTheClip) {
  struct Case {
    const char* Clip;
    int Width, Height;
    uint8_t Aspect, Interlaced, BottomFirst;
    const char16_t* Codec;
    uint32_t Frames;
  } cases[] = {
      {"avi-mpeg4", 160, 96, imaging::vaOther, 0, 1, u"MPEG4", 60},
      {"mp4-h264", 160, 96, imaging::vaOther, 0, 1, u"H264", 60},
      {"ts-mpeg2-bff", 160, 96, imaging::vaOther, 1, 1, u"MPEG2", 60},
      {"mkv-itfa", 160, 96, imaging::vaOther, 1, 0, u"MPEG4", 10},
      {"avi-itfb", 160, 96, imaging::vaOther, 1, 1, u"MPEG4", 10},
      {"aspect-1440", 1440, 1080, imaging::va16x9, 0, 1, u"H264", 2},
      {"pal-16x9", 720, 576, imaging::va16x9, 0, 1, u"MPEG4", 2},
      {"mpg-ps", 160, 96, imaging::vaOther, 0, 1, u"OTHER", 60},
      {"mkv-xvid", 160, 96, imaging::vaOther, 0, 1, u"XVID", 10},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clip);
    SourceScope s(c.Clip);
    ASSERT_NE(s.Source, nullptr);
    const imaging::TVideoParams& p = s.Source->Params;
    EXPECT_EQ(p.Width, c.Width);
    EXPECT_EQ(p.Height, c.Height);
    EXPECT_EQ(p.Aspect, c.Aspect);
    EXPECT_EQ(p.Interlaced, c.Interlaced);
    // Field order is compared for interlaced clips alone; the BottomFirst values in the other rows
    // have no effect.
    if (c.Interlaced) {
      EXPECT_EQ(p.BottomFieldFirst, c.BottomFirst);
    }
    EXPECT_EQ(p.CodecName, c.Codec);
    EXPECT_NEAR(p.FrameRate, 25.0, 1e-9);
    // From the duration: program streams estimate it.
    EXPECT_NEAR(double(p.FrameCount), double(c.Frames), 2.0);
  }
}

TEST(VideoSource, TheSameFrameTwiceDecodesOnce) {
  SourceScope s("avi-mpeg4");
  ASSERT_NE(s.Source, nullptr);
  // Static because the replacement below must convert to a plain function pointer, so its lambda
  // can't capture anything.
  static int decodes;
  static TGetNextVideoFrameProc real;
  // The source already open shares this one instance, so replacing a pointer in it also reroutes
  // the source's own calls.
  TFFMpegDll* dll = media::AcquireFFMpegDll();
  real = dll->GetNextVideoFrame;
  dll->GetNextVideoFrame = [](TFFMediaRecord* m, TFFFrame* f, int32_t flags) {
    ++decodes;
    return real(m, f, flags);
  };
  decodes = 0;
  auto image = base::MakeRef<TMemoryYUVImage>(160, 96);
  ASSERT_TRUE(s.Source->GetFrame(7, image.get()));
  // May be more than one, since reaching frame 7 can mean decoding the pictures before it. What
  // counts is that the second request adds nothing.
  const int first = decodes;
  EXPECT_GT(first, 0);
  ASSERT_TRUE(s.Source->GetFrame(7, image.get()));
  EXPECT_EQ(decodes, first);
  EXPECT_EQ(ShownIndex(*image), 7);
  // Put back before the reference goes, because the instance can live on for other users.
  dll->GetNextVideoFrame = real;
  media::ReleaseFFMpegDll(dll);
}

// The image is one row shorter than the clip. Rows go in pairs, as two luma rows share one chroma
// row: 95 / 2 = 47 pairs fill rows 0 to 93, and row 94 keeps its sentinel.
TEST(VideoSource, AnOddHeightCopiesRowPairs) {
  SourceScope s("avi-mpeg4");
  ASSERT_NE(s.Source, nullptr);
  auto image = base::MakeRef<TMemoryYUVImage>(160, 95);
  ASSERT_TRUE(s.Source->GetFrame(3, image.get()));
  EXPECT_NE(image->Row(0, 93)[0], TMemoryYUVImage::kSentinel);
  EXPECT_EQ(image->Row(0, 94)[0], TMemoryYUVImage::kSentinel);
  EXPECT_EQ(image->Row(0, 0)[160], TMemoryYUVImage::kSentinel);  // nothing past the width
  EXPECT_EQ(image->Ready, 1);
  // Each lock taken on the image must have been given back.
  EXPECT_EQ(image->Locks.load(), image->Unlocks.load());
}

TEST(VideoSource, GreyPlaneThroughTheLumaTable) {
  SourceScope s("avi-mpeg4");
  ASSERT_NE(s.Source, nullptr);
  // The table maps 0 to 255 onto 16 to 235. Since 2049 is 2048 + 1, it puts one five-bit level
  // into both red and blue, while 32 moves the six-bit level into green. For 235 the integer
  // divisions give 58 and 29, so the entry is 1856 + 59421 = 61277.
  const uint16_t* luma = s.Source->LumaTable();
  // Levels 16 and 235 as 5-6-5 greys.
  EXPECT_EQ(luma[0], uint16_t((16 / 4) * 32 + (16 / 8) * 2049));
  EXPECT_EQ(luma[255], uint16_t((235 / 4) * 32 + (235 / 8) * 2049));
  auto image = base::MakeRef<TMemoryYUVImage>(160, 96, true);
  // Shifting a 5-6-5 value right by 11 leaves its red bits, enough to compare two greys. Row 96
  // lies just past the picture and must keep its fill.
  ASSERT_TRUE(s.Source->GetFrame(5, image.get()));
  // Cell 0 of frame 5 is light, cell 1 dark.
  EXPECT_GT(image->LumaRow(10)[10] >> 11, image->LumaRow(10)[60] >> 11);
  EXPECT_EQ(image->LumaRow(96)[0], 0xA5A5);
}

TEST(VideoSource, Frames24ShowTheSamePicture) {
  SourceScope s("mp4-h264");
  ASSERT_NE(s.Source, nullptr);
  std::vector<uint8_t> pixels(160 * 96 * 3);
  imaging::TScanLines rows;
  // The bitmap draws through these row pointers straight into pixels, which must therefore outlive
  // it and must not be resized.
  for (int y = 0; y < 96; ++y) rows.push_back(pixels.data() + y * 160 * 3);
  base::TOwned<imaging::TSysBitmap> rgb(new imaging::TSysBitmap({160, 96}, imaging::GetPixelFormat("R8G8B8"), rows));
  auto image = base::MakeRef<TMemoryYUVImage>(160, 96);
  for (int n : {12, 13, 40}) {
    // A picture of a number asked for as planes first, then as RGB, and the other way.
    ASSERT_TRUE(s.Source->GetFrame(n, image.get()));
    ASSERT_TRUE(s.Source->GetFrame24(n, rgb.get()));
    std::vector<uint8_t> grey(160 * 96);
    // The middle byte is green whether the pixel is stored as RGB or BGR, and a grey picture has
    // the same level in all three.
    for (int i = 0; i < 160 * 96; ++i) grey[size_t(i)] = pixels[size_t(i) * 3 + 1];
    const int shown = ReadIndexPattern(grey.data(), 160, 160, 96);
    EXPECT_EQ(shown, n);
  }
}

TEST(VideoSource, NoSourceWithoutAShowableVideo) {
  EXPECT_EQ(media::CreateFFMpegVideoSource(nullptr, false, u"x.avi"), nullptr);
  // Audio only.
  EXPECT_EQ(OpenSource("ogg"), nullptr);
  // Not a medium at all; the owned stream is freed.
  auto* junk = new base::TMemoryStream();
  // 18 is the length of the text without its closing zero. The stream is a bare pointer because
  // the call below takes it over, even though no source comes of it.
  junk->WriteBuffer("not a video at all", 18, 18);
  EXPECT_EQ(media::CreateFFMpegVideoSource(junk, true, u"junk.avi"), nullptr);
}

TEST(VideoSource, FrontEndWithoutAHookGivesNone) {
  // The hook is global, so it is put back for the tests that follow.
  const imaging::TVideoSourceHook saved = imaging::VideoSourceHook;
  imaging::VideoSourceHook = nullptr;
  auto stream = base::MakeOwned<base::TMemoryStream>();
  EXPECT_EQ(imaging::CreateVideoSource(stream.get(), false, u"a.avi"), nullptr);
  imaging::VideoSourceHook = saved;
  // Chroma sizes round down: 321 / 2 = 160 and 241 / 2 = 120.
  auto odd = base::MakeRef<TMemoryYUVImage>(321, 241);
  EXPECT_EQ(odd->ChromaWidth(), 160);
  EXPECT_EQ(odd->ChromaHeight(), 120);
}

// ---- the binding's arithmetic on records made here ----

TFFMediaRecord Record() {
  // A plain 25 fps video with no audio and the rest zero, which each test then alters. With a time
  // base of 1/90000 one picture lasts 90000 / 25 = 3600 ticks.
  TFFMediaRecord r{};
  r.VideoStream = 0;
  r.AudioStream = -1;
  r.StartTime = 0;
  r.RateNum = 25;
  r.RateDen = 1;
  r.TimeBaseNum = 1;
  r.TimeBaseDen = 90000;
  r.Width = 720;
  r.Height = 576;
  return r;
}

TEST(VideoBinding, PictureNumbers) {
  TFFMediaRecord r = Record();
  // The start is in microseconds but the time stamps are in time base units, so this start equals
  // 90000 ticks and that stamp is picture 0.
  r.StartTime = 1000000;  // 1 s
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, ZEL_FF_NO_TIME), -1);
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 90000), 0);
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 90000 + 3600 * 7), 7);
  // 1799 ticks late is just under half a picture, 7.4997 in all, and must still count as 7.
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 90000 + 3600 * 7 + 1799), 7);
  // Without a start time the count begins at stamp 0: 10800 / 3600 = 3.
  r.StartTime = ZEL_FF_NO_TIME;
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 3600 * 3), 3);
  // A zero denominator in the time base, or in the rate below, gives -1 as a missing time stamp
  // does.
  r.TimeBaseDen = 0;
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 3600), -1);
  r = Record();
  r.RateDen = 0;
  EXPECT_EQ(TFFMpegDll::PictureNumber(&r, 3600), -1);
}

// Class 1 is 16:9, 2 is 4:3 and 0 is neither: 720 * 16 / 15 = 768, and 768 by 576 is 4:3. With a
// zero denominator the numerator alone decides, 40 giving class 1 and 16 class 2. An unknown 0/1
// gives 0 for 720 by 576 but 1 for 1440 by 1080.
TEST(VideoBinding, AspectClasses) {
  struct Case {
    int W, H, Num, Den, Class;
  } cases[] = {
      {1440, 1080, 0, 1, 1},  {720, 576, 64, 45, 1}, {720, 576, 16, 15, 2}, {640, 480, 1, 1, 2},
      {1920, 1080, 1, 1, 1},  {720, 576, 1, 1, 0},   {720, 576, 0, 1, 0},   {700, 500, 40, 0, 1},
      {700, 500, 16, 0, 2},   {700, 500, 7, 0, 0},   {1440, 1080, 4, 3, 1},
  };
  media::TFFMpegDll* dll = media::AcquireFFMpegDll();
  for (const Case& c : cases) {
    TFFMediaRecord r = Record();
    r.Width = c.W, r.Height = c.H, r.AspectNum = c.Num, r.AspectDen = c.Den;
    EXPECT_EQ(dll->AspectClass(&r), c.Class) << c.W << "x" << c.H << " " << c.Num << "/" << c.Den;
  }
  media::ReleaseFFMpegDll(dll);
}

// NormalizeMediaInfo on records with a container name given by a stand-in.
const char* gFormatName = "";
// Returns the full length even when the buffer is null or too short. strncpy leaves a name that
// fills the buffer without an end, hence the zero in the last byte.
int32_t FakeFormatName(TFFMediaRecord*, char* buffer, int32_t size, int32_t) {
  const int32_t n = int32_t(std::strlen(gFormatName));
  if (buffer && size > 0) {
    std::strncpy(buffer, gFormatName, size_t(size));
    buffer[size - 1] = 0;
  }
  return n;
}
// The records are local variables that the library never opened, so its real close must not
// receive them.
void FakeClose(TFFMediaRecord*) {}

TEST(VideoBinding, NormalizeMediaInfo) {
  struct Case {
    const char* Format;
    // The guessed rate counts ticks, not frames: 48000/1001 with 2 ticks per frame means
    // 24000/1001.
    int Codec, RateNum, RateDen, GuessNum, GuessDen, Ticks, Height;
    // In microseconds. The frame count is duration times the final rate, rounded: 10 s at
    // 24000/1001 is 239.76, so 240.
    int64_t Duration;
    int WantNum, WantDen, WantHeight;
    uint8_t Kind, Kept;
    int64_t WantFrames;
  } cases[] = {
      // 29.97 stays; kinds by name
      {"avi", 2, 30000, 1001, 60000, 1001, 2, 480, 10000000, 30000, 1001, 480, media::ckAvi, 0, 300},
      // an average rate off the field rate: the guessed 24000/1001 per frame
      {"matroska,webm", 28, 24, 1, 48000, 1001, 2, 1088, 10000000, 24000, 1001, 1080, media::ckMatroska, 0, 240},
      // near 24000/1001 already: stays
      {"matroska,webm", 28, 2997, 125, 50, 1, 2, 96, 1000000, 2997, 125, 96, media::ckMatroska, 0, 24},
      // program streams take the guessed rate up to 130
      {"mpeg", 1, 50, 1, 25, 1, 1, 96, 4000000, 25, 1, 96, media::ckMpeg, 0, 100},
      // a rate above 100 is kept for codecs other than MPEG-2
      {"mpegts", 13, 120, 1, 25, 1, 1, 96, 1000000, 120, 1, 96, media::ckMpegTs, 1, 120},
      // H.264 in a transport stream with a guessed rate of 50 or more keeps its own
      {"mpegts", 28, 24, 1, 50, 1, 2, 96, 1000000, 24, 1, 96, media::ckMpegTs, 1, 24},
      // MPEG-4 in AVI keeps its rate
      {"avi", 13, 24, 1, 25, 1, 1, 96, 1000000, 24, 1, 96, media::ckAvi, 1, 24},
      // MS MPEG-4 keeps its rate
      {"asf", 17, 15, 1, 25, 1, 1, 96, 2000000, 15, 1, 96, media::ckAsf, 1, 30},
      // other containers keep an odd rate
      {"mov,mp4,m4a,3gp,3g2,mj2", 28, 24, 1, 48, 1, 2, 96, 1000000, 24, 1, 96, media::ckMp4, 0, 24},
      {"flv", 28, 24, 1, 60, 1, 2, 96, 1000000, 30, 1, 96, media::ckFlv, 0, 30},
      {"wav", 0x10000, 25, 1, 25, 1, 1, 96, 1000000, 25, 1, 96, media::ckOther, 0, 25},
  };
  media::TFFMpegDll* dll = media::AcquireFFMpegDll();
  const auto realName = dll->GetFormatNameProc;
  const auto realClose = dll->CloseMediaFile;
  // Both pointers are replaced in the shared instance, so the real ones are kept and put back
  // after the last record.
  dll->GetFormatNameProc = FakeFormatName;
  dll->CloseMediaFile = FakeClose;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Format);
    gFormatName = c.Format;
    TFFMediaRecord r = Record();
    r.CodecId = c.Codec, r.RateNum = c.RateNum, r.RateDen = c.RateDen, r.GuessedRateNum = c.GuessNum;
    r.GuessedRateDen = c.GuessDen, r.TicksPerFrame = c.Ticks, r.Height = c.Height, r.Duration = c.Duration;
    r.StartTime = ZEL_FF_NO_TIME;
    ASSERT_EQ(dll->NormalizeMediaInfo(&r), &r);
    // The call hangs this object on the record, and with the real close replaced the test must
    // free it itself.
    media::TVideoDataEx* d = media::VideoDataOf(&r);
    ASSERT_NE(d, nullptr);
    // Compared as quotients, so an equal rate in other terms also passes.
    EXPECT_DOUBLE_EQ(double(r.RateNum) / r.RateDen, double(c.WantNum) / c.WantDen);
    EXPECT_EQ(r.Height, c.WantHeight);
    EXPECT_EQ(d->ContainerKind, c.Kind);
    EXPECT_EQ(d->RateKept, c.Kept);
    EXPECT_EQ(r.FrameCount, c.WantFrames);
    EXPECT_EQ(r.StartTime, 0);
    base::TObj::Free(d);
  }
  // A record without a video stream is refused with null.
  TFFMediaRecord none = Record();
  none.VideoStream = -1;
  EXPECT_EQ(dll->NormalizeMediaInfo(&none), nullptr);
  dll->GetFormatNameProc = realName;
  dll->CloseMediaFile = realClose;
  media::ReleaseFFMpegDll(dll);
}

// 8192 is the largest side allowed, inclusive. A zero size, rate or time base part, or a negative
// one, makes the stream unusable. The last row has no video stream at all, so its zeros don't
// matter and it passes.
TEST(VideoBinding, ShowableVideoStreams) {
  struct Case {
    int Video, W, H, RateNum, RateDen, BaseNum, BaseDen;
    bool Usable;
  } cases[] = {
      {0, 720, 576, 25, 1, 1, 90000, true},     {0, 8192, 8192, 25, 1, 1, 90000, true},
      {0, 8193, 576, 25, 1, 1, 90000, false},   {0, 720, 0, 25, 1, 1, 90000, false},
      {0, 720, 576, 0, 1, 1, 90000, false},     {0, 720, 576, 25, 0, 1, 90000, false},
      {0, 720, 576, 25, 1, 0, 90000, false},    {0, 720, 576, 25, 1, 1, -5, false},
      {-1, 0, 0, 0, 0, 0, 0, true},
  };
  for (const Case& c : cases) {
    TFFMediaRecord r = Record();
    r.VideoStream = c.Video, r.Width = c.W, r.Height = c.H, r.RateNum = c.RateNum, r.RateDen = c.RateDen;
    r.TimeBaseNum = c.BaseNum, r.TimeBaseDen = c.BaseDen;
    EXPECT_EQ(media::VideoStreamUsable(&r), c.Usable) << c.W << "x" << c.H;
  }
}

TEST(VideoBinding, OneCountedInstance) {
  const int32_t before = media::FFMpegDllUsers();
  media::TFFMpegDll* a = media::AcquireFFMpegDll();
  media::TFFMpegDll* b = media::AcquireFFMpegDll();
  EXPECT_EQ(a, b);
  // When nobody held the library, the first acquire leaves one count beyond the callers' own: 0
  // becomes 3, while 1 also becomes 3.
  EXPECT_EQ(media::FFMpegDllUsers(), (before == 0 ? 1 : before) + 2);
  media::ReleaseFFMpegDll(a);
  media::ReleaseFFMpegDll(b);
  // Release clears the caller's pointer.
  EXPECT_EQ(a, nullptr);
}

TEST(VideoBinding, ALibraryLackingAnExportIsRefused) {
  // The PNG decoder module is a library without these entry points.
  EXPECT_THROW(base::TObj::Free(new media::TFFMpegDll(u"modules/kxpnglib.so")), media::EFFMpegDll);
  // A library that can't be loaded throws the same type as one lacking exports. Free is reached
  // only if the constructor unexpectedly succeeds, so that nothing leaks then.
  EXPECT_THROW(base::TObj::Free(new media::TFFMpegDll(u"modules/no-such-library.so")), media::EFFMpegDll);
}

TEST(VideoBinding, ContainerNamesAndTextTags) {
  struct Case {
    const char* Clip;
    const char* Name;
    const char* Tag;
  } cases[] = {
      {"avi-mpeg4", "avi", nullptr},       {"mkv-itfa", "matroska,webm", "Quenvar_ITFA"},
      {"mpg-ps", "mpeg", nullptr},         {"ts-mpeg2-bff", "mpegts", nullptr},
      {"mp4-h264", "mov,mp4,m4a,3gp,3g2,mj2", nullptr}, {"wma", "asf", nullptr},
  };
  media::TFFMpegDll* dll = media::AcquireFFMpegDll();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Clip);
    base::TOwned<base::TStream> stream(OpenClip(c.Clip));
    // The name is made up and only its extension is real; the data comes from the stream, which
    // has to stay alive until CloseMedia.
    TFFMediaRecord* m = dll->OpenMedia(std::string("x") + ClipSpec(c.Clip).Extension, stream.get());
    ASSERT_NE(m, nullptr);
    EXPECT_EQ(dll->GetFormatName(m), c.Name);
    if (c.Tag) {
      // Checked first because the comparison below would read through a null pointer.
      ASSERT_NE(m->TextTag, nullptr);
      EXPECT_STREQ(m->TextTag, c.Tag);
    }
    dll->CloseMedia(m);
  }
  media::ReleaseFFMpegDll(dll);
}

}  // namespace
}  // namespace zel::test
