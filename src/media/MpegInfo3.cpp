/*
 * Finds the first MPEG audio frame of a stream, derives format and duration from its header or
 * from a VBR header, and later turns a time into a frame position. Analyse has to run first,
 * because SeekByTime relies on the offset, frame size and frame time it stored in the record. Both
 * walk by testing four bytes at a time with IsFrameHeader, jumping a frame length on a match where
 * the walk allows it and one byte otherwise.
 */
#include "media/MpegInfo3.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

#include "media/MusicTypes.h"

namespace zel::media {

namespace {

// kbps by [MPEG-1 or not][layer bits][index].
constexpr uint16_t kBitRates[2][4][16] = {
    {
        {},
        {0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 0},      // III
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384, 0},     // II
        {0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448, 0},  // I
    },
    {
        {},
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // III
        {0, 8, 16, 24, 32, 40, 48, 56, 64, 80, 96, 112, 128, 144, 160, 0},       // II
        {0, 32, 48, 56, 64, 80, 96, 112, 128, 144, 160, 176, 192, 224, 256, 0},  // I
    },
};

// Hz by version bits and index.
constexpr uint32_t kSampleRates[4][3] = {
    {11025, 12000, 8000},
    {0, 0, 0},
    {22050, 24000, 16000},
    {44100, 48000, 32000},
};

uint32_t BigEndian32(const uint8_t* p) {
  return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3];
}

// Frame length of a valid header, without keeping it.
uint32_t LengthOf(const uint8_t* bytes) {
  // A separate object does the decoding, so the walks can measure later frames while Header keeps
  // describing the first one.
  TMpegInfo info;
  info.DecodeHeader(bytes);
  return uint32_t(info.FrameLength());
}

}  // namespace

// Needs four readable bytes. Beyond the eleven set sync bits it refuses the reserved version,
// layer, sample rate and emphasis values, and bit rate indexes 0 and 15. An accepted header
// therefore has a nonzero bit rate and sample rate, which the divisions in Analyse depend on.
bool TMpegInfo::IsFrameHeader(const uint8_t* b) {
  if (b[0] != 0xFF || b[1] < 0xE0) return false;
  if (((b[1] >> 3) & 3) == 1) return false;
  if (((b[1] >> 1) & 3) == 0) return false;
  uint8_t rate = b[2] >> 4;
  if (rate == 0 || rate == 15) return false;
  if (((b[2] >> 2) & 3) == 3) return false;
  return (b[3] & 3) != 2;
}

// The fields are filled even when the header is not valid, so Valid has to be checked before they
// are relied on.
void TMpegInfo::DecodeHeader(const uint8_t* b) {
  Header.Valid = IsFrameHeader(b);
  std::memcpy(Header.Bytes, b, 4);
  Header.Version = (b[1] >> 3) & 3;
  Header.Layer = (b[1] >> 1) & 3;
  Header.Protection = (b[1] & 1) == 0;
  Header.BitRateIndex = b[2] >> 4;
  Header.SampleRateIndex = (b[2] >> 2) & 3;
  Header.Pad = (b[2] >> 1) & 1;
  Header.Private = b[2] & 1;
  Header.ChannelMode = b[3] >> 6;
  Header.ModeExtension = (b[3] >> 4) & 3;
  Header.Copyright = (b[3] >> 3) & 1;
  Header.Original = (b[3] >> 2) & 1;
  Header.Emphasis = b[3] & 3;
}

uint32_t TMpegInfo::BitRate() const {
  return kBitRates[Header.Version == 3 ? 0 : 1][Header.Layer & 3][Header.BitRateIndex & 15];
}

uint32_t TMpegInfo::SampleRate() const {
  return Header.SampleRateIndex < 3 ? kSampleRates[Header.Version & 3][Header.SampleRateIndex] : 0;
}

uint32_t TMpegInfo::SamplesPerFrame() const {
  if (Header.Layer == 3) return 384;
  if (Header.Layer == 1 && Header.Version != 3) return 576;
  return 1152;
}

double TMpegInfo::FrameLength() const {
  uint32_t rate = SampleRate();
  if (rate == 0) return 0;
  uint64_t bits = uint64_t(BitRate()) * 1000;
  if (Header.Layer == 3) return double((12 * bits / rate + Header.Pad) * 4);
  uint64_t factor = (Header.Layer == 1 && Header.Version != 3) ? 72 : 144;
  return double(factor * bits / rate + Header.Pad);
}

bool TMpegInfo::Analyse(base::TStream* stream, TAudioFormatRecord& record, uint32_t hint) {
  TStreamWrapperClass* gate = StreamGate();
  const int64_t size = gate->GetSize(stream);
  TGateScanner scan(stream, 0);
  uint8_t head[10] = {};
  int64_t start = 0;
  if (scan.Read(head, 10) == 10 && std::memcmp(head, "ID3", 3) == 0 && head[3] != 0xFF && head[4] != 0xFF) {
    // The tag size holds seven bits per byte: 0, 0, 2, 1 means 257, and with the 10 header bytes
    // the search starts at 267. If a high bit is set the size is not used, and the search starts
    // right after the tag header.
    bool syncsafe = (head[6] | head[7] | head[8] | head[9]) < 0x80;
    start = (syncsafe ? (int64_t(head[6]) << 21 | int64_t(head[7]) << 14 | int64_t(head[8]) << 7 | head[9]) : 0) + 10;
  }
  // The first frame header, one byte at a time.
  uint8_t b[4];
  int64_t at = start;
  for (;;) {
    scan.SetPosition(at);
    // Fewer than four bytes left means there is no frame at all; the record has not been touched
    // yet.
    if (scan.Read(b, 4) < 4) return false;
    if (IsFrameHeader(b)) break;
    ++at;
  }
  DataOffset = uint32_t(std::min<int64_t>(at, UINT32_MAX));
  int64_t dataBytes = std::max<int64_t>(size - at, 0);
  DecodeHeader(b);

  std::vector<uint8_t> frame(1729);
  scan.SetPosition(at);
  int32_t got = scan.Read(frame.data(), int32_t(frame.size()));
  // The Xing tag follows the 4-byte header and the side information, whose size depends on version
  // and channel count: 4 + 32, 4 + 17 or 4 + 9 bytes.
  int32_t tagAt = Header.Version == 3 ? (Header.ChannelMode != 3 ? 36 : 21) : (Header.ChannelMode != 3 ? 21 : 13);
  Vbr = TVbrHeader();
  // The bound includes the four bytes of the frame count, so a short file is not parsed beyond
  // what was read.
  if (tagAt + 12 <= got && std::memcmp(&frame[size_t(tagAt)], "Xing", 4) == 0) {
    Vbr.Found = true;
    std::memcpy(Vbr.Tag, "Xing", 4);
    Vbr.Frames = BigEndian32(&frame[size_t(tagAt) + 8]);
  } else if (tagAt + 18 <= got && std::memcmp(&frame[size_t(tagAt)], "VBRI", 4) == 0) {
    Vbr.Found = true;
    std::memcpy(Vbr.Tag, "VBRI", 4);
    Vbr.Frames = BigEndian32(&frame[size_t(tagAt) + 14]);
  }

  // An ID3v1 tag fills the last 128 bytes and is no audio; counting it would lengthen the
  // duration.
  if (size >= 128 && dataBytes >= 128) {
    uint8_t tag[4] = {};
    scan.SetPosition(size - 128);
    if (scan.Read(tag, 4) == 4 && std::memcmp(tag, "TAG", 3) == 0) dataBytes -= 128;
  }

  const uint32_t rate = SampleRate();
  double duration;
  double streamDuration;
  if (Vbr.Found && Vbr.Frames > 0) {
    // 1000 frames of 1152 samples at 44100 Hz last 26122 ms.
    duration = std::nearbyint(double(Vbr.Frames) * SamplesPerFrame() / rate * 1000.0);
    streamDuration = duration;
  } else {
    // A hint below 1000 bit/s would divide by zero: the header's rate serves.
    uint32_t kbps = hint >= 1000 ? hint / 1000 : BitRate();
    // Bits divided by kilobits per second give milliseconds: 1000000 bytes at 128 kbps last 62500
    // ms.
    duration = double(dataBytes * 8 / kbps);
    streamDuration = double(std::max<int64_t>(size, 0) * 8 / kbps);
  }
  DurationMs = LimitDuration(duration);

  // The format describes the decoded 16-bit PCM, not the MPEG data; the type code tells the two
  // apart.
  record.TypeCode = kTypeMpeg;
  record.Format.wFormatTag = platform::WAVE_FORMAT_PCM;
  record.Format.nChannels = uint16_t(Channels());
  record.Format.nSamplesPerSec = rate;
  record.Format.nBlockAlign = uint16_t(Channels() * 2);
  record.Format.nAvgBytesPerSec = rate * record.Format.nBlockAlign;
  record.Format.wBitsPerSample = 16;
  record.Format.cbSize = 0;
  record.DataOffset = DataOffset;
  record.DataBytes = uint32_t(std::min<int64_t>(dataBytes, UINT32_MAX));
  record.Duration = DurationMs;
  record.StreamDuration = LimitDuration(streamDuration);
  record.Vbr = Vbr.Found ? -1 : 0;
  record.LargestFrame = uint32_t(FrameLength());

  if (Vbr.Found) {
    record.MsPerFrame = Vbr.Frames > 0 ? double(DurationMs) / Vbr.Frames : 26.0;
  } else if (record.DataBytes > 0) {
    // Padding makes frame lengths alternate, such as 417 and 418, so up to three frames are
    // measured and the longest is kept. SeekByTime uses that length to recognise genuine frames.
    uint32_t largest = 0;
    int seen = 0;
    int64_t p = at;
    while (seen < 3) {
      scan.SetPosition(p);
      if (scan.Read(b, 4) < 4) break;
      if (IsFrameHeader(b)) {
        uint32_t length = LengthOf(b);
        largest = std::max(largest, length);
        ++seen;
        p += std::max<uint32_t>(length, 1);
      } else {
        ++p;
      }
    }
    if (largest > 0) record.LargestFrame = largest;
    // Time per byte times bytes per frame: 62500 ms over 1000000 bytes with 418-byte frames gives
    // 26.125 ms.
    record.MsPerFrame = double(DurationMs) / record.DataBytes * record.LargestFrame;
  } else {
    record.MsPerFrame = 26.0;
  }
  return true;
}

// A negative result means the stream stands later than t by that many milliseconds; a positive
// one, possible with a VBR header, is time the stream was too short to cover.
int32_t TMpegInfo::SeekByTime(base::TStream* stream, int32_t t, const TAudioFormatRecord& record) {
  TGateScanner scan(stream, record.DataOffset);
  uint8_t b[4];
  if (record.Vbr != 0) {
    // Variable rate has no fixed ratio of bytes to time, so frames are counted from the start. For
    // t = 100 and 26 ms per frame, four frames leave 74, 48, 22 and -4, and the result is -4.
    double left = t;
    if (left < record.MsPerFrame) {
      scan.Sync();
      return 0;
    }
    for (;;) {
      int64_t at = scan.Position();
      if (scan.Read(b, 4) < 4) break;
      if (IsFrameHeader(b)) {
        scan.SetPosition(at + std::max<uint32_t>(LengthOf(b), 4));
        left -= record.MsPerFrame;
        if (left <= 0) break;
      } else {
        scan.SetPosition(at + 1);
      }
    }
    scan.Sync();
    // Clamped first, because converting a double outside the int32_t range is undefined.
    return int32_t(std::nearbyint(std::clamp(left, -2147483648.0, 2147483647.0)));
  }
  // Constant bit rate: straight to the byte, then to the next frame that has
  // the expected length and a frame after it.
  if (record.Duration > 0)
    scan.SetPosition(int64_t(record.DataOffset) +
                     int64_t(std::nearbyint(double(record.DataBytes) / record.Duration * t)));
  int64_t skipped = 0;
  for (;;) {
    int64_t at = scan.Position();
    if (scan.Read(b, 4) < 4) break;
    if (IsFrameHeader(b)) {
      uint32_t length = LengthOf(b);
      // Only the longest length or one byte less, the unpadded form, is accepted. This weeds out
      // sync patterns that occur by chance inside audio data.
      if (record.LargestFrame > 0 && length + 1 >= record.LargestFrame && length <= record.LargestFrame) {
        uint8_t next[4];
        scan.SetPosition(at + length);
        bool follows = scan.Read(next, 4) == 4 && IsFrameHeader(next);
        if (follows) {
          scan.SetPosition(at);
          break;
        }
      }
    }
    // The reads above moved the scanner on, so the next try is set from at.
    scan.SetPosition(at + 1);
    ++skipped;
  }
  scan.Sync();
  if (record.LargestFrame == 0) return 0;
  // Skipped bytes become time: 209 bytes with 418-byte frames of 26.125 ms give -13.
  return -int32_t(std::nearbyint(double(skipped) / record.LargestFrame * record.MsPerFrame));
}

}  // namespace zel::media
