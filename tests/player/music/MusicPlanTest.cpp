// The music plan of a show: both forms, slide sounds, personal playlists and
// the playlist operations.
#include "player/music/kxZelMusicSource2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <set>
#include <string>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "media/CompositeDecoder.h"
#include "player/music/MusicFixture.h"

namespace zel::player::music {
namespace {

using test::ShowText;
using test::TShow;

std::string U8(const std::u16string& s) { return base::WideToUTF8(s); }

// `extra` lands inside the Music object ahead of its track, so a caller can add a sibling object
// such as TMusicOptions. It must close itself with `end` and a newline, or the lines after it
// would be read as part of it.
std::string MusicObject(int duration, const std::string& extra = "") {
  return "object Music:Music\n" + extra + " object T:TMusicTrack\n  object A:TMusicItem\n   FileName=a.wav\n   Duration=" +
         std::to_string(duration) + "\n  end\n end\nend\n";
}

// An empty `file` still writes the TSoundComment with a blank FileName, which is how a comment
// that names no sound is made.
std::string Comment(int duration, const std::string& file = "c.wav") {
  return "object Music:Music\n object S:TSoundComment\n  FileName=" + file + "\n  Duration=" + std::to_string(duration) +
         "\n end\nend\n";
}

// The failed assertion's text, empty when the plan was built.
std::string PlanFailure(const std::string& text) {
  // Both the show and the plan are built inside the try, so an assertion raised by either one is
  // returned. Exceptions of types outside EAbort pass through and fail the calling test.
  try {
    TShow show(text);
    TZelMusicSource plan(show.Source.get());
  } catch (const base::EAbort& e) {
    return e.what();
  }
  return "";
}

// The slide's sound is written on purpose: with music off the plan keeps no slide entries at all,
// so its slide count is 0 although the show has two slides. The show's length is still known.
TEST(MusicPlan, AShowWithoutMusic) {
  TShow show(ShowText({1000, 2000}, "", {"Sound=s.wav\nSoundLength=100\n"}));
  TZelMusicSource plan(show.Source.get());
  EXPECT_FALSE(plan.UseMusic);
  EXPECT_EQ(plan.MainPlayList()->Count(), 0);
  EXPECT_EQ(plan.GetSlideCount(), 0);
  EXPECT_EQ(plan.GetShowLength(), 2000);
}

// The music object carries the repeat option while the random switch comes from a plain line of
// Main, so both sources have to be read for this form.
TEST(MusicPlan, TheCurrentForm) {
  TShow show(ShowText({30000, 60000}, MusicObject(45000, " object O:TMusicOptions\n  IsRepeat=1\n end\n") +
                                          "opt_disablemusicrandom=1\n"));
  TZelMusicSource plan(show.Source.get());
  EXPECT_TRUE(plan.UseMusic);
  EXPECT_FALSE(plan.SyncMode);
  EXPECT_TRUE(plan.Repeat);
  EXPECT_TRUE(plan.RandomDisabled);
  EXPECT_TRUE(plan.CutSound);
  ASSERT_EQ(plan.MainPlayList()->Count(), 1);
  EXPECT_TRUE(plan.MainPlayList()->Repeat);
  const TMusicItemInfo& entry = plan.MainPlayList()->Entry(0);
  EXPECT_EQ(entry.Length, 45000);
  EXPECT_EQ(entry.Start, 0);
  EXPECT_EQ(entry.Name.compare(0, media::kCompositeMarkerLength, media::CompositeMarker), 0);
  ASSERT_EQ(plan.GetSlideCount(), 2);
  EXPECT_EQ(plan.GetSlideInfo(0)->NextSlide, 1);
  // The last slide's successor wraps round to the first, since the show goes on from its
  // beginning.
  EXPECT_EQ(plan.GetSlideInfo(1)->NextSlide, 0);
  EXPECT_EQ(plan.GetSlideInfo(1)->Times.Start, 30000);
  EXPECT_TRUE(plan.GetSlideInfo(0)->Sound.Name.empty());
}

TEST(MusicPlan, SyncedMusicThatOutlastsTheShowDoesNotRepeat) {
  struct Case {
    int Show;
    bool Sync;
    // The music lasts 60000. A synchronised show of 59900 ends before it does, so repeating is
    // switched off; one of 60200 outlasts it and keeps repeating. Without sync mode the same 59900
    // leaves the option as written.
    bool Repeat;
  } cases[] = {{59900, true, false}, {60200, true, true}, {59900, false, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Show);
    TShow show(ShowText({c.Show}, MusicObject(60000, " object O:TMusicOptions\n  IsRepeat=1\n end\n") +
                                      (c.Sync ? "opt_syncmode=1\n" : "")));
    TZelMusicSource plan(show.Source.get());
    EXPECT_EQ(plan.Repeat, c.Repeat);
    EXPECT_TRUE(plan.MainPlayList()->Repeat);  // the playlist keeps its own
  }
}

TEST(MusicPlan, TheOlderForm) {
  TShow show(ShowText({5000, 9000},
                      "opt_usemusic=1\nopt_music_count=2\nopt_music1=a.mp3\nopt_lengthlist1=1000\n"
                      "opt_music2=b.mp3\nopt_lengthlist2=3000\nopt_rndmusic=1\n",
                      {"Sound=s.wav\nSoundLength=8000\n", "Sound=@\nSoundLength=8000\n"}));
  TZelMusicSource plan(show.Source.get());
  EXPECT_TRUE(plan.UseMusic);
  EXPECT_TRUE(plan.Repeat);  // "opt_repeatmusic" defaults to 1
  EXPECT_TRUE(plan.Random);
  TPlayList* list = plan.MainPlayList();
  ASSERT_EQ(list->Count(), 2);
  EXPECT_EQ(list->TotalLength(), 4000);
  TMusicItemInfo entry;
  // Entry 5 of a list of two is 2 passes and a remainder of 1: 2 * 4000 for the passes plus 1000
  // for the first entry gives the start of 9000.
  list->GetEntry(5, entry);  // the second entry, two repetitions on
  EXPECT_EQ(U8(entry.Name), "b.mp3");
  EXPECT_EQ(entry.Start, 9000);
  EXPECT_EQ(entry.Length, 3000);
  // The sound is cut at the slide's end; "@" is none.
  EXPECT_EQ(U8(plan.GetSlideInfo(0)->Sound.Name), "s.wav");
  // The slide runs from 0 to 5000, so the 8000 written for the sound is shortened to 5000.
  EXPECT_EQ(plan.GetSlideInfo(0)->Sound.Length, 5000);
  EXPECT_TRUE(plan.GetSlideInfo(1)->Sound.Name.empty());

  TShow full(ShowText({5000}, "opt_usemusic=1\nopt_fullyplaysound=1\n", {"Sound=s.wav\nSoundLength=8000\n"}));
  TZelMusicSource fullPlan(full.Source.get());
  // With opt_fullyplaysound the same sound keeps its 8000, even though the whole show lasts 5000.
  EXPECT_EQ(fullPlan.GetSlideInfo(0)->Sound.Length, 8000);
  // A count no show can mean is read only so far.
  TShow huge(ShowText({5000}, "opt_usemusic=1\nopt_music_count=2000000000\nopt_music1=a.mp3\n"));
  // The temporary plan lives until the end of the full expression, so the list it owns may be read
  // here but must not be kept in a pointer for later lines.
  EXPECT_EQ(TZelMusicSource(huge.Source.get()).MainPlayList()->Count(), kMaxMusicListCount);
}

TEST(MusicPlan, PersonalPlaylistsOnlyWithoutSyncMode) {
  // Slide 1 carries this list with MusicAction=2; slide 2 has a list too but MusicAction=1, and
  // must come out without a personal playlist in both modes.
  const std::string personal = "UsePersonal=1\nMusicAction=2\nMusicCount=2\nSubMusic1=p.mp3\nSubMusicLength1=2000\n"
                               "SubMusic2=q.mp3\nSubMusicLength2=500\n";
  for (bool sync : {false, true}) {
    SCOPED_TRACE(sync);
    TShow show(ShowText({5000, 9000}, std::string("opt_usemusic=1\nopt_repeatmusic=0\n") + (sync ? "opt_syncmode=1\n" : ""),
                        {personal, "UsePersonal=1\nMusicAction=1\nMusicCount=1\nSubMusic1=x.mp3\nSubMusicLength1=1\n"}));
    TZelMusicSource plan(show.Source.get());
    EXPECT_EQ(plan.GetSlideInfo(1)->Personal, nullptr);
    TPlayList* list = plan.GetSlideInfo(0)->Personal.get();
    if (sync) {
      EXPECT_EQ(list, nullptr);
      // In sync mode there is no list to look into, and the checks below would dereference null.
      continue;
    }
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->Repeat);
    ASSERT_EQ(list->Count(), 2);
    EXPECT_EQ(list->Entry(1).Start, 2000);
    // The second entry begins where the first one's 2000 ends, and its 500 brings the total to
    // 2500.
    EXPECT_EQ(list->TotalLength(), 2500);
  }
  // The current form: one composite entry from the slide's music object.
  TShow current(ShowText({5000}, MusicObject(1000), {"UsePersonal=1\nMusicAction=2\n" + MusicObject(7000)}));
  TZelMusicSource plan(current.Source.get());
  ASSERT_NE(plan.GetSlideInfo(0)->Personal, nullptr);
  ASSERT_EQ(plan.GetSlideInfo(0)->Personal->Count(), 1);
  // The length 7000 can come only from the slide's own object, as the main music is 1000 long.
  EXPECT_EQ(plan.GetSlideInfo(0)->Personal->Entry(0).Length, 7000);
}

TEST(MusicPlan, SlideSoundsOfTheCurrentForm) {
  // Slide 1's comment may sound until the slide before the next comment ends.
  const std::vector<int> ends{4000, 9000, 12000, 20000};
  const std::vector<std::string> slides{Comment(30000), "", Comment(500), ""};
  struct Case {
    const char* Name;
    std::string Main;
    // Expected sound lengths of the slides at index 0 and 2, the two that carry a comment.
    double First, Third;
  } cases[] = {
      {"cut at the slide's end", "", 4000, 500},
      {"up to the next comment", "opt_fullyplaysound=1\n", 9000, 500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Name);
    TShow show(ShowText(ends, MusicObject(1000) + c.Main, slides));
    TZelMusicSource plan(show.Source.get());
    // The comment is 30000 long and starts at 0. Cut at its own slide it gets 4000; played fully
    // it may run on through the silent slide at index 1, up to 9000, where the next comment's
    // slide begins.
    EXPECT_EQ(plan.GetSlideInfo(0)->Sound.Length, c.First);
    // A sound of 500 fits in its slide of 3000, so neither mode changes it; the limits shorten and
    // never stretch.
    EXPECT_EQ(plan.GetSlideInfo(2)->Sound.Length, c.Third);
    EXPECT_TRUE(plan.GetSlideInfo(1)->Sound.Name.empty());
  }
  // The last comment runs to the show's end.
  TShow last(ShowText({4000, 9000}, MusicObject(1000) + "opt_fullyplaysound=1\n", {"", Comment(30000)}));
  // The slide starts at 4000 and the show ends at 9000, which leaves 5000 of the 30000.
  EXPECT_EQ(TZelMusicSource(last.Source.get()).GetSlideInfo(1)->Sound.Length, 5000);
  // A comment without a file does not end the span before it.
  TShow empty(ShowText({4000, 9000, 12000}, MusicObject(1000) + "opt_fullyplaysound=1\n",
                       {Comment(30000), Comment(100, ""), ""}));
  // The second comment has no file name and is passed over, so the first may use the whole 12000
  // instead of stopping at 4000.
  EXPECT_EQ(TZelMusicSource(empty.Source.get()).GetSlideInfo(0)->Sound.Length, 12000);
}

TEST(MusicPlan, AssertionsOfTheShowsText) {
  // This text is written by hand because it has to promise two slides and hold a section for just
  // one.
  EXPECT_NE(PlanFailure("[Main]\nopt_slidescount=2\nopt_synchpos1=10\nopt_synchpos2=20\nopt_usemusic=1\n[Slide1]\n")
                .find("Slide not Found"),
            std::string::npos);
  EXPECT_NE(PlanFailure(ShowText({1000}, "opt_usemusic=1\n", {"Sound=s.wav\n"})).find("Incorrect music time"),
            std::string::npos);
  const std::string personal = "UsePersonal=1\nMusicAction=2\nMusicCount=1\n";
  EXPECT_NE(PlanFailure(ShowText({1000}, "opt_usemusic=1\n", {personal})).find("unknown name"), std::string::npos);
  // A missing length fails, while the explicit 0 in the check that follows is accepted: absence is
  // the error, not the value.
  EXPECT_NE(PlanFailure(ShowText({1000}, "opt_usemusic=1\n", {personal + "SubMusic1=a.mp3\n"})).find("incorrect music time"),
            std::string::npos);
  EXPECT_EQ(PlanFailure(ShowText({1000}, "opt_usemusic=1\n", {personal + "SubMusic1=a.mp3\nSubMusicLength1=0\n"})), "");
}

TEST(PlayList, EntriesRepetitionsAndShuffles) {
  TPlayList empty(true);
  TMusicItemInfo entry;
  // A name is put in beforehand so that the check shows GetEntry clearing the caller's record on
  // an empty list, instead of leaving old contents in it.
  entry.Name = u"x";
  empty.GetEntry(3, entry);
  EXPECT_TRUE(entry.Name.empty());
  EXPECT_THROW(empty.GetEntry(-1, entry), base::EAbort);

  TPlayList four(true);
  // Equal lengths make each start depend on the position alone, so the starts can be checked
  // whatever order the shuffle gives.
  for (const char16_t* name : {u"a", u"b", u"c", u"d"}) four.AddEntry(name, 1000);
  TPlayList shuffled(true);
  shuffled.FillShuffled(four, 7);
  ASSERT_EQ(shuffled.Count(), 28);
  EXPECT_EQ(shuffled.TotalLength(), 28000);
  for (int32_t pass = 0; pass < 7; ++pass) {
    // Each block of four has to hold four different names. That shows every pass is a shuffle of
    // the whole source list, with no entry drawn twice before the others have had their turn.
    std::set<std::u16string> names;
    for (int32_t i = 0; i < 4; ++i) {
      const TMusicItemInfo& e = shuffled.Entry(pass * 4 + i);
      names.insert(e.Name);
      EXPECT_EQ(e.Start, (pass * 4 + i) * 1000);
    }
    EXPECT_EQ(names.size(), 4u) << pass;
  }
  // Index 29 is one pass of 28 and a remainder of 1, hence 28000 plus one entry of 1000.
  shuffled.GetEntry(29, entry);  // into the first repetition of all 28
  EXPECT_EQ(entry.Start, 28000 + 1000);
  // Clearing keeps the total: new entries go after it.
  shuffled.Clear();
  // The returned index starts again at 0 after clearing, unlike the start time, which goes on from
  // the old total.
  EXPECT_EQ(shuffled.AddEntry(u"z", 10), 0);
  EXPECT_EQ(shuffled.Entry(0).Start, 28000);
  TPlayList once;
  once.FillShuffled(four, 0);  // at least one pass
  EXPECT_EQ(once.Count(), 4);
}

}  // namespace
}  // namespace zel::player::music
