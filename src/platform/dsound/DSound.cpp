/*
 * Mixes PCM ring buffers into one stereo stream, either from SDL's audio callback or when a test
 * pumps the virtual device. DirectSoundCreate8 picks the mixer, the device object passes it to the
 * buffers it creates, and from then on buffer and mixer work together directly. Buffers share
 * ownership of the mixer, but the mixer keeps plain pointers to them, so a buffer leaves the list
 * before it dies. Where RingLock and Lock are held together, RingLock is taken first. The wakers
 * at the end let a test park and step the threads that use this layer.
 */
#include "platform/dsound/DSound.h"

#include <SDL.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <condition_variable>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/dsound/DSoundMixer.h"
#include "platform/dsound/DSoundVirtual.h"

namespace zel::platform::dsound {

// ---- the mixer ----

namespace {

// Turns hundredths of a decibel into a 16.16 factor; dividing by 2000 is 20 dB per tenfold
// amplitude, times 100. So -600 gives 65536 * 0.5012 = 32846. The minimum needs its own case, as
// the formula would round to 1 there, not to silence.
int32_t GainOfVolume(LONG volume) {
  if (volume <= DSBVOLUME_MIN) return 0;
  if (volume >= DSBVOLUME_MAX) return 65536;
  return static_cast<int32_t>(std::lround(65536.0 * std::pow(10.0, volume / 2000.0)));
}

bool BufferFormatOk(const WAVEFORMATEX& f) {
  if (f.wFormatTag != WAVE_FORMAT_PCM) return false;
  if (f.nChannels != 1 && f.nChannels != 2) return false;
  if (f.wBitsPerSample != 8 && f.wBitsPerSample != 16) return false;
  // SampleAt finds a frame by nBlockAlign but its samples by depth and channel count, so the two
  // must agree: 16-bit stereo needs 4. This also keeps the constructor from dividing by zero.
  if (f.nBlockAlign != f.nChannels * f.wBitsPerSample / 8) return false;
  return f.nSamplesPerSec >= 1 && f.nSamplesPerSec <= 384000;
}

}  // namespace

// The frame count rounds down: 10 bytes of 4-byte frames make 2 frames, and the last 2 bytes can
// be locked but are not played.
TMixBuffer::TMixBuffer(std::shared_ptr<TMixer> mixer, const WAVEFORMATEX& format, DWORD size)
    : FMixer(std::move(mixer)), FFormat(format), FSize(size), FFrameBytes(format.nBlockAlign),
      FFrames(size / format.nBlockAlign), FData(size, 0) {
  // Silence of 8-bit data is 128.
  if (format.wBitsPerSample == 8) std::fill(FData.begin(), FData.end(), uint8_t(128));
}

ULONG TMixBuffer::AddRef() { return FRefs.fetch_add(1, std::memory_order_relaxed) + 1; }

ULONG TMixBuffer::Release() {
  ULONG left = FRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
  if (left == 0) {
    // Remove waits for the mixer's lock, so no mix is still reading this buffer when it is
    // deleted. The delete may also drop the last reference to the mixer, which for SDL closes the
    // device.
    FMixer->Remove(this);
    delete this;
  }
  return left;
}

HRESULT TMixBuffer::GetCurrentPosition(DWORD* playCursor, DWORD* writeCursor) {
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  // With SDL, a 44100 Hz 16-bit stereo buffer that has had two blocks mixed from its start reports
  // play 4096 and write 8192. On the virtual device both would be 8192.
  if (playCursor) *playCursor = (FMixer->LagsOneBlock ? FPlayFrame : FFrame) * FFrameBytes;
  if (writeCursor) *writeCursor = FFrame * FFrameBytes;
  return DS_OK;
}

HRESULT TMixBuffer::GetVolume(LONG* volume) {
  if (!volume) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  *volume = FVolume;
  return DS_OK;
}

HRESULT TMixBuffer::Lock(DWORD offset, DWORD bytes, void** part1, DWORD* bytes1, void** part2, DWORD* bytes2,
                         DWORD flags) {
  if (!part1 || !bytes1) return DSERR_INVALIDPARAM;
  // The mixer's lock is let go again before RingLock is taken below. Pump takes them in the
  // opposite order, so holding both here could deadlock.
  if (flags & DSBLOCK_FROMWRITECURSOR) {
    std::lock_guard<std::mutex> guard(FMixer->Lock);
    offset = FFrame * FFrameBytes;
  }
  if (flags & DSBLOCK_ENTIREBUFFER) {
    offset = 0;
    bytes = FSize;
  }
  // A refused call returns before RingLock is taken, so it must not be paired with Unlock.
  if (offset >= FSize || bytes == 0 || bytes > FSize) return DSERR_INVALIDPARAM;
  // The mutex is recursive, so one thread may have several buffers locked at once.
  if (FMixer->HoldRingWhileLocked) FMixer->RingLock.lock();
  // For a 1000-byte ring, offset 900 and 300 bytes give 100 bytes at 900 and then 200 bytes from
  // the start.
  DWORD first = std::min<DWORD>(bytes, FSize - offset);
  *part1 = FData.data() + offset;
  *bytes1 = first;
  if (part2) *part2 = first < bytes ? FData.data() : nullptr;
  if (bytes2) *bytes2 = bytes - first;
  return DS_OK;
}

HRESULT TMixBuffer::Unlock(void*, DWORD, void*, DWORD) {
  // Must run on the thread that called Lock, once for each successful Lock, because that thread
  // owns the mutex. The pointers and sizes passed in are ignored.
  if (FMixer->HoldRingWhileLocked) FMixer->RingLock.unlock();
  return DS_OK;
}

HRESULT TMixBuffer::Play(DWORD, DWORD, DWORD flags) {
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  // The cursor is left alone, so a stopped buffer resumes where it stood, and a playing one merely
  // takes the new looping flag.
  FPlaying = true;
  FLooping = (flags & DSBPLAY_LOOPING) != 0;
  return DS_OK;
}

HRESULT TMixBuffer::SetCurrentPosition(DWORD position) {
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  // Wraps at the ring's size, then rounds down to a whole frame. In a 10-byte ring of 4-byte
  // frames, 7 gives frame 1, while 9 gives frame 2, which does not exist and becomes 0 below.
  FFrame = FFrames ? (position % FSize) / FFrameBytes : 0;
  if (FFrame >= FFrames) FFrame = 0;
  FFrac = 0;
  FPlayFrame = FFrame;
  return DS_OK;
}

HRESULT TMixBuffer::SetVolume(LONG volume) {
  if (volume < DSBVOLUME_MIN || volume > DSBVOLUME_MAX) return DSERR_INVALIDPARAM;
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  FVolume = volume;
  // Computed here once, so the mixing loop needs no power function.
  FGain = GainOfVolume(volume);
  return DS_OK;
}

HRESULT TMixBuffer::Stop() {
  std::lock_guard<std::mutex> guard(FMixer->Lock);
  FPlaying = false;
  FPlayFrame = FFrame;
  return DS_OK;
}

HRESULT TMixBuffer::Restore() { return DS_OK; }

// Brings either depth to the 16-bit range: 8-bit 0 becomes -32768 and 255 becomes 32512. 16-bit
// data is read as little-endian, and mono goes to both sides.
inline void TMixBuffer::SampleAt(uint32_t frame, int32_t& left, int32_t& right) const {
  const uint8_t* p = FData.data() + size_t(frame) * FFrameBytes;
  if (FFormat.wBitsPerSample == 16) {
    left = int16_t(uint16_t(p[0] | (p[1] << 8)));
    right = FFormat.nChannels == 2 ? int16_t(uint16_t(p[2] | (p[3] << 8))) : left;
  } else {
    left = (int32_t(p[0]) - 128) * 256;
    right = FFormat.nChannels == 2 ? (int32_t(p[1]) - 128) * 256 : left;
  }
}

// Steps through the ring at the buffer's own rate, with the fraction kept as an integer so no
// error builds up. At 22050 Hz the fraction goes 0, 22050, 0, so each source frame serves two
// output frames, the second halfway to its neighbour.
void TMixBuffer::MixAdd(int32_t* acc, uint32_t frames) {
  // Done even when the buffer is not playing, so the play cursor catches up one mix after a sound
  // ends.
  FPlayFrame = FFrame;
  if (!FPlaying || FFrames == 0) return;
  const uint32_t rate = FFormat.nSamplesPerSec;
  for (uint32_t i = 0; i < frames; ++i) {
    int32_t l, r;
    SampleAt(FFrame, l, r);
    if (FFrac != 0) {
      uint32_t next = FFrame + 1;
      // A looping buffer blends its last frame into its first; a one-shot holds its last frame.
      if (next >= FFrames) next = FLooping ? 0 : FFrame;
      int32_t l1, r1;
      SampleAt(next, l1, r1);
      // The difference can reach 65535 and the fraction 44099, a product too large for 32 bits.
      l += int32_t(int64_t(l1 - l) * FFrac / kMixRate);
      r += int32_t(int64_t(r1 - r) * FFrac / kMixRate);
    }
    acc[2 * i] += int32_t((int64_t(l) * FGain) >> 16);
    acc[2 * i + 1] += int32_t((int64_t(r) * FGain) >> 16);
    FFrac += rate;
    if (FFrac >= kMixRate) {
      uint32_t advance = FFrac / kMixRate;
      FFrac -= advance * kMixRate;
      FFrame += advance;
      if (FFrame >= FFrames) {
        if (FLooping) {
          // One step can pass the end of a tiny ring more than once, so this is a modulo and not a
          // single subtraction. The fraction is kept, which leaves the loop without a jump in
          // timing.
          FFrame %= FFrames;
        } else {
          // Rewound so that the next Play starts from the beginning; the rest of the block gets
          // nothing from this buffer.
          FFrame = 0;
          FFrac = 0;
          FPlaying = false;
          return;
        }
      }
    }
  }
}

void TMixer::Add(TMixBuffer* buffer) {
  std::lock_guard<std::mutex> guard(Lock);
  Buffers.push_back(buffer);
}

void TMixer::Remove(TMixBuffer* buffer) {
  std::lock_guard<std::mutex> guard(Lock);
  Buffers.erase(std::remove(Buffers.begin(), Buffers.end(), buffer), Buffers.end());
}

void TMixer::MixInto(int16_t* out, uint32_t frames) {
  Scratch.assign(size_t(frames) * 2, 0);
  for (TMixBuffer* b : Buffers) b->MixAdd(Scratch.data(), frames);
  // Clamping waits until all buffers are summed: 30000 + 30000 - 40000 gives 20000, where clamping
  // after each one would give -7233.
  for (size_t i = 0; i < Scratch.size(); ++i) out[i] = int16_t(std::clamp(Scratch[i], -32768, 32767));
}

// ---- the device object ----

namespace {

// Buffers hold the mixer and not this object, so it may be released before them.
class TDirectSound final : public IDirectSound8 {
 public:
  explicit TDirectSound(std::shared_ptr<TMixer> mixer) : FMixer(std::move(mixer)) {}

  ULONG AddRef() override { return FRefs.fetch_add(1, std::memory_order_relaxed) + 1; }
  ULONG Release() override {
    ULONG left = FRefs.fetch_sub(1, std::memory_order_acq_rel) - 1;
    if (left == 0) delete this;
    return left;
  }

  HRESULT CreateSoundBuffer(const DSBUFFERDESC* desc, IDirectSoundBuffer** buffer, void* outer) override {
    if (!buffer) return DSERR_INVALIDPARAM;
    *buffer = nullptr;
    if (!desc || outer || desc->dwSize != DSBUFFERDESC_SIZE || !desc->lpwfxFormat) return DSERR_INVALIDPARAM;
    if (!BufferFormatOk(*desc->lpwfxFormat)) return DSERR_BADFORMAT;
    if (desc->dwBufferBytes < DSBSIZE_MIN || desc->dwBufferBytes > DSBSIZE_MAX ||
        desc->dwBufferBytes < desc->lpwfxFormat->nBlockAlign)
      return DSERR_INVALIDPARAM;
    TMixBuffer* b;
    try {
      b = new TMixBuffer(FMixer, *desc->lpwfxFormat, desc->dwBufferBytes);
    } catch (const std::bad_alloc&) {
      return DSERR_OUTOFMEMORY;
    }
    // Listed only once fully built, since the SDL callback may run at any moment. The buffer
    // starts stopped, and its first reference belongs to the caller.
    FMixer->Add(b);
    *buffer = b;
    return DS_OK;
  }

  HRESULT SetCooperativeLevel(HWND, DWORD level) override {
    return level == DSSCL_NORMAL || level == DSSCL_PRIORITY ? DS_OK : DSERR_INVALIDPARAM;
  }

 private:
  ~TDirectSound() = default;
  std::atomic<ULONG> FRefs{1};
  std::shared_ptr<TMixer> FMixer;
};

// ---- SDL ----

std::atomic<uint64_t> gSdlFrames{0};

class TSdlMixer final : public TMixer {
 public:
  TSdlMixer() { LagsOneBlock = true; }
  // The device must close here, while the base's lock and buffer list still exist, because the
  // callback uses both. The two checks also undo an Open that failed halfway.
  ~TSdlMixer() override {
    if (FDevice != 0) SDL_CloseAudioDevice(FDevice);  // waits for a running callback
    if (FInit) SDL_QuitSubSystem(SDL_INIT_AUDIO);
  }

  bool Open() {
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0) return false;
    FInit = true;
    SDL_AudioSpec want{};
    want.freq = int(kMixRate);
    want.format = AUDIO_S16SYS;
    want.channels = uint8_t(kMixChannels);
    want.samples = uint16_t(kMixBlockFrames);
    want.callback = &TSdlMixer::Callback;
    want.userdata = this;
    SDL_AudioSpec have{};
    // The final 0 allows no format changes, so SDL converts if the hardware differs and the
    // callback can rely on 16-bit stereo at kMixRate.
    FDevice = SDL_OpenAudioDevice(nullptr, 0, &want, &have, 0);
    if (FDevice == 0) return false;
    FDriver = SDL_GetCurrentAudioDriver();
    // SDL opens devices paused; callbacks begin here.
    SDL_PauseAudioDevice(FDevice, 0);
    return true;
  }

  const char* Driver() const { return FDriver ? FDriver : ""; }

 private:
  static void SDLCALL Callback(void* user, Uint8* stream, int len) {
    auto* self = static_cast<TSdlMixer*>(user);
    // Four bytes make a frame, so 4096 bytes are 1024 frames.
    uint32_t frames = uint32_t(len) / (2 * kMixChannels);
    std::lock_guard<std::mutex> guard(self->Lock);
    self->MixInto(reinterpret_cast<int16_t*>(stream), frames);
    gSdlFrames.fetch_add(frames, std::memory_order_relaxed);
  }

  SDL_AudioDeviceID FDevice = 0;
  bool FInit = false;
  const char* FDriver = nullptr;
};

std::mutex gDeviceLock;  // the backend in force
// Weak, so the device closes with the last sound object or buffer that uses it, and a later create
// opens a new one.
std::weak_ptr<TSdlMixer> gSdl;
std::shared_ptr<TVirtualAudioDevice::TCore> gVirtual;

}  // namespace

// ---- the virtual device ----

struct TAudioWaker::TState {
  std::mutex M;
  std::condition_variable Cv;
  bool StepMode = false;
  // All guarded by M. Waiting is true while a thread is parked in Wait, which is how Step and
  // Settle tell a parked thread from a busy one.
  bool Stop = false, Notify = false, Step = false, Waiting = false;
};

struct TVirtualAudioDevice::TCore final : TMixer {
  bool StepMode = true;
  std::atomic<bool> Available{true};
  mutable std::mutex CaptureLock;
  std::vector<int16_t> Captured;
  uint64_t Frames = 0;
  std::mutex WakerLock;
  std::vector<std::weak_ptr<TAudioWaker::TState>> Wakers;

  // Drops wakers that are gone and returns strong references, so callers can lock each state
  // without holding WakerLock.
  std::vector<std::shared_ptr<TAudioWaker::TState>> LiveWakers() {
    std::lock_guard<std::mutex> guard(WakerLock);
    std::vector<std::shared_ptr<TAudioWaker::TState>> live;
    std::erase_if(Wakers, [](const auto& w) { return w.expired(); });
    for (auto& w : Wakers)
      if (auto s = w.lock()) live.push_back(std::move(s));
    return live;
  }
};

TVirtualAudioDevice::TVirtualAudioDevice(bool stepMode) : FCore(std::make_shared<TCore>()) {
  FCore->StepMode = stepMode;
  FCore->HoldRingWhileLocked = true;
  std::lock_guard<std::mutex> guard(gDeviceLock);
  // Published last, with its flags already set. A newer device takes the place of an older one.
  gVirtual = FCore;
}

TVirtualAudioDevice::~TVirtualAudioDevice() {
  std::lock_guard<std::mutex> guard(gDeviceLock);
  // Leaves a device made later in force.
  if (gVirtual == FCore) gVirtual.reset();
}

void TVirtualAudioDevice::Pump(uint32_t frames) {
  std::vector<int16_t> out(size_t(frames) * 2);
  {
    // Waits until a refill on another thread has called Unlock.
    std::lock_guard<std::recursive_mutex> ring(FCore->RingLock);
    std::lock_guard<std::mutex> guard(FCore->Lock);
    FCore->MixInto(out.data(), frames);
  }
  std::lock_guard<std::mutex> guard(FCore->CaptureLock);
  FCore->Captured.insert(FCore->Captured.end(), out.begin(), out.end());
  FCore->Frames += frames;
}

std::vector<int16_t> TVirtualAudioDevice::Captured() const {
  std::lock_guard<std::mutex> guard(FCore->CaptureLock);
  return FCore->Captured;
}

uint64_t TVirtualAudioDevice::FramesMixed() const {
  std::lock_guard<std::mutex> guard(FCore->CaptureLock);
  return FCore->Frames;
}

void TVirtualAudioDevice::ClearCaptured() {
  std::lock_guard<std::mutex> guard(FCore->CaptureLock);
  // The frame total is not reset.
  FCore->Captured.clear();
}

void TVirtualAudioDevice::SetAvailable(bool available) { FCore->Available = available; }

int TVirtualAudioDevice::BufferCount() const {
  std::lock_guard<std::mutex> guard(FCore->Lock);
  return int(FCore->Buffers.size());
}

int TVirtualAudioDevice::PlayingCount() const {
  std::lock_guard<std::mutex> guard(FCore->Lock);
  return int(std::count_if(FCore->Buffers.begin(), FCore->Buffers.end(),
                           [](const TMixBuffer* b) { return b->Playing(); }));
}

bool TVirtualAudioDevice::StepMode() const { return FCore->StepMode; }

bool TVirtualAudioDevice::Step() {
  if (!FCore->StepMode) return false;
  for (auto& s : FCore->LiveWakers()) {
    std::lock_guard<std::mutex> guard(s->M);
    // A busy thread is skipped, so it does not find a leftover step at its next Wait.
    if (s->Waiting && !s->Stop) {
      s->Step = true;
      s->Cv.notify_all();
    }
  }
  return Settle();
}

bool TVirtualAudioDevice::Settle() {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  for (;;) {
    bool idle = true;
    for (auto& s : FCore->LiveWakers()) {
      std::lock_guard<std::mutex> guard(s->M);
      // A waker whose thread has not yet reached Wait counts as busy. Wait clears Waiting and the
      // flag under one hold of the mutex, so a woken thread never looks idle before it waits
      // again.
      if (!s->Stop && !(s->Waiting && !s->Notify && !s->Step)) {
        idle = false;
        break;
      }
    }
    if (idle) return true;
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::microseconds(200));
  }
}

// ---- wakers ----

TAudioWaker::TAudioWaker() : FState(std::make_shared<TState>()) {
  std::shared_ptr<TVirtualAudioDevice::TCore> core;
  {
    std::lock_guard<std::mutex> guard(gDeviceLock);
    core = gVirtual;
  }
  if (core) {
    // Copied once, so a waker made before the virtual device keeps its real time-outs.
    FState->StepMode = core->StepMode;
    std::lock_guard<std::mutex> guard(core->WakerLock);
    core->Wakers.push_back(FState);
  }
}

TAudioWaker::~TAudioWaker() = default;

void TAudioWaker::Notify() {
  std::lock_guard<std::mutex> guard(FState->M);
  // The flag stays set until a Wait takes it, so a notice sent early is not lost, and several sent
  // before that count as one.
  FState->Notify = true;
  FState->Cv.notify_all();
}

void TAudioWaker::Stop() {
  std::lock_guard<std::mutex> guard(FState->M);
  FState->Stop = true;
  FState->Cv.notify_all();
}

TAudioWaker::TWake TAudioWaker::Wait(uint32_t timeoutMs) {
  std::unique_lock<std::mutex> lock(FState->M);
  TState& s = *FState;
  auto woken = [&s] { return s.Stop || s.Notify || s.Step; };
  s.Waiting = true;
  if (s.StepMode || timeoutMs == 0xFFFFFFFFu)
    s.Cv.wait(lock, woken);
  else
    s.Cv.wait_for(lock, std::chrono::milliseconds(timeoutMs), woken);
  s.Waiting = false;
  // Stop wins over a notice, and a notice over a step. If both of the latter are set, this call
  // returns Notified and the next returns TimedOut at once.
  if (s.Stop) return Stopped;
  if (s.Notify) {
    s.Notify = false;
    return Notified;
  }
  s.Step = false;
  return TimedOut;
}

// ---- entry points ----

HRESULT DirectSoundCreate8(const GUID* device, IDirectSound8** object, void* outer) {
  if (!object) return DSERR_INVALIDPARAM;
  *object = nullptr;
  if (device || outer) return DSERR_INVALIDPARAM;
  std::shared_ptr<TMixer> mixer;
  {
    // Held while the SDL device opens, so two threads cannot each open one.
    std::lock_guard<std::mutex> guard(gDeviceLock);
    if (gVirtual) {
      // An unavailable virtual device fails the call; it does not fall back to SDL.
      if (!gVirtual->Available) return DSERR_NODRIVER;
      mixer = gVirtual;
    } else if (auto sdl = gSdl.lock()) {
      mixer = std::move(sdl);
    } else {
      auto fresh = std::make_shared<TSdlMixer>();
      if (!fresh->Open()) return DSERR_NODRIVER;
      gSdl = fresh;
      mixer = std::move(fresh);
    }
  }
  *object = new TDirectSound(std::move(mixer));
  return DS_OK;
}

HRESULT DirectSoundCreate(const GUID* device, IDirectSound** object, void* outer) {
  return DirectSoundCreate8(device, object, outer);
}

uint64_t SdlFramesMixed() { return gSdlFrames.load(std::memory_order_relaxed); }

const char* SdlDriverName() {
  std::lock_guard<std::mutex> guard(gDeviceLock);
  auto sdl = gSdl.lock();
  return sdl ? sdl->Driver() : "";
}

}  // namespace zel::platform::dsound
