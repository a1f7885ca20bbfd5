// Output buffers, the audio clock, instances with fades and the music player
// on the virtual device (exact, pumped by the test) and on SDL's dummy driver.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <map>
#include <thread>

#include "media/MediaFixture.h"
#include "media/MusicChannel.h"
#include "media/MusicClasses.h"
#include "media/winTimerChannel.h"
#include "media/winWaveOutDevice.h"
#include "platform/dsound/DSoundVirtual.h"
#include "support/FakeClock.h"

namespace zel::test {
namespace {

using namespace media;
using platform::dsound::TVirtualAudioDevice;

TBytes DcWav(int16_t value, uint32_t frames) {
  return PcmWav(44100, 2, 16, Pcm16Bytes(std::vector<int16_t>(size_t(frames) * 2, value)));
}

// A player on the virtual device whose files live in memory.
struct TRig {
  TVirtualAudioDevice Device{true};
  FakeClock Clock{1000};
  base::TOwned<TMusicPlayer> Player;
  std::map<std::u16string, TBytes> Files;

  TRig() {
    Player.reset(MusicPlayerFactory());
    Player->SetOpenStreamProc([this](base::TObj*, const std::u16string& name) -> base::TStream* {
      auto it = Files.find(name);
      return it == Files.end() ? nullptr : MemStream(it->second).release();
    });
  }
  ~TRig() {
    // Disposal waits for the killer, which waits for the clock.
    std::atomic<bool> done{false};
    std::thread ticker([&] {
      while (!done) {
        Clock.Now += 50;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
      }
    });
    Player.reset();
    done = true;
    ticker.join();
  }
  TChannelMusic* Add(const std::u16string& name) {
    return dynamic_cast<TChannelMusic*>(Player->AddChannel(name, -1));
  }
  std::vector<int16_t> Left(size_t from, size_t count) {
    std::vector<int16_t> all = Device.Captured(), left;
    for (size_t i = from; i < from + count && 2 * i < all.size(); ++i) left.push_back(all[2 * i]);
    return left;
  }
};

TEST(ThreadsOutputBuffer, SizesVolumesAndWraps) {
  TVirtualAudioDevice device;
  FakeClock clock(5000);
  auto dev = base::MakeOwned<TwinWaveOutDevice>();
  ASSERT_TRUE(dev->IsReady());
  base::TOwned<TWaveOutBuffer> b(dev->CreateBuffer(StandardOutputFormat));
  auto* win = dynamic_cast<TwinWaveOutBuffer*>(b.get());
  ASSERT_NE(win, nullptr);
  EXPECT_EQ(win->Size(), 352800u);
  EXPECT_EQ(win->InitialFillSize(), 264600u);
  EXPECT_EQ(win->RefillLimit(), 88200u);
  struct {
    float volume;
    int32_t attenuation;
  } volumes[] = {{1.0f, 0}, {0.5f, -600}, {0.25f, -1200}, {0.000005f, -10000}, {0.0001f, -7973}, {2.0f, 0}, {0.0f, -10000}};
  for (auto& v : volumes) EXPECT_EQ(TwinWaveOutBuffer::VolumeToAttenuation(v.volume), v.attenuation) << v.volume;
  // 11025 Hz stereo: counts stay whole frames, so the channels never swap.
  platform::WAVEFORMATEX odd{1, 2, 11025, 44100, 4, 16, 0};
  base::TOwned<TWaveOutBuffer> ob(dev->CreateBuffer(odd));
  EXPECT_EQ(ob->InitialFillSize() % 4, 0u);
  EXPECT_EQ(dynamic_cast<TwinWaveOutBuffer*>(ob.get())->RefillLimit() % 4, 0u);

  // Every refill writes fresh space; the position grows 2000 ms a wrap.
  uint32_t filled = 0;
  b->OnInitialFill = {[](TWaveOutBuffer*, void* u, uint8_t*, uint32_t n) { *static_cast<uint32_t*>(u) += n; }, &filled};
  b->OnFill = b->OnInitialFill;
  b->Start();
  ASSERT_TRUE(device.Settle());
  EXPECT_EQ(filled, 264600u);
  for (int i = 0; i < 30; ++i) {
    device.Pump(4410);
    ASSERT_TRUE(device.Step());
  }
  EXPECT_EQ(b->GetPosition(), 3000);
  // The first refill fills the buffer; each later one what was played.
  EXPECT_EQ(filled, 352800u + 30 * 17640u);
  clock.Now += 40;
  EXPECT_EQ(b->GetPosition(), 3040);
}

TEST(ThreadsAudioClock, FollowsTheCursor) {
  TVirtualAudioDevice device;
  FakeClock clock(10000);
  auto dev = base::MakeOwned<TwinWaveOutDevice>();
  base::TOwned<TTimerChannel> t(dev->CreateTimerChannel());
  auto* clk = dynamic_cast<TwinTimerChannel*>(t.get());
  ASSERT_NE(clk, nullptr);
  clk->Play();
  EXPECT_EQ(clk->GetTime(), 0);
  clock.Now += 30;
  clk->Synchronize();
  EXPECT_EQ(clk->GetTime(), 0);  // the cursor has not moved
  device.Pump(441);
  clk->Synchronize();
  EXPECT_EQ(clk->GetTime(), 0);
  // From now on it runs with the frames mixed.
  for (int i = 0; i < 50; ++i) {
    device.Pump(441);
    clock.Now += 10;
    clk->Synchronize();
  }
  EXPECT_EQ(clk->GetTime(), 500);
  // A 50 ms lead of the cursor is caught up 1 ms a poll, in 50 polls.
  int32_t before = clk->GetTime();
  device.Pump(2205);
  int changes = 0;
  for (int i = 0; i < 100; ++i) {
    int32_t t = clk->GetTime();
    clk->Synchronize();
    int32_t step = clk->GetTime() - t;
    ASSERT_GE(step, 0);
    ASSERT_LE(step, 1);
    changes += step;
  }
  EXPECT_EQ(changes, 50);
  EXPECT_EQ(clk->GetTime() - before, 50);
  // Past a wrap of the 2 s buffer the cursor time goes on (+2000 ms).
  for (int i = 0; i < 250; ++i) {
    device.Pump(441);
    clock.Now += 10;
    clk->Synchronize();
  }
  int32_t mixedMs = int32_t(device.FramesMixed() * 1000 / 44100);
  EXPECT_NEAR(clk->GetCursorTime(), mixedMs, 11);
  EXPECT_NEAR(clk->GetTime(), mixedMs - 10, 12);
  // Stop keeps the time; Play resumes from it.
  clk->Stop();
  int32_t kept = clk->GetCursorTime();
  clk->Play();
  device.Pump(441);
  clk->Synchronize();
  EXPECT_EQ(clk->GetTime(), kept);
}

TEST(ThreadsMusicChannel, FadesAreLinear) {
  TRig rig;
  rig.Files[u"dc.wav"] = DcWav(20000, 44100 * 3);
  TChannelMusic* ch = rig.Add(u"dc.wav");
  ASSERT_NE(ch, nullptr);
  EXPECT_EQ(ch->GetFormat(), 3000);
  EXPECT_EQ(ch->GetPosition(), 0);
  ASSERT_TRUE(ch->Play(10));
  EXPECT_FALSE(ch->Play(10));  // already playing
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(1000);
  std::vector<int16_t> left = rig.Left(0, 1000);
  // 10 ms at 44100 Hz: 441 frames from 0 to full.
  for (int k = 0; k < 441; ++k) ASSERT_NEAR(left[size_t(k)], 20000.0 * k / 441, 1.0) << k;
  for (int k = 441; k < 1000; ++k) ASSERT_EQ(left[size_t(k)], 20000) << k;
}

TEST(ThreadsMusicChannel, StopDuringFadeInStartsFromTheGainReached) {
  TRig rig;
  rig.Files[u"dc.wav"] = DcWav(20000, 44100 * 4);
  TChannelMusic* ch = rig.Add(u"dc.wav");
  ASSERT_NE(ch, nullptr);
  ASSERT_TRUE(ch->Play(5000));
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  // The 1.5 s written so far reached 0.3 of the fade-in; the fade-out of
  // 100 ms starts there, 25 ms past the cursor.
  ASSERT_TRUE(ch->Stop(100));
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  std::vector<int16_t> left = rig.Left(4410, 4410);
  const int rewrite = 4410 + 1102;
  for (int k = 4410; k < rewrite; k += 50) EXPECT_NEAR(left[size_t(k - 4410)], 20000.0 * k / 220500, 1.0) << k;
  for (int j = 0; j < 1300; j += 25) {
    double expected = (0.3 - j / 4410.0) * (20000.0 * (rewrite + j) / 220500);
    EXPECT_NEAR(left[size_t(rewrite + j - 4410)], std::max(expected, 0.0), 2.0) << j;
  }
  for (int k = rewrite + 1330; k < 8820; ++k) ASSERT_EQ(left[size_t(k - 4410)], 0) << k;
}

TEST(ThreadsMusicChannel, SeekWhilePlayingCrossFades) {
  TRig rig;
  std::vector<int16_t> s(size_t(44100) * 4 * 2, 8000);
  std::fill(s.begin() + 44100 * 3, s.end(), 16000);  // from 1.5 s on
  rig.Files[u"two.wav"] = PcmWav(44100, 2, 16, Pcm16Bytes(s));
  TChannelMusic* ch = rig.Add(u"two.wav");
  ASSERT_TRUE(ch->Play(10));
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  ch->SetPosition(2000);
  EXPECT_EQ(ch->InstanceCount(), 2);
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  std::vector<int16_t> left = rig.Left(4410, 4410);
  // The new instance fades in over 10 ms while the old one still plays ...
  for (int k = 0; k < 441; k += 20) EXPECT_NEAR(left[size_t(k)], 8000 + 16000.0 * k / 441, 2.0) << k;
  // ... which fades out over 10 ms from 25 ms past the cursor.
  for (int k = 0; k < 441; k += 20) EXPECT_NEAR(left[size_t(1102 + k)], 16000 + 8000.0 * (441 - k) / 441, 2.0) << k;
  for (int k = 1102 + 442; k < 4410; ++k) ASSERT_EQ(left[size_t(k)], 16000) << k;
  EXPECT_TRUE(ch->IsPlaying());
  EXPECT_NEAR(ch->GetPosition(), 2000, 1);
}

TEST(ThreadsMusicChannel, EndedInstanceIsRetiredAfterItsQueuedAudio) {
  TRig rig;
  rig.Files[u"short.wav"] = DcWav(1000, 22050);
  TChannelMusic* ch = rig.Add(u"short.wav");
  std::atomic<int> ends{0};
  ch->OnEnd = [&](TChannel* c) {
    EXPECT_EQ(c, ch);
    ++ends;
  };
  ASSERT_TRUE(ch->Play(0));
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  ASSERT_TRUE(rig.Device.Step());  // the refill finds the end of the source
  ch->Lock();
  TMusicChannel* instance = ch->Current();
  ASSERT_NE(instance, nullptr);
  EXPECT_TRUE(instance->EndOfSource());
  // 1.4 s still queued, and 20 ms.
  EXPECT_EQ(instance->HandOverDelay(), 1420);
  ch->Unlock();
  rig.Clock.Now += 1420;
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_EQ(ends.load(), 0);
  rig.Clock.Now += 1;
  for (int i = 0; i < 400 && ends.load() == 0; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(5));
  EXPECT_EQ(ends.load(), 1);
  EXPECT_EQ(ch->InstanceCount(), 0);
  EXPECT_FALSE(ch->IsPlaying());
}

TEST(ThreadsMusicPlayer, ChannelsVolumesAndStates) {
  TRig rig;
  rig.Files[u"a.wav"] = DcWav(100, 44100 * 5);
  EXPECT_EQ(rig.Player->AddChannel(u"missing.wav", -1), nullptr);
  rig.Player->SetVolume(0.5f);
  TChannelMusic* ch = rig.Add(u"a.wav");
  ASSERT_NE(ch, nullptr);
  ch->SetVolume(0.5f);
  ch->Lock();
  EXPECT_FLOAT_EQ(ch->Current()->Buffer()->GetVolume(), 0.25f);
  ch->Unlock();
  // A seek on an idle channel does not start it.
  ch->SetPosition(1500);
  EXPECT_FALSE(ch->IsPlaying());
  EXPECT_EQ(ch->GetPosition(), 1500);
  ASSERT_TRUE(ch->Play(10));
  ASSERT_TRUE(rig.Device.Settle());
  rig.Device.Pump(4410);
  ASSERT_TRUE(rig.Device.Step());
  ASSERT_TRUE(ch->Stop(100));
  EXPECT_FALSE(ch->Stop(100));
  // Play after Stop: a new instance at the saved position; the old one fades on.
  ASSERT_TRUE(ch->Play(10));
  EXPECT_EQ(ch->InstanceCount(), 2);
  EXPECT_NEAR(ch->GetPosition(), 1600, 1);
  // The clock starts with the first query.
  EXPECT_EQ(rig.Player->GetTime(), 0.0);
}

TEST(ThreadsMusicPlayer, NoDeviceNoPlayer) {
  TVirtualAudioDevice device;
  device.SetAvailable(false);
  EXPECT_EQ(MusicPlayerFactory(), nullptr);
  auto dev = base::MakeOwned<TwinWaveOutDevice>();
  EXPECT_FALSE(dev->IsReady());
  // A buffer without a device buffer: nothing refills, Stop hands over at once.
  base::TOwned<TWaveOutBuffer> b(dev->CreateBuffer(StandardOutputFormat));
  EXPECT_FALSE(b->HasDeviceBuffer());
  b->Start();
  EXPECT_EQ(b->GetPosition(), 0);
}

TEST(ThreadsSdlDevice, DummyDriverPullsATone) {
  const char* driver = std::getenv("SDL_AUDIODRIVER");
  ASSERT_NE(driver, nullptr);
  ASSERT_STREQ(driver, "dummy");
  auto dev = base::MakeOwned<TwinWaveOutDevice>();
  ASSERT_TRUE(dev->IsReady());
  EXPECT_STREQ(platform::dsound::SdlDriverName(), "dummy");
  platform::dsound::IDirectSound8* ds = dev->DirectSound();
  platform::dsound::DSBUFFERDESC desc{};
  desc.dwSize = platform::dsound::DSBUFFERDESC_SIZE;
  desc.dwBufferBytes = 2 * 176400;
  desc.lpwfxFormat = &StandardOutputFormat;
  platform::dsound::IDirectSoundBuffer* tone = nullptr;
  ASSERT_EQ(ds->CreateSoundBuffer(&desc, &tone, nullptr), platform::dsound::DS_OK);
  void* p1;
  void* p2;
  platform::dsound::DWORD n1, n2;
  ASSERT_EQ(tone->Lock(0, desc.dwBufferBytes, &p1, &n1, &p2, &n2, 0), platform::dsound::DS_OK);
  std::vector<int16_t> s = Tone(44100, 2, 88200, 440);
  std::memcpy(p1, s.data(), n1);
  tone->Unlock(p1, n1, p2, n2);
  base::TOwned<TTimerChannel> clock(dev->CreateTimerChannel());
  clock->Play();
  uint64_t start = platform::dsound::SdlFramesMixed();
  tone->Play(0, 0, 0);
  // The tone plays to its end through the callback: the cursors follow the
  // frames the device consumed, within the block SDL holds.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(8);
  platform::dsound::DWORD play = 0, write = 0;
  uint64_t mixed = 0;
  for (;;) {
    uint64_t before = platform::dsound::SdlFramesMixed();
    tone->GetCurrentPosition(&play, &write);
    uint64_t after = platform::dsound::SdlFramesMixed();
    mixed = after - start;
    if (before == after && write != 0 && mixed < 88200) {
      EXPECT_LE(write / 4, mixed);
      EXPECT_GE(write / 4 + 2 * platform::dsound::kMixBlockFrames, mixed);
      EXPECT_EQ(write - play, platform::dsound::kMixBlockFrames * 4);
    }
    if (mixed >= 88200 + 2 * platform::dsound::kMixBlockFrames) break;
    ASSERT_LT(std::chrono::steady_clock::now(), deadline);
    std::this_thread::sleep_for(std::chrono::milliseconds(20));
  }
  tone->GetCurrentPosition(&play, &write);
  EXPECT_EQ(write, 0u);  // stopped at its end
  // The clock moved off 0 once the silent buffer's cursor did.
  EXPECT_GT(clock->GetTime(), 0);
  tone->Release();
}

}  // namespace
}  // namespace zel::test
