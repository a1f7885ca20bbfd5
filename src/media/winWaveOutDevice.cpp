/*
 * Streams sound through a looping DirectSound buffer. The device opens DirectSound and passes
 * itself to the buffers it makes; Start creates a thread that is given InitialFill, to queue the
 * first block and begin play, and Refill, to top up behind the play cursor. The owner's callbacks
 * write straight into locked buffer memory. FRefillLock keeps filling apart from Dispose, while
 * FPositionLock covers the numbers behind GetPosition. The factory pointer stays null until
 * winWaveOutDeviceInit sets it.
 */
#include "media/winWaveOutDevice.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "base/qzLog.h"
#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"
#include "media/winDSEventThread.h"
#include "media/winTimerChannel.h"

namespace zel::media {

using namespace platform::dsound;

TWaveOutDeviceFactory WaveOutDeviceFactory = nullptr;

TWaveOutDevice* CreateWaveOutDevice() { return new TwinWaveOutDevice(); }

void AudioTrace(const char16_t* arrow, const std::u16string& call, const char16_t* unit, int site) {
  base::GetLog().WriteLine(std::u16string(arrow) + call + u" [" + unit + u" " + base::IntToStrW(site) + u"]");
}

namespace {

constexpr const char16_t* kUnit = u"MusicClasses";

void Trace(const char16_t* arrow, const char16_t* call, int site) { AudioTrace(arrow, call, kUnit, site); }

}  // namespace

// ---- device ----

TwinWaveOutDevice::TwinWaveOutDevice() {
  // COM and the shared hidden window have no meaning here.
  Trace(u"-> ", u"DirectSoundCreate8", 1);
  HRESULT hr = DirectSoundCreate8(nullptr, &FDirectSound, nullptr);
  Trace(u"<- ", u"DirectSoundCreate8", 1);
  if (SUCCEEDED(hr) && FDirectSound) {
    Trace(u"", u"DirectSound8 <> nil", 2);
  } else {
    FDirectSound = nullptr;
    Trace(u"-> ", u"DirectSoundCreate", 3);
    IDirectSound* ds = nullptr;
    // The older entry point is the second try; its object goes into the same field, so later code
    // need not know which call made it.
    hr = DirectSoundCreate(nullptr, &ds, nullptr);
    Trace(u"<- ", u"DirectSoundCreate", 3);
    if (SUCCEEDED(hr)) FDirectSound = ds;
  }
  if (!FDirectSound) {
    Trace(u"", u"!!! FDirectSound = nil", 4);
    return;
  }
  Trace(u"-> ", u"FDirectSound.SetCooperativeLevel", 5);
  hr = FDirectSound->SetCooperativeLevel(nullptr, DSSCL_PRIORITY);
  // On failure FDirectSound stays set while FReady stays false, so a non-null DirectSound() does
  // not mean the device is ready.
  if (FAILED(hr)) {
    Trace(u"<- ", u"!!! FDirectSound.SetCooperativeLevel", 5);
    return;
  }
  Trace(u"<- ", u"FDirectSound.SetCooperativeLevel", 5);
  FReady = true;
}

void TwinWaveOutDevice::Dispose() {
  if (FDirectSound) {
    Trace(u"-> ", u"FDirectSound := nil", 6);
    FDirectSound->Release();
    FDirectSound = nullptr;
    Trace(u"<- ", u"FDirectSound := nil", 6);
  }
  TWaveOutDevice::Dispose();
}

TWaveOutBuffer* TwinWaveOutDevice::CreateBuffer(const WAVEFORMATEX& format) {
  // Two seconds of sound, worked out in 64 bits so that a huge byte rate cannot wrap before the
  // cap: 44100 Hz 16-bit stereo gives 2 * 176400 = 352800 bytes.
  uint64_t size = 2ull * format.nAvgBytesPerSec;
  return new TwinWaveOutBuffer(this, uint32_t(std::min<uint64_t>(size, DSBSIZE_MAX)), format);
}

TTimerChannel* TwinWaveOutDevice::CreateTimerChannel() { return new TwinTimerChannel(this); }

// ---- buffer ----

TwinWaveOutBuffer::TwinWaveOutBuffer(TWaveOutDevice* device, uint32_t size, const WAVEFORMATEX& format)
    : FDevice(dynamic_cast<TwinWaveOutDevice*>(device)), FSize(size), FFormat(format) {
  if (!FDevice) throw base::Exception("WaveOutDevice is not TwinWaveOutDevice");
  FFormat.cbSize = 0;
  FRefillLimit = Align(format.nAvgBytesPerSec / 2);
  FPositionLock = base::MakeOwned<base::TSafeCriticalSection>();
  FDirectSound = FDevice->DirectSound();
  if (!FDirectSound) return;
  // The buffer holds its own reference, so the DirectSound object outlives the device's Dispose if
  // that comes first.
  FDirectSound->AddRef();
  DSBUFFERDESC desc{};
  desc.dwSize = DSBUFFERDESC_SIZE;
  // Global focus keeps the sound going when another window is active, and volume control must be
  // requested here for SetVolume to work.
  desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_CTRLVOLUME | DSBCAPS_LOCSOFTWARE;
  desc.dwBufferBytes = size;
  desc.lpwfxFormat = &FFormat;
  if (FAILED(FDirectSound->CreateSoundBuffer(&desc, &FBuffer, nullptr))) FBuffer = nullptr;
  // This lock exists only together with FBuffer, so a method must check FBuffer before entering
  // it.
  if (FBuffer) FRefillLock = base::MakeOwned<base::TCriticalSection>();
}

void TwinWaveOutBuffer::Dispose() {
  if (FBuffer) {
    // Taking the lock waits for a running fill to end; FClosed then makes a later InitialFill or
    // Refill do nothing.
    FRefillLock->Enter();
    FBuffer->Stop();
    FClosed = true;
    FRefillLock->Leave();
  }
  // The thread goes outside the lock, because its routines take that lock themselves, and before
  // the release of the buffer they use.
  FThread.reset();
  if (FBuffer) {
    FBuffer->Release();
    FBuffer = nullptr;
  }
  if (FDirectSound) {
    FDirectSound->Release();
    FDirectSound = nullptr;
  }
  FRefillLock.reset();
  FPositionLock.reset();
  TWaveOutBuffer::Dispose();
}

uint32_t TwinWaveOutBuffer::Align(uint32_t bytes) const {
  // Whole frames: a count cut only to whole samples would leave a stereo
  // buffer's write offset inside a frame and swap its channels.
  uint32_t frame = std::max<uint32_t>(FFormat.nBlockAlign, 1);
  return bytes / frame * frame;
}

int32_t TwinWaveOutBuffer::VolumeToAttenuation(float volume) {
  // Written as a negated test so that NaN also ends up as silence, along with zero and negative
  // volumes.
  if (!(volume > 0.0f)) return DSBVOLUME_MIN;
  // Each halving of the volume costs 600 hundredths of a decibel: 0.5 gives -600 and 0.25 gives
  // -1200. AttenuationToVolume is the inverse within the limits.
  double a = std::nearbyint(-600.0 * std::log2(1.0 / double(volume)));
  return int32_t(std::clamp<double>(a, DSBVOLUME_MIN, DSBVOLUME_MAX));
}

float TwinWaveOutBuffer::AttenuationToVolume(int32_t a) {
  if (a >= 0) return 1.0f;
  if (a <= DSBVOLUME_MIN) return 0.0f;
  return float(std::exp2(a / 600.0));
}

float TwinWaveOutBuffer::GetVolume() {
  // A negative FVolume means none was set yet, so the device is asked; without a buffer the
  // attenuation stays 0 and the answer is 1.0.
  if (FVolume >= 0.0f) return FVolume;
  LONG a = 0;
  if (FBuffer) FBuffer->GetVolume(&a);
  return AttenuationToVolume(a);
}

void TwinWaveOutBuffer::SetVolume(float volume) {
  FVolume = volume;
  if (FBuffer) FBuffer->SetVolume(VolumeToAttenuation(volume));
}

void TwinWaveOutBuffer::Start() {
  // Without a device buffer, or once the thread exists, the call does nothing.
  if (!FBuffer || FThread) return;
  FThread = std::make_unique<TDSEventThread>([](void* self) { static_cast<TwinWaveOutBuffer*>(self)->Refill(); },
                                             this,
                                             [](void* self) { static_cast<TwinWaveOutBuffer*>(self)->InitialFill(); },
                                             this);
  FThread->Resume();
}

void TwinWaveOutBuffer::Reset() {
  // The flag is set before the wake-up so that the woken thread finds it. The rewriting itself
  // happens in Refill, not on the caller's thread.
  FResetPending = true;
  if (FThread) FThread->Notify();
}

// Three quarters of the buffer, 1.5 seconds when it holds two: 352800 bytes give 264600.
uint32_t TwinWaveOutBuffer::InitialFillSize() { return Align(uint32_t(uint64_t(FSize) * 3 / 4)); }

uint32_t TwinWaveOutBuffer::BufferedBytes() {
  if (!FBuffer) return 0;
  DWORD play = 0;
  FBuffer->GetCurrentPosition(&play, nullptr);
  // FChunkOffset is where the piece now being filled starts, so inside a callback this tells how
  // many bytes play before that piece is heard.
  uint32_t chunk = FChunkOffset.load(std::memory_order_relaxed);
  // The unsigned difference may wrap, and adding FSize brings it back: chunk 1000 and play 351800
  // in a buffer of 352800 give 2000.
  uint32_t queued = chunk - play;
  if (play >= chunk) queued += FSize;
  return queued;
}

int32_t TwinWaveOutBuffer::GetPosition() {
  // A lock of its own, so a caller asking for the time does not wait behind a long fill callback.
  FPositionLock->Enter();
  int64_t t = FWrappedTime;
  // The cursor is only read during refills, so the time since that read is added; the unsigned
  // subtraction survives a wrap of the tick counter. Before the first read the cursor is -1 and
  // the position 0.
  if (FLastCursor >= 0 && FFormat.nAvgBytesPerSec > 0)
    t += FLastCursor * 1000 / FFormat.nAvgBytesPerSec + int64_t(uint32_t(base::GetTickMs() - FLastReadTime));
  FPositionLock->Leave();
  return int32_t(std::clamp<int64_t>(t, INT32_MIN, INT32_MAX));
}

void TwinWaveOutBuffer::CallLocked(uint32_t offset, uint32_t bytes, const TWaveFillCallback& callback) {
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  if (FAILED(FBuffer->Lock(offset, bytes, &p1, &n1, &p2, &n2, 0))) return;
  try {
    FChunkOffset = offset;
    callback.Call(this, static_cast<uint8_t*>(p1), n1);
    if (p2 && n2) {
      // The second part is the wrapped one and begins at the start of the buffer.
      FChunkOffset = 0;
      callback.Call(this, static_cast<uint8_t*>(p2), n2);
    }
  } catch (...) {
    FBuffer->Unlock(p1, n1, p2, n2);
    throw;
  }
  FBuffer->Unlock(p1, n1, p2, n2);
}

void TwinWaveOutBuffer::InitialFill() {
  if (!FBuffer) return;
  FRefillLock->Enter();
  try {
    if (!FClosed) {
      uint32_t n = InitialFillSize();
      FWriteOffset = n;
      if (n > 0) CallLocked(0, n, OnInitialFill);
      // A lost buffer is restored and tried again every 10 ms; any other result ends the loop.
      while (FBuffer->Play(0, 0, DSBPLAY_LOOPING) == DSERR_BUFFERLOST) {
        FBuffer->Restore();
        base::SleepMs(10);
      }
    }
  } catch (...) {
    FRefillLock->Leave();
    throw;
  }
  FRefillLock->Leave();
}

void TwinWaveOutBuffer::Refill() {
  if (!FBuffer) return;
  FRefillLock->Enter();
  try {
    if (!FClosed) {
      DWORD play = 0, write = 0;
      // The exchange takes the request once; a Reset arriving during the rewrite sets the flag
      // again for the next pass.
      if (FResetPending.exchange(false)) {
        FBuffer->GetCurrentPosition(&play, &write);
        // About 25 ms beyond the write cursor is left alone, because it may be played before the
        // rewrite is done: 1102 * 2 * 2 = 4408 bytes for 44100 Hz 16-bit stereo.
        uint32_t margin = (FFormat.nSamplesPerSec / 40) * (FFormat.wBitsPerSample / 8) * FFormat.nChannels;
        uint64_t start = uint64_t(write) + margin;
        if (start >= FSize) start -= FSize;
        if (start < FSize && start != FWriteOffset) {
          // From start up to the end of queued data, across the wrap if needed: start 340000 and
          // write offset 20000 in 352800 bytes give 32800.
          uint32_t length = FWriteOffset > start ? FWriteOffset - uint32_t(start)
                                                 : FSize - (uint32_t(start) - FWriteOffset);
          CallLocked(uint32_t(start), length, OnRewrite);
        }
      }
      // Read again, since the rewrite callback may have taken time and the cursor has moved on.
      FBuffer->GetCurrentPosition(&play, &write);
      // Equal offsets are taken as a full buffer, not an empty one.
      if (play != FWriteOffset) {
        uint32_t freeBytes = play > FWriteOffset ? play - FWriteOffset : FSize - (FWriteOffset - play);
        uint32_t n = Align(std::min(freeBytes, FRefillLimit));
        if (n > 0) {
          void* p1 = nullptr;
          void* p2 = nullptr;
          DWORD n1 = 0, n2 = 0;
          if (SUCCEEDED(FBuffer->Lock(FWriteOffset, n, &p1, &n1, &p2, &n2, 0))) {
            try {
              FChunkOffset = FWriteOffset;
              OnFill.Call(this, static_cast<uint8_t*>(p1), n1);
              if (p2 && n2) {
                FChunkOffset = 0;
                OnFill.Call(this, static_cast<uint8_t*>(p2), n2);
              }
            } catch (...) {
              FBuffer->Unlock(p1, n1, p2, n2);
              throw;
            }
            FBuffer->Unlock(p1, n1, p2, n2);
            // Advances only after a successful lock and fill. A piece of 88200 bytes at 300000 in
            // a buffer of 352800 splits into 52800 and 35400, so the next offset is 35400.
            FWriteOffset = (p2 && n2) ? n2 : FWriteOffset + n1;
            if (FWriteOffset >= FSize) FWriteOffset -= FSize;
          }
        }
        UpdatePosition();
      }
    }
  } catch (...) {
    FRefillLock->Leave();
    throw;
  }
  FRefillLock->Leave();
}

void TwinWaveOutBuffer::UpdatePosition() {
  DWORD play = 0;
  FBuffer->GetCurrentPosition(&play, nullptr);
  FPositionLock->Enter();
  FLastReadTime = base::GetTickMs();
  // A cursor lower than the last one counts as one lap of two seconds, so reads must come more
  // often than once a lap.
  if (FLastCursor >= 0 && int64_t(play) < FLastCursor) FWrappedTime += 2000;
  FLastCursor = play;
  FPositionLock->Leave();
}

void winWaveOutDeviceInit() { WaveOutDeviceFactory = &CreateWaveOutDevice; }

}  // namespace zel::media
