/*
 * Keeps a list of channels on one output device and turns calls such as Play and SetPosition into
 * work on short-lived playing instances. AddChannel builds a channel, which probes its source for
 * a format record and then opens a first, idle instance; Play starts that one or opens another at
 * the saved position. Finished instances come back through InstanceFinished, which frees them and
 * signals the event that Dispose waits on. The list lock guards the player's channels, and a
 * channel's own lock guards its instances and saved position.
 */
#include "media/MusicClasses.h"

#include <algorithm>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "media/MusicChannel.h"
#include "media/winTimerChannel.h"
#include "media/winWaveOutDevice.h"

namespace zel::media {

TMusicPlayerFactory MusicPlayerFactory = nullptr;

// The probe clock is freed at once; GetTimerChannel makes the lasting one on demand. A missing
// device takes the same path as a failed clock: the player is freed and the caller gets null.
TMusicPlayer* CreateMusicPlayer() {
  auto* player = new TMusicPlayerClass();
  try {
    TTimerChannel* clock = player->Device() ? player->Device()->CreateTimerChannel() : nullptr;
    if (!clock) throw base::Exception("no clock");
    base::TObj::Free(clock);
  } catch (...) {
    base::TObj::Free(player);
    return nullptr;
  }
  return player;
}

void MusicClassesInit() { MusicPlayerFactory = &CreateMusicPlayer; }

// ---- player ----

TMusicPlayerClass::TMusicPlayerClass() : FListLock(base::MakeOwned<base::TSafeCriticalSection>()) {
  if (WaveOutDeviceFactory) FDevice.reset(WaveOutDeviceFactory());
}

void TMusicPlayerClass::Dispose() {
  if (FListLock) {
    FListLock->Enter();
    std::vector<TChannel*> channels = std::move(FChannels);
    FChannels.clear();
    for (TChannel* c : channels) {
      // Detached first, so that the channel's disposal does not call RemoveChannel, whose search
      // would fail because the list is already empty.
      if (auto* custom = dynamic_cast<TCustomChannel*>(c)) custom->ClearPlayer();
      base::TObj::Free(c);
    }
    FListLock->Leave();
  }
  FClock.reset();
  FDevice.reset();
  FListLock.reset();
  TMusicPlayer::Dispose();
}

bool TMusicPlayerClass::IsReady() { return FDevice && FDevice->IsReady(); }

float TMusicPlayerClass::GetVolume() { return FMasterVolume.load(std::memory_order_relaxed); }

// The level is stored before the list lock is taken. A channel being added at the same moment
// therefore either reads the new value in AddChannel or is already listed when this loop runs.
void TMusicPlayerClass::SetVolume(float volume) {
  FMasterVolume.store(volume, std::memory_order_relaxed);
  FListLock->Enter();
  for (TChannel* c : FChannels) c->SetMasterVolume(volume);
  FListLock->Leave();
}

void TMusicPlayerClass::SetCloseStreamProc(TCloseStreamProc proc) {
  std::lock_guard<std::mutex> guard(FProcLock);
  FClose = std::move(proc);
}

void TMusicPlayerClass::SetOpenStreamProc(TOpenStreamProc proc) {
  std::lock_guard<std::mutex> guard(FProcLock);
  FOpen = std::move(proc);
}

TOpenStreamProc TMusicPlayerClass::GetOpenStreamProc() {
  std::lock_guard<std::mutex> guard(FProcLock);
  return FOpen;
}

TCloseStreamProc TMusicPlayerClass::GetCloseStreamProc() {
  std::lock_guard<std::mutex> guard(FProcLock);
  return FClose;
}

TTimerChannel* TMusicPlayerClass::GetTimerChannel() {
  std::lock_guard<std::mutex> guard(FClockLock);
  if (!FClock && IsReady()) {
    try {
      FClock.reset(FDevice->CreateTimerChannel());
    } catch (...) {
      FClock.reset();
    }
  }
  return FClock.get();
}

double TMusicPlayerClass::GetTime() {
  TTimerChannel* clock = GetTimerChannel();
  if (!clock) return 0.0;
  if (!clock->IsPlaying()) clock->Play();
  return double(clock->GetTime());
}

TChannel* TMusicPlayerClass::AddChannel(const std::u16string& name, int32_t start) {
  if (!IsReady()) return nullptr;
  TChannelMusic* channel;
  try {
    channel = new TChannelMusic(this, name, GetOpenStreamProc(), GetCloseStreamProc());
  } catch (...) {
    return nullptr;
  }
  if (!channel->Playable()) {
    // It was never listed, so it is detached before Free; otherwise its disposal would reach the
    // assertion in RemoveChannel.
    channel->ClearPlayer();
    base::TObj::Free(channel);
    return nullptr;
  }
  FListLock->Enter();
  float master = GetVolume();
  if (master != 1.0f) channel->SetMasterVolume(master);
  if (start != -1) channel->SetPosition(start);
  FChannels.push_back(channel);
  FListLock->Leave();
  return channel;
}

void TMusicPlayerClass::RemoveChannel(TChannel* channel) {
  if (!IsReady() || !FListLock) return;
  FListLock->Enter();
  auto it = std::find(FChannels.begin(), FChannels.end(), channel);
  bool found = it != FChannels.end();
  if (found) FChannels.erase(it);
  FListLock->Leave();
  if (!found) base::AssertFail("TMusicPlayerClass.RemoveChannel: not in the list");
}

int32_t TMusicPlayerClass::ChannelCount() {
  FListLock->Enter();
  auto n = int32_t(FChannels.size());
  FListLock->Leave();
  return n;
}

// ---- channel ----

TCustomChannel::TCustomChannel(TMusicPlayerClass* player, const std::u16string& name, const TOpenStreamProc& open,
                               const TCloseStreamProc& close)
    : FLock(base::MakeOwned<base::TSafeCriticalSection>()), FPlayer(player), FName(name) {
  FRecord.TypeCode = kTypeNone;
  if (CompositeFormatHook && CompositeFormatHook(base::WideToUTF8(name), FRecord)) return;
  FRecord.Clear();
  base::TStream* stream = nullptr;
  try {
    // This stream serves only the probe and is closed below; an instance is later given the name
    // to open for itself. The opener sees "a.mp3" for "a.mp3?100".
    stream = StreamGate()->OpenStream(player, StripStreamOffset(name), open);
  } catch (...) {
    stream = nullptr;
  }
  if (!stream) return;
  try {
    if (!TMediaInfoExtractor().Extract(stream, ExtensionOf(name), FRecord)) FRecord.Clear();
  } catch (...) {
    FRecord.Clear();
  }
  try {
    StreamGate()->CloseStream(player, stream, close);
  } catch (...) {
  }
}

void TCustomChannel::Dispose() {
  if (TMusicPlayerClass* player = FPlayer.exchange(nullptr)) {
    try {
      player->RemoveChannel(this);
    } catch (...) {
    }
  }
  FLock.reset();
  TChannel::Dispose();
}

TChannelMusic::TChannelMusic(TMusicPlayerClass* player, const std::u16string& name, const TOpenStreamProc& open,
                             const TCloseStreamProc& close)
    : TCustomChannel(player, name, open, close), FRetired(base::MakeOwned<base::TEvent>()) {
  if (FRecord.TypeCode != kTypeNone) {
    Lock();
    OpenInstance();
    FPlayable = FInstances.size() == 1;
    Unlock();
  }
}

// Channel volume 0.5 under master volume 0.8 gives 0.4.
float TChannelMusic::Level() { return FVolume.load(std::memory_order_relaxed) * GetMasterVolume(); }

// The caller holds the channel's lock. The new instance is appended and so becomes what Current
// returns, while older ones stay listed until retired. If opening fails, by result or by
// exception, it is freed and the list is unchanged.
TMusicChannel* TChannelMusic::OpenInstance() {
  TMusicPlayerClass* player = FPlayer.load(std::memory_order_acquire);
  auto* instance = new TMusicChannel(this, FRecord, player ? player->Device() : nullptr);
  bool ok = false;
  try {
    ok = instance->Created() && instance->Open(FName);
  } catch (...) {
    ok = false;
  }
  if (!ok) {
    base::TObj::Free(instance);
    return nullptr;
  }
  instance->SetVolume(Level());
  FInstances.push_back(instance);
  return instance;
}

void TChannelMusic::Dispose() {
  if (FLock) {
    Lock();
    // Walks backwards because entries are erased on the way. Idle instances are freed here
    // directly; the others are told to fade and leave the list through InstanceFinished.
    for (size_t i = FInstances.size(); i-- > 0;) {
      TMusicChannel* instance = FInstances[i];
      if (instance->State() == TMusicChannel::kIdle) {
        FInstances.erase(FInstances.begin() + std::ptrdiff_t(i));
        base::TObj::Free(instance);
      } else {
        instance->Stop(10);
      }
    }
    Unlock();
    // An instance may still call back until the killer has retired it.
    bool reported = false;
    // The list is checked under the lock but waited on outside it, since InstanceFinished needs
    // the lock to remove an entry. The count grows by 10 a round, so the report comes at the 301st
    // check.
    for (int32_t waited = 0;; waited += 10) {
      Lock();
      bool empty = FInstances.empty();
      Unlock();
      if (empty) break;
      if (waited >= kDisposeReportMs && !reported) {
        ReportAssertion("TChannelMusic.Dispose: instances still playing after 3 s");
        reported = true;
      }
      FRetired->WaitForTimeout(10);
      FRetired->ResetEvent();
    }
  }
  TCustomChannel::Dispose();
}

float TChannelMusic::GetVolume() { return FVolume.load(std::memory_order_relaxed); }

void TChannelMusic::SetVolume(float volume) {
  FVolume.store(volume, std::memory_order_relaxed);
  Lock();
  // Older instances that are still fading keep the level they were given.
  if (TMusicChannel* c = Current()) c->SetVolume(Level());
  Unlock();
}

// The caller gets the raw value, while the saved copy is held at zero or above: -5 is returned as
// -5 and saved as 0. Without an instance the saved position is the answer.
int32_t TChannelMusic::GetPosition() {
  Lock();
  int32_t p = int32_t(FSavedPosition);
  if (TMusicChannel* c = Current()) {
    p = c->GetPosition();
    FSavedPosition = uint32_t(std::max(p, 0));
  }
  Unlock();
  return p;
}

// An idle instance is prepared again in place. Beside a stopping one a fresh instance is prepared,
// which waits for the next Play. If none can be opened, the request is dropped without an error.
void TChannelMusic::SetPosition(int32_t ms) {
  Lock();
  try {
    TMusicChannel* c = Current();
    if (!c) {
      if (TMusicChannel* fresh = OpenInstance()) fresh->Prepare(ms);
    } else if (c->State() == TMusicChannel::kIdle) {
      c->Prepare(ms);
    } else if (c->State() == TMusicChannel::kPlaying) {
      // Opened before the old one is told to stop, so a failed open leaves the sound playing.
      if (TMusicChannel* fresh = OpenInstance()) {
        c->Stop(10);
        fresh->Prepare(ms);
        fresh->Start(10);
      }
    } else {
      if (TMusicChannel* fresh = OpenInstance()) fresh->Prepare(ms);
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
}

// An idle instance starts where it was prepared; with none, or one already stopping, a new
// instance continues from FSavedPosition. False means that it was already playing or that no
// instance could be opened.
bool TChannelMusic::Play(int32_t fadeInMs) {
  Lock();
  bool result = false;
  try {
    TMusicChannel* c = Current();
    if (!(c && c->State() == TMusicChannel::kPlaying)) {
      if (!c || c->State() != TMusicChannel::kIdle) {
        c = OpenInstance();
        if (c) c->Prepare(int32_t(FSavedPosition));
      }
      if (c) {
        c->Start(fadeInMs);
        result = true;
      }
    }
  } catch (...) {
    Unlock();
    throw;
  }
  Unlock();
  return result;
}

bool TChannelMusic::Stop(int32_t fadeOutMs) {
  Lock();
  bool result = false;
  TMusicChannel* c = Current();
  if (c && c->State() == TMusicChannel::kPlaying) {
    FSavedPosition = uint32_t(std::max(c->GetPosition(), 0));
    c->Stop(fadeOutMs);
    result = true;
  }
  Unlock();
  return result;
}

bool TChannelMusic::IsPlaying() {
  Lock();
  TMusicChannel* c = Current();
  bool playing = c && c->State() == TMusicChannel::kPlaying;
  Unlock();
  return playing;
}

int32_t TChannelMusic::InstanceCount() {
  Lock();
  auto n = int32_t(FInstances.size());
  Unlock();
  return n;
}

void TChannelMusic::InstanceFinished(TMusicChannel* instance) {
  Lock();
  auto it = std::find(FInstances.begin(), FInstances.end(), instance);
  if (it == FInstances.end()) {
    Unlock();
    base::AssertFail("TChannelMusic.InstanceFinished: not in the list");
  }
  // Removed from the list, with the position saved, before OnEnd runs, so a callback that calls
  // Play does not find this instance as the current one.
  FInstances.erase(it);
  FSavedPosition = uint32_t(std::max(instance->GetPosition(), 0));
  try {
    // An exception from the callback is swallowed; otherwise the instance would leak and the lock
    // would stay held.
    if (instance->EndOfSource() && OnEnd) OnEnd(this);
  } catch (...) {
  }
  base::TObj::Free(instance);
  // Inside the lock: once it is left, a disposal that waits may free the channel.
  FRetired->SetEvent();
  Unlock();
}

}  // namespace zel::media
