#pragma once
// The system's code pages, as the ANSI text reader asks for them: the locale
// the process runs in, the lead-byte ranges of a double-byte code page and the
// character of one or two bytes. Conversions come from ICU's converters of the
// Windows code pages ("windows-1252", "windows-932", ...).
#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

namespace zel::platform {

// The locale of character handling: LC_ALL, else LC_CTYPE, else LANG; empty
// when none is set.
std::string CharacterLocaleName();

class TCodePageDecoder {
 public:
  // An unknown code page leaves the decoder invalid.
  explicit TCodePageDecoder(int codePage);
  ~TCodePageDecoder();
  TCodePageDecoder(const TCodePageDecoder&) = delete;
  TCodePageDecoder& operator=(const TCodePageDecoder&) = delete;

  bool Valid() const { return FConverter != nullptr; }
  // Ranges of lead bytes (first, last), in rising order.
  std::vector<std::pair<uint8_t, uint8_t>> LeadByteRanges();
  // The one UTF-16 unit the bytes stand for; 0 when they stand for none.
  char16_t Decode(const uint8_t* bytes, int count);

 private:
  struct TConverter;
  TConverter* FConverter = nullptr;
};

}  // namespace zel::platform
