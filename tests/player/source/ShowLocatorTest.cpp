/*
 * Checks how a show is found and opened, from a path or the command line down to the bytes of its
 * files. The SmallShow fixture writes one project, packs it as a show file and appends it to a
 * fake executable; OpenAll opens these three forms so that tests can demand equal answers from
 * them. The ShowLocator tests build damaged containers or bare projects by hand. Some tests change
 * state of the whole process, such as the captured command line, the replacement pair and the
 * current locator, and must set it back or clear it, because later tests run in the same process.
 */
#include "player/source/kxZelLoader2.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <tuple>
#include <vector>

#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxIniFile.h"
#include "base/kxIniStorage.h"
#include "base/kxUTF8.h"
#include "base/qzCommandLine.h"
#include "base/qzStringUtils.h"
#include "imaging/kxImage.h"
#include "player/source/ContainerFixture.h"
#include "player/source/ProjectFixture.h"
#include "player/source/ZelShowEntry.h"
#include "player/source/ZelStartupFilter.h"
#include "player/source/kxZelSource2.h"
#include "player/source/kxZelUnpack.h"
#include "support/ImageWriter.h"
#include "support/TempFolder.h"
#include "zelpack/ZelPacker.h"

namespace zel::player {
namespace {

using base::TOwned;
using base::WideToUTF8;

// The process's command line replaced for one test.
class CommandLineScope {
 public:
  // FSaved is filled before the body runs, so it holds the arguments from before the replacement.
  // A program name goes in front because entry zero of a C command line is the program itself:
  // {"-startup"} becomes two entries.
  explicit CommandLineScope(std::vector<std::string> arguments) : FSaved(base::CapturedArguments()) {
    arguments.insert(arguments.begin(), "zel_player_tests");
    Capture(arguments);
  }
  // Runs also when an ASSERT leaves the test early. The saved list goes back as it was captured,
  // so no program name is inserted here.
  ~CommandLineScope() {
    std::vector<std::string> saved;
    for (const auto& a : FSaved) saved.push_back(WideToUTF8(a));
    Capture(saved);
  }

 private:
  // The pointers in argv borrow from the strings in arguments and hold only while that vector
  // lives unchanged. No null pointer closes the array; its length is passed instead.
  static void Capture(const std::vector<std::string>& arguments) {
    std::vector<const char*> argv;
    for (const auto& a : arguments) argv.push_back(a.c_str());
    base::CaptureCommandLine(int(argv.size()), argv.data());
    base::CommandLineInit();
  }
  // Kept as UTF-16, while Capture takes UTF-8; hence the conversion in the destructor.
  std::vector<std::u16string> FSaved;
};

// Sizes the buffer from GetSize and then cuts it to what Read delivered: a size of 10 with 4 bytes
// read gives 4 characters, and a negative result gives an empty string. The size must fit an
// int32_t, since Read is handed it in that type.
std::string ReadAll(base::TStream* stream) {
  std::string bytes(size_t(stream->GetSize()), '\0');
  int32_t got = stream->Read(bytes.data(), int32_t(bytes.size()), int32_t(bytes.size()), 0);
  bytes.resize(size_t(std::max(got, 0)));
  return bytes;
}

// What a file of the show reads as through the accessor; "(nil)" for none.
std::string Open(TFileAccessor* accessor, const std::u16string& name) {
  // The opened stream is owned here and freed on return. A file that exists but is empty gives an
  // empty string, which keeps it apart from a missing one.
  TOwned<base::TStream> stream(accessor->OpenStream(name));
  return stream ? ReadAll(stream.get()) : "(nil)";
}

// The sides differ on purpose of the rotation test: a quarter turn shows as 2 by 4 instead of 4 by
// 2.
std::string Bmp4x2() {
  test::BmpFile bmp;
  bmp.Width = 4;
  bmp.Height = 2;
  // Four pixels of three bytes make a row of 12 bytes, and two rows make 24. BMP rows are aligned
  // to four bytes, so 12 needs no padding.
  bmp.Pixels = test::PadBmpRows(test::Bytes(4 * 3 * 2, 0x55), 12, 2, test::BmpStride(4, 24));
  const test::Bytes bytes = test::WriteBmp(bmp);
  return std::string(bytes.begin(), bytes.end());
}

// Each slide takes another path through the source: the first has an explicit id and pauses, the
// second takes its id from the picture and has its own transition and loop, the third starts an
// application. In the last two sections the lines with a semicolon are read as data, not skipped
// as comments. The numbers expected by several tests below come from this text. The byte-order
// mark can touch the bracket because "[" is no hex digit and so ends the escape.
const char kProject[] =
    "\xEF\xBB\xBF[Main]\r\n"
    "ZelVersion=5.6.1\r\n"
    "opt_exefn=C:\\Shows\\Holiday.exe\r\n"
    "opt_slidescount=3\r\n"
    "opt_synchpos1=3000\r\nopt_synchpos2=7000\r\nopt_synchpos3=10000\r\n"
    "opt_repeat=stop\r\n"
    "opt_fx_enable=1\r\nopt_fx_time=800\r\nopt_fx_eff3=4a\r\nopt_fx_rollcurving=0.25\r\n"
    "[Slide1]\r\nslideid=intro\r\nUsePersonal=1\r\nPers_EndAction=pause\r\n"
    "[Slide2]\r\npicture=C:\\Authoring\\Pictures\\beach.bmp\r\nUsePersonal=1\r\nPers_Effect=1\r\n"
    "Effect_Class=12\r\nEffect_Type=3\r\nEffectTime=500\r\nEffectMosaicDX=7\r\nPers_EndAction=loop\r\n"
    "[Slide3]\r\nUsePersonal=1\r\nPers_RunApp=1\r\nRunAppFN=notes.txt\r\n"
    "[FileMap]\r\n"
    "\"C:\\Authoring\\Pictures\\beach.bmp\"=\"pics\\beach.bmp\"\r\n"
    ";\"old=name.bmp\" = \"pics\\beach.bmp\"\r\n"
    ";\"old=name.bmp\"=\"notes.txt\"\r\n"
    // Names with blanks need the semicolon: the ini text drops such lines otherwise.
    ";\"chain a\"=\"chain b\"\r\n;\"chain b\"=\"notes.txt\"\r\n"
    "\"self\"=\"self\"\r\n;\"ring a\"=\"ring b\"\r\n;\"ring b\"=\"RING A\"\r\n"
    "[RotationState]\r\n"
    ";\"C:\\Authoring\\Pictures\\beach.bmp\"=3\r\n"
    ";\"c:\\authoring\\pictures\\beach.bmp\"=6\r\n"
    ";\"pics\\beach.bmp\"=2\r\n";

// One small show as a project folder, as a packed show file and appended to a
// copy of an executable.
class SmallShow : public ::testing::Test {
 protected:
  // The order matters: the folder must be complete before PackFolder reads it, and "player" must
  // exist before a show is appended to its copy. "player" itself stays without a show, which the
  // fallback test relies on.
  void SetUp() override {
    Temp.Write("show/Project.zel", kProject);
    Temp.Write("show/pics/beach.bmp", Beach);
    Temp.Write("show/notes.txt", "take notes");
    // The literal is split because E is a hex digit and would otherwise be read as part of the
    // \x7F escape.
    Temp.Write("player", "\x7F" "ELF" + test::NoiseBytes(20000, 7));
    zelpack::TPackOptions packed;
    packed.Method = zelpack::TPackMethod::Cipher;
    zelpack::PackFolder(Temp.Wide("show"), Temp.Wide("Holiday.VqShow"), packed);
    zelpack::TPackOptions appended;
    appended.AppendTo = Temp.Wide("player");
    appended.LongForm = true;
    // The two packed forms use different methods, Cipher above and Stored here, so the shared
    // tests run over both.
    appended.Method = zelpack::TPackMethod::Stored;
    zelpack::PackFolder(Temp.Wide("show"), Temp.Wide("Holiday"), appended);
  }

  // The three forms in the order folder, packed file, executable.
  std::vector<TOwned<TZelShowLocator>> OpenAll() {
    // A failed open still takes its place in the list as a null entry, so positions stay fixed: 0
    // is the folder, 1 the packed file, 2 the executable. The checks here do not stop the test,
    // and callers must assert before they dereference.
    std::vector<TOwned<TZelShowLocator>> all;
    all.push_back(OpenProjectFile(Temp.Wide("show/Project.zel")));
    for (const char* name : {"Holiday.VqShow", "Holiday"}) {
      std::u16string error;
      all.push_back(OpenExecutableShow(Temp.Wide(name), error));
      EXPECT_EQ(error, u"") << name;
    }
    for (const auto& locator : all) EXPECT_TRUE(locator);
    return all;
  }

  // A fresh fixture, and so a fresh folder, serves each test. Locators are locals of the test body
  // and are destroyed before this member.
  test::TempFolder Temp;
  const std::string Beach = Bmp4x2();
};

TEST_F(SmallShow, OpensTheSameWayFromAFolderAPackedFileAndAnExecutable) {
  auto all = OpenAll();
  ASSERT_EQ(all.size(), 3u);
  for (size_t form = 0; form < all.size(); ++form) {
    ASSERT_TRUE(all[form]);
    TZelShowLocator& locator = *all[form];
    ASSERT_NE(locator.Project(), nullptr) << form;
    EXPECT_EQ(locator.Version(), u"5.6.1");
    // The source still belongs to the locator; this pointer is good only as long as the entry in
    // all lives.
    TZelSource* source = locator.GetSource();
    EXPECT_EQ(source->SlideCount, 3);
    EXPECT_EQ(source->RepeatMode, rmStop);
    EXPECT_TRUE(source->EffectsEnabled);
    EXPECT_EQ(source->DefaultEffectTime, 800);
    EXPECT_FLOAT_EQ(source->DefaultEffectParams.RollCurving, 0.25f);

    // start, end, incoming, next, end plus next, id
    const std::vector<TSlideInfo> expected = {
        {0, 3000, 800, 500, 3500, u"intro"},
        {3000, 7000, 500, 800, 7800, u"beach"},
        {7000, 10000, 800, 0, 10000, u""},
    };
    // The 500 of the second slide appears twice, as its own incoming time and as the next time of
    // the first slide, whose last column is therefore 3000 + 500 = 3500. The last slide has
    // nothing after it because opt_repeat is stop, so its next time is 0. Its id is empty since it
    // has neither slideid nor picture.
    ASSERT_EQ(source->Timings.size(), expected.size());
    for (size_t i = 0; i < expected.size(); ++i) {
      const TSlideInfo& info = source->Timings[i];
      EXPECT_EQ(info.Start, expected[i].Start) << form << "/" << i;
      EXPECT_EQ(info.End, expected[i].End) << form << "/" << i;
      EXPECT_EQ(info.IncomingDuration, expected[i].IncomingDuration) << form << "/" << i;
      EXPECT_EQ(info.NextDuration, expected[i].NextDuration) << form << "/" << i;
      EXPECT_EQ(info.EndPlusNext, expected[i].EndPlusNext) << form << "/" << i;
      EXPECT_EQ(info.SlideId, expected[i].SlideId) << form << "/" << i;
    }

    // Starts at -1 so that the 0 expected for the pausing slide must have been written by the
    // call.
    double loop = -1;
    EXPECT_TRUE(source->GetEndAction(0, loop));
    EXPECT_EQ(loop, 0);
    EXPECT_TRUE(source->GetEndAction(1, loop));
    // The loop length is the slide's 4000 less its own incoming transition of 500, that is 3500.
    EXPECT_EQ(loop, 7000 - 3000 - 500);
    EXPECT_FALSE(source->GetEndAction(2, loop));
    std::u16string app;
    EXPECT_TRUE(source->GetRunApp(2, app));
    EXPECT_EQ(app, u"notes.txt");
    EXPECT_FALSE(source->GetRunApp(0, app));
  }

  // The per-slide transitions: every form makes the same choices, seeds aside.
  for (int32_t index = 0; index < 7; ++index) {
    // Seven indexes over three slides run into the third round, so the wrap to the first slide is
    // compared as well.
    std::vector<std::tuple<int32_t, uint32_t, double>> choices;
    std::vector<TEffectParams> params;
    for (auto& locator : all) {
      int32_t effectClass;
      double duration;
      TEffectParams p;
      uint32_t variant;
      locator->GetSource()->GetSlideEffect(index, effectClass, duration, p, variant);
      choices.emplace_back(effectClass, variant, duration);
      // The parameters are compared as a whole below, and a seed drawn separately by each source
      // would make them differ.
      p.Seed = 0;
      params.push_back(p);
    }
    // The show's group has two variants that take turns, so the forms agree only while each source
    // has answered the same number of calls. A call added for one form alone would break this.
    for (size_t form = 1; form < all.size(); ++form) {
      EXPECT_EQ(choices[form], choices[0]) << index;
      EXPECT_EQ(params[form], params[0]) << index;
    }
    // Indexes 1 and 4 are the second slide with its personal class 12, variant 3 and time 500. The
    // others use the show's choice: opt_fx_eff3 is the only group, and its class is one less than
    // its number.
    if (index % 3 == 1) {
      EXPECT_EQ(choices[0], std::make_tuple(12, 3u, 500.0));
      EXPECT_EQ(params[0].MosaicDX, 7);
    } else {
      EXPECT_EQ(std::get<0>(choices[0]), 2);
      EXPECT_EQ(std::get<2>(choices[0]), 800);
    }
  }
}

TEST_F(SmallShow, FilesOpenThroughTheFileMapInEveryForm) {
  auto all = OpenAll();
  for (size_t form = 0; form < all.size(); ++form) {
    ASSERT_TRUE(all[form]);
    TFileAccessor* accessor = all[form]->Accessor();
    // The three requests reach the same file: by its own name, through the map, and through the
    // map with other letter case.
    EXPECT_EQ(Open(accessor, u"pics\\beach.bmp"), Beach) << form;
    EXPECT_EQ(Open(accessor, u"C:\\Authoring\\Pictures\\beach.bmp"), Beach) << form;
    EXPECT_EQ(Open(accessor, u"c:\\authoring\\PICTURES\\beach.bmp"), Beach) << form;
    // The equals sign inside the quotes belongs to the name; the first line wins.
    EXPECT_EQ(Open(accessor, u"old=name.bmp"), Beach) << form;
    EXPECT_EQ(Open(accessor, u"notes.txt"), "take notes") << form;
    // Two steps: "chain a" leads to "chain b", which leads to notes.txt.
    EXPECT_EQ(Open(accessor, u"chain a"), "take notes") << form;
    EXPECT_EQ(Open(accessor, u"chain b"), "take notes") << form;
    // Chains that come back to a name already followed end as missing files.
    EXPECT_EQ(Open(accessor, u"self"), "(nil)") << form;
    // "ring b" leads to "RING A", which must count as the "ring a" already followed. Comparing
    // names by exact case would miss the return.
    EXPECT_EQ(Open(accessor, u"ring a"), "(nil)") << form;
    EXPECT_EQ(Open(accessor, u"ring b"), "(nil)") << form;
    EXPECT_EQ(Open(accessor, u"pics\\missing.bmp"), "(nil)") << form;

    // The last rotation line of a path counts: code 6 turns by a quarter and
    // swaps the sides; code 2 is no rotation.
    auto* mapped = dynamic_cast<TMappedFileSource*>(accessor->Source());
    ASSERT_NE(mapped, nullptr);
    EXPECT_EQ(mapped->RotationCode(u"C:\\Authoring\\Pictures\\beach.bmp"), 6);
    EXPECT_EQ(mapped->RotationCode(u"pics\\beach.bmp"), 0);
    // Rotation belongs to the requested name, not to the file behind it: the same picture is
    // turned under its authoring path and stays 4 by 2 under its mapped name.
    TOwned<imaging::TImage> rotated = accessor->LoadImage(u"C:\\Authoring\\Pictures\\beach.bmp");
    ASSERT_TRUE(rotated) << form;
    EXPECT_EQ(rotated->Params().Width, 2) << form;
    EXPECT_EQ(rotated->Params().Height, 4) << form;
    TOwned<imaging::TImage> plain = accessor->LoadImage(u"pics\\beach.bmp");
    ASSERT_TRUE(plain);
    EXPECT_EQ(plain->Params().Width, 4);
  }
  // The packed forms never fall back to the disk.
  EXPECT_EQ(Open(all[1]->Accessor(), Temp.Wide("show/notes.txt")), "(nil)");
  // The folder form does open an absolute path on disk.
  EXPECT_EQ(Open(all[0]->Accessor(), Temp.Wide("show/notes.txt")), "take notes");
}

TEST_F(SmallShow, BaseFoldersOfTheForms) {
  auto all = OpenAll();
  ASSERT_TRUE(all[0] && all[1] && all[2]);
  // The trailing separator is part of the value: C:\Shows\Holiday.exe is cut after its last
  // backslash.
  EXPECT_EQ(all[0]->Accessor()->BaseFolder, u"C:\\Shows\\");  // the project's opt_exefn
  // The packed file holds the same opt_exefn, yet its base is the folder in which it lies.
  EXPECT_EQ(all[1]->Accessor()->BaseFolder, Temp.Wide("") + u"/");
  EXPECT_EQ(all[2]->ProjectName(), kContainerProjectName);
}

TEST_F(SmallShow, ReplacementPairOpensTheProjectForItsExecutable) {
  // The pair is given in upper case and the path opened in its real case, so the match has to
  // ignore case.
  SetReplacementPair(base::UpperCaseW(Temp.Wide("Holiday")), Temp.Wide("show/Project.zel"));
  std::u16string error;
  auto locator = OpenExecutableShow(Temp.Wide("Holiday"), error);
  // Cleared before the assertion, because a failing ASSERT returns at once and would leave the
  // pair set for later tests.
  SetReplacementPair(u"", u"");
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->ProjectName(), Temp.Wide("show/Project.zel"));
  // "Holiday" carries a show of its own, so a source that is not a packed one proves that the
  // project folder was opened instead.
  EXPECT_EQ(dynamic_cast<TPackedFileSource*>(locator->Accessor()->Source()), nullptr);
}

TEST_F(SmallShow, StartWindowChildRewritesOnlyShowsWithAStartWindow) {
  CommandLineScope args({"-startup"});
  // HasRawParam compares letter case exactly.
  EXPECT_TRUE(HasRawParam(u"-startup"));
  EXPECT_FALSE(HasRawParam(u"-Startup"));
  // This project has no [dialog_startup]: it plays unchanged.
  std::u16string error;
  auto locator = OpenExecutableShow(Temp.Wide("Holiday.VqShow"), error);
  ASSERT_TRUE(locator);
  // With -startup on the command line the open installs the filter on the accessor and records the
  // project's name.
  EXPECT_EQ(locator->Accessor()->OpenFilter, &StartupProjectFilter);
  EXPECT_EQ(StartupProjectName(), kContainerProjectName);
  EXPECT_EQ(locator->GetSource()->SlideCount, 3);

  // The section [dialog_startup] sets off the rewriting. Four slides with a first end of 500
  // become one slide of length 1000, so neither number checked below can come from this text.
  Temp.Write("start/Project.zel", "[main]\nopt_slidescount=4\nopt_synchpos1=500\n[dialog_startup]\nx=1\n[FileMap]\n");
  auto start = OpenProjectFile(Temp.Wide("start/Project.zel"));
  ASSERT_TRUE(start);
  EXPECT_EQ(start->GetSource()->SlideCount, 1);
  EXPECT_EQ(start->GetSource()->ShowLength, 1000);
  // The recorded name outlives the locators and is cleared for the tests that follow.
  SetStartupProjectName(u"");
}

TEST_F(SmallShow, WithoutStartupTheFilterStaysOff) {
  std::u16string error;
  // Opens the same file as the test above, but under the arguments with which the test program was
  // started.
  auto locator = OpenExecutableShow(Temp.Wide("Holiday.VqShow"), error);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->Accessor()->OpenFilter, nullptr);
}

// ---- damaged and missing shows ----

TEST(ShowLocator, ContainerFaultsBecomeTheirMessages) {
  test::TempFolder temp;
  // A structure block that does not inflate.
  test::RawContainer garbage;
  garbage.Prefix = "exe";
  garbage.RawStructure = test::NoiseBytes(200, 5);
  temp.Write("garbage", garbage.Bytes());
  // A project entry that does not inflate.
  test::RawContainer badProject;
  badProject.Payload = test::NoiseBytes(64, 9);
  // The size equals the 64 payload bytes, so the entry lies within the file and the fault is left
  // to the inflating.
  badProject.Structure = "[Project.zel]\n_ps=0\n_sz=64\n_pm=1\n";
  temp.Write("badproject", badProject.Bytes());
  // A project entry past the end of the file.
  test::RawContainer shortProject;
  shortProject.Payload = "x";
  shortProject.Structure = "[Project.zel]\n_ps=0\n_sz=900000\n_pm=0\n";
  temp.Write("shortproject", shortProject.Bytes());
  // A container without a project.
  test::RawContainer noProject;
  // This container is intact: its one entry covers the four bytes of the payload. Only the project
  // is lacking, hence another message than for damage.
  noProject.Payload = "data";
  noProject.Structure = "[media\\a.jpg]\n_ps=0\n_sz=4\n";
  temp.Write("noproject", noProject.Bytes());
  // A moved container that does not allow it.
  test::RawContainer moved;
  moved.Payload = "data";
  moved.Structure = "[$protection$]\nstrucpos=1\nallowmodify=0\n";
  temp.Write("moved", moved.Bytes());
  temp.Write("plain", "\x7F" "ELF no show here");
  // A project entry that inflates to 128 MB of zero bytes, within the ratio
  // its deflated size allows but no text of options and objects.
  test::RawContainer hugeProject;
  hugeProject.Payload = test::RawDeflateZeros(size_t{128} << 20);
  // _sz counts the deflated bytes, so it is taken from the payload and not from the 134,217,728
  // bytes that come out.
  hugeProject.Structure = "[Project.zel]\n_ps=0\n_sz=" + std::to_string(hugeProject.Payload.size()) + "\n_pm=1\n";
  temp.Write("hugeproject", hugeProject.Bytes());

  struct Case {
    const char* file;
    std::u16string error;
  };
  // "plain" expects an empty error: a file without a container is no fault, which lets a caller
  // tell "no show here" from "a damaged show".
  const std::vector<Case> cases = {
      {"garbage", kErrShowDamaged},      {"badproject", kErrShowDamaged}, {"shortproject", kErrShowDamaged},
      {"noproject", kErrExecutableOpen}, {"moved", kErrShowModified},     {"missing", kErrShowNotFound},
      {"plain", u""},                    {"hugeproject", kErrShowDamaged},
  };
  for (const Case& c : cases) {
    // The start value proves that the call writes error. Without it, the empty text expected for
    // "plain" would pass even if nothing had been assigned.
    std::u16string error = u"(unset)";
    EXPECT_FALSE(OpenExecutableShow(temp.Wide(c.file), error)) << c.file;
    EXPECT_EQ(error, c.error) << c.file;
  }
  std::u16string error;
  EXPECT_FALSE(CreatePackedAccessor(temp.Wide("garbage"), error));
  EXPECT_EQ(error, kErrShowDamaged);
}

TEST(ShowLocator, ProjectFilesThatDoNotOpen) {
  test::TempFolder temp;
  EXPECT_FALSE(OpenProjectFile(temp.Wide("none.zel")));
  // Writing a file below folder.zel makes folder.zel a directory, so the path exists but cannot be
  // read as a project.
  temp.Write("folder.zel/x", "");
  EXPECT_FALSE(OpenProjectFile(temp.Wide("folder.zel")));
}

TEST(ShowLocator, LocatorWithoutProjectAndTheCurrentShow) {
  test::TempFolder temp;
  temp.Write("show/Project.zel", "[Main]\nopt_slidescount=1\nopt_synchpos1=100\n[Slide1]\n");
  // The accessor is handed over with release and the flag true, so the locator has to free it. A
  // project that is absent leaves Project() null and does not throw, whereas a null accessor does.
  TOwned<TFileAccessor> accessor = CreateFolderAccessor(temp.Wide("show"));
  auto empty = base::MakeOwned<TZelShowLocator>(accessor.release(), u"absent.zel", true);
  EXPECT_EQ(empty->Project(), nullptr);
  EXPECT_THROW(base::MakeOwned<TZelShowLocator>(nullptr, u"x", false), base::EAbort);

  auto first = OpenProjectFile(temp.Wide("show/Project.zel"));
  ASSERT_TRUE(first);
  TZelShowLocator* raw = first.get();
  // first is empty after the move; raw stays only to compare the address.
  SetCurrentShowLocator(std::move(first));
  EXPECT_EQ(CurrentShowLocator(), raw);
  // Setting a second locator replaces the first and does not stack on it: after two calls a single
  // PopShowLocator leaves none.
  SetCurrentShowLocator(OpenProjectFile(temp.Wide("show/Project.zel")));
  EXPECT_NE(CurrentShowLocator(), nullptr);
  PopShowLocator();
  EXPECT_EQ(CurrentShowLocator(), nullptr);
}

TEST(ShowLocator, RelativeMediaOfAProjectAreFoundBesideIt) {
  test::TempFolder temp;
  temp.Write("show/Project.zel", "[Main]\nopt_slidescount=1\nopt_synchpos1=100\n");
  temp.Write("show/media/a.txt", "beside");
  // Has the same file name as the one beside the project but other content, so the text read tells
  // which file was opened.
  temp.Write("elsewhere/a.txt", "absolute");
  auto locator = OpenProjectFile(temp.Wide("show/Project.zel"));
  ASSERT_TRUE(locator);
  EXPECT_EQ(Open(locator->Accessor(), u"media\\a.txt"), "beside");
  // Slashes and letter case of the request need not match the names on disk.
  EXPECT_EQ(Open(locator->Accessor(), u"media/A.TXT"), "beside");
  EXPECT_EQ(Open(locator->Accessor(), temp.Wide("elsewhere/a.txt")), "absolute");
  // A path with a drive is not shortened to its relative tail, although media\a.txt does exist
  // beside the project.
  EXPECT_EQ(Open(locator->Accessor(), u"C:\\media\\a.txt"), "(nil)");
}

TEST(ShowLocator, FileMapAndRotationLinesThatDoNotParseAreSkipped) {
  auto project = test::ParseProject(
      "[FileMap]\n"
      "novalue=\n"
      "\"quoted = inside\"\n"
      "=\"nothing requested\"\n"
      ";plain name  =  mapped name  \n"
      "\"\"=\"x\"\n"
      "[RotationState]\n"
      ";\"a.jpg\"=8\n"
      ";\"b.jpg\"= 6\n"
      "; \"c.jpg\"=6\n"
      ";\"d.jpg\"=6x\n"
      ";\"\"=6\n"
      ";\"e.jpg\"=1\n"
      "\"f.jpg\"=6\n");
  auto source = base::MakeRef<TMappedFileSource>();
  source->LoadFileMap(project->FindSection(u"FileMap"));
  source->LoadRotationState(project->FindSection(u"RotationState"));
  std::u16string resolved;
  // The unquoted line is trimmed on both sides of the equals sign and found without regard to
  // case.
  EXPECT_TRUE(source->ResolveMappedName(u"PLAIN NAME", resolved));
  EXPECT_EQ(resolved, u"mapped name");
  // A name without a mapping still resolves, to itself. These are the names that the broken lines
  // would have introduced.
  for (const char16_t* name : {u"novalue", u"quoted = inside", u"", u"x"}) {
    EXPECT_TRUE(source->ResolveMappedName(name, resolved));
    EXPECT_EQ(resolved, name);
  }
  // Only a.jpg and e.jpg have well-formed lines. The others each break one rule: a blank after the
  // equals sign, a blank after the semicolon, a letter after the digit, or no semicolon at all.
  // They report 0, as if the line were not there.
  EXPECT_EQ(source->RotationCode(u"A.JPG"), 8);
  EXPECT_EQ(source->RotationCode(u"b.jpg"), 0);
  EXPECT_EQ(source->RotationCode(u"c.jpg"), 0);
  EXPECT_EQ(source->RotationCode(u"d.jpg"), 0);
  EXPECT_EQ(source->RotationCode(u"e.jpg"), 1);
  EXPECT_EQ(source->RotationCode(u"f.jpg"), 0);

  imaging::TImageParams params;
  params.Name = u"a.jpg";
  params.Width = 10;
  params.Height = 4;
  ASSERT_NE(source->ImageTransform, nullptr);
  // The hook returns a transform and also swaps the sides in params, 10 by 4 becoming 4 by 10. For
  // code 1 it returns null, since nothing has to be turned.
  EXPECT_NE(source->ImageTransform(source->ImageTransformData, params), nullptr);
  EXPECT_EQ(params.Width, 4);
  EXPECT_EQ(params.Height, 10);
  params.Name = u"e.jpg";
  EXPECT_EQ(source->ImageTransform(source->ImageTransformData, params), nullptr);

  // Without a rotation line no hook is installed.
  auto plain = base::MakeRef<TMappedFileSource>();
  // A null section is accepted and counts as one without lines.
  plain->LoadRotationState(nullptr);
  EXPECT_EQ(plain->ImageTransform, nullptr);
}

// ---- the entry points of the main form ----

TEST_F(SmallShow, ExecutableShowFallsBackToTheVqShowOfTheSameName) {
  // "player" carries no show; "player.VqShow" beside it does.
  std::filesystem::copy_file(Temp.Sys("Holiday.VqShow"), Temp.Sys("player.VqShow"));
  std::u16string message;
  auto locator = LocateShow(Temp.Wide("player"), true, message);
  ASSERT_TRUE(locator) << WideToUTF8(message);
  EXPECT_EQ(message, u"");
  EXPECT_EQ(locator->GetSource()->SlideCount, 3);

  // Both missing: the reason and both names.
  auto none = LocateShow(Temp.Wide("nothing.exe"), true, message);
  EXPECT_FALSE(none);
  // The second name is the first with its extension replaced, and a lone carriage return separates
  // the reason from the names.
  EXPECT_EQ(message, std::u16string(kErrShowNotFound) + u"\r\"" + Temp.Wide("nothing.exe") + u"\" or \"" +
                         Temp.Wide("nothing.VqShow") + u"\"");

  // A damaged executable is named for its own reason.
  test::RawContainer garbage;
  garbage.RawStructure = test::NoiseBytes(100, 3);
  Temp.Write("damaged.exe", garbage.Bytes());
  EXPECT_FALSE(LocateShow(Temp.Wide("damaged.exe"), true, message));
  // The reason is the text before the first carriage return. No damaged.VqShow exists either, so
  // the damage takes precedence over the file that was not found.
  EXPECT_EQ(message.substr(0, message.find(u'\r')), kErrShowDamaged);

  // Neither file holds a show and neither says why.
  Temp.Write("blank.exe", "nothing");
  Temp.Write("blank.VqShow", "nothing either");
  // Both files exist and neither yields a reason, so the general message has to stand in.
  EXPECT_FALSE(LocateShow(Temp.Wide("blank.exe"), true, message));
  EXPECT_EQ(message.substr(0, message.find(u'\r')), kErrCantLoadShow);
}

TEST_F(SmallShow, BundlePathsReadTheirSlideshowDat) {
  std::filesystem::create_directories(Temp.Sys("Holiday.app/Contents/Resources"));
  std::filesystem::copy_file(Temp.Sys("Holiday.VqShow"), Temp.Sys("Holiday.app/Contents/Resources/slideshow.dat"));
  const std::u16string bundle = Temp.Wide("Holiday.app");
  EXPECT_EQ(FindBundleShowFile(bundle), Temp.Wide("Holiday.app/Contents/Resources/slideshow.dat"));
  std::u16string message;
  auto locator = LocateShow(bundle, true, message);
  ASSERT_TRUE(locator) << WideToUTF8(message);
  EXPECT_EQ(locator->GetSource()->SlideCount, 3);

  // Only the exact extension is a bundle; without the file the path stays.
  std::filesystem::create_directories(Temp.Sys("Other.APP/Contents/Resources"));
  // The file is really there, so only the upper-case extension can be why the path stays
  // unchanged.
  std::filesystem::copy_file(Temp.Sys("Holiday.VqShow"), Temp.Sys("Other.APP/Contents/Resources/slideshow.dat"));
  EXPECT_EQ(FindBundleShowFile(Temp.Wide("Other.APP")), Temp.Wide("Other.APP"));
  EXPECT_EQ(FindBundleShowFile(Temp.Wide("Empty.app")), Temp.Wide("Empty.app"));
  EXPECT_EQ(FindBundleShowFile(Temp.Wide("Holiday.exe")), Temp.Wide("Holiday.exe"));
  // The executable of the replacement pair is never mapped.
  SetReplacementPair(bundle, Temp.Wide("show/Project.zel"));
  // The same path was mapped at the start of this test; the pair alone makes the difference.
  EXPECT_EQ(FindBundleShowFile(bundle), bundle);
  SetReplacementPair(u"", u"");
}

TEST_F(SmallShow, ProjectModeAndItsMessages) {
  std::u16string message;
  auto locator = LocateShow(Temp.Wide("show/Project.zel"), false, message);
  ASSERT_TRUE(locator);
  EXPECT_EQ(locator->GetSource()->Timings[1].SlideId, u"beach");

  EXPECT_FALSE(LocateShow(Temp.Wide("show/none.zel"), false, message));
  // The backtick belongs to the program's message and is compared literally.
  EXPECT_EQ(message, u"Can`t Load .zel File\r\"" + Temp.Wide("show/none.zel") + u"\"");

  // A show the source refuses says why.
  Temp.Write("empty/Project.zel", "[Main]\nopt_slidescount=0\n");
  EXPECT_FALSE(LocateShow(Temp.Wide("empty/Project.zel"), false, message));
  EXPECT_EQ(message, u"No Slides in Presentation");
  Temp.Write("zero/Project.zel", "[Main]\nopt_slidescount=2\n[Slide1]\n[Slide2]\n");
  // Two slides without end times add up to a length of zero.
  EXPECT_FALSE(LocateShow(Temp.Wide("zero/Project.zel"), false, message));
  EXPECT_NE(message.find(u"Zero Show Length"), std::u16string::npos);
}

TEST(ShowEntry, ShowPathFromTheCommandLine) {
  struct Case {
    std::vector<std::string> arguments;
    std::u16string expected;  // relative to the program's folder unless absolute
    bool projectMode;
  };
  // -filename wins over -exename and turns project mode on; option names ignore case; and -exename
  // without a value falls back to the program's own path.
  const std::vector<Case> cases = {
      {{}, base::ExePath, false},
      {{"-exename", "shows/a.exe"}, base::ExeFolder + u"shows/a.exe", false},
      {{"-filename", "/abs/p.zel", "-exename", "x.exe"}, u"/abs/p.zel", true},
      {{"-FileName", "p.zel"}, base::ExeFolder + u"p.zel", true},
      {{"-exename"}, base::ExePath, false},
  };
  for (const Case& c : cases) {
    CommandLineScope args(c.arguments);
    // Starts as the opposite of the expected value, so the call must set it in both modes.
    bool projectMode = !c.projectMode;
    EXPECT_EQ(ShowPathFromCommandLine(projectMode), c.expected);
    EXPECT_EQ(projectMode, c.projectMode);
  }
}

}  // namespace
}  // namespace zel::player
