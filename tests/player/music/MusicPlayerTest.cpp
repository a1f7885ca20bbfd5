// The music player and its loader stepped on the test's thread over a fake
// device whose clock the test moves: scheduling, play items, the loader's
// channels and the show clock.
#include "player/music/kxZelMusicPlayer2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <set>
#include <functional>
#include <limits>
#include <string>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "media/DllDec.h"
#include "player/music/MusicConverterUnit.h"
#include "player/music/MusicFixture.h"
#include "support/TempFolder.h"

namespace zel::player::music {
namespace {

using test::ShowText;
using test::TDeviceEvent;
using test::TStepRig;

std::string U8(const std::u16string& s) { return base::WideToUTF8(s); }

// The %g format keeps six significant digits, so whole times print exactly up to 999999; beyond
// that an expected text would have to use the rounded exponent form.
std::string Num(double v) {
  char b[32];
  snprintf(b, sizeof b, "%g", v);
  return b;
}

// "kind name@time(value)" of the device's events of those kinds, in order.
std::string Trace(TStepRig& rig, const std::set<std::string>& kinds = {"add", "play", "stop"}) {
  std::string out;
  for (const TDeviceEvent& e : rig.Device->Events()) {
    // Channel releases ("free") are left out by default, so the expected texts do not depend on
    // when the loader lets a channel go.
    if (!kinds.count(e.Kind)) continue;
    if (!out.empty()) out += "; ";
    out += e.Kind + " " + U8(e.Name) + "@" + Num(e.At);
    // Only an added channel shows its value, the position in the file where it starts. The fades
    // of play and stop are dropped from the text.
    if (e.Kind == "add") out += "(" + std::to_string(e.Value) + ")";
  }
  return out;
}

// Alone this gives a show whose music is switched on but whose main playlist is empty, which
// leaves just the slide sounds to be scheduled.
const std::string kOldMusic = "opt_usemusic=1\n";

// The keys count from 1, hence i + 1. The repeat option is always written out because leaving it
// away would mean repeating.
std::string Playlist(const std::vector<std::pair<std::string, int>>& entries, bool repeat, bool random = false) {
  std::string text = kOldMusic + "opt_repeatmusic=" + (repeat ? "1" : "0") + "\n" +
                     "opt_music_count=" + std::to_string(entries.size()) + "\n" + (random ? "opt_rndmusic=1\n" : "");
  for (size_t i = 0; i < entries.size(); ++i)
    text += "opt_music" + std::to_string(i + 1) + "=" + entries[i].first + "\nopt_lengthlist" + std::to_string(i + 1) +
            "=" + std::to_string(entries[i].second) + "\n";
  return text;
}

// The scheduling cases of the plan, the items, the loader and the player, one
// table: each row builds what it needs and says what came out.
TEST(MusicScheduling, TheCasesInOneTable) {
  struct Row {
    const char* Name;
    // The rows capture the texts above by reference and run in the loop at the end of this same
    // test, while those texts still exist.
    std::function<std::string()> Run;
    std::string Expected;
  };
  // Cross takes the overlap off the sum: 10000 + 10000 - 2000 = 18000.
  const std::string crossFade =
      "object Music:Music\n object T:TMusicTrack\n  object A:TMusicItem\n   FileName=a.wav\n   Duration=10000\n  end\n"
      "  object B:TMusicItem\n   FileName=b.wav\n   Duration=10000\n   CrossMode=0\n   Cross=2000\n  end\n end\nend\n";
  // With CrossMode=1 the pause lies between the items and is added: 1000 + 500 + 1000 = 2500.
  const std::string pause =
      "object Music:Music\n object T:TMusicTrack\n  object A:TMusicItem\n   FileName=a.wav\n   Duration=1000\n  end\n"
      "  object B:TMusicItem\n   FileName=b.wav\n   Duration=1000\n   CrossMode=1\n   Pause=500\n  end\n end\nend\n";
  const std::string threeMinutes = Playlist({{"a.mp3", 60000}, {"b.mp3", 60000}, {"c.mp3", 60000}}, false);
  const Row rows[] = {
      {"cross-fade 10000 + 10000 with Cross 2000",
       [&] {
         test::TShow show(ShowText({30000}, crossFade));
         return Num(TZelMusicSource(show.Source.get()).MainPlayList()->Entry(0).Length);
       },
       "18000"},
      {"Pause 500 between two items of 1000",
       [&] {
         test::TShow show(ShowText({30000}, pause));
         return Num(TZelMusicSource(show.Source.get()).MainPlayList()->Entry(0).Length);
       },
       "2500"},
      {"GetEntry (5) of 1000 and 3000",
       [&] {
         test::TShow show(ShowText({30000}, Playlist({{"a", 1000}, {"b", 3000}}, true)));
         TMusicItemInfo entry;
         TZelMusicSource(show.Source.get()).MainPlayList()->GetEntry(5, entry);
         return U8(entry.Name) + "@" + Num(entry.Start);
       },
       "b@9000"},
      {"a comment of 8000 with Pause 1000 on a slide of 6000",
       [&] {
         // The expected 6000 is the whole slide; the pause of 1000 is not taken off it.
         test::TShow show(ShowText({6000, 9000}, crossFade,
                                   {"object Music:Music\n object S:TSoundComment\n  FileName=c.wav\n  Duration=8000\n"
                                    "  Pause=1000\n end\nend\n"}));
         return Num(TZelMusicSource(show.Source.get()).GetSlideInfo(0)->Sound.Length);
       },
       "6000"},
      {"the clip audio of slides 2 and 5",
       [&] {
         std::string video = "object V:Video\n ClipGUID={c1}\nend\n";
         std::string text = ShowText({1000, 2000, 3000, 4000, 5000}, crossFade, {"", video, "", "", video});
         // Inserting just before the first slide section puts the clip's description at the end of
         // Main, where the slides' ClipGUID can find it.
         text.insert(text.find("[Slide1]"),
                     "object VideoBoss:Tracks\n object C:VideoClip\n  ClipGUID={c1}\n  FileName=clip.mp4\n"
                     "  Duration=700\n end\nend\n");
         test::TShow show(text);
         TZelMusicSource plan(show.Source.get());
         std::string out;
         // Slides 2 and 5 name the same clip, yet only slide 2 gets its 700; slide 5 comes out as
         // 0, like the slides without a video.
         for (int i = 0; i < plan.GetSlideCount(); ++i) out += Num(plan.GetSlideInfo(i)->Sound.Length) + " ";
         return out;
       },
       "0 700 0 0 0 "},
      {"a channel 30000 into a file of 40000 from 0 to 60000 ends at 10000",
       [&] {
         // The device says the file lasts 40000. Starting 30000 into it leaves 10000 to play, so
         // the requested end of 60000 is pulled back to 10000 when the channel opens.
         TStepRig rig(ShowText({90000}), {u"a.mp3"}, {{u"a.mp3", 40000}});
         auto channel = base::MakeRef<TZelChannel>(rig.Player->StartList());
         channel->Name = u"a.mp3";
         channel->FilePosition = 30000;
         channel->End = 60000;
         // The owner must match no play item, so that the channel coming back from the loader is
         // not taken for one of the player's own.
         channel->OwnerSerial = 1000000;  // no item's
         rig.Player->RequestChannel(channel.get());
         rig.Step(0);
         const std::string out = Num(channel->Start) + ".." + Num(channel->End) + " " + Trace(rig);
         rig.Player->ReleaseChannel(channel);
         // One more step lets the loader deal with the released channel before the rig goes away.
         rig.Step(0);
         return out;
       },
       "0..10000 add a.mp3@0(30000)"},
      {"a comment from 2000 to 8000 plays at the first step from 2000 and stops from 7990",
       [&] {
         TStepRig rig(ShowText({2000, 8000, 10000}, kOldMusic, {"", "Sound=c.wav\nSoundLength=6000\n"}), {u"c.wav"});
         rig.SetRunning(true);
         // Steps of 7 do not hit the limits exactly, which shows the rounding: 286 * 7 = 2002 is
         // the first step at or after 2000, and 1142 * 7 = 7994 the first at or after 7990.
         for (int i = 0; i < 1500; ++i) rig.Step(7);
         return Trace(rig, {"play", "stop"});
       },
       "play c.wav@2002; stop c.wav@7994"},
      {"three entries of 60 s: what is preloaded at 0, 115 s and 116 s",
       [&] {
         TStepRig rig(ShowText({200000}, threeMinutes), {u"a.mp3", u"b.mp3", u"c.mp3"});
         auto to = [&](double at) {
           rig.Step(at - rig.Device->Time.load());
           // Within a step the loader runs before the player, so a channel asked for in one step
           // is opened in the next. The second step, with the clock held, makes the result appear
           // at the same device time.
           rig.Step(0);
         };
         std::string out;
         to(0);
         out += Trace(rig) + " | ";
         rig.SetRunning(true);
         // The second entry starts at 60000 and is already opened at 56000. The third starts at
         // 120000 and is not yet opened at 115000, but is at 116000. Each trace holds all events
         // since the start, so the texts grow.
         for (double at : {0.0, 56000.0, 60000.0, 115000.0}) to(at);
         out += Trace(rig) + " | ";
         to(116000);
         out += Trace(rig);
         return out;
       },
       "add a.mp3@0(0) | add a.mp3@0(0); play a.mp3@0; add b.mp3@56000(0); stop a.mp3@60000; play b.mp3@60000 | "
       "add a.mp3@0(0); play a.mp3@0; add b.mp3@56000(0); stop a.mp3@60000; play b.mp3@60000; add c.mp3@116000(0)"},
      {"a synchronised start at 90000 plays the second entry from 30000",
       [&] {
         TStepRig rig(ShowText({200000}, threeMinutes + "opt_syncmode=1\n"), {u"a.mp3", u"b.mp3", u"c.mp3"});
         rig.Device->Time = 500;
         rig.SetTime(90000);
         // The second entry covers 60000 to 120000, so 90000 lies 30000 into it. Two steps of 5
         // bring the device from 500 to 510, the time in the expected text; the first entry is not
         // opened at all.
         rig.Steps(2);
         return Trace(rig);
       },
       "add b.mp3@510(30000)"},
      {"a random repeating playlist of 4 is 28 entries",
       [&] {
         TStepRig rig(ShowText({200000}, Playlist({{"a", 1}, {"b", 2}, {"c", 3}, {"d", 4}}, true, true)));
         TPlayList* list = rig.Player->CurrentSequence->PlayList();
         TMusicItemInfo entry;
         // The lengths add up to 10, and seven shuffled passes make 28 entries lasting 70. Entry
         // 28 is the first of the next repetition and therefore starts at 70.
         list->GetEntry(28, entry);
         return Num(list->Count()) + " " + Num(list->TotalLength()) + " " + Num(entry.Start);
       },
       "28 70 70"},
  };
  for (const Row& row : rows) {
    SCOPED_TRACE(row.Name);
    EXPECT_EQ(row.Run(), row.Expected);
  }
}


// ---- the clock ----

TEST(MusicClock, HeldPositionsTheDeviceAndTheLimit) {
  TStepRig rig(ShowText({100000}));
  // The device is well past zero before the show runs, so a clock that simply returned the device
  // time would fail here.
  rig.Device->Time = 7000;
  EXPECT_EQ(rig.Player->GetTime(), 0);
  EXPECT_FALSE(rig.Player->IsRunningClock());
  // Positioned while not running: held at once, then advancing with the device.
  rig.SetTime(20000, 3.4e38);
  EXPECT_EQ(rig.Player->GetTime(), 20000);
  rig.Device->Time = 9000;
  EXPECT_EQ(rig.Player->GetTime(), 20000);
  // Playing is switched by an event in the player's queue, so nothing changes until the step after
  // it has handled that event.
  rig.Player->SetPlaying(true);
  rig.Step(0);  // event 10
  EXPECT_TRUE(rig.Player->IsRunningClock());
  rig.Device->Time = 9250;
  // The clock started from 20000 when the device stood at 9000, so 250 on the device are 250 in
  // the show.
  EXPECT_EQ(rig.Player->GetTime(), 20250);
  // A limit holds it while the device goes on.
  rig.SetTime(-1, 21000);
  EXPECT_EQ(rig.Player->Limit(), 21000);
  rig.Device->Time = 15000;
  EXPECT_EQ(rig.Player->GetTime(), 21000);
  // Pausing keeps the time it had (under its limit), resuming goes on from it.
  rig.SetTime(-1, 3.4e38);
  // Lifting the limit does not rebase the clock: 20000 plus the 1000 since device time 9000 gives
  // 21000 again, this time without any limit.
  rig.Device->Time = 10000;
  rig.Player->SetPlaying(false);
  rig.Step(0);
  EXPECT_EQ(rig.Player->GetTime(), 21000);
  rig.Device->Time = 50000;
  EXPECT_EQ(rig.Player->GetTime(), 21000);
  rig.Player->SetPlaying(true);
  rig.Step(0);
  // The 40000 that went by on the device during the pause are not counted; only the 100 since
  // resuming are added.
  rig.Device->Time = 50100;
  EXPECT_EQ(rig.Player->GetTime(), 21100);
  // The same state again posts nothing.
  rig.Player->SetPlaying(true);
  EXPECT_EQ(rig.Player->GetVolume(), 1.0f);
  rig.Player->SetVolume(0.5f);
  EXPECT_EQ(rig.Player->GetVolume(), 0.5f);
}

TEST(MusicClock, SetLimitRestartsNothing) {
  TStepRig rig(ShowText({2000, 8000}, kOldMusic, {"", "Sound=c.wav\nSoundLength=6000\n"}), {u"c.wav"});
  rig.Steps(3);
  const int32_t items = rig.Player->ItemCount();
  // The item's address is kept to show that the same object is still there afterwards, not an
  // equal one made anew.
  TPlayItem* first = rig.Player->ItemAt(0);
  rig.SetTime(-2147483647, 5000);
  EXPECT_EQ(rig.Player->ItemCount(), items);
  EXPECT_EQ(rig.Player->ItemAt(0), first);
  EXPECT_EQ(rig.Player->Limit(), 5000);
  // A position restarts: the comment is made anew.
  rig.SetTime(3000, -1);
  // A limit of -1 leaves the earlier limit in force, just as a negative position leaves the time.
  EXPECT_EQ(rig.Player->Limit(), 5000);
  EXPECT_EQ(rig.Player->GetTime(), 3000);
}

TEST(MusicClock, ReadyOnceEveryItemHasItsChannels) {
  TStepRig rig(ShowText({2000, 8000}, Playlist({{"a.mp3", 60000}}, false), {"", "Sound=c.wav\nSoundLength=6000\n"}),
               {u"a.mp3", u"c.wav"});
  // The two halves of a step are called separately, player first, to look at the state between
  // asking for the channels and getting them.
  rig.Player->MainLoop();  // the channels are asked for
  EXPECT_FALSE(rig.Player->Ready());
  rig.Player->Loader()->MainLoop();  // and opened
  rig.Player->MainLoop();
  EXPECT_TRUE(rig.Player->Ready());
  // A position clears it until the new items' channels are back.
  rig.SetTime(4000);
  EXPECT_FALSE(rig.Player->Ready());
  rig.Player->MainLoop();
  EXPECT_FALSE(rig.Player->Ready());
  // The loader opens what the player asked for one line earlier, and the player's half of this
  // same step takes the channels back.
  rig.Step(0);
  EXPECT_TRUE(rig.Player->Ready());
  // Running counts as ready.
  rig.SetTime(7000);
  // The seek has just made new channels necessary, but once the show runs it does not wait for
  // them.
  rig.SetRunning(true);
  rig.Player->MainLoop();
  EXPECT_TRUE(rig.Player->Ready());
}

TEST(MusicClock, ASequenceThatNeedsNoChannelIsReady) {
  // Positioned exactly at the end of a playlist that does not repeat: there is
  // nothing to load, so nothing to wait for.
  TStepRig rig(ShowText({20000}, Playlist({{"a.mp3", 5000}}, false) + "opt_syncmode=1\n"), {u"a.mp3"});
  // The position equals the playlist's total of 5000, and an end is exclusive, so no entry covers
  // it and none follows.
  rig.SetTime(5000);
  rig.Steps(2);
  EXPECT_TRUE(rig.Player->Ready());
  EXPECT_TRUE(rig.Device->EventsOf("add").empty());
  // A repeating playlist that lasts no time is never preloaded (nor waited for).
  TStepRig empty(ShowText({20000}, Playlist({{"a.mp3", 0}, {"b.mp3", 0}}, true)), {u"a.mp3", u"b.mp3"});
  empty.SetRunning(true);
  empty.Steps(3);
  EXPECT_TRUE(empty.Player->Ready());
  EXPECT_TRUE(empty.Device->EventsOf("add").empty());
}

TEST(MusicClock, WithoutADeviceTheTickClockAndNoChannels) {
  test::FakeClock clock(5000);
  test::TShow show(ShowText({2000, 8000}, Playlist({{"a.mp3", 60000}}, false), {"", "Sound=c.wav\nSoundLength=6000\n"}),
                   {u"a.mp3", u"c.wav"});
  // The factory now returns null. The scope, like the log, is declared before the player and so
  // outlives it.
  test::TDeviceScope none(nullptr);
  test::TMusicLog log;
  auto player = base::MakeOwned<TZelMusicPlayer>(show.Source.get(), false);
  EXPECT_EQ(player->Device(), nullptr);
  const double start = player->GetDeviceTime();
  clock.Now += 40;
  EXPECT_EQ(player->GetDeviceTime(), start + 40);
  player->SetRunning(true);
  clock.Now += 60;
  // SetRunning takes effect at once, without a step, and the 60 are counted from the tick clock's
  // value at that moment.
  EXPECT_EQ(player->GetTime(), 60);
  for (int i = 0; i < 3; ++i) {
    player->Loader()->MainLoop();
    player->MainLoop();
  }
  EXPECT_TRUE(player->Ready());
  EXPECT_EQ(log.Count(u"Channel Create ERROR"), 0);  // nothing was tried
  // The requests still go round through the loader and come back without sound, which is what lets
  // the player become ready.
  EXPECT_GE(log.Count(u"Receive Channel: "), 1);
  EXPECT_EQ(player->GetVolume(), 0.0f);
}

TEST(MusicClock, ANotReadyDeviceIsNotUsed) {
  test::FakeClock clock(5000);
  test::TShow show(ShowText({2000}));
  auto* device = new test::TFakeDevice();
  device->DeviceReady = false;
  test::TDeviceScope scope(device);
  // The factory does hand over a device, but one that answers false to IsReady, and the player
  // then behaves as if it had been given none.
  EXPECT_EQ(base::MakeOwned<TZelMusicPlayer>(show.Source.get(), false)->Device(), nullptr);
}

// ---- scheduling along the show ----

TEST(MusicScheduling, SynchronisedMusicOncePerRepetition) {
  struct Case {
    const char* Repeat;
    // Start times expected after the first repetition. The music of 50000 ends before the show of
    // 60000 does, so it has to wait for the next repetition; when the show stops at its end there
    // is none.
    std::vector<double> Starts;
  } cases[] = {{"", {60000, 120000}}, {"opt_repeat=stop\n", {}}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Repeat);
    TStepRig rig(ShowText({30000, 60000}, Playlist({{"a.mp3", 50000}}, false) + "opt_syncmode=1\n" + c.Repeat),
                 {u"a.mp3"});
    rig.SetTime(50000);
    rig.SetRunning(true);
    std::vector<double> starts;
    // Fourteen steps of 5000 carry the show from 50000 to 120000, the beginning of the third
    // repetition.
    for (int i = 0; i < 14; ++i) {
      rig.Step(5000);
      // A sequence stays in the list over several steps, so its start is noted once; those at or
      // before 50000 belong to the repetition the test began in.
      for (int32_t k = 0; k < rig.Player->ItemCount(); ++k)
        if (auto* sequence = dynamic_cast<TPlaySequence*>(rig.Player->ItemAt(k)))
          if (sequence->StartTime > 50000 &&
              std::find(starts.begin(), starts.end(), sequence->StartTime) == starts.end())
            starts.push_back(sequence->StartTime);
    }
    EXPECT_EQ(starts, c.Starts);
  }
}

TEST(MusicScheduling, ASeekIntoASlideSoundPlaysItsRest) {
  TStepRig rig(ShowText({1000, 12000}, kOldMusic + "opt_fullyplaysound=1\n", {"", "Sound=s.wav\nSoundLength=10000\n"}),
               {u"s.wav"});
  rig.SetTime(3000);
  rig.Steps(2);
  ASSERT_EQ(rig.Device->EventsOf("add").size(), 1u);
  // The sound begins with its slide at 1000, so a seek to 3000 opens it 2000 in. The channel then
  // starts at the seek itself and still ends at 1000 + 10000.
  EXPECT_EQ(rig.Device->EventsOf("add")[0].Value, 2000);
  auto* comment = dynamic_cast<TPlayComment*>(rig.Player->ItemAt(rig.Player->ItemCount() - 1));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Channel()->Start, 3000);
  EXPECT_EQ(comment->Channel()->End, 11000);
  // A seek past its end plays none of it; the next repetition's from its start.
  rig.SetTime(11500);
  rig.Steps(2);
  const auto adds = rig.Device->EventsOf("add");
  ASSERT_EQ(adds.size(), 2u);
  EXPECT_EQ(adds[1].Value, 0);
  comment = dynamic_cast<TPlayComment*>(rig.Player->ItemAt(rig.Player->ItemCount() - 1));
  ASSERT_NE(comment, nullptr);
  EXPECT_EQ(comment->Channel()->Start, 12000 + 1000);
}

TEST(MusicScheduling, PausesAndSeeksStopOnlySynchronisedMusic) {
  for (bool sync : {true, false}) {
    SCOPED_TRACE(sync);
    TStepRig rig(ShowText({100000}, Playlist({{"a.mp3", 60000}}, false) + (sync ? "opt_syncmode=1\n" : "")),
                 {u"a.mp3"});
    rig.SetRunning(true);
    rig.Steps(4);
    ASSERT_EQ(rig.Device->EventsOf("play").size(), 1u);
    rig.SetRunning(false);
    rig.Steps(2);
    // Pausing stops the channel only when the music follows the show's time; free-running music
    // keeps sounding through the pause.
    EXPECT_EQ(rig.Device->EventsOf("stop").size(), sync ? 1u : 0u);
    rig.SetRunning(true);
    rig.Steps(2);
    // Resuming plays the channel that was already open, which is why the count of added channels
    // below is still two after the seek.
    EXPECT_EQ(rig.Device->EventsOf("play").size(), sync ? 2u : 1u);
    // A seek restarts synchronised music at the new place; free-running music
    // goes on.
    rig.SetTime(30000);
    rig.SetRunning(true);
    rig.Steps(3);
    const auto adds = rig.Device->EventsOf("add");
    EXPECT_EQ(adds.size(), sync ? 2u : 1u);
    if (sync) {
      // The clock runs while the new channel is being opened, so the start position may be a few
      // milliseconds past 30000.
      EXPECT_NEAR(adds.back().Value, 30000, 10);
    }
    // Synchronised music has been stopped twice by now, by the pause and by the seek.
    EXPECT_EQ(rig.Device->EventsOf("stop").size(), sync ? 2u : 0u);
  }
}

TEST(MusicScheduling, APersonalPlaylistTakesOverTheMainMusic) {
  TStepRig rig(ShowText({5000, 60000}, Playlist({{"a.mp3", 100000}}, false),
                        {"", "UsePersonal=1\nMusicAction=2\nMusicCount=1\nSubMusic1=p.mp3\nSubMusicLength1=9000\n"}),
               {u"a.mp3", u"p.mp3"});
  rig.SetRunning(true);
  for (int i = 0; i < 1300; ++i) rig.Step(5);
  // The main music starts at 10 because the first step asks for the channel and the second opens
  // it. The change to the slide's own music comes exactly at 5000, where slide 2 begins, though
  // its channel was opened long before.
  EXPECT_EQ(Trace(rig), "add a.mp3@10(0); add p.mp3@10(0); play a.mp3@10; stop a.mp3@5000; play p.mp3@5000");
  EXPECT_EQ(U8(rig.Player->CurrentSequence->PlayList()->Entry(0).Name), "p.mp3");
  // The main music does not come back after the personal music.
  for (int i = 0; i < 2000; ++i) rig.Step(5);
  EXPECT_EQ(rig.Device->EventsOf("play").size(), 2u);
}

TEST(MusicScheduling, AShowOfMillisecondsStaysBounded) {
  // Slides and music of a millisecond each, repeating in sync mode: every
  // step would want thousands of items and channels.
  TStepRig rig(ShowText({1, 1, 2}, Playlist({{"a.mp3", 1}}, true) + "opt_syncmode=1\n",
                        {"Sound=s.wav\nSoundLength=1\n", "", "Sound=s.wav\nSoundLength=1\n"}),
               {u"a.mp3", u"s.wav"});
  rig.SetRunning(true);
  for (int i = 0; i < 20; ++i) {
    // One step covers two and a half passes of this show of 2 ms, so the player has to stop at its
    // limits in each step instead of catching up fully.
    rig.Step(5);
    ASSERT_LE(rig.Player->ItemCount(), TZelMusicPlayer::MaxPlayItems);
    for (int32_t k = 0; k < rig.Player->ItemCount(); ++k)
      if (auto* sequence = dynamic_cast<TPlaySequence*>(rig.Player->ItemAt(k))) {
        ASSERT_LE(int32_t(sequence->Channels().size()), TPlaySequence::MaxChannels);
      }
  }
  // The limits must not silence the show: some channels still get played.
  EXPECT_FALSE(rig.Device->EventsOf("play").empty());
}

// ---- the loader ----

TEST(MusicLoader, AChannelThatDoesNotOpenRunsSilently) {
  test::TMusicLog log;
  TStepRig rig(ShowText({2000, 8000}, kOldMusic, {"", "Sound=missing.wav\nSoundLength=6000\n"}));
  rig.SetRunning(true);
  rig.Steps(3);
  // Exactly one line also shows that a failed opening is not tried again in the following steps.
  EXPECT_EQ(log.Count(u"+++++++++++++++++++ Channel Create ERROR"), 1);
  EXPECT_TRUE(rig.Player->Ready());
  auto* comment = dynamic_cast<TPlayComment*>(rig.Player->ItemAt(rig.Player->ItemCount() - 1));
  ASSERT_NE(comment, nullptr);
  // Received means that the loader has answered, not that there is sound. The failed channel
  // counts as answered, so the player does not wait for it forever.
  EXPECT_TRUE(comment->Channel()->Received);
  EXPECT_EQ(comment->Channel()->AudioChannel, nullptr);
  // These 2500 ms take the show past 2000, where the comment begins, and stay far from its end at
  // 8000, so the pointer taken above still refers to a living item.
  for (int i = 0; i < 500; ++i) rig.Step(5);
  EXPECT_TRUE(comment->Channel()->Playing);  // its time line runs without sound
  EXPECT_TRUE(rig.Device->Events().empty());
}

TEST(MusicLoader, AChannelStoppedBeforeItWasOpenedNeverOpens) {
  test::TMusicLog log;
  TStepRig rig(ShowText({2000, 8000, 20000}, kOldMusic, {"", "Sound=c.wav\nSoundLength=6000\n"}), {u"c.wav"});
  rig.SetTime(9000);  // the comment asked for at the start stops before the loader saw it
  rig.Steps(3);
  // No opening and no error line together mean the loader dropped the request unopened; a failed
  // attempt would have left the error in the log.
  EXPECT_TRUE(rig.Device->EventsOf("add").empty());
  EXPECT_EQ(log.Count(u"Channel Create ERROR"), 0);
}

TEST(MusicLoader, StreamsComeFromTheShowOrFromDisk) {
  test::TempFolder folder;
  folder.Write("disk.wav", "RIFF");
  TStepRig rig(ShowText({2000}), {u"show.wav"});
  TMusicLoader* loader = rig.Player->Loader();
  // The caller owns the stream it gets, hence the owning pointer.
  base::TOwned<base::TStream> fromShow(loader->OpenStream(u"show.wav"));
  EXPECT_NE(fromShow, nullptr);
  // The file does exist in the folder, but a name without the prefix is looked for in the show
  // alone.
  EXPECT_EQ(loader->OpenStream(u"disk.wav"), nullptr);
  base::TOwned<base::TStream> fromDisk(loader->OpenStream(LoadFromDiskPrefix + folder.Wide("disk.wav")));
  ASSERT_NE(fromDisk, nullptr);
  EXPECT_EQ(fromDisk->GetSize(), 4);
  EXPECT_EQ(loader->OpenStream(u"LoadFromDisk:" + folder.Wide("none.wav")), nullptr);
  // The device opens through the loader.
  base::TOwned<base::TStream> viaDevice(rig.Device->GetOpenStreamProc()(nullptr, u"show.wav"));
  EXPECT_NE(viaDevice, nullptr);
}

TEST(MusicLoader, TheLogLinesOfChannels) {
  test::TMusicLog log;
  {
    TStepRig rig(ShowText({2000, 8000}, Playlist({{"a.mp3", 5000}}, false), {"", "Sound=c.wav\nSoundLength=6000\n"}),
                 {u"a.mp3", u"c.wav"});
    rig.SetRunning(true);
    // The 8500 ms cover the whole life of both channels: the music ends at 5000 and the comment at
    // 8000. The rig is destroyed at the end of the inner block, while the log still listens, so
    // lines written on disposal are caught too.
    for (int i = 0; i < 1700; ++i) rig.Step(5);
  }
  for (const char16_t* line :
       {u"Receive Channel: c.wav", u"+++++++++++++++++++ Play Channel c.wav Time ", u"+++++++++++++++++++ Channel c.wav Stop Time ",
        u"+++++++++++++++++++ Destroy Channel c.wav Time ", u"New Comment begin c.wav",
        u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params ", u"Clear CurComment !!!!!!!!!!!", u"Preload ",
        u"Sequence started at abs Time ", u"Finally sequence stop ", u"TPlaySequence.Disposed"})
    EXPECT_GE(log.Count(line), 1) << U8(line);
}

TEST(MusicPlayer, AnUnknownEventFailsItsAssertion) {
  TStepRig rig(ShowText({2000}));
  bool handled = false;
  try {
    // Handling the event directly on this thread lets the assertion reach the test; id 99 is one
    // the player does not know.
    rig.Player->ProcessEvent(rig.Player->Inbox(), 99, nullptr, handled);
    ADD_FAILURE() << "no assertion";
  } catch (const base::EAbort& e) {
    EXPECT_NE(std::string(e.what()).find("Unknown EventID"), std::string::npos);
  }
  // A player without a show source fails in its constructor.
  EXPECT_THROW(base::MakeOwned<TZelMusicPlayer>(nullptr, false), base::EAbort);
}

// ---- the slide walk ----

// The walk over the time line from a starting index, as the player's
// scheduling describes it.
int64_t Walk(const TZelSource& source, int64_t index, double t) {
  TSlideInfo info;
  source.GetTiming(int32_t(index), info);
  // Going back stops at -1, the index for times before the show. Going forward passes a slide
  // whose end equals t, so an empty slide is never the answer: at 1000 the walk goes from index 0
  // over 1 to 2.
  if (t < info.Start) {
    while (index > -1 && t < info.Start) source.GetTiming(int32_t(--index), info);
  } else {
    while (!(t < info.End)) source.GetTiming(int32_t(++index), info);
  }
  return index;
}

TEST(MusicSlideIndex, JumpsToWhatTheWalkFinds) {
  // Slides [0,1000), an empty one at 1000, [1000,3000), [3000,6000).
  test::TShow show(ShowText({1000, 1000, 3000, 6000}));
  const TZelSource& source = *show.Source;
  struct Case {
    double Time;
    int64_t Index;
  } cases[] = {{-1e12, -1},    {-5, -1},        {-0.0, 0},       {0, 0},           {999.999, 0},
               {1000, 2},      {2999, 2},       {3000, 3},       {5999.5, 3},      {6000, 4},
               {6999, 4},      {7000, 6},       {12000, 8},      {6000.0 * 1000 + 3000, 4003},
               {6e9 + 2500, 4000002}};
  // Four slides make a repetition of 6000, so an index is four times the repetitions plus the
  // slide within one: 7000 is 6000 + 1000, giving 4 + 2 = 6, and 6e9 + 2500 is a million
  // repetitions, giving 4000000 + 2.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Time);
    EXPECT_EQ(MusicSlideIndexAt(source, c.Time), c.Index);
    // The walk has to give the same answer from before, inside and after the place. Starting
    // points 10000 or more slides away are left out, as the walk takes one slide at a time.
    for (int64_t from : {int64_t(-1), int64_t(0), int64_t(3), int64_t(9), c.Index + 7})
      if (std::abs(double(from - c.Index)) < 10000) {
        EXPECT_EQ(Walk(source, from, c.Time), c.Index);
      }
  }
  // The walk cannot be compared for these two: no slide's end lies beyond NaN or infinity, so it
  // would never stop. The direct computation has to answer them itself, with -1 and the largest
  // index.
  EXPECT_EQ(MusicSlideIndexAt(source, std::numeric_limits<double>::quiet_NaN()), -1);
  EXPECT_EQ(MusicSlideIndexAt(source, std::numeric_limits<double>::infinity()), INT32_MAX);
  // At every slide boundary of many repetitions the two agree.
  for (int64_t i = 0; i < 4 * 300; ++i) {
    TSlideInfo info;
    source.GetTiming(int32_t(i), info);
    // The two ends and the last double below the end catch rounding errors, which would put a time
    // into the neighbouring slide. For the empty slide the half millisecond falls into the slide
    // after it.
    for (double t : {info.Start, info.End, std::nextafter(info.End, 0.0), info.Start + 0.5}) {
      ASSERT_EQ(MusicSlideIndexAt(source, t), Walk(source, std::max<int64_t>(-1, i - 5), t)) << t;
    }
  }
  // Far times cost no walk: a million repetitions on.
  const double far = 6000.0 * 1000000 + 3500;
  EXPECT_EQ(MusicSlideIndexAt(source, far), 4000003);
  // The walk starts three slides before the goal, since from 0 it would take four million steps.
  EXPECT_EQ(Walk(source, 4000000, far), 4000003);
}

// ---- decoder plug-ins ----

int gLoads = 0;
// The loader hooks are plain function pointers and cannot capture anything, so the counter, the
// answer to give and the path received are globals.
bool gLoadResult = true;
std::u16string gLoadedPath;
bool CountingLoader(const std::u16string& path) {
  ++gLoads;
  gLoadedPath = path;
  return gLoadResult;
}

TEST(MusicPlugins, OnlyTheProgramsOwnModulesOnlyWhenTheShowNamesOne) {
  // The hooks belong to the whole process. They are saved when this object is made and put back by
  // its destructor, which also forgets the loaded decoders, so later tests find the usual state
  // however this one ends.
  struct TLoaders {
    TDecoderLoadProc Wma = WmaDecoderLoader, Ogg = OggDecoderLoader;
    ~TLoaders() {
      WmaDecoderLoader = Wma;
      OggDecoderLoader = Ogg;
      MusicLoaderDone();
    }
  } restore;
  // The decoder plug-ins' own loaders by default.
  EXPECT_EQ(restore.Wma, &media::LoadWmaDecoder);
  EXPECT_EQ(restore.Ogg, &media::LoadOggDecoder);
  // A decoder loaded earlier in the process would not be loaded again and would spoil the counts
  // below.
  MusicLoaderDone();
  WmaDecoderLoader = &CountingLoader;
  // A null hook stands for a decoder that cannot be loaded here; it is used at the end of the
  // test.
  OggDecoderLoader = nullptr;
  test::TMusicLog log;
  auto init = [](const std::string& main, const std::vector<std::u16string>& files) {
    // Each call builds a show of its own, so whatever carries over from one call to the next is
    // kept by the process and not by the show.
    test::TShow show(ShowText({1000}, main), files);
    InitMusicPlugins(show.Accessor.get(), show.Source->Storage());
  };
  gLoads = 0;
  init("", {u"zelwma.dll"});  // carried but not named
  init("opt_wmapath=plugins\\zelwma.dll\n", {});  // named but not there
  EXPECT_EQ(gLoads, 0);
  gLoadResult = false;
  init("opt_wmapath=zelwma.dll\n", {u"zelwma.dll"});
  EXPECT_EQ(gLoads, 1);
  EXPECT_EQ(log.Count(u"WMA INITIALIZE FAILED"), 1);
  // A failed load leaves no path behind, and that is why the next show naming the decoder gets
  // another attempt.
  EXPECT_EQ(LoadedWmaDecoder(), u"");
  gLoadResult = true;
  init("opt_wmapath=zelwma.dll\n", {u"zelwma.dll"});  // tried again
  EXPECT_EQ(gLoads, 2);
  // The path handed to the loader is the program's fixed one, not the text from the show; the show
  // decides whether to load, not what.
  EXPECT_EQ(gLoadedPath, std::u16string(media::kWmaPluginPath));
  EXPECT_EQ(LoadedWmaDecoder(), std::u16string(media::kWmaPluginPath));
  init("opt_wmapath=zelwma.dll\n", {u"zelwma.dll"});  // once per process
  EXPECT_EQ(gLoads, 2);
  // A decoder that cannot load: a show naming one logs the failure.
  init("opt_oggpath=zelogg.dll\n", {u"zelogg.dll"});
  EXPECT_EQ(log.Count(u"OGG INITIALIZE FAILED"), 1);
  // The null hook ends like a loader that returned false: the failure is logged and no path is
  // kept.
  EXPECT_EQ(LoadedOggDecoder(), u"");
}

}  // namespace
}  // namespace zel::player::music
