/*
 * Exercises conversion between UTF-16 and UTF-8 in both directions, with its length and range
 * forms. Lone surrogates pass through as three bytes, and a pair stored as two such sequences is
 * still read, but broken sequences throw EAbort.
 */
#include "base/kxUTF8.h"

#include <gtest/gtest.h>

#include "base/qzExceptions.h"

namespace zel::base {
namespace {

// Takes ints because values above 127 in braces would be a narrowing error for a signed char.
std::string Bytes(std::initializer_list<int> b) {
  std::string s;
  for (int v : b) s.push_back(static_cast<char>(v));
  return s;
}

TEST(UTF8, EncodesEachUnitClass) {
  struct Case {
    std::u16string Text;
    std::string Utf8;
  };
  const Case cases[] = {
      {u"A", "A"},
      {u"\u00E9", Bytes({0xC3, 0xA9})},
      {u"\u20AC", Bytes({0xE2, 0x82, 0xAC})},
      {std::u16string{0xD83D, 0xDE00}, Bytes({0xF0, 0x9F, 0x98, 0x80})},  // one 4-byte sequence
      {std::u16string{0xD83D}, Bytes({0xED, 0xA0, 0xBD})},                // a lone surrogate: 3 bytes
      {std::u16string{0xDE00, 0xD83D}, Bytes({0xED, 0xB8, 0x80, 0xED, 0xA0, 0xBD})},  // reversed: two lone ones
  };
  for (const Case& c : cases) {
    EXPECT_EQ(WideToUTF8(c.Text), c.Utf8);
    EXPECT_EQ(UTF8ToWide(c.Utf8), c.Text);
  }
}

TEST(UTF8, ReadsTheSixByteFormOfPairs) {
  std::string six = Bytes({0xED, 0xA0, 0xBD, 0xED, 0xB8, 0x80});
  EXPECT_EQ(UTF8ToWide(six), (std::u16string{0xD83D, 0xDE00}));
  // Length counts UTF-16 units, so a pair is 2 in either form.
  EXPECT_EQ(UTF8Length(six), 2);
  EXPECT_EQ(UTF8Length(Bytes({0xF0, 0x9F, 0x98, 0x80})), 2);
  EXPECT_EQ(UTF8Length("abc"), 3);
}

TEST(UTF8, InvalidSequencesFailAssertions) {
  // In turn: a stray continuation byte, a lead byte beyond the four-byte form, two sequences cut
  // short, and a lead byte followed by a plain letter.
  for (const std::string& bad : {Bytes({0x80}), Bytes({0xF8, 0x80, 0x80, 0x80}), Bytes({0xC3}),
                                 Bytes({0xE2, 0x82}), Bytes({0xC3, 0x41})}) {
    try {
      UTF8ToWide(bad);
      FAIL() << "accepted";
    } catch (const EAbort& e) {
      EXPECT_NE(std::string(e.what()).find("'Invalid UTF8 Char'"), std::string::npos);
    }
  }
}

TEST(UTF8, RangesAreCut) {
  // The start is one-based here, while UTF8ToWideLen below takes a zero-based offset.
  EXPECT_EQ(WideToUTF8Range(u"abcdef", 2, 3), "bcd");
  EXPECT_EQ(WideToUTF8Range(u"abcdef", 5, 10), "ef");
  EXPECT_EQ(WideToUTF8Range(u"abc", 4, 1), "");
  const char buf[] = "xxhello";
  EXPECT_EQ(UTF8ToWideLen(buf, 7, 2, 100), u"hello");
  EXPECT_EQ(UTF8ToWideLen(buf, 7, 7, 1), u"");
}

TEST(UTF8, SurrogatesOfCodePoints) {
  char16_t hi, lo;
  // 0x1F600 less 0x10000 is 0xF600: its upper bits 0x3D go into hi, its low ten bits 0x200 into
  // lo.
  UnicodeToSurrogates(0x1F600, hi, lo);
  EXPECT_EQ(hi, 0xD83D);
  EXPECT_EQ(lo, 0xDE00);
  UnicodeToSurrogates(0x10FFFF, hi, lo);
  EXPECT_EQ(hi, 0xDBFF);
  EXPECT_EQ(lo, 0xDFFF);
  EXPECT_THROW(UnicodeToSurrogates(0x110000, hi, lo), EAbort);
}

}  // namespace
}  // namespace zel::base
