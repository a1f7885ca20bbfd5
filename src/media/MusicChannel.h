#pragma once
// One playing instance of a channel: a source stream, a converter and an
// output buffer it fills through the buffer's callbacks, with linear fades.
// When its fade-out reaches silence or its source ends it hands itself to the
// channel killer, which retires it once its queued audio has played out.
#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "media/MediaInfoExtractor3.h"
#include "media/WavConverter.h"
#include "media/winWaveOutDevice.h"

namespace zel::media {

class TChannelMusic;

class TMusicChannel : public base::TObj {
 public:
  enum : uint8_t { kIdle = 0, kPlaying = 1, kStopping = 2 };

  TMusicChannel(TChannelMusic* owner, const TAudioFormatRecord& record, TWaveOutDevice* device);
  void Dispose() override;

  bool Open(const std::u16string& name);
  // Idle only: seeks and decodes the first block.
  void Prepare(int32_t ms);
  void Start(int32_t fadeInMs);
  void Stop(int32_t fadeOutMs);
  void SetVolume(float volume);
  int32_t GetPosition();
  bool IsExpired();

  uint8_t State() const { return FState.load(std::memory_order_acquire); }
  bool Created() const { return FCreated; }
  bool EndOfSource() const { return FEndOfSource.load(std::memory_order_acquire); }
  int32_t HandOverDelay() const { return FDelay.load(std::memory_order_acquire); }
  TWaveOutBuffer* Buffer() const { return FBuffer.get(); }
  TWavConverter* Converter() const { return FConverter.get(); }
  const platform::WAVEFORMATEX& OutputFormat() const { return FOutputFormat; }
  TChannelMusic* Owner() const { return FOwner; }

 private:
  static void InitialFillProc(TWaveOutBuffer* buffer, void* user, uint8_t* memory, uint32_t bytes);
  static void RewriteProc(TWaveOutBuffer* buffer, void* user, uint8_t* memory, uint32_t bytes);
  static void FillProc(TWaveOutBuffer* buffer, void* user, uint8_t* memory, uint32_t bytes);

  // The fade fields below are guarded by FGainLock: the callbacks run on the
  // buffer's thread, Start and Stop on the caller's.
  void StepGain(uint32_t bytesSoFar);
  void WriteWithGain(uint8_t* dest, const uint8_t* source, uint32_t bytes);
  void ApplyGainInPlace(uint8_t* memory, uint32_t bytes);
  void GainFrame(uint8_t* dest, const uint8_t* source);
  void Finish(uint32_t bytes);

  TChannelMusic* FOwner;
  base::TOwned<TWaveOutBuffer> FBuffer;
  bool FCreated = false;
  std::u16string FFileName;
  base::TStream* FStream = nullptr;
  std::atomic<uint8_t> FState{kIdle};
  int32_t FFadeOutFrames = 0;
  std::atomic<int32_t> FDelay{-1};
  std::atomic<uint32_t> FHandOverTime{0};
  bool FRetime = false;
  std::atomic<bool> FEndOfSource{false};
  float FGain = 0;
  int32_t FFadeInFrames = 0;
  float FStep = 0;
  int32_t FStartPosition = 0;
  TAudioFormatRecord FRecord;
  base::TOwned<TWavConverter> FConverter;
  uint32_t FBufferBytes = 0;
  uint32_t FFrameSize = 0;
  platform::WAVEFORMATEX FOutputFormat{};
  bool FFadingOut = false;
  bool FFadingIn = false;
  std::vector<uint8_t> FFirstBlock;
  bool FHasFirstBlock = false;
  std::mutex FGainLock;
};

}  // namespace zel::media
