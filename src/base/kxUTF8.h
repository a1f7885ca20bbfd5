#pragma once
// UTF-8 to and from the UTF-16 wide strings the program keeps its text in.
#include <cstdint>
#include <string>
#include <string_view>

namespace zel::base {

void UnicodeToSurrogates(uint32_t codePoint, char16_t& high, char16_t& low);

// Number of UTF-16 units the bytes decode to; a bad lead byte or a sequence
// that runs past the end fails the assertion "Invalid UTF8 Char".
int UTF8Length(std::string_view bytes);

// A valid surrogate pair becomes one 4-byte sequence; every other unit, a lone
// surrogate included, is encoded on its own.
std::string WideToUTF8(std::u16string_view text);
// The range from a 1-based first index; the count is cut at the end of the text.
std::string WideToUTF8Range(std::u16string_view text, int first, int count);

// Accepts the 4-byte form and the 6-byte form of surrogate pairs alike.
std::u16string UTF8ToWide(std::string_view bytes);
std::u16string UTF8ToWideLen(const void* buffer, int64_t bufferSize, int64_t offset, int64_t count);

}  // namespace zel::base
