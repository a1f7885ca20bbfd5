#pragma once
// RIFF/WAVE headers: the format chunk, then a walk of the chunks to "data".
// Formats are checked before anything uses them: PCM and float of 1 or 2
// channels (6 at 16 bits), 8/16/24/32 bits (float 32), 1000 to 384000 Hz,
// block align and average bytes that agree; MS ADPCM of 1 or 2 channels with
// a consistent block, samples per block and at most 7 coefficient pairs.
// MPEG Layer 3 inside goes to TMpegInfo.
#include "base/Streams.h"
#include "media/MediaInfoExtractor3.h"

namespace zel::media {

class TRiffInfo {
 public:
  bool Parse(base::TStream* stream, TAudioFormatRecord& record);
};

// The checks above, on a format the record already holds.
bool PcmFormatPlayable(const platform::WAVEFORMATEX& format);
bool AdpcmFormatPlayable(const TAudioFormatRecord& record);

}  // namespace zel::media
