/*
 * Moves sound channels between the player and a loader thread, and loads the decoder modules. A
 * create request reaches ProcessEvent, which opens the audio through the device, and the device
 * calls back into OpenStream for its source; the channel then goes back to the player's inbox.
 * From then on RequestPlay and StopPlaying move it in and out of the start list, and PlayPending
 * starts what is left there. The device's procedures point at the loader, so DetachDevice has to
 * run before either is freed. The decoder state is per process and guarded by one lock.
 */
#include "player/music/kxZelMusicLoader2.h"

#include <algorithm>
#include <mutex>

#include "base/SysLock.h"
#include "base/Streams.h"
#include "base/kxIniStorage.h"
#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"
#include "media/DllDec.h"
#include "media/MusicClasses.h"
#include "player/music/MusicConverterUnit.h"
#include "player/source/kxZelFileAccessor2.h"

namespace zel::player::music {

using namespace base;

namespace {

// The unsigned difference stays right when the tick counter wraps around.
std::u16string Ms(uint32_t startTick) { return IntToStrW(int32_t(GetTickMs() - startTick)); }

}  // namespace

// ---- channels ----

void TZelChannel::Dispose() {
  if (AudioChannel) {
    const uint32_t start = GetTickMs();
    if (Playing && !Stopped) AudioChannel->Stop(10);
    AudioChannel.reset();
    GetLog().WriteLine(u"+++++++++++++++++++ Destroy Channel " + Name + u" Time " + Ms(start));
  }
  TRefObj::Dispose();
}

// Playing means asked for, not yet audible: it is set on joining the list, so a second request in
// the same step adds nothing.
void TZelChannel::RequestPlay() {
  if (!Received || Playing) return;
  Playing = true;
  StartList->Add(this);
}

void TZelChannel::StopPlaying() {
  if (!Playing) return;
  Playing = false;
  if (StartList->Remove(this)) return;  // it never started
  const uint32_t start = GetTickMs();
  if (AudioChannel) AudioChannel->Stop(10);
  GetLog().WriteLine(u"+++++++++++++++++++ Channel " + Name + u" Stop Time " + Ms(start));
  Stopped = true;
}

void TChannelOperator::Dispose() {
  FChannels.clear();
  TObj::Dispose();
}

// The list holds its own reference, so a channel released by its item stays alive until it is
// removed or the list is emptied.
void TChannelOperator::Add(TZelChannel* channel) { FChannels.push_back(TRef<TZelChannel>::Share(channel)); }

bool TChannelOperator::Remove(TZelChannel* channel) {
  auto found = std::find_if(FChannels.begin(), FChannels.end(), [&](const auto& c) { return c.get() == channel; });
  if (found == FChannels.end()) return false;
  FChannels.erase(found);
  return true;
}

void TChannelOperator::PlayPending() {
  for (const TRef<TZelChannel>& channel : FChannels) {
    // A channel without audio keeps its Playing mark and simply runs silent until its owner drops
    // it.
    if (!channel->AudioChannel) continue;
    const uint32_t start = GetTickMs();
    channel->AudioChannel->Play(10);
    channel->Stopped = false;
    GetLog().WriteLine(u"+++++++++++++++++++ Play Channel " + channel->Name + u" Time " + Ms(start));
  }
  FChannels.clear();
}

// ---- the loader ----

TMusicLoader::TMusicLoader(TFileAccessor* accessor, media::TMusicPlayer* device, TThreadEventList* playerInbox)
    : FAccessor(accessor), FDevice(device), FPlayerInbox(playerInbox) {
  Assert(accessor != nullptr);
  if (device != nullptr) {
    device->SetOpenStreamProc([this](TObj*, const std::u16string& name) { return OpenStream(name); });
    device->SetCloseStreamProc([this](TObj*, TStream* stream) { FreeStream(stream); });
  }
}

void TMusicLoader::Dispose() {
  DetachDevice();
  TZelThread::Dispose();
}

void TMusicLoader::DetachDevice() {
  // The exchange hands the device to one caller only, so a second call, as when Dispose follows
  // the player's Stop, does nothing.
  if (media::TMusicPlayer* device = FDevice.exchange(nullptr)) {
    device->SetOpenStreamProc(nullptr);
    device->SetCloseStreamProc(nullptr);
  }
}

void TMusicLoader::ProcessEvent(TThreadEventList*, int32_t eventId, TObj* data, bool& handled) {
  auto* container = dynamic_cast<TChannelContainer*>(data);
  if ((eventId != evCreateChannel && eventId != evReleaseChannel) || container == nullptr || !container->Channel)
    return;
  handled = true;
  if (eventId == evReleaseChannel) {
    container->Channel.reset();  // the last reference frees it here
    return;
  }
  TZelChannel* channel = container->Channel.get();
  media::TMusicPlayer* device = FDevice.load();
  // A serial of -1 means the owner gave the channel up while the request was queued. It is not
  // opened then, but still sent back below.
  if (channel->OwnerSerial.load() >= 0 && device != nullptr) {
    try {
      channel->AudioChannel.reset(device->AddChannel(channel->Name, channel->FilePosition));
    } catch (...) {
      // A source that fails to open plays silently, as one that is missing.
      channel->AudioChannel.reset();
    }
    if (!channel->AudioChannel) GetLog().WriteLine(u"+++++++++++++++++++ Channel Create ERROR");
  }
  // The time line never runs past the end of the source.
  if (channel->AudioChannel)
    channel->End = std::min(channel->End,
                            channel->Start + (double(channel->AudioChannel->GetFormat()) - channel->FilePosition));
  // Sent even when nothing was opened, since the owner is not ready until its channel is back. For
  // the End above: Start 1000, FilePosition 500 and a source of 3000 limit it to 1000 + 2500 =
  // 3500.
  SendChannel(channel);
}

void TMusicLoader::MainLoop() {
  Inbox()->ProcessMessages();
  SysSleep(10);
}

void TMusicLoader::SendChannel(TZelChannel* channel) {
  FPlayerInbox->PostEvent(evChannelReceived, MakeOwned<TChannelContainer>(channel));
}

TStream* TMusicLoader::OpenStream(const std::u16string& name) {
  try {
    const std::u16string prefix = LoadFromDiskPrefix;
    // A name shorter than the prefix compares unequal here and goes to the show's files.
    // "LoadFromDisk:a.wav" opens "a.wav".
    if (name.compare(0, prefix.size(), prefix) == 0) return FAccessor->OpenFileStream(name.substr(prefix.size()));
    return FAccessor->OpenStream(name);
  } catch (...) {
    return nullptr;  // a file that cannot be read is a missing one
  }
}

void TMusicLoader::FreeStream(TStream* stream) { TObj::Free(stream); }

// ---- decoder plug-ins ----

TDecoderLoadProc WmaDecoderLoader = &media::LoadWmaDecoder;
TDecoderLoadProc OggDecoderLoader = &media::LoadOggDecoder;

namespace {

// Held for the whole load, so two players starting at once cannot load the same module twice.
std::mutex gPluginLock;
std::u16string gWmaPath;  // the module loaded, empty: none yet
std::u16string gOggPath;

// Whether the show names a plug-in file that opens through its accessor.
bool ShowNamesPlugin(TFileAccessor* accessor, TIniStorage* storage, const std::u16string& option) {
  const std::u16string name = storage->ReadString(u"main", option, u"");
  if (name.empty()) return false;
  TStream* stream = nullptr;
  try {
    stream = accessor->OpenStream(name);
  } catch (...) {
    stream = nullptr;
  }
  const bool opens = stream != nullptr;
  // The stream only proves that the name opens; its content is not read here.
  TObj::Free(stream);
  return opens;
}

void InitPlugin(TFileAccessor* accessor, TIniStorage* storage, const char16_t* option, const char16_t* module,
                TDecoderLoadProc loader, std::u16string& loaded, const char16_t* failure) {
  // An earlier success ends it here, while a failed load leaves the path empty and is tried again
  // on the next call.
  if (!loaded.empty() || !ShowNamesPlugin(accessor, storage, option)) return;
  bool ok = false;
  try {
    ok = loader != nullptr && loader(module);
  } catch (...) {
    ok = false;
  }
  if (ok)
    loaded = module;
  else
    GetLog().WriteLine(failure);
}

}  // namespace

void InitMusicPlugins(TFileAccessor* accessor, TIniStorage* storage) {
  if (accessor == nullptr || storage == nullptr) return;
  std::lock_guard<std::mutex> guard(gPluginLock);
  InitPlugin(accessor, storage, u"opt_wmapath", media::kWmaPluginPath, WmaDecoderLoader, gWmaPath,
             u"WMA INITIALIZE FAILED");
  InitPlugin(accessor, storage, u"opt_oggpath", media::kOggPluginPath, OggDecoderLoader, gOggPath,
             u"OGG INITIALIZE FAILED");
}

std::u16string LoadedWmaDecoder() {
  std::lock_guard<std::mutex> guard(gPluginLock);
  return gWmaPath;
}

std::u16string LoadedOggDecoder() {
  std::lock_guard<std::mutex> guard(gPluginLock);
  return gOggPath;
}

void MusicLoaderDone() {
  std::lock_guard<std::mutex> guard(gPluginLock);
  gWmaPath.clear();
  gOggPath.clear();
}

}  // namespace zel::player::music
