/*
 * Finds the character locale in the environment and decodes code page bytes through an ICU
 * converter. The constructor opens the converter once, and Decode and LeadByteRanges both work on
 * that handle until the destructor closes it. With no converter they answer 0 and an empty list.
 * Both rely on the stop callback set at construction, since a substitute character would pass for
 * a real one.
 */
#include "platform/kernel/CodePages.h"

#include <unicode/ucnv.h>
#include <unicode/ucnv_err.h>

#include <cstdlib>
#include <string>

namespace zel::platform {

std::string CharacterLocaleName() {
  for (const char* name : {"LC_ALL", "LC_CTYPE", "LANG"}) {
    const char* value = std::getenv(name);
    // A variable set to an empty string counts as unset, and the search goes on to the next name.
    if (value != nullptr && *value != '\0') return value;
  }
  return std::string();
}

struct TCodePageDecoder::TConverter {
  UConverter* Handle = nullptr;
};

TCodePageDecoder::TCodePageDecoder(int codePage) {
  if (codePage <= 0) return;
  const std::string names[] = {"windows-" + std::to_string(codePage), "cp" + std::to_string(codePage),
                               "ibm-" + std::to_string(codePage)};
  // ICU may know a page under only some of its names; for 932 the tries are windows-932, cp932 and
  // ibm-932, and the first that opens wins.
  for (const std::string& name : names) {
    UErrorCode error = U_ZERO_ERROR;
    UConverter* handle = ucnv_open(name.c_str(), &error);
    if (U_FAILURE(error) || handle == nullptr) continue;
    // Bytes without a character give an error, not a substitute.
    error = U_ZERO_ERROR;
    ucnv_setToUCallBack(handle, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &error);
    FConverter = new TConverter{handle};
    return;
  }
}

TCodePageDecoder::~TCodePageDecoder() {
  if (FConverter) ucnv_close(FConverter->Handle);
  delete FConverter;
}

char16_t TCodePageDecoder::Decode(const uint8_t* bytes, int count) {
  if (!FConverter || count <= 0) return 0;
  UChar out[4];
  UErrorCode error = U_ZERO_ERROR;
  const int32_t n = ucnv_toUChars(FConverter->Handle, out, 4, reinterpret_cast<const char*>(bytes), count, &error);
  // Exactly one unit counts: a surrogate pair (n is 2) or two characters in the input give 0 as
  // well.
  if (U_FAILURE(error) || n != 1) return 0;
  return static_cast<char16_t>(out[0]);
}

std::vector<std::pair<uint8_t, uint8_t>> TCodePageDecoder::LeadByteRanges() {
  std::vector<std::pair<uint8_t, uint8_t>> ranges;
  if (!FConverter || ucnv_getMaxCharSize(FConverter->Handle) < 2) return ranges;
  for (int b = 0x80; b <= 0xFF; ++b) {
    // A lead byte alone is an incomplete character.
    const char byte = static_cast<char>(b);
    UChar out[4];
    UErrorCode error = U_ZERO_ERROR;
    ucnv_toUChars(FConverter->Handle, out, 4, &byte, 1, &error);
    if (error != U_TRUNCATED_CHAR_FOUND) continue;
    // Extends the last range while bytes are adjacent: 0x81 opens (0x81, 0x81), and 0x82 then
    // makes it (0x81, 0x82).
    if (!ranges.empty() && ranges.back().second == b - 1)
      ranges.back().second = static_cast<uint8_t>(b);
    else
      ranges.emplace_back(static_cast<uint8_t>(b), static_cast<uint8_t>(b));
  }
  return ranges;
}

}  // namespace zel::platform
