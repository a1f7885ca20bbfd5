// One-line ini text, envelopes, composite descriptions and their decoder.
#include <gtest/gtest.h>

#include <cstring>
#include <fstream>

#include "base/kxIniFile.h"
#include "base/kxUTF8.h"
#include "media/CompositeDecoder.h"
#include "media/MediaFixture.h"
#include "media/kxIni2Str.h"
#include "media/winTimerChannel.h"
#include "support/TempFolder.h"

namespace zel::test {
namespace {

using namespace media;

// The one-line form writes a line break as /n and doubles a slash, so a/b becomes a//b and
// survives the way back. Each IniToOneLine call replaces what line held, which the exact
// comparisons rely on.
TEST(OneLineIni, WritesAndReads) {
  auto ini = base::MakeOwned<base::TIniFile>();
  ini->WriteInteger(u"Main", u"Duration", 5000);
  std::u16string line;
  ASSERT_TRUE(IniToOneLine(*ini, line));
  EXPECT_EQ(line, u"[Main]/nDuration=5000/n");
  ini->WriteString(u"Main", u"Path", u"a/b");
  ASSERT_TRUE(IniToOneLine(*ini, line));
  EXPECT_EQ(line, u"[Main]/nDuration=5000/nPath=a//b/n");
  auto back = base::MakeOwned<base::TIniFile>();
  ASSERT_TRUE(OneLineToIni(line, *back));
  EXPECT_EQ(back->ReadString(u"Main", u"Path", u""), u"a/b");
  EXPECT_EQ(back->ReadInteger(u"Main", u"Duration", 0), 5000);
  // Refused are an unknown letter after a slash and a slash that ends the text with nothing to
  // escape.
  for (const char16_t* bad : {u"[Main]/x", u"[Main]/n/", u"/"}) {
    auto s = base::MakeOwned<base::TMemoryStream>();
    EXPECT_FALSE(OneLineToStream(bad, *s)) << base::WideToUTF8(bad);
  }
  auto empty = base::MakeOwned<base::TIniFile>();
  ASSERT_TRUE(IniToOneLine(*empty, line));
  EXPECT_EQ(line, u"");
}

TEST(VolumeEnvelopes, CompileAndStep) {
  EXPECT_EQ(BytesOf(1000), 176400);
  // 1 ms is 44.1 frames; 44 whole frames of 4 bytes make 176, so the result stays on a frame
  // boundary.
  EXPECT_EQ(BytesOf(1), 176);
  // A single point holds its gain over the whole length.
  auto half = base::MakeOwned<TVolumeParams>();
  // Volumes are given in thousandths, so 500 is a gain of 0.5.
  half->AddPoint(0, 500);
  half->Compile(1000);
  half->SeekTo(0);
  EXPECT_DOUBLE_EQ(half->Gain(), 0.5);
  half->SeekTo(BytesOf(999));
  EXPECT_DOUBLE_EQ(half->Gain(), 0.5);
  // A ramp from silence to full in 1000 ms: 1/44100 per frame.
  auto ramp = base::MakeOwned<TVolumeParams>();
  ramp->AddPoint(0, 0);
  ramp->AddPoint(1000, 1000);
  ramp->Compile(1000);
  ASSERT_EQ(ramp->Segments().size(), 2u);
  EXPECT_DOUBLE_EQ(ramp->Segments()[1].Slope, 1.0 / 44100);
  auto list = base::MakeOwned<TVolumeParamsList>(false);
  TVolumeParams* e = list->Add();
  e->AddPoint(0, 0);
  e->AddPoint(1000, 1000);
  list->Compile(1000);
  list->SeekTo(0);
  bool ended = false;
  // Step takes the byte position of a frame, hence f * 4. After 22050 steps of 1/44100 the gain is
  // 0.5; it is compared with a tolerance because rounding adds up over the steps.
  for (int f = 0; f < 22050; ++f) list->Step(int64_t(f) * 4, ended);
  bool unity = false;
  EXPECT_NEAR(list->Product(unity), 0.5, 1e-6);
  EXPECT_FALSE(ended);
}

TEST(CompositeParams, TextRoundTripAndConcatenation) {
  auto p = base::MakeOwned<TCompositeParams>();
  p->Duration = 5000;
  TCompositeItem* a = p->AddItem(u"a/b.wav", 0);
  a->Duration = 3000;
  a->BeginTime = 250;
  a->GetVolumeParams()->AddPoint(0, 700);
  TCompositeItem* b = p->AddItem(u"c.wav", 2000);
  // Entries are frame:gain, with 44100 frames to the second and 65536 as full gain, and the second
  // argument is taken off in ms. So 44100:32768 becomes 1000 - 300 = 700 ms at 500, and 0:65536
  // lands at -300, which is kept. Points stay in text order. An entry without a colon is dropped,
  // while 10:x raises because its value is no number.
  b->ParseVolumePoints("44100:32768, 0:65536, bad", 300);
  ASSERT_EQ(b->Envelopes->Count(), 1);
  const auto& pts = b->Envelopes->Get(0)->Points();
  ASSERT_EQ(pts.size(), 2u);
  EXPECT_EQ(pts[0].Time, 700);
  EXPECT_EQ(pts[0].Volume, 500);
  EXPECT_EQ(pts[1].Time, -300);
  EXPECT_THROW(b->ParseVolumePoints("10:x", 0), base::EConvertError);
  p->GetMainVolumeParams()->AddPoint(0, 900);
  std::u16string text;
  p->SaveToText(text);
  ASSERT_TRUE(IsCompositeMusicFile(text));
  EXPECT_FALSE(IsCompositeMusicFile(u"a.wav"));

  auto back = base::MakeOwned<TCompositeParams>();
  ASSERT_TRUE(back->LoadFromText(text));
  EXPECT_EQ(back->Duration, 5000);
  ASSERT_EQ(back->Count(), 2);
  EXPECT_EQ(back->Item(0)->FileName, u"a/b.wav");
  EXPECT_EQ(back->Item(0)->BeginTime, 250);
  EXPECT_EQ(back->Item(1)->TimeLine, 2000);
  ASSERT_NE(back->MainEnvelopes(), nullptr);
  EXPECT_EQ(back->MainEnvelopes()->Count(), 1);

  // Two descriptions one after the other play one after the other.
  auto two = base::MakeOwned<TCompositeParams>();
  // The durations add up, and the second description's items move by the 5000 ms before them: 0
  // becomes 5000 and 2000 becomes 7000.
  ASSERT_TRUE(two->LoadFromText(text + text));
  EXPECT_EQ(two->Duration, 10000);
  ASSERT_EQ(two->Count(), 4);
  EXPECT_EQ(two->Item(2)->TimeLine, 5000);
  EXPECT_EQ(two->Item(3)->TimeLine, 7000);

  TAudioFormatRecord r;
  ASSERT_TRUE(LoadCompositeParams(base::WideToUTF8(text), r));
  EXPECT_EQ(r.TypeCode, kTypeComposite);
  EXPECT_EQ(r.Duration, 5000u);
  // No items or no duration: refused.
  auto none = base::MakeOwned<TCompositeParams>();
  none->Duration = 1000;
  // SaveToText has to replace the old text; if it appended, the earlier items would still be there
  // and the load would succeed.
  none->SaveToText(text);
  EXPECT_FALSE(LoadCompositeParams(base::WideToUTF8(text), r));
}

// A WAV of one constant value (or of a ramp of frame / 4) on disk.
std::u16string WriteWav(TempFolder& folder, const char* name, int16_t value, uint32_t frames, bool ramp = false) {
  std::vector<int16_t> s(size_t(frames) * 2);
  // The ramp rises by 1 every 4 frames, so a sample tells where in the file it was read. It fits
  // int16_t up to frame 131071, so checks have to stay below that.
  for (uint32_t i = 0; i < frames; ++i) s[2 * i] = s[2 * i + 1] = ramp ? int16_t(i / 4) : value;
  TBytes wav = PcmWav(44100, 2, 16, Pcm16Bytes(s));
  std::string path = folder.Path() + "/" + name;
  // The temporary ofstream closes at the end of this statement, so the file is complete before its
  // path is returned.
  std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(wav.data()), std::streamsize(wav.size()));
  return base::UTF8ToWide(path);
}

// Reads the given number of bytes and consumes them, so the next call goes on where this one
// ended. The samples are interleaved: frame f has its left value at 2 * f and its right one after
// it.
std::vector<int16_t> Mix(TCompositeConverter& c, uint32_t bytes) {
  EXPECT_TRUE(c.Read(bytes));
  std::vector<int16_t> out(bytes / 2);
  std::memcpy(out.data(), c.Output().Data(), bytes);
  c.Output().Consume(bytes);
  return out;
}

// Item a sounds from 1000 to 3000 ms and b from 2000 to 3500 ms, so the 3 seconds read hold
// silence, a alone, and then both.
TEST(CompositeConverter, ItemsStartAtTheirBytesAndClip) {
  TempFolder folder;
  auto p = base::MakeOwned<TCompositeParams>();
  p->Duration = 4000;
  TCompositeItem* a = p->AddItem(WriteWav(folder, "a.wav", 30000, 44100 * 2), 1000);
  a->Duration = 2000;
  TCompositeItem* b = p->AddItem(WriteWav(folder, "b.wav", 30000, 44100 * 2), 2000);
  b->Duration = 1500;
  b->GetVolumeParams()->AddPoint(0, 2000000000);  // a hostile gain saturates
  std::u16string text;
  p->SaveToText(text);
  TAudioFormatRecord r;
  ASSERT_TRUE(LoadCompositeParams(base::WideToUTF8(text), r));
  auto c = base::MakeOwned<TCompositeConverter>(nullptr, text);
  ASSERT_TRUE(c->Open(r));
  std::vector<int16_t> out = Mix(*c, 176400 * 3);
  // Silence up to byte 176400 (frame 44100), then the item's 10 ms fade-in.
  for (size_t i = 0; i < 44100 * 2; ++i) ASSERT_EQ(out[i], 0) << i;
  // The fade-in spans 441 frames, so one step towards 30000 is about 68; the first sample has to
  // lie near that, neither silent nor at full level.
  EXPECT_GT(out[44100 * 2], 0);
  EXPECT_LT(out[44100 * 2], 200);
  EXPECT_EQ(out[(44100 + 441) * 2], 30000);
  EXPECT_EQ(out[(44100 + 20000) * 2], 30000);
  // Where both sound they sum and clip.
  EXPECT_EQ(out[(88200 + 5000) * 2], 32767);
  EXPECT_EQ(out[(88200 + 30000) * 2 + 1], 32767);
  // The end of the track ends the converter.
  c->Output().Clear();
  // 3000 of the 4000 ms are used up, so asking for 2000 ms more runs past the end.
  EXPECT_FALSE(c->Read(176400 * 2));
}

TEST(CompositeConverter, TheLastChunkPlaysUpToTheTracksEnd) {
  TempFolder folder;
  for (int32_t seek : {0, 300}) {
    SCOPED_TRACE(seek);
    auto p = base::MakeOwned<TCompositeParams>();
    p->Duration = 1000;
    p->AddItem(WriteWav(folder, "long.wav", 30000, 44100 * 2), 0)->Duration = 2000;
    std::u16string text;
    p->SaveToText(text);
    TAudioFormatRecord r;
    ASSERT_TRUE(LoadCompositeParams(base::WideToUTF8(text), r));
    auto c = base::MakeOwned<TCompositeConverter>(nullptr, text);
    ASSERT_TRUE(c->Open(r));
    if (seek > 0) c->Seek(seek);
    std::vector<int16_t> out;
    // 100 reads of 1000 frames cover more than the 44100 frames of the track, so guard only ends
    // the loop if Read keeps returning true.
    for (int guard = 0; guard < 100; ++guard) {
      const bool more = c->Read(4000);
      const int16_t* d = reinterpret_cast<const int16_t*>(c->Output().Data());
      // The samples are kept before more is tested, because the read that returns false still
      // delivers sound. The chunk that crosses the end starts with 100 sounding frames without a
      // seek and 870 after one, and the rest is silence.
      out.insert(out.end(), d, d + 2000);
      c->Output().Consume(4000);
      if (!more) break;
    }
    // Sound up to the end of the track at 1000 ms, silence after it.
    const size_t last = size_t(44100 - seek * 441 / 10) - 1;
    ASSERT_GT(out.size(), 2 * (last + 1));
    // 662 frames are about 15 ms, which is ahead of the 441 frames of fade-out, so the level is
    // still full.
    EXPECT_EQ(out[2 * (last - 662)], 30000);  // the item's 10 ms fade-out ends it
    EXPECT_GT(out[2 * (last - 1)], 0);
    for (size_t i = last + 1; i < out.size() / 2; ++i) ASSERT_EQ(out[2 * i], 0) << i;
  }
}

TEST(CompositeConverter, SeekIntoAnItem) {
  TempFolder folder;
  auto p = base::MakeOwned<TCompositeParams>();
  p->Duration = 6000;
  TCompositeItem* a = p->AddItem(WriteWav(folder, "r.wav", 0, 44100 * 4, true), 1000);
  a->BeginTime = 500;
  a->Duration = 3000;
  std::u16string text;
  p->SaveToText(text);
  TAudioFormatRecord r;
  ASSERT_TRUE(LoadCompositeParams(base::WideToUTF8(text), r));
  auto c = base::MakeOwned<TCompositeConverter>(nullptr, text);
  ASSERT_TRUE(c->Open(r));
  c->Seek(1500);
  ASSERT_EQ(c->Playing().size(), 1u);
  // Begin time + (p - time line) = 1000 ms into the file.
  EXPECT_EQ(c->Playing()[0]->Converter->CurrentTime(), 1000.0);
  EXPECT_EQ(c->OutputPosition(), BytesOf(1500));
  std::vector<int16_t> out = Mix(*c, 40000);
  // Frame 44100 of the ramp holds 11025. Meeting that value exactly also shows that the fade-in is
  // not played again when a seek lands 500 ms into the item.
  EXPECT_EQ(out[0], 44100 / 4);
  EXPECT_EQ(out[2 * 100], (44100 + 100) / 4);
}

}  // namespace
}  // namespace zel::test
