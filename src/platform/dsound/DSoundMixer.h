#pragma once
// Inside the DirectSound layer: the secondary buffer and the mixer that both
// backends share. Only DSound.cpp includes this.
#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

#include "platform/dsound/DSound.h"

namespace zel::platform::dsound {

class TMixBuffer;

struct TMixer {
  virtual ~TMixer() = default;
  void Add(TMixBuffer* buffer);
  void Remove(TMixBuffer* buffer);
  // Adds every playing buffer into out and clamps; the caller holds Lock.
  void MixInto(int16_t* out, uint32_t frames);

  std::mutex Lock;  // the buffer list and every buffer's cursors, state and volume
  // The virtual device holds it from Lock to Unlock and while it pumps.
  std::recursive_mutex RingLock;
  bool HoldRingWhileLocked = false;
  // SDL still holds the last block mixed: the play cursor lags by it.
  bool LagsOneBlock = false;
  std::vector<TMixBuffer*> Buffers;
  std::vector<int32_t> Scratch;
};

class TMixBuffer final : public IDirectSoundBuffer {
 public:
  TMixBuffer(std::shared_ptr<TMixer> mixer, const WAVEFORMATEX& format, DWORD size);

  ULONG AddRef() override;
  ULONG Release() override;
  HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) override;
  HRESULT GetVolume(LONG* volume) override;
  HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
               DWORD flags) override;
  HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) override;
  HRESULT SetCurrentPosition(DWORD position) override;
  HRESULT SetVolume(LONG volume) override;
  HRESULT Stop() override;
  HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) override;
  HRESULT Restore() override;

  // Under the mixer's lock.
  void MixAdd(int32_t* acc, uint32_t frames);
  bool Playing() const { return FPlaying; }

 private:
  ~TMixBuffer() = default;
  void SampleAt(uint32_t frame, int32_t& left, int32_t& right) const;

  std::atomic<ULONG> FRefs{1};
  std::shared_ptr<TMixer> FMixer;
  const WAVEFORMATEX FFormat;
  const DWORD FSize;
  const uint32_t FFrameBytes;
  const uint32_t FFrames;  // whole frames in the ring
  std::vector<uint8_t> FData;
  // Under the mixer's lock.
  bool FPlaying = false;
  bool FLooping = false;
  uint32_t FFrame = 0;      // the next frame the mixer reads
  uint32_t FFrac = 0;       // its fraction, in 1/44100 of a frame
  uint32_t FPlayFrame = 0;  // FFrame before the last mix
  LONG FVolume = 0;
  int32_t FGain = 65536;  // 16.16
};

}  // namespace zel::platform::dsound
