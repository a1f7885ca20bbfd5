#pragma once
// The audio engine's front: the music player owns the output device and the
// audio clock, knows how to open the show's files, and makes named channels.
// A channel stands for one source (a file, or a composite description) and
// plays it through playing instances, the newest of which is current while
// older ones fade out.
#include <atomic>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "media/MediaInfoExtractor3.h"
#include "media/MusicTypes.h"

namespace zel::media {

class TChannel;
class TMusicChannel;
class TTimerChannel;
class TWaveOutDevice;

class TMusicPlayer : public base::TObj {
 public:
  virtual bool IsReady() = 0;
  virtual float GetVolume() { return FVolume; }
  virtual void SetVolume(float volume) { FVolume = volume; }
  virtual void SetCloseStreamProc(TCloseStreamProc proc) = 0;
  virtual void SetOpenStreamProc(TOpenStreamProc proc) = 0;
  virtual TOpenStreamProc GetOpenStreamProc() = 0;
  virtual TCloseStreamProc GetCloseStreamProc() = 0;
  virtual double GetTime() = 0;
  // Start in ms, or -1 for none. None when the source cannot play.
  virtual TChannel* AddChannel(const std::u16string& name, int32_t start) = 0;

 protected:
  float FVolume = 1.0f;
};

class TChannel : public base::TObj {
 public:
  // Called on the channel killer's thread, inside the channel's lock, when an
  // instance that reached the end of its source is retired.
  std::function<void(TChannel* channel)> OnEnd;

  virtual TMusicPlayer* GetPlayer() = 0;
  virtual std::u16string GetName() = 0;
  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  // The source's duration in ms.
  virtual int32_t GetFormat() = 0;
  virtual int32_t GetPosition() = 0;
  virtual void SetPosition(int32_t ms) = 0;
  virtual float GetMasterVolume() { return FMasterVolume.load(std::memory_order_relaxed); }
  // The effective level is channel volume x master volume.
  virtual void SetMasterVolume(float volume) {
    FMasterVolume.store(volume, std::memory_order_relaxed);
    SetVolume(GetVolume());
  }
  virtual bool Play(int32_t fadeInMs) = 0;
  virtual bool Stop(int32_t fadeOutMs) = 0;
  virtual bool IsPlaying() = 0;

 protected:
  std::atomic<float> FMasterVolume{1.0f};
};

class TMusicPlayerClass : public TMusicPlayer {
 public:
  // The device comes from WaveOutDeviceFactory.
  TMusicPlayerClass();
  void Dispose() override;

  bool IsReady() override;
  float GetVolume() override;
  void SetVolume(float volume) override;
  void SetCloseStreamProc(TCloseStreamProc proc) override;
  void SetOpenStreamProc(TOpenStreamProc proc) override;
  TOpenStreamProc GetOpenStreamProc() override;
  TCloseStreamProc GetCloseStreamProc() override;
  // Makes and starts the clock on first use; 0 without one.
  double GetTime() override;
  TChannel* AddChannel(const std::u16string& name, int32_t start) override;

  // Called by a channel's disposal.
  void RemoveChannel(TChannel* channel);
  TTimerChannel* GetTimerChannel();
  TWaveOutDevice* Device() const { return FDevice.get(); }
  int32_t ChannelCount();

 private:
  std::vector<TChannel*> FChannels;
  base::TOwned<base::TSafeCriticalSection> FListLock;
  std::atomic<float> FMasterVolume{1.0f};
  base::TOwned<TWaveOutDevice> FDevice;
  base::TOwned<TTimerChannel> FClock;
  std::mutex FClockLock;
  std::mutex FProcLock;
  TOpenStreamProc FOpen;
  TCloseStreamProc FClose;
};

class TCustomChannel : public TChannel {
 public:
  // Reads the source's format once: a composite description through the
  // format hook, anything else by opening it through the gate.
  TCustomChannel(TMusicPlayerClass* player, const std::u16string& name, const TOpenStreamProc& open,
                 const TCloseStreamProc& close);
  void Dispose() override;

  TMusicPlayer* GetPlayer() override { return FPlayer.load(std::memory_order_acquire); }
  std::u16string GetName() override { return FName; }
  int32_t GetFormat() override { return int32_t(FRecord.Duration); }

  bool Playable() const { return FPlayable; }
  const TAudioFormatRecord& Record() const { return FRecord; }
  // The player forgets the channel, or the channel its player.
  void ClearPlayer() { FPlayer.store(nullptr, std::memory_order_release); }

 protected:
  bool FPlayable = false;
  TAudioFormatRecord FRecord;
  base::TOwned<base::TSafeCriticalSection> FLock;
  std::atomic<TMusicPlayerClass*> FPlayer;
  std::u16string FName;
};

class TChannelMusic : public TCustomChannel {
 public:
  TChannelMusic(TMusicPlayerClass* player, const std::u16string& name, const TOpenStreamProc& open,
                const TCloseStreamProc& close);
  // Stops what plays with 10 ms fades and waits until the killer has retired
  // every instance (past 3 s the assertion is reported once; it keeps waiting).
  void Dispose() override;

  float GetVolume() override;
  void SetVolume(float volume) override;
  int32_t GetPosition() override;
  // A seek while playing is a 10 ms cross-fade.
  void SetPosition(int32_t ms) override;
  bool Play(int32_t fadeInMs) override;
  bool Stop(int32_t fadeOutMs) override;
  bool IsPlaying() override;

  // The channel killer's call, on its thread.
  void InstanceFinished(TMusicChannel* instance);

  int32_t InstanceCount();
  // The current (last) instance, none without one. Under the channel's lock.
  TMusicChannel* Current() const { return FInstances.empty() ? nullptr : FInstances.back(); }
  void Lock() { FLock->Enter(); }
  void Unlock() { FLock->Leave(); }

  // How long Dispose waits before it reports (ms).
  static constexpr int32_t kDisposeReportMs = 3000;

 private:
  TMusicChannel* OpenInstance();
  float Level();

  std::vector<TMusicChannel*> FInstances;  // owned
  uint32_t FSavedPosition = 0;
  std::atomic<float> FVolume{1.0f};
  base::TOwned<base::TEvent> FRetired;
};

// The creator the show's music reads; set outright by MusicClassesInit. A
// player exists only when a clock can be made: otherwise none.
using TMusicPlayerFactory = TMusicPlayer* (*)();
extern TMusicPlayerFactory MusicPlayerFactory;
TMusicPlayer* CreateMusicPlayer();

void MusicClassesInit();

}  // namespace zel::media
