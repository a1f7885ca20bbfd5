#pragma once
// The music loader thread: opens the audio channels the music player asks
// for (event 1) and hands them back (event 2 to the player's inbox), and
// frees released channels (event 3), so that neither the opening of a source
// nor the wait for a fade-out ever stalls the player's steps. Channels that
// became due in one player step start together through the start list.
#include <atomic>
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"
#include "base/ThreadEventList.h"
#include "media/MusicClasses.h"
#include "player/engine/kxZelThreads.h"

namespace zel::base {
class TIniStorage;
class TStream;
}  // namespace zel::base

namespace zel::player {
class TFileAccessor;
}

namespace zel::player::music {

class TChannelOperator;

// Inbox events of the loader and of the player's channel traffic.
enum : int32_t {
  evCreateChannel = 1,    // to the loader: open the audio channel
  evChannelReceived = 2,  // to the player: the channel is back
  evReleaseChannel = 3,   // to the loader: drop the reference, free it there
};

// One sound a play item wants. Fields other than the owner serial belong to
// whichever thread holds the channel's message; the player thread plays and
// stops it once it is back.
class TZelChannel : public base::TRefObj {
 public:
  explicit TZelChannel(TChannelOperator* startList) : StartList(startList) {}
  // Stops a playing audio channel with a 10 ms fade and frees it (which may
  // wait for the fade).
  void Dispose() override;

  // Received and not yet playing: joins the start list.
  void RequestPlay();
  // Playing: leaves the start list, or, when it already started, fades out
  // over 10 ms.
  void StopPlaying();

  TChannelOperator* StartList;
  base::TOwned<media::TChannel> AudioChannel;
  bool Stopped = false;
  // -1: must not be opened any more. Set by the player while the loader may read it.
  std::atomic<int32_t> OwnerSerial{0};
  bool Received = false;
  bool Playing = false;
  std::u16string Name;
  int32_t FilePosition = 0;
  double Start = 0;
  double End = 0;
};

// A message's reference to a channel.
class TChannelContainer : public base::TObj {
 public:
  explicit TChannelContainer(TZelChannel* channel) : Channel(base::TRef<TZelChannel>::Share(channel)) {}
  base::TRef<TZelChannel> Channel;
};

// The channels to start at the end of the current player step.
class TChannelOperator : public base::TObj {
 public:
  void Dispose() override;
  void Add(TZelChannel* channel);
  // False when the channel was not in the list.
  bool Remove(TZelChannel* channel);
  // Plays every listed channel that has audio, with a 10 ms fade-in, then
  // empties the list.
  void PlayPending();
  int32_t Count() const { return int32_t(FChannels.size()); }
  void Clear() { FChannels.clear(); }

 private:
  std::vector<base::TRef<TZelChannel>> FChannels;
};

class TMusicLoader : public engine::TZelThread {
 public:
  // The accessor must be given (assertion). With a device, the device opens
  // the sources of its channels through this loader's OpenStream.
  TMusicLoader(TFileAccessor* accessor, media::TMusicPlayer* device, base::TThreadEventList* playerInbox);
  void Dispose() override;

  void ProcessEvent(base::TThreadEventList* sender, int32_t eventId, base::TObj* data, bool& handled) override;
  // Drains the inbox, then sleeps 10 ms.
  void MainLoop() override;
  // Event 2 to the player.
  void SendChannel(TZelChannel* channel);

  // "LoadFromDisk:" names as plain files, others through the show's files; nil when missing.
  base::TStream* OpenStream(const std::u16string& name);
  void FreeStream(base::TStream* stream);

  // The device goes before the loader: its stream procedures are cleared and
  // no channel is opened any more.
  void DetachDevice();

 private:
  TFileAccessor* FAccessor;
  std::atomic<media::TMusicPlayer*> FDevice;
  base::TThreadEventList* FPlayerInbox;
};

// ---- decoder plug-ins ----

// Loads the program's own decoder module of that kind: the decoder plug-ins'
// LoadWmaDecoder and LoadOggDecoder, which tests may replace.
using TDecoderLoadProc = bool (*)(const std::u16string& path);
extern TDecoderLoadProc WmaDecoderLoader;
extern TDecoderLoadProc OggDecoderLoader;

// For a show that names a plug-in ("opt_wmapath", "opt_oggpath") whose file
// opens through the accessor, the program's own module of that kind is
// loaded once per process. Nothing the show carries is extracted or loaded.
void InitMusicPlugins(TFileAccessor* accessor, base::TIniStorage* storage);
// The modules loaded so far (empty: none).
std::u16string LoadedWmaDecoder();
std::u16string LoadedOggDecoder();
// Unit finish: forgets the loaded modules (their slots are unloaded by the
// decoder unit itself).
void MusicLoaderDone();

}  // namespace zel::player::music
