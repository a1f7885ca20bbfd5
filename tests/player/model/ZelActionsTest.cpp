// The action text: keywords, prefixed forms with their arguments, and texts
// that name no action.
#include <gtest/gtest.h>

#include "player/model/ZelActions.h"

namespace zel::player::model {
namespace {

// Checks how action text is taken apart, with a table whose rows pair a text with what it must
// yield. Each text goes through GetActionCode, which returns the code and fills the argument, and
// through ParseActionText, which fills a TZelActionInfo with kind, number and text. The second
// test feeds texts that name no action into outputs that already hold values, so a result left
// over from an earlier parse would show.
struct ActionCase {
  const char16_t* Text;
  // Finer than Kind: gotofirstslide is 5 and gotoslide( is 6, yet both give akGotoSlide.
  int32_t Code;
  uint8_t Kind;
  // The slide for gotoslide(: "3" gives 3 and "-2" gives -2, while a name, an empty argument or a
  // value too large for int32_t gives -1. It is 0 in the other rows.
  int32_t Number;
  const char16_t* Argument;
};

TEST(ActionText, EveryKeywordAndPrefix) {
  const ActionCase cases[] = {
      {u"exit", 1, akExit, 0, u""},
      {u"NextSlide", 2, akNextSlide, 0, u""},
      {u"prevslide", 3, akPrevSlide, 0, u""},
      {u"HELP", 4, akHelp, 0, u""},
      {u"gotofirstslide", 5, akGotoSlide, 0, u""},
      {u"pause", 7, akPause, 0, u""},
      {u"print", 11, akPrint, 0, u""},
      {u"stop", 14, akStop, 0, u""},
      {u"closedialog", 17, akCloseDialog, 0, u""},
      {u"saveslide", 18, akSaveSlide, 0, u""},
      {u"changeprinter", 19, akChangePrinter, 0, u""},
      {u"gotoslide(3)", 6, akGotoSlide, 3, u"3"},
      {u"GotoSlide(Intro)", 6, akGotoSlide, -1, u"Intro"},
      {u"gotoslide()", 6, akGotoSlide, -1, u""},
      {u"gotoslide(", 6, akGotoSlide, -1, u""},
      {u"gotoslide(-2)", 6, akGotoSlide, -2, u"-2"},
      {u"gotoslide(99999999999)", 6, akGotoSlide, -1, u"99999999999"},
      {u"openwebsite(\"http://Example.org/A\")", 8, akWebSite, 0, u"http://Example.org/A"},
      {u"openwebsite(", 8, akWebSite, 0, u""},
      {u"writeemail(\"Me@Example.org\")", 9, akEmail, 0, u"Me@Example.org"},
      {u"runapp(\"notepad.exe a.txt\")", 10, akRunApp, 0, u"notepad.exe a.txt"},
      {u"runapp()", 10, akRunApp, 0, u""},
      {u"runappandexit(\"calc\")", 12, akRunAppAndExit, 0, u"calc"},
      {u"runpresentation(\"Next.exe\")", 13, akRunPresentation, 0, u"Next.exe"},
      {u"runpresentationandreturn(\"Show.exe -slide 3\")", 15, akRunPresentationAndReturn, 0,
       u"Show.exe -slide 3"},
      {u"opendialog(\"Credits\")", 16, akOpenDialog, 0, u"Credits"},
  };
  for (const ActionCase& c : cases) {
    std::u16string argument;
    EXPECT_EQ(GetActionCode(c.Text, argument), c.Code);
    TZelActionInfo info;
    ParseActionText(c.Text, info);
    EXPECT_EQ(info.Kind, c.Kind);
    EXPECT_EQ(info.Number, c.Number);
    EXPECT_EQ(info.Text, c.Argument);
  }
}

TEST(ActionText, NoAction) {
  // Near misses: spaces are not trimmed, a keyword must be complete, and a prefix must match in
  // full up to its bracket.
  for (const char16_t* text : {u"", u" NextSlide", u"nextslide ", u"next", u"goto(3)", u"runap(\"x\")"}) {
    std::u16string argument = u"stale";
    EXPECT_EQ(GetActionCode(text, argument), 0);
    EXPECT_EQ(argument, u"");
    TZelActionInfo info;
    MakeActionInfo(akExit, 5, u"x", info);
    ParseActionText(text, info);
    EXPECT_EQ(info.Kind, akNone);
    EXPECT_EQ(info.Number, 0);
    EXPECT_EQ(info.Text, u"");
  }
}

}  // namespace
}  // namespace zel::player::model
