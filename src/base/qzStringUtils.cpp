/*
 * Maps case, compares, trims, formats and parses UTF-16 and 8-bit text, with ICU doing the work
 * beyond ASCII. Slice routines take 1-based ranges and clamp them instead of failing; case mapping
 * goes through MapCase and comparison through CompareStrW, 8-bit text being widened first. ValInt,
 * ValFloat and ParseDigitsAt do the parsing and report failure by value, which the public wrappers
 * turn into an exception, a default or an error position. Collators are made once and cloned per
 * thread, while a code page converter is opened for each conversion. InitStringUtils sets just the
 * ANSI flag, so the other routines do not depend on it.
 */
#include "base/qzStringUtils.h"

#include <unicode/uchar.h>
#include <unicode/ucnv.h>
#include <unicode/ucol.h>
#include <unicode/uloc.h>
#include <unicode/ustring.h>
#include <unicode/utf16.h>

#include <charconv>
#include <cmath>
#include <cstring>
#include <memory>
#include <mutex>

#include "base/kxUTF8.h"
#include "base/qzCharConvert.h"
#include "base/qzExceptions.h"
#include "base/qzSysInfo.h"

namespace zel::base {

namespace {

bool gAnsiMode = false;

constexpr char16_t AsciiUpper(char16_t c) { return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 32) : c; }
constexpr char16_t AsciiLower(char16_t c) { return c >= 'A' && c <= 'Z' ? static_cast<char16_t>(c + 32) : c; }

// The two ASCII tables; constant, so they hold before any initialization runs.
struct TAsciiTables {
  char16_t Upper[128];
  char16_t Lower[128];
  constexpr TAsciiTables() : Upper(), Lower() {
    for (int i = 0; i < 128; ++i) {
      Upper[i] = AsciiUpper(static_cast<char16_t>(i));
      Lower[i] = AsciiLower(static_cast<char16_t>(i));
    }
  }
};
constexpr TAsciiTables kAscii;

// The 1-based range (first, count) clamped to a text of `size` units, as a
// 0-based begin and end.
void ClampRange(size_t size, int first, int count, size_t& begin, size_t& end) {
  // A start below 1 moves to 1 without shortening the count: first -2 with count 3 still yields
  // three units.
  if (first < 1) first = 1;
  begin = static_cast<size_t>(first - 1);
  // An empty range sits at the end of the text, so a substr from begin stays in bounds. For size
  // 5, first 4 and count 10 the result is 3 to 5.
  if (begin >= size || count <= 0) {
    begin = end = size;
    return;
  }
  end = begin + static_cast<size_t>(count) > size ? size : begin + static_cast<size_t>(count);
}

// Simple case mapping per code point; a mapping that would change the number of
// UTF-16 units (none in current data) keeps the character. Lone surrogates stay.
void MapRest(std::u16string& s, size_t from, int mode) {
  size_t i = from;
  while (i < s.size()) {
    UChar32 c = s[i];
    size_t len = 1;
    // A valid pair is joined into one code point, since its halves have no case mapping of their
    // own.
    if (U16_IS_LEAD(c) && i + 1 < s.size() && U16_IS_TRAIL(s[i + 1])) {
      c = U16_GET_SUPPLEMENTARY(c, s[i + 1]);
      len = 2;
    } else if (U16_IS_SURROGATE(c)) {
      ++i;
      continue;
    }
    // The simple mapping looks at one code point without context or locale, so U+00DF stays as it
    // is in upper case instead of becoming "SS".
    UChar32 m = mode == 0 ? u_toupper(c) : u_tolower(c);
    if (m != c && static_cast<size_t>(U16_LENGTH(m)) == len) {
      if (len == 1) {
        s[i] = static_cast<char16_t>(m);
      } else {
        s[i] = U16_LEAD(m);
        s[i + 1] = U16_TRAIL(m);
      }
    }
    i += len;
  }
}

// ---- ANSI code page ----
// The code page the text readers chose from the locale; windows-1252 (what
// Windows picks when the language is unknown) before that choice is made.
struct TConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using TConverter = std::unique_ptr<UConverter, TConverterCloser>;

TConverter OpenAnsiConverter() {
  UErrorCode err = U_ZERO_ERROR;
  int codePage = AnsiCodePageNumber();
  TConverter c;
  // Code page 0 and 1252 both skip this branch and take the fallback below, as does a page for
  // which ICU has no converter.
  if (codePage != 0 && codePage != 1252) {
    c.reset(ucnv_open(("windows-" + std::to_string(codePage)).c_str(), &err));
    if (U_FAILURE(err)) c.reset();
  }
  if (!c) {
    // ICU functions return at once when the status passed in already holds a failure, so it must
    // be cleared before the second attempt.
    err = U_ZERO_ERROR;
    c.reset(ucnv_open("windows-1252", &err));
  }
  if (U_FAILURE(err) || !c) AssertFail("ANSI code page converter missing");
  // No best-fit guesses: a character the code page lacks becomes "?".
  err = U_ZERO_ERROR;
  ucnv_setSubstChars(c.get(), "?", 1, &err);
  return c;
}

std::string WideToAnsi(std::u16string_view text) {
  if (text.empty()) return std::string();
  TConverter c = OpenAnsiConverter();
  UErrorCode err = U_ZERO_ERROR;
  std::string out(text.size() * 2 + 4, '\0');  // single-byte code page: one byte each
  int32_t n = ucnv_fromUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                              static_cast<int32_t>(text.size()), &err);
  // A buffer that is too small counts as a failure as well. The caller gets an empty string and
  // cannot tell it from the result for empty text.
  if (U_FAILURE(err)) return std::string();
  out.resize(static_cast<size_t>(n));
  return out;
}

std::u16string AnsiToWide(std::string_view text) {
  if (text.empty()) return std::u16string();
  TConverter c = OpenAnsiConverter();
  UErrorCode err = U_ZERO_ERROR;
  std::u16string out(text.size() + 4, u'\0');
  int32_t n = ucnv_toUChars(c.get(), out.data(), static_cast<int32_t>(out.size()), text.data(),
                            static_cast<int32_t>(text.size()), &err);
  if (U_FAILURE(err)) return std::u16string();
  out.resize(static_cast<size_t>(n));
  return out;
}

// ---- collation ----

struct TCollatorCloser {
  void operator()(UCollator* c) const { ucol_close(c); }
};
using TCollator = std::unique_ptr<UCollator, TCollatorCloser>;

// The exception's ErrorCode carries the ICU status here, not an errno value.
[[noreturn]] void RaiseICUError(UErrorCode err) {
  throw EOSError(FormatBuf("System Error.  Code: %d.\r\n%s", static_cast<int>(err), u_errorName(err)),
                 static_cast<uint32_t>(err));
}

// The collators of the user's locale, made once; a case-blind one compares at
// the secondary strength (accents count, case does not). The C locale sorts by
// the root order rather than by code points.
const UCollator* SharedCollator(bool ignoreCase) {
  static TCollator exact, noCase;
  static UErrorCode status = U_ZERO_ERROR;
  static std::once_flag once;
  // The block stores its status instead of throwing: an exception would leave the flag unset and
  // make the next call run it again. As written, a failure is permanent and each later call raises
  // the same error.
  std::call_once(once, [] {
    const char* locale = uloc_getDefault();
    if (locale == nullptr || std::strcmp(locale, "en_US_POSIX") == 0 || std::strcmp(locale, "c") == 0) locale = "";
    UErrorCode err = U_ZERO_ERROR;
    exact.reset(ucol_open(locale, &err));
    if (U_FAILURE(err)) {
      err = U_ZERO_ERROR;
      exact.reset(ucol_open("", &err));
    }
    if (U_SUCCESS(err)) noCase.reset(ucol_clone(exact.get(), &err));
    // The strength is changed on the clone, so the exact collator keeps telling upper from lower
    // case.
    if (U_SUCCESS(err)) ucol_setStrength(noCase.get(), UCOL_SECONDARY);
    status = err;
  });
  if (U_FAILURE(status)) RaiseICUError(status);
  return ignoreCase ? noCase.get() : exact.get();
}

// A collator is not for concurrent use: each thread compares with its own clone.
const UCollator* ThreadCollator(bool ignoreCase) {
  // Slot 0 is exact, slot 1 ignores case. Clones are made on a thread's first use and closed when
  // the thread ends, so the returned pointer must not go to another thread.
  thread_local TCollator mine[2];
  TCollator& c = mine[ignoreCase ? 1 : 0];
  if (!c) {
    UErrorCode err = U_ZERO_ERROR;
    c.reset(ucol_clone(SharedCollator(ignoreCase), &err));
    if (U_FAILURE(err)) {
      // The slot is left empty before raising, so the next call on this thread tries to clone
      // again.
      c.reset();
      RaiseICUError(err);
    }
  }
  return c.get();
}

// ---- numbers ----

bool IsDigit(char16_t c) { return c >= '0' && c <= '9'; }

int HexDigit(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

// The integer form of StrToIntW; false on anything that is not a whole number.
bool ValInt(std::u16string_view s, int32_t& value) {
  // Accepts spaces, one sign, then "$" or "0x" for hexadecimal, then digits to the very end:
  // "-$10" gives -16, while "12 " fails. On failure value is left untouched.
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  bool negative = false;
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) negative = s[i++] == '-';
  bool hex = false;
  if (i < s.size() && s[i] == '$') {
    hex = true;
    ++i;
  } else if (i + 1 < s.size() && s[i] == '0' && (s[i + 1] == 'x' || s[i + 1] == 'X')) {
    hex = true;
    i += 2;
  }
  // Catches an empty text as well as a lone sign or a lone hexadecimal prefix.
  if (i >= s.size()) return false;
  uint64_t v = 0;
  for (; i < s.size(); ++i) {
    if (hex) {
      int d = HexDigit(s[i]);
      if (d < 0) return false;
      v = (v << 4) | static_cast<uint64_t>(d);
      // Checked after each digit, so v stays far below 64 bits however long the text is.
      if (v > 0xFFFFFFFFu) return false;
    } else {
      if (!IsDigit(s[i])) return false;
      v = v * 10 + static_cast<uint64_t>(s[i] - '0');
      // The negative limit is one larger, which lets -2147483648 through.
      if (v > (negative ? 2147483648u : 2147483647u)) return false;
    }
  }
  // Hexadecimal is a 32-bit pattern; decimal was range-checked above.
  uint32_t bits = static_cast<uint32_t>(v);
  // Negating as unsigned avoids signed overflow: for -2147483648 the bits 0x80000000 negate to
  // themselves.
  value = static_cast<int32_t>(negative ? 0u - bits : bits);
  return true;
}

// The float form: leading blanks, sign, digits with an optional point, an
// optional exponent, nothing after. Returns 0 or the 1-based error position.
int ValFloat(std::u16string_view s, double& value) {
  size_t i = 0;
  while (i < s.size() && s[i] == ' ') ++i;
  std::string ascii;  // what from_chars reads: no blanks, no "+"
  if (i < s.size() && (s[i] == '-' || s[i] == '+')) {
    if (s[i] == '-') ascii.push_back('-');
    ++i;
  }
  int mantissaDigits = 0;
  // Needed only to tell overflow from underflow later. "1e400" reaches 1 + 400 = 401; "0.001e5"
  // counts two zeros after the point, so -2 + 5 = 3.
  int magnitude = 0;  // decimal exponent of the first significant digit, roughly
  bool seenPoint = false, seenSignificant = false;
  for (; i < s.size(); ++i) {
    char16_t c = s[i];
    if (IsDigit(c)) {
      ++mantissaDigits;
      if (c != '0' && !seenSignificant) seenSignificant = true;
      if (seenSignificant && !seenPoint) ++magnitude;
      if (!seenSignificant && seenPoint) --magnitude;
    } else if (c == '.' && !seenPoint) {
      seenPoint = true;
    } else {
      break;
    }
    ascii.push_back(static_cast<char>(c));
  }
  // Rejects a text without mantissa digits: "abc" returns 1 and "-." returns 3.
  if (mantissaDigits == 0) return static_cast<int>(i) + 1;
  if (i < s.size() && (s[i] == 'e' || s[i] == 'E')) {
    ascii.push_back('e');
    ++i;
    if (i < s.size() && (s[i] == '-' || s[i] == '+')) ascii.push_back(static_cast<char>(s[i++]));
    size_t digitsAt = i;
    int exponent = 0;
    bool negativeExp = ascii.back() == '-';
    for (; i < s.size() && IsDigit(s[i]); ++i) {
      ascii.push_back(static_cast<char>(s[i]));
      // The value stops growing once it reaches 100000, so a long exponent cannot overflow the
      // int. The digits are still copied for from_chars.
      if (exponent < 100000) exponent = exponent * 10 + (s[i] - '0');
    }
    // An "e" needs at least one digit after it: "1e+" returns 4.
    if (i == digitsAt) return static_cast<int>(i) + 1;
    magnitude += negativeExp ? -exponent : exponent;
  }
  if (i < s.size()) return static_cast<int>(i) + 1;
  double v = 0;
  // from_chars ignores the C locale, so the decimal separator is a point whatever the user's
  // settings.
  auto res = std::from_chars(ascii.data(), ascii.data() + ascii.size(), v, std::chars_format::general);
  // This one error covers numbers too large and too small and leaves v unset, so the estimated
  // magnitude decides: 401 for "1e400" is an error, -399 for "1e-400" reads as zero with its sign
  // kept.
  if (res.ec == std::errc::result_out_of_range) {
    if (magnitude > 0 || !seenSignificant) return static_cast<int>(s.size()) + 1;  // overflow
    v = ascii[0] == '-' ? -0.0 : 0.0;  // underflow reads as zero
  } else if (res.ec != std::errc() || res.ptr != ascii.data() + ascii.size()) {
    return static_cast<int>(s.size()) + 1;
  }
  value = v;
  return 0;
}

[[noreturn]] void RaiseConvertError(const std::string& text) {
  std::u16string message;
  FormatPercentArgs("\"%1\" is not a valid integer value", {text}, message);
  throw EConvertError(WideToUTF8(message));
}

// ParseInt64At with a flag for a magnitude beyond 64 signed bits.
int64_t ParseDigitsAt(std::u16string_view text, int& pos, bool& overflow) {
  overflow = false;
  // A start outside the text returns 0 and leaves pos alone. Otherwise pos ends just after the
  // digits: "ab-42x" from 3 gives -42 and pos 6.
  if (pos < 1 || static_cast<size_t>(pos) > text.size()) return 0;
  size_t i = static_cast<size_t>(pos - 1);
  bool negative = false;
  // The minus is consumed only when a digit follows, so an unchanged pos tells the caller that no
  // number was there.
  if (text[i] == '-' && i + 1 < text.size() && IsDigit(text[i + 1])) {
    negative = true;
    ++i;
  }
  uint64_t v = 0;
  for (; i < text.size() && IsDigit(text[i]); ++i) {
    uint64_t d = static_cast<uint64_t>(text[i] - '0');
    // Tests v * 10 + d against the 64-bit maximum without computing it. The flag is not cleared
    // again, so a value that wraps back into range still counts as overflow.
    if (v > (UINT64_MAX - d) / 10) overflow = true;
    v = v * 10 + d;  // wraps; the flag tells
  }
  if (v > (negative ? uint64_t(INT64_MAX) + 1 : uint64_t(INT64_MAX))) overflow = true;
  pos = static_cast<int>(i) + 1;
  return static_cast<int64_t>(negative ? 0 - v : v);
}

}  // namespace

// ---- case and comparison ----

void MapCase(std::u16string_view text, int first, int count, std::u16string& out, int mode) {
  Assert(mode == 0 || mode == 1);
  size_t begin, end;
  ClampRange(text.size(), first, count, begin, end);
  out.assign(text.substr(begin, end - begin));
  const char16_t* table = mode == 0 ? kAscii.Upper : kAscii.Lower;
  size_t i = 0;
  // Leading ASCII goes through the table without calling ICU. From the first unit of 0x80 or more,
  // the rest of the text, later ASCII included, is left to MapRest.
  for (; i < out.size() && out[i] < 0x80; ++i) out[i] = table[out[i]];
  if (i < out.size()) MapRest(out, i, mode);
}

std::u16string UpperCaseW(std::u16string_view text) {
  return UpperCaseSliceW(text, 1, static_cast<int>(text.size()));
}
std::u16string UpperCaseLenW(std::u16string_view text, int n) { return UpperCaseSliceW(text, 1, n); }
std::u16string UpperCaseSliceW(std::u16string_view text, int first, int count) {
  std::u16string out;
  MapCase(text, first, count, out, 0);
  return out;
}
std::u16string LowerCaseW(std::u16string_view text) {
  return LowerCaseSliceW(text, 1, static_cast<int>(text.size()));
}
std::u16string LowerCaseSliceW(std::u16string_view text, int first, int count) {
  std::u16string out;
  MapCase(text, first, count, out, 1);
  return out;
}

std::string WideSliceToAnsi(std::u16string_view text, int first, int count) {
  size_t begin, end;
  ClampRange(text.size(), first, count, begin, end);
  return WideToAnsi(text.substr(begin, end - begin));
}

int CompareStrW(std::u16string_view a, int aStart, int aCount, std::u16string_view b, int bStart, int bCount,
                bool ignoreCase) {
  auto cut = [](std::u16string_view s, int start, int count) {
    if (start < 1) start = 1;
    // Negative when the start lies beyond the end, which the test below turns into an empty slice.
    // For size 5, start 4 and count 9, two units are left.
    int left = static_cast<int>(s.size()) - (start - 1);
    if (count > left) count = left;
    if (count < 0) count = 0;
    return count == 0 ? std::u16string_view() : s.substr(static_cast<size_t>(start - 1), size_t(count));
  };
  std::u16string_view x = cut(a, aStart, aCount), y = cut(b, bStart, bCount);
  // Empty slices are settled without the collator, which could call a text of ignorable characters
  // equal to nothing. Here an empty slice sorts before a nonempty one, and two empty ones are
  // equal.
  if (x.empty() || y.empty()) {
    if (x.size() < y.size()) return -1;
    return x.empty() ? 0 : 1;
  }
  UCollationResult r = ucol_strcoll(ThreadCollator(ignoreCase), x.data(), static_cast<int32_t>(x.size()), y.data(),
                                    static_cast<int32_t>(y.size()));
  return r == UCOL_LESS ? -1 : (r == UCOL_GREATER ? 1 : 0);
}

int CompareTextW(std::u16string_view a, std::u16string_view b, bool ignoreCase) {
  return CompareStrW(a, 1, static_cast<int>(a.size()), b, 1, static_cast<int>(b.size()), ignoreCase);
}

int CompareTextA(std::string_view a, std::string_view b, bool ignoreCase) {
  return CompareTextW(AnsiToWide(a), AnsiToWide(b), ignoreCase);
}

int CompareTextRangeA(std::string_view a, int aCount, std::string_view b, int bCount, bool ignoreCase) {
  // A negative count gives an empty slice, and substr cuts one that is too large.
  auto cut = [](std::string_view s, int count) { return s.substr(0, count > 0 ? static_cast<size_t>(count) : 0); };
  return CompareTextA(cut(a, aCount), cut(b, bCount), ignoreCase);
}

// ---- trimming and small routines ----

bool IsCharInSet(std::u16string_view set, std::u16string_view text, int index) {
  if (index < 1 || static_cast<size_t>(index) > text.size()) return false;
  return set.find(text[static_cast<size_t>(index - 1)]) != std::u16string_view::npos;
}

std::u16string TrimW(std::u16string_view text) {
  // Removes spaces alone, at both ends; tabs and line ends stay.
  size_t b = text.find_first_not_of(u' ');
  if (b == std::u16string_view::npos) return std::u16string();
  size_t e = text.find_last_not_of(u' ');
  return std::u16string(text.substr(b, e - b + 1));
}

std::u16string TrimRightW(std::u16string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] <= 0x20) --n;
  return std::u16string(text.substr(0, n));
}

// Counts only control characters below 0x20 as trailing, unlike TrimRightW, which drops spaces
// too. For "ab " followed by CR LF this returns 3, while TrimRightW leaves "ab".
int TrimRightLen(std::u16string_view text) {
  size_t n = text.size();
  while (n > 0 && text[n - 1] < 0x20) --n;
  return static_cast<int>(n);
}

std::u16string MessageToWide(std::string_view text) {
  if (text.empty()) return std::u16string();
  std::u16string out(text.size(), u'\0');  // never more units than bytes
  int32_t n = 0;
  UErrorCode err = U_ZERO_ERROR;
  // Malformed UTF-8 does not fail: the bad bytes come out as U+FFFD.
  u_strFromUTF8WithSub(out.data(), static_cast<int32_t>(out.size()), &n, text.data(),
                       static_cast<int32_t>(text.size()), 0xFFFD, nullptr, &err);
  if (U_FAILURE(err)) return std::u16string();
  out.resize(static_cast<size_t>(n));
  return out;
}

// Replaces "%n" by the n-th argument, counted from 1: "%2 of %1" with "9" and "3" gives "3 of 9".
// Digits are taken greedily, so "%10" means the tenth argument.
void FormatPercentArgs(std::string_view message, const std::vector<std::string>& args, std::u16string& out) {
  out = MessageToWide(message);
  size_t at = 0;
  while ((at = out.find(u'%', at)) != std::u16string::npos) {
    size_t end = at + 1;
    uint64_t n = 0;
    for (; end < out.size() && IsDigit(out[end]); ++end)
      if (n < 1000000) n = n * 10 + static_cast<uint64_t>(out[end] - '0');
    // The marker goes even when no argument matches it, so "100%" becomes "100" and "%%" vanishes.
    out.erase(at, end - at);
    if (n >= 1 && n <= args.size()) {
      std::u16string arg = MessageToWide(args[n - 1]);
      out.insert(at, arg);
      // Skips the inserted text, so a percent sign inside an argument is not expanded in turn.
      at += arg.size();
    }
  }
}

// ---- numbers ----

int32_t StrToIntW(std::u16string_view text) {
  int32_t v;
  // v has no value until ValInt succeeds; the raise does not return, so the line below reads it
  // only when set.
  if (!ValInt(text, v)) RaiseConvertError(WideToUTF8(text));
  return v;
}

int32_t StrToIntA(std::string_view text) {
  std::u16string wide(text.begin(), text.end());  // only ASCII can be a number
  int32_t v;
  if (!ValInt(wide, v)) RaiseConvertError(std::string(text));
  return v;
}

int32_t StrToIntDefW(std::u16string_view text, int32_t defaultValue) {
  int32_t v;
  return ValInt(text, v) ? v : defaultValue;
}

double StrToFloatW(std::u16string_view text) {
  double v = 0;
  if (ValFloat(text, v) != 0) RaiseConvertError(WideToUTF8(text));
  return v;
}

double StrToFloatA(std::string_view text) {
  std::u16string wide(text.begin(), text.end());
  double v = 0;
  if (ValFloat(wide, v) != 0) RaiseConvertError(std::string(text));
  return v;
}

int64_t ParseInt64At(std::u16string_view text, int& pos) {
  bool overflow;
  // The overflow flag is dropped: a number beyond 64 signed bits comes back wrapped, with pos
  // still moved past its digits.
  return ParseDigitsAt(text, pos, overflow);
}

// Stricter than StrToIntW: no leading blanks, no plus sign and no hexadecimal. Returns 0 or the
// 1-based error position, with value 0 on failure.
int TryStrToIntW(std::u16string_view text, int32_t& value) {
  value = 0;
  // A trailing line end is tolerated but a space is not: "12" plus CR LF succeeds, "12 " returns
  // 3.
  text = text.substr(0, static_cast<size_t>(TrimRightLen(text)));
  if (text.empty()) return 1;
  int pos = 1;
  bool overflow;
  int64_t v = ParseDigitsAt(text, pos, overflow);
  if (static_cast<size_t>(pos) <= text.size()) return pos;
  // An out-of-range number reports the position after its last digit: "3000000000" returns 11.
  if (overflow || v < INT32_MIN || v > INT32_MAX) return pos;  // after the digits
  value = static_cast<int32_t>(v);
  return 0;
}

// Unlike TryStrToIntW, a failure leaves value as the caller set it.
int TryStrToFloatW(std::u16string_view text, double& value) { return ValFloat(text, value); }

// ---- lifecycle ----

bool IsAnsiMode() { return gAnsiMode; }

void InitStringUtils() {
  uint8_t code = GetOSCode();
  // Assigned whichever way the test goes, so a repeated call can also clear the flag. Before the
  // first call IsAnsiMode answers false.
  gAnsiMode = code >= 1 && code <= 5;
}

void StringUtilsInit() { InitStringUtils(); }

}  // namespace zel::base
