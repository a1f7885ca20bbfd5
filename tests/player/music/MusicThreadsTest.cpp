// The music player on its own threads over the fake device: the engine's
// calls from another thread, and a player whose step raised.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "base/ThreadTestSupport.h"
#include "base/qzExceptions.h"
#include "player/music/MusicFixture.h"
#include "player/music/kxZelMusicPlayer2.h"

namespace zel::player::music {
namespace {

using base::threadtest::WaitUntil;
using test::ShowText;

// A player whose step raises once asked to, after the test let it go on.
class TRaisingPlayer : public TZelMusicPlayer {
 public:
  using TZelMusicPlayer::TZelMusicPlayer;
  std::atomic<bool> Raise{false};
  base::TEvent Entered, Go;

  void MainLoop() override {
    if (Raise.load()) {
      Entered.SetEvent();
      Go.WaitFor();
      base::AssertFail("the step fails");
    }
    TZelMusicPlayer::MainLoop();
  }
};

struct TLiveFake {
  test::TShow Show;
  test::TFakeDevice* Device = new test::TFakeDevice();
  base::TOwned<TRaisingPlayer> Player;
  TLiveFake()
      : Show(ShowText({2000, 8000}, "opt_usemusic=1\n", {"", "Sound=c.wav\nSoundLength=6000\n"}), {u"c.wav"}) {
    test::TDeviceScope scope(Device);
    Player = base::MakeOwned<TRaisingPlayer>(Show.Source.get(), false);
  }
};

TEST(MusicPlayer, ThreadsTheEnginesCallsFromAnotherThread) {
  TLiveFake live;
  EXPECT_TRUE(live.Player->Start());
  live.Player->SetTime(1000, 5000);  // returns once the player restarted there
  EXPECT_EQ(live.Player->GetTime(), 1000);
  EXPECT_EQ(live.Player->RequestedLimit(), 5000);
  ASSERT_TRUE(WaitUntil([&] { return live.Player->Ready(); }));
  live.Player->SetPlaying(true);
  // The comment of the second slide plays once the clock passed 2000.
  auto advance = [&](double until) {
    return WaitUntil([&] {
      live.Device->Time = live.Device->Time.load() + 10;
      return live.Player->GetTime() >= until;
    });
  };
  ASSERT_TRUE(advance(2100));
  ASSERT_TRUE(WaitUntil([&] { return !live.Device->EventsOf("play").empty(); }));
  ASSERT_TRUE(advance(5000));
  live.Device->Time = live.Device->Time.load() + 1000;
  EXPECT_EQ(live.Player->GetTime(), 5000);  // the limit
  live.Player.reset();
}

// However the thread ends, SetTime returns at once and the player is not ready.
TEST(MusicPlayer, ThreadsSetTimeNeverHangsOnAPlayerWhoseStepRaised) {
  TLiveFake live;
  live.Player->Start();
  live.Player->SetTime(1000, -1);
  ASSERT_TRUE(WaitUntil([&] { return live.Player->Ready(); }));
  live.Player->Raise = true;
  live.Player->Entered.WaitFor();
  std::atomic<bool> returned{false};
  std::thread engine([&] {
    live.Player->SetTime(3000, -1);  // waits: the thread is inside its step
    returned = true;
  });
  base::SysSleep(20);
  EXPECT_FALSE(returned.load());
  live.Player->Go.SetEvent();
  EXPECT_TRUE(WaitUntil([&] { return returned.load(); }));
  engine.join();
  EXPECT_FALSE(live.Player->Ready());
  EXPECT_TRUE(WaitUntil([&] { return !live.Player->Running(); }));
  live.Player->SetTime(4000, -1);  // at once
  live.Player->SetLimit(100);
  EXPECT_FALSE(live.Player->Ready());
  EXPECT_EQ(live.Player->GetTime(), 1000);  // not restarted
  live.Player.reset();
}

TEST(MusicPlayer, ThreadsSetTimeOnAPlayerNeverStarted) {
  TLiveFake live;
  live.Player->SetTime(2500, 9000);
  EXPECT_FALSE(live.Player->Ready());
  EXPECT_EQ(live.Player->RequestedLimit(), 9000);
  EXPECT_EQ(live.Player->GetTime(), 0);
}

}  // namespace
}  // namespace zel::player::music
