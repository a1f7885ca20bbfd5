/*
 * Checks the filter that turns a full project text into a small one-slide project showing its
 * start window. The filter takes the stream pointer by reference: it swaps in a new stream when it
 * applies and leaves the pointer alone otherwise, so comparing pointers tells the two outcomes
 * apart. It applies only to the exact name given to SetStartupProjectName and only if the text has
 * the sections main, dialog_startup and FileMap. Rewritten streams are parsed again with TIniFile
 * and compared by section, value and object.
 */
#include "player/source/ZelStartupFilter.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxStrings.h"
#include "base/kxUTF8.h"
#include "player/source/ProjectFixture.h"

namespace zel::player {
namespace {

using base::TIniFile;
using base::TStream;

// Mixes entries that must survive, change or vanish. With a dialog count of 3, dialog_2_ is kept
// and dialog_5_ is dropped, and dialog_02_ is dropped too because its number is not written as the
// plain 2. The original Slide1 has to give way to the startup dialog.
const std::string kProject =
    "[main]\n"
    "opt_slidescount=12\n"
    "opt_repeat=repeat\n"
    "opt_scr_full=1\n"
    "opt_startupwidth=800\n"
    "stw_caption=Welcome\n"
    "opt_customdialogscount=3\n"
    "custom_dialog1=About\n"
    "object Intro:Music\n"
    "  file=intro.mp3\n"
    "end\n"
    "object Other:Logo\n"
    "  file=logo.png\n"
    "end\n"
    "[Slide1]\n"
    "picture=first.jpg\n"
    "[dialog_startup]\n"
    "object Start:Button\n"
    "  Action=exit\n"
    "end\n"
    "[FileMap]\n"
    ";\"a.jpg\"=\"media\\a.jpg\"\n"
    "[dialog_help]\n"
    "text=help\n"
    "[dialog_5_]\n"
    "text=five\n"
    "[dialog_2_]\n"
    "text=two\n"
    "[dialog_02_]\n"
    "text=not two\n";

// Puts the UTF-8 byte order mark in front of the text. The caller owns the stream and must free
// whatever the pointer holds after the filter ran.
TStream* StreamOf(const std::string& text) { return new base::TStringStream("\xEF\xBB\xBF" + text); }

base::TOwned<TIniFile> Parse(TStream* stream) {
  auto file = base::MakeOwned<TIniFile>();
  file->LoadFromStream(stream);
  return file;
}

std::vector<std::u16string> SectionNames(TIniFile& file) {
  auto list = base::MakeOwned<base::TStringList>();
  file.ReadSections(list.get());
  std::vector<std::u16string> names;
  for (int32_t i = 0; i < list->Count(); ++i) names.push_back(list->TextAt(i));
  return names;
}

class StartupFilter : public ::testing::Test {
 protected:
  // The name is global state, so it is set before each test and emptied afterwards, which switches
  // the filter off for other tests.
  void SetUp() override { SetStartupProjectName(u"Project.zel"); }
  void TearDown() override { SetStartupProjectName(u""); }
};

TEST_F(StartupFilter, RewritesTheProjectIntoTheStartWindow) {
  TStream* stream = StreamOf(kProject);
  TStream* original = stream;
  StartupProjectFilter(u"Project.zel", stream);
  ASSERT_NE(stream, original);
  // The new stream must be rewound, or a reader that starts at the current position would miss the
  // beginning.
  EXPECT_EQ(stream->GetPosition(), 0);
  auto result = Parse(stream);
  base::TObj::Free(stream);

  // The slide1 listed here is the former dialog_startup section, moved to the place of the only
  // slide.
  EXPECT_EQ(SectionNames(*result), (std::vector<std::u16string>{u"main", u"slide1", u"FileMap", u"dialog_help",
                                                                u"dialog_2_"}));
  // Some values come from the source: the width 800 from opt_startupwidth, the caption from
  // stw_caption, and the dialog entries as they were. The height has no source entry and falls
  // back to 480. Others are forced, such as the slide count going from 12 to 1 and opt_repeat from
  // repeat to stop.
  const std::vector<std::pair<std::u16string, std::u16string>> expected = {
      {u"opt_fcp", u"0"},          {u"opt_repeat", u"stop"},      {u"opt_scr_full", u"0"},
      {u"opt_scr_fullfixedsize", u"0"}, {u"opt_scr_width", u"800"}, {u"opt_scr_height", u"480"},
      {u"opt_scr_caption", u"Welcome"}, {u"opt_hidecursor", u"0"}, {u"opt_synch_count", u"0"},
      {u"opt_synchpos1", u"1000"},  {u"opt_synch_pointscount", u"1"}, {u"opt_slidescount", u"1"},
      {u"opt_fx_enable", u"0"},     {u"opt_fx_neweffectscount", u"0"}, {u"opt_runapponexit", u"0"},
      {u"opt_runapponexitiflastslide", u"1"}, {u"opt_runapponexitfn", u""}, {u"opt_usepass", u"0"},
      {u"opt_logo", u"0"},          {u"opt_lockf1", u"1"},         {u"opt_customdialogscount", u"3"},
      {u"custom_dialog1", u"About"},
  };
  // The fallback text tells a missing entry from one that is present but empty, which matters for
  // opt_runapponexitfn.
  for (const auto& [ident, value] : expected)
    EXPECT_EQ(result->ReadString(u"main", ident, u"(missing)"), value) << base::WideToUTF8(ident);

  // The music object is gone, the other one stays.
  base::TIniSection* main = result->FindSection(u"main");
  ASSERT_NE(main->FirstObject(), nullptr);
  EXPECT_EQ(main->FirstObject()->GetValue(), u"Logo");
  EXPECT_EQ(main->NextObject(main->FirstObject()), nullptr);

  // The button comes from dialog_startup, so finding it proves that the slide holds the dialog's
  // content and not that of the old Slide1.
  EXPECT_EQ(result->FindSection(u"slide1")->FirstObject()->ReadString(u"Action", u""), u"exit");
  // Both dialog_2_ and dialog_02_ have a text entry, and this value shows which one was taken.
  EXPECT_EQ(result->ReadString(u"dialog_2_", u"text", u""), u"two");
  EXPECT_EQ(result->FindSection(u"Slide2"), nullptr);
}

TEST_F(StartupFilter, DefaultsOfTheStartWindow) {
  // The smallest text that the filter accepts: just the three required sections, with no size or
  // caption.
  TStream* stream = StreamOf("[main]\nopt_lockf1=0\n[dialog_startup]\nx=1\n[FileMap]\n");
  StartupProjectFilter(u"Project.zel", stream);
  auto result = Parse(stream);
  base::TObj::Free(stream);
  EXPECT_EQ(result->ReadString(u"main", u"opt_scr_width", u""), u"640");
  EXPECT_EQ(result->ReadString(u"main", u"opt_scr_height", u""), u"480");
  EXPECT_EQ(result->ReadString(u"main", u"opt_scr_caption", u""), u"Startup Window");
  // An explicit 0 is kept; the 1 in the previous test is only the default for a missing entry.
  EXPECT_EQ(result->ReadString(u"main", u"opt_lockf1", u""), u"0");
}

TEST_F(StartupFilter, OtherStreamsPassUnchanged) {
  struct Case {
    const char16_t* name;
    std::string text;
  };
  // The last three rows use the right name but lack one section each: first dialog_startup, then
  // main, then FileMap.
  const std::vector<Case> cases = {
      {u"project.zel", kProject},  // the name is compared exactly
      {u"Project.zel", "[main]\nx=1\n[FileMap]\n"},
      {u"Project.zel", "[dialog_startup]\nx=1\n[FileMap]\n"},
      {u"Project.zel", "[main]\nx=1\n[dialog_startup]\n"},
  };
  for (const Case& c : cases) {
    TStream* stream = StreamOf(c.text);
    TStream* original = stream;
    StartupProjectFilter(c.name, stream);
    EXPECT_EQ(stream, original);
    // A stream that is passed through must also be back at its start, even if the filter had to
    // read it to decide.
    EXPECT_EQ(stream->GetPosition(), 0);
    base::TObj::Free(stream);
  }
  // Here the set name and the passed name are equal but empty, which must not count as a match.
  SetStartupProjectName(u"");
  TStream* stream = StreamOf(kProject);
  TStream* original = stream;
  StartupProjectFilter(u"", stream);
  EXPECT_EQ(stream, original);
  base::TObj::Free(stream);
}

}  // namespace
}  // namespace zel::player
