#pragma once
// Case mapping, locale comparison, trimming, message arguments and number
// parsing of wide (UTF-16) texts. Names and keys are compared after LowerCaseW.
//
// Case mapping is ICU's simple one-to-one mapping per code point, the same in
// every locale, so a mapped text keeps its length and lookups stay stable.
// Numbers use "." as decimal point whatever the user's locale.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace zel::base {

// ---- case and comparison ----

// Maps the range (1-based first, count; clamped to the text) to upper case
// (mode 0) or lower case (mode 1); `out` holds only the mapped range. Any other
// mode fails an assertion.
void MapCase(std::u16string_view text, int first, int count, std::u16string& out, int mode);

std::u16string UpperCaseW(std::u16string_view text);
std::u16string UpperCaseLenW(std::u16string_view text, int n);  // the first n characters
std::u16string UpperCaseSliceW(std::u16string_view text, int first, int count);
std::u16string LowerCaseW(std::u16string_view text);
std::u16string LowerCaseSliceW(std::u16string_view text, int first, int count);

// The range in the ANSI code page; characters it lacks become "?".
std::string WideSliceToAnsi(std::u16string_view text, int first, int count);

// -1, 0 or 1 in the user's locale (starts from 1, counts cut to the text).
int CompareStrW(std::u16string_view a, int aStart, int aCount, std::u16string_view b, int bStart, int bCount,
                bool ignoreCase);
int CompareTextW(std::u16string_view a, std::u16string_view b, bool ignoreCase);
// The same on 8-bit texts of the ANSI code page.
int CompareTextA(std::string_view a, std::string_view b, bool ignoreCase);
int CompareTextRangeA(std::string_view a, int aCount, std::string_view b, int bCount, bool ignoreCase);

// ---- trimming and small routines ----

// True when the character at the 1-based index exists and occurs in the set.
bool IsCharInSet(std::u16string_view set, std::u16string_view text, int index);
// Removes leading and trailing blanks (U+0020) only.
std::u16string TrimW(std::u16string_view text);
// Removes trailing characters at or below U+0020.
std::u16string TrimRightW(std::u16string_view text);
// The length without trailing characters below U+0020 (blanks are kept).
int TrimRightLen(std::u16string_view text);

// Each "%" with the decimal number n after it is replaced by argument n (from
// 1); a "%" without digits, or with a number that has no argument, disappears
// with its digits. Inserted arguments are not scanned again.
void FormatPercentArgs(std::string_view message, const std::vector<std::string>& args, std::u16string& out);

// 8-bit message text (UTF-8) to wide text; bytes that are not UTF-8 become U+FFFD.
std::u16string MessageToWide(std::string_view text);

// ---- numbers ----

// Leading blanks, an optional sign, then decimal digits, or hexadecimal digits
// after "$" or "0x" (a 32-bit pattern: "$FFFFFFFF" is -1). Anything else, and
// a decimal value outside 32 bits, raises EConvertError
// "\"text\" is not a valid integer value".
int32_t StrToIntW(std::u16string_view text);
int32_t StrToIntA(std::string_view text);
int32_t StrToIntDefW(std::u16string_view text, int32_t defaultValue);
// "." as decimal point and an optional exponent; failure raises EConvertError
// with the same message.
double StrToFloatW(std::u16string_view text);
double StrToFloatA(std::string_view text);

// At the 1-based position: an optional "-" (only when a digit follows), then
// decimal digits; the position is left at the first non-digit. No overflow
// check: the value wraps modulo 2^64.
int64_t ParseInt64At(std::u16string_view text, int& pos);

// 0 on success, else the 1-based position where the text stopped being a
// number. Trailing characters below U+0020 are ignored; a value outside 32 bits
// fails at the position after the digits. An empty text gives value 0 and 1.
int TryStrToIntW(std::u16string_view text, int32_t& value);
// 0 on success, else the 1-based position of the float conversion's error.
int TryStrToFloatW(std::u16string_view text, double& value);

// ---- lifecycle ----

// True on the 16/32-bit family (OS code 1 to 5). Never on Linux: ICU maps the
// same in both modes.
bool IsAnsiMode();
void InitStringUtils();
void StringUtilsInit();

}  // namespace zel::base
