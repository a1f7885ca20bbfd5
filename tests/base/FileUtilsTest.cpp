/*
 * Exercises path text functions on fixed strings and the file gate on a real folder, with both
 * backslash and slash names as input. Test files are prepared and inspected through Tmp or direct
 * system calls, while the code under test gets wide paths, so each side checks the other. The gate
 * returned by FileAPI() and the command line hook are shared by the whole process: a test that
 * replaces one must put it back before it ends. Link tests look at the link's target afterwards,
 * because a wrongly followed link shows there and not in the return value.
 */
#include "base/FileUtils.h"

#include <dlfcn.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <functional>
#include <set>
#include <vector>

#include "base/FileStream.h"
#include "base/kxUTF8.h"
#include "support/TempFolder.h"

namespace zel::base {
namespace {

// Expected and actual texts are compared as UTF-8, so a failed check prints readable paths.
std::string U8(const std::u16string& s) { return WideToUTF8(s); }

// ---- text helpers ----

TEST(PathHelpers, Table) {
  // One row of the table. Fn is a std::function because each lambda below has a type of its own.
  struct Case {
    const char* Name;
    std::function<std::u16string(const std::u16string&)> Fn;
    std::u16string In, Out;
  };
  // The lambdas bring the helpers to one shape and pin their extra arguments: ExtractFilePath runs
  // with true, ExtractFileDirW with false. The rows below hold for these settings.
  auto ext = [](const std::u16string& p) { return ExtractFileExt(p); };
  auto drive = [](const std::u16string& p) { return ExtractFileDrive(p); };
  auto path = [](const std::u16string& p) { return ExtractFilePath(p, true); };
  auto dir = [](const std::u16string& p) { return ExtractFileDirW(p, false); };
  auto name = [](const std::u16string& p) { return ExtractFileName(p); };
  auto incl = [](const std::u16string& p) { return IncludeTrailingBackslash(p); };
  auto excl = [](const std::u16string& p) { return ExcludeTrailingBackslash(p); };
  const Case cases[] = {
      {"ext", ext, u"a.b\\c", u""},
      {"ext", ext, u"a.b/c", u""},
      {"ext", ext, u"c.tar.gz", u".gz"},
      {"ext", ext, u"name.", u""},
      {"ext", ext, u"/home/u/Photo.JPG", u".JPG"},
      {"drive", drive, u"\\\\srv\\share\\dir\\f", u"\\\\srv\\share"},
      {"drive", drive, u"\\\\srv", u"\\\\srv"},
      {"drive", drive, u"C:\\x", u"C:"},
      {"drive", drive, u"/home/u/f", u"/"},
      {"drive", drive, u"\\x", u""},
      {"drive", drive, u"rel\\x", u""},
      {"path", path, u"C:\\a\\", u"C:\\"},
      {"path", path, u"C:\\a\\b.txt", u"C:\\a\\"},
      {"path", path, u"/home/u/f.txt", u"/home/u/"},
      {"path", path, u"/f", u"/"},
      {"path", path, u"f", u""},
      {"path", path, u"", u""},
      {"dir", dir, u"C:\\a\\b.txt", u"C:\\a"},
      {"dir", dir, u"/home/u/f", u"/home/u"},
      {"dir", dir, u"/f", u"/"},
      {"dir", dir, u"show/Media\\x.jpg", u"show/Media"},
      {"name", name, u"C:\\a\\b\\", u"b"},
      {"name", name, u"/home/u/f.txt", u"f.txt"},
      {"name", name, u"dir/sub\\name", u"name"},
      {"name", name, u"/", u""},
      {"incl", incl, u"", u""},
      {"incl", incl, u"/a", u"/a/"},
      {"incl", incl, u"C:\\a", u"C:\\a\\"},
      {"incl", incl, u"a\\b", u"a\\b\\"},
      {"incl", incl, u"C:", u"C:\\"},
      {"incl", incl, u"/a\\", u"/a\\"},
      {"excl", excl, u"/a/", u"/a"},
      {"excl", excl, u"C:\\", u"C:"},
      {"excl", excl, u"/", u"/"},
      {"excl", excl, u"", u""},
  };
  // The rows share one source line, so the message carries the helper's name and the input to tell
  // them apart.
  for (const Case& c : cases) EXPECT_EQ(U8(c.Fn(c.In)), U8(c.Out)) << c.Name << " of " << U8(c.In);

  // Positions count from 1: in a.txt the dot is the second character. Without an extension the
  // result is one past the end, 6 for the five characters of a.b\c, where a new extension can be
  // attached.
  EXPECT_EQ(ExtFilePos(u"a.txt"), 2);
  EXPECT_EQ(ExtFilePos(u"a.b\\c"), 6);
  // The dot may be given or left out; an empty extension removes the old one together with its
  // dot.
  EXPECT_EQ(U8(ChangeFileExt(u"c.txt", u"png")), "c.png");
  EXPECT_EQ(U8(ChangeFileExt(u"c.txt", u".png")), "c.png");
  EXPECT_EQ(U8(ChangeFileExt(u"c.txt", u"")), "c");
  // The dot in the folder name is not an extension, so nothing is replaced and .txt is appended.
  EXPECT_EQ(U8(ChangeFileExt(u"/a.b/c", u"txt")), "/a.b/c.txt");
  // An empty first part adds no separator; otherwise exactly one stands at the joint, even when
  // both sides bring their own. Its kind follows the first part, and separators inside the second
  // part stay as they are.
  EXPECT_EQ(U8(CombinePath(u"", u"x")), "x");
  EXPECT_EQ(U8(CombinePath(u"C:\\a", u"b")), "C:\\a\\b");
  EXPECT_EQ(U8(CombinePath(u"/a/", u"/b")), "/a/b");
  EXPECT_EQ(U8(CombinePath(u"/home", u"Media\\Photo.JPG")), "/home/Media\\Photo.JPG");
  // SetTrailingBackslash edits its argument in place, so p passes from one call to the next.
  std::u16string p = u"/a";
  SetTrailingBackslash(p, true);
  EXPECT_EQ(U8(p), "/a/");
  SetTrailingBackslash(p, false);
  EXPECT_EQ(U8(p), "/a");
}

TEST(PathHelpers, RelativePaths) {
  struct Case {
    std::u16string Base, File, Out;
  };
  const Case extract[] = {
      {u"C:\\a\\b\\", u"C:\\a\\c\\d.txt", u"..\\c\\d.txt"},
      {u"C:\\a\\", u"D:\\a\\x", u"D:\\a\\x"},
      {u"rel\\a", u"rel\\b", u"rel\\b"},
      {u"C:\\A\\B", u"c:\\a\\b\\f.txt", u"f.txt"},
      {u"/home/u/show", u"/home/u/media/x.jpg", u"../media/x.jpg"},
      {u"/home/u/", u"/home/u/sub/x", u"sub/x"},
      {u"/x/", u"/y/z", u"../y/z"},
      {u"/home/u/show/", u"C:\\show\\x", u"C:\\show\\x"},
  };
  for (const Case& c : extract)
    EXPECT_EQ(U8(ExtractRelativePath(c.Base, c.File)), U8(c.Out)) << U8(c.Base) << " + " << U8(c.File);

  // Each .. removes one folder from the base: C:\a\b\c with two of them leaves C:\a, then x.txt is
  // added. Surplus steps stop at the root, so neither C: nor / can be left. A file with a drive or
  // a leading / replaces the base, but a leading backslash does not: /a/b with \x gives /a/b/x.
  const Case combine[] = {
      {u"C:\\a\\b\\c", u"..\\..\\x.txt", u"C:\\a\\x.txt"},
      {u"C:\\a", u"..\\", u"C:"},
      {u"C:\\a", u"D:\\x", u"D:\\x"},
      {u"C:\\a", u"..\\..\\..\\x", u"C:\\x"},
      {u"/home/u/show/", u"Media\\Photo.JPG", u"/home/u/show/Media\\Photo.JPG"},
      {u"/home/u/show", u"../x", u"/home/u/x"},
      {u"/home/u/show", u"..\\x", u"/home/u/x"},
      {u"/a", u"../../x", u"/x"},
      {u"/a", u"../", u"/"},
      {u"/a/b", u"\\x", u"/a/b/x"},
      {u"C:\\a", u"/abs/p", u"/abs/p"},
      {u"", u"x.txt", u"x.txt"},
  };
  for (const Case& c : combine) {
    // A fresh string for each row, so no result can be left over from the row before.
    std::u16string out;
    CombineRelativePath(c.Base, c.File, out);
    EXPECT_EQ(U8(out), U8(c.Out)) << U8(c.Base) << " + " << U8(c.File);
  }
}

TEST(PathHelpers, LongPathTexts) {
  // 3 characters of drive and 297 of name make 300, well over the length at which the prefix
  // becomes necessary.
  const std::u16string local = u"C:\\" + std::u16string(297, u'a');
  ASSERT_EQ(local.size(), 300u);
  EXPECT_EQ(TFileAPI::LongPath(local), u"\\\\?\\" + local);
  const std::u16string unc = u"\\\\srv\\share\\" + std::u16string(288, u'b');
  ASSERT_EQ(unc.size(), 300u);
  // The prefix for a share stands in for one of the two leading backslashes, hence substr(1):
  // \\srv becomes \\?\UNC\srv.
  EXPECT_EQ(TFileAPI::LongPath(unc), u"\\\\?\\UNC" + unc.substr(1));
  // 3 + 257 = 260 characters still pass without a prefix, which fixes the limit from below.
  const std::u16string limit = u"C:\\" + std::u16string(257, u'c');
  EXPECT_EQ(TFileAPI::LongPath(limit), limit);
  // A path that already has the prefix is returned as it is, so applying LongPath twice does no
  // harm.
  EXPECT_EQ(TFileAPI::LongPath(u"\\\\?\\" + local), u"\\\\?\\" + local);

  auto strip = [](const std::u16string& s) { return TFileAPI::StripLongPathPrefix(s.data(), int(s.size())); };
  EXPECT_EQ(U8(strip(u"\\\\?\\UNC\\srv\\share\\x")), "\\\\srv\\share\\x");
  EXPECT_EQ(U8(strip(u"\\\\?\\unc\\srv")), "\\\\srv");
  EXPECT_EQ(U8(strip(u"\\\\?\\C:\\x")), "C:\\x");
  EXPECT_EQ(U8(strip(u"/plain")), "/plain");
  // Stripping undoes LongPath exactly, including the backslash that the share form had dropped.
  EXPECT_EQ(strip(TFileAPI::LongPath(unc)), unc);
  // Four characters are the bare prefix with no path behind it, and that does not count as one.
  EXPECT_FALSE(HasLongPathPrefix(u"\\\\?\\", 4));
  // Case is ignored, but the fourth character must be a backslash; otherwise a folder whose name
  // merely starts with UNC would match.
  EXPECT_TRUE(IsUNCPrefixAt(u"uNc\\", 4));
  EXPECT_FALSE(IsUNCPrefixAt(u"UNCX", 4));
}

TEST(PathHelpers, SystemPaths) {
  std::string p;
  // Nothing here exists on disk, so only the separators change and the names keep their spelling.
  ASSERT_TRUE(TFileAPI::SystemPath(u"no-such-dir\\sub\\f.txt", p));
  EXPECT_EQ(p, "no-such-dir/sub/f.txt");
  // The long-path prefix never reaches the system.
  ASSERT_TRUE(TFileAPI::SystemPath(u"\\\\?\\UNC\\zel-no-srv\\share\\x", p));
  EXPECT_EQ(p, "/zel-no-srv/share/x");  // "//" is "/" here
  // Behind the prefix an absolute system path is accepted too and comes out bare.
  ASSERT_TRUE(TFileAPI::SystemPath(u"\\\\?\\/no-such-root/x", p));
  EXPECT_EQ(p, "/no-such-root/x");
  // A drive path has no counterpart in this file system and is refused rather than taken as a
  // relative name.
  EXPECT_FALSE(TFileAPI::SystemPath(u"C:\\Windows\\x", p));
  EXPECT_FALSE(TFileAPI::SystemPath(u"", p));
  // The explicit length 8 keeps the zero character and the b after it in the string. A system call
  // would stop at the zero and act on /tmp/a, a different file from the one named.
  EXPECT_FALSE(TFileAPI::SystemPath(std::u16string(u"/tmp/a\0b", 8), p));
}

// ---- the gate on a real folder ----

class FileGate : public ::testing::Test {
 protected:
  // gtest builds a new fixture object for each test, so Tmp is not shared between them. Wide()
  // gives paths for the gate, Sys() the matching ones for direct system calls.
  test::TempFolder Tmp;
};

TEST_F(FileGate, ShowNamesOpenDifferentlyCasedFiles) {
  Tmp.Write("media/photo.jpg", "jpeg bytes");
  Tmp.Write("Case/A.txt", "upper");
  Tmp.Write("Case/a.txt", "lower");

  // The string gets its full size before the read, because ReadAnsiChars fills existing characters
  // and cuts the count to what the string holds. Its index counts from 1.
  auto read = [&](const std::u16string& path) {
    auto s = MakeOwned<TFileStream>(path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    std::string text(static_cast<size_t>(s->GetSize()), '\0');
    s->ReadAnsiChars(text, 1, static_cast<int32_t>(text.size()));
    return text;
  };
  EXPECT_EQ(read(Tmp.Wide() + u"\\Media\\Photo.JPG"), "jpeg bytes");
  EXPECT_TRUE(FileExists(Tmp.Wide() + u"/MEDIA/PHOTO.jpg"));
  EXPECT_TRUE(DirectoryExists(Tmp.Wide() + u"\\mEdIa\\"));
  // The exact name wins; among case variants the smallest name.
  EXPECT_EQ(read(Tmp.Wide() + u"/Case/a.txt"), "lower");
  EXPECT_EQ(read(Tmp.Wide() + u"/Case/A.txt"), "upper");
  // A.TXT matches neither file exactly. Of the two variants A.txt sorts first, since A is 0x41 and
  // a is 0x61, which makes the choice independent of directory order.
  EXPECT_EQ(read(Tmp.Wide() + u"/case/A.TXT"), "upper");
  EXPECT_FALSE(FileExists(Tmp.Wide() + u"/media/photo.jpeg"));

  // A new file goes into the existing folder under the name as given.
  auto w = MakeOwned<TFileStream>(Tmp.Wide() + u"\\MEDIA\\New.txt", GENERIC_WRITE, 0, CREATE_ALWAYS);
  w->WriteAnsiString("n");
  // The writer is destroyed before the file is read back, so the check sees the finished file.
  w.reset();
  EXPECT_EQ(Tmp.Read("media/New.txt"), "n");
  // The lookup must reuse media; a second folder spelled MEDIA would split the files between two
  // places.
  EXPECT_FALSE(Tmp.Exists("MEDIA"));
}

TEST_F(FileGate, OpenReparsePointNeverFollowsALink) {
  Tmp.Write("target", "kept");
  std::filesystem::create_symlink(Tmp.Sys("target"), Tmp.Sys("link"));
  // This link points to a name that does not exist. Creating through it would produce the file
  // made, which is checked at the end.
  std::filesystem::create_symlink(Tmp.Sys("made"), Tmp.Sys("dangling"));
  // The dispositions cover both kinds of damage: CREATE_ALWAYS and TRUNCATE_EXISTING could empty
  // the target, and the creating ones could make a file at the far end.
  for (uint32_t disposition : {CREATE_NEW, CREATE_ALWAYS, OPEN_EXISTING, OPEN_ALWAYS, TRUNCATE_EXISTING}) {
    // LINK reaches the link only through the case lookup, so the refusal must apply to the name
    // found and not just to the name given.
    for (const char* name : {"link", "dangling", "LINK"}) {
      const THandle h = FileAPI().CreateFile(Tmp.Wide(name), GENERIC_READ | GENERIC_WRITE, 0, nullptr, disposition,
                                             FILE_FLAG_OPEN_REPARSE_POINT, 0);
      EXPECT_EQ(h, INVALID_HANDLE_VALUE) << name << " " << disposition;
      // Reached only when the check above has failed; it keeps the handle from staying open for
      // the following rounds.
      if (h != INVALID_HANDLE_VALUE) FileAPI().CloseHandle(h);
    }
  }
  EXPECT_EQ(Tmp.Read("target"), "kept");
  EXPECT_FALSE(Tmp.Exists("made"));
  // A plain file opens as before, and without the flag a link is followed.
  Tmp.Write("plain", "p");
  THandle h = FileAPI().CreateFile(Tmp.Wide("plain"), GENERIC_READ, 0, nullptr, OPEN_EXISTING,
                                   FILE_FLAG_OPEN_REPARSE_POINT, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  FileAPI().CloseHandle(h);
  h = FileAPI().CreateFile(Tmp.Wide("link"), GENERIC_READ, 0, nullptr, OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, 0);
  EXPECT_NE(h, INVALID_HANDLE_VALUE);
  FileAPI().CloseHandle(h);
}

TEST_F(FileGate, AttributesFromLstat) {
  Tmp.Write("f.txt", "x");
  Tmp.Write("ro.txt", "x");
  Tmp.MakeDir("d");
  ::chmod(Tmp.Sys("ro.txt").c_str(), 0444);
  ::symlink(Tmp.Sys("d").c_str(), Tmp.Sys("link-d").c_str());
  ::symlink(Tmp.Sys("f.txt").c_str(), Tmp.Sys("link-f").c_str());
  TFileAPI& api = FileAPI();
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("f.txt")), FILE_ATTRIBUTE_NORMAL);
  // Mode 0444 has no write bit, and that alone makes the file read-only here. NORMAL stands only
  // when no other attribute does.
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("ro.txt")), FILE_ATTRIBUTE_READONLY);
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("d")), FILE_ATTRIBUTE_DIRECTORY);
  // The reparse bit comes from the link itself, the directory bit from what it points to. Code
  // that walks a tree must therefore test the reparse bit before it descends.
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("link-d")), FILE_ATTRIBUTE_REPARSE_POINT | FILE_ATTRIBUTE_DIRECTORY);
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("link-f")), FILE_ATTRIBUTE_REPARSE_POINT);
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("missing")), INVALID_FILE_ATTRIBUTES);

  // NORMAL clears the read-only state by giving write permission back.
  EXPECT_TRUE(api.SetFileAttributes(Tmp.Wide("ro.txt"), FILE_ATTRIBUTE_NORMAL));
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("ro.txt")), FILE_ATTRIBUTE_NORMAL);
  EXPECT_TRUE(api.SetFileAttributes(Tmp.Wide("f.txt"), FILE_ATTRIBUTE_READONLY));
  struct stat st {};
  ::stat(Tmp.Sys("f.txt").c_str(), &st);
  // 0222 covers the write bits of owner, group and others; none may remain.
  EXPECT_EQ(st.st_mode & 0222, 0u);
  // Through a link nothing changes.
  EXPECT_TRUE(api.SetFileAttributes(Tmp.Wide("link-d"), FILE_ATTRIBUTE_READONLY));
  // The call on the link reports success, yet the folder behind it must not have become read-only.
  EXPECT_EQ(api.GetFileAttributes(Tmp.Wide("d")), FILE_ATTRIBUTE_DIRECTORY);
}

// Collects the matching names in a set, so tests do not depend on directory order; a name reported
// twice would go unnoticed. A failed search gives an empty set.
std::set<std::string> FindAll(const std::u16string& pattern) {
  std::set<std::string> names;
  TFindData data;
  THandle h = FileAPI().FindFirstFile(pattern, data);
  if (h == INVALID_HANDLE_VALUE) return names;
  // FindFirstFile has already filled data with the first match, so the name is stored before
  // FindNextFile is asked.
  do names.insert(WideToUTF8(data.FileName));
  while (FileAPI().FindNextFile(h, data));
  EXPECT_TRUE(FileAPI().FindClose(h));
  // The first close ends the handle's validity, so a second one must be refused.
  EXPECT_FALSE(FileAPI().FindClose(h));
  return names;
}

TEST_F(FileGate, FindPatterns) {
  for (const char* n : {"noext", "a.b", "Readme", "readme.md", "x.TXT", "y.txt"}) Tmp.Write(n, "");
  Tmp.Write("back\\slash", "");       // cannot be named through the gate
  Tmp.Write(std::string("bad\xFF"), "");  // not UTF-8
  using S = std::set<std::string>;
  // The pattern *.* also takes names without a dot, and the folder's own . and .. are listed. The
  // two entries just written are left out, as no path given to the gate could name them.
  EXPECT_EQ(FindAll(Tmp.Wide() + u"\\*.*"), (S{".", "..", "noext", "a.b", "Readme", "readme.md", "x.TXT", "y.txt"}));
  EXPECT_EQ(FindAll(Tmp.Wide() + u"/*.txt"), (S{"x.TXT", "y.txt"}));
  // The .* part may match nothing at all, so Readme is found without a dot.
  EXPECT_EQ(FindAll(Tmp.Wide() + u"/README.*"), (S{"Readme", "readme.md"}));
  EXPECT_EQ(FindAll(Tmp.Wide() + u"/?.b"), (S{"a.b"}));
  // A pattern without wildcards also ignores case, and the result is the name as it stands on
  // disk.
  EXPECT_EQ(FindAll(Tmp.Wide() + u"/A.B"), (S{"a.b"}));
  EXPECT_TRUE(FindAll(Tmp.Wide() + u"/*.png").empty());
  TFindData data;
  EXPECT_EQ(FileAPI().FindFirstFile(Tmp.Wide() + u"/missing/*.*", data), INVALID_HANDLE_VALUE);
  // A number that no search returned is refused.
  EXPECT_FALSE(FileAPI().FindNextFile(12345, data));
}

TEST_F(FileGate, DeleteFolderRemovesTreeButNeverFollowsLinks) {
  // Everything under tree must go and outside must stay. Read-only folders are part of the test
  // because an entry can be removed only from a writable folder, so DeleteFolder has to restore
  // the permission first. The mode of tree/sub is set last, since the link inside it could not be
  // created afterwards.
  Tmp.Write("outside/keep.txt", "keep");
  Tmp.Write("tree/a.txt", "a");
  Tmp.Write("tree/ro.txt", "r");
  Tmp.Write("tree/noext", "n");
  Tmp.Write("tree/sub/deep/f", "f");
  Tmp.Write("tree/rodir/inner.txt", "i");
  ::chmod(Tmp.Sys("tree/ro.txt").c_str(), 0444);
  ::chmod(Tmp.Sys("tree/rodir").c_str(), 0555);
  ::symlink(Tmp.Sys("outside").c_str(), Tmp.Sys("tree/sub/to-outside").c_str());
  ::symlink(Tmp.Sys("outside/keep.txt").c_str(), Tmp.Sys("tree/file-link").c_str());
  ::chmod(Tmp.Sys("tree/sub").c_str(), 0555);

  // The closing backslash is accepted and does not alter which folder is meant.
  EXPECT_TRUE(DeleteFolder(Tmp.Wide("tree") + u"\\"));
  EXPECT_FALSE(Tmp.Exists("tree"));
  EXPECT_EQ(Tmp.Read("outside/keep.txt"), "keep");

  // A link given as the folder is removed itself.
  ::symlink(Tmp.Sys("outside").c_str(), Tmp.Sys("top-link").c_str());
  EXPECT_TRUE(DeleteFolder(Tmp.Wide("top-link")));
  EXPECT_FALSE(Tmp.Exists("top-link"));
  EXPECT_EQ(Tmp.Read("outside/keep.txt"), "keep");
  // A folder that was never there counts as a failure, not as work already done.
  EXPECT_FALSE(DeleteFolder(Tmp.Wide("missing")));
}

TEST_F(FileGate, DeleteFolderStopsAtAnEntryItCannotName) {
  Tmp.Write("tree/back\\slash", "x");
  Tmp.Write("tree/a", "x");
  // The search skips the name with the backslash, so that file stays and the folder cannot become
  // empty. The result must say so. What happened to tree/a is left open and not checked.
  EXPECT_FALSE(DeleteFolder(Tmp.Wide("tree")));
  EXPECT_TRUE(Tmp.Exists("tree/back\\slash"));
}

// A gate that refuses everything and counts what it was asked.
class TRefusingGate : public TFileAPI {
 public:
  // Counts the calls of the five overrides below; other methods keep the behaviour of TFileAPI and
  // are not counted.
  int Calls = 0;
  // The comma operator counts first and then yields the refusal as the result.
  THandle FindFirstFile(const std::u16string&, TFindData&) override { return ++Calls, INVALID_HANDLE_VALUE; }
  bool RemoveDirectory(const std::u16string&) override { return ++Calls, false; }
  bool DeleteFile(const std::u16string&) override { return ++Calls, false; }
  bool SetFileAttributes(const std::u16string&, uint32_t) override { return ++Calls, false; }
  uint32_t GetFileAttributes(const std::u16string&) override { return ++Calls, INVALID_FILE_ATTRIBUTES; }
};

TEST(FileGateReplaced, EmptyFolderIsNeverEnumerated) {
  TRefusingGate gate;
  // The process now uses a local object as its gate. Results are kept in variables and the normal
  // gate is put back before they are checked, so the pointer cannot outlive the object.
  TFileAPI::InitGate(&gate);
  // The attributes are passed in, so DeleteTree has no need to ask for them, and with an empty
  // path it must not start a search either.
  const bool deleted = DeleteTree(u"", FILE_ATTRIBUTE_DIRECTORY);
  const bool folder = DeleteFolder(u"");
  TFileAPI::InitGate();
  EXPECT_TRUE(deleted);
  EXPECT_TRUE(folder);
  EXPECT_EQ(gate.Calls, 1);  // only DeleteFolder's attribute query
}

TEST_F(FileGate, ForceDirectoriesAndMoves) {
  // Missing parents are created on the way down, and a closing separator is allowed. A folder that
  // already exists is a success as well.
  EXPECT_TRUE(ForceDirectories(Tmp.Wide() + u"\\x\\y\\z\\"));
  EXPECT_TRUE(DirectoryExists(Tmp.Wide("x/y/z")));
  EXPECT_TRUE(ForceDirectories(Tmp.Wide("x/y")));
  EXPECT_FALSE(ForceDirectories(u""));
  EXPECT_FALSE(ForceDirectories(u"single-relative-name"));
  Tmp.Write("file", "f");
  // A file stands where a folder is needed, so nothing can be created below it.
  EXPECT_FALSE(ForceDirectories(Tmp.Wide("file/sub")));

  Tmp.Write("m1", "one");
  Tmp.Write("m2", "two");
  TFileAPI& api = FileAPI();
  // Without the flag an existing target is refused, and its text must survive the attempt.
  EXPECT_FALSE(api.MoveFile(Tmp.Wide("m1"), Tmp.Wide("m2"), 0));
  EXPECT_EQ(Tmp.Read("m2"), "two");
  EXPECT_TRUE(api.MoveFile(Tmp.Wide("m1"), Tmp.Wide("m2"), MOVEFILE_REPLACE_EXISTING));
  EXPECT_EQ(Tmp.Read("m2"), "one");
  EXPECT_TRUE(api.MoveFile(Tmp.Wide("m2"), Tmp.Wide("m3"), 0));
  // Deleting uses the same case lookup as opening: M3 removes m3.
  EXPECT_TRUE(api.DeleteFile(Tmp.Wide("M3")));
  EXPECT_FALSE(Tmp.Exists("m3"));
  EXPECT_FALSE(api.DeleteFile(Tmp.Wide("x")));  // a folder
  EXPECT_TRUE(api.RemoveDirectory(Tmp.Wide("x/y/z")));
  EXPECT_TRUE(api.CreateDirectory(Tmp.Wide("x/y/z"), nullptr));
  EXPECT_FALSE(api.CreateDirectory(Tmp.Wide("x/y/z"), nullptr));
  // Security attributes give the folder's permission bits; an existing name,
  // a link included, is refused as well.
  const TSecurityAttributes ownerOnly{0700};
  EXPECT_TRUE(api.CreateDirectory(Tmp.Wide("private"), &ownerOnly));
  struct stat st {};
  ASSERT_EQ(::stat(Tmp.Sys("private").c_str(), &st), 0);
  // 0777 masks off the file type bits and leaves the permissions.
  EXPECT_EQ(st.st_mode & 0777, 0700u);
  EXPECT_FALSE(api.CreateDirectory(Tmp.Wide("private"), &ownerOnly));
  ASSERT_EQ(::symlink(Tmp.Sys("private").c_str(), Tmp.Sys("link").c_str()), 0);
  // The link leads to an existing folder, but CreateDirectory must not report that folder as newly
  // made.
  EXPECT_FALSE(api.CreateDirectory(Tmp.Wide("link"), &ownerOnly));
}

TEST(ProgramPaths, ExePathFromProc) {
  EXPECT_EQ(ExePath, FileAPI().GetModuleFileName(nullptr));
  // This ties the test to the name of the test program; renaming the build target means changing
  // it here.
  EXPECT_EQ(U8(ExtractFileName(ExePath)), "zel_base_tests");
  ASSERT_FALSE(ExeFolder.empty());
  EXPECT_EQ(ExeFolder.back(), u'/');
  // rfind with start 0 can match only at the beginning, so this checks that ExeFolder is a prefix
  // of ExePath.
  EXPECT_EQ(ExePath.rfind(ExeFolder, 0), 0u);
  std::u16string current;
  GetCurrentDirW(true, current);
  EXPECT_EQ(current.back(), u'/');
  EXPECT_EQ(U8(current), std::filesystem::current_path().string() + "/");
}

TEST(ProgramPaths, CommandLineComesFromTheHook) {
  // The old hook is kept and set again at the end. The checks between are EXPECT, which do not
  // leave the test early, so the restore is reached.
  const TCommandLineHook previous = SetCommandLineHook(nullptr);
  EXPECT_EQ(FileAPI().GetCommandLine(), u"");
  SetCommandLineHook([] { return std::u16string(u"\"player\" -slide 2"); });
  EXPECT_EQ(FileAPI().GetCommandLine(), u"\"player\" -slide 2");
  SetCommandLineHook(previous);
}

TEST(Libraries, OnlyAbsolutePathsAreLoaded) {
  Dl_info info{};
  // dladdr tells which loaded library contains strlen. That gives a real library path without
  // assuming where the system keeps it.
  ASSERT_NE(::dladdr(reinterpret_cast<void*>(&::strlen), &info), 0);
  const std::string libc = info.dli_fname;
  ASSERT_EQ(libc[0], '/');
  const auto before = std::filesystem::current_path();

  TModuleHandle m = LoadDll(UTF8ToWide(libc));
  ASSERT_NE(m, nullptr);
  EXPECT_NE(GetDllProc(m, "strlen"), nullptr);
  EXPECT_EQ(GetDllProc(m, "no_such_function_here"), nullptr);
  // Both paths go through canonical because links can give one library several names.
  EXPECT_EQ(std::filesystem::canonical(U8(FileAPI().GetModuleFileName(m))), std::filesystem::canonical(libc));
  FreeDll(m);

  // A bare name is looked for beside the program only, never on the
  // system's search path.
  const std::string bare = std::filesystem::path(libc).filename().string();
  // dlopen itself would find this bare name on the system's search path, so a null result shows
  // that the name was not passed on as it is.
  EXPECT_EQ(SafeLoadLibraryA(bare), nullptr);
  EXPECT_EQ(SafeLoadLibraryW(u"C:\\Windows\\" + UTF8ToWide(bare)), nullptr);
  EXPECT_EQ(SafeLoadLibraryW(u""), nullptr);
  // Loading must not move the working directory, not even on the failing calls.
  EXPECT_EQ(std::filesystem::current_path(), before);
}

}  // namespace
}  // namespace zel::base
