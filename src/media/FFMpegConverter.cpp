/*
 * Plays one audio stream of a container through the video library. Open opens the media and its
 * audio, adding a resampler unless the source is already 44100 Hz 16-bit stereo; each Convert then
 * decodes one piece into FDecode for the base converter to consume. FMedia marks an open source:
 * while it is null, Convert and Seek do nothing.
 */
#include "media/FFMpegConverter.h"

#include <cstring>

#include "base/kxUTF8.h"
#include "media/MusicTypes.h"
#include "media/winTimerChannel.h"

namespace zel::media {

TFFMpegConverter::TFFMpegConverter(const std::u16string& name)
    : FFileName(name), FDecode(base::MakeOwned<TLocalBuffer>()), FStreamNumber(GetStreamOffset(name)) {
  FBlockSize = 4096;
}

void TFFMpegConverter::Dispose() {
  // Audio closes before its media, and both before the library is released. The failure paths in
  // Open null FMedia, so nothing is closed twice.
  if (FMedia != nullptr && FDll != nullptr) {
    FDll->CloseAudio(FMedia);
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
  }
  ReleaseFFMpegDll(FDll);
  FAudioResampler.reset();
  FDecode.reset();
  TWavConverter::Dispose();
}

bool TFFMpegConverter::Open(const TAudioFormatRecord& record) {
  // The record carries the standard format: the base makes no resampler.
  const bool result = TWavConverter::Open(record);
  if (FDll == nullptr) {
    try {
      FDll = AcquireFFMpegDll();
    } catch (...) {
      return false;
    }
  }
  FMedia = FDll->OpenMedia(base::WideToUTF8(FFileName), FStream);
  if (FMedia == nullptr) return false;
  // A file without sound, such as a silent video, is refused here.
  if (FMedia->AudioStream < 0 || FMedia->AudioStreamCount <= 0) {
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
    return false;
  }
  TFFAudioInfo info;
  FDll->GetAudioInfo(FMedia, FStreamNumber, info);
  if (FDll->OpenAudio(FMedia, FStreamNumber) <= 0) {
    FDll->CloseMedia(FMedia);
    FMedia = nullptr;
    return false;
  }
  // A reported depth such as 0 is taken as 16 before the comparison and the division by 8 below,
  // which would otherwise give a zero block size.
  if (info.BitsPerSample < 8) info.BitsPerSample = 16;
  FDecode->Format = record.Format;
  FDecode->Grow(FBlockSize);
  FAudioResampler.reset();
  if (info.SampleRate != 44100 || info.Channels != 2 || info.BitsPerSample != 16) {
    FAudioResampler = std::make_unique<TPcmResampler>();
    FSourceFormat = platform::WAVEFORMATEX{};
    FSourceFormat.wFormatTag = platform::WAVE_FORMAT_PCM;
    FSourceFormat.nChannels = uint16_t(info.Channels);
    FSourceFormat.nSamplesPerSec = uint32_t(info.SampleRate);
    FSourceFormat.wBitsPerSample = uint16_t(info.BitsPerSample);
    // Six 16-bit channels make 12-byte frames, or 576000 bytes per second at 48000 Hz.
    FSourceFormat.nBlockAlign = uint16_t(info.Channels * (info.BitsPerSample / 8));
    FSourceFormat.nAvgBytesPerSec = FSourceFormat.nBlockAlign * uint32_t(info.SampleRate);
    // A layout the resampler does not read plays nothing rather than noise.
    if (!TPcmResampler::InputSupported(FSourceFormat)) {
      FDll->CloseAudio(FMedia);
      FDll->CloseMedia(FMedia);
      FMedia = nullptr;
      return false;
    }
  }
  return result;
}

bool TFFMpegConverter::DecodeInput() {
  const int32_t n = FDll->NextAudio(FMedia);
  if (n > 0) {
    if (FAudioResampler) {
      // Prepare turns the n input bytes into the output size, which must be reserved before Tail
      // is written.
      const uint32_t m = FAudioResampler->Prepare(FSourceFormat, FDecode->Format, uint32_t(n));
      FDecode->Reserve(m);
      FAudioResampler->Resample(FMedia->AudioBuffer, FDecode->Tail());
      FDecode->AddUsed(m);
    } else {
      FDecode->Reserve(uint32_t(n));
      std::memcpy(FDecode->Tail(), FMedia->AudioBuffer, size_t(n));
      FDecode->AddUsed(uint32_t(n));
    }
  }
  // Leftover bytes also count, so they are played out before false reports the end.
  return FDecode->Used() > 0;
}

bool TFFMpegConverter::Convert(TLocalBuffer&) {
  if (FDll == nullptr || FMedia == nullptr) return false;
  if (DecodeInput()) return TWavConverter::Convert(*FDecode);
  return false;
}

void TFFMpegConverter::Seek(int32_t ms) {
  if (FDll == nullptr || FMedia == nullptr) return;
  FInput->Clear();
  FOutput->Clear();
  FDecode->Clear();
  FDll->SeekAudio(FMedia, ms);
  // The requested time is taken as it is; no landing point is read back from the library.
  FCurrentTime = ms;
}

}  // namespace zel::media
