/*
 * Pins down the text helpers: case mapping, comparison, conversion to the ANSI code page,
 * trimming, percent arguments and number parsing. Many tests are tables whose rows run through one
 * loop, often through several variants of the same routine. Positions in texts count from 1, and
 * ranges reaching past the end are cut rather than refused. Integer parsing comes in forms that
 * throw, that return a default, or that report the position of the first error. Conversions that
 * depend on the code page are tested inside a LocaleScope.
 */
#include "base/qzStringUtils.h"

#include <gtest/gtest.h>

#include <thread>

#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "support/AnsiLocaleScope.h"

namespace zel::base {
namespace {

// Makes wide texts readable in failure output and also feeds the narrow variants of the number
// parsers.
std::string U8(std::u16string_view s) { return WideToUTF8(s); }

TEST(CaseMapping, SimpleMappingKeepsLengths) {
  struct Case {
    std::u16string Text, Upper, Lower;
  };
  // Upper and lower mapping do not undo each other: the final sigma U+03C2 becomes the capital
  // U+03A3, which maps down to the ordinary U+03C3, while U+03C2 itself stays when lowered.
  const Case cases[] = {
      {u"Hello World 1!", u"HELLO WORLD 1!", u"hello world 1!"},
      {u"AB\u00C4cd", u"AB\u00C4CD", u"ab\u00E4cd"},  // from U+00C4 on through ICU
      {u"stra\u00DFe", u"STRA\u00DFE", u"stra\u00DFe"},  // no "SS": one to one
      {u"\u0130i", u"\u0130I", u"ii"},                   // dotted capital I: simple form, not i + dot
      {u"\u03A3\u03C2", u"\u03A3\u03A3", u"\u03C3\u03C2"},
      {u"\uFB01", u"\uFB01", u"\uFB01"},                 // ligature has no single capital
      {std::u16string{u'x', 0xD801, 0xDC28}, std::u16string{u'X', 0xD801, 0xDC00},
       std::u16string{u'x', 0xD801, 0xDC28}},            // a pair maps as one code point
      {std::u16string{0xDC28, u'a', 0xD801}, std::u16string{0xDC28, u'A', 0xD801},
       std::u16string{0xDC28, u'a', 0xD801}},            // lone surrogates stay
  };
  for (const Case& c : cases) {
    EXPECT_EQ(UpperCaseW(c.Text), c.Upper) << U8(c.Text);
    EXPECT_EQ(LowerCaseW(c.Text), c.Lower) << U8(c.Text);
    // One-to-one mapping keeps the number of code units, so positions in the original remain valid
    // in the result.
    EXPECT_EQ(LowerCaseW(c.Text).size(), c.Text.size());
  }
}

TEST(CaseMapping, RangesHoldOnlyTheMappedPart) {
  // The arguments are a start and a count: three characters from position 2 of "hello" are "ell".
  // A count of 100 is cut at the end, and a start of 6, just past it, gives an empty text.
  EXPECT_EQ(UpperCaseSliceW(u"hello", 2, 3), u"ELL");
  EXPECT_EQ(UpperCaseSliceW(u"hello", 4, 100), u"LO");
  EXPECT_EQ(UpperCaseSliceW(u"hello", 6, 1), u"");
  EXPECT_EQ(UpperCaseSliceW(u"hello", 2, 0), u"");
  EXPECT_EQ(UpperCaseLenW(u"hello", 2), u"HE");
  EXPECT_EQ(LowerCaseSliceW(u"\u00C4BC\u00D6", 3, 2), u"c\u00F6");
  std::u16string out = u"old";
  // Mode 1 lower-cases and replaces the former content of out; mode 2 is refused with EAbort.
  MapCase(u"AbC", 1, 3, out, 1);
  EXPECT_EQ(out, u"abc");
  EXPECT_THROW(MapCase(u"AbC", 1, 3, out, 2), EAbort);
}

TEST(Comparison, EmptyRangesAndCase) {
  // The last argument true means that case is ignored. Results are exactly -1, 0 or 1, and an
  // empty text sorts before one with content.
  EXPECT_EQ(CompareTextW(u"a", u"B", true), -1);
  EXPECT_EQ(CompareTextW(u"a", u"B", false), -1);  // by letter first, also in the C locale
  EXPECT_EQ(CompareTextW(u"", u"a", false), -1);
  EXPECT_EQ(CompareTextW(u"a", u"", false), 1);
  EXPECT_EQ(CompareTextW(u"", u"", true), 0);
  EXPECT_EQ(CompareTextW(u"Abc", u"aBC", true), 0);
  // Only the difference is required here; which of the two sorts first is left open.
  EXPECT_NE(CompareTextW(u"Abc", u"aBC", false), 0);
  EXPECT_NE(CompareTextW(u"e", u"\u00E9", true), 0);  // accents still count
  EXPECT_EQ(CompareTextW(u"\u00C4rger", u"\u00E4RGER", true), 0);
  EXPECT_EQ(CompareTextW(u"abc", u"abd", false), -1);
  EXPECT_EQ(CompareTextW(u"abd", u"abc", false), 1);
}

TEST(Comparison, RangesAreCut) {
  // Each text comes with its own start and count: three characters from position 3 of "xxabc"
  // equal the first three of "abcyy".
  EXPECT_EQ(CompareStrW(u"xxabc", 3, 3, u"abcyy", 1, 3, false), 0);
  EXPECT_EQ(CompareStrW(u"abc", 2, 100, u"bc", 1, 2, false), 0);
  EXPECT_EQ(CompareStrW(u"abc", -5, 1, u"a", 1, 1, false), 0);  // start below 1 counts as 1
  EXPECT_EQ(CompareStrW(u"abc", 4, 1, u"a", 1, 1, false), -1);  // nothing left of the first
  // A negative count makes the second range empty, so the first text is the greater one.
  EXPECT_EQ(CompareStrW(u"abc", 1, 1, u"a", 1, -3, false), 1);
}

TEST(Comparison, AnsiTexts) {
  EXPECT_EQ(CompareTextA("\xC4rger", "\xE4RGER", true), 0);  // windows-1252 letters
  EXPECT_NE(CompareTextA("e", "\xE9", true), 0);
  EXPECT_EQ(CompareTextA("a", "B", false), -1);
  // The lengths decide what is seen: over three characters the texts match, and with the fourth, X
  // against Y gives -1. A length of 0 acts as an empty text.
  EXPECT_EQ(CompareTextRangeA("abcX", 3, "ABCY", 3, true), 0);
  EXPECT_EQ(CompareTextRangeA("abcX", 4, "ABCY", 4, true), -1);
  EXPECT_EQ(CompareTextRangeA("abc", 0, "b", 1, true), -1);
}

TEST(Comparison, ThreadsCompareAtOnce) {
  std::vector<std::thread> threads;
  // Several threads add to this counter, so it is atomic; it is checked once they have all been
  // joined.
  std::atomic<int> wrong{0};
  for (int t = 0; t < 4; ++t)
    threads.emplace_back([&] {
      for (int i = 0; i < 200; ++i)
        if (CompareTextW(u"\u00C4rger", u"\u00E4RGER", true) != 0 || CompareTextW(u"b", u"A", true) != 1) ++wrong;
    });
  for (auto& th : threads) th.join();
  EXPECT_EQ(wrong, 0);
}

TEST(AnsiCodePage, SliceConversion) {
  // Under this locale the euro sign becomes 0x80 and e-acute 0xE9, as in windows-1252. A character
  // the code page lacks, or a lone surrogate, turns into a single '?'.
  test::LocaleScope en("en_US.UTF-8");
  EXPECT_EQ(WideSliceToAnsi(u"A\u20AC\u00E9\u4E00", 1, 4), "A\x80\xE9?");
  EXPECT_EQ(WideSliceToAnsi(u"abcdef", 2, 2), "bc");
  EXPECT_EQ(WideSliceToAnsi(u"abc", 4, 2), "");
  EXPECT_EQ(WideSliceToAnsi(std::u16string{u'a', 0xD800}, 1, 2), "a?");
}

TEST(Trimming, BlanksAndControls) {
  // TrimW removes blanks only, so a tab at the edge stops it and protects the blanks behind it.
  // TrimRightW takes control characters as well, but leaves the start of the text alone.
  EXPECT_EQ(TrimW(u"\t a b \t"), u"\t a b \t");
  EXPECT_EQ(TrimW(u"  a b  "), u"a b");
  EXPECT_EQ(TrimW(u"   "), u"");
  EXPECT_EQ(TrimRightW(u" a\t \r\n"), u" a");
  EXPECT_EQ(TrimRightW(u"\x01\x02"), u"");
  // TrimRightLen returns the length left after dropping trailing control characters, and a blank
  // ends the search: "ab \t" loses the tab and keeps 3.
  EXPECT_EQ(TrimRightLen(u"ab "), 3);
  EXPECT_EQ(TrimRightLen(u"ab\r\n"), 2);
  EXPECT_EQ(TrimRightLen(u"ab \t"), 3);
  // The arguments are the set, the text and a position in the text. Position 2 of "a;b" is the
  // semicolon; 0 and 4 lie outside the text and give false instead of reading there.
  EXPECT_TRUE(IsCharInSet(u",;", u"a;b", 2));
  EXPECT_FALSE(IsCharInSet(u",;", u"a;b", 1));
  EXPECT_FALSE(IsCharInSet(u",;", u"a;b", 4));
  EXPECT_FALSE(IsCharInSet(u",;", u"a;b", 0));
}

TEST(PercentArgs, Replacement) {
  struct Case {
    const char* Message;
    std::vector<std::string> Args;
    std::u16string Expected;
  };
  // All digits after the sign belong to the number, so %12 asks for argument 12 and not for
  // argument 1 followed by "2". Numbers without an argument, %0 included, insert nothing, and a
  // sign without a number is dropped. Bytes that are not valid UTF-8 become U+FFFD.
  const Case cases[] = {
      {"a %1 b %2 c", {"X", "Y"}, u"a X b Y c"},
      {"%2%1%2", {"X", "Y"}, u"YXY"},
      {"missing %3!", {"X"}, u"missing !"},
      {"100%", {}, u"100"},
      {"100%% sure", {}, u"100 sure"},
      {"%0 and %12", {"X"}, u" and "},
      {"%1", {"%2"}, u"%2"},  // inserted text is not scanned again
      {"\xC3\xA9 %1", {"\xE2\x82\xAC"}, u"\u00E9 \u20AC"},
      {"bad \xFF %1", {"X"}, u"bad \uFFFD X"},
  };
  for (const Case& c : cases) {
    std::u16string out;
    FormatPercentArgs(c.Message, c.Args, out);
    EXPECT_EQ(out, c.Expected) << c.Message;
  }
}

TEST(Numbers, StrToInt) {
  struct Case {
    const char16_t* Text;
    int32_t Value;
  };
  // Hex may fill all 32 bits, so $FFFFFFFF reads as -1, while decimal has to stay within the
  // signed range.
  const Case good[] = {
      {u"12", 12}, {u"  12", 12}, {u"-12", -12}, {u"+7", 7}, {u"007", 7},
      {u"$FF", 255}, {u"$ff", 255}, {u"0x1f", 31}, {u"0X10", 16}, {u"-$10", -16},
      {u"$FFFFFFFF", -1}, {u"$80000000", INT32_MIN}, {u"2147483647", INT32_MAX}, {u"-2147483648", INT32_MIN},
  };
  for (const Case& c : good) {
    EXPECT_EQ(StrToIntW(c.Text), c.Value) << U8(c.Text);
    EXPECT_EQ(StrToIntA(U8(c.Text)), c.Value);
    EXPECT_EQ(StrToIntDefW(c.Text, 99), c.Value);
  }
  // A blank is accepted in front but not behind, and only ASCII digits count: the full-width digit
  // U+FF11 is refused.
  for (const char16_t* bad : {u"", u" ", u"12 ", u"1.5", u"2147483648", u"-2147483649", u"$100000000", u"0x",
                              u"$", u"-", u"abc", u"1e3", u"\uFF11"}) {
    EXPECT_THROW(StrToIntW(bad), EConvertError) << U8(bad);
    EXPECT_EQ(StrToIntDefW(bad, 99), 99);
  }
}

TEST(Numbers, ConvertErrorMessage) {
  try {
    StrToIntW(u"a\u00E9");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "\"a\xC3\xA9\" is not a valid integer value");
  }
  try {
    StrToFloatW(u"1,5");
    FAIL() << "no exception";
  } catch (const EConvertError& e) {
    EXPECT_EQ(e.Message(), "\"1,5\" is not a valid integer value");
  }
  EXPECT_THROW(StrToIntA("x"), TCommonException);
}

TEST(Numbers, StrToFloat) {
  struct Case {
    const char16_t* Text;
    double Value;
  };
  // A value too small for a double quietly becomes 0, as with 1e-400, whereas one too large is an
  // error, as 1e400 in the list below shows.
  const Case good[] = {
      {u"1.5", 1.5}, {u"-2.5e3", -2500}, {u" .5", 0.5}, {u"1.", 1}, {u"+3E-2", 0.03},
      {u"0", 0}, {u"1e-400", 0}, {u"123456789012345678901234567890", 1.2345678901234568e29},
  };
  for (const Case& c : good) {
    EXPECT_DOUBLE_EQ(StrToFloatW(c.Text), c.Value) << U8(c.Text);
    EXPECT_DOUBLE_EQ(StrToFloatA(U8(c.Text)), c.Value);
  }
  struct Bad {
    const char16_t* Text;
    int Position;
  };
  // Position is where parsing failed, counted from 1. Text that stops too early, or a value out of
  // range, gives the place just past the end: 3 for "1e" and 6 for "1e400".
  const Bad bad[] = {
      {u"1,5", 2}, {u"", 1}, {u"1e", 3}, {u"e5", 1}, {u"-", 2}, {u"1.5 ", 4}, {u"1..5", 3},
      {u"nan", 1}, {u"inf", 1}, {u"1e400", 6}, {u"0x10", 2},
  };
  for (const Bad& c : bad) {
    double v = 0;
    EXPECT_EQ(TryStrToFloatW(c.Text, v), c.Position) << U8(c.Text);
    EXPECT_THROW(StrToFloatW(c.Text), EConvertError) << U8(c.Text);
  }
}

TEST(Numbers, TryStrToInt) {
  struct Case {
    const char16_t* Text;
    int Result;
    int32_t Value;
  };
  // Result 0 means success, otherwise it is the position of the error. A number out of range
  // reports one past its last digit: 11 for the ten digits of 2147483648. Unlike StrToIntW, a
  // leading blank is an error here.
  const Case cases[] = {
      {u"12", 0, 12},
      {u"12x", 3, 0},
      {u"-", 1, 0},
      {u"2147483648", 11, 0},
      {u" 5", 1, 0},
      {u"", 1, 0},
      {u"12\r\n", 0, 12},   // trailing controls are ignored
      {u"12 ", 3, 0},       // a trailing blank is not
      {u"-2147483648", 0, INT32_MIN},
      {u"-2147483649", 12, 0},
      {u"18446744073709551617", 21, 0},  // would wrap to 1
      {u"9223372036854775808", 20, 0},
      {u"-00042", 0, -42},
  };
  for (const Case& c : cases) {
    // Starts at a value no row expects, so the check shows that a failed parse sets the variable
    // to 0 rather than leaving it alone.
    int32_t v = -7;
    EXPECT_EQ(TryStrToIntW(c.Text, v), c.Result) << U8(c.Text);
    EXPECT_EQ(v, c.Value) << U8(c.Text);
  }
}

TEST(Numbers, ParseInt64At) {
  // pos goes in as the start and comes back just behind the number: "-12" fills positions 3 to 5,
  // so it ends at 6. When no number starts there, the result is 0 and pos stays put.
  int pos = 3;
  EXPECT_EQ(ParseInt64At(u"ab-12cd", pos), -12);
  EXPECT_EQ(pos, 6);
  pos = 1;
  EXPECT_EQ(ParseInt64At(u"-", pos), 0);  // the sign is taken only before a digit
  EXPECT_EQ(pos, 1);
  pos = 2;
  EXPECT_EQ(ParseInt64At(u"5-", pos), 0);
  EXPECT_EQ(pos, 2);
  pos = 1;
  EXPECT_EQ(ParseInt64At(u"--5", pos), 0);
  EXPECT_EQ(pos, 1);
  // A start beyond the end of the text is accepted and treated as finding no number.
  pos = 9;
  EXPECT_EQ(ParseInt64At(u"12", pos), 0);
  EXPECT_EQ(pos, 9);
  pos = 1;
  EXPECT_EQ(ParseInt64At(u"-9223372036854775808", pos), INT64_MIN);
  pos = 1;
  EXPECT_EQ(ParseInt64At(u"18446744073709551617", pos), 1);  // no overflow check here
  EXPECT_EQ(pos, 21);
}

TEST(StringUtilsInit, NotAnsiModeOnThisSystem) { EXPECT_FALSE(IsAnsiMode()); }

}  // namespace
}  // namespace zel::base

namespace zel::base {
namespace {

TEST(AnsiCodePage, SlicesFollowTheLocalesCodePage) {
  {
    // This scope ends with its block, before the next one sets another locale.
    test::LocaleScope ru("ru_RU.UTF-8");
    ASSERT_EQ(AnsiCodePageNumber(), 1251);
    EXPECT_EQ(WideSliceToAnsi(u"x\u042F\u00E9", 1, 3), "x\xDF?");  // no e-acute in 1251
  }
  test::LocaleScope en("en_US.UTF-8");
  // The same text gives the opposite result: this code page has e-acute but no Cyrillic letter, so
  // the '?' moves to the other character.
  EXPECT_EQ(WideSliceToAnsi(u"x\u042F\u00E9", 1, 3), "x?\xE9");
}

}  // namespace
}  // namespace zel::base
