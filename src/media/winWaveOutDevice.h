#pragma once
// Sound output: the abstract device and streaming buffer, and their
// DirectSound implementation. Every buffer holds two seconds of its format,
// loops, and is refilled by its own thread through three callbacks; it knows
// nothing about decoding.
#include <atomic>
#include <cstdint>
#include <memory>
#include <string>

#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "platform/dsound/DSound.h"
#include "platform/kernel/WaveFormat.h"

namespace zel::media {

using platform::WAVEFORMATEX;

class TTimerChannel;
class TWaveOutBuffer;

class TWaveOutDevice : public base::TObj {
 public:
  virtual bool IsReady() = 0;
  virtual TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX& format) = 0;
  virtual TTimerChannel* CreateTimerChannel() = 0;
};

// (buffer, user, locked buffer memory, its byte count): fill or rewrite
// exactly that many bytes in place.
using TWaveFillProc = void (*)(TWaveOutBuffer* buffer, void* user, uint8_t* memory, uint32_t bytes);

struct TWaveFillCallback {
  TWaveFillProc Proc = nullptr;
  void* User = nullptr;
  void Call(TWaveOutBuffer* buffer, uint8_t* memory, uint32_t bytes) const {
    if (Proc) Proc(buffer, User, memory, bytes);
  }
};

class TWaveOutBuffer : public base::TObj {
 public:
  // Set by the owner before Start.
  TWaveFillCallback OnInitialFill;  // once, with the first block
  TWaveFillCallback OnRewrite;      // after Reset, on queued audio not yet played
  TWaveFillCallback OnFill;         // every refill, with fresh space

  virtual float GetVolume() = 0;
  virtual void SetVolume(float volume) = 0;
  virtual void Start() = 0;
  virtual void Reset() = 0;
  virtual uint32_t InitialFillSize() = 0;
  virtual uint32_t BufferedBytes() = 0;
  // Played time in ms since Start.
  virtual int32_t GetPosition() = 0;
  // False when the device could make no buffer: nothing will ever play or refill.
  virtual bool HasDeviceBuffer() = 0;
};

// The creator the music player reads; set outright by winWaveOutDeviceInit.
using TWaveOutDeviceFactory = TWaveOutDevice* (*)();
extern TWaveOutDeviceFactory WaveOutDeviceFactory;
TWaveOutDevice* CreateWaveOutDevice();

class TDSEventThread;

class TwinWaveOutDevice : public TWaveOutDevice {
 public:
  // Never raises: without an output the device is just not ready.
  TwinWaveOutDevice();
  void Dispose() override;

  bool IsReady() override { return FReady; }
  TWaveOutBuffer* CreateBuffer(const WAVEFORMATEX& format) override;
  TTimerChannel* CreateTimerChannel() override;

  // The DirectSound object, none when it could not be made (no reference added).
  platform::dsound::IDirectSound8* DirectSound() const { return FDirectSound; }

 private:
  platform::dsound::IDirectSound8* FDirectSound = nullptr;
  bool FReady = false;
};

class TwinWaveOutBuffer : public TWaveOutBuffer {
 public:
  // Raises "WaveOutDevice is not TwinWaveOutDevice" for another device class.
  TwinWaveOutBuffer(TWaveOutDevice* device, uint32_t size, const WAVEFORMATEX& format);
  void Dispose() override;

  float GetVolume() override;
  void SetVolume(float volume) override;
  void Start() override;
  void Reset() override;
  uint32_t InitialFillSize() override;
  uint32_t BufferedBytes() override;
  int32_t GetPosition() override;
  bool HasDeviceBuffer() override { return FBuffer != nullptr; }

  // The thread's two routines; public so that a test can run one itself.
  void InitialFill();
  void Refill();

  uint32_t Size() const { return FSize; }
  uint32_t RefillLimit() const { return FRefillLimit; }
  // Cut down to whole frames of the format.
  uint32_t Align(uint32_t bytes) const;

  // The attenuation in hundredths of a decibel for a volume 0..1.
  static int32_t VolumeToAttenuation(float volume);
  static float AttenuationToVolume(int32_t attenuation);

 private:
  void UpdatePosition();
  void CallLocked(uint32_t offset, uint32_t bytes, const TWaveFillCallback& callback);

  float FVolume = -1.0f;
  TwinWaveOutDevice* FDevice;
  platform::dsound::IDirectSound8* FDirectSound = nullptr;
  platform::dsound::IDirectSoundBuffer* FBuffer = nullptr;
  uint32_t FSize;
  WAVEFORMATEX FFormat;
  base::TOwned<base::TCriticalSection> FRefillLock;
  bool FClosed = false;
  std::unique_ptr<TDSEventThread> FThread;
  std::atomic<bool> FResetPending{false};
  uint32_t FWriteOffset = 0;
  uint32_t FRefillLimit;
  base::TOwned<base::TSafeCriticalSection> FPositionLock;
  int32_t FWrappedTime = 0;
  int64_t FLastCursor = -1;
  uint32_t FLastReadTime = 0;
  std::atomic<uint32_t> FChunkOffset{0};
};

// The trace lines around every DirectSound call: "-> " before and "<- "
// after, the call, and a bracket with the unit and the call site.
void AudioTrace(const char16_t* arrow, const std::u16string& call, const char16_t* unit, int site);

void winWaveOutDeviceInit();

}  // namespace zel::media
