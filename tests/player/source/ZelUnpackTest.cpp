/*
 * Checks the reading of packed shows against two kinds of container: those packed from a test
 * folder, and those assembled by hand from a payload and a structure text, which can be damaged at
 * will. A test puts a container on disk, opens it with TZelUnpack, looks names up with FindEntry
 * and passes the window it gets, with a fresh container handle, to OpenEntryStream. Several then
 * run the zelpack program on the same file and check its exit status and output. The last tests
 * turn to the packer: what it refuses, and which project file it picks.
 */
#include "player/source/kxZelUnpack.h"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <filesystem>
#include <thread>

#include <fcntl.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include "base/kxUTF8.h"
#include "imaging/qzZlibUnpack.h"
#include "player/source/ContainerFixture.h"

namespace zel::player {
namespace {

using base::MakeOwned;
using base::TOwned;
using test::RawContainer;
using test::ShowFolder;

// Drains the stream into a string so that entries can be compared with ==. The stream stays with
// the caller, which has to release it.
std::string ReadAll(base::TStream* s) {
  auto out = MakeOwned<base::TStringStream>();
  out->LoadFromStream(s);
  return out->GetText();
}

// The bytes of one entry, read as the packed file source reads it: its own
// handle on the container, owned by the entry stream.
std::string EntryBytes(const TZelUnpack& unpack, const std::u16string& name) {
  int64_t position = 0, size = 0;
  uint8_t method = 0;
  // A failed lookup gives a marker text instead of a test failure, so the comparison in the caller
  // fails and prints it. This also keeps gtest macros out of a helper that runs on several
  // threads.
  if (!unpack.FindEntry(name, position, size, method)) return "<not found>";
  TOwned<base::TStream> entry(
      OpenEntryStream(unpack.OpenContainerFile(), method, true, unpack.KeyText(), size, position));
  return ReadAll(entry.get());
}

// Runs zelpack; gives its exit status and what it printed.
int RunZelpack(const std::string& args, std::string& output) {
  // The command goes through the shell, so paths in args must come from Quoted. Joining stderr to
  // stdout lets the tests compare error messages as well as listings.
  const std::string command = std::string(ZEL_ZELPACK) + " " + args + " 2>&1";
  FILE* pipe = ::popen(command.c_str(), "r");
  if (pipe == nullptr) return -1;
  output.clear();
  char buffer[4096];
  size_t n;
  while ((n = std::fread(buffer, 1, sizeof buffer, pipe)) > 0) output.append(buffer, n);
  // pclose gives a wait status, not an exit code. A program ended by a signal yields -1, which no
  // test takes for success.
  const int status = ::pclose(pipe);
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

// Single quotes make the shell pass spaces, backslashes and $ through unchanged. The path itself
// must not hold a single quote, which would end the quoting early.
std::string Quoted(const std::u16string& path) { return "'" + base::WideToUTF8(path) + "'"; }

// ---- packed by zelpack, read back ----

struct PackCase {
  // The enum's number does double duty: it picks the name in CaseName and is the method byte
  // expected from FindEntry.
  zelpack::TPackMethod Method;
  bool LongForm;
  // True packs the container behind the show's player.exe; false writes it as a file of its own.
  bool Appended;
};

// The name labels the trace and is also the output file's name, for example cipher-long-appended.
// The array is indexed by the enum's number, so its order has to follow TPackMethod.
std::string CaseName(const PackCase& c) {
  static const char* const methods[] = {"stored", "deflate", "cipher"};
  return std::string(methods[static_cast<int>(c.Method)]) + (c.LongForm ? "-long" : "-short") +
         (c.Appended ? "-appended" : "-alone");
}

// Three methods, two forms and two placements make 12 containers. For each, the bytes are read
// back twice, through the classes here and through the zelpack program, and compared with the
// files that went in.
TEST(ZelUnpack, EveryMethodAndFormReadsBackByteIdentical) {
  ShowFolder show;
  std::vector<PackCase> cases;
  for (auto method : {zelpack::TPackMethod::Stored, zelpack::TPackMethod::Deflate, zelpack::TPackMethod::Cipher})
    for (bool longForm : {false, true})
      for (bool appended : {false, true}) cases.push_back({method, longForm, appended});

  for (const PackCase& c : cases) {
    SCOPED_TRACE(CaseName(c));
    zelpack::TPackOptions options;
    options.Method = c.Method;
    options.LongForm = c.LongForm;
    if (c.Appended) options.AppendTo = show.Exe();
    const std::string out = CaseName(c) + ".bin";
    const auto entries = show.Pack(out, options);
    ASSERT_EQ(entries.size(), show.Files.size());

    auto unpack = MakeOwned<TZelUnpack>(show.Out(out));
    // A fatal check, because the lookups below mean nothing on a container that did not open.
    ASSERT_TRUE(unpack->IsOpen()) << base::WideToUTF8(unpack->ErrorText());
    EXPECT_EQ(unpack->Version(), u"5.6.1");
    // Zero for the appended case too: the executable was in front when the container was written,
    // so nothing has moved since.
    EXPECT_EQ(unpack->PositionShift(), 0);
    for (const test::ShowFile& f : show.Files) {
      int64_t position = 0, size = 0;
      uint8_t method = 0;
      ASSERT_TRUE(unpack->FindEntry(f.Name, position, size, method)) << f.Path;
      // The project file is deflated whichever method the options ask for; the other files carry
      // the chosen method.
      EXPECT_EQ(method, f.Name == u"Project.zel" ? kMethodDeflate : static_cast<uint8_t>(c.Method)) << f.Path;
      // Positions are absolute: an appended show's entries lie past the executable.
      if (c.Appended) {
        // The executable is 30004 bytes long, so it fills offsets 0 to 30003 and the first place
        // an entry can start is 30004.
        EXPECT_GE(position, 30004) << f.Path;
      }
      EXPECT_EQ(EntryBytes(*unpack, f.Name), f.Bytes) << f.Path;
    }
    // The executable in front stays as it was.
    if (c.Appended) {
      EXPECT_EQ(show.Temp.Read(out).substr(0, 30004), show.Temp.Read("player.exe"));
    }

    // The command line lists every entry and extracts the same bytes.
    std::string listing;
    ASSERT_EQ(RunZelpack("list " + Quoted(show.Out(out)), listing), 0) << listing;
    EXPECT_NE(listing.find("version: 5.6.1\n"), std::string::npos) << listing;
    // The section with the container's own settings sits in the same structure text as the
    // entries, but must not be listed as one.
    EXPECT_EQ(listing.find("$protection$"), std::string::npos) << listing;
    for (const test::ShowFile& f : show.Files) {
      const std::string name = base::WideToUTF8(EntrySectionName(f.Name));
      // The tab in front and the line end behind pin down the whole name, so a longer name that
      // merely contains this one does not count.
      EXPECT_NE(listing.find("\t" + name + "\n"), std::string::npos) << name << "\n" << listing;
      std::string text;
      // The same target serves all the files, so extracting must replace what the previous round
      // left there.
      const std::u16string target = show.Out("extracted");
      ASSERT_EQ(RunZelpack("extract " + Quoted(show.Out(out)) + " " + Quoted(f.Name) + " " + Quoted(target), text), 0)
          << text;
      EXPECT_EQ(show.Temp.Read("extracted"), f.Bytes) << f.Path;
    }
  }
}

// The packer's own record of its entries is the yardstick: a listing line is position, size,
// method name and section name with tabs between them.
TEST(ZelUnpack, ListingShowsPositionSizeAndMethod) {
  ShowFolder show;
  zelpack::TPackOptions options;
  options.Method = zelpack::TPackMethod::Cipher;
  const auto entries = show.Pack("c.bin", options);
  std::string listing;
  ASSERT_EQ(RunZelpack("list " + Quoted(show.Out("c.bin")), listing), 0);
  for (const zelpack::TPackedEntry& e : entries) {
    // Two method names are enough here, since with the cipher method chosen the project file is
    // still deflated and the rest are enciphered.
    const std::string line = std::to_string(e.Position) + "\t" + std::to_string(e.Size) + "\t" +
                             (e.Method == kMethodDeflate ? "deflate" : "cipher") + "\t" +
                             base::WideToUTF8(EntrySectionName(e.Name)) + "\n";
    EXPECT_NE(listing.find(line), std::string::npos) << line << listing;
  }
}

// Moving a container makes its recorded block position disagree with the real one. With
// AllowModify 1 the difference becomes a shift added to the entry positions; with 0 the file is
// refused.
TEST(ZelUnpack, MovedLongFormOpensOnlyWhenAllowed) {
  ShowFolder show;
  for (int allow : {1, 0}) {
    SCOPED_TRACE(allow);
    zelpack::TPackOptions options;
    options.LongForm = true;
    options.AllowModify = allow;
    options.Method = zelpack::TPackMethod::Cipher;
    show.Pack("long.bin", options);
    // The whole container copied into a larger file, behind 1234 other bytes.
    show.Temp.Write("moved.bin", test::NoiseBytes(1234, 9) + show.Temp.Read("long.bin"));
    auto unpack = MakeOwned<TZelUnpack>(show.Out("moved.bin"));
    if (allow == 1) {
      ASSERT_TRUE(unpack->IsOpen());
      // The 1234 bytes put in front are exactly the distance the block has moved. The entries read
      // correctly below only if that distance is added to their recorded positions.
      EXPECT_EQ(unpack->PositionShift(), 1234);
      for (const test::ShowFile& f : show.Files) EXPECT_EQ(EntryBytes(*unpack, f.Name), f.Bytes) << f.Path;
    } else {
      EXPECT_FALSE(unpack->IsOpen());
      EXPECT_EQ(unpack->ErrorText(), u"Slide-show File Modified");
      std::string text;
      EXPECT_NE(RunZelpack("list " + Quoted(show.Out("moved.bin")), text), 0);
      // Compares the whole output, so the reader's error text must reach the user behind the
      // program's name with nothing else printed.
      EXPECT_EQ(text, "zelpack: Slide-show File Modified\n");
    }
  }
  // The long form is movable by default, the short one not.
  zelpack::TPackOptions longForm;
  // AllowModify is left alone here, so the packer's default for the long form decides whether the
  // copy, moved by three bytes, opens.
  longForm.LongForm = true;
  show.Pack("default.bin", longForm);
  show.Temp.Write("moved.bin", "XYZ" + show.Temp.Read("default.bin"));
  EXPECT_TRUE(MakeOwned<TZelUnpack>(show.Out("moved.bin"))->IsOpen());
}

// One TZelUnpack is shared by eight threads that look up and read entries together. This works
// only if lookups leave no shared state behind and OpenContainerFile gives each read a handle with
// its own file position.
TEST(ZelUnpack, ThreadsReadEntriesAtOnce) {
  ShowFolder show;
  zelpack::TPackOptions options;
  options.Method = zelpack::TPackMethod::Cipher;
  show.Pack("t.bin", options);
  auto unpack = MakeOwned<TZelUnpack>(show.Out("t.bin"));
  ASSERT_TRUE(unpack->IsOpen());
  // The threads count their results in atomics, and the expectations are checked on the main
  // thread after they have ended.
  std::atomic<int> wrong{0}, done{0};
  std::vector<std::thread> threads;
  // The lambda takes t by value because the loop goes on changing it; the rest is held by
  // reference and outlives the threads, which are joined below.
  for (int t = 0; t < 8; ++t)
    threads.emplace_back([&, t] {
      for (int round = 0; round < 6; ++round) {
        // Adding the thread's number to the round starts neighbouring threads on different files,
        // so different entries are being read at the same moment.
        const test::ShowFile& f = show.Files[static_cast<size_t>(t + round) % show.Files.size()];
        if (EntryBytes(*unpack, f.Name) != f.Bytes) ++wrong;
        ++done;
      }
    });
  for (std::thread& t : threads) t.join();
  EXPECT_EQ(wrong, 0);
  // 8 threads times 6 rounds make 48, which shows that no round was skipped and that a zero count
  // of wrong reads is not the result of idle threads.
  EXPECT_EQ(done, 48);
}

// ---- the structure document ----

// A payload of two entries and the structure text that lists them.
RawContainer TwoEntries(const std::string& protection) {
  RawContainer c;
  c.Prefix = "EXE!";
  // The positions in the structure text are absolute and count the 4 prefix bytes: "first-entry"
  // takes 11 bytes from 4 on, so the deflated entry starts at 15. Changing the prefix or the first
  // text means changing those numbers too.
  c.Payload = "first-entry" + test::RawDeflate("second entry, deflated");
  // Angle brackets stand for square ones in a section name, which would otherwise end at the inner
  // bracket. The protection argument lands inside the last section, so each line in it needs its
  // own line end.
  c.Structure =
      "\xEF\xBB\xBF[one.txt]\r\n_ps=4\r\n_sz=11\r\n\r\n[Sub\\<Two>.TXT]\r\n_ps=15\r\n_sz=" +
      std::to_string(c.Payload.size() - 11) + "\r\n_pm=1\r\n\r\n[$protection$]\r\n" + protection + "zelversion=7.0\r\n";
  return c;
}

// One complete line for the protection argument of TwoEntries, line end included, so that further
// lines can be appended to it.
std::string StrucPos(int64_t value) { return "strucpos=" + std::to_string(value) + "\r\n"; }

TEST(ZelUnpack, LooksUpEntriesByBracketNameInAnyCase) {
  ShowFolder show;
  RawContainer c = TwoEntries("");
  show.Temp.Write("raw.bin", c.Bytes());
  auto unpack = MakeOwned<TZelUnpack>(show.Out("raw.bin"));
  ASSERT_TRUE(unpack->IsOpen());
  EXPECT_EQ(unpack->Version(), u"7.0");
  EXPECT_EQ(EntryBytes(*unpack, u"ONE.txt"), "first-entry");  // _pm missing: stored
  // The section is written as Sub\<Two>.TXT; the lookup has to ignore case and map the square
  // brackets to angle ones to find it.
  EXPECT_EQ(EntryBytes(*unpack, u"sub\\[two].txt"), "second entry, deflated");
  int64_t p, s;
  uint8_t m;
  // One character more than an existing name: a match on the beginning alone would wrongly find
  // it.
  EXPECT_FALSE(unpack->FindEntry(u"sub\\<two>.txt2", p, s, m));
  EXPECT_FALSE(unpack->FindEntry(u"$protection$", p, s, m));
  std::u16string version;
  EXPECT_TRUE(GetPackedShowVersion(show.Out("raw.bin"), version));
  EXPECT_EQ(version, u"7.0");
}

TEST(ZelUnpack, StrucposDecidesTheShift) {
  ShowFolder show;
  struct Case {
    std::string Protection;  // with B standing for the block's real position
    const char16_t* Error;   // nullptr: opens
    // Compared only for cases that open; the refused ones leave it at 0.
    int64_t Shift;
  };
  RawContainer probe = TwoEntries("");
  // The block follows the prefix and the payload, which are the same in all cases, so the position
  // taken from this probe holds whatever protection text is added later.
  const int64_t b = probe.BlockPosition();
  // The shift is the real position minus the recorded one: b less b - 4 gives 4. A missing or
  // equal strucpos needs no permission. Any other value without allowmodify=1 counts as modified;
  // with it, a value that is malformed, too large for 64 bits, negative or past the real position
  // counts as damaged.
  const std::vector<Case> cases = {
      {"", nullptr, 0},
      {StrucPos(b), nullptr, 0},
      {StrucPos(b) + "allowmodify=1\r\n", nullptr, 0},
      {StrucPos(b - 4) + "allowmodify=1\r\n", nullptr, 4},
      {StrucPos(b - 4), u"Slide-show File Modified", 0},
      {StrucPos(b - 4) + "allowmodify=0\r\n", u"Slide-show File Modified", 0},
      {"strucpos=12abc\r\nallowmodify=1\r\n", u"Slide-show File Damaged", 0},
      {"strucpos=99999999999999999999\r\nallowmodify=1\r\n", u"Slide-show File Damaged", 0},
      {"strucpos=abc\r\n", u"Slide-show File Modified", 0},
      {StrucPos(b + 1) + "allowmodify=1\r\n", u"Slide-show File Damaged", 0},
      // A negative place: no sum with it may overflow.
      {StrucPos(-1) + "allowmodify=1\r\n", u"Slide-show File Damaged", 0},
      {StrucPos(INT64_MIN) + "allowmodify=1\r\n", u"Slide-show File Damaged", 0},
      {StrucPos(INT64_MIN + 1000) + "allowmodify=1\r\n", u"Slide-show File Damaged", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.Protection);
    RawContainer raw = TwoEntries(c.Protection);
    show.Temp.Write("raw.bin", raw.Bytes());
    auto unpack = MakeOwned<TZelUnpack>(show.Out("raw.bin"));
    if (c.Error == nullptr) {
      ASSERT_TRUE(unpack->IsOpen());
      EXPECT_EQ(unpack->PositionShift(), c.Shift);
      EXPECT_TRUE(unpack->ErrorText().empty());
    } else {
      EXPECT_FALSE(unpack->IsOpen());
      EXPECT_EQ(unpack->ErrorText(), c.Error);
      // A refused container must give out neither a file handle nor an entry, although its
      // structure text does list one.txt.
      EXPECT_EQ(unpack->OpenContainerFile(), nullptr);
      int64_t p, s;
      uint8_t m;
      EXPECT_FALSE(unpack->FindEntry(u"one.txt", p, s, m));
    }
  }
}

TEST(ZelUnpack, NegativeOrMissingWindowsAreNotFound) {
  ShowFolder show;
  RawContainer c;
  c.Payload = std::string(100, 'p');
  // The payload puts the block at 100 while strucpos says 90, so the shift is 10. A sign check
  // made only after adding it would turn the position -5 into 5 and accept it.
  c.Structure =
      "[neg-ps]\r\n_ps=-5\r\n_sz=10\r\n[neg-sz]\r\n_ps=5\r\n_sz=-2\r\n[no-ps]\r\n_sz=10\r\n"
      "[no-sz]\r\n_ps=5\r\n[bad-ps]\r\n_ps=five\r\n_sz=1\r\n[ok]\r\n_ps=1\r\n_sz=1\r\n_pm=258\r\n"
      "[$protection$]\r\nstrucpos=90\r\nallowmodify=1\r\n";
  show.Temp.Write("raw.bin", c.Bytes());
  auto unpack = MakeOwned<TZelUnpack>(show.Out("raw.bin"));
  ASSERT_TRUE(unpack->IsOpen());
  ASSERT_EQ(unpack->PositionShift(), 10);  // not 0, and still no window for them
  int64_t p, s;
  uint8_t m;
  for (const char16_t* name : {u"neg-ps", u"neg-sz", u"no-ps", u"no-sz", u"bad-ps"})
    EXPECT_FALSE(unpack->FindEntry(name, p, s, m)) << base::WideToUTF8(name);
  ASSERT_TRUE(unpack->FindEntry(u"ok", p, s, m));
  // The recorded position 1 plus the shift of 10.
  EXPECT_EQ(p, 11);
  EXPECT_EQ(s, 1);
  // 258 is 256 + 2, so 2 is left.
  EXPECT_EQ(m, 2);  // the low 8 bits
}

TEST(ZelUnpack, FilesWithoutAContainer) {
  ShowFolder show;
  std::u16string version;
  // Missing file.
  auto missing = MakeOwned<TZelUnpack>(show.Out("nothing-here.bin"));
  EXPECT_FALSE(missing->IsOpen());
  // A missing file carries an error text, while a file that simply holds no container, as below,
  // leaves it empty. Callers can tell the two apart by that.
  EXPECT_EQ(missing->ErrorText(), u"Slideshow File not Found");
  EXPECT_FALSE(GetPackedShowVersion(show.Out("nothing-here.bin"), version));
  // A plain executable, and files too short for a trailer.
  for (const std::string& bytes : {show.Temp.Read("player.exe"), std::string(""), std::string(".dne"),
                                   std::string("1234567.dne")}) {
    show.Temp.Write("plain.bin", bytes);
    auto plain = MakeOwned<TZelUnpack>(show.Out("plain.bin"));
    EXPECT_FALSE(plain->IsOpen()) << bytes.size();
    EXPECT_TRUE(plain->ErrorText().empty());
    EXPECT_FALSE(GetPackedShowVersion(show.Out("plain.bin"), version));
  }
  // plain.bin still holds the last text of the loop, a file without a container, for which the
  // program has to supply a message of its own.
  std::string text;
  EXPECT_NE(RunZelpack("list " + Quoted(show.Out("plain.bin")), text), 0);
  EXPECT_EQ(text, "zelpack: no show container\n");
  EXPECT_NE(RunZelpack("list " + Quoted(show.Out("nothing-here.bin")), text), 0);
  EXPECT_EQ(text, "zelpack: Slideshow File not Found\n");
}

TEST(ZelUnpack, DamagedStructureBlocksRaise) {
  ShowFolder show;
  const RawContainer good = TwoEntries("");
  struct Case {
    const char* What;
    RawContainer Container;
  };
  // Each case starts from a fresh copy of the good container and damages one thing, so a failure
  // points at one cause.
  std::vector<Case> cases;
  {
    RawContainer c = good;
    c.RawStructure = test::NoiseBytes(300, 5);
    cases.push_back({"not deflate data", c});
  }
  {
    RawContainer c = good;
    const std::string block = test::RawDeflate(c.Structure);
    c.RawStructure = block.substr(0, block.size() - 3);
    cases.push_back({"block cut short", c});
  }
  {
    RawContainer c = good;
    c.OffsetAdjust = 1000000;
    cases.push_back({"offset past the end", c});
  }
  {
    RawContainer c = good;
    c.OffsetAdjust = -1000000;
    cases.push_back({"offset before the start", c});
  }
  {
    RawContainer c = good;
    // Added to a position above 100 this exceeds the largest 64-bit value, so the range check must
    // not depend on a sum that wraps round.
    c.OffsetAdjust = INT64_MAX - 100;
    cases.push_back({"offset that overflows", c});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    show.Temp.Write("raw.bin", c.Container.Bytes());
    // These raise from the constructor, unlike a moved or modified container, which is constructed
    // but stays closed with an error text.
    EXPECT_THROW(MakeOwned<TZelUnpack>(show.Out("raw.bin")), base::Exception);
    std::u16string version;
    // The version query reports the same damage as a plain false instead of letting the exception
    // through.
    EXPECT_FALSE(GetPackedShowVersion(show.Out("raw.bin"), version));
    std::string text;
    EXPECT_NE(RunZelpack("list " + Quoted(show.Out("raw.bin")), text), 0);
    // Only the start of the message is fixed, since its reason differs from case to case.
    EXPECT_EQ(text.rfind("zelpack: ", 0), 0u) << text;
  }
  // A stream error, not a partial document taken for a good one.
  RawContainer cut = good;
  const std::string block = test::RawDeflate(cut.Structure);
  cut.RawStructure = block.substr(0, block.size() / 2);
  show.Temp.Write("raw.bin", cut.Bytes());
  EXPECT_THROW(MakeOwned<TZelUnpack>(show.Out("raw.bin")), imaging::EZDecompressionError);
}

// Runs zelpack in a child process; its exit status, and its peak memory in MB.
int RunZelpackMeasured(const std::vector<std::string>& args, long& peakMB) {
  // A direct fork gives wait4 one child whose memory use is zelpack's own, with no shell in
  // between. The arguments therefore go in unquoted.
  const pid_t child = ::fork();
  if (child == 0) {
    std::vector<char*> argv;
    std::string program = ZEL_ZELPACK;
    argv.push_back(program.data());
    // execv wants writable char pointers, so the strings are copied, and the copies must live
    // until the call.
    std::vector<std::string> copies = args;
    for (std::string& a : copies) argv.push_back(a.data());
    argv.push_back(nullptr);
    const int null = ::open("/dev/null", O_WRONLY);
    ::dup2(null, 1);
    ::dup2(null, 2);
    ::execv(argv[0], argv.data());
    ::_exit(127);
  }
  int status = 0;
  rusage usage{};
  if (child < 0 || ::wait4(child, &status, 0, &usage) != child) return -1;
  // Linux reports ru_maxrss in kilobytes. The value is left untouched when the child could not be
  // started or waited for.
  peakMB = usage.ru_maxrss / 1024;
  return WIFEXITED(status) ? WEXITSTATUS(status) : -1;
}

TEST(ZelUnpack, StructureBlockInflatingFarBeyondAnIndexIsDamaged) {
  ShowFolder show;
  // 128 MB of zero bytes, within the ratio allowed for its deflated size:
  // one line of text that was inflated whole and then parsed.
  RawContainer c = TwoEntries("");
  c.RawStructure = test::RawDeflateZeros(size_t{128} << 20);
  // The deflated size times the ratio cap stays below 140 MB, which bounds what the ratio check
  // alone would let this block grow to.
  ASSERT_LT(c.RawStructure.size() * imaging::kInflateRatioCap, size_t{140} << 20);
  show.Temp.Write("zeros.bin", c.Bytes());
  {
    // The data is valid deflate, so no stream error arises; the container is reported as damaged
    // through its error text.
    auto unpack = MakeOwned<TZelUnpack>(show.Out("zeros.bin"));
    EXPECT_FALSE(unpack->IsOpen());
    EXPECT_EQ(unpack->ErrorText(), u"Slide-show File Damaged");
  }
  std::string text;
  EXPECT_NE(RunZelpack("list " + Quoted(show.Out("zeros.bin")), text), 0);
  EXPECT_EQ(text, "zelpack: Slide-show File Damaged\n");
  // It stops at the cap: a fraction of the gigabytes the whole block and its
  // line took.
  long peak = 0;
  EXPECT_NE(RunZelpackMeasured({"list", base::WideToUTF8(show.Out("zeros.bin"))}, peak), 0);
  EXPECT_LT(peak, 400) << "MB";
}

TEST(ZelUnpack, EntryWindowPastTheEndRaisesWhenOpened) {
  ShowFolder show;
  RawContainer c;
  c.Payload = std::string(50, 'p');
  // big starts inside the file and runs past its end, while late starts far beyond it. There is no
  // protection section, and the container opens all the same.
  c.Structure = "[big]\r\n_ps=10\r\n_sz=1000000\r\n[late]\r\n_ps=2000000000\r\n_sz=1\r\n";
  show.Temp.Write("raw.bin", c.Bytes());
  auto unpack = MakeOwned<TZelUnpack>(show.Out("raw.bin"));
  ASSERT_TRUE(unpack->IsOpen());
  for (const char16_t* name : {u"big", u"late"}) {
    int64_t p, s;
    uint8_t m;
    // The lookup succeeds because FindEntry hands out the recorded window; the file's size comes
    // into play when the entry is opened.
    ASSERT_TRUE(unpack->FindEntry(name, p, s, m));
    try {
      OpenEntryStream(unpack->OpenContainerFile(), m, true, unpack->KeyText(), s, p);
      ADD_FAILURE() << "no error";
    } catch (const base::EStreamError& e) {
      EXPECT_EQ(e.Message(), "Insufficient Source Size");
    }
  }
  std::string text;
  EXPECT_NE(RunZelpack("extract " + Quoted(show.Out("raw.bin")) + " big " + Quoted(show.Out("x")), text), 0);
  EXPECT_EQ(text, "zelpack: Insufficient Source Size\n");
  // The failed extraction must not leave an empty or partial target file behind.
  EXPECT_FALSE(show.Temp.Exists("x"));
  EXPECT_NE(RunZelpack("extract " + Quoted(show.Out("raw.bin")) + " absent " + Quoted(show.Out("x")), text), 0);
}

// ---- the packer's refusals ----

TEST(ZelPacker, RefusesWhatItCannotWrite) {
  ShowFolder show;
  // Two files whose sections would be one.
  show.Temp.Write("show/Pics/A.jpg", "1");
  show.Temp.Write("show/pics/a.JPG", "2");
  EXPECT_THROW(show.Pack("x.bin", {}), zelpack::EPackError);
  EXPECT_FALSE(show.Temp.Exists("x.bin"));

  test::TempFolder other;
  other.Write("folder/a.txt", "a");
  // This folder has no project file, and the next one does not exist; both are refused with the
  // same exception type.
  EXPECT_THROW(zelpack::PackFolder(other.Wide("folder"), other.Wide("x.bin"), {}), zelpack::EPackError);
  EXPECT_THROW(zelpack::PackFolder(other.Wide("none"), other.Wide("x.bin"), {}), zelpack::EPackError);

  // An executable that already fills what 32-bit positions reach (sparse).
  other.Write("folder/Project.zel", "[Main]\r\n");
  other.Write("big.exe", "");
  // 1 << 31 is 2147483648, one more than the largest signed 32-bit number, so nothing placed
  // behind this executable has a position that fits.
  std::filesystem::resize_file(other.Sys("big.exe"), std::uintmax_t{1} << 31);
  zelpack::TPackOptions options;
  options.AppendTo = other.Wide("big.exe");
  EXPECT_THROW(zelpack::PackFolder(other.Wide("folder"), other.Wide("x.bin"), options), zelpack::EPackError);
  EXPECT_FALSE(other.Exists("x.bin"));
}

TEST(ZelPacker, AnOutputThatIsAnInputIsRefusedOrLeftOut) {
  ShowFolder show;
  // Taken before the attempts, since a packer that opened its output first would already have
  // emptied the executable.
  const std::string exe = show.Temp.Read("player.exe");
  std::string text;
  // The executable to append to, by its name and through a link.
  std::filesystem::create_symlink(show.Temp.Sys("player.exe"), show.Temp.Sys("link.exe"));
  for (const char* out : {"player.exe", "link.exe"}) {
    EXPECT_NE(RunZelpack("pack " + Quoted(show.Folder()) + " " + Quoted(show.Out(out)) + " --append-to " +
                             Quoted(show.Exe()),
                         text),
              0)
        << out;
    EXPECT_NE(text.find("The output is the executable"), std::string::npos) << text;
    EXPECT_EQ(show.Temp.Read("player.exe"), exe) << "the executable is untouched";
  }
  // The project file.
  const std::string project = show.Temp.Read("show/Project.zel");
  EXPECT_THROW(show.Pack("show/Project.zel", {}), zelpack::EPackError);
  EXPECT_EQ(show.Temp.Read("show/Project.zel"), project);
  // A container inside the folder, packed a second time: it is no entry of
  // its own, and it comes out as it did the first time.
  const std::vector<zelpack::TPackedEntry> first = show.Pack("show/packed.bin", {});
  const std::string firstBytes = show.Temp.Read("show/packed.bin");
  const std::vector<zelpack::TPackedEntry> second = show.Pack("show/packed.bin", {});
  ASSERT_EQ(second.size(), first.size());
  for (const zelpack::TPackedEntry& e : second) EXPECT_NE(e.Name, u"packed.bin");
  EXPECT_EQ(show.Temp.Read("show/packed.bin"), firstBytes);
}

TEST(ZelPacker, ProjectFileChoice) {
  test::TempFolder t;
  // One .zel file at the top is chosen whatever its name. The one in the subfolder does not count,
  // or there would be two candidates and no choice, as with folder b below.
  t.Write("a/show.zel", "[Main]\r\n");
  t.Write("a/sub/other.zel", "");
  EXPECT_EQ(zelpack::FindProjectFile(t.Wide("a")), t.Wide("a/show.zel"));
  // A file named project.zel, in any case, wins over the other candidates.
  t.Write("a/PROJECT.ZEL", "[Main]\r\n");
  EXPECT_EQ(zelpack::FindProjectFile(t.Wide("a")), t.Wide("a/PROJECT.ZEL"));
  t.Write("b/one.zel", "");
  t.Write("b/two.zel", "");
  EXPECT_EQ(zelpack::FindProjectFile(t.Wide("b")), u"");
  EXPECT_EQ(zelpack::PackedName(u"pics/sub/x.jpg"), u"pics\\sub\\x.jpg");
}

}  // namespace
}  // namespace zel::player
