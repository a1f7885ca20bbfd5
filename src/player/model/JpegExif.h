#pragma once
// The EXIF reader of the image-metadata macros: description, date-time and
// user comment of a JPEG's APP1 segment, read through a cache stream so that
// only the start of a large file is fetched. Every read stays inside the
// segment; nothing raises.
#include <cstdint>
#include <string>
#include <vector>

#include "base/Streams.h"
#include "platform/exif/IptcReader.h"

namespace zel::player::model {

class TExif {
 public:
  void LoadFromStream(base::TStream* stream);

  std::string Description;  // tag 270
  std::string DateTime;     // tag 306
  std::string Comment;      // tag 0x9286
  bool ExifFound = false;
  bool BigEndian = false;
};

// 8-bit text that is valid UTF-8 decodes as such, other text through the ANSI
// code page.
std::u16string MetadataTextToWide(const std::string& text);

// The JPEG's start marker and the segments before its first scan; false
// when the stream is no JPEG.
bool ReadJpegHeaderSegments(base::TStream* stream, std::vector<uint8_t>& out);
// The IPTC records of a JPEG stream through the outside reader.
bool ReadIptcFromStream(base::TStream* stream, platform::TIptcData& out);

}  // namespace zel::player::model
