/*
 * Plays a source through a decoder plug-in: Open creates the decoder with FDecode as its user
 * pointer, each Convert requests one piece, AppendToBuffer collects what the plug-in writes, and
 * the base Convert consumes it. The plug-in is borrowed and must outlive this converter, whose
 * Dispose still calls it.
 */
#include "media/DllConverter.h"

#include <cstring>

#include "media/MusicTypes.h"

namespace zel::media {

TDllConverter::TDllConverter(TDllDec* plugin) : FPlugin(plugin), FDecode(base::MakeOwned<TLocalBuffer>()) {
  FBlockSize = 4096;
}

void TDllConverter::Dispose() {
  // Destroyed first, while the buffer and stream it was given still exist.
  if (FDecoder != nullptr && FPlugin != nullptr) FPlugin->DestroyDecoder(FDecoder);
  FDecoder = nullptr;
  FDecode.reset();
  TWavConverter::Dispose();
}

bool TDllConverter::Open(const TAudioFormatRecord& record) {
  const bool result = TWavConverter::Open(record);
  if (FPlugin == nullptr || !FPlugin->Loaded()) return false;
  platform::WAVEFORMATEX& f = FDecode->Format;
  f = platform::WAVEFORMATEX{};
  f.wFormatTag = record.Format.wFormatTag;
  f.nChannels = record.Format.nChannels;
  f.nSamplesPerSec = record.Format.nSamplesPerSec;
  f.cbSize = record.Format.cbSize;
  f.wBitsPerSample = 16;
  // Two bytes per 16-bit sample: stereo at 44100 Hz gives 4-byte blocks and 176400 bytes per
  // second.
  f.nBlockAlign = uint16_t(f.nChannels * 2);
  f.nAvgBytesPerSec = f.nSamplesPerSec * f.nBlockAlign;
  FDecode->Grow(FBlockSize);
  FDecoder = FPlugin->CreateDecoder(FStream, &StreamCallbacks, 0, FDecode.get(), &TDllConverter::AppendToBuffer);
  return result && FDecoder != nullptr;
}

void TDllConverter::AppendToBuffer(void* buffer, const void* data, int32_t n) {
  if (buffer == nullptr || data == nullptr || n <= 0) return;
  auto* b = static_cast<TLocalBuffer*>(buffer);
  try {
    if (b->FreeSpace() < uint32_t(n)) b->Grow(uint32_t(n));
  } catch (...) {
    // Past the buffers' cap the piece is dropped.
    return;
  }
  std::memcpy(b->Tail(), data, size_t(n));
  b->AddUsed(uint32_t(n));
}

bool TDllConverter::Convert(TLocalBuffer&) {
  if (FDecoder != nullptr) FPlugin->Decode(FDecoder);
  // Bytes left from an earlier piece still count, so false comes only once the buffer is empty
  // too.
  if (FDecode->Used() > 0) return TWavConverter::Convert(*FDecode);
  return false;
}

void TDllConverter::Seek(int32_t ms) {
  if (FDecoder == nullptr) return;
  FInput->Clear();
  FOutput->Clear();
  FDecode->Clear();
  uint32_t position = ms < 0 ? 0 : uint32_t(ms);
  FPlugin->SetPosition(FDecoder, &position);
  // The plug-in may have changed position, so the clock follows where decoding resumes.
  FCurrentTime = position;
}

}  // namespace zel::media
