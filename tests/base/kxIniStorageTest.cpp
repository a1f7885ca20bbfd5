/*
 * Checks the in-memory INI document as a tree of lines. The helpers build lines with the positions
 * a parser would pass and hand them over with SetOwner, which both places a line and registers its
 * name. The tests then read and write by name and compare the result of SaveTo, line by line, with
 * the text expected. Much of the work concerns sections that share a name: the first of them
 * answers for all, so freeing, renaming or clearing one must leave the lookups right for the
 * others.
 */
#include "base/kxIniStorage.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/kxStrings.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"

namespace zel::base {
namespace {

// Lines as a writer receives them; an empty line is "".
class TLineCollector : public ILineWriter {
 public:
  void NewLine() override { Lines.push_back(u""); }
  void WriteLine(const std::u16string& text) override {
    // FailAt counts the lines already collected: with 2, two lines pass and the third throws. The
    // default of -1 turns this off. NewLine doesn't check it.
    if (FailAt >= 0 && int(Lines.size()) == FailAt) throw EStreamWriteError();
    Lines.push_back(text);
  }
  std::vector<std::u16string> Lines;
  int FailAt = -1;
};

// Expects the save to succeed, so a test of a failing writer has to call SaveTo itself.
std::vector<std::u16string> LinesOf(TIniStorage& doc) {
  TLineCollector out;
  EXPECT_TRUE(doc.SaveTo(&out));
  return out.Lines;
}

// "name=value" lines with positions as the parser finds them: the name ends
// before the blanks in front of "=", the value starts after those behind it.
TIniIdent* Ident(const std::u16string& line) {
  // The line must hold a name and a "=". Positions passed on are one-based: for "key =  value", p
  // is 0, e is 4, nameEnd is 3 and v is 7, which gives name start 1, length 3 and value start 8.
  size_t p = line.find_first_not_of(u" \t");
  size_t e = line.find(u'=', p);
  size_t nameEnd = line.find_last_not_of(u" \t", e - 1) + 1;
  size_t v = line.find_first_not_of(u" \t", e + 1);
  // With no value the start lies one past the end: 7 for "blank=", which has six characters.
  // Setting a value later then appends to the line.
  int32_t valueStart = v == std::u16string::npos ? int32_t(line.size()) + 1 : int32_t(v) + 1;
  return new TIniIdent(line, int32_t(p) + 1, int32_t(nameEnd - p), valueStart);
}

// Builds the section directly instead of through GetSection, which would return an existing
// section of that name and put an empty line before a new one. Tests need this to get repeated
// names. The name starts at 2, just after the bracket.
TIniSection* AddSection(TIniStorage& doc, const std::u16string& name) {
  TIniSection* s = new TIniSection(u"[" + name + u"]", 2, int32_t(name.size()));
  s->SetOwner(&doc);
  return s;
}

void AddLines(TIniCollection* target, std::initializer_list<const char16_t*> idents) {
  for (const char16_t* line : idents) Ident(line)->SetOwner(target);
}

// "object Name:Value" with the given indent; the "end" line is added by Close.
TIniObject* AddObject(TIniCollection* target, int indent, const std::u16string& name, const std::u16string& value) {
  std::u16string header = std::u16string(size_t(indent), u' ') + u"object " + name + u":" + value;
  // "object " takes seven characters, so the one-based name start is indent + 8, and the value
  // follows the name and its colon. For "  object I:T" the name starts at 10 and the value at 12.
  TIniObject* obj = new TIniObject(header, indent + 8, int32_t(name.size()), indent + 8 + int32_t(name.size()) + 1);
  obj->SetOwner(target);
  return obj;
}
// Called after the object's own lines are added, so that "end" stands last, at the indent of the
// header.
void Close(TIniObject* obj) { (new TIniTextLine(std::u16string(size_t(obj->Indent()), u' ') + u"end"))->SetOwner(obj); }

class IniStorageTest : public ::testing::Test {
 protected:
  // Owns every item given to it, so the raw pointers in the tests are valid only until the item is
  // freed or the document cleared.
  TOwned<TIniStorage> Doc = MakeOwned<TIniStorage>();
};

TEST_F(IniStorageTest, NamesIgnoreLetterCase) {
  TIniSection* main = AddSection(*Doc, u"Main");
  AddLines(main, {u"Opt_X=5"});
  EXPECT_EQ(Doc->FindSection(u"main"), main);
  EXPECT_EQ(Doc->GetSection(u"MAIN"), main);
  EXPECT_TRUE(Doc->SectionExists(u"mAiN"));
  // A mere prefix of a name must not match.
  EXPECT_FALSE(Doc->SectionExists(u"Mai"));
  EXPECT_EQ(Doc->ReadString(u"main", u"opt_x", u"-"), u"5");
  EXPECT_EQ(Doc->ReadString(u"main", u"opt_y", u"-"), u"-");
  EXPECT_EQ(Doc->ReadString(u"other", u"opt_x", u"-"), u"-");
  // Non-ASCII names fold through the locale-free case mapping.
  AddLines(main, {u"\u00C4rger=1"});
  EXPECT_EQ(main->ReadString(u"\u00E4RGER", u""), u"1");
}

TEST_F(IniStorageTest, ValueSlicesAndRewrites) {
  TIniSection* s = AddSection(*Doc, u"S");
  TIniIdent* ident = Ident(u"key =  value \t ");
  ident->SetOwner(s);
  EXPECT_EQ(ident->GetName(), u"key");
  EXPECT_EQ(ident->GetValue(), u"value");
  // Everything from the value start on is replaced, so the blanks behind the old value go too,
  // while those after "=" stay.
  ident->SetValue(u"x");
  EXPECT_EQ(ident->Text(), u"key =  x");
  TIniIdent* empty = Ident(u"blank=");
  empty->SetOwner(s);
  EXPECT_EQ(empty->GetValue(), u"");
  empty->SetValue(u"1");
  EXPECT_EQ(empty->Text(), u"blank=1");
}

TEST_F(IniStorageTest, LaterLineOfANameWins) {
  TIniSection* s = AddSection(*Doc, u"S");
  AddLines(s, {u"a=1", u"a=2"});
  EXPECT_EQ(Doc->ReadString(u"S", u"a", u""), u"2");
  // The write changes the line that reads use, the later one; "a=1" stays as it was.
  Doc->WriteString(u"S", u"a", u"3");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[S]", u"a=1", u"a=3"}));
}

TEST_F(IniStorageTest, NewIdentsGoAfterTheLastIdent) {
  TIniSection* s = AddSection(*Doc, u"S");
  AddLines(s, {u"a=1"});
  (new TIniComment(u";c", 1))->SetOwner(s);
  AddLines(s, {u"b=2"});
  (new TIniEmptyLine)->SetOwner(s);
  TIniSection* t = AddSection(*Doc, u"T");
  (new TIniComment(u"; only a comment", 1))->SetOwner(t);
  // In S the new line follows "b=2" and not the empty line at the end. T has no ident yet, so its
  // first one goes directly under the header, above the comment, and the second follows it.
  Doc->WriteString(u"S", u"New", u"v");
  Doc->WriteString(u"T", u"first", u"1");
  Doc->WriteInteger(u"T", u"second", -7);
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[S]", u"a=1", u";c", u"b=2", u"New=v", u"", u"[T]",
                                                        u"first=1", u"second=-7", u"; only a comment"}));
  EXPECT_EQ(Doc->ReadInteger(u"t", u"SECOND", 0), -7);
}

TEST_F(IniStorageTest, NewSectionsAndIdentsBeforeTheFirstSection) {
  Doc->WriteString(u"", u"top", u"1");  // "" names a section like any other
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[]", u"top=1"}));
  Doc->Clear();
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{}));
  Doc->GetSection(u"New");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[New]"}));
  Doc->GetSection(u"Next");
  // A section created in a document that already has lines gets an empty line before it; the first
  // one above did not.
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[New]", u"", u"[Next]"}));
  // Document-level idents stand before the first section.
  Doc->FindOrAddIdent(u"lead")->SetValue(u"x");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"lead=x", u"[New]", u"", u"[Next]"}));
  EXPECT_EQ(Doc->FindIdent(u"LEAD")->GetValue(), u"x");
}

TEST_F(IniStorageTest, SectionsOfOneNameReadAsOne) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  AddLines(a1, {u"x=1"});
  TIniSection* other = AddSection(*Doc, u"B");
  TIniSection* a2 = AddSection(*Doc, u"a");
  AddLines(a2, {u"x=2", u"only2=yes"});
  EXPECT_EQ(Doc->FindSection(u"A"), a1);
  EXPECT_EQ(a2->FirstOfName(), a1);
  EXPECT_EQ(a1->NextOfName(), a2);
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u""), u"2");
  EXPECT_EQ(Doc->ReadString(u"A", u"only2", u""), u"yes");
  // Reads look across all sections of the name, but a new ident is added to the first of them.
  Doc->WriteString(u"A", u"added", u"1");
  EXPECT_EQ(LinesOf(*Doc),
            (std::vector<std::u16string>{u"[A]", u"x=1", u"added=1", u"[B]", u"[a]", u"x=2", u"only2=yes"}));
  TOwned<TStringList> names = MakeOwned<TStringList>();
  Doc->ReadSections(names->StringsIntf());
  // Repeated sections are listed one by one, each in its own spelling, not merged.
  EXPECT_EQ(names->Count(), 3);
  EXPECT_EQ(names->Get(2), u"a");
  Doc->ReadSections(nullptr);
  // An ident freed in the later section leaves the first's table.
  TObj::Free(a2->FindIdent(u"x") == nullptr ? a2->Last()->Prev() : nullptr);
  // The line just freed is "x=2", the one before the last in a2. It is reached by position because
  // a2 finds no "x" itself: its idents are registered with a1. Once it is gone, the name must fall
  // back to "x=1".
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u""), u"1");
  (void)other;
}

TEST_F(IniStorageTest, RemovingTheFirstOfTwoSectionsHandsOverToTheNext) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  AddLines(a1, {u"x=1", u"gone=1"});
  TIniSection* a2 = AddSection(*Doc, u"A");
  AddLines(a2, {u"x=2", u"y=2"});
  TIniSection* a3 = AddSection(*Doc, u"A");
  AddLines(a3, {u"y=3"});
  // a1 holds the idents of all three sections. Freeing it must pass the lead to a2 together with
  // the idents of a2 and a3, but without "gone", which was a line of a1.
  TObj::Free(a1);
  EXPECT_EQ(Doc->FindSection(u"a"), a2);
  EXPECT_EQ(a2->PrevOfName(), nullptr);
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u""), u"2");
  EXPECT_EQ(Doc->ReadString(u"A", u"y", u""), u"3");
  EXPECT_EQ(Doc->ReadString(u"A", u"gone", u"-"), u"-");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[A]", u"x=2", u"y=2", u"[A]", u"y=3"}));
  // The next addition goes to the section that now leads.
  Doc->WriteString(u"A", u"z", u"new");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[A]", u"x=2", u"y=2", u"z=new", u"[A]", u"y=3"}));
}

TEST_F(IniStorageTest, RemovingALaterSectionOfANameKeepsTheFirst) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  AddLines(a1, {u"x=1"});
  TIniSection* a2 = AddSection(*Doc, u"A");
  AddLines(a2, {u"x=2", u"y=2"});
  TObj::Free(a2);
  EXPECT_EQ(Doc->FindSection(u"A"), a1);
  // "x" had resolved to the line in a2, so removing that section must bring the earlier "x=1"
  // back, not just drop the name.
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u""), u"1");
  EXPECT_EQ(Doc->ReadString(u"A", u"y", u"-"), u"-");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[A]", u"x=1"}));
}

TEST_F(IniStorageTest, RenamingMovesTheSectionToTheEnd) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  AddLines(a1, {u"x=1"});
  TIniSection* b = AddSection(*Doc, u"B");
  AddLines(b, {u"b=1"});
  TIniSection* a2 = AddSection(*Doc, u"A");
  AddLines(a2, {u"x=2", u"y=2"});
  // The section leaves the chain of its old name and goes to the end of the document with its
  // lines. a2 then leads "A", and "C" must not keep the idents of a2 that a1 had answered for.
  a1->SetName(u"C");
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[B]", u"b=1", u"[A]", u"x=2", u"y=2", u"[C]", u"x=1"}));
  EXPECT_EQ(Doc->FindSection(u"A"), a2);
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u""), u"2");
  EXPECT_EQ(Doc->ReadString(u"C", u"x", u""), u"1");
  EXPECT_EQ(Doc->ReadString(u"C", u"y", u"-"), u"-");
  // Renamed into an existing name, it joins it as its last section.
  a2->SetName(u"B");
  EXPECT_EQ(Doc->FindSection(u"B"), b);
  // Order among sections of one name follows the document: a2 was moved to the end, so it comes
  // after b.
  EXPECT_EQ(b->NextOfName(), a2);
  EXPECT_EQ(Doc->ReadString(u"B", u"y", u""), u"2");
  EXPECT_EQ(Doc->ReadString(u"B", u"b", u""), u"1");
  EXPECT_FALSE(Doc->SectionExists(u"A"));
  // The same name, differently cased, still moves it; the same text does not.
  b->SetName(u"B");
  EXPECT_EQ(Doc->First(), b);
  b->SetName(u"b");
  EXPECT_EQ(Doc->Last(), b);
  // With b moved behind it, a2 now leads the name, and the ident "b" has to be found through a2.
  EXPECT_EQ(Doc->FindSection(u"B"), a2);
  EXPECT_EQ(Doc->ReadString(u"B", u"b", u""), u"1");
}

TEST_F(IniStorageTest, ClearingTheFirstSectionOfANameKeepsTheOthersFound) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  AddLines(a1, {u"x=1"});
  TIniSection* a2 = AddSection(*Doc, u"A");
  AddLines(a2, {u"y=2"});
  // a1 stays in the document as the first of its name. Only its own lines go; the idents
  // registered with it for a2 must survive.
  a1->Clear();
  EXPECT_EQ(Doc->ReadString(u"A", u"x", u"-"), u"-");
  EXPECT_EQ(Doc->ReadString(u"A", u"y", u""), u"2");
}

TEST_F(IniStorageTest, LineBreaksSetByTheProgramBecomeBlanks) {
  Doc->WriteString(u"Sec\r\ntion", u"na\nme", u"one\r\n[Injected]\nx=1");
  // Each break character becomes one blank, so "\r\n" gives two. A break kept in the value would
  // make "[Injected]" a section header when the text is loaded again.
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[Sec  tion]", u"na me=one  [Injected] x=1"}));
  // The same name finds the same line again.
  Doc->WriteString(u"Sec\r\ntion", u"na\nme", u"two");
  EXPECT_EQ(Doc->ReadString(u"Sec  tion", u"na me", u""), u"two");
  EXPECT_FALSE(Doc->SectionExists(u"Injected"));
  TIniSection* s = Doc->FindSection(u"sec  tion");
  ASSERT_NE(s, nullptr);
  TIniObject* obj = AddObject(s, 0, u"O", u"Text");
  obj->SetValue(u"a\rb");
  obj->SetName(u"n\n");
  Close(obj);
  // The value is a single blank, so the saved line is "  k= ", indented two beyond the object and
  // placed before its "end".
  obj->WriteString(u"k", u"\n");
  s->SetName(u"x\ry");
  (new TIniTextLine(u"free\ntext"))->SetOwner(s);
  EXPECT_EQ(LinesOf(*Doc), (std::vector<std::u16string>{u"[x y]", u"na me=two", u"object n :a b", u"  k= ", u"end",
                                                        u"free text"}));
}

TEST_F(IniStorageTest, IntegerAndBooleanForms) {
  TIniSection* s = AddSection(*Doc, u"S");
  struct Case {
    const char16_t* Text;
    bool Reads;
    int32_t Value;
  };
  // Hexadecimal numbers start with "$", "x" or "0x" and may fill all 32 bits, so $FFFFFFFF reads
  // as -1, while $1ffffffff is too long. Decimal numbers must fit the signed range: 2147483648 is
  // refused. Leading blanks are accepted, but a tab, a blank after the sign or trailing text is
  // not.
  const Case cases[] = {
      {u"12", true, 12},           {u"12abc", false, 0},        {u"  12", true, 12},
      {u"+7", true, 7},            {u"-2147483648", true, INT32_MIN}, {u"2147483648", false, 0},
      {u"2147483647", true, INT32_MAX}, {u"$FFFFFFFF", true, -1}, {u"$1ffffffff", false, 0},
      {u"x10", true, 16},          {u"X1f", true, 31},          {u"0x10", true, 16},
      {u"0X7fffffff", true, INT32_MAX}, {u"-$10", true, -16},   {u"-x80000000", true, INT32_MIN},
      {u"$", false, 0},            {u"0x", false, 0},           {u"", false, 0},
      {u"-", false, 0},            {u"1.5", false, 0},          {u"- 1", false, 0},
      {u"\uFF11", false, 0},       {u"\t1", false, 0},
  };
  for (const Case& c : cases) {
    s->WriteString(u"v", c.Text);
    int32_t value = -99;
    EXPECT_EQ(IniTextToInt(c.Text, value), c.Reads) << WideToUTF8(c.Text);
    // The default 4242 is the value of no case, so a refused text can't be mistaken for one that
    // was read.
    EXPECT_EQ(Doc->ReadInteger(u"S", u"v", 4242), c.Reads ? c.Value : 4242) << WideToUTF8(c.Text);
  }
  Ident(u"blanks=12   ")->SetOwner(s);
  // The value slice leaves out the trailing blanks before the number is converted.
  EXPECT_EQ(Doc->ReadInteger(u"S", u"blanks", 0), 12);
  // A boolean is read as an integer, nonzero being true, so hexadecimal works here too and "junk"
  // gives the default.
  s->WriteString(u"b", u"$1");
  EXPECT_TRUE(Doc->ReadBool(u"S", u"b", false));
  s->WriteString(u"b", u"0");
  EXPECT_FALSE(Doc->ReadBool(u"S", u"b", true));
  s->WriteString(u"b", u"junk");
  EXPECT_TRUE(Doc->ReadBool(u"S", u"b", true));
  EXPECT_FALSE(Doc->ReadBool(u"S", u"missing", false));
}

TEST_F(IniStorageTest, FloatForm) {
  TIniSection* s = AddSection(*Doc, u"S");
  struct Case {
    const char16_t* Text;
    bool Reads;
    double Value;
  };
  // The decimal separator is a point. "inf", "nan" and "0x10" are refused although the C function
  // strtod would take them.
  const Case cases[] = {{u"1.5", true, 1.5},   {u" -2.5e3", true, -2500}, {u"+4", true, 4},   {u"1E-2", true, 0.01},
                        {u"1,5", false, 0},   {u"1.5x", false, 0},       {u"1e", false, 0},  {u"", false, 0},
                        {u".", false, 0},     {u"inf", false, 0},        {u"nan", false, 0}, {u"0x10", false, 0}};
  for (const Case& c : cases) {
    s->WriteString(u"f", c.Text);
    EXPECT_DOUBLE_EQ(Doc->ReadFloat(u"S", u"f", -1.25), c.Reads ? c.Value : -1.25) << WideToUTF8(c.Text);
  }
}

TEST_F(IniStorageTest, ObjectsNestAndEnumerate) {
  TIniSection* slide = AddSection(*Doc, u"Slide1");
  AddLines(slide, {u"Static=0"});
  TIniObject* title = AddObject(slide, 0, u"Title", u"Text");
  AddLines(title, {u"  Time=0"});
  TIniObject* key = AddObject(title, 2, u"KeyPoint1", u"KeyPoint");
  AddLines(key, {u"    Opacity=100"});
  Close(key);
  Close(title);
  TIniObject* second = AddObject(slide, 0, u"Logo", u"Image");
  Close(second);

  EXPECT_EQ(slide->FirstObject(), title);
  // Only direct children count: the object nested in title is skipped, and so are lines that
  // aren't objects.
  EXPECT_EQ(slide->NextObject(title), second);
  EXPECT_EQ(slide->NextObject(second), nullptr);
  EXPECT_EQ(slide->NextObject(nullptr), nullptr);
  IIniSection* intf = slide->Intf();
  EXPECT_EQ(intf->GetName(), u"Slide1");
  EXPECT_EQ(intf->ReadString(u"static", u""), u"0");
  IIniObject* first = intf->GetFirstObject();
  ASSERT_EQ(first, title->Intf());
  EXPECT_EQ(first->GetName(), u"Title");
  EXPECT_EQ(first->GetValue(), u"Text");
  EXPECT_EQ(first->GetNextObject(), second->Intf());
  EXPECT_EQ(second->Intf()->GetNextObject(), nullptr);
  EXPECT_EQ(first->GetFirstObject(), key->Intf());
  EXPECT_EQ(key->Intf()->ReadString(u"opacity", u""), u"100");
  EXPECT_EQ(title->ReadString(u"opacity", u"-"), u"-");  // only its own idents

  // New idents indent two beyond the object's header.
  key->WriteString(u"Angle", u"90");
  // "Heading" is two characters longer than "Title", so the value start has to move with it;
  // otherwise the SetValue that follows would cut into the name.
  title->SetName(u"Heading");
  first->SetValue(u"VectorText");
  EXPECT_EQ(title->GetValue(), u"VectorText");
  EXPECT_EQ(LinesOf(*Doc),
            (std::vector<std::u16string>{u"[Slide1]", u"Static=0", u"object Heading:VectorText", u"  Time=0",
                                         u"  object KeyPoint1:KeyPoint", u"    Opacity=100", u"    Angle=90",
                                         u"  end", u"end", u"object Logo:Image", u"end"}));
  // A bare "object" has an empty name and a value start of 7, one past its end. The first value
  // set must therefore also bring the colon.
  TIniObject* orphan = new TIniObject(u"object", 7, 0, 7);
  EXPECT_EQ(orphan->GetValue(), u"");
  orphan->SetValue(u"Plain");
  EXPECT_EQ(orphan->Header(), u"object:Plain");
  EXPECT_EQ(orphan->GetValue(), u"Plain");
  // The next object is looked up in the owner, and this one has none. For the same reason the test
  // frees it by hand.
  EXPECT_THROW(orphan->GetNextIntf(), EAbort);
  TObj::Free(orphan);
}

TEST_F(IniStorageTest, LaterSectionsEnumerateTheFirstsObjects) {
  TIniSection* a1 = AddSection(*Doc, u"A");
  TIniObject* o1 = AddObject(a1, 0, u"one", u"X");
  Close(o1);
  TIniSection* a2 = AddSection(*Doc, u"A");
  TIniObject* o2 = AddObject(a2, 0, u"two", u"X");
  Close(o2);
  // A later section answers with the objects of the first section of its name, not with its own.
  EXPECT_EQ(a2->FirstObject(), o1);
  EXPECT_EQ(a2->GetFirstObject(), o1->Intf());
}

TEST_F(IniStorageTest, AssignCopiesEveryLine) {
  (new TIniComment(u"; head", 1))->SetOwner(Doc.get());
  TIniSection* s = AddSection(*Doc, u"S");
  AddLines(s, {u"a = 1"});
  TIniObject* o = AddObject(s, 0, u"O", u"T");
  AddLines(o, {u"  b=2"});
  TIniObject* inner = AddObject(o, 2, u"I", u"T");
  Close(inner);
  Close(o);
  (new TIniEmptyLine)->SetOwner(s);
  (new TIniTextLine(u"=stray"))->SetOwner(s);
  AddSection(*Doc, u"S");

  TOwned<TIniStorage> copy = MakeOwned<TIniStorage>();
  copy->Assign(Doc.get());
  EXPECT_EQ(LinesOf(*copy), LinesOf(*Doc));
  // Writing to the copy must leave the source alone: the copy has its own lines and its own
  // tables.
  copy->WriteString(u"S", u"a", u"changed");
  EXPECT_EQ(Doc->ReadString(u"S", u"a", u""), u"1");
  EXPECT_EQ(copy->ReadString(u"s", u"A", u""), u"changed");
  TIniObject* copiedObj = copy->FindSection(u"S")->FirstObject();
  ASSERT_NE(copiedObj, nullptr);
  EXPECT_EQ(copiedObj->ReadString(u"b", u""), u"2");
  EXPECT_NE(copiedObj->FirstObject(), nullptr);
  // The copied line must keep its type, which comparing the text alone would not show.
  EXPECT_NE(dynamic_cast<TIniComment*>(copy->First()), nullptr);
  // An object cloned into an object goes before its "end" line.
  inner->Clone(o);
  std::vector<std::u16string> lines = LinesOf(*Doc);
  // Twelve lines came from the setup, less one "end" pair counted again by the clone's two lines;
  // a wrong total must stop the test before the indexes below are used.
  ASSERT_EQ(lines.size(), 13u);
  EXPECT_EQ(lines[7], u"  object I:T");
  EXPECT_EQ(lines[8], u"  end");
  EXPECT_EQ(lines[9], u"end");
}

TEST_F(IniStorageTest, MisuseFailsTheAssertion) {
  TIniTextLine line(u"x");
  try {
    line.AddItem(nullptr);
    FAIL();
  } catch (const EAbort& e) {
    // Searches within the message, so other text around the wording doesn't matter.
    EXPECT_NE(std::string(e.Message()).find("TIniTextLine cann`t has subitems"), std::string::npos) << e.Message();
  }
  EXPECT_THROW(TIniEmptyLine().RemoveItem(nullptr), EAbort);
  try {
    Doc->Clone(nullptr);
    FAIL();
  } catch (const EAbort& e) {
    EXPECT_NE(std::string(e.Message()).find("Method not applicable"), std::string::npos);
  }
}

TEST_F(IniStorageTest, SaveReportsAFailingWriter) {
  AddLines(AddSection(*Doc, u"S"), {u"a=1", u"b=2"});
  TLineCollector out;
  // "[S]" and "a=1" get through, and "b=2" throws. SaveTo turns the exception into false; lines
  // already written stay written.
  out.FailAt = 2;
  EXPECT_FALSE(Doc->SaveTo(&out));
  EXPECT_EQ(out.Lines.size(), 2u);
}

TEST_F(IniStorageTest, FreedItemsLeaveTheTables) {
  TIniSection* s = AddSection(*Doc, u"S");
  AddLines(s, {u"a=1", u"b=2"});
  TObj::Free(s->FindIdent(u"a"));
  EXPECT_EQ(s->FindIdent(u"a"), nullptr);
  EXPECT_EQ(s->ReadString(u"b", u""), u"2");
  // Moving an ident to another section moves its registration.
  TIniSection* t = AddSection(*Doc, u"T");
  // A new owner must both drop the name from the old section's table and enter it in the new one,
  // or s would go on finding a line it no longer has.
  s->FindIdent(u"b")->SetOwner(t);
  EXPECT_EQ(s->FindIdent(u"b"), nullptr);
  EXPECT_EQ(Doc->ReadString(u"T", u"b", u""), u"2");
  TObj::Free(s);
  EXPECT_FALSE(Doc->SectionExists(u"S"));
  EXPECT_EQ(Doc->FindSection(u"T"), t);
}

TEST_F(IniStorageTest, ManyNamesComeAndGoAndTheRestIsFound) {
  // Enough names for the table to grow several times and its slots to share
  // runs; every third name has a second section.
  constexpr int kNames = 600;
  std::vector<TIniSection*> first(kNames), second(kNames, nullptr);
  for (int i = 0; i < kNames; ++i) {
    first[i] = AddSection(*Doc, u"N" + IntToStrW(i));
    AddLines(first[i], {u"k=first"});
    if (i % 3 == 0) {
      second[i] = AddSection(*Doc, u"n" + IntToStrW(i));
      AddLines(second[i], {u"k=second", u"only=2"});
    }
  }
  // Out goes every name i with i % 4 == 1, and the first section of i % 6 == 0.
  for (int i = 0; i < kNames; ++i) {
    // For i = 9 both sections go and the name disappears. For i = 12 only the first goes and the
    // second takes the lead. The branches can't meet, since multiples of 6 are even, and each
    // multiple of 6 has a second section.
    if (i % 4 == 1) {
      TObj::Free(first[i]);
      if (second[i]) TObj::Free(second[i]);
      first[i] = second[i] = nullptr;
    } else if (i % 6 == 0) {
      TObj::Free(first[i]);
      // The arrays are kept in step with the document, so first[i] is what FindSection should
      // return, null included.
      first[i] = second[i];
      second[i] = nullptr;
    }
  }
  for (int i = 0; i < kNames; ++i) {
    const std::u16string name = u"n" + IntToStrW(i);
    ASSERT_EQ(Doc->FindSection(name), first[i]) << i;
    if (first[i] == nullptr) continue;
    EXPECT_EQ(first[i]->FirstOfName(), first[i]) << i;
    // "second" is expected where a second section is still there, as for 3, or has taken over, as
    // for 12. Other names left, such as 2, have only "k=first".
    EXPECT_EQ(Doc->ReadString(name, u"k", u""), second[i] != nullptr || i % 6 == 0 ? u"second" : u"first") << i;
  }
  Doc->Clear();
  // "n3" survived the removals above, so it is Clear that must have emptied the table.
  EXPECT_EQ(Doc->FindSection(u"n3"), nullptr);
}

}  // namespace
}  // namespace zel::base
