#pragma once
// The binding of the outside video library: one instance for the process,
// counted by its users (video sources, the video library's audio converters,
// the media-info hook), loaded from its absolute path with all 24 entry
// points or refused. It opens media through the stream gate, corrects their
// rate and size, finds pictures by number, seeks audio, tells interlacing and
// the display aspect, and reads audio.
#include <cstdint>
#include <string>

#include "base/FileAPI.h"
#include "base/Streams.h"
#include "base/SysObj.h"
#include "media/FFMpegRecords.h"

namespace zel::media {

// Where the library is loaded from: relative paths are taken from the
// program's folder. The module beside the executable stands for the
// platform's "FFmpeg.dll".
extern std::u16string FFMpegDllPath;
inline constexpr char16_t kDefaultFFMpegDllPath[] = u"modules/ffmpeg.so";

// The one cap on a video's picture side.
inline constexpr int32_t kMaxVideoSide = 8192;

// Container kinds of TVideoDataEx.
enum : uint8_t {
  ckOther = 0,
  ckAvi = 1,
  ckMatroska = 2,
  ckMp4 = 3,
  ckMpeg = 4,
  ckFlv = 5,
  ckMpegTs = 6,
  ckAsf = 7,
};

// Audio seek methods.
enum : uint8_t { asNone = 0, asDirect = 1, asSearch = 2, asStepping = 3 };

// The program's data on every opened medium.
class TVideoDataEx : public base::TObj {
 public:
  void Dispose() override;

  uint8_t ContainerKind = ckOther;
  int64_t FirstFrame = 0;
  base::TOwned<base::TObj> Owned;
  uint8_t AudioSeekMethod = asNone;
  uint8_t RateKept = 0;
  // The numbers from ShownFrom up to (not including) ShownTo are served by
  // the picture in the frame; nothing is shown at first.
  int32_t ShownFrom = kNothingShown;
  int32_t ShownTo = kNothingShown;

  static constexpr int32_t kNothingShown = -(1 << 30);
};

// Raised when the library or one of its entry points is missing.
class EFFMpegDll : public base::Exception {
 public:
  using base::Exception::Exception;
};

class TFFMpegDll : public base::TObj {
 public:
  // An empty path means FFMpegDllPath. Adds a reference to the stream gate.
  explicit TFFMpegDll(const std::u16string& path);
  void Dispose() override;

  // Positioned at 0, opened under the media lock and normalised; none on failure.
  TFFMediaRecord* OpenMedia(const std::string& name, base::TStream* stream);
  void CloseMedia(TFFMediaRecord* media);
  std::string GetFormatName(TFFMediaRecord* media);
  // The number (exclusive end) of the picture now in the frame; negative on failure.
  int32_t GotoFrame(TFFMediaRecord* media, int32_t n, TFFFrame* frame);
  // Video positions are frame numbers, audio positions milliseconds.
  void SeekStream(TFFMediaRecord* media, bool audio, int64_t position, bool backward);
  bool DetectInterlace(TFFMediaRecord* media, bool& topFieldFirst);
  // 1 (16:9), 2 (4:3), 0 (other).
  int32_t AspectClass(TFFMediaRecord* media);

  void GetAudioInfo(TFFMediaRecord* media, int32_t number, TFFAudioInfo& info);
  int32_t OpenAudio(TFFMediaRecord* media, int32_t number);
  void CloseAudio(TFFMediaRecord* media);
  void SeekAudio(TFFMediaRecord* media, int32_t ms);
  // Bytes of PCM in the medium's audio buffer.
  int32_t NextAudio(TFFMediaRecord* media);

  // The number of a timestamp of the video stream; -1 when there is none.
  static int32_t PictureNumber(const TFFMediaRecord* media, int64_t timestamp);
  int32_t DecodeNext(TFFMediaRecord* media, TFFFrame* frame);
  int32_t CurrentPictureNumber(TFFMediaRecord* media);
  // After every open: none when the medium has neither video nor audio.
  TFFMediaRecord* NormalizeMediaInfo(TFFMediaRecord* media);

  // The exports, bound in this order.
  TOpenMediaFileProc OpenMediaFile = nullptr;
  TOpenMediaFile2Proc OpenMediaFile2 = nullptr;
  TCloseMediaFileProc CloseMediaFile = nullptr;
  TAllocBufferProc AllocBuffer = nullptr;
  TAllocBufferProc AllocBufferWithData = nullptr;
  TFreeBufferProc FreeBuffer = nullptr;
  TConvertFrameProc ConvertFrame = nullptr;
  TGetNextVideoFrameProc GetNextVideoFrame = nullptr;
  TSeekFileProc SeekFile = nullptr;
  TGetFormatNameProc GetFormatNameProc = nullptr;
  TFlushProc Flush = nullptr;
  TFlushProc FlushVideo = nullptr;
  TGetFrameInfoProc GetFrameInfo = nullptr;
  TGetDtsPtsProc GetDtsPts = nullptr;
  TGetDtsPtsProc GetDtsPts2 = nullptr;
  TGetAudioInfoProc GetAudioInfoProc = nullptr;
  TOpenAudioStreamProc OpenAudioStream = nullptr;
  TCloseAudioStreamProc CloseAudioStream = nullptr;
  TGetNextAudioFrameProc GetNextAudioFrame = nullptr;
  TAfterAudioSeekProc AfterAudioSeek = nullptr;
  TGetCurrentPtsProc GetCurrentPts = nullptr;
  TCreateFileProc CreateVideoFile = nullptr;
  TCreateFileProc CreateAudioFile = nullptr;
  TCreateFileProc CreateVideoAudioFile = nullptr;

 private:
  void ChooseAudioSeek(TFFMediaRecord* media, TVideoDataEx* data);
  base::TModuleHandle FModule = nullptr;
  bool FGateHeld = false;
};

// The program's data of a medium (none for none).
TVideoDataEx* VideoDataOf(const TFFMediaRecord* media);

// True when the medium's video stream can be shown: none (index -1) passes;
// otherwise a picture side of 1 .. kMaxVideoSide and a rate and a time base
// with positive terms.
bool VideoStreamUsable(const TFFMediaRecord* media);

// The shared instance: made on first use (raises EFFMpegDll when the library
// cannot be bound), then counted. The creation reference stays until the
// unit's finish, so the library stays loaded from first use to exit.
TFFMpegDll* AcquireFFMpegDll(const std::u16string& path = std::u16string());
// The variable must hold the shared instance; it becomes none.
void ReleaseFFMpegDll(TFFMpegDll*& dll);
// The users' count (0 without an instance).
int32_t FFMpegDllUsers();

// The media lock, held around opening and closing media and audio streams.
void EnterMediaLock();
void LeaveMediaLock();

// The unit's start and finish: the two locks, FFMpegDllPath; the creation reference.
void FFMpegDllInit();
void FFMpegDllDone();

}  // namespace zel::media
