#include "base/kxIniFile.h"

#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/resource.h>
#include <unistd.h>

#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "base/kxUTF8.h"
#include "base/kxHashUtils.h"
#include "base/qzCharConvert.h"
#include "support/IniTexts.h"
#include "support/TempFolder.h"

namespace zel::base {
namespace {

const std::string kBOM = "\xEF\xBB\xBF";

// ---- encodings the tests write themselves ----

std::string UTF16(const std::u16string& text, bool bigEndian) {
  std::string out = bigEndian ? "\xFE\xFF" : "\xFF\xFE";
  for (char16_t c : text) {
    const char lo = char(c & 0xFF), hi = char(c >> 8);
    out += bigEndian ? hi : lo;
    out += bigEndian ? lo : hi;
  }
  return out;
}

// Through the inverse of the code page's own table, so both sides agree.
std::string CP1252(const std::u16string& text) {
  auto page = MakeOwned<TAnsiCodePage>(1252);
  std::map<char16_t, char> bytes;
  for (int b = 0; b < 256; ++b)
    if (page->CharOf(uint8_t(b)) != 0) bytes.emplace(page->CharOf(uint8_t(b)), char(b));
  std::string out;
  for (char16_t c : text) {
    auto it = bytes.find(c);
    if (it == bytes.end()) throw std::runtime_error("not in code page 1252");
    out += it->second;
  }
  return out;
}

// What a 1252 reader makes of the bytes.
std::u16string From1252(const std::string& bytes) {
  auto page = MakeOwned<TAnsiCodePage>(1252);
  std::u16string out;
  for (char b : bytes) out += page->CharOf(uint8_t(b));
  return out;
}

std::u16string WithLineEnds(const std::u16string& lfText, const std::u16string& lineEnd) {
  std::u16string out;
  for (char16_t c : lfText)
    if (c == u'\n')
      out += lineEnd;
    else
      out += c;
  return out;
}

// The ANSI code page chosen from a locale of our own, whatever the machine runs
// in; the process's own choice is restored afterwards.
class ForcedAnsiCodePage {
 public:
  explicit ForcedAnsiCodePage(const char* locale) {
    const char* saved = getenv("LC_ALL");
    FHad = saved != nullptr;
    if (FHad) FSaved = saved;
    setenv("LC_ALL", locale, 1);
    CharConvertDone();
    CharConvertInit();
  }
  ~ForcedAnsiCodePage() {
    if (FHad)
      setenv("LC_ALL", FSaved.c_str(), 1);
    else
      unsetenv("LC_ALL");
    CharConvertDone();
    CharConvertInit();
  }

 private:
  bool FHad = false;
  std::string FSaved;
};

// ---- looking at trees ----

void DumpItems(TIniCollection* list, int depth, std::vector<std::string>& out) {
  for (TCommonIniItem* item = list->First(); item != nullptr; item = item->Next()) {
    const std::string pad(size_t(depth) * 2, ' ');
    std::string line;
    if (auto* s = dynamic_cast<TIniSection*>(item)) {
      line = "section " + WideToUTF8(s->GetName()) + " {" + WideToUTF8(s->Header()) + "}";
    } else if (auto* o = dynamic_cast<TIniObject*>(item)) {
      auto* extra = dynamic_cast<TIniExtraObject*>(item);
      line = (extra ? "extra " + WideToUTF8(extra->Keyword()) : std::string("object")) + " " +
             WideToUTF8(o->GetName()) + "|" + WideToUTF8(o->GetValue()) + " indent " + std::to_string(o->Indent());
    } else if (auto* i = dynamic_cast<TIniIdent*>(item)) {
      line = "ident " + WideToUTF8(i->GetName()) + "|" + WideToUTF8(i->GetValue()) + " {" + WideToUTF8(i->Text()) + "}";
    } else if (auto* c = dynamic_cast<TIniComment*>(item)) {
      line = "comment@" + std::to_string(c->Column()) + " {" + WideToUTF8(c->Text()) + "}";
    } else if (auto* t = dynamic_cast<TIniTextLine*>(item)) {
      line = "text {" + WideToUTF8(t->Text()) + "}";
    } else {
      line = "empty";
    }
    out.push_back(pad + line);
    if (auto* sub = dynamic_cast<TIniCollection*>(item)) DumpItems(sub, depth + 1, out);
  }
}

std::vector<std::string> Dump(TIniStorage& doc) {
  std::vector<std::string> out;
  DumpItems(&doc, 0, out);
  return out;
}

struct TError {
  int32_t Code, Column, Line;
  bool operator==(const TError&) const = default;
};
std::ostream& operator<<(std::ostream& os, const TError& e) {
  return os << "{" << e.Code << ", col " << e.Column << ", line " << e.Line << "}";
}

// A file with an error event that records.
struct TLoaded {
  TOwned<TIniFile> Doc = MakeOwned<TIniFile>();
  std::vector<TError> Errors;
  bool Result = false;

  TLoaded() {
    Doc->OnError = [this](TIniFile* sender, int32_t code, int32_t column, int32_t line) {
      EXPECT_EQ(sender, Doc.get());
      Errors.push_back({code, column, line});
    };
  }
  bool Load(const std::string& bytes) {
    auto s = MakeOwned<TStringStream>(bytes);
    Result = Doc->LoadFromStream(s.get());
    return Result;
  }
};

std::string Saved(TIniFile& doc) {
  auto s = MakeOwned<TStringStream>();
  EXPECT_TRUE(doc.SaveToStream(s.get()));
  return s->GetText();
}

// ---- the line forms ----

TEST(IniParser, EachLineFormBecomesItsItem) {
  struct Case {
    std::string Text;
    std::vector<std::string> Tree;
  };
  const Case cases[] = {
      {"[ Main ]x", {"section Main {[ Main ]x}"}},
      {"[]\n[\n[ ]\n[ \t", {"text {[]}", "text {[}", "text {[ ]}", "text {[ \t}"}},
      {"\t[ Two words ]\n", {"section Two words {\t[ Two words ]}"}},
      {"  ;note\n;\n=abc", {"comment@3 {  ;note}", "comment@1 {;}", "text {=abc}"}},
      {"Name = Value", {"ident Name|Value {Name = Value}"}},
      {"A=B=C\nkey=\nkey =  value \t ", {"ident A|B=C {A=B=C}", "ident key| {key=}",
                                         "ident key|value {key =  value \t }"}},
      // An ident is recognised before any keyword.
      {"object=1\nend = 2\nfoo\t =3", {"ident object|1 {object=1}", "ident end|2 {end = 2}",
                                        "ident foo|3 {foo\t =3}"}},
      // A value that opens a bracket is a one-line value.
      {"v=<a\nw=(b", {"ident v|<a {v=<a}", "ident w|(b {w=(b}"}},
      {"   \n\t\n", {"empty", "empty"}},
      {"Object Sun: Image\nEnd", {"object Sun|Image indent 0", "  text {End}"}},
      {"object a:b:c\nend", {"object a:b|c indent 0", "  text {end}"}},
      {"object Plain\nend", {"object |Plain indent 0", "  text {end}"}},
      {"object\nend", {"object | indent 0", "  text {end}"}},
      {"object :v \nend", {"object |v indent 0", "  text {end}"}},
  };
  for (const Case& c : cases) {
    TLoaded l;
    EXPECT_TRUE(l.Load(kBOM + c.Text)) << c.Text;
    EXPECT_EQ(Dump(*l.Doc), c.Tree) << c.Text;
    EXPECT_EQ(l.Errors, std::vector<TError>{}) << c.Text;
  }
}

TEST(IniParser, ShowLayoutNestsObjectsInSections) {
  TLoaded l;
  ASSERT_TRUE(l.Load(kBOM +
                     "top=1\r\n"
                     "[Slide1]\r\n"
                     "Static=0\r\n"
                     "object Title:Text\r\n"
                     "  Time=0\r\n"
                     "  object KeyPoint1:KeyPoint\r\n"
                     "    Opacity=100\r\n"
                     "  end\r\n"
                     "end\r\n"
                     "\r\n"
                     "[Slide2]\r\n"
                     "object Second:Image\r\n"
                     "end\r\n"));
  EXPECT_EQ(Dump(*l.Doc), (std::vector<std::string>{
                              "ident top|1 {top=1}",
                              "section Slide1 {[Slide1]}",
                              "  ident Static|0 {Static=0}",
                              "  object Title|Text indent 0",
                              "    ident Time|0 {  Time=0}",
                              "    object KeyPoint1|KeyPoint indent 2",
                              "      ident Opacity|100 {    Opacity=100}",
                              "      text {  end}",
                              "    text {end}",
                              "  empty",
                              "section Slide2 {[Slide2]}",
                              "  object Second|Image indent 0",
                              "    text {end}",
                          }));
  EXPECT_EQ(l.Errors, std::vector<TError>{});
  EXPECT_EQ(l.Doc->ReadString(u"slide1", u"static", u"-"), u"0");
  EXPECT_EQ(l.Doc->ReadString(u"", u"top", u"-"), u"-");  // before any section: the document's own
  EXPECT_EQ(l.Doc->FindIdent(u"TOP")->GetValue(), u"1");
  IIniObject* title = l.Doc->FindSection(u"Slide1")->GetFirstObject();
  ASSERT_NE(title, nullptr);
  EXPECT_EQ(title->ReadString(u"time", u"-"), u"0");
  IIniObject* key = title->GetFirstObject();
  ASSERT_NE(key, nullptr);
  EXPECT_EQ(key->GetName(), u"KeyPoint1");
  EXPECT_EQ(key->ReadString(u"Opacity", u"-"), u"100");
  EXPECT_EQ(title->GetNextObject(), nullptr);
  // A new ident inside the nested object takes its indent + 2 and stays before "end".
  key->WriteString(u"Angle", u"5");
  const std::string saved = Saved(*l.Doc);
  EXPECT_NE(saved.find("    Opacity=100\r\n    Angle=5\r\n  end\r\n"), std::string::npos) << saved;
}

// ---- errors ----

TEST(IniParser, MalformedLinesReportTheirKindAndPlace) {
  struct Case {
    std::string Text;
    std::vector<TError> Errors;
    std::vector<std::string> Tree;
  };
  const Case cases[] = {
      {"END", {{ieEndOutsideObject, 1, 0}}, {}},
      // A name of two words is no ident: its first word is unknown.
      {"two words=1", {{ieUnknownLine, 1, 0}}, {}},
      {"[A]\r\n  end\r\nx=1", {{ieEndOutsideObject, 3, 1}}, {"section A {[A]}", "  ident x|1 {x=1}"}},
      {"foo\n  foo bar\nx\n\tFoo ; note", {{ieUnknownLine, 1, 0}, {ieUnknownLine, 3, 1}, {ieUnknownLine, 1, 2},
                                           {ieUnknownLine, 2, 3}}, {}},
      // Reported once, with the place of the last line.
      {"object a:b\n  object c:d\n    x=1\n",
       {{ieObjectsLeftOpen, 5, 2}},
       {"object a|b indent 0", "  object c|d indent 2", "    ident x|1 {    x=1}"}},
      {"object a:b\n\n", {{ieObjectsLeftOpen, 1, 1}}, {"object a|b indent 0", "  empty"}},
      // A section header ends the object's reach, but not the stack: its "end"
      // is out of place, and the object still counts as open at the end.
      {"[A]\nobject a:b\n[B]\nend\n",
       {{ieEndOutsideObject, 1, 3}, {ieObjectsLeftOpen, 1, 3}},
       {"section A {[A]}", "  object a|b indent 0", "section B {[B]}"}},
      {"[A]\nobject a:b\n[B]\nobject c:d\nend\n",
       {{ieObjectsLeftOpen, 1, 4}},
       {"section A {[A]}", "  object a|b indent 0", "section B {[B]}", "  object c|d indent 0", "    text {end}"}},
  };
  for (const Case& c : cases) {
    TLoaded l;
    EXPECT_TRUE(l.Load(kBOM + c.Text)) << c.Text;
    EXPECT_TRUE(l.Doc->LastResult());
    EXPECT_EQ(l.Errors, c.Errors) << c.Text;
    EXPECT_EQ(Dump(*l.Doc), c.Tree) << c.Text;
  }
  // Without an error event the same text loads silently.
  auto quiet = MakeOwned<TIniFile>();
  auto s = MakeOwned<TStringStream>(std::string("END\nfoo\nobject"));
  EXPECT_TRUE(quiet->LoadFromStream(s.get()));
  EXPECT_EQ(Dump(*quiet), (std::vector<std::string>{"object | indent 0"}));
}

TEST(IniParser, EmptyTextsAndTheSavedMark) {
  for (const std::string& text : {std::string(), kBOM, std::string("\xFF\xFE"), std::string("\xFE\xFF")}) {
    TLoaded l;
    l.Doc->GetSection(u"old");  // cleared by the load
    EXPECT_TRUE(l.Load(text));
    EXPECT_EQ(Dump(*l.Doc), std::vector<std::string>{});
    EXPECT_EQ(Saved(*l.Doc), kBOM);
  }
  TLoaded one;
  EXPECT_TRUE(one.Load("\n"));
  EXPECT_EQ(Dump(*one.Doc), std::vector<std::string>{"empty"});
  EXPECT_EQ(Saved(*one.Doc), kBOM + "\r\n");
}

TEST(IniParser, ExtraObjectsOpenByTheCallbackWord) {
  TLoaded l;
  std::vector<std::u16string> asked;
  l.Doc->OnExtraObject = [&](const std::u16string& word) {
    asked.push_back(word);
    return word == u"frame";
  };
  EXPECT_TRUE(l.Load(kBOM + "FRAME F:Box\n  w=1\n  object inner\n  end\nEND\nbox\nobject o\nend\n"));
  EXPECT_EQ(Dump(*l.Doc), (std::vector<std::string>{"extra frame F|Box indent 0", "  ident w|1 {  w=1}",
                                                    "  object |inner indent 2", "    text {  end}", "  text {END}",
                                                    "object |o indent 0", "  text {end}"}));
  EXPECT_EQ(asked, (std::vector<std::u16string>{u"frame", u"box"}));  // never for "object", "end" or idents
  EXPECT_EQ(l.Errors, (std::vector<TError>{{ieUnknownLine, 1, 5}}));

  // The callback stops the parse with a code of its own.
  TLoaded stop;
  stop.Doc->OnExtraObject = [](const std::u16string& word) -> bool {
    if (word == u"bad") throw EIniParseError(42);
    return false;
  };
  EXPECT_FALSE(stop.Load(kBOM + "a=1\n  bad x\nb=2\n"));
  EXPECT_FALSE(stop.Doc->LastResult());
  EXPECT_EQ(stop.Errors, (std::vector<TError>{{42, 3, 1}}));
  EXPECT_EQ(Dump(*stop.Doc), (std::vector<std::string>{"ident a|1 {a=1}"}));

  // Any other exception reaches the caller.
  TLoaded raise;
  raise.Doc->OnExtraObject = [](const std::u16string&) -> bool { throw EConvertError("no"); };
  EXPECT_THROW(raise.Load(kBOM + "a=1\nword\n"), EConvertError);
  EXPECT_FALSE(raise.Doc->LastResult());
  EXPECT_EQ(Dump(*raise.Doc), (std::vector<std::string>{"ident a|1 {a=1}"}));
}

TEST(IniParser, DecodingErrorsPropagateAndKeepTheLinesRead) {
  // More than one 4096-unit buffer of good lines comes before the bad byte.
  std::string text = kBOM;
  for (int i = 0; i < 600; ++i) text += "k" + std::to_string(i) + "=1\r\n";
  text += "bad=\xC3\x41\r\n";
  TLoaded l;
  l.Doc->GetSection(u"old");
  EXPECT_THROW(l.Load(text), EInvalidChar);
  EXPECT_FALSE(l.Doc->LastResult());
  EXPECT_EQ(l.Doc->FindSection(u"old"), nullptr);
  ASSERT_NE(l.Doc->FindIdent(u"k0"), nullptr);
  EXPECT_EQ(l.Doc->FindIdent(u"bad"), nullptr);
}

// ---- nesting ----

std::string Nested(int levels, bool closed) {
  std::string text = kBOM + "[Deep]\r\n";
  for (int i = 0; i < levels; ++i) text += std::string(size_t(i) % 8, ' ') + "object o" + std::to_string(i) + ":T\r\n";
  if (closed)
    for (int i = levels - 1; i >= 0; --i) text += std::string(size_t(i) % 8, ' ') + "end\r\n";
  return text;
}

int32_t DepthOf(TIniIdentList* list) {
  int32_t depth = 0;
  for (TIniObject* o = list->FirstObject(); o != nullptr; o = o->FirstObject()) ++depth;
  return depth;
}

TEST(IniParser, TheDeepestAllowedDocumentLoadsSavesCopiesAndFrees) {
  const std::string text = Nested(IniMaxNesting, true);
  TLoaded l;
  ASSERT_TRUE(l.Load(text));
  EXPECT_EQ(l.Errors, std::vector<TError>{});
  EXPECT_EQ(DepthOf(l.Doc->FindSection(u"deep")), IniMaxNesting);
  EXPECT_EQ(Saved(*l.Doc), text);

  auto copy = MakeOwned<TIniFile>();
  copy->Assign(l.Doc.get());
  EXPECT_EQ(DepthOf(copy->FindSection(u"deep")), IniMaxNesting);
  EXPECT_EQ(Saved(*copy), text);
  l.Doc.reset();
  copy->Clear();
  EXPECT_EQ(copy->First(), nullptr);
}

TEST(IniParser, AnObjectPastTheNestingCapStopsTheLoad) {
  const std::string text = Nested(IniMaxNesting + 1, true) + "[After]\r\nx=1\r\n";
  TLoaded l;
  EXPECT_FALSE(l.Load(text));
  EXPECT_FALSE(l.Doc->LastResult());
  // The line of the object that would open level 257: its indent is 256 % 8 = 0.
  EXPECT_EQ(l.Errors, (std::vector<TError>{{ieNestingTooDeep, 1, IniMaxNesting + 1}}));
  EXPECT_EQ(DepthOf(l.Doc->FindSection(u"Deep")), IniMaxNesting);
  EXPECT_FALSE(l.Doc->SectionExists(u"After"));

  // A hostile file far deeper stops at the same line.
  TLoaded hostile;
  EXPECT_FALSE(hostile.Load(Nested(200000, false)));
  EXPECT_EQ(hostile.Errors, (std::vector<TError>{{ieNestingTooDeep, 1, IniMaxNesting + 1}}));

  // The cap counts the tree: objects left open before a section header do not
  // nest the objects after it.
  std::string flat = kBOM;
  for (int i = 0; i < IniMaxNesting + 10; ++i) flat += "[S" + std::to_string(i) + "]\nobject o\n";
  TLoaded wide;
  EXPECT_TRUE(wide.Load(flat));
  EXPECT_EQ(wide.Errors.size(), 1u);
  EXPECT_EQ(wide.Errors[0].Code, ieObjectsLeftOpen);
}

// ---- files ----

class IniFileTest : public ::testing::Test {
 protected:
  test::TempFolder Folder;

  TLoaded LoadFile(const std::string& name) {
    TLoaded l;
    l.Result = l.Doc->LoadFromFile(Folder.Wide(name));
    return l;
  }
};

// A project as the editor writes it, with text outside ASCII that code page 1252 holds.
const std::u16string kProject =
    u"; Caf\u00E9 show\n"
    u"[Main]\n"
    u"ZelVersion=5.6\n"
    u"opt_scr_caption = Gr\u00FC\u00DFe \u201EK\u00F6ln\u201C \u20AC5  \n"
    u"\n"
    u"[Slide1]\n"
    u"Static=0\n"
    u"object Titel:Text\n"
    u"  Text=\u00C4rger \u00FCber \u00C9t\u00E9\n"
    u"  object KeyPoint1:KeyPoint\n"
    u"    Opacity=100\n"
    u"  end\n"
    u"end\n"
    u"\n"
    u"[FileMap]\n"
    u"bild.jpg=Ordner\\Stra\u00DFe.jpg\n";

TEST_F(IniFileTest, FiveEncodingsLoadToOneTree) {
  ForcedAnsiCodePage ansi("de_DE.UTF-8");  // a locale whose ANSI code page is 1252
  ASSERT_EQ(AnsiCodePageNumber(), 1252);
  const std::u16string crlf = WithLineEnds(kProject, u"\r\n");
  Folder.Write("utf8bom.zel", kBOM + WideToUTF8(crlf));
  Folder.Write("utf16le.zel", UTF16(kProject, false));
  Folder.Write("utf16be.zel", UTF16(WithLineEnds(kProject, u"\r"), true));
  Folder.Write("cp1252.zel", CP1252(crlf));
  Folder.Write("utf8.zel", WideToUTF8(kProject));

  TLoaded reference = LoadFile("utf8bom.zel");
  ASSERT_TRUE(reference.Result);
  EXPECT_EQ(reference.Errors, std::vector<TError>{});
  const std::vector<std::string> tree = Dump(*reference.Doc);
  EXPECT_EQ(tree.size(), 16u);
  EXPECT_EQ(reference.Doc->ReadString(u"main", u"OPT_SCR_CAPTION", u""),
            u"Gr\u00FC\u00DFe \u201EK\u00F6ln\u201C \u20AC5");
  for (const char* name : {"utf16le.zel", "utf16be.zel", "cp1252.zel"}) {
    TLoaded l = LoadFile(name);
    EXPECT_TRUE(l.Result) << name;
    EXPECT_EQ(Dump(*l.Doc), tree) << name;
  }

  // Without a mark UTF-8 is read as ANSI: each byte of a sequence is a character.
  TLoaded plain = LoadFile("utf8.zel");
  EXPECT_TRUE(plain.Result);
  TLoaded expected;
  ASSERT_TRUE(expected.Load(kBOM + WideToUTF8(From1252(WideToUTF8(kProject)))));
  EXPECT_EQ(Dump(*plain.Doc), Dump(*expected.Doc));
  EXPECT_NE(Dump(*plain.Doc), tree);
  EXPECT_EQ(plain.Doc->ReadString(u"Slide1", u"Static", u""), u"0");
  EXPECT_EQ(plain.Doc->FindSection(u"Slide1")->GetFirstObject()->ReadString(u"Text", u""),
            u"\u00C3\u201Erger \u00C3\u00BCber \u00C3\u2030t\u00C3\u00A9");
}

TEST_F(IniFileTest, EveryKeptLineKindSavesByteIdentical) {
  const std::string text = kBOM +
                           "; leading comment\r\n"
                           "lead = before any section\r\n"
                           "\r\n"
                           "[ Main ] trailing words\r\n"
                           "\t; indented comment\r\n"
                           "=not an ident\r\n"
                           "[not a header\r\n"
                           "Name =  Value with blanks \t \r\n"
                           "empty=\r\n"
                           "Caf\xC3\xA9=\xF0\x9F\x98\x80 \xE2\x82\xAC\r\n"
                           "\r\n"
                           "[Slide1]\r\n"
                           "object Title : Text\r\n"
                           "  Time=0\r\n"
                           "  ; inside\r\n"
                           "  Object KeyPoint1:KeyPoint\r\n"
                           "    Opacity=100\r\n"
                           "\r\n"
                           "  END\r\n"
                           "end\r\n"
                           "[Slide1]\r\n"
                           "x=2\r\n";
  Folder.Write("project.zel", text);
  TLoaded l = LoadFile("project.zel");
  ASSERT_TRUE(l.Result);
  EXPECT_EQ(l.Errors, std::vector<TError>{});
  ASSERT_TRUE(l.Doc->SaveToFile(Folder.Wide("copy.zel")));
  EXPECT_EQ(Folder.Read("copy.zel"), text);
  // Over the file it came from.
  ASSERT_TRUE(l.Doc->SaveToFile(Folder.Wide("project.zel")));
  EXPECT_EQ(Folder.Read("project.zel"), text);
}

TEST_F(IniFileTest, OtherFilesSaveInTheWritersForm) {
  // UTF-16LE, mixed line ends, a blank-only line, lines that are dropped, and
  // no line end after the last line.
  const std::u16string text =
      u"[A]\nx=1\r  \t \n\r;c\r\nfoo\nEND\n\u00E9=\u00FC\r\nobject o\n  end";
  Folder.Write("in.ini", UTF16(text, false));
  TLoaded l = LoadFile("in.ini");
  ASSERT_TRUE(l.Result);
  EXPECT_EQ(l.Errors, (std::vector<TError>{{ieUnknownLine, 1, 4}, {ieEndOutsideObject, 1, 5}}));
  ASSERT_TRUE(l.Doc->SaveToFile(Folder.Wide("out.ini")));
  EXPECT_EQ(Folder.Read("out.ini"), kBOM + "[A]\r\nx=1\r\n\r\n;c\r\n\xC3\xA9=\xC3\xBC\r\nobject o\r\n  end\r\n");

  // Changed values rewrite only their value part.
  l.Doc->WriteString(u"a", u"X", u"2");
  l.Doc->WriteString(u"a", u"new", u"line\r\nbreak");
  ASSERT_TRUE(l.Doc->SaveToFile(Folder.Wide("out.ini")));
  EXPECT_EQ(Folder.Read("out.ini"),
            kBOM + "[A]\r\nx=2\r\n\r\n;c\r\n\xC3\xA9=\xC3\xBC\r\nnew=line  break\r\nobject o\r\n  end\r\n");
}

TEST_F(IniFileTest, FailuresOfFilesAndStreams) {
  auto doc = MakeOwned<TIniFile>();
  EXPECT_THROW(doc->LoadFromFile(Folder.Wide("missing.ini")), EFileOpenError);
  EXPECT_FALSE(doc->LastResult());
  doc->WriteString(u"S", u"a", u"1");
  EXPECT_FALSE(doc->SaveToFile(Folder.Wide("no/such/folder/x.ini")));
  EXPECT_FALSE(Folder.Exists("no"));

  // A stream that takes nothing.
  class TFullStream : public TMemoryStream {
   public:
    int32_t Write(const void*, int32_t, int32_t, int32_t) override { return 0; }
  };
  auto full = MakeOwned<TFullStream>();
  EXPECT_FALSE(doc->SaveToStream(full.get()));
  // A high surrogate before a character that is none cannot be written.
  doc->WriteString(u"S", u"b", std::u16string(u"\xD83D") + u"A");
  auto s = MakeOwned<TStringStream>();
  EXPECT_FALSE(doc->SaveToStream(s.get()));
}

// Many sections load in linear time whatever their names: a megabyte of one
// name repeated, of distinct names and of names sharing an ELF bucket, in a
// child process that the system stops after 20 s of processor time (each
// text took minutes while sections of one name were walked per ident, or
// one bucket per section).
// The number of texts that did not load as they should.
int WronglyLoadedSectionTexts() {
  int wrong = 0;
  for (const std::string& text : {test::RepeatedSectionsText(1 << 20), test::DistinctSectionsText(1 << 20),
                                  test::CollidingSectionsText(1 << 20)}) {
    auto stream = MakeOwned<TStringStream>(text);
    auto doc = MakeOwned<TIniFile>();
    // The last section of each text is found, and its ident.
    TIniSection* last = doc->LoadFromStream(stream.get()) ? dynamic_cast<TIniSection*>(doc->Last()) : nullptr;
    if (last == nullptr || doc->FindSection(last->GetName()) != last->FirstOfName() ||
        doc->ReadString(last->GetName(), u"x", u"") != u"1")
      ++wrong;
  }
  return wrong;
}

TEST(IniFileLoad, ManySectionsLoadWithinAProcessorTimeLimit) {
  GTEST_FLAG_SET(death_test_style, "fast");
  const rlimit limit{20, 20};
  EXPECT_EXIT((setrlimit(RLIMIT_CPU, &limit), _exit(WronglyLoadedSectionTexts())), ::testing::ExitedWithCode(0), "");
}

TEST(IniFileLoad, CollidingNamesShareAnElfBucketButNotTheTable) {
  std::vector<uint32_t> buckets;
  for (uint32_t i : {0u, 1u, 255u, 70000u, 4000000u})
    buckets.push_back(HashOfWideMod(test::ElfCollidingName(i), 9973));
  EXPECT_EQ(buckets, std::vector<uint32_t>(5, 0u));
  EXPECT_NE(test::ElfCollidingName(1), test::ElfCollidingName(2));
  EXPECT_NE(SeededHashOfWide(test::ElfCollidingName(1)) % 9973, SeededHashOfWide(test::ElfCollidingName(2)) % 9973);
}

}  // namespace
}  // namespace zel::base
