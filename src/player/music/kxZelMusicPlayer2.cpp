/*
 * Keeps the sounds of a show in step with a clock. MainLoop handles the inbox, schedules items for
 * the coming time window, ticks each item, starts the channels that became due and frees the items
 * that stopped. Items ask the loader for channels, get them back through ProcessEvent by serial
 * number, and use the start list to be heard. FLock guards the clock fields and the calls for time
 * and volume, while the item list has no lock and belongs to the player thread once it runs. Stop
 * therefore halts both threads before it frees the items and the device.
 */
#include "player/music/kxZelMusicPlayer2.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "base/SysLock.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"
#include "media/MusicClasses.h"
#include "player/source/kxZelFileAccessor2.h"
#include "player/source/kxZelSource2.h"

namespace zel::player::music {

using namespace base;

namespace {

void Log(const std::u16string& line) { GetLog().WriteLine(line); }

std::u16string Num(double value) { return FloatToStrW(value); }

std::u16string Elapsed(uint32_t startTick) { return IntToStrW(int32_t(GetTickMs() - startTick)); }

bool TookOver1Ms(uint32_t startTick) { return GetTickMs() - startTick > 1; }

// A time or count as a 64-bit integer toward zero, NaN as 0, far values held.
int64_t TruncSat(double value) {
  // The range checks come before the cast, because converting NaN or an out-of-range double to an
  // integer is undefined.
  if (std::isnan(value)) return 0;
  value = std::trunc(value);
  if (value <= -9.0e18) return int64_t(-9000000000000000000);
  if (value >= 9.0e18) return int64_t(9000000000000000000);
  return int64_t(value);
}

int32_t Clamp32(int64_t value) {
  return int32_t(std::clamp<int64_t>(value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()));
}

}  // namespace

// ---- play items ----

TPlayItem::TPlayItem(TZelMusicPlayer* player) : FPlayer(player) {
  Assert(player != nullptr);
  FSerial = player->NextSerial();
  // Puts the item on the player's list, which owns it from here: MainLoop frees it once it is
  // stopped, FreeItems frees the rest.
  player->AddItem(this);
}

void TPlayItem::Dispose() {
  Stop(true);
  if (FPlayer->FItemsAttached) FPlayer->RemoveItem(this);
  TObj::Dispose();
}

// Only a mark: the item stays on the list until MainLoop frees the stopped ones at the end of its
// step.
void TPlayItem::Stop(bool) { FStopped = true; }

// ---- sound comments ----

TPlayComment::TPlayComment(TZelMusicPlayer* player, bool stopWhenPaused)
    : TPlayItem(player), FStopWhenPaused(stopWhenPaused) {}

void TPlayComment::Dispose() {
  if (FPlayer->CurrentComment == this) {
    FPlayer->CurrentComment = nullptr;
    Log(u"Clear CurComment !!!!!!!!!!!");
  } else {
    Log(u"Dispose noncurrent channel !!!!!!!!!!!");
  }
  TPlayItem::Dispose();
}

void TPlayComment::Open(const std::u16string& name, int32_t filePosition, double start, double end) {
  Assert(!FChannel);
  FChannel = MakeRef<TZelChannel>(FPlayer->StartList());
  FChannel->OwnerSerial.store(FSerial);
  FChannel->Name = name;
  FChannel->FilePosition = filePosition;
  FChannel->Start = start;
  FChannel->End = end;
  FPlayer->RequestChannel(FChannel.get());
}

void TPlayComment::ChannelReceived(TZelChannel* channel) {
  Assert(channel != nullptr && channel == FChannel.get());
  channel->Received = true;
  FReady = true;
}

void TPlayComment::Tick(bool running, double time) {
  if (FStopped || !FReady) return;
  Assert(bool(FChannel));
  // End is read from the channel on each tick because the loader may have shortened it to the
  // source's length. Written as a negation, the test also stops the item for a NaN time.
  if (!(time < FChannel->End - 10)) {
    Stop(false);  // 10 ms early
  } else if (FChannel->Playing) {
    // Only the channel stops here. The item does not, so it joins the start list again when the
    // clock runs.
    if (!running && FStopWhenPaused) FChannel->StopPlaying();
  } else if (running && time >= FChannel->Start) {
    FChannel->RequestPlay();
    FPlayer->CurrentComment = this;
  }
}

void TPlayComment::Stop(bool force) {
  TPlayItem::Stop(force);
  if (!FChannel) return;
  if (FChannel->Playing)
    FChannel->StopPlaying();
  else
    FChannel->OwnerSerial.store(-1);  // never to be opened
  FPlayer->ReleaseChannel(FChannel);
}

// ---- sequences ----

TPlaySequence::TPlaySequence(TZelMusicPlayer* player, TPlayList* playlist, bool synchronised, bool random)
    : TPlayItem(player), FPlayList(playlist), FFreeRunning(!synchronised) {
  Assert(playlist != nullptr);
  if (random) {
    // The plan's list is shared with other sequences, so the shuffled order goes into a copy that
    // this sequence owns and frees in Dispose.
    auto shuffled = MakeOwned<TPlayList>(playlist->Repeat);
    shuffled->FillShuffled(*playlist, playlist->Repeat ? ShufflePasses : 1);
    FPlayList = shuffled.release();
    FOwnsPlayList = true;
  }
  FReady = FPlayList->Count() == 0;
}

void TPlaySequence::Dispose() {
  Stop(true);
  if (FPlayer->CurrentSequence == this) {
    FPlayer->CurrentSequence = nullptr;
    Log(u"Clear CurSequence");
  }
  TPlayItem::Dispose();
  FChannels.clear();
  if (FOwnsPlayList) TObj::Free(std::exchange(FPlayList, nullptr));
  Log(u"TPlaySequence.Disposed");
}

bool TPlaySequence::AllReceived() const {
  return std::all_of(FChannels.begin(), FChannels.end(), [](const auto& c) { return c->Received; });
}

void TPlaySequence::MarkStarted() {
  FStarted = true;
  // A free-running sequence counts from this device time, which goes on while the show's clock is
  // held.
  if (FFreeRunning) FStartDeviceTime = FPlayer->GetDeviceTime();
}

void TPlaySequence::AddChannel(const TMusicItemInfo& entry, double offset) {
  if (offset > entry.Length) return;
  auto channel = MakeRef<TZelChannel>(FPlayer->StartList());
  channel->OwnerSerial.store(FSerial);
  channel->Name = entry.Name;
  // Joining 300 ms into an entry with Start 1000, Length 5000 and FileOffset 200 gives
  // FilePosition 500, Start 1300 and an unchanged End of 6000.
  channel->FilePosition = Clamp32(TruncSat(offset + entry.FileOffset));
  channel->Start = entry.Start + offset;
  channel->End = entry.Start + entry.Length;
  FChannels.push_back(channel);
  FPlayer->RequestChannel(channel.get());
}

// Takes x as the position on the list's own time line. The first half asks for entries that start
// within PreloadMs and runs even before the sequence starts; the second half plays and drops
// channels and needs FStarted.
void TPlaySequence::Update(double x) {
  TPlayList* list = FPlayList;
  // A repeating list that lasts no time would be preloaded for ever.
  if (list->Repeat && (list->Count() == 0 || !(list->TotalLength() > 0))) {
    FReady = true;  // nothing to wait for
    return;
  }
  if (!list->Repeat && x > list->TotalLength()) {
    Stop(true);
    return;
  }

  // Preload. Whole repetitions that ended before x hold nothing to skip one
  // by one: every entry ends within its repetition.
  const int64_t count = list->Count();
  const int64_t last = list->Repeat ? int64_t(std::numeric_limits<int32_t>::max()) : count;
  int64_t i = FNextEntry;
  if (list->Repeat) {
    // One repetition is kept as a margin. With 3 entries, a total length of 10000 and x at 45000,
    // ended is 4 - 1 = 3 and the walk starts at entry 9, the first of the fourth repetition. The
    // division by count on the next line keeps the product from passing the limit.
    const int64_t ended = TruncSat(x / list->TotalLength()) - 1;
    if (ended > 0) i = std::max(i, ended >= last / count ? last : ended * count);
  }
  for (; i < last; ++i) {
    TMusicItemInfo entry;
    list->GetEntry(int32_t(i), entry);
    // Leaves the loop without advancing, so this entry is looked at again on the next update. This
    // relies on later entries not starting earlier.
    if (!(entry.Start < x + PreloadMs)) break;
    if (int32_t(FChannels.size()) >= MaxChannels) break;
    if (!(x < entry.Start + entry.Length)) continue;  // ended already
    Log(u"Preload " + entry.Name);
    Log(u"Preload to time start " + Num(entry.Start));
    AddChannel(entry, std::max(0.0, x - entry.Start));
  }
  FNextEntry = int32_t(i);
  // Nothing asked for is nothing to wait for.
  FReady = AllReceived();

  if (!FStarted) return;
  const uint32_t pass = GetTickMs();
  for (size_t k = 0; k < FChannels.size();) {
    TZelChannel* channel = FChannels[k].get();
    if (x < channel->End) {
      if (channel->Received && !channel->Playing && x >= channel->Start) {
        channel->RequestPlay();
        Log(u"Start Channel: " + channel->Name + u"   IntTime: " + Num(x));
      }
      ++k;
      continue;
    }
    const uint32_t release = GetTickMs();
    if (channel->Playing) {
      channel->StopPlaying();
      Log(u"Stop Channel: " + channel->Name);
    } else {
      // Tells a loader that has not opened it yet to leave it closed, and keeps ProcessEvent from
      // matching it to an item.
      channel->OwnerSerial.store(-1);
    }
    TRef<TZelChannel> gone = std::move(FChannels[k]);
    FChannels.erase(FChannels.begin() + ptrdiff_t(k));
    FPlayer->ReleaseChannel(gone);
    Log(u"Release Channel Time " + Elapsed(release));
  }
  if (TookOver1Ms(pass)) Log(u"|||||||||||||||||||||||||| Watch Synch Time " + Elapsed(pass));
}

void TPlaySequence::ChannelReceived(TZelChannel* channel) {
  Assert(std::any_of(FChannels.begin(), FChannels.end(), [&](const auto& c) { return c.get() == channel; }));
  channel->Received = true;
  FReady = AllReceived();
}

// Three states: started, due (time has reached StartTime) and waiting, where only preloading
// happens. Pausing takes a synchronised sequence from started back to due, so it starts again with
// the clock; a free-running one plays on.
void TPlaySequence::Tick(bool running, double time) {
  if (FStopped) return;
  if (FStarted) {
    if (!running && !FFreeRunning) {
      for (const auto& channel : FChannels)
        if (channel->Playing) channel->StopPlaying();
      FStarted = false;
    }
    if (FStarted) {
      if (FFreeRunning)
        Update(FPlayer->GetDeviceTime() - FStartDeviceTime + StartOffset);
      else
        UpdateAt(time);
    }
  } else if (time >= StartTime) {
    if (running) {
      MarkStarted();
      Log(u"Sequence started at abs Time " + Num(time));
    }
    if (FFreeRunning)
      Update(StartOffset);
    else
      UpdateAt(time);
    if ((running || !FFreeRunning) && FPlayer->CurrentSequence != this) {
      TPlaySequence* previous = FPlayer->CurrentSequence;
      FPlayer->CurrentSequence = this;
      // Forced, because an unforced stop would leave a free-running predecessor playing beside
      // this one.
      if (previous != nullptr) previous->Stop(true);
    }
  } else {
    Update(StartOffset);  // preloads the first entries
  }
}

void TPlaySequence::Stop(bool force) {
  // An unforced stop passes a free-running sequence by, which is how it survives a seek through
  // StopAll.
  if (FStopped || (FFreeRunning && !force)) return;
  TPlayItem::Stop(force);
  Log(u"Finally sequence stop " + Num(FPlayer->GetDeviceTime() - FStartDeviceTime));
  for (auto& channel : FChannels) {
    if (channel->Playing) {
      channel->StopPlaying();
      Log(u"Stop Channel: " + channel->Name);
    } else {
      channel->OwnerSerial.store(-1);
    }
    FPlayer->ReleaseChannel(channel);
  }
  FChannels.clear();
}

// ---- the slide walk ----

int32_t MusicSlideIndexAt(const TZelSource& source, double time) {
  // Before 0 (and NaN) lies the time before the first slide.
  if (!(time >= 0)) return -1;
  const int32_t n = source.SlideCount;
  const double length = source.ShowLength;
  if (n <= 0 || !(length > 0)) return -1;
  constexpr int64_t kMax = std::numeric_limits<int32_t>::max();
  // With 5 slides and a length of 20000, time 47000 gives 2 repetitions, so the walk below starts
  // at index 10.
  const double repetitions = std::trunc(time / length);
  if (!(repetitions < double(kMax / n) - 2)) return int32_t(kMax);
  // The repetition's first slide, then the neighbours: the quotient may be
  // one repetition off.
  int64_t i = int64_t(repetitions) * n;
  TSlideInfo info;
  source.GetTiming(int32_t(i), info);
  while (i > -1 && time < info.Start) source.GetTiming(int32_t(--i), info);
  // End is exclusive: a time equal to a slide's End belongs to a later slide.
  while (!(time < info.End)) {
    if (++i >= kMax) return int32_t(kMax);
    source.GetTiming(int32_t(i), info);
  }
  return int32_t(i);
}

// ---- the player ----

TZelMusicPlayer::TZelMusicPlayer(TZelSource* source, bool ownsSource)
    : OwnsSource(ownsSource), FSource(source), FLock(MakeOwned<TSafeCriticalSection>()) {
  Assert(source != nullptr, "No ZelSource for ZelMusicPlayer");
  FAccessor = source->FileAccessor()->Clone();
  FPlan = MakeOwned<TZelMusicSource>(source);
  FSyncMode = FPlan->SyncMode;
  InitMusicPlugins(FAccessor.get(), source->Storage());
  media::TMusicPlayer* device = nullptr;
  try {
    if (media::MusicPlayerFactory != nullptr) device = media::MusicPlayerFactory();
    // The pointer is emptied before the free, so the handler below cannot free it again. Without a
    // device the show runs on silently, timed by system ticks.
    if (device != nullptr && !device->IsReady()) TObj::Free(std::exchange(device, nullptr));
  } catch (...) {
    TObj::Free(std::exchange(device, nullptr));
  }
  FDevice.store(device);
  FLoader = MakeOwned<TMusicLoader>(FAccessor.get(), device, Inbox());
  FStartList = MakeOwned<TChannelOperator>();
  auto* main = new TPlaySequence(this, FPlan->MainPlayList(), FPlan->SyncMode, FPlan->Random);
  main->StartTime = 0;
  CurrentSequence = main;
  // Passes false because stopping the items would end a synchronised main sequence just made.
  Restart(false, 0);
}

void TZelMusicPlayer::Dispose() {
  try {
    Stop();
  } catch (...) {
  }
  TZelThread::Dispose();
  // Each part is freed on its own, so an exception from one does not keep the others alive. Items
  // go first, as stopping them needs the loader's inbox and FLock; the start list outlasts the
  // loader, whose queued channels may still point to it.
  auto guarded = [](auto&& free) {
    try {
      free();
    } catch (...) {
    }
  };
  guarded([&] { FreeItems(); });
  guarded([&] { FLoader.reset(); });
  guarded([&] { FPlan.reset(); });
  guarded([&] { FAccessor.reset(); });
  guarded([&] { FStartList.reset(); });
  guarded([&] { FLock.reset(); });
  if (OwnsSource.load()) guarded([&] { TObj::Free(std::exchange(FSource, nullptr)); });
}

bool TZelMusicPlayer::Start() {
  FLoader->Start();
  return TZelThread::Start();
}

void TZelMusicPlayer::Stop() {
  if (FLoader) FLoader->Stop();
  TZelThread::Stop();
  FreeItems();
  // Channels that were due go before their device.
  if (FStartList) FStartList->Clear();
  SysSleep(15);
  media::TMusicPlayer* device = nullptr;
  if (FLock) {
    // The clock and volume calls use the device under this lock, so none of them can still hold
    // the pointer when it is freed below.
    FLock->Enter();
    device = FDevice.exchange(nullptr);
    FLock->Leave();
  }
  if (device != nullptr) {
    if (FLoader) FLoader->DetachDevice();
    TObj::Free(device);
  }
  SysSleep(15);
}

void TZelMusicPlayer::FreeItems() {
  // With the flag off, an item's Dispose does not search the list, which has been swapped out and
  // is being walked here.
  FItemsAttached = false;
  std::vector<TPlayItem*> items;
  items.swap(FItems);
  for (TPlayItem* item : items) TObj::Free(item);
  CurrentSequence = nullptr;
  CurrentComment = nullptr;
  FItemsAttached = true;
}

void TZelMusicPlayer::AddItem(TPlayItem* item) { FItems.push_back(item); }

void TZelMusicPlayer::RemoveItem(TPlayItem* item) { std::erase(FItems, item); }

// ---- the clock ----

double TZelMusicPlayer::GetDeviceTime() {
  FLock->Enter();
  double time;
  try {
    media::TMusicPlayer* device = FDevice.load();
    time = device != nullptr ? device->GetTime() : double(GetTickMs());
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
  return time;
}

// GetDeviceTime enters FLock again, so the lock must allow re-entry by its own thread. While
// running, FTimeBase is the device time at which the show stood at 0; while held, it is the show
// time itself.
double TZelMusicPlayer::GetTime() {
  FLock->Enter();
  double time;
  try {
    time = FRunning ? GetDeviceTime() - FTimeBase : FTimeBase;
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
  return std::min(time, FLimit.load());
}

bool TZelMusicPlayer::IsRunningClock() {
  FLock->Enter();
  const bool running = FRunning;
  FLock->Leave();
  return running;
}

// Held at 2000 with the device at 9000, starting stores 7000, so GetTime gives 2500 at device time
// 9500; pausing then stores 2500. Repeating the current state leaves the base alone.
void TZelMusicPlayer::SetRunning(bool flag) {
  FLock->Enter();
  try {
    // Held time to time base, or time base to held time.
    if (flag != FRunning) FTimeBase = GetDeviceTime() - FTimeBase;
    FRunning = flag;
  } catch (...) {
    FLock->Leave();
    throw;
  }
  FLock->Leave();
}

void TZelMusicPlayer::SetPlaying(bool flag) {
  if (FPlayingRequested.exchange(flag) == flag) return;
  Inbox()->PostEvent(flag ? evRun : evPause, nullptr);
}

void TZelMusicPlayer::SetTime(double position, double limit) {
  // A seek leaves the clock held, so the request is cleared and a later SetPlaying(true) posts its
  // event again.
  if (position >= 0) FPlayingRequested.store(false);
  FReady.store(false);
  if (limit >= 0) FRequestedLimit.store(limit);
  // A thread that ended (also by an exception) or never ran answers nothing.
  if (!Running()) return;
  auto data = MakeOwned<TTimeData>(position, limit);
  // Sends a bare pointer to data freed at the end of this scope, so the event must be handled
  // before the call returns.
  Inbox()->SendEvent(evSetTime, data.get());
}

float TZelMusicPlayer::GetVolume() {
  FLock->Enter();
  media::TMusicPlayer* device = FDevice.load();
  const float volume = device != nullptr ? device->GetVolume() : 0.0f;
  FLock->Leave();
  return volume;
}

void TZelMusicPlayer::SetVolume(float volume) {
  FLock->Enter();
  if (media::TMusicPlayer* device = FDevice.load()) device->SetVolume(volume);
  FLock->Leave();
}

// ---- the player thread ----

void TZelMusicPlayer::ProcessEvent(TThreadEventList*, int32_t eventId, TObj* data, bool& handled) {
  handled = true;
  switch (eventId) {
    case evChannelReceived: {
      auto* container = dynamic_cast<TChannelContainer*>(data);
      if (container == nullptr || !container->Channel) return;
      TZelChannel* channel = container->Channel.get();
      Log(u"Receive Channel: " + channel->Name);
      // Read now, not when the request was sent: an item that gave the channel up has since set
      // -1, which matches no item.
      const int32_t serial = channel->OwnerSerial.load();
      for (TPlayItem* item : FItems)
        if (item->Serial() == serial) {
          item->ChannelReceived(channel);
          break;
        }
      return;  // an item that is gone leaves its channel unheard
    }
    case evRun:
      SetRunning(true);
      return;
    case evPause:
      SetRunning(false);
      return;
    case evSetTime: {
      auto* time = dynamic_cast<TTimeData*>(data);
      if (time == nullptr) return;
      Log(u"Set Time " + Num(time->Position));
      if (time->Limit >= 0) FLimit.store(time->Limit);
      if (time->Position >= 0) {
        Restart(true, time->Position);
        // Not ready until the new items were looked at by a step.
        FReady.store(false);
      }
      return;
    }
    default:
      AssertFail("Unknown EventID");
  }
}

void TZelMusicPlayer::MainLoop() {
  Inbox()->ProcessMessages();
  // Items see a time at least 1 ms short of the limit: a limit of 10000 holds them at 9999 or
  // below.
  const double t = std::min(GetTime(), FLimit.load() - 1);
  const bool running = IsRunningClock();

  uint32_t tick = GetTickMs();
  if (running) {
    // Each window begins where the last one ended, so a slide is not taken twice. Restart has
    // filled the first window already.
    ScheduleRange(false, FScheduledUntil, t + ScheduleMs);
    FScheduledUntil = t + ScheduleMs;
    if (TookOver1Ms(tick)) Log(u"+++++++++++++++++++ Main Synch Time " + Elapsed(tick));
  }

  tick = GetTickMs();
  // Items made meanwhile wait for the next step.
  const size_t count = FItems.size();
  for (size_t i = 0; i < count && i < FItems.size(); ++i)
    if (!FItems[i]->Stopped()) FItems[i]->Tick(running, t);
  if (TookOver1Ms(tick)) Log(u"+++++++++++++++++++ Total Synch Time " + Elapsed(tick));

  FStartList->PlayPending();

  tick = GetTickMs();
  // Collected first, because freeing an item removes it from FItems and would upset a loop over
  // it.
  std::vector<TPlayItem*> stopped;
  for (TPlayItem* item : FItems)
    if (item->Stopped()) stopped.push_back(item);
  for (TPlayItem* item : stopped) TObj::Free(item);
  const bool allReady = std::all_of(FItems.begin(), FItems.end(), [](TPlayItem* item) { return item->Ready(); });
  FReady.store(running || allReady);
  if (TookOver1Ms(tick)) Log(u"+++++++++++++++++++ Total Free and Pack Time " + Elapsed(tick));

  SysSleep(5);
}

// Leaves the clock held at the position until SetRunning starts it. The window is filled with
// first set, so sounds already under way at the position are included.
void TZelMusicPlayer::Restart(bool stopItems, double position) {
  FLock->Enter();
  FRunning = false;
  FTimeBase = position;
  FLock->Leave();
  if (stopItems) StopAll();
  FScheduledUntil = position + ScheduleMs;
  ScheduleRange(true, position, position + ScheduleMs);
}

void TZelMusicPlayer::StopAll() {
  // Free-running sequences go on.
  for (TPlayItem* item : std::vector<TPlayItem*>(FItems)) item->Stop(false);
}

void TZelMusicPlayer::ScheduleRange(bool first, double from, double to) {
  const double length = FSource->ShowLength;
  if (FSyncMode && length > 0) {
    // The main music once per repetition of the show.
    int64_t i = TruncSat(from / length) + (first ? 0 : 1);
    // Without repetition only index 0 can qualify. With a length of 60000 and a first window from
    // 130000, index 2 began at 120000, so its sequence starts at 130000 with an offset of 10000.
    const int64_t last = FSource->RepeatMode == rmRepeat ? TruncSat(to / length) : 0;
    for (; i <= last && ItemCount() < MaxPlayItems; ++i) {
      auto* sequence = new TPlaySequence(this, FPlan->MainPlayList(), FPlan->SyncMode, FPlan->Random);
      const double r = double(i) * length;
      if (from < r) {
        sequence->StartTime = r;
      } else {
        sequence->StartTime = from;
        sequence->StartOffset = from - r;
      }
    }
  }

  const int32_t slides = FPlan->GetSlideCount();
  const int32_t n = SlideIndexAt(from);
  FCurrentSlideIndex = n;
  if (slides == 0) return;
  // The first window looks back over a whole repetition, for sounds that began on an earlier slide
  // and may still be heard. Later windows take the slides after the one at their start.
  const int64_t firstSlide = first ? std::max<int64_t>(0, int64_t(n) - slides) : int64_t(n) + 1;
  const int64_t lastSlide = SlideIndexAt(to);
  for (int64_t i = firstSlide; i <= lastSlide; ++i) {
    double s = 0;
    TSlideMusicInfo* info = SlideInfoAt(i, s);
    if (info == nullptr) continue;
    const TMusicItemInfo& sound = info->Sound;
    if (!sound.Name.empty()) {
      Log(u"New Comment begin " + sound.Name);
      double skip = 0;
      if (from > s) {
        // A sound from 5000 with length 8000, joined at 7000, gets skip 2000 and s 7000; its end
        // stays 7000 + 8000 - 2000 = 13000.
        skip = from - s;
        s = from;
      }
      if (skip < sound.Length && ItemCount() < MaxPlayItems) {
        Log(u"~~~~~~~~~~~~~~~~~~~~~~~New Comment params " + Num(skip) + u", " + Num(s) + u", " + Num(sound.Length));
        auto* comment = new TPlayComment(this, true);
        comment->Open(sound.Name, Clamp32(TruncSat(std::nearbyint(skip + sound.FileOffset))), s,
                      s + sound.Length - skip);
      }
    }
    if (i >= FCurrentSlideIndex && info->Personal && ItemCount() < MaxPlayItems) {
      auto* sequence = new TPlaySequence(this, info->Personal.get(), FPlan->SyncMode, FPlan->Random);
      sequence->StartTime = s;
    }
  }
}

TSlideMusicInfo* TZelMusicPlayer::SlideInfoAt(int64_t index, double& start) const {
  start = 0;
  const int64_t count = FPlan->GetSlideCount();
  if (index < 0 || count == 0) return nullptr;
  // Index 12 of 5 slides is 2 repetitions plus slide 2, so the start is two show lengths plus that
  // slide's own start.
  const int64_t repetitions = index >= count ? index / count : 0;
  TSlideMusicInfo* info = FPlan->GetSlideInfo(int32_t(index - repetitions * count));
  start = double(repetitions) * FSource->ShowLength + info->Times.Start;
  return info;
}

int32_t TZelMusicPlayer::NextSerial() {
  const int32_t serial = FSerialCounter;
  // Wraps to 0 and not to a negative number, since -1 marks a channel that must not be opened.
  FSerialCounter = serial == std::numeric_limits<int32_t>::max() ? 0 : serial + 1;
  return serial;
}

void TZelMusicPlayer::RequestChannel(TZelChannel* channel) {
  FLoader->Inbox()->PostEvent(evCreateChannel, MakeOwned<TChannelContainer>(channel));
}

void TZelMusicPlayer::ReleaseChannel(TRef<TZelChannel>& channel) {
  if (!channel) return;
  // The message takes its own reference before the caller's is dropped, so the channel lives on
  // until the loader handles it.
  FLoader->Inbox()->PostEvent(evReleaseChannel, MakeOwned<TChannelContainer>(channel.get()));
  channel.reset();
}

}  // namespace zel::player::music
