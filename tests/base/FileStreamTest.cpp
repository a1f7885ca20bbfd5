/*
 * Runs TFileStream and SaveStreamToFile against real files in the fixture's temporary folder.
 * Paths go in as UTF-16 with either kind of slash, and many results are read back through Tmp or
 * std::filesystem under their UTF-8 names, which checks the path translation from outside the
 * stream. Failed stream calls are expected as typed exceptions carrying the system's error,
 * whereas SaveStreamToFile reports failure by returning false.
 */
#include "base/FileStream.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <filesystem>

#include "base/FileUtils.h"
#include "base/kxUTF8.h"
#include "support/TempFolder.h"

namespace zel::base {
namespace {

class FileStreams : public ::testing::Test {
 protected:
  test::TempFolder Tmp;

  // CREATE_ALWAYS empties a file that is already there, so each stream made here starts at size 0.
  TOwned<TFileStream> Create(const std::u16string& path) {
    return MakeOwned<TFileStream>(path, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, CREATE_ALWAYS);
  }
  // Everything in the folder but the named entries.
  std::vector<std::string> Leftovers(const std::string& folder) {
    std::vector<std::string> names;
    for (const auto& e : std::filesystem::directory_iterator(Tmp.Sys(folder))) names.push_back(e.path().filename());
    return names;
  }
};

TEST_F(FileStreams, LongAndNonAsciiPaths) {
  // Each round adds 41 characters until the folder has at least 300, beyond the classic Windows
  // limit of 260, while every single name stays short enough for the file system.
  std::u16string folder = Tmp.Wide();
  while (folder.size() < 300) folder += u"\\" + std::u16string(40, u'd');
  ASSERT_TRUE(ForceDirectories(folder));
  struct Case {
    std::u16string Path;
  };
  const Case cases[] = {
      {folder + u"\\file.bin"},
      {Tmp.Wide() + u"/Фото Ünïcødé/снимок €.txt"},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(ForceDirectories(ExtractFilePath(c.Path)));
    {
      // The inner scope closes the file before it is opened again for reading.
      auto s = Create(c.Path);
      s->WriteInteger(0x11223344);
      s->WriteWideString(u"ẞ");
      EXPECT_EQ(s->FileName(), c.Path);
    }
    auto s = MakeOwned<TFileStream>(c.Path, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    // Four bytes for the integer and two for the single UTF-16 unit: strings are written without a
    // length or a terminator.
    EXPECT_EQ(s->GetSize(), 6);
    EXPECT_EQ(s->ReadDWord(), 0x11223344u);
    EXPECT_EQ(s->ReadWord(), 0x1E9E);
    EXPECT_TRUE(FileExists(c.Path));
  }
  // Looks the file up by its UTF-8 name, which shows that the separators became real folders.
  EXPECT_TRUE(std::filesystem::exists(Tmp.Sys("Фото Ünïcødé/снимок €.txt")));
  EXPECT_GT(cases[0].Path.size(), 300u);
}

TEST_F(FileStreams, PositionSizeAndClear) {
  auto s = Create(Tmp.Wide("f"));
  const uint8_t data[10] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9};
  EXPECT_EQ(s->WriteBuffer(data, 10, 10), 10);
  EXPECT_EQ(s->GetPosition(), 10);
  s->SetPosition(4);
  EXPECT_EQ(s->ReadByte(), 4);
  s->SetPosition(100);  // beyond the end is allowed
  EXPECT_EQ(s->GetPosition(), 100);
  EXPECT_EQ(s->GetSize(), 10);
  s->SetPosition(8);
  // The position may lie beyond the new end: it stays at 8 in a file of 5 bytes. Clear, in
  // contrast, also goes back to 0.
  s->SetSize(5);  // keeps the position
  EXPECT_EQ(s->GetSize(), 5);
  EXPECT_EQ(s->GetPosition(), 8);
  s->Clear();
  EXPECT_EQ(s->GetSize(), 0);
  EXPECT_EQ(s->GetPosition(), 0);
  // Reads and writes stay inside the caller's buffer.
  uint8_t out[4] = {};
  // The arguments after the buffer are its size, the count and the offset. From offset 7 of 10
  // only 3 bytes are left, so 3 of the 50 are written: 7, 8 and 9.
  EXPECT_EQ(s->Write(data, 10, 50, 7), 3);
  s->SetPosition(0);
  // Offset 2 in a buffer of 4 leaves room for 2 bytes, although 10 are asked for and the file
  // holds 3.
  EXPECT_EQ(s->Read(out, 4, 10, 2), 2);
  EXPECT_EQ(out[2], 7);
  EXPECT_EQ(out[3], 8);
  // An offset at the buffer's end leaves no room, so the result is 0 even though the file has a
  // byte left.
  EXPECT_EQ(s->Read(out, 4, 1, 4), 0);
}

TEST_F(FileStreams, OpenFailureLeavesTheStreamClosed) {
  const std::u16string missing = Tmp.Wide("missing.txt");
  auto s = MakeOwned<TFileStream>();
  try {
    s->Open(missing, GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
    FAIL();
  } catch (const EFileOpenError& e) {
    // The exception's text is just the path in UTF-8; the reason is kept apart in ErrorCode as an
    // errno value.
    EXPECT_EQ(std::string(e.what()), WideToUTF8(missing));
    EXPECT_EQ(e.ErrorCode, static_cast<uint32_t>(ENOENT));
  }
  EXPECT_EQ(s->Handle(), INVALID_HANDLE_VALUE);
  EXPECT_TRUE(s->FileName().empty());
  // A folder is no file.
  EXPECT_THROW(s->Open(Tmp.Wide(), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING), EFileOpenError);
  EXPECT_THROW(FileOpenChecked(missing, GENERIC_READ, 0, OPEN_EXISTING), EFileOpenError);
  // An existing file refuses CREATE_NEW.
  Tmp.Write("there", "x");
  EXPECT_THROW(s->Open(Tmp.Wide("there"), GENERIC_WRITE, 0, CREATE_NEW), EFileOpenError);
  EXPECT_EQ(Tmp.Read("there"), "x");
  // A failed re-open closed the earlier file.
  s->Open(Tmp.Wide("there"), GENERIC_READ, 0, OPEN_EXISTING);
  // Opening closes the current file before it tries the new one, so a failure leaves the stream
  // with neither.
  EXPECT_THROW(s->Open(missing, GENERIC_READ, 0, OPEN_EXISTING), EFileOpenError);
  EXPECT_EQ(s->Handle(), INVALID_HANDLE_VALUE);
}

TEST_F(FileStreams, HandlesAreCloseOnExec) {
  auto s = Create(Tmp.Wide("f"));
  // The handle is the file descriptor itself. Without the flag, a program started through exec
  // would inherit the open file.
  const int flags = ::fcntl(static_cast<int>(s->Handle()), F_GETFD);
  ASSERT_NE(flags, -1);
  EXPECT_NE(flags & FD_CLOEXEC, 0);
}

TEST_F(FileStreams, FileErrorsBecomeStreamErrors) {
  Tmp.Write("r", "abc");
  auto s = MakeOwned<TFileStream>(Tmp.Wide("r"), GENERIC_READ, FILE_SHARE_READ, OPEN_EXISTING);
  const std::string badFd = OSErrorMessage(EBADF);
  try {
    // The descriptor is open for reading only, so the system refuses the write with EBADF, and the
    // exception carries that error's text.
    s->WriteByte(1);
    FAIL();
  } catch (const EStreamWriteError& e) {
    EXPECT_EQ(std::string(e.what()), badFd);
  }
  try {
    s->SetPosition(-1);
    FAIL();
  } catch (const EStreamSeekError& e) {
    EXPECT_EQ(std::string(e.what()), OSErrorMessage(EINVAL));
  }
  EXPECT_THROW(s->SetSize(1), EStreamError);

  auto w = MakeOwned<TFileStream>(Tmp.Wide("r"), GENERIC_WRITE, 0, OPEN_EXISTING);
  try {
    w->ReadByte();
    FAIL();
  } catch (const EStreamReadError& e) {
    EXPECT_EQ(std::string(e.what()), badFd);
  }
  auto closed = MakeOwned<TFileStream>();
  // Queries on a closed stream throw, but Clear does nothing and CopyFrom reports 0 bytes copied.
  EXPECT_THROW(closed->GetSize(), EStreamError);
  EXPECT_THROW(closed->GetPosition(), EStreamError);
  closed->Clear();  // nothing open: nothing to do
  EXPECT_EQ(closed->CopyFrom(s.get(), 10), 0);
}

TEST_F(FileStreams, CopyFromUsesLargePieces) {
  auto source = MakeOwned<TMemoryStream>();
  // Writes 786432 integers, 3 MiB in all, each holding its own index, so any four bytes show where
  // they came from.
  for (int i = 0; i < 3 * 1048576 / 4; ++i) source->WriteInteger(i);
  source->SetPosition(4);
  auto s = Create(Tmp.Wide("big"));
  // kCopyToEnd counts from the source's current position, so the first integer is left out:
  // 3145728 - 4 bytes. The last one is still 786431.
  EXPECT_EQ(s->CopyFrom(source.get(), kCopyToEnd), 3 * 1048576 - 4);
  EXPECT_EQ(s->GetSize(), 3 * 1048576 - 4);
  s->SetPosition(s->GetSize() - 4);
  EXPECT_EQ(s->ReadInteger(), 3 * 1048576 / 4 - 1);

  // LoadFromStream from a file into memory and back.
  auto copy = MakeOwned<TMemoryStream>();
  // Loading takes the whole source wherever it stands and then puts its position back to 17. The
  // copy starts at its beginning, with 1, as integer 0 was skipped above.
  s->SetPosition(17);
  copy->LoadFromStream(s.get());
  EXPECT_EQ(copy->GetSize(), s->GetSize());
  EXPECT_EQ(s->GetPosition(), 17);
  EXPECT_EQ(copy->ReadInteger(), 1);
}

TEST_F(FileStreams, SaveStreamToFile) {
  auto data = MakeOwned<TStringStream>("new content");
  // Saving covers the whole stream, not just the rest after position 3, and restores that position
  // afterwards.
  data->SetPosition(3);

  EXPECT_TRUE(SaveStreamToFile(data.get(), Tmp.Wide("fresh.txt")));
  EXPECT_EQ(Tmp.Read("fresh.txt"), "new content");
  EXPECT_EQ(data->GetPosition(), 3);

  // Replacing keeps the old file's permissions.
  Tmp.Write("private.txt", "old");
  ::chmod(Tmp.Sys("private.txt").c_str(), 0600);
  // The name differs in case but must find the existing file: the listing at the end has
  // private.txt and no second entry.
  EXPECT_TRUE(SaveStreamToFile(data.get(), Tmp.Wide("Private.TXT")));
  EXPECT_EQ(Tmp.Read("private.txt"), "new content");
  struct stat st {};
  ::stat(Tmp.Sys("private.txt").c_str(), &st);
  EXPECT_EQ(st.st_mode & 0777, 0600u);

  // A link at the target is replaced, the file it pointed to stays.
  Tmp.Write("elsewhere/target.txt", "untouched");
  ::symlink(Tmp.Sys("elsewhere/target.txt").c_str(), Tmp.Sys("link.txt").c_str());
  EXPECT_TRUE(SaveStreamToFile(data.get(), Tmp.Wide("link.txt")));
  EXPECT_EQ(Tmp.Read("elsewhere/target.txt"), "untouched");
  EXPECT_EQ(Tmp.Read("link.txt"), "new content");
  EXPECT_FALSE(std::filesystem::is_symlink(Tmp.Sys("link.txt")));

  // Failures leave no temporary file behind and the target unchanged.
  Tmp.MakeDir("adir");
  // A folder as the target, a missing parent folder and a null stream all give false rather than
  // an exception.
  EXPECT_FALSE(SaveStreamToFile(data.get(), Tmp.Wide("adir")));
  EXPECT_FALSE(SaveStreamToFile(data.get(), Tmp.Wide("missing/x.txt")));
  EXPECT_FALSE(SaveStreamToFile(nullptr, Tmp.Wide("x.txt")));
  struct TBroken : TMemoryStream {
    // Fails once the copying has begun, when a direct write to the target would already have
    // destroyed its old content.
    int32_t Read(void*, int32_t, int32_t, int32_t) override { throw EStreamReadError(); }
  };
  auto broken = MakeOwned<TBroken>();
  broken->WriteAnsiString("abc");
  EXPECT_FALSE(SaveStreamToFile(broken.get(), Tmp.Wide("fresh.txt")));
  EXPECT_EQ(Tmp.Read("fresh.txt"), "new content");
  // A name near the system's limit still saves, also one of multi-byte characters.
  const std::string longName = std::string(250, 'n') + ".txt";
  EXPECT_TRUE(SaveStreamToFile(data.get(), Tmp.Wide(longName)));
  EXPECT_EQ(Tmp.Read(longName), "new content");
  std::string wideName;
  // Each character takes four bytes in UTF-8 but two units in UTF-16, so 63 of them are 252 bytes
  // and only 126 units. A limit counted in units would miss that.
  for (int i = 0; i < 63; ++i) wideName += "\xF0\x9F\x8E\x9E";  // 252 bytes of pairs
  EXPECT_TRUE(SaveStreamToFile(data.get(), Tmp.Wide(wideName)));
  EXPECT_EQ(Tmp.Read(wideName), "new content");
  auto names = Leftovers("");
  // The folder is listed in no particular order, so the names are sorted before comparing. A
  // temporary file left behind would appear as an extra entry.
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"adir", "elsewhere", "fresh.txt", "link.txt", longName, "private.txt",
                                             wideName}));
  EXPECT_TRUE(Leftovers("adir").empty());
}

}  // namespace
}  // namespace zel::base
