#pragma once
// The outside IPTC reader of the image-metadata text macros, on exiv2: the
// IPTC records of a JPEG's segments, as raw 8-bit texts. It reads only the
// memory it is given, mutes exiv2's log and never raises.
#include <cstddef>
#include <cstdint>
#include <string>

namespace zel::platform {

// The datasets of record 2 the macros name; the first value of each.
struct TIptcData {
  bool Found = false;  // the segments held IPTC records
  std::string DocumentTitle;        // 2:05 object name
  std::string SpecialInstructions;  // 2:40
  std::string AuthorByline;         // 2:80
  std::string AuthorTitle;          // 2:85
  std::string City;                 // 2:90
  std::string Sublocation;          // 2:92
  std::string ProvinceState;        // 2:95
  std::string Country;              // 2:101
  std::string OTR;                  // 2:103 original transmission reference
  std::string Headline;             // 2:105
  std::string Credits;              // 2:110
  std::string Source;               // 2:115
  std::string Copyright;            // 2:116
  std::string CaptionDescription;   // 2:120
  std::string CaptionWriter;        // 2:122
};

// The data is a JPEG's start marker and the segments that follow it, up to
// the first scan. False, with nothing found, when exiv2 cannot read it.
bool ReadIptc(const uint8_t* data, size_t size, TIptcData& out);

}  // namespace zel::platform
