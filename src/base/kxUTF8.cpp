/*
 * Converts strings in memory between UTF-16 and UTF-8, and splits code points into surrogate
 * pairs, also for the stream reader. Decoding makes two passes: UTF8Length checks lead bytes and
 * sequence ends and gives the size to reserve, then UTF8ToWide checks the continuation bytes as it
 * builds the units. Encoding joins surrogate pairs and writes a lone surrogate in three bytes.
 */
#include "base/kxUTF8.h"

#include "base/qzExceptions.h"

namespace zel::base {

// Callers pass only values above 0xFFFF, since the Assert checks just the upper bound. For
// 0x1F600, v is 0xF600, the high unit 0xD800 + 0x3D = 0xD83D and the low one 0xDC00 + 0x200 =
// 0xDE00.
void UnicodeToSurrogates(uint32_t codePoint, char16_t& high, char16_t& low) {
  Assert(codePoint <= 0x10FFFF, "Illegal char range for surrogates");
  uint32_t v = codePoint - 0x10000;
  high = static_cast<char16_t>(0xD800 + (v >> 10));
  low = static_cast<char16_t>(0xDC00 + (codePoint & 0x3FF));
}

namespace {

// Bytes in the sequence a lead byte opens, 0 for an invalid lead.
int SequenceLength(unsigned char lead) {
  if (lead < 0x80) return 1;
  if (lead >= 0xC0 && lead <= 0xDF) return 2;
  if (lead >= 0xE0 && lead <= 0xEF) return 3;
  if (lead >= 0xF0 && lead <= 0xF7) return 4;
  // Continuation bytes and leads from F8 up; unlike TUTF8Reader, this takes no five- or six-byte
  // sequences.
  return 0;
}

void AppendUnit(std::string& out, uint32_t u) {
  if (u < 0x80) {
    out.push_back(static_cast<char>(u));
  } else if (u < 0x800) {
    out.push_back(static_cast<char>(0xC0 | (u >> 6)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else if (u < 0x10000) {
    out.push_back(static_cast<char>(0xE0 | (u >> 12)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  } else {
    out.push_back(static_cast<char>(0xF0 | (u >> 18)));
    out.push_back(static_cast<char>(0x80 | ((u >> 12) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | ((u >> 6) & 0x3F)));
    out.push_back(static_cast<char>(0x80 | (u & 0x3F)));
  }
}

}  // namespace

int UTF8Length(std::string_view bytes) {
  int units = 0;
  size_t i = 0;
  while (i < bytes.size()) {
    int n = SequenceLength(static_cast<unsigned char>(bytes[i]));
    // This bounds check lets UTF8ToWide index the continuation bytes without testing the size
    // again.
    if (n == 0 || i + static_cast<size_t>(n) > bytes.size()) AssertFail("Invalid UTF8 Char");
    units += n == 4 ? 2 : 1;
    i += static_cast<size_t>(n);
  }
  return units;
}

std::string WideToUTF8Range(std::u16string_view text, int first, int count) {
  std::string out;
  // first counts from 1; a smaller value moves to 1 without shortening count.
  if (first < 1) first = 1;
  size_t begin = static_cast<size_t>(first - 1);
  if (begin >= text.size() || count <= 0) return out;
  size_t end = begin + static_cast<size_t>(count);
  if (end > text.size()) end = text.size();
  // Three bytes per unit is the worst case, as a pair takes four bytes for two units.
  out.reserve((end - begin) * 3);
  for (size_t i = begin; i < end; ++i) {
    uint32_t u = text[i];
    // A pair cut by the end of the range is not joined; its high half is encoded alone.
    if (u >= 0xD800 && u <= 0xDBFF && i + 1 < end && text[i + 1] >= 0xDC00 && text[i + 1] <= 0xDFFF) {
      uint32_t cp = 0x10000 + ((u - 0xD800) << 10) + (text[i + 1] - 0xDC00u);
      AppendUnit(out, cp);
      ++i;
    } else {
      AppendUnit(out, u);
    }
  }
  return out;
}

std::string WideToUTF8(std::u16string_view text) {
  return WideToUTF8Range(text, 1, static_cast<int>(text.size()));
}

std::u16string UTF8ToWide(std::string_view bytes) {
  std::u16string out;
  out.reserve(static_cast<size_t>(UTF8Length(bytes)));
  size_t i = 0;
  auto cont = [&](size_t k) -> uint32_t {
    unsigned char b = static_cast<unsigned char>(bytes[k]);
    if (b < 0x80 || b > 0xBF) AssertFail("Invalid UTF8 Char");
    return b & 0x3Fu;
  };
  while (i < bytes.size()) {
    unsigned char lead = static_cast<unsigned char>(bytes[i]);
    uint32_t v;
    switch (SequenceLength(lead)) {
      case 1: v = lead; i += 1; break;
      case 2: v = ((lead & 0x1Fu) << 6) | cont(i + 1); i += 2; break;
      // E2 82 AC gives 0x2000 | 0x80 | 0x2C = 0x20AC.
      case 3: v = ((lead & 0x0Fu) << 12) | (cont(i + 1) << 6) | cont(i + 2); i += 3; break;
      case 4:
        v = ((lead & 0x07u) << 18) | (cont(i + 1) << 12) | (cont(i + 2) << 6) | cont(i + 3);
        i += 4;
        break;
      default: AssertFail();
    }
    if (v > 0xFFFF) {
      char16_t hi, lo;
      UnicodeToSurrogates(v, hi, lo);
      out.push_back(hi);
      out.push_back(lo);
    } else {
      out.push_back(static_cast<char16_t>(v));
    }
  }
  return out;
}

std::u16string UTF8ToWideLen(const void* buffer, int64_t bufferSize, int64_t offset, int64_t count) {
  if (buffer == nullptr || offset < 0 || count <= 0 || offset >= bufferSize) return std::u16string();
  // Comparing with the room left avoids overflow in offset + count. With size 10, offset 8 and
  // count 5, two bytes are decoded. These are bytes, so a cut inside a sequence fails the check in
  // UTF8Length.
  if (count > bufferSize - offset) count = bufferSize - offset;
  return UTF8ToWide(std::string_view(static_cast<const char*>(buffer) + offset, static_cast<size_t>(count)));
}

}  // namespace zel::base
