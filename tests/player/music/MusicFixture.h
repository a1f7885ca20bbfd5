#pragma once
// Pieces of the show-music tests: shows written as ini text, their files in
// memory, a fake audio device whose clock the test sets and which records
// what the player asks of it, and a rig that steps the music player and its
// loader on the test's own thread.
#include <gtest/gtest.h>

#include <atomic>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxUTF8.h"
#include "base/qzLog.h"
#include "base/qzTypes.h"
#include "media/CompositeDecoder.h"
#include "media/MusicClasses.h"
#include "player/music/kxZelMusicPlayer2.h"
#include "player/source/ProjectFixture.h"
#include "player/source/ShowSourceFixture.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"
#include "support/FakeClock.h"

namespace zel::test {

using TFileBytes = std::vector<uint8_t>;

// Show files in memory.
class TMemFileSource : public player::TFileSource {
 public:
  std::map<std::u16string, TFileBytes> Files;
  base::TStream* OpenFile(const std::u16string& name) override {
    auto found = Files.find(name);
    if (found == Files.end()) return nullptr;
    auto* stream = new base::TMemoryStream();
    if (!found->second.empty())
      stream->WriteBuffer(found->second.data(), int32_t(found->second.size()), int32_t(found->second.size()));
    stream->SetPosition(0);
    return stream;
  }
};

// Every line of the global log while it lives; any thread may write.
class TMusicLog {
 public:
  TMusicLog() {
    auto* log = new base::TLog();
    log->SetSink([this](const std::u16string& line) {
      std::lock_guard<std::mutex> guard(FLock);
      FLines.push_back(line);
    });
    base::SetLog(log);
  }
  ~TMusicLog() { base::SetLog(nullptr); }
  std::vector<std::u16string> Lines() {
    std::lock_guard<std::mutex> guard(FLock);
    return FLines;
  }
  int Count(const std::u16string& text) {
    int n = 0;
    for (const auto& line : Lines())
      if (line.find(text) != std::u16string::npos) ++n;
    return n;
  }

 private:
  std::mutex FLock;
  std::vector<std::u16string> FLines;
};

// What the fake device was asked, in order.
struct TDeviceEvent {
  std::string Kind;  // "add", "play", "stop", "free"
  std::u16string Name;
  double At = 0;       // the device's time then
  int32_t Value = 0;   // add: the start position; play, stop: the fade
};

class TFakeDevice;

class TFakeChannel : public media::TChannel {
 public:
  TFakeChannel(TFakeDevice* device, std::u16string name, int32_t duration)
      : FDevice(device), FName(std::move(name)), FDuration(duration) {}
  void Dispose() override;
  media::TMusicPlayer* GetPlayer() override;
  std::u16string GetName() override { return FName; }
  float GetVolume() override { return 1; }
  void SetVolume(float) override {}
  int32_t GetFormat() override { return FDuration; }
  int32_t GetPosition() override { return 0; }
  void SetPosition(int32_t) override {}
  bool Play(int32_t fade) override;
  bool Stop(int32_t fade) override;
  bool IsPlaying() override { return FPlaying; }

 private:
  TFakeDevice* FDevice;
  std::u16string FName;
  int32_t FDuration;
  bool FPlaying = false;
};

class TFakeDevice : public media::TMusicPlayer {
 public:
  std::atomic<double> Time{0};
  bool DeviceReady = true;
  // Durations of the files by name; others last a minute.
  std::map<std::u16string, int32_t> Durations;

  bool IsReady() override { return DeviceReady; }
  void SetCloseStreamProc(media::TCloseStreamProc proc) override { FClose = std::move(proc); }
  void SetOpenStreamProc(media::TOpenStreamProc proc) override { FOpen = std::move(proc); }
  media::TOpenStreamProc GetOpenStreamProc() override { return FOpen; }
  media::TCloseStreamProc GetCloseStreamProc() override { return FClose; }
  double GetTime() override { return Time.load(); }

  // A composite text lasts its duration; a file must open through the opener.
  media::TChannel* AddChannel(const std::u16string& name, int32_t start) override {
    int32_t duration = 60000;
    if (name.compare(0, media::kCompositeMarkerLength, media::CompositeMarker) == 0) {
      media::TCompositeParams params;
      if (!params.LoadFromText(name)) return nullptr;
      duration = params.Duration;
    } else {
      base::TStream* stream = FOpen ? FOpen(this, name) : nullptr;
      if (stream == nullptr) return nullptr;
      FClose(this, stream);
      auto found = Durations.find(name);
      if (found != Durations.end()) duration = found->second;
    }
    Record("add", name, start);
    return new TFakeChannel(this, name, duration);
  }

  void Record(const char* kind, const std::u16string& name, int32_t value) {
    std::lock_guard<std::mutex> guard(FLock);
    FEvents.push_back({kind, name, Time.load(), value});
  }
  std::vector<TDeviceEvent> Events() {
    std::lock_guard<std::mutex> guard(FLock);
    return FEvents;
  }
  std::vector<TDeviceEvent> EventsOf(const std::string& kind) {
    std::vector<TDeviceEvent> out;
    for (const auto& e : Events())
      if (e.Kind == kind) out.push_back(e);
    return out;
  }

 private:
  std::mutex FLock;
  std::vector<TDeviceEvent> FEvents;
  media::TOpenStreamProc FOpen;
  media::TCloseStreamProc FClose;
};

inline void TFakeChannel::Dispose() {
  FDevice->Record("free", FName, 0);
  media::TChannel::Dispose();
}
inline media::TMusicPlayer* TFakeChannel::GetPlayer() { return FDevice; }
inline bool TFakeChannel::Play(int32_t fade) {
  FPlaying = true;
  FDevice->Record("play", FName, fade);
  return true;
}
inline bool TFakeChannel::Stop(int32_t fade) {
  FPlaying = false;
  FDevice->Record("stop", FName, fade);
  return true;
}

// While it lives the music-player factory gives the device (or none); the
// player owns what it is given, so the scope hands it over once.
class TDeviceScope {
 public:
  explicit TDeviceScope(TFakeDevice* device) {
    Pending() = device;
    FPrevious = media::MusicPlayerFactory;
    media::MusicPlayerFactory = [] { return static_cast<media::TMusicPlayer*>(std::exchange(Pending(), nullptr)); };
  }
  ~TDeviceScope() {
    media::MusicPlayerFactory = FPrevious;
    if (TFakeDevice* left = std::exchange(Pending(), nullptr)) base::TObj::Free(left);
  }

 private:
  static TFakeDevice*& Pending() {
    static TFakeDevice* device = nullptr;
    return device;
  }
  media::TMusicPlayerFactory FPrevious;
};

// A show of slides ending at the given times without transitions: the lines
// added to Main and to the slide sections.
inline std::string ShowText(const std::vector<int>& ends, const std::string& mainLines = "",
                            const std::vector<std::string>& slideLines = {}) {
  return SlidesText(ends, "opt_fx_enable=0\n" + mainLines, slideLines);
}

// A show source over files in memory.
struct TShow {
  base::TRef<TMemFileSource> Files = base::MakeRef<TMemFileSource>();
  base::TOwned<player::TFileAccessor> Accessor;
  base::TOwned<player::TZelSource> Source;

  explicit TShow(const std::string& text, const std::vector<std::u16string>& files = {}) {
    for (const auto& name : files) Files->Files[name] = TFileBytes{1, 2, 3};
    Accessor = base::MakeOwned<player::TFileAccessor>(Files.get());
    Source = base::MakeOwned<player::TZelSource>(Accessor.get(), true, ParseProject(text).release());
  }
};

// The player of a show on the fake device, stepped by the test: every step
// moves the device clock, runs one loader step, then one player step.
struct TStepRig {
  FakeClock Clock{1000};
  TFakeDevice* Device = new TFakeDevice();  // owned by the player
  TShow Show;
  base::TOwned<player::music::TZelMusicPlayer> Player;

  explicit TStepRig(const std::string& text, const std::vector<std::u16string>& files = {},
                    const std::map<std::u16string, int32_t>& durations = {})
      : Show(text, files) {
    Device->Durations = durations;
    TDeviceScope scope(Device);
    Player = base::MakeOwned<player::music::TZelMusicPlayer>(Show.Source.get(), false);
  }
  ~TStepRig() { Player.reset(); }

  void Step(double deviceMs = 5) {
    Device->Time = Device->Time.load() + deviceMs;
    Player->Loader()->MainLoop();
    Player->MainLoop();
  }
  // Steps of 5 ms until the show time reaches t (running), or n steps.
  void RunTo(double t) {
    for (int guard = 0; guard < 200000 && Player->GetTime() < t; ++guard) Step();
  }
  void Steps(int n) {
    for (int i = 0; i < n; ++i) Step();
  }
  // Event 12 as the engine's SetTime would send it, handled on this thread.
  void SetTime(double position, double limit = -1) {
    player::music::TTimeData data(position, limit);
    bool handled = false;
    Player->ProcessEvent(Player->Inbox(), player::music::evSetTime, &data, handled);
  }
  void SetRunning(bool running) { Player->SetRunning(running); }
};

}  // namespace zel::test
