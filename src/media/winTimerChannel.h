#pragma once
// The audio clock: a silent, looping two-second buffer whose play cursor the
// show's time follows. The clock itself runs on the millisecond timer; a poll
// thread steers it by 1 ms every 10 ms toward the time the cursor shows.
#include <atomic>
#include <cstdint>
#include <memory>

#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "platform/dsound/DSound.h"
#include "platform/kernel/WaveFormat.h"

namespace zel::media {

class TWaveOutDevice;
class TDSEventThread;

// The engine's fixed PCM format: 44100 Hz, 2 channels, 16 bits.
extern const platform::WAVEFORMATEX StandardOutputFormat;

class TTimerChannel : public base::TObj {
 public:
  virtual int32_t GetTime() = 0;
  virtual void SetTime(int32_t ms) = 0;
  virtual bool IsPlaying() = 0;
  virtual void Play() = 0;
  virtual void Stop() = 0;
};

class TwinTimerChannel : public TTimerChannel {
 public:
  // Raises "WaveOutDevice is not TwinWaveOutDevice" for another device class
  // and "SoundBuffer = nil" when no buffer can be made.
  explicit TwinTimerChannel(TWaveOutDevice* device);
  void Dispose() override;

  // One read and a subtraction; no lock.
  int32_t GetTime() override;
  void SetTime(int32_t ms) override;
  bool IsPlaying() override { return FPlaying.load(std::memory_order_acquire); }
  void Play() override;
  void Stop() override;

  // The time the play cursor shows, extrapolated since its last read.
  int32_t GetCursorTime();
  // One poll; public so that a test can run one itself.
  void Synchronize();

  static constexpr uint32_t kBufferBytes = 2 * 176400;

 private:
  int32_t CursorTimeLocked();
  uint32_t ReadPlayCursor();
  void StopPollThread();

  platform::dsound::IDirectSound8* FDirectSound = nullptr;
  platform::dsound::IDirectSoundBuffer* FBuffer = nullptr;
  uint32_t FLastReadTime = 0;
  int64_t FLastCursor = -1;
  base::TOwned<base::TCriticalSection> FCursorLock;
  int32_t FCursorBase = 0;
  std::unique_ptr<TDSEventThread> FPollThread;
  int32_t FPollCounter = 0;
  std::atomic<bool> FPlaying{false};
  std::atomic<int32_t> FStoredTime{0};
  std::atomic<uint32_t> FClockBase{0};
  int32_t FCursorOffset = 0;
  std::atomic<bool> FFirstReadPending{true};
};

}  // namespace zel::media
