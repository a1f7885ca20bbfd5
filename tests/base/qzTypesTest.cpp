/*
 * Pins down the basic helpers: rectangles, number and hex texts, integer arithmetic, GUID texts
 * and raw memory access. Many tests are tables of inputs with exact results, chosen at the edges:
 * empty rectangles, the smallest integers, rounding ties, and counts that run past a buffer. Text
 * positions count from 1 and byte offsets from 0, and several helpers take both in one call.
 */
#include "base/qzTypes.h"

#include <gtest/gtest.h>

#include <climits>
#include <set>

#include "base/SysObj.h"
#include "base/qzExceptions.h"

namespace zel::base {

// GoogleTest finds PrintTo by argument-dependent lookup, so it stands in zel::base and not in the
// unnamed namespace below. Failed comparisons then show the four edges.
static void PrintTo(const TRect& r, std::ostream* os) {
  *os << "(" << r.Left << ", " << r.Top << ", " << r.Right << ", " << r.Bottom << ")";
}

namespace {

TEST(Rects, HalfOpenContainment) {
  TRect r = Rect(10, 10, 20, 20);
  EXPECT_TRUE(PointInRect(r, Point(10, 10)));
  EXPECT_TRUE(PointInRectXY(r, 19, 19));
  EXPECT_FALSE(PointInRect(r, Point(20, 15)));
  EXPECT_FALSE(PointInRectXY(r, 15, 20));
  EXPECT_FALSE(PointInRectXY(r, 9, 15));
  EXPECT_FALSE(PointInRect(Rect(5, 5, 5, 9), Point(5, 5)));  // empty holds nothing
}

TEST(Rects, EmptinessAndEquality) {
  EXPECT_TRUE(IsRectEmpty(TRect{}));
  EXPECT_TRUE(IsRectEmpty(Rect(5, 5, 5, 9)));
  // One inverted axis is enough: the width is 1, but bottom 2 lies above top 9.
  EXPECT_TRUE(IsRectEmpty(Rect(5, 9, 6, 2)));
  EXPECT_FALSE(IsRectEmpty(Rect(0, 0, 1, 1)));
  // Empty rectangles count as equal wherever they lie.
  EXPECT_TRUE(EqualRectEx(Rect(5, 5, 5, 9), Rect(0, 0, 0, 0)));
  EXPECT_TRUE(EqualRectEx(Rect(1, 2, 3, 4), Rect(1, 2, 3, 4)));
  EXPECT_FALSE(EqualRectEx(Rect(1, 2, 3, 4), Rect(1, 2, 3, 5)));
  EXPECT_FALSE(EqualRectEx(Rect(1, 2, 3, 4), Rect(0, 0, 0, 0)));
}

TEST(Rects, IntersectAndUnion) {
  struct Case {
    TRect A, B, Overlap;
    bool Overlaps;
    TRect Union;
    bool UnionNotEmpty;
  };
  // An empty operand adds nothing to a union: (7, 7, 7, 7) with (1, 2, 3, 4) stays (1, 2, 3, 4)
  // and does not stretch to 7. Without an overlap the result is the zero rectangle.
  const Case cases[] = {
      {Rect(0, 0, 10, 10), Rect(5, 5, 15, 15), Rect(5, 5, 10, 10), true, Rect(0, 0, 15, 15), true},
      {Rect(0, 0, 10, 10), Rect(10, 0, 20, 10), {}, false, Rect(0, 0, 20, 10), true},  // touching edges
      {Rect(7, 7, 7, 7), Rect(1, 2, 3, 4), {}, false, Rect(1, 2, 3, 4), true},       // empty operand
      {Rect(1, 2, 3, 4), Rect(9, 9, 2, 2), {}, false, Rect(1, 2, 3, 4), true},
      {Rect(3, 3, 3, 3), Rect(9, 9, 2, 2), {}, false, {}, false},                    // both empty
  };
  for (const Case& c : cases) {
    // Preset to edges that no case expects, so the output is also checked where the function
    // returns false.
    TRect out = Rect(-1, -1, -1, -1);
    EXPECT_EQ(IntersectRect(out, c.A, c.B), c.Overlaps);
    EXPECT_EQ(out, c.Overlap);
    out = Rect(-1, -1, -1, -1);
    EXPECT_EQ(UnionRect(out, c.A, c.B), c.UnionNotEmpty);
    EXPECT_EQ(out, c.Union);
  }
}

TEST(Rects, MakersAndMoves) {
  EXPECT_EQ(Bounds(1, 2, 10, 20), Rect(1, 2, 11, 22));
  EXPECT_EQ(BoundsPS(Point(1, 2), Size(10, 20)), Rect(1, 2, 11, 22));
  EXPECT_EQ(RectOfSize(Size(4, 3)), Rect(0, 0, 4, 3));
  EXPECT_EQ(RectSize(Rect(1, 2, 11, 22)), Size(10, 20));
  TRect r = Rect(1, 2, 3, 4);
  OffsetRect(r, 10, 20);
  EXPECT_EQ(r, Rect(11, 22, 13, 24));
  // Moves only left and top, 11 to 10 and 22 to 20. Right and bottom stay, so the size changes,
  // unlike with OffsetRect.
  OffsetRectTopLeft(r, -1, -2);
  EXPECT_EQ(r, Rect(10, 20, 13, 24));
  OffsetRectTopLeftByPoint(r, Point(1, 1));
  EXPECT_EQ(r, Rect(11, 21, 13, 24));
  // Each side moves outwards: left 11 - 1, top 21 - 2, right 13 + 1, bottom 24 + 2.
  InflateRect(r, 1, 2);
  EXPECT_EQ(r, Rect(10, 19, 14, 26));
  EXPECT_EQ(InflatedRect(r, -1, -1), Rect(11, 20, 13, 25));
  EXPECT_TRUE(IsZeroSize(Size(0, 0)));
  EXPECT_FALSE(IsZeroSize(Size(0, 1)));
  EXPECT_TRUE(PointEqual(Point(1, 2), Point(1, 2)));
  EXPECT_FALSE(SizeEqual(Size(1, 2), Size(2, 1)));
  // Extreme edges wrap instead of overflowing.
  EXPECT_EQ(RectWidth(Rect(INT32_MIN, 0, INT32_MAX, 0)), -1);
}

TEST(NumberTexts, Decimal) {
  EXPECT_EQ(IntToStrW(0), u"0");
  EXPECT_EQ(IntToStrW(-42), u"-42");
  // The smallest value has no positive counterpart in 32 bits, so a conversion that simply negates
  // it would overflow.
  EXPECT_EQ(IntToStrW(INT32_MIN), u"-2147483648");
  EXPECT_EQ(IntToStrA(INT32_MIN), "-2147483648");
  EXPECT_EQ(Int64ToStrW(INT64_MIN), u"-9223372036854775808");
  EXPECT_EQ(Int64ToStrW(INT64_MAX), u"9223372036854775807");
  EXPECT_EQ(IntToStrPadW(7, 3, u'0'), u"007");
  // Padding goes in front of the sign, which counts towards the width: "-5" has two characters and
  // gets two zeros.
  EXPECT_EQ(IntToStrPadW(-5, 4, u'0'), u"00-5");
  EXPECT_EQ(IntToStrPadW(12345, 3, u' '), u"12345");
}

// The template parameter makes the call dependent, so a call that does not fit yields false
// instead of a compile error.
template <class D>
concept DecimalsFirstCompiles = requires(D d) { FloatToStrDigitsW(2, d); };
template <class D>
concept ValueFirstCompiles = requires(D d) { FloatToStrDigitsW(d, 2); };
// Swapped arguments would otherwise convert silently, 2 becoming the value and the double being
// cut to a number of decimals.
static_assert(!DecimalsFirstCompiles<double>);
static_assert(ValueFirstCompiles<double>);

TEST(NumberTexts, Floats) {
  struct Case {
    double Value;
    int Decimals;
    const char* Text;
  };
  // Exact ties round away from zero (1.25 to 1.3, -2.75 to -2.8), but the stored binary value
  // decides: 9.995 is held slightly below the tie and gives 9.99. Trailing zeros go, a result of
  // zero loses its minus sign, and negative decimals count as 0.
  const Case cases[] = {
      {2.5, 16, "2.5"},     {3.0, 16, "3"},       {100, 16, "100"},      {100, 0, "100"},
      {0.1, 16, "0.1"},     {1.005, 2, "1"},      {1.25, 1, "1.3"},      {1.35, 1, "1.4"},
      {-2.75, 1, "-2.8"},   {-0.0001, 2, "0"},    {1e20, 2, "100000000000000000000"},
      {0.5, -3, "1"},       {123.456, 2, "123.46"}, {9.995, 2, "9.99"},  {9.9951, 2, "10"},
      {0.05, 1, "0.1"},     {5e-324, 16, "0"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(FloatToStrDigitsA(c.Value, c.Decimals), c.Text) << c.Value << " " << c.Decimals;
    EXPECT_EQ(FloatToStrDigitsW(c.Value, c.Decimals), std::u16string(c.Text, c.Text + strlen(c.Text)));
  }
  EXPECT_EQ(FloatToStrDigitsW(100, 0), u"100");  // an integer value still converts
  EXPECT_EQ(FloatToStrW(2.5), u"2.5");
  EXPECT_EQ(FloatToStrA(-1.0 / 3), "-0.3333333333333333");
  // The largest double is written out in full, 309 digits without an exponent.
  EXPECT_EQ(FloatToStrA(1.7976931348623157e308).size(), 309u);
}

TEST(NumberTexts, Hex) {
  EXPECT_EQ(IntToHexW(255, 4), u"00FF");
  // The digit count is a minimum, so 4096 keeps its four digits. Only zero with a count of 0 gives
  // an empty text.
  EXPECT_EQ(IntToHexW(4096, 2), u"1000");
  EXPECT_EQ(IntToHexW(0, 0), u"");
  EXPECT_EQ(IntToHexW(0, 1), u"0");
  // Negative values show their two's complement at the width of the type: 8 digits here, 16 for
  // the 64-bit call.
  EXPECT_EQ(IntToHexA(-1, 2), "FFFFFFFF");
  EXPECT_EQ(Int64ToHexA(-1, 0), "FFFFFFFFFFFFFFFF");
  EXPECT_EQ(Int64ToHexW(0xABCDEF0123LL, 12), u"00ABCDEF0123");

  char16_t w[9] = {};
  DWordToHex(0xDEADBEEF, w);
  EXPECT_EQ(std::u16string(w, 8), u"DEADBEEF");
  char a[5] = {};
  WordToHex(0x0A0B, a);
  EXPECT_EQ(std::string(a, 4), "0A0B");
  ByteToHex(0x0F, a);
  EXPECT_EQ(std::string(a, 2), "0F");

  uint32_t v = 0;
  // The arguments are the start, counted from 1, and the number of digits: four from position 2 of
  // "x1aF9" give 1AF9. Start 0 is refused, as is a text that ends before the count is reached.
  EXPECT_TRUE(HexToInt(u"x1aF9", 2, 4, v));
  EXPECT_EQ(v, 0x1AF9u);
  EXPECT_TRUE(HexToInt("FFFFFFFF", 1, 8, v));
  EXPECT_EQ(v, 0xFFFFFFFFu);
  EXPECT_FALSE(HexToInt(u"12G4", 1, 4, v));
  EXPECT_FALSE(HexToInt(u"123", 1, 4, v));  // ends first
  EXPECT_FALSE(HexToInt(u"123", 0, 1, v));
  uint16_t w16 = 0;
  EXPECT_TRUE(HexToWord(u"beef", 1, w16));
  EXPECT_EQ(w16, 0xBEEF);
  uint8_t b = 0;
  EXPECT_TRUE(HexToByte(u"..7f", 3, b));
  EXPECT_EQ(b, 0x7F);
  EXPECT_FALSE(HexToByte(u"7 ", 1, b));
}

class TNamed : public TObj {};

TEST(NumberTexts, ClassNameAndIfThen) {
  TOwned<TNamed> obj = MakeOwned<TNamed>();
  // The bare class name is expected, without the namespaces around TNamed.
  EXPECT_EQ(ClassNameW(obj.get()), u"TNamed");
  EXPECT_EQ(ClassNameW(nullptr), u"");
  EXPECT_EQ(IfThenStr(true, std::u16string(u"a"), std::u16string(u"b")), u"a");
  EXPECT_EQ(IfThenStr(false, std::string("a"), std::string("b")), "b");
}

TEST(Integers, RangeAndPowers) {
  EXPECT_EQ(Max(-3, 2), 2);
  EXPECT_EQ(Min(-3, 2), -3);
  EXPECT_EQ(EnsureRange(5, 0, 3), 3);
  EXPECT_EQ(EnsureRange(-5, 0, 3), 0);
  EXPECT_EQ(EnsureRange(5, 10, 3), 10);  // low bound tested first
  EXPECT_EQ(CeilPowerOfTwo(5), 8u);
  EXPECT_EQ(CeilPowerOfTwo(8), 8u);
  EXPECT_EQ(CeilPowerOfTwo(1), 1u);
  EXPECT_EQ(CeilPowerOfTwo(0), 0u);
  EXPECT_EQ(CeilPowerOfTwo(0x80000000u), 0x80000000u);
  // The next power would be 2^32, which does not fit, so the result is 0.
  EXPECT_EQ(CeilPowerOfTwo(0x80000001u), 0u);
  EXPECT_EQ(IntDifference(5, 7), -2);
  // The true difference is 1 - 2^32, which leaves 1 in 32 bits.
  EXPECT_EQ(IntDifference(INT32_MIN, INT32_MAX), 1);  // wraps modulo 2^32
}

TEST(Integers, MulDiv64) {
  EXPECT_EQ(MulDiv64(2000000000, 2000000000, 4000000000LL), 1000000000);
  EXPECT_EQ(MulDiv64(7, 3, 2), 10);
  EXPECT_EQ(MulDiv64(-7, 3, 2), -10);  // toward zero
  EXPECT_EQ(MulDiv64(7, -3, -2), 10);
  // The product needs more than 64 bits though the quotient fits, so the intermediate must be
  // wider. With a factor of 4 the quotient itself no longer fits, and EIntOverflow is thrown.
  EXPECT_EQ(MulDiv64(INT64_MAX, 2, 2), INT64_MAX);
  // Caught by hand because the message is checked as well as the type.
  try {
    MulDiv64(1, 2, 0);
    FAIL() << "no exception";
  } catch (const EDivByZero& e) {
    EXPECT_STREQ(e.what(), "Division by zero");
  }
  EXPECT_THROW(MulDiv64(INT64_MAX, 4, 2), EIntOverflow);
}

TEST(Integers, Interlocked) {
  int32_t v = 5;
  EXPECT_EQ(InterlockedInc(v), 6);
  EXPECT_EQ(InterlockedDec(v), 5);
  std::atomic<int32_t> a{0};
  EXPECT_EQ(InterlockedDec(a), -1);
}

TEST(GUIDs, TextRoundTrip) {
  TGUID g;
  g.D1 = 0x9213AB40;
  g.D2 = 0x17BB;
  g.D3 = 0x458F;
  const uint8_t d4[8] = {0x9C, 0x4C, 0x18, 0x06, 0xF4, 0x4B, 0xEB, 0x65};
  // D4 is printed in memory order: its first two bytes form the fourth group, 9C4C, and the other
  // six the last one.
  std::memcpy(g.D4, d4, 8);
  const std::u16string text = u"{9213AB40-17BB-458F-9C4C-1806F44BEB65}";
  EXPECT_EQ(GUIDToStringW(g), text);
  // Holds exactly the 36 characters between the braces, with no terminator, so the length is given
  // explicitly below.
  char16_t chars[36];
  GUIDToChars(g, chars);
  EXPECT_EQ(std::u16string(chars, 36), text.substr(1, 36));

  TGUID back;
  EXPECT_TRUE(StringToGUIDW(u"{9213ab40-17bb-458f-9c4c-1806f44beb65}", back));
  EXPECT_EQ(back, g);
}

TEST(GUIDs, RejectsMalformedTexts) {
  TGUID g;
  // Each text breaks one rule of the 38-character form: length, brace, dash or hex digit.
  for (const char16_t* bad : {
           u"9213AB40-17BB-458F-9C4C-1806F44BEB65",      // no braces, 36 characters
           u"{9213AB40-17BB-458F-9C4C-1806F44BEB6}",     // short
           u"{9213AB40-17BB-458F-9C4C-1806F44BEB655}",   // long
           u"(9213AB40-17BB-458F-9C4C-1806F44BEB65}",    // brace
           u"{9213AB40-17BB-458F+9C4C-1806F44BEB65}",    // dash
           u"{9213AB4G-17BB-458F-9C4C-1806F44BEB65}",    // digit
           u"{9213AB40-17BB-458F-9C4C-1806F44BEB6 }",
       })
    EXPECT_FALSE(StringToGUIDW(bad, g)) << std::string(bad, bad + 38);
}

TEST(GUIDs, CreateGivesDistinctVersion4) {
  std::set<std::u16string> seen;
  for (int i = 0; i < 64; ++i) {
    TGUID g;
    CreateGUID(g);
    std::u16string s = GUIDToStringW(g);
    // With the brace at index 0, index 15 is the first digit of the third group, the version.
    // Index 20 opens the fourth group, whose top bits 10 allow only 8, 9, A or B.
    EXPECT_EQ(s[15], u'4');
    EXPECT_NE(std::u16string(u"89AB").find(s[20]), std::u16string::npos);
    TGUID back;
    ASSERT_TRUE(StringToGUIDW(s, back));
    EXPECT_EQ(back, g);
    seen.insert(s);
  }
  EXPECT_EQ(seen.size(), 64u);
}

TEST(Memory, FillMoveCompare) {
  uint8_t buf[8] = {1, 2, 3, 4, 5, 6, 7, 8};
  // Bytes 0 to 3 go to 2 to 5. A plain forward copy would read bytes it had already overwritten
  // and give 1, 2, 1, 2, 1, 2.
  MoveBytesAt(buf, 0, buf, 2, 4);  // overlapping
  EXPECT_EQ(std::vector<uint8_t>(buf, buf + 8), (std::vector<uint8_t>{1, 2, 1, 2, 3, 4, 7, 8}));
  FillBytesAt(buf, 6, 0xAA, 2);
  EXPECT_EQ(buf[5], 4);
  EXPECT_EQ(buf[6], 0xAA);
  EXPECT_EQ(buf[7], 0xAA);
  // The count comes before the value here, while FillBytesAt takes the value first; swapping them
  // still compiles.
  FillBytes(buf, 3, 0);
  EXPECT_EQ(buf[2], 0);
  EXPECT_EQ(buf[3], 2);

  const char x[] = "abcdefgh", y[] = "abcdefgX";
  EXPECT_TRUE(SameMem(x, y, 7));
  EXPECT_FALSE(SameMem(x, y, 8));
  EXPECT_FALSE(SameBytes(x, y, 8));
  // A negative count compares nothing and so reports equality, as a count of 0 does.
  EXPECT_TRUE(SameMem(x, y, -1));
  EXPECT_TRUE(SameBytes(x, y, 0));
  const uint8_t be[] = {0, 0x12, 0x34, 0x56, 0x78};
  EXPECT_EQ(BigEndianDWordAt(be, 1), 0x12345678u);
}

TEST(Memory, AnsiCopiesAreCutToBothSides) {
  const char src[] = "0123456789";
  std::string text = "abcdef";
  // The last three arguments are the count, the text position from 1 and the buffer offset from 0.
  // Of the 100 bytes asked for, only offsets 8 and 9 exist, and they replace "cd".
  EXPECT_EQ(BytesToAnsiAt(src, 10, text, 100, 3, 8), 2);  // two bytes left in the buffer
  EXPECT_EQ(text, "ab89ef");
  EXPECT_EQ(BytesToAnsiAt(src, 10, text, 100, 5, 0), 2);  // two characters left in the text
  EXPECT_EQ(text, "ab8901");
  // Position 7 is just past the six characters, so nothing is copied. Positions before the start,
  // such as 0 or offset -1 below, throw EAbort instead.
  EXPECT_EQ(BytesToAnsiAt(src, 10, text, 3, 7, 0), 0);

  char dst[4] = {'.', '.', '.', '.'};
  EXPECT_EQ(AnsiToBytesAt("xyz", dst, 4, 10, 1, 2), 2);
  EXPECT_EQ(std::string(dst, 4), ".yz.");
  EXPECT_THROW(AnsiToBytesAt("xyz", dst, 4, 1, -1, 1), EAbort);
  EXPECT_THROW(BytesToAnsiAt(src, 10, text, 1, 0, 0), EAbort);
}

TEST(Memory, LittleEndianLoadsAndStores) {
  // Nine bytes leave room for eight at b + 1, so loads and stores are tried at an offset that is
  // not a multiple of their size.
  uint8_t b[9] = {};
  StoreLE32(b + 1, 0x11223344);
  EXPECT_EQ(b[1], 0x44);
  EXPECT_EQ(b[4], 0x11);
  EXPECT_EQ(LoadLE32(b + 1), 0x11223344u);
  StoreLE64(b + 1, 0x0102030405060708ULL);
  EXPECT_EQ(b[1], 0x08);
  EXPECT_EQ(b[8], 0x01);
  EXPECT_EQ(LoadLE64(b + 1), 0x0102030405060708ULL);
  StoreLEFloat(b, 1.0f);
  // 1.0f is 0x3F800000 in IEEE single format, which shows that the float's bits are stored
  // unchanged.
  EXPECT_EQ(LoadLE32(b), 0x3F800000u);
  EXPECT_EQ(LoadLEFloat(b), 1.0f);
}

}  // namespace
}  // namespace zel::base
