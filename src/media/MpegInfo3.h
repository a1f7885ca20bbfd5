#pragma once
// MPEG audio headers: frame headers, VBR headers (Xing, VBRI), ID3 tags, the
// duration, and the seek walks the MPEG converter uses. Every walk reads the
// stream through the gate a block at a time.
#include <cstdint>

#include "base/Streams.h"
#include "media/MediaInfoExtractor3.h"

namespace zel::media {

class TMpegInfo {
 public:
  struct TFrameHeader {
    bool Valid = false;
    uint8_t Bytes[4] = {};
    uint8_t Version = 0;  // 0 MPEG-2.5, 2 MPEG-2, 3 MPEG-1
    uint8_t Layer = 0;    // 1 III, 2 II, 3 I
    bool Protection = false;
    uint8_t BitRateIndex = 0, SampleRateIndex = 0;
    uint8_t Pad = 0, Private = 0;
    uint8_t ChannelMode = 0;  // 3 single channel
    uint8_t ModeExtension = 0;
    uint8_t Copyright = 0, Original = 0;
    uint8_t Emphasis = 0;
  };
  struct TVbrHeader {
    bool Found = false;
    char Tag[5] = {};
    uint32_t Frames = 0;
  };

  static bool IsFrameHeader(const uint8_t* bytes);
  void DecodeHeader(const uint8_t* bytes);
  // Of the decoded header.
  double FrameLength() const;
  uint32_t BitRate() const;  // kbps
  uint32_t SampleRate() const;
  uint32_t SamplesPerFrame() const;
  uint32_t Channels() const { return Header.ChannelMode == 3 ? 1 : 2; }

  // Fills the record; the hint (bits per second, 0 for none) stands for the
  // header's bit rate when it is 1000 or more.
  bool Analyse(base::TStream* stream, TAudioFormatRecord& record, uint32_t bitsPerSecondHint);
  // Positions the stream at the frame for t ms; the residual ms.
  int32_t SeekByTime(base::TStream* stream, int32_t t, const TAudioFormatRecord& record);

  TFrameHeader Header;
  TVbrHeader Vbr;
  uint32_t DurationMs = 0;
  uint32_t DataOffset = 0;
};

}  // namespace zel::media
