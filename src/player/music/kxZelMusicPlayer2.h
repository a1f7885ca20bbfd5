#pragma once
// The music player thread and the show clock. The thread turns the music
// plan into play items for everything that starts within the next 5000 ms of
// show time, advances them every 5 ms and starts the channels that became due
// together; its loader thread opens and frees the channels. The clock follows
// the audio device while the show runs and holds still otherwise; it never
// passes the limit the engine sets (the next barrier, the end of the show).
// Times are milliseconds.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "player/engine/kxZelThreads.h"
#include "player/music/kxZelMusicLoader2.h"
#include "player/music/kxZelMusicSource2.h"

namespace zel::media {
class TMusicPlayer;
}

namespace zel::player {
class TFileAccessor;
class TZelSource;
}  // namespace zel::player

namespace zel::player::music {

class TPlayComment;
class TPlaySequence;
class TZelMusicPlayer;

// Inbox events of the player besides evChannelReceived.
enum : int32_t {
  evRun = 10,
  evPause = 11,
  evSetTime = 12,
};

// The data of event 12; a negative value keeps the current one.
class TTimeData : public base::TObj {
 public:
  TTimeData(double position, double limit) : Position(position), Limit(limit) {}
  double Position;
  double Limit;
};

// ---- play items ----

class TPlayItem : public base::TObj {
 public:
  // The player must be given (assertion); the item joins its items.
  explicit TPlayItem(TZelMusicPlayer* player);
  // Stop (true), then leaves the player's items.
  void Dispose() override;

  virtual void Stop(bool force);
  virtual void ChannelReceived(TZelChannel* channel) = 0;
  virtual void Tick(bool running, double time) = 0;

  TZelMusicPlayer* Player() const { return FPlayer; }
  int32_t Serial() const { return FSerial; }
  bool Ready() const { return FReady; }
  bool Stopped() const { return FStopped; }

 protected:
  TZelMusicPlayer* FPlayer;
  int32_t FSerial;
  bool FReady = false;
  bool FStopped = false;
};

// One slide's sound comment.
class TPlayComment : public TPlayItem {
 public:
  TPlayComment(TZelMusicPlayer* player, bool stopWhenPaused);
  void Dispose() override;

  void Open(const std::u16string& name, int32_t filePosition, double start, double end);
  void Stop(bool force) override;
  void ChannelReceived(TZelChannel* channel) override;
  // Plays from its start while the show runs, stops while paused, and ends
  // 10 ms before its end.
  void Tick(bool running, double time) override;

  TZelChannel* Channel() const { return FChannel.get(); }

 private:
  base::TRef<TZelChannel> FChannel;
  bool FStopWhenPaused;
};

// A playlist along a time line: the main music or a slide's personal music.
class TPlaySequence : public TPlayItem {
 public:
  // How far ahead entries are preloaded.
  static constexpr double PreloadMs = 5000;
  // Passes of a repeating random playlist.
  static constexpr int32_t ShufflePasses = 7;
  // Channels a sequence holds at most; entries past them wait for a later
  // step. Only a show of entries far shorter than a second comes near it.
  static constexpr int32_t MaxChannels = 32;

  // A random playlist is played from a shuffled copy of it; the given list
  // must outlive the sequence otherwise.
  TPlaySequence(TZelMusicPlayer* player, TPlayList* playlist, bool synchronised, bool random);
  void Dispose() override;

  // Ignored when stopped already, or when free running and not forced.
  void Stop(bool force) override;
  void ChannelReceived(TZelChannel* channel) override;
  void Tick(bool running, double time) override;
  // At the sequence time: preloads what starts within PreloadMs, starts what
  // is due, releases what ended.
  void Update(double sequenceTime);
  void UpdateAt(double showTime) { Update(showTime - StartTime + StartOffset); }

  // The show time at which the sequence begins and the sequence time then.
  double StartTime = 0;
  double StartOffset = 0;

  bool Started() const { return FStarted; }
  bool FreeRunning() const { return FFreeRunning; }
  TPlayList* PlayList() const { return FPlayList; }
  const std::vector<base::TRef<TZelChannel>>& Channels() const { return FChannels; }

 private:
  void AddChannel(const TMusicItemInfo& entry, double offset);
  bool AllReceived() const;
  void MarkStarted();
  void ReleaseChannels(bool log);

  std::vector<base::TRef<TZelChannel>> FChannels;
  TPlayList* FPlayList;
  bool FOwnsPlayList = false;
  int32_t FNextEntry = 0;
  bool FStarted = false;
  bool FFreeRunning;
  double FStartDeviceTime = 0;
};

// ---- the player ----

// The slide index the music player's walk over the show's time line gives:
// a time on a boundary belongs to the later slide, times before 0 (and NaN)
// give -1, later repetitions of the show give indexes past the slide count.
// Reached by jumping whole repetitions, so any time costs about the same.
int32_t MusicSlideIndexAt(const TZelSource& source, double time);

class TZelMusicPlayer : public engine::TZelThread {
 public:
  static constexpr double NoLimit = 2147483647;
  // How far ahead play items are scheduled.
  static constexpr double ScheduleMs = 5000;
  // Items the player holds at most: a show whose slides or repetitions are
  // far shorter than a second would otherwise ask for thousands per step.
  static constexpr int32_t MaxPlayItems = 64;

  // The source must be given (assertion "No ZelSource for ZelMusicPlayer").
  // Builds the plan and the loader, takes a device from the music-player
  // factory (kept only when ready) and positions at 0, not running.
  TZelMusicPlayer(TZelSource* source, bool ownsSource);
  // Stop (exceptions swallowed), the thread's disposal, then what it owns.
  void Dispose() override;

  // The loader's thread, then the player's.
  bool Start() override;
  // Both threads end, the items and then the device are freed.
  void Stop() override;

  // ---- the clock, callable from any thread ----
  double GetDeviceTime();
  double GetTime();
  // Event 10 or 11 when the flag differs from the state last asked for.
  void SetPlaying(bool flag);
  // A position >= 0 restarts the plan there (not running); a limit >= 0
  // becomes the clock's ceiling; negative values keep the current ones.
  // Returns once the player has done it, or at once when its thread has
  // ended or never started (Ready then stays false).
  void SetTime(double position, double limit);
  void SetLimit(double limit) { SetTime(-2147483647, limit); }
  float GetVolume();
  void SetVolume(float volume);
  bool Ready() const { return FReady.load(std::memory_order_acquire); }
  double RequestedLimit() const { return FRequestedLimit.load(std::memory_order_acquire); }
  double Limit() const { return FLimit.load(std::memory_order_acquire); }
  bool IsRunningClock();

  // Set by the engine when the player keeps playing a replaced show.
  std::atomic<bool> OwnsSource;

  // ---- the player thread (or a test that steps it) ----
  void ProcessEvent(base::TThreadEventList* sender, int32_t eventId, base::TObj* data, bool& handled) override;
  void MainLoop() override;
  void SetRunning(bool flag);
  void Restart(bool stopItems, double position);
  void StopAll();
  void ScheduleRange(bool first, double from, double to);
  int32_t SlideIndexAt(double time) const { return MusicSlideIndexAt(*FSource, time); }
  TSlideMusicInfo* SlideInfoAt(int64_t index, double& start) const;
  TPlayItem* ItemAt(int32_t index) const { return FItems[size_t(index)]; }
  int32_t ItemCount() const { return int32_t(FItems.size()); }
  int32_t NextSerial();
  void RequestChannel(TZelChannel* channel);
  // Posts the release and drops the caller's reference.
  void ReleaseChannel(base::TRef<TZelChannel>& channel);

  TZelSource* Source() const { return FSource; }
  TZelMusicSource* Plan() const { return FPlan.get(); }
  media::TMusicPlayer* Device() const { return FDevice.load(std::memory_order_acquire); }
  TMusicLoader* Loader() const { return FLoader.get(); }
  TChannelOperator* StartList() const { return FStartList.get(); }
  bool SyncMode() const { return FSyncMode; }
  int64_t CurrentSlideIndex() const { return FCurrentSlideIndex; }

  TPlaySequence* CurrentSequence = nullptr;
  TPlayComment* CurrentComment = nullptr;

 private:
  friend class TPlayItem;
  void AddItem(TPlayItem* item);
  void RemoveItem(TPlayItem* item);
  void FreeItems();

  TZelSource* FSource;
  base::TOwned<TFileAccessor> FAccessor;
  base::TOwned<TZelMusicSource> FPlan;
  std::atomic<media::TMusicPlayer*> FDevice{nullptr};  // owned
  base::TOwned<TMusicLoader> FLoader;
  base::TOwned<TChannelOperator> FStartList;
  std::vector<TPlayItem*> FItems;  // owned
  bool FItemsAttached = true;      // false while Stop frees them
  int64_t FCurrentSlideIndex = 0;
  std::atomic<bool> FPlayingRequested{false};
  bool FRunning = false;  // with the time base, under the lock
  base::TOwned<base::TSafeCriticalSection> FLock;
  double FTimeBase = 0;
  double FScheduledUntil = 0;
  std::atomic<bool> FReady{false};
  std::atomic<double> FLimit{NoLimit};
  bool FSyncMode = false;
  int32_t FSerialCounter = 0;
  std::atomic<double> FRequestedLimit{NoLimit};
};

}  // namespace zel::player::music
