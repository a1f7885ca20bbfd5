#pragma once
// Small value types and routines every unit uses: rectangles, points and sizes,
// number and hexadecimal texts, GUIDs, byte buffers, atomics and integer helpers.
//
// Rectangles are half-open: (x, y) lies in a rectangle when Left <= x < Right
// and Top <= y < Bottom; a rectangle is empty unless Left < Right and Top < Bottom.
// Hexadecimal is written upper-case and read in either case.
#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

namespace zel::base {

class TObj;

struct TRect {
  int32_t Left = 0, Top = 0, Right = 0, Bottom = 0;
};
struct TPoint {
  int32_t X = 0, Y = 0;
};
// A size pair: width and height.
struct TSize {
  int32_t cx = 0, cy = 0;
};

using TDynByteArray = std::vector<uint8_t>;
using TDynWordArray = std::vector<uint16_t>;
using TDynIntArray = std::vector<int32_t>;
using TDynObjectArray = std::vector<TObj*>;

// ---- rectangles, points, sizes ----

TRect Rect(int32_t left, int32_t top, int32_t right, int32_t bottom);
TRect Bounds(int32_t left, int32_t top, int32_t width, int32_t height);
TRect BoundsPS(TPoint topLeft, TSize size);
TRect RectOfSize(TSize size);  // at (0, 0)

int32_t RectWidth(const TRect& r);
int32_t RectHeight(const TRect& r);
TSize RectSize(const TRect& r);

bool IsRectEmpty(const TRect& r);
// All four fields match, or both rectangles are empty.
bool EqualRectEx(const TRect& a, const TRect& b);
bool PointInRect(const TRect& r, TPoint p);
bool PointInRectXY(const TRect& r, int32_t x, int32_t y);

// The overlap; an empty overlap gives the zero rectangle and false.
bool IntersectRect(TRect& out, const TRect& a, const TRect& b);
// The bounding box; an empty operand gives the other; both empty give the zero
// rectangle and false.
bool UnionRect(TRect& out, const TRect& a, const TRect& b);

void OffsetRect(TRect& r, int32_t dx, int32_t dy);
// Moves Left and Top only.
void OffsetRectTopLeft(TRect& r, int32_t dx, int32_t dy);
void OffsetRectTopLeftByPoint(TRect& r, TPoint p);
void InflateRect(TRect& r, int32_t dx, int32_t dy);
TRect InflatedRect(const TRect& r, int32_t dx, int32_t dy);

TPoint Point(int32_t x, int32_t y);
bool PointEqual(TPoint a, TPoint b);
TSize Size(int32_t cx, int32_t cy);
bool SizeEqual(TSize a, TSize b);
bool IsZeroSize(TSize s);  // both sides 0

inline bool operator==(const TRect& a, const TRect& b) {
  return a.Left == b.Left && a.Top == b.Top && a.Right == b.Right && a.Bottom == b.Bottom;
}
inline bool operator==(TPoint a, TPoint b) { return a.X == b.X && a.Y == b.Y; }
inline bool operator==(TSize a, TSize b) { return a.cx == b.cx && a.cy == b.cy; }

// ---- numbers and texts ----

std::u16string IntToStrW(int32_t value);
std::u16string Int64ToStrW(int64_t value);
std::string IntToStrA(int32_t value);
// The pad character goes in front of the whole text, a minus sign included:
// (-5, 4, '0') gives "00-5".
std::u16string IntToStrPadW(int32_t value, int width, char16_t pad);

// Fixed notation with that many decimals and "." whatever the locale; when the
// text holds a point, trailing zeros and then a bare point are removed.
std::u16string FloatToStrDigitsW(double value, int decimals);
std::string FloatToStrDigitsA(double value, int decimals);
// The value comes first: a call with the decimals first does not compile.
template <class T, class U>
  requires std::is_integral_v<T> && std::is_floating_point_v<U>
std::u16string FloatToStrDigitsW(T, U) = delete;
template <class T, class U>
  requires std::is_integral_v<T> && std::is_floating_point_v<U>
std::string FloatToStrDigitsA(T, U) = delete;
std::u16string FloatToStrW(double value);  // 16 decimals
std::string FloatToStrA(double value);

// At least `digits` upper-case digits, more when the value needs them; 0 with
// 0 digits gives an empty text. Negative values show their two's complement.
std::u16string IntToHexW(int32_t value, int digits);
std::u16string Int64ToHexW(int64_t value, int digits);
std::string IntToHexA(int32_t value, int digits);
std::string Int64ToHexA(int64_t value, int digits);

// Exactly 2, 4 or 8 upper-case hex characters written at `out`.
void ByteToHex(uint8_t value, char16_t* out);
void WordToHex(uint16_t value, char16_t* out);
void DWordToHex(uint32_t value, char16_t* out);
void ByteToHex(uint8_t value, char* out);
void WordToHex(uint16_t value, char* out);
void DWordToHex(uint32_t value, char* out);

// Reads exactly `count` hex digits from the 1-based index (at most 8); false
// at the first other character or when the text ends first.
bool HexToInt(std::u16string_view text, int first, int count, uint32_t& value);
bool HexToInt(std::string_view text, int first, int count, uint32_t& value);
bool HexToWord(std::u16string_view text, int first, uint16_t& value);  // 4 digits
bool HexToByte(std::u16string_view text, int first, uint8_t& value);   // 2 digits

// The object's class name; empty for none.
std::u16string ClassNameW(const TObj* obj);

inline const std::u16string& IfThenStr(bool flag, const std::u16string& a, const std::u16string& b) {
  return flag ? a : b;
}
inline const std::string& IfThenStr(bool flag, const std::string& a, const std::string& b) { return flag ? a : b; }

// ---- integers and atomics ----

inline int32_t Max(int32_t a, int32_t b) { return a > b ? a : b; }
inline int32_t Min(int32_t a, int32_t b) { return a < b ? a : b; }
// The low bound is tested first: low when value < low, else min(value, high).
inline int32_t EnsureRange(int32_t value, int32_t low, int32_t high) {
  return value < low ? low : (value > high ? high : value);
}

// a * b / c with a wide product, truncated toward zero. A zero divisor raises
// EDivByZero "Division by zero"; a quotient beyond 64 bits EIntOverflow.
int64_t MulDiv64(int64_t a, int64_t b, int64_t c);

// The smallest power of two >= n (n itself when it is one); 0 for 0 and for
// n above 2^31, which no 32-bit power of two reaches.
uint32_t CeilPowerOfTwo(uint32_t n);

// a - b modulo 2^32: right across a wrap of 32-bit counters such as ticks.
inline int32_t IntDifference(int32_t a, int32_t b) {
  return static_cast<int32_t>(static_cast<uint32_t>(a) - static_cast<uint32_t>(b));
}

// Atomic increment / decrement, returning the new value.
inline int32_t InterlockedInc(int32_t& v) {
  return std::atomic_ref<int32_t>(v).fetch_add(1, std::memory_order_acq_rel) + 1;
}
inline int32_t InterlockedDec(int32_t& v) {
  return std::atomic_ref<int32_t>(v).fetch_sub(1, std::memory_order_acq_rel) - 1;
}
inline int32_t InterlockedInc(std::atomic<int32_t>& v) { return v.fetch_add(1, std::memory_order_acq_rel) + 1; }
inline int32_t InterlockedDec(std::atomic<int32_t>& v) { return v.fetch_sub(1, std::memory_order_acq_rel) - 1; }

// ---- GUIDs ----

struct TGUID {
  uint32_t D1 = 0;
  uint16_t D2 = 0, D3 = 0;
  uint8_t D4[8] = {};
};
inline bool operator==(const TGUID& a, const TGUID& b) {
  return a.D1 == b.D1 && a.D2 == b.D2 && a.D3 == b.D3 && std::memcmp(a.D4, b.D4, 8) == 0;
}

// A new random GUID from the system's random source (version 4); failure of
// the source fails the assertion "Assertion failure".
void CreateGUID(TGUID& out);
// The text without braces, 36 characters written at `out`.
void GUIDToChars(const TGUID& guid, char16_t* out);
// "{XXXXXXXX-XXXX-XXXX-XXXX-XXXXXXXXXXXX}", 38 characters.
std::u16string GUIDToStringW(const TGUID& guid);
// Exactly 38 characters, braces at both ends, "-" at positions 10, 15, 20 and
// 25 (from 1), hex digits everywhere else.
bool StringToGUIDW(std::u16string_view text, TGUID& out);

// ---- memory ----

void FillBytes(void* buffer, int64_t count, uint8_t value);
void FillBytesAt(void* buffer, int64_t offset, uint8_t value, int64_t count);
// No range check: callers clamp. Overlapping ranges are safe.
void MoveBytesAt(const void* source, int64_t sourceOffset, void* dest, int64_t destOffset, int64_t count);

// Copies into an existing text, cut to what both the buffer (from the offset)
// and the text (from the 1-based position) hold; a negative offset or a
// position below 1 fails an assertion. Returns the bytes copied.
int64_t BytesToAnsiAt(const void* buffer, int64_t bufferSize, std::string& text, int64_t count, int64_t textPos,
                      int64_t bufferOffset);
int64_t AnsiToBytesAt(const std::string& text, void* buffer, int64_t bufferSize, int64_t count,
                      int64_t bufferOffset, int64_t textPos);

// True when the bytes are equal; a count of 0 or below counts as equal.
bool SameMem(const void* a, const void* b, int64_t count);
bool SameBytes(const void* a, const void* b, int64_t count);

// Four bytes at the index, most significant first.
inline uint32_t BigEndianDWordAt(const uint8_t* bytes, int64_t index) {
  const uint8_t* p = bytes + index;
  return (uint32_t(p[0]) << 24) | (uint32_t(p[1]) << 16) | (uint32_t(p[2]) << 8) | uint32_t(p[3]);
}

// A procedure of an object: its code and its object.
struct TMethod {
  const void* Code = nullptr;
  const void* Data = nullptr;
};
inline bool SameMethod(const TMethod& a, const TMethod& b) { return a.Code == b.Code && a.Data == b.Data; }

// Little-endian loads and stores between values and byte buffers (any alignment).
inline uint32_t LoadLE32(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint32_t(b[0]) | (uint32_t(b[1]) << 8) | (uint32_t(b[2]) << 16) | (uint32_t(b[3]) << 24);
}
inline uint64_t LoadLE64(const void* p) {
  const uint8_t* b = static_cast<const uint8_t*>(p);
  return uint64_t(LoadLE32(b)) | (uint64_t(LoadLE32(b + 4)) << 32);
}
inline void StoreLE32(void* p, uint32_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  b[0] = uint8_t(v), b[1] = uint8_t(v >> 8), b[2] = uint8_t(v >> 16), b[3] = uint8_t(v >> 24);
}
inline void StoreLE64(void* p, uint64_t v) {
  uint8_t* b = static_cast<uint8_t*>(p);
  StoreLE32(b, uint32_t(v));
  StoreLE32(b + 4, uint32_t(v >> 32));
}
inline float LoadLEFloat(const void* p) {
  uint32_t u = LoadLE32(p);
  float f;
  std::memcpy(&f, &u, 4);
  return f;
}
inline void StoreLEFloat(void* p, float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  StoreLE32(p, u);
}

}  // namespace zel::base
