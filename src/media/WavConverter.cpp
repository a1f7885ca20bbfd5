/*
 * Turns WAV sample data into output bytes on demand. Open sets formats and buffers and decides
 * whether a resampler is needed; Read then loops, with ReadInput filling the input buffer and
 * Convert moving it to the output, until enough bytes are ready or the source ends. The current
 * time advances with the bytes produced, and Seek resets it along with both buffers.
 */
#include "media/WavConverter.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "media/MusicTypes.h"
#include "media/RiffInfo.h"
#include "media/winTimerChannel.h"

namespace zel::media {

TConverterFactory ConverterFactory = nullptr;

// The derived fields have to agree for the format to pass PcmFormatPlayable: stereo at 48000 Hz
// gives a block of 4 and 192000 bytes a second.
platform::WAVEFORMATEX Pcm16Format(uint16_t channels, uint32_t rate) {
  platform::WAVEFORMATEX f{};
  f.wFormatTag = platform::WAVE_FORMAT_PCM;
  f.nChannels = channels;
  f.nSamplesPerSec = rate;
  f.wBitsPerSample = 16;
  f.nBlockAlign = uint16_t(channels * 2);
  f.nAvgBytesPerSec = rate * f.nBlockAlign;
  return f;
}

TWavConverter::TWavConverter()
    : FInput(base::MakeOwned<TLocalBuffer>()), FOutput(base::MakeOwned<TLocalBuffer>()) {}

void TWavConverter::Dispose() {
  FResampler.reset();
  FInput.reset();
  FOutput.reset();
  base::TObj::Dispose();
}

// 8-bit and 16-bit PCM of one or two channels pass through as they are, and so do types other than
// PCM and float.
bool TWavConverter::NeedsResampling(const TAudioFormatRecord& r) {
  if (r.TypeCode == kTypeFloat) return true;
  if (r.TypeCode != kTypePcm) return false;
  return r.Format.wBitsPerSample == 24 || r.Format.wBitsPerSample == 32 || r.Format.nChannels == 6;
}

bool TWavConverter::Open(const TAudioFormatRecord& record) {
  if ((record.TypeCode == kTypePcm || record.TypeCode == kTypeFloat) && !PcmFormatPlayable(record.Format))
    return false;
  // Blocks of whole frames: 12288 is a multiple of 3, 4, 6, 8 and 12.
  if (record.Format.wBitsPerSample == 24 || record.Format.nChannels == 6) FBlockSize = 12288;
  FInput->Format = record.Format;
  FOutput->Format = record.Format;
  // Uses the block size chosen above, so that choice has to come first.
  FInput->Grow(FBlockSize);
  FOutput->Grow(FBlockSize);
  FRecord = record;
  // Needs the input format and the record set just before. Without a stream it only clears the
  // buffers and the time.
  Seek(0);
  // Comes last because it replaces the output format copied from the record.
  if (NeedsResampling(record)) SetOutputFormat(StandardOutputFormat);
  return true;
}

// An existing resampler is kept, with its history and position. Bytes already in the output buffer
// are not converted.
void TWavConverter::SetOutputFormat(const platform::WAVEFORMATEX& format) {
  if (!FResampler) FResampler = std::make_unique<TPcmResampler>();
  FOutputFormat = format;
  FOutput->Format = format;
}

void TWavConverter::SeekStream(int64_t offset, int32_t origin) { StreamGate()->Seek(FStream, origin, offset); }

void TWavConverter::Seek(int32_t ms) {
  FInput->Clear();
  FOutput->Clear();
  const platform::WAVEFORMATEX& f = FInput->Format;
  if (f.nBlockAlign != 0 && f.nAvgBytesPerSec != 0 && FStream) {
    int64_t bytes = int64_t(std::nearbyint(double(ms) / 1000.0 * f.nAvgBytesPerSec));
    // Dividing before multiplying drops to a block boundary. For 24-bit stereo at 44100 Hz, 1 ms
    // is 264.6 bytes, rounded to 265 and cut to 264, or 44 frames.
    SeekStream(int64_t(FRecord.DataOffset) + bytes / f.nBlockAlign * f.nBlockAlign, 0);
  }
  FCurrentTime = ms;
}

bool TWavConverter::ReadInput() {
  if (!FStream) return false;
  // The limit is the end of the sample data, so chunks that follow it are not read as sound.
  return FInput->FillFromStream(FStream, int64_t(FRecord.DataOffset) + FRecord.DataBytes);
}

// Both paths return true here, even when no output came; Read's failure branch is for overriding
// converters.
bool TWavConverter::Convert(TLocalBuffer& source) {
  const uint32_t avg = FOutput->Format.nAvgBytesPerSec;
  if (FResampler && !platform::SameWaveFormat(source.Format, FOutputFormat)) {
    // Whole frames only; a partial frame waits for the rest of its bytes.
    uint32_t frame = std::max<uint32_t>(source.Format.nChannels * (source.Format.wBitsPerSample / 8), 1);
    uint32_t whole = source.Used() / frame * frame;
    uint32_t n = FResampler->Prepare(source.Format, FOutputFormat, whole);
    // On zero nothing is consumed and the resampler's state is unchanged, so the same bytes are
    // offered again with whatever follows.
    if (n > 0) {
      FOutput->Reserve(n);
      FResampler->Resample(source.Data(), FOutput->Tail());
      FOutput->AddUsed(n);
      source.Consume(whole);
      // Time is counted in output bytes: 19200 at 192000 a second add 100 ms.
      if (avg) FCurrentTime += double(n) * 1000.0 / avg;
    }
    return true;
  }
  uint32_t moved = source.Used();
  FOutput->Reserve(moved);
  FOutput->AppendFrom(source);
  if (avg) FCurrentTime += double(moved) * 1000.0 / avg;
  return true;
}

bool TWavConverter::Read(uint32_t n) {
  // Enough bytes left from an earlier call are a success without touching the source.
  bool result = FOutput->Used() >= n;
  while (FOutput->Used() < n) {
    if (ReadInput()) {
      result = true;
      if (Convert(*FInput)) continue;
      // A failed conversion reports false even if real bytes precede the zeros.
      result = false;
      FOutput->Reserve(n - FOutput->Used());
      std::memset(FOutput->Tail(), 0, n - FOutput->Used());
      FOutput->SetUsed(n);
      break;
    }
    // Taken before padding, so a last partial block still counts. With 1000 of 4096 bytes left it
    // pads 3096 and returns true; once those are used up, the next call returns false.
    result = FOutput->Used() > 0;
    FOutput->Reserve(n - FOutput->Used());
    // Unsigned 8-bit samples rest at 128, the other depths at 0.
    uint8_t silence = FInput->Format.wBitsPerSample == 8 ? 128 : 0;
    std::memset(FOutput->Tail(), silence, n - FOutput->Used());
    FOutput->SetUsed(n);
    break;
  }
  return result;
}

}  // namespace zel::media
