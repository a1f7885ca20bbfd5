#pragma once
// Decoder plug-ins (the WMA and OGG modules) in process-wide slots, the
// outside video library acquired for audio, and the media-info hook that
// answers for the formats the engine does not read itself.
#include <cstdint>
#include <string>

#include "base/FileAPI.h"
#include "base/Streams.h"
#include "base/SysObj.h"
#include "media/DllDecRecords.h"
#include "media/MediaInfoExtractor3.h"

namespace zel::media {

class TFFMpegDll;

class TDllDec : public base::TObj {
 public:
  // Loads the library and binds the five entry points; loaded only with all
  // five (otherwise the library is freed at once).
  explicit TDllDec(const std::string& path);
  void Dispose() override;

  // The record zeroed, then filled by the plug-in; false when the stream is
  // not of its format.
  bool GetMediaInfo(base::TStream* stream, TAudioFormatRecord& record, const TStreamCallbackTable* table);

  bool Loaded() const { return FLoaded; }

  TPluginGetMediaInfoProc GetMediaInfoProc = nullptr;
  TPluginCreateDecoderProc CreateDecoder = nullptr;
  TPluginDestroyDecoderProc DestroyDecoder = nullptr;
  TPluginDecodeProc Decode = nullptr;
  TPluginSetPositionProc SetPosition = nullptr;

 private:
  base::TModuleHandle FModule = nullptr;
  bool FLoaded = false;
};

// The program's own plug-ins beside the executable; a path a show names is
// never loaded.
inline constexpr char16_t kWmaPluginPath[] = u"modules/zelwma.so";
inline constexpr char16_t kOggPluginPath[] = u"modules/zelogg.so";

// True at once when the slot is filled; else a plug-in on the path, kept
// when it loaded.
bool LoadPlugin(const std::u16string& path, TDllDec*& slot);
// These load the program's own modules, whatever path they are given.
bool LoadWmaDecoder(const std::u16string& path);
bool LoadOggDecoder(const std::u16string& path);
void UnloadWmaDecoder();
void UnloadOggDecoder();
// Acquires the outside video library for audio when the slot is empty; true
// when it is filled.
bool LoadFFMpegAudio(const std::u16string& path);

// The slots (none when empty).
TDllDec* WmaPlugin();
TDllDec* OggPlugin();
TDllDec* ApePlugin();
TDllDec* AacPlugin();
TFFMpegDll* AudioVideoLibrary();

// The value of MediaInfoHook.
bool GetDllMediaInfo(base::TStream* stream, const std::u16string& extension, TAudioFormatRecord& record);

// Sets MediaInfoHook; the finish empties the slots.
void DllDecInit();
void DllDecDone();

}  // namespace zel::media
