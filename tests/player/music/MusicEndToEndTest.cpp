// A show's music end to end on the virtual sound device: a project folder
// with tones made here, the music player driven only through the engine's
// calls, the device pumped at real-time pace and its output captured. Each
// tone is found in the capture by its frequency.
#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "base/kxUTF8.h"
#include "base/qzLog.h"
#include "platform/dsound/DSoundVirtual.h"
#include "player/music/kxZelMusicPlayer2.h"
#include "player/source/kxZelLoader2.h"
#include "support/AudioWriter.h"
#include "support/TempFolder.h"

#if defined(__SANITIZE_THREAD__)
#define ZEL_TSAN 1
#elif defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define ZEL_TSAN 1
#endif
#endif

namespace zel::player::music {
namespace {

#ifdef ZEL_TSAN
// Under the thread sanitizer nothing keeps real time: order and content only.
constexpr bool kTimed = false;
#else
constexpr bool kTimed = true;
#endif

constexpr double kRate = 44100;
constexpr double kAmplitude = 0.35;
constexpr double kToleranceMs = 30;
// A stop reaches the device's ring only behind its rewrite margin (25 ms after
// the write cursor); its fade then starts.
constexpr double kRewriteMarginMs = 25;
// Tones: a.wav plays kA1 then kA2; b, c and p one each.
constexpr double kA1 = 500, kA2 = 800, kB = 1200, kC = 1800, kP = 2600;

std::string Tones(std::initializer_list<std::pair<double, int>> parts) {
  std::vector<int16_t> samples;
  for (auto [hz, ms] : parts) {
    auto tone = test::Tone(44100, 2, uint32_t(ms * 44.1), hz, kAmplitude);
    samples.insert(samples.end(), tone.begin(), tone.end());
  }
  test::TBytes wav = test::PcmWav(44100, 2, 16, test::Pcm16Bytes(samples));
  return std::string(wav.begin(), wav.end());
}

// Slides 0..1200, 1200..1800 (a comment of 400) and 1800..2400 (a personal
// playlist of 400); the main track: a for 1000, b for 1000 cross-faded in
// over its first 300 (b from 700 to 1700).
std::string Project(bool sync) {
  return std::string("\xEF\xBB\xBF") +
         "[Main]\nopt_slidescount=3\nopt_synchpos1=1200\nopt_synchpos2=1800\nopt_synchpos3=2400\nopt_fx_enable=0\n" +
         (sync ? "opt_syncmode=1\n" : "") +
         "object Music:Music\n object T:TMusicTrack\n"
         "  object A:TMusicItem\n   FileName=a.wav\n   Duration=1000\n  end\n"
         "  object B:TMusicItem\n   FileName=b.wav\n   Duration=1000\n   CrossMode=0\n   Cross=300\n  end\n"
         " end\nend\n"
         "[Slide1]\n"
         "[Slide2]\nobject Music:Music\n object S:TSoundComment\n  FileName=c.wav\n  Duration=400\n end\nend\n"
         "[Slide3]\nUsePersonal=1\nMusicAction=2\nobject Music:Music\n object T:TMusicTrack\n"
         "  object P:TMusicItem\n   FileName=p.wav\n   Duration=400\n  end\n end\nend\n";
}

struct TLiveShow {
  test::TempFolder Folder;
  platform::dsound::TVirtualAudioDevice Device{false};
  base::TOwned<TZelShowLocator> Show;
  base::TOwned<TZelMusicPlayer> Player;
  std::chrono::steady_clock::time_point Start = std::chrono::steady_clock::now();
  uint64_t Pumped = 0;
  struct TMark {
    double Frame;  // real time in frames: what has gone out by then
    double Time;
  };
  std::vector<TMark> Marks;  // the show clock as the frames went out

  explicit TLiveShow(bool sync) {
    Folder.Write("a.wav", Tones({{kA1, 500}, {kA2, 500}}));
    Folder.Write("b.wav", Tones({{kB, 1000}}));
    Folder.Write("c.wav", Tones({{kC, 1000}}));
    Folder.Write("p.wav", Tones({{kP, 1000}}));
    Folder.Write("show.zel", Project(sync));
    Show = OpenProjectFile(Folder.Wide("show.zel"));
    Player = base::MakeOwned<TZelMusicPlayer>(Show->GetSource(), false);
    Player->Start();
  }
  ~TLiveShow() {
    Player.reset();
    Show.reset();
  }

  double ElapsedMs() const {
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - Start).count();
  }
  // Mixes what real time asks for since the start, in pieces of 10 ms, then
  // reads the clock beside the real time (the frames pumped follow it, also
  // when this thread was held up between the two).
  void Pump() {
    const auto due = uint64_t(ElapsedMs() * kRate / 1000);
    while (Pumped < due) {
      const auto n = uint32_t(std::min<uint64_t>(441, due - Pumped));
      Device.Pump(n);
      Pumped += n;
    }
    const double time = Player->GetTime();
    Marks.push_back({ElapsedMs() * kRate / 1000, time});
  }
  bool PumpUntil(const std::function<bool()>& done, double maxMs = 20000) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(maxMs);
    while (std::chrono::steady_clock::now() < until) {
      Pump();
      if (done()) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return false;
  }
  void PumpFor(double ms) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::duration<double, std::milli>(ms);
    PumpUntil([&] { return std::chrono::steady_clock::now() >= until; }, ms + 1000);
  }
  // Positions as the engine does while inactive, and waits for the music.
  void Position(double time, double limit) {
    Player->SetTime(time, limit);
    ASSERT_TRUE(PumpUntil([&] { return Player->Ready(); }));
  }
  // The frame at which the clock showed the time, from the mark on: between
  // two marks in proportion; where the clock held at the time (not yet
  // running), the last frame it held there.
  double FrameAt(double time, size_t fromMark) const {
    const TMark* low = nullptr;
    for (size_t i = fromMark; i < Marks.size(); ++i) {
      const TMark& m = Marks[i];
      if (m.Time <= time) {
        low = &m;
        continue;
      }
      if (low == nullptr) return m.Frame;
      if (low->Time == time) return low->Frame;
      return low->Frame + (time - low->Time) / (m.Time - low->Time) * (m.Frame - low->Frame);
    }
    return low != nullptr ? low->Frame : -1;
  }
};

// The level of a frequency in the left channel around a frame (10 ms, Hann).
double Level(const std::vector<int16_t>& s, double centre, double hz) {
  constexpr int n = 441;
  const int64_t first = int64_t(centre) - n / 2;
  double re = 0, im = 0, weights = 0;
  for (int k = 0; k < n; ++k) {
    const int64_t f = first + k;
    const double w = 0.5 - 0.5 * std::cos(2 * M_PI * k / (n - 1));
    weights += w;
    if (f < 0 || size_t(2 * f) >= s.size()) continue;
    const double x = s[size_t(2 * f)] / 32767.0;
    re += w * x * std::cos(2 * M_PI * hz * double(f) / kRate);
    im += w * x * std::sin(2 * M_PI * hz * double(f) / kRate);
  }
  return 2 * std::sqrt(re * re + im * im) / weights;
}

// The first frame from `from` at which the tone reaches half its level, or
// -1; with `ending`, the first frame after that at which it falls below.
double Edge(const std::vector<int16_t>& s, double hz, double from, double to, bool ending) {
  bool on = false;
  for (double f = std::max(0.0, from); f < to; f += 44) {
    const bool loud = Level(s, f, hz) >= kAmplitude / 2;
    if (!ending && loud) return f;
    if (ending && loud) on = true;
    if (ending && on && !loud) return f;
  }
  return -1;
}

double Ms(double frames) { return frames * 1000 / kRate; }

// The checks of times. Real-time pacing on a busy machine can miss them
// once, so they are gathered and a scenario is run again while they fail;
// what the sound is and its order are checked on every run. Under the thread
// sanitizer only their presence counts.
struct TTimes {
  std::vector<std::string> Missed;
  void At(double frame, double expected, const char* what) {
    EXPECT_GE(frame, 0) << what;
    EXPECT_GE(expected, 0) << what;
    Near(Ms(frame), Ms(expected), kToleranceMs, what);
  }
  void Near(double value, double expected, double tolerance, const std::string& what) {
    if (kTimed && !(std::fabs(value - expected) <= tolerance))
      Missed.push_back(what + ": " + std::to_string(value) + " for " + std::to_string(expected));
  }
};

void RunTimed(const std::function<void(TTimes&)>& scenario) {
  TTimes last;
  for (int attempt = 0; attempt < 3; ++attempt) {
    last = TTimes();
    scenario(last);
    if (last.Missed.empty() || ::testing::Test::HasFailure()) return;
  }
  for (const std::string& miss : last.Missed) ADD_FAILURE() << miss;
}

TEST(MusicEndToEnd, ThreadsSynchronisedMusic) {
  RunTimed([](TTimes& times) {
    TLiveShow live(true);
    live.Position(0, 2400);
    const size_t mark = live.Marks.size();
    live.Player->SetPlaying(true);
    ASSERT_TRUE(live.PumpUntil([&] { return live.Player->GetTime() >= 1400; }));
    const double pausedAt = live.ElapsedMs() * kRate / 1000;
    live.Player->SetPlaying(false);
    live.PumpFor(50);
    const double held = live.Player->GetTime();
    times.Near(held, 1400, kToleranceMs, "the time held at the pause");
    live.PumpFor(200);
    EXPECT_EQ(live.Player->GetTime(), held);

    // A seek: the track again from 300 ms into it.
    live.Position(300, 1750);
    const size_t resumed = live.Marks.size();
    live.Player->SetPlaying(true);
    ASSERT_TRUE(live.PumpUntil([&] { return live.Player->GetTime() >= 1750; }));
    const double limitAt = double(live.Pumped);
    live.PumpFor(150);
    EXPECT_EQ(live.Player->GetTime(), 1750);  // held at the limit while the device goes on

    const std::vector<int16_t> s = live.Device.Captured();
    auto at = [&](double t) { return live.FrameAt(t, mark); };
    // a's first tone from 0, its second from 500; c from the second slide's start.
    times.At(Edge(s, kA1, at(0) - 4410, pausedAt, false), at(0), "a starts");
    times.At(Edge(s, kA1, at(0), pausedAt, true), at(500), "a's first tone ends");
    times.At(Edge(s, kA2, at(0), pausedAt, false), at(500), "a's second tone starts");
    times.At(Edge(s, kC, at(0), pausedAt, false), at(1200), "the comment starts");
    // The cross-fade: a falls from 700 to 1000 as b rises.
    struct Point {
      double Time, A, B;
    } envelope[] = {{650, 1, 0}, {775, 0.75, 0.25}, {850, 0.5, 0.5}, {925, 0.25, 0.75}, {1100, 0, 1}};
    std::vector<double> a, b;
    for (const Point& p : envelope) {
      a.push_back(Level(s, at(p.Time), kA2) / kAmplitude);
      b.push_back(Level(s, at(p.Time), kB) / kAmplitude);
      times.Near(a.back(), p.A, 0.15, "a's envelope at " + std::to_string(p.Time));
      times.Near(b.back(), p.B, 0.15, "b's envelope at " + std::to_string(p.Time));
    }
    EXPECT_GT(a.front(), 0.8);
    EXPECT_LT(a.back(), 0.2);
    EXPECT_LT(b.front(), 0.2);
    EXPECT_GT(b.back(), 0.8);
    // Paused: both sounds stop within the tolerance behind the device's margin.
    const double margin = kRewriteMarginMs * kRate / 1000;
    times.At(Edge(s, kB, pausedAt - 4410, pausedAt + 44100, true), pausedAt + margin, "b stops at the pause");
    times.At(Edge(s, kC, pausedAt - 4410, pausedAt + 44100, true), pausedAt + margin, "the comment stops at the pause");
    const double quiet = pausedAt + margin + 150 * kRate / 1000;
    for (double hz : {kA2, kB, kC})
      for (double f = quiet; f < quiet + 4410; f += 441) EXPECT_LT(Level(s, f, hz), 0.02) << hz << " at " << f;

    auto again = [&](double t) { return live.FrameAt(t, resumed); };
    times.At(Edge(s, kA1, again(300) - 4410, limitAt, false), again(300), "a starts again");
    // 200 ms later: the file position was 300.
    times.At(Edge(s, kA2, again(300), limitAt, false), again(500), "a's second tone starts again");
    times.At(Edge(s, kC, again(300), limitAt, false), again(1200), "the comment starts again");
    times.At(Edge(s, kC, again(1200), limitAt, true), again(1590), "the comment ends 10 ms early");
    times.At(Edge(s, kB, again(1000), double(live.Pumped), true), again(1700), "b ends with the track");
    // The clock follows the frames that went out.
    for (size_t i = resumed; i < live.Marks.size(); ++i) {
      const auto& m = live.Marks[i];
      if (m.Time <= 300 || m.Time >= 1750) continue;
      times.Near(m.Time - 300, Ms(m.Frame - again(300)), kToleranceMs, "the clock at " + std::to_string(m.Time));
    }
  });
}

TEST(MusicEndToEnd, ThreadsFreeRunningMusic) {
  RunTimed([](TTimes& times) {
    TLiveShow live(false);
    live.Position(0, 3.4e38);
    const size_t mark = live.Marks.size();
    live.Player->SetPlaying(true);
    ASSERT_TRUE(live.PumpUntil([&] { return live.Player->GetTime() >= 600; }));
    const double pausedAt = live.ElapsedMs() * kRate / 1000;
    live.Player->SetPlaying(false);
    live.PumpFor(50);
    const double held = live.Player->GetTime();
    live.PumpFor(300);
    EXPECT_EQ(live.Player->GetTime(), held);
    const size_t resumed = live.Marks.size();
    live.Player->SetPlaying(true);
    ASSERT_TRUE(live.PumpUntil([&] { return live.Player->GetTime() >= 2250; }));
    live.PumpFor(150);
    const double endAt = double(live.Pumped);

    const std::vector<int16_t> s = live.Device.Captured();
    auto at = [&](double t) { return live.FrameAt(t, mark); };
    times.At(Edge(s, kA1, at(0) - 4410, pausedAt, false), at(0), "a starts");
    times.At(Edge(s, kA2, at(0), pausedAt, false), at(500), "a's second tone starts");
    // The music goes on while the show is paused: its own time runs through
    // the cross-fade.
    EXPECT_GT(Level(s, pausedAt + 0.1 * kRate, kA2), kAmplitude * 0.7);
    EXPECT_GT(Level(s, pausedAt + 0.35 * kRate, kB), kAmplitude * 0.6);
    // The comment and the personal playlist follow the show's clock.
    auto again = [&](double t) { return live.FrameAt(t, resumed); };
    times.At(Edge(s, kC, again(held), endAt, false), again(1200), "the comment starts");
    times.At(Edge(s, kP, again(held), endAt, false), again(1800), "the personal music starts");
    times.At(Edge(s, kP, again(1800), endAt, true), again(2200), "the personal music ends");
    EXPECT_LT(Level(s, again(1900), kB), 0.02);  // the main music ended long before
  });
}

}  // namespace
}  // namespace zel::player::music
