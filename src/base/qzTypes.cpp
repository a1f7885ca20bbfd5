/*
 * Implements the value helpers: rectangle arithmetic, number and hex texts, GUIDs and bounded byte
 * copies. The public text functions are thin wrappers: the narrow text is built once by FixedText,
 * Decimal or Hex and widened where UTF-16 is wanted, while WriteHex and ReadHex are templates over
 * the character type. The GUID routines are built on those same hex writers and readers. Nothing
 * here keeps state between calls, and the parsers write their result only after the whole input
 * has been accepted.
 */
#include "base/qzTypes.h"

#include <charconv>
#include <cmath>

#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "platform/kernel/Random.h"

namespace zel::base {

// ---- rectangles, points, sizes ----

namespace {
// Edges from outside input may be extreme: wrap like the 32-bit registers do
// instead of overflowing.
inline int32_t Add(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) + uint32_t(b)); }
inline int32_t Sub(int32_t a, int32_t b) { return static_cast<int32_t>(static_cast<uint32_t>(a) - uint32_t(b)); }
}  // namespace

TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom) { return TRect{left, top, right, bottom}; }
TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height) {
  return TRect{left, top, Add(left, width), Add(top, height)};
}
TRect BoundsPS(TPoint topLeft, TSize size) { return Bounds(topLeft.X, topLeft.Y, size.cx, size.cy); }
TRect RectOfSize(TSize size) { return TRect{0, 0, size.cx, size.cy}; }

// The width wraps for very wide rectangles: Left -2000000000 and Right 2000000000 give -294967296.
int32_t RectWidth(const TRect& r) { return Sub(r.Right, r.Left); }
int32_t RectHeight(const TRect& r) { return Sub(r.Bottom, r.Top); }
TSize RectSize(const TRect& r) { return TSize{RectWidth(r), RectHeight(r)}; }

// Compares the edges instead of testing the width, so a rectangle whose width wraps negative still
// counts as filled.
bool IsRectEmpty(const TRect& r) { return !(r.Left < r.Right && r.Top < r.Bottom); }
bool EqualRectEx(const TRect& a, const TRect& b) { return a == b || (IsRectEmpty(a) && IsRectEmpty(b)); }
bool PointInRectXY(const TRect& r, int32_t x, int32_t y) {
  return r.Left <= x && x < r.Right && r.Top <= y && y < r.Bottom;
}
bool PointInRect(const TRect& r, TPoint p) { return PointInRectXY(r, p.X, p.Y); }

bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  // Rectangles that are apart give crossed edges: x ranges 0..10 and 20..30 give Left 20, Right
  // 10, which the next test sees as empty. The local also lets out be the same object as a or b.
  TRect r{Max(a.Left, b.Left), Max(a.Top, b.Top), Min(a.Right, b.Right), Min(a.Bottom, b.Bottom)};
  if (IsRectEmpty(r)) {
    out = TRect{};
    return false;
  }
  out = r;
  return true;
}

bool UnionRect(TRect& out, const TRect& a, const TRect& b) {
  // Both tests run before out is written, since out may be a or b.
  const bool emptyA = IsRectEmpty(a), emptyB = IsRectEmpty(b);
  if (emptyA && emptyB) {
    out = TRect{};
    return false;
  }
  if (emptyA) out = b;
  else if (emptyB) out = a;
  else out = TRect{Min(a.Left, b.Left), Min(a.Top, b.Top), Max(a.Right, b.Right), Max(a.Bottom, b.Bottom)};
  return true;
}

void OffsetRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left = Add(r.Left, dx), r.Right = Add(r.Right, dx);
  r.Top = Add(r.Top, dy), r.Bottom = Add(r.Bottom, dy);
}
void OffsetRectTopLeft(TRect& r, int32_t dx, int32_t dy) {
  r.Left = Add(r.Left, dx);
  r.Top = Add(r.Top, dy);
}
void OffsetRectTopLeftByPoint(TRect& r, TPoint p) { OffsetRectTopLeft(r, p.X, p.Y); }
// Negative amounts shrink. Shrinking too far crosses the edges: 0..10 with dx -6 becomes 6..4,
// which IsRectEmpty reports as empty.
void InflateRect(TRect& r, int32_t dx, int32_t dy) {
  r.Left = Sub(r.Left, dx), r.Top = Sub(r.Top, dy);
  r.Right = Add(r.Right, dx), r.Bottom = Add(r.Bottom, dy);
}
TRect InflatedRect(const TRect& r, int32_t dx, int32_t dy) {
  TRect copy = r;
  InflateRect(copy, dx, dy);
  return copy;
}

TPoint Point(int32_t x, int32_t y) { return TPoint{x, y}; }
bool PointEqual(TPoint a, TPoint b) { return a == b; }
TSize Size(int32_t cx, int32_t cy) { return TSize{cx, cy}; }
bool SizeEqual(TSize a, TSize b) { return a == b; }
bool IsZeroSize(TSize s) { return s.cx == 0 && s.cy == 0; }

// ---- numbers and texts ----

namespace {

// Turns each char into one UTF-16 unit without decoding, which is right for ASCII text only.
std::u16string Widen(std::string_view s) { return std::u16string(s.begin(), s.end()); }

template <class T>
std::string Decimal(T value) {
  // The longest 64-bit value takes 20 characters with its sign. to_chars writes no terminator, so
  // the length comes from res.ptr.
  char buf[24];
  auto res = std::to_chars(buf, buf + sizeof buf, value);  // the smallest values print too
  return std::string(buf, res.ptr);
}

// Rounds half away from zero on the exact decimal value of the double, so
// 1.25 gives 1.3 and 1.005 (just below, in binary) gives 1.00.
std::string FixedText(double value, int decimals) {
  if (decimals < 0) decimals = 0;
  // The cap also keeps the rounding digit read below within the 1074 fraction digits.
  if (decimals > 64) decimals = 64;
  if (std::isnan(value)) return "NAN";
  if (std::isinf(value)) return value < 0 ? "-INF" : "INF";
  // Every double has a finite expansion: at most 309 integer and 1074 fraction digits.
  constexpr int kExact = 1074;
  // Room for 309 integer digits, the point and 1074 fraction digits, 1384 characters in all.
  char buf[1400];
  // Works on the magnitude, so rounding up moves away from zero for both signs; the sign is put
  // back at the end.
  auto res = std::to_chars(buf, buf + sizeof buf, std::fabs(value), std::chars_format::fixed, kExact);
  std::string digits(buf, res.ptr);
  const size_t point = digits.find('.');
  std::string s = digits.substr(0, point) + digits.substr(point + 1, static_cast<size_t>(decimals));
  // The expansion is exact, so the first dropped digit alone decides. 1.25 with one decimal leaves
  // "12" and drops a 5, which makes "13" and then "1.3".
  if (digits[point + 1 + static_cast<size_t>(decimals)] >= '5') {
    // Carries through trailing nines; if all digits were nines, a new leading 1 is needed. 9.75
    // with 0 decimals goes from "9" to "0" to "10".
    size_t i = s.size();
    while (i > 0 && s[i - 1] == '9') s[--i] = '0';
    if (i == 0) s.insert(0, 1, '1');
    else ++s[i - 1];
  }
  // Counted after the carry, which may have added an integer digit.
  const size_t intDigits = s.size() - static_cast<size_t>(decimals);
  if (decimals > 0) {
    // Zeros are stripped only when a point was inserted; the point stops the loop, so 100 with 2
    // decimals goes from "100.00" to "100", not "1".
    s.insert(intDigits, 1, '.');
    while (s.back() == '0') s.pop_back();
    if (s.back() == '.') s.pop_back();
  }
  // A value rounded to zero prints without sign.
  if (value < 0 && s.find_first_not_of("0.") != std::string::npos) s.insert(0, 1, '-');
  return s;
}

const char kHexDigits[] = "0123456789ABCDEF";

// Fills the buffer from its end, lowest digit first; 64 bits need at most its 16 places. Zero
// yields no digits of its own, so its text is padding alone. 0xAB with 4 digits gives "00AB".
std::string Hex(uint64_t value, int digits) {
  char buf[16];
  int n = 0;
  for (; value != 0; value >>= 4) buf[15 - n++] = kHexDigits[value & 15];
  std::string s(buf + 16 - n, buf + 16);
  if (digits > n) s.insert(0, static_cast<size_t>(digits - n), '0');
  return s;
}

template <class C>
void WriteHex(uint32_t value, int digits, C* out) {
  // Writes from the last place back and drops higher bits that don't fit. No terminator is added,
  // so the caller's buffer needs exactly `digits` places.
  for (int i = digits - 1; i >= 0; --i, value >>= 4) out[i] = static_cast<C>(kHexDigits[value & 15]);
}

int HexValue(char16_t c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

template <class S>
bool ReadHex(const S& text, int first, int count, uint32_t& value) {
  // Eight digits fill the 32-bit result, so more would lose the top ones. A count of 0 succeeds
  // with value 0.
  if (first < 1 || count < 0 || count > 8) return false;
  uint32_t v = 0;
  for (int i = 0; i < count; ++i) {
    size_t at = static_cast<size_t>(first - 1 + i);
    if (at >= text.size()) return false;
    int d = HexValue(static_cast<char16_t>(static_cast<std::make_unsigned_t<typename S::value_type>>(text[at])));
    if (d < 0) return false;
    v = (v << 4) | static_cast<uint32_t>(d);
  }
  // Stored only after every digit was read, so a failed call leaves the caller's value as it was.
  value = v;
  return true;
}

}  // namespace

std::u16string IntToStrW(int32_t value) { return Widen(Decimal(value)); }
std::u16string Int64ToStrW(int64_t value) { return Widen(Decimal(value)); }
std::string IntToStrA(int32_t value) { return Decimal(value); }

std::u16string IntToStrPadW(int32_t value, int width, char16_t pad) {
  std::u16string s = IntToStrW(value);
  // The signed comparison comes first: a negative width leaves the text unpadded instead of
  // becoming a huge size.
  if (width > static_cast<int>(s.size())) s.insert(0, static_cast<size_t>(width) - s.size(), pad);
  return s;
}

std::u16string FloatToStrDigitsW(double value, int decimals) { return Widen(FixedText(value, decimals)); }
std::string FloatToStrDigitsA(double value, int decimals) { return FixedText(value, decimals); }
// Anything that rounds away at 16 decimals prints as "0", so 1e-17 and -1e-17 look alike.
std::u16string FloatToStrW(double value) { return FloatToStrDigitsW(value, 16); }
std::string FloatToStrA(double value) { return FloatToStrDigitsA(value, 16); }

// The cast to 32 bits comes before the widening to Hex's 64-bit parameter, so -1 gives 8 F digits
// and not 16.
std::u16string IntToHexW(int32_t value, int digits) { return Widen(Hex(static_cast<uint32_t>(value), digits)); }
std::u16string Int64ToHexW(int64_t value, int digits) { return Widen(Hex(static_cast<uint64_t>(value), digits)); }
std::string IntToHexA(int32_t value, int digits) { return Hex(static_cast<uint32_t>(value), digits); }
std::string Int64ToHexA(int64_t value, int digits) { return Hex(static_cast<uint64_t>(value), digits); }

void ByteToHex(uint8_t value, char16_t* out) { WriteHex(value, 2, out); }
void WordToHex(uint16_t value, char16_t* out) { WriteHex(value, 4, out); }
void DWordToHex(uint32_t value, char16_t* out) { WriteHex(value, 8, out); }
void ByteToHex(uint8_t value, char* out) { WriteHex(value, 2, out); }
void WordToHex(uint16_t value, char* out) { WriteHex(value, 4, out); }
void DWordToHex(uint32_t value, char* out) { WriteHex(value, 8, out); }

bool HexToInt(std::u16string_view text, int first, int count, uint32_t& value) {
  return ReadHex(text, first, count, value);
}
bool HexToInt(std::string_view text, int first, int count, uint32_t& value) {
  return ReadHex(text, first, count, value);
}
bool HexToWord(std::u16string_view text, int first, uint16_t& value) {
  uint32_t v;
  if (!ReadHex(text, first, 4, v)) return false;
  value = static_cast<uint16_t>(v);
  return true;
}
bool HexToByte(std::u16string_view text, int first, uint8_t& value) {
  uint32_t v;
  if (!ReadHex(text, first, 2, v)) return false;
  value = static_cast<uint8_t>(v);
  return true;
}

std::u16string ClassNameW(const TObj* obj) { return obj ? Widen(obj->ClassName()) : std::u16string(); }

// ---- integers ----

int64_t MulDiv64(int64_t a, int64_t b, int64_t c) {
  if (c == 0) RuntimeErrorToException(3, nullptr);  // EDivByZero "Division by zero"
  // The product of two 64-bit values is at most 2^126 in magnitude, so it fits 128 bits. -7 * 1 /
  // 2 gives -3.
  __int128 q = static_cast<__int128>(a) * b / c;    // C++ division truncates toward zero
  // The quotient can still be too large: INT64_MIN * -1 / 1 is 2^63, one above the maximum.
  if (q > INT64_MAX || q < INT64_MIN) RuntimeErrorToException(5, nullptr);  // EIntOverflow
  return static_cast<int64_t>(q);
}

uint32_t CeilPowerOfTwo(uint32_t n) {
  // The upper limit also keeps the loop finite: beyond 2^31 the shift would turn p into 0, which
  // stays below n forever. For n 5, p runs 1, 2, 4, 8.
  if (n == 0 || n > 0x80000000u) return 0;
  uint32_t p = 1;
  while (p < n) p <<= 1;
  return p;
}

// ---- GUIDs ----

void CreateGUID(TGUID& out) {
  uint8_t b[16];
  Assert(platform::SystemRandomBytes(b, sizeof b));
  // b[6] becomes the high byte of D3 and b[8] becomes D4[0], so the third group of the text starts
  // with 4 and the fourth with 8, 9, A or B.
  b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);  // version 4: random
  b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);  // the standard variant
  // Bytes are joined most significant first, so the text shows b[0] to b[15] in order on any host.
  out.D1 = (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | b[3];
  out.D2 = static_cast<uint16_t>((b[4] << 8) | b[5]);
  out.D3 = static_cast<uint16_t>((b[6] << 8) | b[7]);
  std::memcpy(out.D4, b + 8, 8);
}

// The dashes stand at 8, 13, 18 and 23 from 0, between groups of 8, 4, 4, 4 and 12 digits. No
// terminator is written.
void GUIDToChars(const TGUID& guid, char16_t* out) {
  DWordToHex(guid.D1, out);
  out[8] = '-';
  WordToHex(guid.D2, out + 9);
  out[13] = '-';
  WordToHex(guid.D3, out + 14);
  out[18] = '-';
  ByteToHex(guid.D4[0], out + 19);
  ByteToHex(guid.D4[1], out + 21);
  out[23] = '-';
  // The last six bytes take two places each, from 24 for D4[2] to 34 for D4[7].
  for (int i = 2; i < 8; ++i) ByteToHex(guid.D4[i], out + 24 + (i - 2) * 2);
}

std::u16string GUIDToStringW(const TGUID& guid) {
  // The fill character already sets the opening brace; the other 37 places are overwritten.
  std::u16string s(38, u'{');
  GUIDToChars(guid, s.data() + 1);
  s[37] = '}';
  return s;
}

bool StringToGUIDW(std::u16string_view text, TGUID& out) {
  if (text.size() != 38 || text[0] != '{' || text[37] != '}') return false;
  for (size_t pos : {10u, 15u, 20u, 25u})
    if (text[pos - 1] != '-') return false;
  // Parsed into a local so that out keeps its old value when a later group is bad.
  TGUID g;
  uint32_t v;
  if (!HexToInt(text, 2, 8, v)) return false;
  g.D1 = v;
  if (!HexToInt(text, 11, 4, v)) return false;
  g.D2 = static_cast<uint16_t>(v);
  if (!HexToInt(text, 16, 4, v)) return false;
  g.D3 = static_cast<uint16_t>(v);
  for (int i = 0; i < 8; ++i) {
    // 1-based start of each byte: 21 and 23 before the last dash, then 26 to 36 after it.
    int at = i < 2 ? 21 + i * 2 : 26 + (i - 2) * 2;
    if (!HexToInt(text, at, 2, v)) return false;
    g.D4[i] = static_cast<uint8_t>(v);
  }
  out = g;
  return true;
}

// ---- memory ----

void FillBytes(void* buffer, int64_t count, uint8_t value) {
  // Without the test a negative count would become a huge size_t.
  if (count > 0) std::memset(buffer, value, static_cast<size_t>(count));
}
void FillBytesAt(void* buffer, int64_t offset, uint8_t value, int64_t count) {
  if (count > 0) std::memset(static_cast<uint8_t*>(buffer) + offset, value, static_cast<size_t>(count));
}
void MoveBytesAt(const void* source, int64_t sourceOffset, void* dest, int64_t destOffset, int64_t count) {
  if (count > 0)
    std::memmove(static_cast<uint8_t*>(dest) + destOffset, static_cast<const uint8_t*>(source) + sourceOffset,
                 static_cast<size_t>(count));
}

namespace {
// How many bytes fit both the buffer from its offset and the text from its position.
int64_t CutCount(int64_t count, int64_t bufferSize, int64_t bufferOffset, int64_t textSize, int64_t textPos) {
  Assert(bufferOffset >= 0);
  Assert(textPos >= 1);
  // The count is cut to the smaller remainder. Count 10, buffer size 8 at offset 3 and text size 4
  // at position 2 leave 5 and then 3 bytes. An offset or position past the end makes the remainder
  // negative, which returns 0.
  int64_t n = count;
  if (n > bufferSize - bufferOffset) n = bufferSize - bufferOffset;
  if (n > textSize - (textPos - 1)) n = textSize - (textPos - 1);
  return n > 0 ? n : 0;
}
}  // namespace

// The text is never resized, so the caller must size it beforehand: an empty one receives nothing.
int64_t BytesToAnsiAt(const void* buffer, int64_t bufferSize, std::string& text, int64_t count, int64_t textPos,
                      int64_t bufferOffset) {
  int64_t n = CutCount(count, bufferSize, bufferOffset, static_cast<int64_t>(text.size()), textPos);
  if (n > 0) std::memcpy(text.data() + (textPos - 1), static_cast<const uint8_t*>(buffer) + bufferOffset, size_t(n));
  return n;
}

int64_t AnsiToBytesAt(const std::string& text, void* buffer, int64_t bufferSize, int64_t count,
                      int64_t bufferOffset, int64_t textPos) {
  int64_t n = CutCount(count, bufferSize, bufferOffset, static_cast<int64_t>(text.size()), textPos);
  if (n > 0) std::memcpy(static_cast<uint8_t*>(buffer) + bufferOffset, text.data() + (textPos - 1), size_t(n));
  return n;
}

bool SameMem(const void* a, const void* b, int64_t count) {
  return count <= 0 || std::memcmp(a, b, static_cast<size_t>(count)) == 0;
}
bool SameBytes(const void* a, const void* b, int64_t count) { return SameMem(a, b, count); }

}  // namespace zel::base
