/*
 * Exercises typed readers that turn the text of one INI value into integers, floats, booleans,
 * enumeration indexes, lists, colours, points and rectangles. The fixture owns a document with one
 * section; With overwrites the key "v" there and hands the section to the reader under test, while
 * "missing" is a key that is not written. Text that does not parse as a whole yields the caller's
 * default, except in the list readers, which return a count or a negative position. A null section
 * gives the default in some readers and raises EAbort in others.
 */
#include "base/kxIniUtils.h"

#include <gtest/gtest.h>

#include <limits>

#include <string>
#include <vector>

#include "base/kxIniStorage.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"

namespace zel::base {
namespace {

class IniUtilsTest : public ::testing::Test {
 protected:
  // Sets the value of "v" in the section and returns the section.
  TIniIdentList* With(const std::u16string& value) {
    // The one key is reused, so each call replaces the previous value and it stays in place until
    // the next With.
    Section->WriteString(u"v", value);
    return Section;
  }
  TOwned<TIniStorage> Doc = MakeOwned<TIniStorage>();
  // This points into the document, so Doc has to be declared first: members are initialized in
  // declaration order.
  TIniSection* Section = Doc->GetSection(u"S");
};

TEST_F(IniUtilsTest, IntegersAndFloats) {
  EXPECT_EQ(IniReadInteger(nullptr, u"v", 5), 5);
  EXPECT_EQ(IniReadInteger(Section, u"missing", 5), 5);
  // Eight hex digits fill all 32 bits, which read as a signed number give -1.
  EXPECT_EQ(IniReadInteger(With(u"$FFFFFFFF"), u"v", 5), -1);
  EXPECT_EQ(IniReadInteger(With(u"12abc"), u"V", 5), 5);
  EXPECT_EQ(IniReadIntegerNoNil(With(u"x20"), u"v", 1), 32);
  EXPECT_EQ(IniReadIntegerNoNil(With(u"bad"), u"v", 0x1FFFFFFFFll), -1);  // the low 32 bits
  // The default is 64 bits wide and is cut like a value: 0x100000007 loses its top bit and leaves
  // 7.
  EXPECT_EQ(IniReadIntegerNoNil(Section, u"missing", 0x100000007ll), 7);
  EXPECT_THROW(IniReadIntegerNoNil(nullptr, u"v", 0), EAbort);
  EXPECT_DOUBLE_EQ(IniReadFloat(With(u"-0.25e1"), u"v", 9), -2.5);
  // A comma is no decimal separator here, so the text is rejected whole and not read as 0.
  EXPECT_DOUBLE_EQ(IniReadFloat(With(u"0,5"), u"v", 9), 9);
  EXPECT_DOUBLE_EQ(IniReadFloat(Section, u"missing", 9), 9);
}

TEST_F(IniUtilsTest, BooleanReaderTakesOnlyPlainDecimal) {
  struct Case {
    const char16_t* Text;
    int Expected;  // -1: the default
  };
  // A minus is taken but a plus is not, and a leading blank spoils the number while a trailing
  // control character does not. 2147483648 is one above the largest 32-bit signed integer, so it
  // falls back too.
  const Case cases[] = {{u"7", 1},   {u"0", 0},    {u"-0", 0},   {u"-3", 1},         {u"+1", -1},
                        {u"$1", -1}, {u" 1", -1},  {u"1x", -1},  {u"2147483648", -1}, {u"", -1},
                        {u"1\x01", 1}, {u"x1", -1}};
  // Running each text with both defaults tells a real fallback from a fixed answer: "+1" must give
  // false, then true.
  for (const Case& c : cases)
    for (bool def : {false, true})
      EXPECT_EQ(IniReadBool(With(c.Text), u"v", def), c.Expected < 0 ? def : c.Expected == 1)
          << WideToUTF8(c.Text) << " default " << def;
  EXPECT_TRUE(IniReadBool(Section, u"missing", true));
  With(u"$1");  // the document reads it through the integer form, the typed reader not
  EXPECT_TRUE(Doc->ReadBool(u"S", u"v", false));
  EXPECT_FALSE(IniReadBool(Section, u"v", false));
}

TEST_F(IniUtilsTest, Enumerations) {
  const std::u16string names[] = {u"None", u"PlaceInto", u"Cover"};
  EXPECT_EQ(IniReadEnum(With(u"PlaceInto"), u"v", names, 0), 1);
  // IniReadEnum compares case exactly, so this falls back to 0; IniReadEnumText finds the same
  // text at index 1.
  EXPECT_EQ(IniReadEnum(With(u"placeinto"), u"v", names, 0), 0);
  EXPECT_EQ(IniReadEnumText(With(u"placeinto"), u"v", names, 0), 1);
  EXPECT_EQ(IniReadEnumText(With(u"COVER"), u"v", names, 2), 2);
  EXPECT_EQ(IniReadEnumText(With(u"other"), u"v", names, 2), 2);
  EXPECT_EQ(IniReadEnum(Section, u"missing", names, 2), 2);
  EXPECT_THROW(IniReadEnum(nullptr, u"v", names, 0), EAbort);
}

TEST_F(IniUtilsTest, Lists) {
  std::u16string texts[4];
  // Blanks before an item are dropped and those after it are kept, hence "b " with its space.
  EXPECT_EQ(IniReadStrings(With(u"a, b ,c"), u"v", texts), 3);
  EXPECT_EQ(texts[0], u"a");
  EXPECT_EQ(texts[1], u"b ");
  EXPECT_EQ(texts[2], u"c");
  // An empty value is one empty item, unlike a missing key or a null section, which give 0.
  EXPECT_EQ(IniReadStrings(With(u""), u"v", texts), 1);
  EXPECT_EQ(texts[0], u"");
  EXPECT_EQ(IniReadStrings(With(u",\t,"), u"v", texts), 3);
  EXPECT_EQ(IniReadStrings(Section, u"missing", texts), 0);
  EXPECT_EQ(IniReadStrings(nullptr, u"v", texts), 0);
  std::u16string one[1];
  // The result counts the items in the text, not those stored, so a caller sees that its array was
  // too small.
  EXPECT_EQ(IniReadStrings(With(u"p,q,r"), u"v", one), 3);
  EXPECT_EQ(one[0], u"p");

  int32_t ints[3] = {0, 0, 0};
  // A failure is minus the one-based position of the first bad item: "x" stands second, so -2.
  EXPECT_EQ(IniReadInts(With(u"1,x,3"), u"v", ints), -2);
  EXPECT_EQ(IniReadInts(With(u"$10, 0x10"), u"v", ints), 2);
  EXPECT_EQ(ints[0], 16);
  EXPECT_EQ(ints[1], 16);
  int32_t two[2] = {0, 0};
  EXPECT_EQ(IniReadInts(With(u"1,2,zz"), u"v", two), 3);  // beyond the array: counted, not read
  EXPECT_EQ(two[0], 1);
  EXPECT_EQ(two[1], 2);
  EXPECT_EQ(IniReadInts(With(u"1 ,2"), u"v", two), -1);  // blanks after an item stay in it
  EXPECT_EQ(IniReadInts(Section, u"missing", two), 0);

  double floats[2];
  EXPECT_EQ(IniReadFloats(With(u"1.5,\t-2"), u"v", floats), 2);
  EXPECT_DOUBLE_EQ(floats[0], 1.5);
  EXPECT_DOUBLE_EQ(floats[1], -2);
  // The trailing comma opens an empty second item, which is no number.
  EXPECT_EQ(IniReadFloats(With(u"1.5,"), u"v", floats), -2);
}

TEST_F(IniUtilsTest, ColoursAndPoints) {
  TColorTriple c;
  IniReadRGB(With(u"300,-5,128"), u"v", c, 0);
  // Parts are clamped to 0..255, so 300 becomes 255 and -5 becomes 0, and the triple stores them
  // in the reverse order of the text.
  EXPECT_EQ(c, (TColorTriple{128, 0, 255}));
  for (const char16_t* bad : {u"1,2", u"1,2,3,4", u"1,a,3"}) {
    IniReadRGB(With(bad), u"v", c, 0x00112233);
    // The default is unpacked from its lowest byte up: 0x33 first, then 0x22 and 0x11.
    EXPECT_EQ(c, (TColorTriple{0x33, 0x22, 0x11})) << WideToUTF8(bad);
  }
  IniReadRGB(nullptr, u"v", c, 0x000000FF);
  EXPECT_EQ(c, (TColorTriple{0xFF, 0, 0}));

  // The fourth number becomes the top byte: 128 is 0x80, followed by FF, 00, 00.
  EXPECT_EQ(IniReadARGB(With(u"255,0,0,128"), u"v", 1), 0x80FF0000u);
  EXPECT_EQ(IniReadARGB(With(u"1,2,3"), u"v", 1), 1u);
  EXPECT_EQ(IniReadARGB(nullptr, u"v", 2), 2u);

  EXPECT_EQ(IniReadPoint(With(u"3, -4"), u"v", Point(1, 1)), Point(3, -4));
  // With one coordinate absent the whole default point is used; the 3 is not kept.
  EXPECT_EQ(IniReadPoint(With(u"3"), u"v", Point(1, 1)), Point(1, 1));
  TPointF pf = IniReadPointF(With(u"0.5,2.25"), u"v", PointF(9, 9));
  EXPECT_FLOAT_EQ(pf.x, 0.5f);
  EXPECT_FLOAT_EQ(pf.y, 2.25f);
  pf = IniReadPointF(With(u"0.5,2.25,1"), u"v", PointF(9, 8));
  EXPECT_FLOAT_EQ(pf.y, 8);
  // Beyond the float range: held at its ends, never converted out of range.
  pf = IniReadPointF(With(u"1e300,-1e300"), u"v", PointF(9, 8));
  EXPECT_EQ(pf.x, std::numeric_limits<float>::max());
  EXPECT_EQ(pf.y, -std::numeric_limits<float>::max());
}

TEST_F(IniUtilsTest, RectanglesWithAPoint) {
  const TRectF def = {1, 2, 3, 4};
  TRectF r;
  TPointF p;
  IniReadRectPoint(With(u"10,20,30,40"), u"v", def, r, p);
  EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom}), (std::vector<float>{10, 20, 30, 40}));
  // Four numbers are a valid rectangle without a point, marked by (-1, -1); a rejected list gives
  // (0, 0) instead.
  EXPECT_EQ((std::vector<float>{p.x, p.y}), (std::vector<float>{-1, -1}));
  IniReadRectPoint(With(u"10,20,30,40,5,6"), u"v", def, r, p);
  EXPECT_EQ((std::vector<float>{p.x, p.y}), (std::vector<float>{5, 6}));
  constexpr float kMax = std::numeric_limits<float>::max();
  // 1e39 is above the largest float, about 3.4e38, so it is held at that limit, as are the point's
  // parts.
  IniReadRectPoint(With(u"1e39,-1e39,2,3,1e308,-4e50"), u"v", def, r, p);
  EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom, p.x, p.y}),
            (std::vector<float>{kMax, -kMax, 2, 3, kMax, -kMax}));
  // Only four or six numbers are accepted, so five fail even though the first four would make a
  // rectangle.
  for (const char16_t* bad : {u"10,20,30,40,5", u"1,2,3", u"1,2,3,4,5,6,7", u"1,2,3,q"}) {
    IniReadRectPoint(With(bad), u"v", def, r, p);
    EXPECT_EQ((std::vector<float>{r.left, r.top, r.right, r.bottom}), (std::vector<float>{1, 2, 3, 4}))
        << WideToUTF8(bad);
    EXPECT_EQ((std::vector<float>{p.x, p.y}), (std::vector<float>{0, 0}));
  }
  IniReadRectPoint(nullptr, u"v", def, r, p);
  EXPECT_EQ(r.right, 3);
}

}  // namespace
}  // namespace zel::base
