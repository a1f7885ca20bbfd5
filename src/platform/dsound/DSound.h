#pragma once
// A small DirectSound-shaped layer: the device object, looping secondary
// buffers with play and write cursors, Lock/Unlock into the buffer's ring, and
// volume in hundredths of a decibel. Two backends mix the playing buffers
// into one 44100 Hz 16-bit stereo stream:
// - SDL2 (the default): one process-wide device, mixed in SDL's callback in
//   blocks of 1024 frames. The write cursor is how far the mixer has read a
//   buffer; the play cursor lags it by the block SDL still holds.
// - the virtual device of DSoundVirtual.h, for tests: it mixes only when a
//   test pumps frames and captures every frame it mixes.
//
// Each buffer is converted from its own rate, channel count and bit depth by
// linear interpolation; its cursor advances exactly in its own frames.
// Lock hands out pointers into the ring and holds no lock of the mixer, so a
// caller may decode into them at leisure; it must write only behind the play
// cursor, as with the system's buffers.
#include <cstdint>
#include <memory>

#include "platform/kernel/WaveFormat.h"

namespace zel::platform::dsound {

using HRESULT = int32_t;
using DWORD = uint32_t;
using LONG = int32_t;
using ULONG = uint32_t;
using HWND = void*;
using platform::WAVEFORMATEX;

struct GUID {
  uint32_t Data1;
  uint16_t Data2, Data3;
  uint8_t Data4[8];
};

constexpr HRESULT DS_OK = 0;
constexpr HRESULT DSERR_INVALIDPARAM = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT DSERR_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
constexpr HRESULT DSERR_BADFORMAT = static_cast<HRESULT>(0x88780064u);
constexpr HRESULT DSERR_NODRIVER = static_cast<HRESULT>(0x88780078u);
constexpr HRESULT DSERR_BUFFERLOST = static_cast<HRESULT>(0x88780096u);
constexpr HRESULT DSERR_INVALIDCALL = static_cast<HRESULT>(0x88780032u);
inline bool FAILED(HRESULT hr) { return hr < 0; }
inline bool SUCCEEDED(HRESULT hr) { return hr >= 0; }

constexpr DWORD DSSCL_NORMAL = 1;
constexpr DWORD DSSCL_PRIORITY = 2;

constexpr DWORD DSBCAPS_LOCSOFTWARE = 0x8;
constexpr DWORD DSBCAPS_CTRLVOLUME = 0x80;
constexpr DWORD DSBCAPS_GLOBALFOCUS = 0x8000;
constexpr DWORD DSBCAPS_GETCURRENTPOSITION2 = 0x10000;

constexpr DWORD DSBPLAY_LOOPING = 1;
constexpr DWORD DSBLOCK_FROMWRITECURSOR = 1;
constexpr DWORD DSBLOCK_ENTIREBUFFER = 2;

constexpr LONG DSBVOLUME_MIN = -10000;
constexpr LONG DSBVOLUME_MAX = 0;

constexpr DWORD DSBSIZE_MIN = 4;
constexpr DWORD DSBSIZE_MAX = 0x0FFFFFFF;

// The 32-bit layout's size, which callers put in dwSize.
constexpr DWORD DSBUFFERDESC_SIZE = 36;

struct DSBUFFERDESC {
  DWORD dwSize;
  DWORD dwFlags;
  DWORD dwBufferBytes;
  DWORD dwReserved;
  const WAVEFORMATEX* lpwfxFormat;
  GUID guid3DAlgorithm;
};

// The rate, depth and channel count of every backend's output.
constexpr uint32_t kMixRate = 44100;
constexpr uint32_t kMixChannels = 2;
// Frames the SDL backend mixes per callback (23 ms, under the 25 ms that
// callers keep between the write cursor and what they rewrite).
constexpr uint32_t kMixBlockFrames = 1024;

class IDirectSoundBuffer {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  virtual HRESULT GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) = 0;
  virtual HRESULT GetVolume(LONG* volume) = 0;
  // Up to two parts: from the offset to the end of the ring, then from 0.
  virtual HRESULT Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                       DWORD flags) = 0;
  virtual HRESULT Play(DWORD reserved, DWORD priority, DWORD flags) = 0;
  virtual HRESULT SetCurrentPosition(DWORD position) = 0;
  virtual HRESULT SetVolume(LONG volume) = 0;
  virtual HRESULT Stop() = 0;
  virtual HRESULT Unlock(void* part1, DWORD bytes1, void* part2, DWORD bytes2) = 0;
  // Nothing is ever lost here: DS_OK.
  virtual HRESULT Restore() = 0;

 protected:
  ~IDirectSoundBuffer() = default;
};

class IDirectSound8 {
 public:
  virtual ULONG AddRef() = 0;
  virtual ULONG Release() = 0;
  // Secondary buffers of PCM, 1 or 2 channels, 8 or 16 bits, 1 to 384000 Hz.
  virtual HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) = 0;
  // Any window, DSSCL_NORMAL or DSSCL_PRIORITY.
  virtual HRESULT SetCooperativeLevel(HWND window, DWORD level) = 0;

 protected:
  ~IDirectSound8() = default;
};
using IDirectSound = IDirectSound8;

// The default device (device must be null): the virtual device in force, else
// SDL's. DSERR_NODRIVER when the output cannot be opened.
HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** object, void* outer);
HRESULT DirectSoundCreate(const GUID* device, IDirectSound** object, void* outer);

// The waits of the threads that refill buffers and poll cursors. The real
// backends keep the time-outs; the virtual device in step mode ignores them,
// so those threads run only when a test steps them (TVirtualAudioDevice).
class TAudioWaker {
 public:
  enum TWake { Stopped, Notified, TimedOut };

  // Belongs to the virtual device in force when it is made, if any.
  TAudioWaker();
  ~TAudioWaker();
  TAudioWaker(const TAudioWaker&) = delete;
  TAudioWaker& operator=(const TAudioWaker&) = delete;

  // Wakes the next (or current) wait once.
  void Notify();
  // Every wait from now on returns Stopped.
  void Stop();
  TWake Wait(uint32_t timeoutMs);

  struct TState;

 private:
  std::shared_ptr<TState> FState;  // the virtual device keeps a weak reference
};

// What the SDL backend's callback has mixed since the process started, in
// output frames (for tests that follow a real device).
uint64_t SdlFramesMixed();
// The SDL driver that the open device uses; empty while none is open.
const char* SdlDriverName();

}  // namespace zel::platform::dsound
