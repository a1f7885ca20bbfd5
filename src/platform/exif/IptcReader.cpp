/*
 * Reads the IPTC texts of an in-memory JPEG header through exiv2. ReadIptc clears the caller's
 * record, then under one lock starts exiv2 on the first call, parses a private copy of the bytes
 * and asks Field which string each dataset of record 2 belongs in. The texts gather in a local
 * record that replaces the caller's only after the whole parse succeeds, so a failure leaves the
 * caller's empty.
 */
#include "platform/exif/IptcReader.h"

#include <exiv2/exiv2.hpp>

#include <mutex>
#include <vector>

namespace zel::platform {

namespace {

std::mutex gLock;

std::string* Field(TIptcData& d, uint16_t dataset) {
  switch (dataset) {
    case 5: return &d.DocumentTitle;
    case 40: return &d.SpecialInstructions;
    case 80: return &d.AuthorByline;
    case 85: return &d.AuthorTitle;
    case 90: return &d.City;
    case 92: return &d.Sublocation;
    case 95: return &d.ProvinceState;
    case 101: return &d.Country;
    case 103: return &d.OTR;
    case 105: return &d.Headline;
    case 110: return &d.Credits;
    case 115: return &d.Source;
    case 116: return &d.Copyright;
    case 120: return &d.CaptionDescription;
    case 122: return &d.CaptionWriter;
    default: return nullptr;
  }
}

}  // namespace

bool ReadIptc(const uint8_t* data, size_t size, TIptcData& out) {
  out = TIptcData();
  // The upper bound leaves room for the two bytes appended below, so the length still fits a
  // 32-bit long.
  if (data == nullptr || size < 2 || size > 0x7FFFFFF0) return false;
  // One image at a time: exiv2's start-up and its XMP parser are shared.
  std::lock_guard<std::mutex> guard(gLock);
  static bool started = false;
  if (!started) {
    Exiv2::LogMsg::setLevel(Exiv2::LogMsg::mute);
    Exiv2::XmpParser::initialize();
    started = true;
  }
  try {
    // The segments end at an end marker of our own, so the reader stops
    // there whatever followed them in the file.
    std::vector<Exiv2::byte> bytes(data, data + size);
    bytes.push_back(0xFF);
    bytes.push_back(0xD9);
    Exiv2::Image::AutoPtr image = Exiv2::ImageFactory::open(bytes.data(), long(bytes.size()));
    if (image.get() == nullptr) return false;
    image->readMetadata();
    const Exiv2::IptcData& iptc = image->iptcData();
    TIptcData result;
    for (const Exiv2::Iptcdatum& datum : iptc) {
      // Set before the record filter, so Found can be true while the texts all stay empty.
      result.Found = true;
      if (datum.record() != 2) continue;
      std::string* field = Field(result, datum.tag());
      // An empty value does not block a later one of the same dataset.
      if (field != nullptr && field->empty()) *field = datum.toString();
    }
    out = std::move(result);
    return true;
  } catch (...) {
    out = TIptcData();
    return false;
  }
}

}  // namespace zel::platform
