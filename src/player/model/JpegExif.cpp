/*
 * Pulls texts and raw metadata out of the front of a JPEG. TExif finds the APP1 segment through a
 * TCacheStream, so only the part it needs is fetched, and walks the TIFF directories with TReader,
 * which checks each access against the segment. MetadataTextToWide converts such byte strings to
 * UTF-16. Separately, ReadJpegHeaderSegments copies the segments before the picture data, and
 * ReadIptcFromStream hands that copy to the platform's IPTC reader.
 */
#include "player/model/JpegExif.h"

#include <unicode/ustring.h>

#include <algorithm>

#include "base/qzCharConvert.h"
#include "player/model/CacheStream.h"

namespace zel::player::model {

namespace {

struct TReader {
  TCacheStream& S;
  bool Big = false;
  int64_t Tiff = 0;     // the TIFF header's position
  int64_t SegEnd = 0;   // the end of the APP1 segment

  // Positions are 64-bit, so adding a 32-bit offset from the file cannot wrap around and pass this
  // check.
  bool Inside(int64_t at, int64_t n) const { return at >= Tiff && n >= 0 && at + n <= SegEnd; }
  bool Bytes(int64_t at, uint8_t* out, int32_t n) {
    if (!Inside(at, n)) return false;
    S.SetPosition(at);
    return S.Read(out, n, n, 0) == n;
  }
  bool U16(int64_t at, uint32_t& v) {
    uint8_t b[2];
    if (!Bytes(at, b, 2)) return false;
    v = Big ? (uint32_t(b[0]) << 8 | b[1]) : (uint32_t(b[1]) << 8 | b[0]);
    return true;
  }
  bool U32(int64_t at, uint32_t& v) {
    uint8_t b[4];
    if (!Bytes(at, b, 4)) return false;
    v = Big ? (uint32_t(b[0]) << 24 | uint32_t(b[1]) << 16 | uint32_t(b[2]) << 8 | b[3])
            : (uint32_t(b[3]) << 24 | uint32_t(b[2]) << 16 | uint32_t(b[1]) << 8 | b[0]);
    return true;
  }
  // Plain text ends at the first zero byte and loses trailing blanks and control characters. In a
  // comment zero bytes become blanks, so "ASCII", three zeros and "Hello" give "Hello". Text
  // running past the segment is cut at its end, and a count above 10000 gives an empty string.
  std::string Text(uint32_t offset, uint32_t count, bool comment) {
    std::string out;
    if (count > 10000) return out;
    const int64_t saved = S.GetPosition();
    try {
      const int64_t at = Tiff + offset;
      for (uint32_t i = 0; i < count; ++i) {
        uint8_t c = 0;
        if (!Bytes(at + i, &c, 1)) break;
        if (c == 0) {
          if (!comment) break;
          c = ' ';
        }
        out += char(c);
      }
    } catch (...) {
      out.clear();
    }
    S.SetPosition(saved);
    if (!comment) {
      while (!out.empty() && uint8_t(out.back()) <= 0x20) out.pop_back();
    } else if (out.size() >= 6 && out.compare(0, 5, "ASCII") == 0) {
      out.erase(0, 5);
      while (!out.empty() && out.front() == ' ') out.erase(0, 1);
      while (!out.empty() && out.back() == ' ') out.pop_back();
    }
    return out;
  }
};

uint32_t ReadBE16(const uint8_t* p) { return uint32_t(p[0]) << 8 | p[1]; }

}  // namespace

void TExif::LoadFromStream(base::TStream* stream) {
  Description.clear();
  DateTime.clear();
  Comment.clear();
  ExifFound = false;
  BigEndian = false;
  try {
    TCacheStream cache(stream);
    uint8_t head[9];
    if (cache.Read(head, 2, 2, 0) != 2 || head[0] != 0xFF || head[1] != 0xD8) return;
    int64_t marker = 2;
    if (cache.Read(head, 9, 9, 0) != 9) return;
    // An APP0 segment of the usual length 16 starts at 2 and ends at 2 + 2 + 16 = 20, where the
    // next marker is expected.
    if (head[0] == 0xFF && head[1] == 0xE0) {
      marker = 20;
      cache.SetPosition(marker);
      if (cache.Read(head, 9, 9, 0) != 9) return;
    }
    // If APP1 is not at the expected place, for instance after a longer APP0, its marker is
    // searched in the next 2000 bytes.
    if (!(head[0] == 0xFF && head[1] == 0xE1)) {
      uint8_t window[2000];
      cache.SetPosition(marker);
      const int32_t n = cache.Read(window, 2000, 2000, 0);
      int32_t found = -1;
      for (int32_t i = 0; i + 1 < n && found < 0; ++i)
        if (window[i] == 0xFF && window[i + 1] == 0xE1) found = i;
      if (found < 0) return;
      marker += found;
      cache.SetPosition(marker);
      if (cache.Read(head, 9, 9, 0) != 9) return;
    }
    // Set before the TIFF header is examined, so it can be true while all three texts are empty.
    ExifFound = true;
    TReader r{cache};
    // The marker, the length and the "Exif" identifier take 2 + 2 + 6 bytes. The stored length
    // counts its own two bytes but not the marker: at position 20 with length 1000, the TIFF
    // header is at 30 and the segment ends at 1022.
    r.Tiff = marker + 10;
    r.SegEnd = std::min<int64_t>(cache.GetSize(), marker + 2 + ReadBE16(head + 2));
    uint8_t order[2];
    if (!r.Bytes(r.Tiff, order, 2)) return;
    r.Big = order[0] == 'M' && order[1] == 'M';
    BigEndian = r.Big;
    uint32_t ifd = 0, count = 0, exifIfd = 0;
    if (!r.U32(r.Tiff + 4, ifd) || !r.U16(r.Tiff + ifd, count)) return;
    // A count of 0 is taken as up to 100 entries; the loop still stops at a zero tag or at the
    // segment's end.
    if (count == 0) count = 100;
    bool comment = false;
    for (uint32_t i = 0; i < count; ++i) {
      // Entries of 12 bytes follow the two-byte count: with the directory at 8, entry 1 is at 8 +
      // 2 + 12 = 22 from the TIFF header. The type field at e + 2 is not read.
      const int64_t e = r.Tiff + ifd + 2 + 12 * int64_t(i);
      uint32_t tag = 0, n = 0, value = 0;
      if (!r.U16(e, tag) || !r.U32(e + 4, n) || !r.U32(e + 8, value) || tag == 0) break;
      if (tag == 270) Description = r.Text(value, n, false);
      else if (tag == 306) DateTime = r.Text(value, n, false);
      else if (tag == 0x8769) exifIfd = value;
      else if (tag == 0x9286 && !comment) {
        // The first comment in this directory wins over later ones, but one in the Exif directory
        // below replaces it.
        Comment = r.Text(value, n, true);
        comment = true;
      }
    }
    if (exifIfd != 0 && r.U16(r.Tiff + exifIfd, count)) {
      for (uint32_t i = 0; i < count; ++i) {
        const int64_t e = r.Tiff + exifIfd + 2 + 12 * int64_t(i);
        uint32_t tag = 0, n = 0, value = 0;
        if (!r.U16(e, tag) || !r.U32(e + 4, n) || !r.U32(e + 8, value) || tag == 0) break;
        if (tag == 0x9286) Comment = r.Text(value, n, true);
      }
    }
  } catch (...) {
    // A damaged file keeps what was found.
  }
}

std::u16string MetadataTextToWide(const std::string& text) {
  if (text.empty()) return std::u16string();
  // UTF-16 never needs more units than UTF-8 needs bytes, so this size suffices.
  std::u16string out(text.size(), u'\0');
  int32_t length = 0;
  UErrorCode err = U_ZERO_ERROR;
  u_strFromUTF8(reinterpret_cast<UChar*>(out.data()), int32_t(out.size()), &length, text.data(),
                int32_t(text.size()), &err);
  // Text that fills the buffer completely, such as pure ASCII, only gives a missing-terminator
  // warning, which counts as success. Malformed UTF-8, such as a lone E9 byte, fails and is read
  // in the ANSI code page instead.
  if (U_SUCCESS(err)) {
    out.resize(size_t(length));
    return out;
  }
  base::TOwned<base::TCharConverter> converter = base::AnsiCodePage()->CreateConverter();
  converter->SetText(text);
  std::u16string wide(text.size(), u'\0');
  wide.resize(size_t(converter->ReadChars(wide, 1, int32_t(wide.size()))));
  return wide;
}

bool ReadJpegHeaderSegments(base::TStream* stream, std::vector<uint8_t>& out) {
  out.clear();
  try {
    stream->SetPosition(0);
    const int64_t size = stream->GetSize();
    uint8_t b[4];
    if (stream->Read(b, 2, 2, 0) != 2 || b[0] != 0xFF || b[1] != 0xD8) return false;
    out = {0xFF, 0xD8};
    while (stream->GetPosition() + 4 <= size) {
      if (stream->Read(b, 4, 4, 0) != 4 || b[0] != 0xFF) break;
      if (b[1] == 0xDA || b[1] == 0xD9) break;  // the first scan, or the end
      const uint32_t length = ReadBE16(b + 2);
      // The length includes its own two bytes, already read here: a length of 16 leaves 14 to read
      // and adds 18 bytes to the output.
      if (length < 2 || stream->GetPosition() + int64_t(length) - 2 > size) break;
      const size_t at = out.size();
      out.insert(out.end(), b, b + 4);
      out.resize(at + 2 + length);
      if (stream->Read(out.data() + at + 4, int32_t(length - 2), int32_t(length - 2), 0) != int32_t(length - 2)) {
        // A segment read short is removed again, marker included.
        out.resize(at);
        break;
      }
    }
  } catch (...) {
    // After an exception the result is true if the start marker had already been copied.
    return !out.empty();
  }
  return true;
}

bool ReadIptcFromStream(base::TStream* stream, platform::TIptcData& out) {
  std::vector<uint8_t> segments;
  // Cleared first, so a stream that is not a JPEG leaves empty data and not that of an earlier
  // call.
  out = platform::TIptcData();
  if (!ReadJpegHeaderSegments(stream, segments)) return false;
  return platform::ReadIptc(segments.data(), segments.size(), out);
}

}  // namespace zel::player::model
