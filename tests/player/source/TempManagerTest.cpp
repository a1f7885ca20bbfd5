/*
 * Checks the manager of temporary folders: where it puts them, how it names and protects them, and
 * that they are gone afterwards. The manager keeps its chosen root and its list of folders for the
 * whole process, so each test opens a TempRootScope, which restarts it under a controlled
 * environment. CreateTempFolder chooses the root on demand and records the folder;
 * DeleteTempFolders and TempManagerDone remove the recorded ones. Test folders are declared before
 * the scope, so that the manager has cleaned up before its root disappears.
 */
#include "player/source/kxTempManager.h"

#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "base/FileAPI.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "support/MessageBoxRecorder.h"
#include "support/TempFolder.h"

namespace zel::player {
namespace {

using base::UTF8ToWide;
using base::WideToUTF8;

// Sets or unsets one environment variable for the test's time.
class EnvScope {
 public:
  EnvScope(const char* name, std::optional<std::string> value) : FName(name) {
    // The old value is copied into a string, because the pointer from getenv may become invalid
    // once the variable is changed.
    if (const char* old = ::getenv(name)) FOld = old;
    if (value)
      ::setenv(name, value->c_str(), 1);
    else
      ::unsetenv(name);
  }
  // A variable that was not set before is removed again and not left empty, since the two are
  // different states.
  ~EnvScope() {
    if (FOld)
      ::setenv(FName, FOld->c_str(), 1);
    else
      ::unsetenv(FName);
  }
  EnvScope(const EnvScope&) = delete;
  EnvScope& operator=(const EnvScope&) = delete;

 private:
  // Only the pointer is kept, so the name must outlive the scope; the callers pass literals.
  const char* FName;
  std::optional<std::string> FOld;
};

// Every variable the root is chosen from, and the last candidate, set for
// one test; the manager starts afresh and ends with its folders gone.
class TempRootScope {
 public:
  TempRootScope(std::optional<std::string> tmpdir, std::optional<std::string> tmp, std::optional<std::string> temp,
                const std::string& last = "/tmp")
      : FTmpDir("TMPDIR", tmpdir), FTmp("TMP", tmp), FTemp("TEMP", temp) {
    // Ending and restarting the unit drops a root chosen earlier. The members have already set the
    // variables by now, so the next choice sees the new values.
    TempManagerDone();
    TempManagerInit();
    FLast = SetLastTempRoot(UTF8ToWide(last));
  }
  ~TempRootScope() {
    // The folders go while the test's variables are still set: the members restore the old
    // environment only after this body.
    TempManagerDone();
    TempManagerInit();
    SetLastTempRoot(FLast);
  }

 private:
  EnvScope FTmpDir, FTmp, FTemp;
  std::u16string FLast;
};

// Lists one level only and in no fixed order, so callers should compare counts or check each name.
std::vector<std::string> Entries(const std::string& folder) {
  std::vector<std::string> names;
  for (const auto& entry : std::filesystem::directory_iterator(folder)) names.push_back(entry.path().filename());
  return names;
}

// 38 characters are two brackets around a 36-character GUID. Its groups of 8, 4, 4, 4 and 12
// digits put the dashes at 9, 14, 19 and 24, counting the bracket as 0.
bool IsGuidFolderName(const std::string& name) {
  if (name.size() != 38 || name.front() != '[' || name.back() != ']') return false;
  for (size_t i = 1; i < 37; ++i) {
    const bool dash = i == 9 || i == 14 || i == 19 || i == 24;
    // The cast is needed because isxdigit is undefined for negative char values.
    if (dash ? name[i] != '-' : !std::isxdigit(static_cast<unsigned char>(name[i]))) return false;
  }
  return true;
}

// Takes a plain function pointer, so only lambdas without captures fit. An empty result means that
// nothing was thrown; exceptions of other types pass through.
std::string AbortMessageOf(void (*call)()) {
  try {
    call();
  } catch (const base::EAbort& e) {
    return e.Message();
  }
  return "";
}

TEST(TempManager, FoldersArePrivateGuidNamesUnderTheRootAndGoWithTheirContent) {
  test::TempFolder root, outside;
  outside.Write("keep.txt", "outside");
  TempRootScope scope(root.Path(), std::nullopt, std::nullopt);

  EXPECT_EQ(WideToUTF8(GetTempRoot(true)), root.Path() + "/");
  EXPECT_EQ(WideToUTF8(GetTempRoot(false)), root.Path());

  const std::string first = WideToUTF8(CreateTempFolder(true));
  const std::string second = WideToUTF8(CreateTempFolder(false));
  ASSERT_EQ(first.back(), '/');
  // The slash is cut off first, or the two paths would differ by that alone.
  EXPECT_NE(first.substr(0, first.size() - 1), second);
  EXPECT_EQ(TempFolderCount(), 2);

  const std::vector<std::string> names = Entries(root.Path());
  ASSERT_EQ(names.size(), 2u);
  for (const std::string& name : names) {
    EXPECT_TRUE(IsGuidFolderName(name)) << name;
    struct stat st {};
    // lstat does not follow links, so a link to a folder would fail the folder check below.
    ASSERT_EQ(::lstat((root.Path() + "/" + name).c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    // 077 masks all rights of group and others, so a mode such as 0700 passes and 0755 does not.
    EXPECT_EQ(st.st_mode & 077, 0u) << "readable by others";
  }

  // Content, a nested folder and a link that leads out of the folder.
  root.Write(first.substr(root.Path().size() + 1) + "sub/lib.so", "library");
  // Deleting must remove the link itself and not walk through it; keep.txt is checked afterwards
  // to prove that.
  ASSERT_EQ(::symlink(outside.Path().c_str(), (first + "link").c_str()), 0);
  DeleteTempFolders();
  EXPECT_TRUE(Entries(root.Path()).empty());
  EXPECT_EQ(TempFolderCount(), 0);
  EXPECT_EQ(outside.Read("keep.txt"), "outside");
}

TEST(TempManager, RootIsTheFirstUsableVariableElseTheLastCandidate) {
  test::TempFolder a, b, c, last;
  // A path that is never created, standing for a variable that names a missing folder.
  const std::string missing = a.Sys("missing");
  struct Case {
    std::optional<std::string> tmpdir, tmp, temp;
    std::string expected;
  };
  const std::vector<Case> cases = {
      {a.Path(), b.Path(), c.Path(), a.Path()},
      {std::nullopt, b.Path(), c.Path(), b.Path()},
      {missing, std::nullopt, c.Path(), c.Path()},
      // A relative or empty value is no root: it would depend on the current folder.
      {"relative", "", c.Path(), c.Path()},
      {std::nullopt, std::nullopt, std::nullopt, last.Path()},
      {missing, missing, missing, last.Path()},
  };
  // The root is remembered once chosen, so each row needs its own scope to be decided anew.
  for (const Case& t : cases) {
    TempRootScope scope(t.tmpdir, t.tmp, t.temp, last.Path());
    EXPECT_EQ(WideToUTF8(GetTempRoot(false)), t.expected);
    const std::string folder = WideToUTF8(CreateTempFolder(false));
    // rfind with position 0 matches only at the start, so this asks whether the folder lies
    // directly under the expected root.
    EXPECT_EQ(folder.rfind(t.expected + "/[", 0), 0u) << folder;
  }
}

TEST(TempManager, NoRootAtAllFailsTempPathNotFound) {
  test::TempFolder scratch;
  TempRootScope scope(std::nullopt, std::nullopt, std::nullopt, scratch.Sys("none"));
  EXPECT_TRUE(GetTempRoot(true).empty());
  EXPECT_NE(AbortMessageOf([] { CreateTempFolder(true); }).find("'Temp Path not Found'"), std::string::npos);
  EXPECT_EQ(TempFolderCount(), 0);
  // Never the program's own folder.
  EXPECT_TRUE(Entries(scratch.Path()).empty());
}

// A file gate on which every new folder fails, as on a full or read-only disk.
class RefusingGate : public base::TFileAPI {
 public:
  bool CreateDirectory(const std::u16string&, const void*) override {
    ++Calls;
    return false;
  }
  int Calls = 0;
};

TEST(TempManager, CreationGivesUpAfterBoundedTries) {
  test::TempFolder root;
  TempRootScope scope(root.Path(), std::nullopt, std::nullopt);
  RefusingGate gate;
  // The gate is global and points to a local object, so it is taken out again before the checks.
  // AbortMessageOf catches the expected EAbort, so that line is reached.
  base::TFileAPI::InitGate(&gate);
  const std::string message = AbortMessageOf([] { CreateTempFolder(true); });
  base::TFileAPI::InitGate(nullptr);
  EXPECT_NE(message.find("'Temp Folder not Created'"), std::string::npos) << message;
  // One call per try shows that the loop stops at its limit and does not go on forever.
  EXPECT_EQ(gate.Calls, kTempFolderTries);
  EXPECT_EQ(TempFolderCount(), 0);
}

TEST(TempManager, RootIsChosenOnceUntilTheUnitEnds) {
  test::TempFolder a, b;
  TempRootScope scope(a.Path(), std::nullopt, std::nullopt);
  // This first folder fixes the root, so the changed TMPDIR below comes too late to have an
  // effect.
  CreateTempFolder(false);
  {
    EnvScope moved("TMPDIR", b.Path());
    CreateTempFolder(false);
  }
  EXPECT_EQ(Entries(a.Path()).size(), 2u);
  EXPECT_TRUE(Entries(b.Path()).empty());
}

TEST(TempManager, ThreadsCreateFoldersAtOnce) {
  test::TempFolder root;
  TempRootScope scope(root.Path(), std::nullopt, std::nullopt);
  std::vector<std::thread> threads;
  // Sized before the threads start and never resized, so each thread can append to its own list
  // without a lock.
  std::vector<std::vector<std::u16string>> made(4);
  for (size_t t = 0; t < made.size(); ++t)
    threads.emplace_back([&made, t] {
      for (int i = 0; i < 10; ++i) made[t].push_back(CreateTempFolder(false));
    });
  for (std::thread& thread : threads) thread.join();
  std::set<std::u16string> all;
  for (const auto& list : made) all.insert(list.begin(), list.end());
  // The set drops duplicates, so 4 threads times 10 folders give 40 only if no name was handed out
  // twice.
  EXPECT_EQ(all.size(), 40u);
  EXPECT_EQ(TempFolderCount(), 40);
  EXPECT_EQ(Entries(root.Path()).size(), 40u);
}

TEST(TempManager, FoldersGoAtTheUnitsEnd) {
  test::TempFolder root;
  TempRootScope scope(root.Path(), std::nullopt, std::nullopt);
  const std::string folder = WideToUTF8(CreateTempFolder(true));
  root.Write(folder.substr(root.Path().size() + 1) + "ffmpeg.so", "x");
  TempManagerDone();
  // Restarted so that the scope's destructor finds a running unit to end.
  TempManagerInit();
  EXPECT_TRUE(Entries(root.Path()).empty());
}

// The process ends through the report of an unhandled error (std::exit(1)):
// the folders still go.
void CreateThenFailUnhandled(const std::string& root) {
  ::setenv("TMPDIR", root.c_str(), 1);
  test::MessageBoxRecorder boxes;
  const std::string folder = WideToUTF8(CreateTempFolder(true));
  std::FILE* f = std::fopen((folder + "plugin.so").c_str(), "w");
  if (f != nullptr) std::fclose(f);
  const base::Exception error("Slide-show File Damaged");
  // std::exit does not unwind the stack, so neither the locals here nor the caller's TempRootScope
  // clean up. The folder can only go through work done at process exit.
  base::UnhandledExceptionHandler(&error, nullptr);
}

TEST(TempManagerDeathTest, FoldersGoAfterAnExitThroughAnErrorMessage) {
  // Forked at this point, so the child shares this root.
  GTEST_FLAG_SET(death_test_style, "fast");
  test::TempFolder root;
  TempRootScope scope(root.Path(), std::nullopt, std::nullopt);
  EXPECT_EXIT(CreateThenFailUnhandled(root.Path()), ::testing::ExitedWithCode(1), "");
  // Checked in the parent, whose own manager never recorded the child's folder, so an empty root
  // means that the child removed it.
  EXPECT_TRUE(Entries(root.Path()).empty());
}

}  // namespace
}  // namespace zel::player
