// Music objects into composite tracks, the sound comment, random order and
// the audio of video clips.
#include "player/music/MusicConverterUnit.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxUTF8.h"
#include "media/CompositeDecoder.h"
#include "player/music/MusicFixture.h"
#include "player/music/VideoClipUnit.h"
#include "player/source/ProjectFixture.h"

namespace zel::player::music {
namespace {

using base::TIniObject;
using test::ParseProject;

// A project whose section Main holds the text; the first object of Main.
struct TTree {
  // Owns the parsed project. First is a plain pointer into it, so a tree has to stay alive for as
  // long as a reader still walks its objects.
  base::TOwned<base::TIniFile> File;
  TIniObject* First = nullptr;
  // The text lands straight under the section header, so it has to start with an object. Main must
  // exist, as the result of FindSection is dereferenced unchecked.
  explicit TTree(const std::string& objects) : File(ParseProject("[Main]\n" + objects)) {
    First = File->FindSection(u"Main")->FirstObject();
  }
};

std::string U8(const std::u16string& s) { return base::WideToUTF8(s); }

// "name@timeline+begin/duration{(t,v)..}{..}" for every item, "; " between.
std::string Describe(const std::u16string& text, int32_t* duration = nullptr) {
  media::TCompositeParams params;
  params.LoadFromText(text);
  // Taken from the text's own duration field, not summed from the items. The two can differ: a
  // comment whose file is ERROR lists no item and still reports 2000.
  if (duration) *duration = params.Duration;
  std::string out;
  for (int32_t i = 0; i < params.Count(); ++i) {
    media::TCompositeItem* item = params.Item(i);
    if (!out.empty()) out += "; ";
    out += U8(item->FileName) + "@" + std::to_string(item->TimeLine) + "+" + std::to_string(item->BeginTime) + "/" +
           std::to_string(item->Duration);
    // An item at full volume without fades carries no envelope and prints no braces. Point times
    // count from the item's own start, not from the timeline: b.wav@8000 opens with (0,0).
    for (int32_t e = 0; e < item->Envelopes->Count(); ++e) {
      out += "{";
      for (const auto& p : item->Envelopes->Get(e)->Points())
        out += "(" + std::to_string(p.Time) + "," + std::to_string(p.Volume) + ")";
      out += "}";
    }
  }
  return out;
}

// Every key line, the last included, must bring its own line break, or the closing end would run
// into it.
std::string Item(const std::string& name, const std::string& keys) {
  return "  object " + name + ":TMusicItem\n" + keys + "  end\n";
}

// The items are pasted as they come, so they may hold a whole nested Track. The muted-track case
// uses this to put one between items A and B.
std::string Track(const std::string& items, const std::string& keys = "") {
  return " object T:TMusicTrack\n" + keys + items + " end\n";
}

std::string Music(const std::string& inner) { return "object Music:Music\n" + inner + "end\n"; }

// Times are milliseconds and an envelope volume of 1000 is full, so Volume=50 prints as 500. In
// the cross-fade, A ends at 10000 and B moves back by 2000 to 8000, which makes the total 18000
// instead of 20000. In the pause case B starts at 1000 + 500 = 1500 and ends at 2500.
TEST(MusicReader, TracksBecomeCompositeTimeLines) {
  struct Case {
    const char* Name;
    std::string Objects;
    int32_t Duration;
    std::string Items;
  };
  // Rows that drop an item still check the clock. B of volume 0 prints nothing, yet C starts at
  // 2000; an item without a file still pushes b.wav to 1000. A muted track differs: its 9000 ms
  // count nowhere, and B follows A at 3000.
  const Case cases[] = {
      {"a cross-fade overlaps the items",
       Music(Track(Item("A", "FileName=a.wav\nDuration=10000\n") +
                   Item("B", "FileName=b.wav\nDuration=10000\nCrossMode=0\nCross=2000\n"))),
       18000, "a.wav@0+0/10000{(8000,1000)(10000,0)}; b.wav@8000+0/10000{(0,0)(2000,1000)}"},
      {"a pause leaves a gap",
       Music(Track(Item("A", "FileName=a.wav\nDuration=1000\n") +
                   Item("B", "FileName=b.wav\nDuration=1000\nCrossMode=1\nPause=500\n"))),
       2500, "a.wav@0+0/1000; b.wav@1500+0/1000"},
      {"a pause needs cross mode 1",
       Music(Track(Item("A", "FileName=a.wav\nDuration=1000\n") +
                   Item("B", "FileName=b.wav\nDuration=1000\nCrossMode=0\nPause=500\n"))),
       2000, "a.wav@0+0/1000; b.wav@1000+0/1000"},
      {"the first item of a track does not move back",
       Music(Track(Item("A", "FileName=a.wav\nStartTime=250\nDuration=3000\nCross=1000\n"))), 3000,
       "a.wav@0+250/3000{(0,0)(1000,1000)}"},
      {"an item of volume 0 is a silent stretch",
       Music(Track(Item("A", "FileName=a.wav\nDuration=1000\n") +
                   Item("B", "FileName=b.wav\nDuration=1000\nVolume=0\n") +
                   Item("C", "FileName=c.wav\nDuration=1000\n"))),
       3000, "a.wav@0+0/1000; c.wav@2000+0/1000"},
      {"fades and volume",
       Music(Track(Item("A", "FileName=a.wav\nDuration=10000\nFadeIn=1000\nFadeOut=2000\nVolume=50\n") +
                   Item("B", "FileName=b.wav\nDuration=4000\nVolume=20\n"))),
       14000, "a.wav@0+0/10000{(0,0)(1000,500)(8000,500)(10000,0)}; b.wav@10000+0/4000{(0,200)(4000,200)}"},
      {"tracks play side by side; the longest counts",
       Music(Track(Item("A", "FileName=a.wav\nDuration=4000\n")) + Track(Item("B", "FileName=b.wav\nDuration=6000\n"))),
       6000, "a.wav@0+0/4000; b.wav@0+0/6000"},
      {"a muted track is left out and ends no track",
       Music(Track(Item("A", "FileName=a.wav\nDuration=3000\n") +
                   Track(Item("X", "FileName=x.wav\nDuration=9000\n"), "  IsMute=1\n") +
                   Item("B", "FileName=b.wav\nDuration=2000\n"))),
       5000, "a.wav@0+0/3000; b.wav@3000+0/2000"},
      {"only an IsMute text of 1 mutes",
       Music(Track(Item("A", "FileName=a.wav\nDuration=3000\n"), " IsMute=2\n")), 3000, "a.wav@0+0/3000"},
      {"an item without a file keeps its time",
       Music(Track(Item("A", "Duration=1000\n") + Item("B", "FileName=b.wav\nDuration=1000\n"))), 2000,
       "b.wav@1000+0/1000"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTree tree(c.Objects);
    // A new reader for each row, so that no state of an earlier reading can reach the next one.
    TMusicOptionsReader reader;
    // The second argument takes extra audio items, none here. The third set to true would keep the
    // document's order even for a track marked random.
    reader.ReadTrack(tree.First, {}, false);
    int32_t duration = -1;
    // Must come before the next check, because this call fills duration. The length is then
    // compared twice: as written into the text and as the reader reports it.
    EXPECT_EQ(Describe(reader.TrackText(), &duration), c.Items);
    EXPECT_EQ(duration, c.Duration);
    EXPECT_EQ(reader.TrackDuration(), c.Duration);
  }
}

TEST(MusicReader, OptionsFileNamesAndRepeat) {
  TTree tree(Music(" object O:TMusicOptions\n  IsRepeat=1\n end\n" +
                   Track(Item("A", "FileName=a.wav\nDuration=1000\n") + Item("B", "FileName=b.wav\nDuration=1000\n"))));
  TMusicOptionsReader reader;
  reader.ReadTrack(tree.First, {}, false);
  EXPECT_TRUE(reader.Repeat());
  EXPECT_FALSE(reader.Random());
  EXPECT_EQ(reader.FileNames(), (std::vector<std::u16string>{u"a.wav", u"b.wav"}));
  // Repeat belongs to one reading.
  TTree plain(Music(Track(Item("A", "FileName=a.wav\nDuration=1000\n"))));
  // The same reader on a second tree: both the repeat flag and the file list must start afresh, so
  // one name is expected here and not three.
  reader.ReadTrack(plain.First, {}, false);
  EXPECT_FALSE(reader.Repeat());
  EXPECT_EQ(reader.FileNames(), (std::vector<std::u16string>{u"a.wav"}));
}

TEST(MusicReader, RandomTracksKeepTheirKeysForTheReadersLife) {
  std::string items;
  for (int i = 0; i < 12; ++i) items += Item("I" + std::to_string(i), "FileName=" + std::to_string(i) + ".wav\nDuration=100\n");
  TTree tree(Music(Track(items, " IsRandom=1\n")));
  TMusicOptionsReader reader;
  reader.ReadTrack(tree.First, {}, false);
  EXPECT_TRUE(reader.Random());
  const std::vector<std::u16string> order = reader.FileNames();
  ASSERT_EQ(order.size(), 12u);
  // Twelve different names among twelve entries prove that the shuffle neither loses nor doubles
  // an item. That the order changed is not checked, since a random draw may yield the document's
  // order.
  EXPECT_EQ(std::set<std::u16string>(order.begin(), order.end()).size(), 12u);
  // The same reader draws no new keys: the order holds.
  reader.ReadTrack(tree.First, {}, false);
  EXPECT_EQ(reader.FileNames(), order);
  // Without shuffling the document's order.
  TMusicOptionsReader plain;
  plain.ReadTrack(tree.First, {}, true);
  // Random reports what the track asks for, even when the caller has turned the shuffling off.
  EXPECT_TRUE(plain.Random());
  EXPECT_EQ(U8(plain.FileNames().front()), "0.wav");
  // The last item as written. An order sorted by text would end with 9.wav instead.
  EXPECT_EQ(U8(plain.FileNames().back()), "11.wav");

  // One key per slot of 256, each in 1 .. $FFFF00.
  TMusicOptionsReader keys;
  std::vector<int32_t> drawn;
  // One draw more than there are slots: the draw at index 256 returns to slot 0 and must repeat
  // the key stored there.
  for (int i = 0; i < 257; ++i) drawn.push_back(keys.NextRandomKey());
  EXPECT_EQ(drawn[256], drawn[0]);
  for (int32_t k : drawn) {
    EXPECT_GE(k, 1);
    EXPECT_LE(k, 0xFFFF00);
  }
}

// A limit of 6000 cuts a comment of 8000 to 6000, and 0 means no limit. Pause shifts the item on
// the timeline without adding to the reported duration: c.wav sits at 1000 while the total stays
// 6000.
TEST(MusicReader, TheSoundComment) {
  struct Case {
    const char* Name;
    std::string Comment;
    int32_t Limit;
    int32_t Duration;
    std::string Items;
  };
  // The fade-out is placed after the limit is applied. With Duration=4000, a limit of 3000 and
  // FadeOut=1000 it starts at 3000 - 1000 = 2000; measured from the unlimited length it would
  // start at 3000. The "error" file name is matched without regard to case, and its duration still
  // counts.
  const Case cases[] = {
      {"the limit cuts it", "FileName=c.wav\nDuration=8000\nPause=1000\n", 6000, 6000, "c.wav@1000+0/6000"},
      {"a limit beyond it changes nothing", "FileName=c.wav\nDuration=8000\nPause=1000\n", 9000, 9000,
       "c.wav@1000+0/9000"},
      {"no limit", "FileName=c.wav\nStartTime=300\nDuration=8000\n", 0, 8000, "c.wav@0+300/8000"},
      {"a negative pause counts as 0", "FileName=c.wav\nDuration=2000\nPause=-700\n", 0, 2000, "c.wav@0+0/2000"},
      {"\"error\" is no file", "FileName=ERROR\nDuration=2000\n", 0, 2000, ""},
      {"fades over its length", "FileName=c.wav\nDuration=4000\nFadeIn=500\nFadeOut=1000\n", 3000, 3000,
       "c.wav@0+0/3000{(0,0)(500,1000)(2000,1000)(3000,0)}"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TTree tree(Music(" object S:TSoundComment\n" + c.Comment + " end\n"));
    TMusicOptionsReader reader;
    // Must be set before ReadTrack, which builds the comment.
    reader.CommentLengthLimit = c.Limit;
    reader.ReadTrack(tree.First, {}, false);
    int32_t duration = -1;
    const std::string items = Describe(reader.CommentText(), &duration);
    EXPECT_EQ(reader.CommentDuration(), c.Duration);
    EXPECT_EQ(duration, c.Duration);
    EXPECT_EQ(items, c.Items);
  }
}

TEST(MusicReader, ExtraItemsJoinTheComment) {
  // Each entry gives file name, position on the timeline, start within the file, length and
  // volume. The volume is a fraction here: 0.25 becomes a level envelope of 250, while 1.0 needs
  // no envelope.
  TExtraMusicItemArray extra{{u"v.mp4", 500, 2000, 3000, 1.0f}, {u"w.mp4", 0, 0, 1000, 0.25f}};
  // Without a music object the comment is the extra audio alone.
  TMusicOptionsReader reader;
  reader.ReadTrack(nullptr, extra, false);
  int32_t duration = 0;
  EXPECT_EQ(Describe(reader.CommentText(), &duration), "v.mp4@500+2000/3000; w.mp4@0+0/1000{(0,250)(1000,250)}");
  // The latest end counts: 500 + 3000 = 3500 against 0 + 1000. The start of 2000 within the file
  // plays no part.
  EXPECT_EQ(reader.CommentDuration(), 3500);
  EXPECT_EQ(reader.TrackDuration(), 0);
  // A comment without a file keeps the clips audible.
  TTree tree(Music(" object S:TSoundComment\n  FileName=error\n  Duration=1000\n end\n"));
  reader.ReadTrack(tree.First, extra, false);
  EXPECT_EQ(Describe(reader.CommentText()), "v.mp4@500+2000/3000; w.mp4@0+0/1000{(0,250)(1000,250)}");
  // The comment's own 1000 ms are shorter than the clips' 3500, so the clips decide the length.
  EXPECT_EQ(reader.CommentDuration(), 3500);
}

TEST(MusicReader, TheLastWalkDecidesTheComment) {
  // A track walked after the comment ends with a walk of its own that met no
  // comment: that one counts.
  TTree before(Music(" object S:TSoundComment\n  FileName=c.wav\n  Duration=1000\n end\n" +
                     Track(Item("A", "FileName=a.wav\nDuration=1000\n"))));
  TMusicOptionsReader reader;
  reader.ReadTrack(before.First, {}, false);
  EXPECT_EQ(reader.CommentDuration(), 0);
  TTree after(Music(Track(Item("A", "FileName=a.wav\nDuration=1000\n")) +
                    " object S:TSoundComment\n  FileName=c.wav\n  Duration=1000\n end\n"));
  // The same two objects in reverse order, read by the same reader: now the walk that meets the
  // comment is the last one, so its 1000 ms stand.
  reader.ReadTrack(after.First, {}, false);
  EXPECT_EQ(reader.CommentDuration(), 1000);
  EXPECT_EQ(Describe(reader.CommentText()), "c.wav@0+0/1000");
}

// Positions are in frames of 44100 per second and 65536 is full volume. 132300 frames are 3000 ms,
// less StartTime=1000 gives 2000, and 32768 gives 500. Reading stops at 176400:x, so the
// well-formed pair after it is dropped too, while the points already read are kept.
TEST(MusicReader, AVolumeTextThatDoesNotParseEndsItsEnvelope) {
  // Declared ahead of the reading so that it is in place when the reader reports the bad text.
  test::TMusicLog log;
  TTree tree(Music(Track(Item("Loud", "FileName=a.wav\nStartTime=1000\nDuration=5000\n"
                                      "VolumeParams=88200:65536, 132300:32768, 176400:x, 220500:0\n") +
                         Item("B", "FileName=b.wav\nDuration=1000\n"))));
  TMusicOptionsReader reader;
  reader.ReadTrack(tree.First, {}, false);
  // 88200 frames are 2000 ms, less the start time.
  EXPECT_EQ(Describe(reader.TrackText()), "a.wav@0+1000/5000{(1000,1000)(2000,500)}; b.wav@5000+0/1000");
  // The bad envelope costs its item no time: 5000 + 1000.
  EXPECT_EQ(reader.TrackDuration(), 6000);
  // One message for the whole text, naming both the object and its file.
  EXPECT_EQ(log.Count(u"VolumeParams of \"Loud\" (a.wav)"), 1);
}

// ---- clip audio ----

// Five slides of 1000 ms each; slides 2 and 5 show clip {c1}.
std::string ClipShow(const std::string& mainLines = "", const std::string& slide2 = "",
                     const std::string& slide5 = "") {
  std::string text = test::ShowText({1000, 2000, 3000, 4000, 5000}, mainLines);
  // Inserted in front of the first slide's header, so the clip table becomes the tail of the
  // section before it, where FindVideoBossObject looks it up.
  text.insert(text.find("[Slide1]"), "object VideoBoss:Tracks\n"
          " object Clip1:VideoClip\n  ClipGUID={c1}\n  FileName=clip.mp4\n  Duration=4000.4\n"
          "  StartVideoTime=500\n  StartZURTime=100\n end\n"
          " object Clip2:VideoClip\n  ClipGUID={c2}\n  FileName=quiet.mp4\n  Mute=1\n  Duration=1000\n end\n"
          "end\n");
  auto put = [&](const std::string& section, const std::string& lines) {
    // Skips the header: the name plus two brackets and a line break, 9 characters for Slide2. The
    // objects thus come ahead of the slide's own keys. The section has to be in the text already.
    const size_t at = text.find("[" + section + "]\n") + section.size() + 3;
    text.insert(at, lines);
  };
  put("Slide2", "object V:Video\n ClipGUID={c1}\nend\n" + slide2);
  put("Slide5", "object V:Video\n ClipGUID={c1}\nend\n" + slide5);
  return text;
}

std::string Extra(const TExtraMusicItemArray& items) {
  std::string out;
  for (const auto& i : items) {
    if (!out.empty()) out += "; ";
    // The volume is left out of this text.
    out += U8(i.FileName) + "@" + std::to_string(i.Position) + "+" + std::to_string(i.FileStart) + "/" +
           std::to_string(i.Duration);
  }
  return out;
}

// Slides are numbered from 1. With cached set, the start times of clips come through a
// TClipSlideTimes over the same file; without it a null pointer is passed. Both ways must give the
// same answer.
std::string ExtraOf(const std::string& show, int slide, bool cached = false) {
  auto file = ParseProject(show);
  TExtraMusicItemArray items;
  TClipSlideTimes times(file.get());
  ReadExtraMusicItems(file.get(), file->FindSection(u"Slide" + base::IntToStrW(slide)), items,
                      cached ? &times : nullptr);
  return Extra(items);
}

// Position and file start come from the clip's own StartZURTime=100 and StartVideoTime=500, and
// 4000.4 comes out as 4000. That is far more than the slide's 1000 ms: a shared clip is not
// bounded by the slide, unlike a video with its own file.
TEST(ClipAudio, AClipIsHeardOnceOnTheSlideThatShowsItFirst) {
  const std::string show = ClipShow("", "object W:MainVideo\n ClipGUID={c1}\nend\n");
  for (bool cached : {false, true}) {
    SCOPED_TRACE(cached);
    EXPECT_EQ(ExtraOf(show, 2, cached), "clip.mp4@100+500/4000");  // twice on the slide, once heard
    EXPECT_EQ(ExtraOf(show, 5, cached), "");                        // its first use lies before slide 5
    EXPECT_EQ(ExtraOf(show, 1, cached), "");
  }
}

TEST(ClipAudio, VideosOfTheirOwnAndTheirKeys) {
  struct Case {
    const char* Name;
    std::string Main;
    std::string Slide3;
    std::string Items;
  };
  // Slide 3 runs from 2000 to 3000: its span is 1000 plus the transition after it.
  const std::string own = "object V:Video\n FileName=v.mp4\n StartZURTime=300\n StartVideoTime=40\n Duration=99999\nend\n";
  const Case cases[] = {
      {"the span bounds it", "", own, "v.mp4@300+40/700"},
      {"a short one", "", "object V:Video\n FileName=v.mp4\n Duration=200.5\nend\n", "v.mp4@0+0/200"},
      {"muted", "", "object V:Video\n FileName=v.mp4\n Mute=1\n Duration=200\nend\n", ""},
      {"from disk", "", "object V:Video\n FileName=/tmp/v.mp4\n LoadFromDisk=1\n Duration=200\nend\n",
       "LoadFromDisk:/tmp/v.mp4@0+0/200"},
      {"inside another object, not inside a key point", "",
       "object B:Box\n object V:Video\n  FileName=v.mp4\n  Duration=200\n end\n object K:KeyPoint\n"
       "  object W:Video\n   FileName=w.mp4\n   Duration=200\n  end\n end\nend\n",
       "v.mp4@0+0/200"},
      {"a muted clip", "", "object V:Video\n ClipGUID={c2}\nend\n", ""},
      {"the show's transition time", "opt_fx_enable=1\nopt_fx_eff1=1\nopt_fx_time=700\n", own, "v.mp4@300+40/1400"},
      {"effects on without a group are off", "opt_fx_enable=1\nopt_fx_time=700\n", own, "v.mp4@300+40/700"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    std::string show = ClipShow(c.Main);
    show.insert(show.find("[Slide3]\n") + 9, c.Slide3);
    EXPECT_EQ(ExtraOf(show, 3), c.Items);
  }
  // A personal transition of the next slide.
  struct Personal {
    std::string Keys;
    bool EffectsOn;
    int Duration;
  } personal[] = {{"Pers_Effect=1\nEffect_Class=3\nEffectTime=900\n", false, 1600},
                  {"Pers_Effect=1\nEffect_Class=0\nEffectTime=900\n", true, 700},
                  {"Pers_Effect=1\nEffect_Class=-1\nEffectTime=900\n", false, 700},
                  {"Pers_Effect=1\nEffect_Class=-1\nEffectTime=900\n", true, 1600}};
  for (const Personal& p : personal) {
    SCOPED_TRACE(p.Keys);
    // A show time of 50 differs from the personal 900 on purpose: were it used, the result would
    // be 750, which no row expects.
    std::string show = ClipShow(p.EffectsOn ? "opt_fx_eff1=1\nopt_fx_time=50\n" : "");
    // Needs the exact 15 characters to be present, since replace throws when find comes back with
    // npos.
    if (p.EffectsOn) show.replace(show.find("opt_fx_enable=0"), 15, "opt_fx_enable=1");
    // 9 is the length of the header with its line break, so the text lands directly below it.
    show.insert(show.find("[Slide3]\n") + 9, own);
    show.insert(show.find("[Slide4]\n") + 9, p.Keys);
    EXPECT_EQ(ExtraOf(show, 3), "v.mp4@300+40/" + std::to_string(p.Duration));
  }
}

TEST(ClipLookups, FindClipsAndTheirSlides) {
  auto file = ParseProject(ClipShow() + "[Slide3]\nobject K:KeyPoint\n object V:Video\n  ClipGUID={c2}\n end\nend\n");
  base::TIniSection* main = file->FindSection(u"main");
  TIniObject* boss = FindVideoBossObject(main);
  // An assertion that ends the test, because the lines below dereference boss.
  ASSERT_NE(boss, nullptr);
  EXPECT_EQ(boss->GetName(), u"VideoBoss");
  EXPECT_EQ(FindVideoClipObject(boss, u"{c2}")->GetName(), u"Clip2");
  // The GUID is compared with case, and so is the object name VideoBoss: the lower-case videoboss
  // further down is not found.
  EXPECT_EQ(FindVideoClipObject(boss, u"{C2}"), nullptr);
  EXPECT_EQ(FindVideoClipObject(nullptr, u"{c2}"), nullptr);
  EXPECT_EQ(FindVideoBossObject(nullptr), nullptr);
  EXPECT_EQ(FindVideoBossObject(ParseProject("[Main]\nobject videoboss:Tracks\nend\n")->FindSection(u"Main")), nullptr);

  EXPECT_TRUE(SlideUsesClip(file->FindSection(u"Slide2"), u"{c1}"));
  EXPECT_TRUE(SlideUsesClip(file->FindSection(u"Slide2"), u""));
  EXPECT_FALSE(SlideUsesClip(file->FindSection(u"Slide2"), u"{c2}"));
  EXPECT_FALSE(SlideUsesClip(file->FindSection(u"Slide1"), u""));

  EXPECT_EQ(GetVideoClipSlideTime(file.get(), u"{c1}"), 1000);  // slide 2 starts where slide 1 ends
  EXPECT_EQ(GetVideoClipSlideTime(file.get(), u"{c2}"), -1);    // only inside a key point
  EXPECT_EQ(GetVideoClipSlideTime(nullptr, u"{c1}"), -1);
  EXPECT_EQ(GetVideoClipSlideTime(ParseProject("[Slide1]\n").get(), u"{c1}"), -1);
  auto first = ParseProject(test::ShowText({1000}, "", {"object V:Video\n ClipGUID={c9}\nend\n"}));
  // A clip on the first slide starts at 0, a valid time. That is why -1, not 0, stands for a clip
  // that no slide shows.
  EXPECT_EQ(GetVideoClipSlideTime(first.get(), u"{c9}"), 0);
  TClipSlideTimes times(file.get());
  // The cached lookup has to agree with GetVideoClipSlideTime, including -1 for a clip that is not
  // found.
  EXPECT_EQ(times.Get(u"{c1}"), 1000);
  EXPECT_EQ(times.Get(u"{c2}"), -1);

  EXPECT_EQ(MakeClipKey(u"{c1}", 3), u"3:{c1}");
  // The key is number, colon, GUID, and the name is what follows the first colon, so a name may
  // hold colons of its own.
  EXPECT_EQ(ClipKeyName(u"3:a:b"), u"a:b");
  EXPECT_EQ(ClipKeyName(u"nocolon"), u"");
  EXPECT_EQ(ClipKeyName(MakeClipKey(u"x", -2)), u"x");
  EXPECT_EQ(std::u16string(VideoBossName), u"tracks");
}

}  // namespace
}  // namespace zel::player::music
