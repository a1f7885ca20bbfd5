/*
 * Decodes MPEG audio into PCM and passes that to the base converter. Each block read is first
 * walked frame by frame, and stray bytes are cut out and replaced from further along the stream.
 * The block then goes to the decoder, which is drained into the decode buffer. The distance to the
 * next frame header is carried from block to block, so seeking must reset it together with the
 * buffers and the decoder.
 */
#include "media/winMpegConverter.h"

#include <algorithm>
#include <cstring>

#include "media/MusicTypes.h"

namespace zel::media {

TMpegConverter::TMpegConverter()
    : FMpg(TMpg123::AddUser()), FDecode(base::MakeOwned<TLocalBuffer>()), FInfo(std::make_unique<TMpegInfo>()) {}

void TMpegConverter::Dispose() {
  // Must come before RemoveUser, which may delete the instance.
  FMpg->Exit(FState);
  TMpg123::RemoveUser();
  FDecode.reset();
  FInfo.reset();
  TWavConverter::Dispose();
}

bool TMpegConverter::Open(const TAudioFormatRecord& record) {
  if (record.Vbr == 0) FBlockSize = std::min<uint32_t>(6 * record.LargestFrame, 4096);
  if (!TWavConverter::Open(record)) return false;
  FDecode->Format = Pcm16Format(record.Format.nChannels, record.Format.nSamplesPerSec);
  FDecode->Grow(FBlockSize);
  FMpg->Init(FState);
  return true;
}

bool TMpegConverter::ReadInput() {
  uint32_t before = FInput->Used();
  if (!TWavConverter::ReadInput()) return false;
  if (FInput->Used() > before) Resync(FInput->Used());
  return true;
}

// Walks from header to header, starting where the last block's final frame ends. With 418-byte
// frames and a 4096-byte block starting on a header, the walk ends at 4180 and the remainder is
// 84.
void TMpegConverter::Resync(uint32_t n) {
  uint8_t* block = FInput->Data();
  int64_t a = FRemainder;
  while (a < int64_t(n) - 4) {
    if (TMpegInfo::IsFrameHeader(block + a)) {
      TMpegInfo info;
      info.DecodeHeader(block + a);
      uint32_t d = uint32_t(info.FrameLength());
      // A length below 4 or beyond the block is taken as a false header, and the search goes on
      // from the next byte.
      if (d >= 4 && d <= n) {
        a += d;
        continue;
      }
    }
    int64_t i = a + 1;
    while (i < int64_t(n) - 4 && !TMpegInfo::IsFrameHeader(block + i)) ++i;
    if (i > int64_t(n) - 4) i = int64_t(n) - 4;
    // Back to byte i, and the rest of the block again from there.
    SeekStream(-(int64_t(n) - i), 1);
    int32_t want = int32_t(int64_t(n) - a);
    // Reading over position a drops bytes a to i - 1, and the found header lands at a.
    int32_t got = StreamGate()->Read(FStream, block + a, want);
    if (got < want) {
      std::memset(block + a, 0, size_t(want));
      FRemainder = 0;
      return;
    }
  }
  int64_t r = a - int64_t(n);
  // With r = -2 and a 418-byte frame, the next header lies 416 bytes into the next block. If no
  // header is found, r stays negative and is clamped to 0.
  if (r >= -4 && r < 0) {
    // A header across the end of the block: peek at it.
    uint8_t peek[4];
    TStreamWrapperClass* gate = StreamGate();
    int64_t back = gate->GetPosition(FStream);
    if (gate->ReadAt(FStream, back + r, peek, 4) == 4 && TMpegInfo::IsFrameHeader(peek)) {
      TMpegInfo info;
      info.DecodeHeader(peek);
      r += int64_t(info.FrameLength());
    }
    // The peek must not move the stream, or the next block would start in the wrong place.
    gate->Seek(FStream, 0, back);
  }
  FRemainder = int32_t(std::clamp<int64_t>(r, 0, INT32_MAX));
}

bool TMpegConverter::DecodeInput() {
  // The largest frame, 1152 stereo samples of 16 bits, takes 4608 bytes and so fits.
  constexpr uint32_t kRoom = 8192;
  if (FDecode->FreeSpace() < kRoom) FDecode->Grow(kRoom);
  int32_t done = 0;
  int rc = FMpg->Decode(FState, FInput->Data(), int32_t(FInput->Used()), FDecode->Tail(),
                        int32_t(FDecode->FreeSpace()), done);
  if (rc == MP3_OK) FDecode->AddUsed(uint32_t(done));
  // The decoder has taken these bytes; the loop below feeds nothing and drains the remaining
  // frames until it needs more or fails.
  FInput->Clear();
  while (rc == MP3_OK) {
    if (FDecode->FreeSpace() < kRoom) FDecode->Grow(kRoom);
    rc = FMpg->Decode(FState, nullptr, 0, FDecode->Tail(), int32_t(FDecode->FreeSpace()), done);
    if (rc == MP3_OK) FDecode->AddUsed(uint32_t(done));
  }
  return FDecode->Used() > 0;
}

bool TMpegConverter::Convert(TLocalBuffer& source) {
  (void)source;
  if (DecodeInput() && FDecode->Used() > 0) return TWavConverter::Convert(*FDecode);
  return false;
}

void TMpegConverter::Seek(int32_t ms) {
  if (FInput->Format.nAvgBytesPerSec == 0 || !FStream) return;
  FMpg->Exit(FState);
  // Layer III frames can draw on data from earlier ones, so decoding starts up to 100 ms early. A
  // seek to 40 ms starts at 0.
  int32_t preroll = std::clamp(ms, 0, 100);
  int32_t residual = TMpegInfo().SeekByTime(FStream, ms - preroll, FRecord);
  FInput->Clear();
  FOutput->Clear();
  FDecode->Clear();
  FRemainder = 0;
  FMpg->Init(FState);
  const platform::WAVEFORMATEX& f = FInput->Format;
  uint32_t c = uint32_t(uint64_t(preroll) * f.nSamplesPerSec / 1000 * f.nBlockAlign);
  // The call limit ends the loop when the stream runs out early.
  for (int calls = 0; FOutput->Used() < c && calls < 11; ++calls) Read(f.nAvgBytesPerSec / 10);
  FCurrentTime = double(ms) - residual;
  FOutput->Consume(c);
}

}  // namespace zel::media
