/*
 * Decodes ADPCM input to 16-bit PCM through the ACM stream calls and hands the result to the WAV
 * converter. Open sets the read size and the PCM format; after that each Convert decodes what
 * FInput holds into FDecode and passes that buffer on.
 */
#include "media/AdpcmConverter.h"

#include <algorithm>

#include "media/RiffInfo.h"
#include "platform/acm/MSAcm.h"

namespace zel::media {

using namespace platform::acm;

TAdpcmConverter::TAdpcmConverter() : FDecode(base::MakeOwned<TLocalBuffer>()) { FBlockSize = 2048; }

void TAdpcmConverter::Dispose() {
  FDecode.reset();
  TWavConverter::Dispose();
}

bool TAdpcmConverter::Open(const TAudioFormatRecord& record) {
  if (!AdpcmFormatPlayable(record)) return false;
  const uint32_t align = record.Format.nBlockAlign;
  // An align of 700 gives 1400, and 4096 gives 4096 because 2048 / 4096 is 0. The align must not
  // be zero.
  FBlockSize = std::max<uint32_t>(align, 2048 / align * align);
  if (!TWavConverter::Open(record)) return false;
  FDecode->Format = Pcm16Format(record.Format.nChannels, record.Format.nSamplesPerSec);
  FDecode->Grow(FBlockSize);
  return true;
}

// Opens a stream for this one call and closes it on every path after a successful open.
bool TAdpcmConverter::DecodeInput() {
  HACMSTREAM stream = nullptr;
  if (acmStreamOpen(&stream, nullptr, &FRecord.Format, &FDecode->Format, nullptr, 0, 0, 0) != MMSYSERR_NOERROR)
    return false;
  bool result = false;
  DWORD estimate = 0;
  if (acmStreamSize(stream, FInput->Used(), &estimate, ACM_STREAMSIZEF_SOURCE) == MMSYSERR_NOERROR && estimate > 0) {
    FDecode->Reserve(estimate);
    ACMSTREAMHEADER header{};
    header.cbStruct = ACMSTREAMHEADER_SIZE;
    header.pbSrc = FInput->Data();
    header.cbSrcLength = FInput->Used();
    header.pbDst = FDecode->Tail();
    header.cbDstLength = FDecode->FreeSpace();
    // Converts whole blocks, so a partial block is not counted in cbSrcLengthUsed and remains in
    // FInput.
    if (acmStreamPrepareHeader(stream, &header, 0) == MMSYSERR_NOERROR) {
      // The floating-point control word needs no saving here.
      result = acmStreamConvert(stream, &header, ACM_STREAMCONVERTF_BLOCKALIGN) == MMSYSERR_NOERROR;
      acmStreamUnprepareHeader(stream, &header, 0);
      // What was produced, not the estimate; unconverted bytes stay.
      FDecode->AddUsed(std::min(header.cbDstLengthUsed, FDecode->FreeSpace()));
      FInput->Consume(header.cbSrcLengthUsed);
    }
  }
  acmStreamClose(stream, 0);
  return result;
}

bool TAdpcmConverter::Convert(TLocalBuffer& source) {
  (void)source;
  if (!DecodeInput()) return false;
  return TWavConverter::Convert(*FDecode);
}

}  // namespace zel::media
