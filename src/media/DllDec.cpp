/*
 * Holds decoder plug-ins and the video library in process-wide slots and answers media-info
 * queries through them. A load fills an empty slot and leaves a filled one alone; the accessors
 * lend out the pointers without passing ownership. GetDllMediaInfo, installed as the hook, tries
 * the plug-in matching the extension and then falls back to the video library. Converters using a
 * plug-in must be disposed before its slot is emptied, since they call it to destroy their
 * decoders.
 */
#include "media/DllDec.h"

#include <cmath>
#include <thread>

#include "base/FileUtils.h"
#include "base/kxUTF8.h"
#include "base/qzStringUtils.h"
#include "media/FFMpegDll.h"
#include "media/MusicTypes.h"
#include "media/winTimerChannel.h"

namespace zel::media {

namespace {

TDllDec* gApe = nullptr;
TDllDec* gOgg = nullptr;
TDllDec* gWma = nullptr;
TDllDec* gAac = nullptr;
TFFMpegDll* gVideoLibrary = nullptr;

// Takes the slot by reference so the global itself becomes null and a later LoadPlugin loads
// afresh.
void FreeSlot(TDllDec*& slot) {
  base::TObj::Free(slot);
  slot = nullptr;
}

bool AskPlugin(TDllDec* plugin, base::TStream* stream, TAudioFormatRecord& record, uint8_t type) {
  if (plugin == nullptr || !plugin->GetMediaInfo(stream, record, &StreamCallbacks)) return false;
  // Set after the query, because GetMediaInfo clears the record first.
  record.TypeCode = type;
  return true;
}

}  // namespace

TDllDec::TDllDec(const std::string& path) {
  FModule = base::SafeLoadLibraryA(path);
  if (FModule == nullptr) return;
  GetMediaInfoProc = reinterpret_cast<TPluginGetMediaInfoProc>(base::GetDllProc(FModule, "GetMediaInfo"));
  CreateDecoder = reinterpret_cast<TPluginCreateDecoderProc>(base::GetDllProc(FModule, "CreateDecoder"));
  DestroyDecoder = reinterpret_cast<TPluginDestroyDecoderProc>(base::GetDllProc(FModule, "DestroyDecoder"));
  Decode = reinterpret_cast<TPluginDecodeProc>(base::GetDllProc(FModule, "Decode"));
  SetPosition = reinterpret_cast<TPluginSetPositionProc>(base::GetDllProc(FModule, "SetPosition"));
  FLoaded = GetMediaInfoProc && CreateDecoder && DestroyDecoder && Decode && SetPosition;
  if (!FLoaded) {
    base::FreeDll(FModule);
    FModule = nullptr;
  }
}

void TDllDec::Dispose() {
  std::this_thread::yield();
  base::FreeDll(FModule);
  FModule = nullptr;
  base::TObj::Dispose();
}

bool TDllDec::GetMediaInfo(base::TStream* stream, TAudioFormatRecord& record, const TStreamCallbackTable* table) {
  // Cleared before the loaded check, so a failure never leaves an earlier file's duration or
  // offset behind. The plug-in writes Format directly, so that field may be touched even when it
  // refuses.
  record.Clear();
  if (!FLoaded) return false;
  uint32_t duration = 0, offset = 0;
  if (GetMediaInfoProc(stream, table, &duration, &offset, &record.Format) == 0) return false;
  record.Duration = duration;
  record.DataOffset = offset;
  return true;
}

bool LoadPlugin(const std::u16string& path, TDllDec*& slot) {
  // A filled slot wins over the path: another path takes effect only after the slot is emptied.
  if (slot != nullptr) return true;
  std::u16string resolved;
  base::ExpandRelativePath(path, true, resolved);
  auto* plugin = new TDllDec(base::WideToUTF8(resolved));
  if (!plugin->Loaded()) {
    // The slot stays null on failure, so the next call tries again.
    base::TObj::Free(plugin);
    return false;
  }
  slot = plugin;
  return true;
}

bool LoadWmaDecoder(const std::u16string&) { return LoadPlugin(kWmaPluginPath, gWma); }
bool LoadOggDecoder(const std::u16string&) { return LoadPlugin(kOggPluginPath, gOgg); }
void UnloadWmaDecoder() { FreeSlot(gWma); }
void UnloadOggDecoder() { FreeSlot(gOgg); }

bool LoadFFMpegAudio(const std::u16string& path) {
  if (gVideoLibrary == nullptr) {
    try {
      gVideoLibrary = AcquireFFMpegDll(path);
    } catch (...) {
      // A throw from the acquisition becomes a plain false, and a later call may retry.
      gVideoLibrary = nullptr;
    }
  }
  return gVideoLibrary != nullptr;
}

TDllDec* WmaPlugin() { return gWma; }
TDllDec* OggPlugin() { return gOgg; }
TDllDec* ApePlugin() { return gApe; }
TDllDec* AacPlugin() { return gAac; }
TFFMpegDll* AudioVideoLibrary() { return gVideoLibrary; }

bool GetDllMediaInfo(base::TStream* stream, const std::u16string& extension, TAudioFormatRecord& record) {
  const std::u16string ext = base::LowerCaseW(extension);
  // A missing plug-in or a refusal does not end the search; the query goes on to the video
  // library, which clears the record again before filling it.
  if ((ext == u".ape" || ext == u".mac") && AskPlugin(gApe, stream, record, kTypeApe)) return true;
  if (ext == u".ogg" && AskPlugin(gOgg, stream, record, kTypeOgg)) return true;
  if (ext == u".wma" && AskPlugin(gWma, stream, record, kTypeWma)) return true;
  if (ext == u".aac" && AskPlugin(gAac, stream, record, kTypeAac)) return true;
  if (gVideoLibrary == nullptr) return false;
  // The library knows the container by the dummy name's extension.
  const std::string name = "qwe" + base::WideToUTF8(StripStreamOffset(extension));
  TFFMediaRecord* media = gVideoLibrary->OpenMedia(name, stream);
  if (media == nullptr) return false;
  record.Clear();
  record.TypeCode = kTypeVideoLibrary;
  TFFAudioInfo info;
  gVideoLibrary->GetAudioInfo(media, GetStreamOffset(extension), info);
  // Rounds to the nearest whole number: 1234567 gives 1235. In the default rounding mode an exact
  // half goes to the even neighbour, so 2500 gives 2.
  record.Duration = LimitDuration(std::nearbyint(double(media->Duration) / 1000.0));
  // The output format is reported, not the source's, because TFFMpegConverter does its own
  // resampling to it.
  record.Format = StandardOutputFormat;
  gVideoLibrary->CloseMedia(media);
  return true;
}

void DllDecInit() { MediaInfoHook = &GetDllMediaInfo; }

void DllDecDone() {
  FreeSlot(gApe);
  FreeSlot(gOgg);
  FreeSlot(gWma);
  FreeSlot(gAac);
  // Acquired rather than created here, so it is released, not freed like the plug-ins.
  ReleaseFFMpegDll(gVideoLibrary);
}

}  // namespace zel::media
