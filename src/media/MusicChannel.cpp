/*
 * Plays one source through a wave-out buffer, with fades at both ends. Open creates the converter
 * and has to succeed before Prepare, which decodes the first block; Start then runs the buffer,
 * whose callbacks pull more data from the converter and scale it. Stop or the end of the source
 * leads to Finish, which gives the channel to the killer with a delay that lets queued sound play
 * out. The callbacks share the gain, the fade flags and the hand-over with Start and Stop under
 * FGainLock.
 */
#include "media/MusicChannel.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "base/qzTimeUtils.h"
#include "media/ChannelKiller.h"
#include "media/MusicClasses.h"
#include "media/MusicTypes.h"
#include "media/winTimerChannel.h"

namespace zel::media {

// Compressed, float, 24-bit and 32-bit sources are all played as 16-bit PCM with their own rate
// and channels, unless resampling calls for the standard format. FCreated is set only once a
// buffer exists and its callbacks are connected.
TMusicChannel::TMusicChannel(TChannelMusic* owner, const TAudioFormatRecord& record, TWaveOutDevice* device)
    : FOwner(owner), FRecord(record) {
  FOutputFormat = record.Format;
  if (FOutputFormat.wFormatTag != platform::WAVE_FORMAT_PCM || FOutputFormat.wBitsPerSample == 24 ||
      FOutputFormat.wBitsPerSample == 32) {
    FOutputFormat.wFormatTag = platform::WAVE_FORMAT_PCM;
    FOutputFormat.wBitsPerSample = 16;
    FOutputFormat.nBlockAlign = uint16_t(FOutputFormat.nChannels * 2);
    FOutputFormat.nAvgBytesPerSec = FOutputFormat.nBlockAlign * FOutputFormat.nSamplesPerSec;
    FOutputFormat.cbSize = 0;
  }
  // What the converter resamples comes out in the standard format.
  if (TWavConverter::NeedsResampling(record)) FOutputFormat = StandardOutputFormat;
  // Two seconds of output: 352800 bytes for 16-bit stereo at 44100 Hz, where a frame is 4 bytes.
  FBufferBytes = 2 * FOutputFormat.nAvgBytesPerSec;
  FFrameSize = FOutputFormat.wBitsPerSample * FOutputFormat.nChannels / 8;
  if (!device) return;
  try {
    FBuffer.reset(device->CreateBuffer(FOutputFormat));
  } catch (...) {
    FBuffer.reset();
  }
  if (!FBuffer) return;
  FBuffer->OnInitialFill = {&TMusicChannel::InitialFillProc, this};
  FBuffer->OnRewrite = {&TMusicChannel::RewriteProc, this};
  FBuffer->OnFill = {&TMusicChannel::FillProc, this};
  FCreated = true;
}

void TMusicChannel::Dispose() {
  // The buffer's event thread may be inside one of our callbacks, which read
  // FBuffer: free the buffer (its disposal waits for the callback and stops
  // the thread) while the pointer still holds it, then let go of it.
  if (FBuffer) {
    base::TObj::Free(FBuffer.get());
    (void)FBuffer.release();
  }
  // The converter was handed FStream, so it goes before the stream is closed.
  FConverter.reset();
  FFirstBlock.clear();
  if (FStream) {
    TMusicPlayer* player = FOwner ? FOwner->GetPlayer() : nullptr;
    TCloseStreamProc close = player ? player->GetCloseStreamProc() : TCloseStreamProc();
    // A failing close must not keep the base class from being disposed.
    try {
      StreamGate()->CloseStream(player, FStream, close);
    } catch (...) {
    }
    FStream = nullptr;
  }
  base::TObj::Dispose();
}

bool TMusicChannel::Open(const std::u16string& name) {
  base::Assert(FOwner != nullptr, "TMusicChannel.Open: the owner is no TChannelMusic");
  FFileName = name;
  TMusicPlayer* player = FOwner->GetPlayer();
  TOpenStreamProc open = player ? player->GetOpenStreamProc() : TOpenStreamProc();
  const bool composite = CompositeNameHook && CompositeNameHook(name);
  if (!composite) {
    try {
      if (FRecord.MpegInRiff && FRecord.TypeCode == kTypeMpeg && FRecord.DataOffset != 0) {
        FStream = StreamGate()->OpenShiftedStream(player, StripStreamOffset(name), open, FRecord.DataOffset);
        // The shifted stream already starts at the first frame; keeping the offset would apply it
        // twice.
        FRecord.DataOffset = 0;
      } else {
        FStream = StreamGate()->OpenStream(player, StripStreamOffset(name), open);
      }
    } catch (...) {
      FStream = nullptr;
    }
    if (!FStream) return false;
  }
  TWavConverter* converter = nullptr;
  if (FStream || !CompositeConverterHook) {
    if (ConverterFactory) converter = ConverterFactory(FStream, name, FRecord);
  } else {
    converter = CompositeConverterHook(player, name, FRecord);
  }
  if (!converter) return false;
  // Ownership is taken before opening, so a converter that fails to open is still freed by
  // Dispose.
  FConverter.reset(converter);
  FConverter->SetStream(FStream);
  try {
    return FConverter->Open(FRecord);
  } catch (...) {
    return false;
  }
}

// Needs an opened converter. The first block is decoded here, ahead of Start, so InitialFillProc
// only has to copy it. All n bytes are copied even when Read reports the end, so Output has to
// hold that many.
void TMusicChannel::Prepare(int32_t ms) {
  base::Assert(State() == kIdle, "TMusicChannel.Prepare: not idle");
  FStartPosition = ms;
  FConverter->Seek(ms);
  uint32_t n = FBuffer ? FBuffer->InitialFillSize() : 0;
  FFirstBlock.resize(n);
  FHasFirstBlock = true;
  FEndOfSource = !FConverter->Read(n);
  std::memcpy(FFirstBlock.data(), FConverter->Output().Data(), n);
  FConverter->Output().Consume(n);
}

void TMusicChannel::Start(int32_t fadeInMs) {
  if (!FHasFirstBlock) Prepare(0);
  {
    std::lock_guard<std::mutex> guard(FGainLock);
    FState = kPlaying;
    // 500 ms at 44100 Hz are 22050 frames, each raising the gain by 1/22050. The minimum of one
    // frame keeps the step finite when no fade is asked for.
    FFadeInFrames = std::max<int32_t>(int32_t(int64_t(fadeInMs) * FOutputFormat.nSamplesPerSec / 1000), 1);
    FFadingIn = true;
    FGain = 0;
    FStep = 1.0f / float(FFadeInFrames);
  }
  // Called after the guard is gone, because the callbacks lock the same non-recursive mutex.
  if (FBuffer) FBuffer->Start();
}

// Only arms the fade; RewriteProc or WriteWithGain sets FFadingOut. FGain is left as it is, so
// stopping halfway through a fade-in descends from 0.5 and takes half the frames.
void TMusicChannel::Stop(int32_t fadeOutMs) {
  bool noOutput;
  {
    std::lock_guard<std::mutex> guard(FGainLock);
    FFadeOutFrames = std::max<int32_t>(int32_t(int64_t(fadeOutMs) * FOutputFormat.nSamplesPerSec / 1000), 1);
    FFadingIn = false;
    FStep = 1.0f / float(FFadeOutFrames);
    FState = kStopping;
    // Lets Finish compute a new delay if the end of the source had already handed the channel
    // over.
    FRetime = true;
    noOutput = !FBuffer || !FBuffer->HasDeviceBuffer();
    // Without a device buffer nothing will ever refill: hand over at once.
    if (noOutput) Finish(0);
  }
  if (!noOutput) FBuffer->Reset();
}

void TMusicChannel::SetVolume(float volume) {
  if (FBuffer) FBuffer->SetVolume(volume);
}

int32_t TMusicChannel::GetPosition() { return (FBuffer ? FBuffer->GetPosition() : 0) + FStartPosition; }

bool TMusicChannel::IsExpired() {
  int32_t delay = FDelay.load(std::memory_order_acquire);
  // A negative delay means not handed over yet. The unsigned difference stays right when the tick
  // count wraps round.
  return delay >= 0 && uint32_t(delay) < uint32_t(base::GetTickMs() - FHandOverTime.load(std::memory_order_acquire));
}

// Callers hold FGainLock. The delay is the play time of the buffered bytes plus those passed in,
// and 20 ms on top: 88200 bytes at 176400 per second give 520 ms. The first call registers the
// channel with the killer; later ones change the delay only if FRetime is set, so repeated calls
// do not add it twice.
void TMusicChannel::Finish(uint32_t bytes) {
  auto delayNow = [&]() -> int32_t {
    if (!FBuffer || !FBuffer->HasDeviceBuffer()) return 20;
    uint32_t avg = FOutputFormat.nAvgBytesPerSec;
    double queued = avg ? double(uint64_t(FBuffer->BufferedBytes()) + bytes) / avg * 1000.0 : 0;
    int32_t d = int32_t(std::min(std::nearbyint(queued), 2147480000.0));
    if (d <= 0) d += 2000;
    return d + 20;
  };
  if (FDelay.load(std::memory_order_acquire) == -1) {
    // Stored before FDelay, so IsExpired, which loads the delay first, cannot pair a new delay
    // with an unset time.
    FHandOverTime = base::GetTickMs();
    FDelay = delayNow();
    GetChannelKiller()->AddChannel(this);
  } else if (FRetime) {
    FHandOverTime = base::GetTickMs();
    FDelay = delayNow();
  }
  FRetime = false;
}

void TMusicChannel::StepGain(uint32_t bytesSoFar) {
  if (FFadingIn) {
    FGain += FStep;
    if (FGain >= 1.0f) {
      FFadingIn = false;
      FGain = 1.0f;
    }
  }
  if (FFadingOut) {
    FGain -= FStep;
    // FFadingOut stays set, so the frames that follow are scaled by 0 and come out silent.
    if (FGain <= 0.0f) {
      Finish(bytesSoFar);
      FGain = 0;
    }
  }
}

// One gain serves the whole frame, which keeps the channels in balance. 8-bit samples are unsigned
// around 128, so only the distance from 128 is scaled: at gain 0.5, 200 becomes 164 and 100
// becomes 114.
void TMusicChannel::GainFrame(uint8_t* dest, const uint8_t* source) {
  const double g = FGain;
  if (FOutputFormat.wBitsPerSample == 16) {
    for (uint32_t i = 0; i < FFrameSize; i += 2) {
      int16_t s;
      std::memcpy(&s, source + i, 2);
      auto v = int16_t(std::clamp(std::nearbyint(g * s), -32768.0, 32767.0));
      std::memcpy(dest + i, &v, 2);
    }
  } else if (FOutputFormat.wBitsPerSample == 8) {
    for (uint32_t i = 0; i < FFrameSize; ++i) {
      int s = source[i];
      int v = s > 128 ? 128 + int(std::nearbyint(g * (s - 128))) : 128 - int(std::nearbyint(g * (128 - s)));
      dest[i] = uint8_t(std::clamp(v, 0, 255));
    }
  } else {
    base::AssertFail("TMusicChannel: sample size");
  }
}

void TMusicChannel::WriteWithGain(uint8_t* dest, const uint8_t* source, uint32_t bytes) {
  if (!FFadingIn && !FFadingOut && FFadeOutFrames == 0) {
    std::memcpy(dest, source, bytes);
    return;
  }
  // A nonzero frame count means Stop was called, so the fade-out begins here even if RewriteProc
  // has not run.
  if (FFadeOutFrames > 0) {
    FFadingIn = false;
    FFadingOut = true;
  }
  uint32_t done = 0;
  const uint32_t frame = std::max<uint32_t>(FFrameSize, 1);
  while (done + frame <= bytes) {
    // Once a fade-in reaches full gain, the rest is copied unscaled below.
    if (!FFadingIn && !FFadingOut) break;
    GainFrame(dest + done, source + done);
    done += frame;
    StepGain(done);
  }
  if (done < bytes) std::memcpy(dest + done, source + done, bytes - done);
}

void TMusicChannel::ApplyGainInPlace(uint8_t* memory, uint32_t bytes) {
  if (!FFadingOut) return;
  const uint32_t frame = std::max<uint32_t>(FFrameSize, 1);
  for (uint32_t done = 0; done + frame <= bytes;) {
    GainFrame(memory + done, memory + done);
    done += frame;
    StepGain(done);
  }
}

void TMusicChannel::InitialFillProc(TWaveOutBuffer*, void* user, uint8_t* memory, uint32_t bytes) {
  auto* self = static_cast<TMusicChannel*>(user);
  std::lock_guard<std::mutex> guard(self->FGainLock);
  uint32_t n = std::min<uint32_t>(bytes, uint32_t(self->FFirstBlock.size()));
  self->WriteWithGain(memory, self->FFirstBlock.data(), n);
  // Silence is 128 in unsigned 8-bit samples and 0 in 16-bit ones.
  if (n < bytes) std::memset(memory + n, self->FOutputFormat.wBitsPerSample == 8 ? 128 : 0, bytes - n);
  self->FFirstBlock.clear();
  self->FFirstBlock.shrink_to_fit();
}

// Fades audio that is already in the buffer, so a stop is heard without waiting for the next fill.
void TMusicChannel::RewriteProc(TWaveOutBuffer*, void* user, uint8_t* memory, uint32_t bytes) {
  auto* self = static_cast<TMusicChannel*>(user);
  std::lock_guard<std::mutex> guard(self->FGainLock);
  self->FFadingOut = true;
  self->FFadingIn = false;
  self->ApplyGainInPlace(memory, bytes);
}

void TMusicChannel::FillProc(TWaveOutBuffer*, void* user, uint8_t* memory, uint32_t bytes) {
  auto* self = static_cast<TMusicChannel*>(user);
  // Decoding happens before the lock is taken, so a slow read does not hold up Start or Stop.
  bool ended = !self->FConverter->Read(bytes);
  self->FEndOfSource = ended;
  std::lock_guard<std::mutex> guard(self->FGainLock);
  self->WriteWithGain(memory, self->FConverter->Output().Data(), bytes);
  self->FConverter->Output().Consume(bytes);
  // A source that runs out is handed over without a call to Stop.
  if (ended) self->Finish(0);
}

}  // namespace zel::media
