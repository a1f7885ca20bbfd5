/*
 * Offers the audio compression manager's calling pattern over the local MS ADPCM block decoder.
 * acmStreamOpen checks both formats and copies what decoding needs into a heap handle; the other
 * calls work from that handle until acmStreamClose frees it. A header must be marked prepared
 * before conversion, and no decoding state passes from one conversion to the next.
 */
#include "platform/acm/MSAcm.h"

#include <cstring>
#include <new>

#include "platform/acm/MsAdpcm.h"

// Filled only after MsAdpcmFormatValid has passed, so BlockAlign and BlockBytesOut are not zero
// and can serve as divisors.
struct zel::platform::acm::HACMSTREAM__ {
  zel::platform::acm::TMsAdpcmFormat Format;
  uint32_t BlockBytesOut = 0;  // PCM bytes of one block
};

namespace zel::platform::acm {

namespace {

// Joins two little-endian bytes, so the extra data may start at any address.
uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }

}  // namespace

MMRESULT acmStreamOpen(HACMSTREAM* stream, HACMDRIVER driver, const WAVEFORMATEX* source,
                       const WAVEFORMATEX* destination, void* filter, uintptr_t callback, uintptr_t,
                       DWORD flags) {
  // The handle is cleared before the remaining checks, so a later refusal leaves the caller with
  // nullptr.
  if (!stream) return MMSYSERR_INVALPARAM;
  *stream = nullptr;
  if (!source || !destination || driver || filter || callback || flags) return MMSYSERR_INVALPARAM;
  // The first four extra bytes must exist before the two counts are read from them.
  if (source->wFormatTag != WAVE_FORMAT_ADPCM || source->cbSize < 4) return ACMERR_NOTPOSSIBLE;
  if (destination->wFormatTag != WAVE_FORMAT_PCM || destination->wBitsPerSample != 16 ||
      destination->nChannels != source->nChannels || destination->nSamplesPerSec != source->nSamplesPerSec ||
      destination->nBlockAlign != destination->nChannels * 2)
    return ACMERR_NOTPOSSIBLE;
  const auto* extra = reinterpret_cast<const uint8_t*>(source) + sizeof(WAVEFORMATEX);
  TMsAdpcmFormat f;
  f.Channels = source->nChannels;
  f.BlockAlign = source->nBlockAlign;
  f.SamplesPerBlock = Word(extra);
  f.CoefCount = Word(extra + 2);
  // Checked before the loop, which would otherwise run past Coefs or the caller's extra bytes;
  // seven pairs need a cbSize of at least 4 + 28 = 32.
  if (f.CoefCount > 7 || source->cbSize < 4 + 4 * f.CoefCount) return ACMERR_NOTPOSSIBLE;
  for (int i = 0; i < f.CoefCount; ++i) {
    f.Coefs[i][0] = int16_t(Word(extra + 4 + 4 * i));
    f.Coefs[i][1] = int16_t(Word(extra + 6 + 4 * i));
  }
  if (!MsAdpcmFormatValid(f)) return ACMERR_NOTPOSSIBLE;
  auto* s = new (std::nothrow) HACMSTREAM__;
  if (!s) return MMSYSERR_NOMEM;
  s->Format = f;
  s->BlockBytesOut = uint32_t(f.SamplesPerBlock) * f.Channels * 2;
  *stream = s;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamClose(HACMSTREAM stream, DWORD) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  delete stream;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamSize(HACMSTREAM stream, DWORD input, DWORD* output, DWORD flags) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!output) return MMSYSERR_INVALPARAM;
  uint64_t n;
  // Both directions round down. With 1024-byte stereo blocks of 1012 frames, a block gives 4048
  // bytes: 2500 source bytes answer 8096, and 10000 destination bytes answer 2048.
  if (flags == ACM_STREAMSIZEF_SOURCE)
    n = uint64_t(input / stream->Format.BlockAlign) * stream->BlockBytesOut;
  else if (flags == ACM_STREAMSIZEF_DESTINATION)
    n = uint64_t(input / stream->BlockBytesOut) * stream->Format.BlockAlign;
  else
    return MMSYSERR_INVALFLAG;
  // A size beyond 32 bits is refused and the output is left unwritten.
  if (n > 0xFFFFFFFFu) return ACMERR_NOTPOSSIBLE;
  *output = DWORD(n);
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamPrepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header || header->cbStruct != ACMSTREAMHEADER_SIZE || !header->pbSrc || !header->pbDst)
    return MMSYSERR_INVALPARAM;
  // Preparing only sets this mark, which acmStreamConvert and acmStreamUnprepareHeader require.
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamUnprepareHeader(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  header->fdwStatus &= ~ACMSTREAMHEADER_STATUSF_PREPARED;
  return MMSYSERR_NOERROR;
}

MMRESULT acmStreamConvert(HACMSTREAM stream, ACMSTREAMHEADER* header, DWORD) {
  if (!stream) return MMSYSERR_INVALHANDLE;
  if (!header) return MMSYSERR_INVALPARAM;
  if (!(header->fdwStatus & ACMSTREAMHEADER_STATUSF_PREPARED)) return ACMERR_UNPREPARED;
  const TMsAdpcmFormat& f = stream->Format;
  uint32_t blocks = header->cbSrcLength / f.BlockAlign;
  uint32_t room = header->cbDstLength / stream->BlockBytesOut;
  // The smaller of source and room decides, so a short destination stops early without an error.
  if (room < blocks) blocks = room;
  auto* out = reinterpret_cast<int16_t*>(header->pbDst);
  for (uint32_t b = 0; b < blocks; ++b)
    DecodeMsAdpcmBlock(f, header->pbSrc + size_t(b) * f.BlockAlign,
                       out + size_t(b) * f.SamplesPerBlock * f.Channels);
  // The caller learns from these lengths what is left over. A block that decoded to silence counts
  // as used too.
  header->cbSrcLengthUsed = blocks * f.BlockAlign;
  header->cbDstLengthUsed = blocks * stream->BlockBytesOut;
  header->fdwStatus |= ACMSTREAMHEADER_STATUSF_DONE;
  return MMSYSERR_NOERROR;
}

}  // namespace zel::platform::acm
