/*
 * Keeps the show's time on the millisecond timer and steers it toward the play cursor of a silent
 * looping sound buffer. Play starts the buffer and a poll thread; the first non-zero cursor starts
 * the clock, and later polls nudge it by at most 1 ms. The cursor lock guards the cursor fields,
 * while the clock base is atomic so that GetTime needs no lock. The poll thread takes that lock
 * too, so it must be stopped without holding it.
 */
#include "media/winTimerChannel.h"

#include <cstring>

#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"
#include "media/winDSEventThread.h"
#include "media/winWaveOutDevice.h"
#include "platform/kernel/Clock.h"

namespace zel::media {

using namespace platform::dsound;

extern const platform::WAVEFORMATEX StandardOutputFormat = {platform::WAVE_FORMAT_PCM, 2, 44100, 176400, 4, 16, 0};

namespace {

constexpr const char16_t* kUnit = u"TimerChannel";

void Trace(const char16_t* arrow, const char16_t* call, int site) { AudioTrace(arrow, call, kUnit, site); }

// The multimedia timer: the injectable clock's milliseconds.
uint32_t TimeGetTime() { return platform::Clock().TimeMs(); }

}  // namespace

TwinTimerChannel::TwinTimerChannel(TWaveOutDevice* device) {
  auto* win = dynamic_cast<TwinWaveOutDevice*>(device);
  if (!win) throw base::Exception("WaveOutDevice is not TwinWaveOutDevice");
  FCursorLock = base::MakeOwned<base::TCriticalSection>();
  FClockBase = TimeGetTime();
  FDirectSound = win->DirectSound();
  if (FDirectSound) {
    FDirectSound->AddRef();
    DSBUFFERDESC desc{};
    desc.dwSize = DSBUFFERDESC_SIZE;
    // Global focus keeps the buffer playing, and its cursor moving, when another application is in
    // front.
    desc.dwFlags = DSBCAPS_GETCURRENTPOSITION2 | DSBCAPS_GLOBALFOCUS | DSBCAPS_LOCSOFTWARE;
    desc.dwBufferBytes = kBufferBytes;
    desc.lpwfxFormat = &StandardOutputFormat;
    Trace(u"-> ", u"FDirectSound.CreateSoundBuffer", 1);
    if (FAILED(FDirectSound->CreateSoundBuffer(&desc, &FBuffer, nullptr))) FBuffer = nullptr;
    Trace(u"<- ", u"FDirectSound.CreateSoundBuffer", 1);
  }
  if (!FBuffer) {
    Trace(u"", u"!!! SoundBuffer = nil", 2);
    // The constructor is about to throw, so the reference taken above is given back here.
    if (FDirectSound) FDirectSound->Release();
    FDirectSound = nullptr;
    throw base::Exception("SoundBuffer = nil");
  }
  void* p1 = nullptr;
  void* p2 = nullptr;
  DWORD n1 = 0, n2 = 0;
  Trace(u"-> ", u"FDirectSoundBuffer.Lock", 3);
  // The lock covers the whole buffer from offset 0, so the first region holds all of it and the
  // second is empty.
  HRESULT hr = FBuffer->Lock(0, kBufferBytes, &p1, &n1, &p2, &n2, 0);
  Trace(u"<- ", u"FDirectSoundBuffer.Lock", 3);
  if (SUCCEEDED(hr)) {
    std::memset(p1, 0, n1);
    Trace(u"-> ", u"FDirectSoundBuffer.Unlock", 4);
    FBuffer->Unlock(p1, n1, p2, n2);
    Trace(u"<- ", u"FDirectSoundBuffer.Unlock", 4);
  }
}

void TwinTimerChannel::Dispose() {
  if (FBuffer) {
    Trace(u"-> ", u"FDirectSoundBuffer.Stop", 5);
    FBuffer->Stop();
    Trace(u"<- ", u"FDirectSoundBuffer.Stop", 5);
  }
  // The poll uses the buffer and the lock, so the thread has to end before either goes.
  StopPollThread();
  if (FBuffer) {
    Trace(u"-> ", u"FDirectSoundBuffer := nil", 6);
    FBuffer->Release();
    FBuffer = nullptr;
    Trace(u"<- ", u"FDirectSoundBuffer := nil", 6);
  }
  if (FDirectSound) FDirectSound->Release();
  FDirectSound = nullptr;
  FCursorLock.reset();
  TTimerChannel::Dispose();
}

int32_t TwinTimerChannel::GetTime() {
  if (FFirstReadPending.load(std::memory_order_acquire)) return 0;
  // Unsigned subtraction stays right when the timer wraps or the base lies below zero.
  return int32_t(TimeGetTime() - FClockBase.load(std::memory_order_acquire));
}

void TwinTimerChannel::SetTime(int32_t ms) {
  FCursorLock->Enter();
  FCursorBase = ms;
  FStoredTime = ms;
  // At timer 10000, setting 2500 gives a base of 7500; at 10040 the clock shows 2540.
  FClockBase = TimeGetTime() - uint32_t(ms);
  FCursorLock->Leave();
}

uint32_t TwinTimerChannel::ReadPlayCursor() {
  DWORD play = 0;
  Trace(u"-> ", u"FDirectSoundBuffer.GetCurrentPosition", 7);
  FBuffer->GetCurrentPosition(&play, nullptr);
  Trace(u"<- ", u"FDirectSoundBuffer.GetCurrentPosition", 7);
  return play;
}

void TwinTimerChannel::Play() {
  if (!FBuffer) return;
  FPlaying = true;
  for (;;) {
    Trace(u"-> ", u"FDirectSoundBuffer.Play", 8);
    HRESULT hr = FBuffer->Play(0, 0, DSBPLAY_LOOPING);
    Trace(u"<- ", u"FDirectSoundBuffer.Play", 8);
    // A lost buffer is restored and tried again every 10 ms; any other result, even a failure,
    // ends the loop.
    if (hr != DSERR_BUFFERLOST) break;
    Trace(u"-> ", u"FDirectSoundBuffer.Restore", 9);
    FBuffer->Restore();
    Trace(u"<- ", u"FDirectSoundBuffer.Restore", 9);
    base::SleepMs(10);
  }
  FCursorLock->Enter();
  FPollCounter = 0;
  FFirstReadPending = false;
  FCursorLock->Leave();
  SetTime(FStoredTime);
  // The counter was just cleared, so this poll steers the clock without reading the cursor.
  Synchronize();
  // From here GetTime gives 0 until a poll sees the cursor move.
  FFirstReadPending = true;
  StopPollThread();
  FPollThread = std::make_unique<TDSEventThread>(
      [](void* self) { static_cast<TwinTimerChannel*>(self)->Synchronize(); }, this, nullptr, nullptr, 10);
  FPollThread->Resume();
}

void TwinTimerChannel::Stop() {
  if (!FBuffer) return;
  // Must come before FPlaying is cleared, since after that GetCursorTime returns the stored time
  // itself.
  FStoredTime = GetCursorTime();
  FPlaying = false;
  StopPollThread();
  FCursorLock->Enter();
  Trace(u"-> ", u"FDirectSoundBuffer.Stop", 10);
  FBuffer->Stop();
  Trace(u"<- ", u"FDirectSoundBuffer.Stop", 10);
  Trace(u"-> ", u"FDirectSoundBuffer.SetCurrentPosition", 11);
  FBuffer->SetCurrentPosition(0);
  Trace(u"<- ", u"FDirectSoundBuffer.SetCurrentPosition", 11);
  // Marks that no cursor has been read, so the cursor time is the base alone.
  FLastCursor = -1;
  FCursorLock->Leave();
}

// Returns after a running Synchronize has ended. Holding FCursorLock here would deadlock with it.
void TwinTimerChannel::StopPollThread() { FPollThread.reset(); }

// The caller holds FCursorLock. Base 2000, cursor 88200 (500 ms) and a read 30 ms ago give 2530.
int32_t TwinTimerChannel::CursorTimeLocked() {
  int64_t t = FCursorBase;
  if (FLastCursor >= 0)
    t += int64_t(int32_t(TimeGetTime() - FLastReadTime)) + FLastCursor * 1000 / 176400;
  return int32_t(t);
}

int32_t TwinTimerChannel::GetCursorTime() {
  if (!FBuffer) return 0;
  if (!FPlaying.load(std::memory_order_acquire)) return FStoredTime;
  FCursorLock->Enter();
  int32_t t = CursorTimeLocked();
  FCursorLock->Leave();
  return t;
}

void TwinTimerChannel::Synchronize() {
  if (!FBuffer) return;
  FCursorLock->Enter();
  if (FFirstReadPending.load(std::memory_order_acquire)) {
    uint32_t cursor = ReadPlayCursor();
    // The buffer has not begun to move; the next poll tries again.
    if (cursor == 0) {
      FCursorLock->Leave();
      return;
    }
    FLastCursor = cursor;
    FLastReadTime = TimeGetTime();
    FClockBase = TimeGetTime() - uint32_t(FStoredTime);
    // What the cursor already shows when the clock starts, such as 10 ms at byte 1764. Steering
    // allows for it, so the clock does not chase this head start.
    FCursorOffset = CursorTimeLocked() - FStoredTime;
    FFirstReadPending = false;
  }
  int32_t a = CursorTimeLocked();
  int32_t c = GetTime();
  // With a = 2530, offset 10 and c = 2517 the clock is 3 ms behind, so lowering the base moves it
  // forward by 1. The next line does the reverse, and equal times change nothing.
  if (a - FCursorOffset - c > 0) FClockBase.fetch_sub(1);
  if (c + FCursorOffset - a > 0) FClockBase.fetch_add(1);
  if (++FPollCounter >= 10) {
    FPollCounter = 0;
    uint32_t cursor = ReadPlayCursor();
    FLastReadTime = TimeGetTime();
    // A cursor below the last one has passed the end of the two-second buffer. Reads come about
    // every 100 ms, so normally no more than one pass lies between two of them.
    if (FLastCursor >= 0 && int64_t(cursor) < FLastCursor) FCursorBase += 2000;
    FLastCursor = cursor;
  }
  FCursorLock->Leave();
}

}  // namespace zel::media
