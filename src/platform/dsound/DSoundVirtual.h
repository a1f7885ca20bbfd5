#pragma once
// The virtual sound device: the test backend of the DirectSound layer. While
// one lives, DirectSoundCreate8 makes its objects on it. It mixes only when a
// test pumps frames, captures every frame it mixes (44100 Hz, 16-bit stereo,
// interleaved), and reads no clock of its own, so audio runs exactly and
// faster than real time. Its cursors move only with the pumped frames: play
// and write cursor are both the mixer's position.
//
// Step mode (the default) holds the threads that refill buffers and poll
// cursors (their TAudioWaker time-outs never fire): a test runs them with
// Step, or calls their work itself, and Settle waits until every such thread
// has done what it was woken for. Without step mode those threads keep their
// real time-outs, for tests that pump at real-time pace.
//
// Lock holds the virtual mixer until Unlock, so a pump never reads a ring
// that a refill is writing.
#include <cstdint>
#include <memory>
#include <vector>

namespace zel::platform::dsound {

class TVirtualAudioDevice {
 public:
  explicit TVirtualAudioDevice(bool stepMode = true);
  // Buffers still alive keep working, but mix no more.
  ~TVirtualAudioDevice();
  TVirtualAudioDevice(const TVirtualAudioDevice&) = delete;
  TVirtualAudioDevice& operator=(const TVirtualAudioDevice&) = delete;

  // Mixes that many frames of every playing buffer and captures them.
  void Pump(uint32_t frames);
  // The captured samples (left, right, left, ...) from the start.
  std::vector<int16_t> Captured() const;
  uint64_t FramesMixed() const;
  void ClearCaptured();

  // When false, DirectSoundCreate8 fails as with no output device.
  void SetAvailable(bool available);
  // Buffers alive and buffers playing on this device.
  int BufferCount() const;
  int PlayingCount() const;

  bool StepMode() const;
  // Every thread waiting on a waker of this device times out once, then
  // Settle. Step mode only.
  bool Step();
  // Returns when every waker of this device waits with nothing pending, or
  // has stopped; false after 10 s of real time.
  bool Settle();

  struct TCore;

 private:
  std::shared_ptr<TCore> FCore;
};

}  // namespace zel::platform::dsound
