/*
 * Reads a WAVE header into a format record and decides whether the format can be played. Parse
 * takes the fixed format fields, hands MPEG Layer 3 to TMpegInfo, and for the other accepted tags
 * fills the record, runs the matching playable check and walks the chunks to the sample data. The
 * two checks also work alone on a record filled elsewhere.
 */
#include "media/RiffInfo.h"

#include <cmath>
#include <cstring>

#include "media/MpegInfo3.h"
#include "media/MusicTypes.h"
#include "platform/acm/MsAdpcm.h"

namespace zel::media {

namespace {

uint16_t Word(const uint8_t* p) { return uint16_t(p[0] | (p[1] << 8)); }
uint32_t DWord(const uint8_t* p) { return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24; }

// The lower bound also rules out a zero rate, which later divisions rely on.
bool RateOk(uint32_t rate) { return rate >= 1000 && rate <= 384000; }

}  // namespace

// The fields must agree with each other, not just be in range, because seeking and timing use
// block align and average bytes directly.
bool PcmFormatPlayable(const platform::WAVEFORMATEX& f) {
  const uint32_t bits = f.wBitsPerSample;
  if (f.wFormatTag == platform::WAVE_FORMAT_IEEE_FLOAT) {
    if (bits != 32 || (f.nChannels != 1 && f.nChannels != 2)) return false;
  } else if (f.wFormatTag == platform::WAVE_FORMAT_PCM) {
    if (bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    if (f.nChannels != 1 && f.nChannels != 2 && !(f.nChannels == 6 && bits == 16)) return false;
  } else {
    return false;
  }
  if (!RateOk(f.nSamplesPerSec)) return false;
  // 24-bit stereo needs 2 * 24 / 8 = 6. The rate check after it then wants 6 times the sample
  // rate.
  if (f.nBlockAlign != f.nChannels * bits / 8) return false;
  return uint64_t(f.nAvgBytesPerSec) == uint64_t(f.nSamplesPerSec) * f.nBlockAlign;
}

bool AdpcmFormatPlayable(const TAudioFormatRecord& r) {
  if (r.Format.wFormatTag != platform::WAVE_FORMAT_ADPCM || !RateOk(r.Format.nSamplesPerSec)) return false;
  // Parse divides by this value for the duration, and it is not tied to the other fields here as
  // it is for PCM.
  if (r.Format.nAvgBytesPerSec == 0) return false;
  platform::acm::TMsAdpcmFormat f;
  f.Channels = r.Format.nChannels;
  f.BlockAlign = r.Format.nBlockAlign;
  f.SamplesPerBlock = r.SamplesPerBlock();
  f.CoefCount = r.CoefCount();
  return platform::acm::MsAdpcmFormatValid(f);
}

// A false return can leave the record partly filled, since type and format are stored before the
// later checks.
bool TRiffInfo::Parse(base::TStream* stream, TAudioFormatRecord& record) {
  TGateScanner scan(stream, 8);
  uint8_t head[28];
  // These 28 bytes are the form name, the format chunk's name and size, and its 16 fixed bytes.
  if (scan.Read(head, 28) < 28) return false;
  if (std::memcmp(head, "WAVE", 4) != 0 || std::memcmp(head + 4, "fmt ", 4) != 0) return false;
  const uint32_t fmtSize = DWord(head + 8);
  if (fmtSize < 16) return false;
  platform::WAVEFORMATEX f{};
  f.wFormatTag = Word(head + 12);
  f.nChannels = Word(head + 14);
  f.nSamplesPerSec = DWord(head + 16);
  f.nAvgBytesPerSec = DWord(head + 20);
  f.nBlockAlign = Word(head + 24);
  f.wBitsPerSample = Word(head + 26);

  if (f.wFormatTag == platform::WAVE_FORMAT_MPEGLAYER3) {
    TMpegInfo info;
    // Byte rate times eight is the bit rate, worked out in 64 bits and capped so that a huge
    // header value cannot wrap.
    bool ok = info.Analyse(stream, record, uint32_t(std::min<uint64_t>(uint64_t(f.nAvgBytesPerSec) * 8, UINT32_MAX)));
    record.MpegInRiff = 1;
    return ok;
  }
  if (f.wFormatTag != platform::WAVE_FORMAT_PCM && f.wFormatTag != platform::WAVE_FORMAT_ADPCM &&
      f.wFormatTag != platform::WAVE_FORMAT_IEEE_FLOAT)
    return false;

  record.TypeCode = uint8_t(f.wFormatTag);
  record.Format = f;
  if (f.wFormatTag == platform::WAVE_FORMAT_ADPCM) {
    // The extra-size field, then samples per block, the coefficient count
    // and the pairs: only as many as the chunk holds and the record keeps.
    uint8_t extra[2 + 32] = {};
    // The buffer holds the size field and at most 4 + 4 * 7 = 32 bytes. A short read leaves zeros,
    // and the counts below are taken only from bytes that arrived.
    int32_t got = scan.Read(extra, int32_t(sizeof(extra)));
    uint32_t cbSize = got >= 2 ? Word(extra) : 0;
    uint32_t coefs = got >= 6 ? Word(extra + 4) : 0;
    uint32_t needed = 4 + 4 * coefs;
    // The count is tested first, so a read that failed or ended early stops here before got is
    // used as unsigned. With 7 pairs needed is 32, and the format chunk must have at least 50
    // bytes.
    if (coefs < 1 || coefs > 7 || cbSize < needed || fmtSize < 18 + needed || uint32_t(got) < 2 + needed)
      return false;
    std::memcpy(record.Extra, extra + 2, needed);
    // A fixed size, whatever the file's own field said; only the needed bytes were copied.
    record.Format.cbSize = 32;
    // Runs after the copy because the check asks the record for its samples per block and
    // coefficient count.
    if (!AdpcmFormatPlayable(record)) return false;
  } else {
    record.Format.cbSize = 0;
    if (!PcmFormatPlayable(f)) return false;
  }

  // The chunks after the format chunk; odd sizes are padded.
  int64_t at = 20 + int64_t(fmtSize);
  uint8_t chunk[8];
  for (;;) {
    // A 16-byte format chunk puts the first stop at 36; if the data chunk is there, its samples
    // begin at 44.
    scan.SetPosition(at);
    // The way out when there is no data chunk: the position grows by at least 8 each round until a
    // read falls short.
    if (scan.Read(chunk, 8) < 8) return false;
    uint32_t size = DWord(chunk + 4);
    if (std::memcmp(chunk, "data", 4) == 0) {
      // The record keeps the offset in 32 bits.
      if (at + 8 > UINT32_MAX) return false;
      record.DataOffset = uint32_t(at + 8);
      record.DataBytes = size;
      record.Duration =
          f.nAvgBytesPerSec > 0 ? LimitDuration(std::nearbyint(double(size) / f.nAvgBytesPerSec * 1000.0)) : 0;
      return true;
    }
    // A chunk of 5 bytes moves on by 8 + 5 + 1 = 14. The 64-bit sum cannot wrap back to an earlier
    // chunk.
    at += 8 + int64_t(size) + (size & 1);
  }
}

}  // namespace zel::media
