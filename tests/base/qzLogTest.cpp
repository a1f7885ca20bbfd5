/*
 * Checks how the logs build a line, where it ends up, and who owns the streams and logs involved.
 * A line gets its prefix and optional fields first and then goes to a sink, a stream or standard
 * error; the tests compare either the lines gathered by TLines or the raw bytes from TMemoryLog.
 * Elapsed times count from the moment of RecordLogStart, so tests that depend on them run on the
 * LogClock fixture with a fake clock. The global log is shared by the whole program, and tests
 * that replace it finish with a default one in place.
 */
#include "base/qzLog.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "platform/kernel/Debug.h"
#include "support/FakeClock.h"
#include "support/TempFolder.h"
#include "ThreadTestSupport.h"

namespace zel::base {
namespace {

std::string Utf8(const std::u16string& s) { return WideToUTF8(s); }

// Collects the finished lines of a log through its sink.
struct TLines {
  std::vector<std::u16string> Lines;
  TLineSink Sink() {
    // The sink captures this, so the TLines object must stay where it is for as long as the log
    // may write.
    return [this](const std::u16string& line) { Lines.push_back(line); };
  }
};

// A log over a memory stream it owns, and what it wrote.
class TMemoryLog {
 public:
  // The true flag gives the stream to the log, which then frees it; Stream is kept here just to
  // read the bytes.
  TMemoryLog() : Log(MakeOwned<TStreamLog>()), Stream(new TMemoryStream) { Log->SetStream(Stream, true); }
  std::string Bytes() const {
    return std::string(reinterpret_cast<const char*>(Stream->Memory()), size_t(Stream->GetSize()));
  }
  TOwned<TStreamLog> Log;
  // Valid only until Log is given another stream or releases this one; Bytes must not be called
  // after that.
  TMemoryStream* Stream;  // owned by the log
};

TSystemTime MakeTime(uint16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint16_t ms) {
  TSystemTime t;
  t.Year = y, t.Month = mo, t.Day = d, t.Hour = h, t.Minute = mi, t.Second = s, t.Milliseconds = ms;
  return t;
}

// Tests that move the log's start under a fake clock put it back on the real
// one afterwards (the restorer goes last, after the clock).
struct TStartRestorer {
  ~TStartRestorer() { RecordLogStart(); }
};

class LogClock : public ::testing::Test {
 protected:
  // Members are destroyed in reverse order of declaration, so Clock goes first and RecordLogStart
  // then reads the real time. Swapping the two would leave a fake start time behind for later
  // tests.
  TStartRestorer Restorer;
  test::FakeClock Clock{100000};
};

TEST_F(LogClock, BannersMatchByteForByte) {
  Clock.Local = MakeTime(2024, 3, 7, 9, 5, 1, 42);
  // Must follow the setting of Clock.Local, since the start is taken from the clock at this call.
  // The 123456 ticks added later are what the stop banner reports as work time.
  RecordLogStart();
  TMemoryLog m;
  m.Log->WriteStartBanner();
  m.Log->WriteLine(u"Zeile äöü €");
  Clock.Now += 123456;
  Clock.Local = MakeTime(2024, 12, 31, 23, 59, 59, 7);
  m.Log->WriteStopBanner();

  const std::string eq(64, '='), dash(64, '-');
  // The byte order mark stands once, before the first line. Each banner opens with an empty line,
  // so the start banner puts a bare line break straight after the mark.
  const std::string expected = "\xEF\xBB\xBF\r\n" + eq + "\r\nProgram : " + Utf8(ExePath) +
                               "\r\nstarted : 07.03.2024 09:05:01.042\r\n" + eq + "\r\n" + "Zeile äöü €\r\n" +
                               "\r\n" + dash + "\r\nProgram stoped : 31.12.2024 23:59:59.007 (work time : 123456 ms)\r\n" +
                               dash + "\r\n";
  EXPECT_EQ(m.Bytes(), expected);
  EXPECT_FALSE(ExePath.empty());
}

TEST_F(LogClock, LineFormatFollowsTheOptions) {
  RecordLogStart();
  Clock.Now += 250;
  // The id is padded to at least four digits but may be longer, so the expected text is built from
  // the real id of this thread.
  const std::u16string id = IntToHexW(static_cast<int32_t>(platform::CurrentThreadId()), 4);
  ASSERT_GE(id.size(), 4u);
  struct Case {
    std::u16string Prefix;
    bool ThreadId, Elapsed;
    std::u16string Expected;
  };
  // The fields have a fixed order: prefix, thread id, elapsed time, text. Each optional field
  // brings its own trailing blank, while the prefix is used exactly as given.
  const Case cases[] = {
      {u"", false, false, u"text"},
      {u"P> ", false, false, u"P> text"},
      {u"", true, false, u"#" + id + u" text"},
      {u"", false, true, u"[250] text"},
      {u"P> ", true, true, u"P> #" + id + u" [250] text"},
  };
  for (const Case& c : cases) {
    TLines lines;
    auto log = MakeOwned<TLog>();
    log->SetSink(lines.Sink());
    log->SetPrefix(c.Prefix);
    log->SetThreadIdOption(c.ThreadId);
    log->SetElapsedOption(c.Elapsed);
    log->WriteLine(u"text");
    ASSERT_EQ(lines.Lines.size(), 1u);
    EXPECT_EQ(lines.Lines[0], c.Expected);
  }
}

TEST_F(LogClock, BannersSwitchOptionsOffKeepThePrefixAndRestoreEvenOnFailure) {
  Clock.Local = MakeTime(2001, 2, 3, 4, 5, 6, 7);
  RecordLogStart();
  TLines lines;
  auto log = MakeOwned<TLog>();
  log->SetSink(lines.Sink());
  log->SetPrefix(u"P:");
  log->SetThreadIdOption(true);
  log->SetElapsedOption(true);
  log->WriteStartBanner();
  // Five lines: an empty one, a rule, the program, the start time and a rule. Each checked line
  // carries the prefix, even the empty one, but no thread id or time, although both options are
  // on.
  ASSERT_EQ(lines.Lines.size(), 5u);
  EXPECT_EQ(lines.Lines[0], u"P:");
  EXPECT_EQ(lines.Lines[1], u"P:" + std::u16string(64, u'='));
  EXPECT_EQ(lines.Lines[3], u"P:started : 03.02.2001 04:05:06.007");
  EXPECT_TRUE(log->ThreadIdOption());
  EXPECT_TRUE(log->ElapsedOption());

  // A sink that fails on the third line: the options come back all the same.
  int calls = 0;
  // Throwing on the third call stops the banner midway, after its two opening lines. A count of
  // exactly 3 shows that nothing more was sent once the error was on its way out.
  log->SetSink([&calls](const std::u16string&) {
    if (++calls == 3) throw EStreamWriteError();
  });
  EXPECT_THROW(log->WriteStopBanner(), EStreamWriteError);
  EXPECT_EQ(calls, 3);
  EXPECT_TRUE(log->ThreadIdOption());
  EXPECT_TRUE(log->ElapsedOption());
}

TEST_F(LogClock, TypedWriters) {
  TLines lines;
  auto log = MakeOwned<TLog>();
  log->SetSink(lines.Sink());
  // Each writer makes one line out of the text before, the value and the text after. This value
  // does not fit in 32 bits.
  log->WriteInt(u"n=", -9000000000LL, u";");
  log->WriteFloat(u"f=", 1.5, u"");
  log->WriteFloat(u"f=", 2.0, u"");
  const double floats[] = {1.5, -0.25, 3};
  log->WriteFloats(u"[", floats, u"]");
  log->WriteBool(u"b=", true, u".");
  log->WriteBool(u"b=", false, u".");
  // An empty span leaves just the two outer texts, with no separator: "ab".
  log->WriteInts(u"a", std::span<const int64_t>(), u"b");
  const int64_t ints[] = {1, -2, 3};
  log->WriteInts(u"(", ints, u")");
  log->WritePoint(u"p ", Point(10, -20), u"");
  log->WriteRect(u"r ", TRect{1, 2, 3, 4}, u"");
  uint32_t tick = 0;
  // The timer keeps no state in the log: the start tick is stored in the caller's variable, and
  // WriteElapsed prints the difference to the current tick, here 77.
  log->StartTimer(tick);
  Clock.Now += 77;
  log->WriteElapsed(u"took ", tick, u" ms");

  const std::vector<std::u16string> expected = {
      u"n=-9000000000;", u"f=1.5",      u"f=2",     u"[1.5, -0.25, 3]", u"b=True.", u"b=False.",
      u"ab",             u"(1, -2, 3)", u"p 10, -20", u"r 1, 2, 3, 4",  u"took 77 ms",
  };
  EXPECT_EQ(lines.Lines, expected);
}

TEST(Log, TheDefaultLogWritesNothingAnywhere) {
  TLog& log = GetLog();
  // typeid on a reference gives the class of the object itself, so a derived log would fail here.
  // The test therefore relies on the others putting a default log back.
  EXPECT_EQ(typeid(log), typeid(TLog));
  ::testing::internal::CaptureStderr();
  log.WriteLine(u"nobody sees this");
  log.WriteStartBanner();
  TraceLog().WriteLine(u"nor this");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_NE(&TraceLog(), &GetLog());
  EXPECT_EQ(typeid(TraceLog()), typeid(TLog));
}

TEST(Log, StdLogWritesEachLineToStandardError) {
  auto log = MakeOwned<TStdLog>();
  ::testing::internal::CaptureStderr();
  log->WriteLine(u"Grüße");
  log->WriteInt(u"n ", 5, u"");
  // Standard error gets UTF-8 with a plain "\n" and no byte order mark, unlike the stream logs
  // with their "\r\n".
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "Grüße\nn 5\n");
}

// Counts how often it is disposed of and then lets the base class finish the job. The counter
// belongs to the test and must outlive the log.
class TCountedLog : public TLog {
 public:
  explicit TCountedLog(int& frees) : FFrees(frees) {}
  void Dispose() override {
    ++FFrees;
    TLog::Dispose();
  }

 private:
  int& FFrees;
};

TEST(Log, SetLogReplacesFreesAndKeeps) {
  int frees = 0;
  // Made with plain new because SetLog takes over ownership; the count of frees below follows each
  // handover.
  auto* first = new TCountedLog(frees);
  SetLog(first);
  EXPECT_EQ(&GetLog(), first);
  SetLog(first);  // the current log itself: nothing
  EXPECT_EQ(&GetLog(), first);
  EXPECT_EQ(frees, 0);

  auto* second = new TCountedLog(frees);
  SetLog(second);
  EXPECT_EQ(&GetLog(), second);
  EXPECT_EQ(frees, 1);

  SetLog(nullptr);  // a fresh discarding log
  EXPECT_EQ(frees, 2);
  EXPECT_EQ(typeid(GetLog()), typeid(TLog));
  // The old address is kept for comparison only and must not be used once CreateDefaultLog has put
  // another log in place.
  TLog* fresh = &GetLog();
  CreateDefaultLog();
  EXPECT_NE(&GetLog(), fresh);
  EXPECT_EQ(typeid(GetLog()), typeid(TLog));
}

// A log that keeps its lines, for checks of what reaches the global log.
class TKeepingLog : public TLog {
 public:
  void Output(const std::u16string& line) override { Lines.push_back(line); }
  std::vector<std::u16string> Lines;
};

TEST(Log, ThreadLinesReachTheLog) {
  // The global log owns this object, so the pointer is good until CreateDefaultLog at the end; the
  // lines have to be compared before that.
  auto* log = new TKeepingLog;
  SetLog(log);
  ThreadLog(u"from the thread unit");
  {
    // A test capture in between gives the hook back afterwards.
    threadtest::TThreadLogCapture capture;
    ThreadLog(u"captured");
  }
  ThreadLog(u"again");
  const std::vector<std::u16string> expected = {u"from the thread unit", u"again"};
  EXPECT_EQ(log->Lines, expected);
  CreateDefaultLog();
}

TEST(StreamLog, MarkOnlyAtSizeZeroAndStreamOwnership) {
  TMemoryLog m;
  m.Log->WriteLine(u"a");
  m.Log->WriteLine(u"b");
  // The literal is split because a hex escape takes in all hex digits that follow it: without the
  // break, the "a" would become part of \xBF.
  EXPECT_EQ(m.Bytes(), "\xEF\xBB\xBF" "a\r\nb\r\n");

  // A stream that already holds data gets no mark; a stream not owned stays.
  auto kept = MakeOwned<TMemoryStream>();
  // One byte is enough to make the size nonzero, so no mark is written. The stream ends up with
  // this byte, "c" and the line break, 4 bytes in all.
  kept->WriteByte('x');
  m.Log->SetStream(kept.get(), false);  // the owned memory stream is freed here
  m.Log->WriteLine(u"c");
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(kept->Memory()), size_t(kept->GetSize())), "xc\r\n");
  m.Log->SetStream(kept.get(), true);  // same stream: only the flag
  EXPECT_EQ(m.Log->Stream(), kept.get());
  // Ownership has to be taken back before the release, because kept already frees the stream
  // itself; with the flag still on, it would have two owners.
  m.Log->SetStream(kept.get(), false);
  m.Log->ReleaseStream();  // not owned: left alone
  EXPECT_EQ(m.Log->Stream(), nullptr);
  m.Log->WriteLine(u"dropped");
  EXPECT_EQ(kept->GetSize(), 4);
}

class FileLog : public ::testing::Test {
 protected:
  test::TempFolder Tmp;
};

TEST_F(FileLog, NewFileAppendAndTruncate) {
  const std::u16string path = Tmp.Wide("run.log");
  {
    // Each log lives in a block of its own, so it is gone and its file closed before the content
    // is read back.
    auto log = MakeOwned<TFileLog>(path, false);
    ASSERT_NE(log->Stream(), nullptr);
    log->WriteLine(u"one");
  }
  EXPECT_EQ(Tmp.Read("run.log"), "\xEF\xBB\xBF" "one\r\n");
  {
    // Appending finds a file that is not empty, so no second mark appears in the middle.
    auto log = MakeOwned<TFileLog>(path, true);
    log->WriteLine(u"two");
  }
  EXPECT_EQ(Tmp.Read("run.log"), "\xEF\xBB\xBF" "one\r\ntwo\r\n");
  {
    auto log = MakeOwned<TFileLog>(path, false);  // every run starts a new file
    log->WriteLine(u"three");
  }
  EXPECT_EQ(Tmp.Read("run.log"), "\xEF\xBB\xBF" "three\r\n");
  {
    auto log = MakeOwned<TFileLog>(Tmp.Wide("fresh.log"), true);  // append to a missing file: made, with a mark
    log->WriteLine(u"four");
  }
  EXPECT_EQ(Tmp.Read("fresh.log"), "\xEF\xBB\xBF" "four\r\n");
}

TEST_F(FileLog, UnopenableFileGivesALogThatDropsLines) {
  Tmp.Write("plain", "x");
  // Two ways for opening to fail: a parent folder that does not exist, and a parent that is a
  // plain file. In both cases the constructor leaves Stream null instead of throwing.
  for (const std::string& relative : {std::string("missing/run.log"), std::string("plain/run.log")}) {
    auto log = MakeOwned<TFileLog>(Tmp.Wide(relative), false);
    EXPECT_EQ(log->Stream(), nullptr) << relative;
    EXPECT_NO_THROW(log->WriteLine(u"dropped"));
    EXPECT_NO_THROW(log->WriteStartBanner());
  }
  EXPECT_EQ(Tmp.Read("plain"), "x");
}

TEST_F(FileLog, NeverFollowsALinkAtItsName) {
  Tmp.Write("victim", "precious");
  // One link leads to an existing file and the other to nothing. Following the first would change
  // "victim", and following the second would create "nowhere"; the checks at the end look for both
  // effects.
  std::filesystem::create_symlink(Tmp.Sys("victim"), Tmp.Sys("run.log"));
  std::filesystem::create_symlink(Tmp.Sys("nowhere"), Tmp.Sys("dangling.log"));
  for (bool append : {false, true}) {
    auto log = MakeOwned<TFileLog>(Tmp.Wide("run.log"), append);
    EXPECT_EQ(log->Stream(), nullptr);
    log->WriteLine(u"evil");
    auto dangling = MakeOwned<TFileLog>(Tmp.Wide("dangling.log"), append);
    EXPECT_EQ(dangling->Stream(), nullptr);
  }
  EXPECT_EQ(Tmp.Read("victim"), "precious");
  // The link itself must also survive, so the log may not replace it with a new file.
  EXPECT_TRUE(std::filesystem::is_symlink(Tmp.Sys("run.log")));
  EXPECT_FALSE(Tmp.Exists("nowhere"));
}

TEST(FileLogName, IsTheProgramPathWithLog) {
  ASSERT_FALSE(ExePath.empty());
  // The expected name is ExePath with its extension replaced, so the log lands beside the program.
  EXPECT_EQ(DefaultLogFileName(), ChangeFileExt(ExePath, u".log"));
  EXPECT_EQ(ExtractFileExt(DefaultLogFileName()), u".log");
}

// Lines of several threads through one locked log arrive whole and in each
// thread's own order.
TEST(ThreadsLog, LinesOfSeveralThreadsNeverInterleave) {
  constexpr int kThreads = 6, kLines = 300;
  TMemoryLog m;
  std::vector<std::thread> threads;
  // Each thread numbers its lines from 0 and ends them with forty x, which lets the reader below
  // detect both mixed and reordered lines.
  for (int t = 0; t < kThreads; ++t)
    threads.emplace_back([&m, t] {
      for (int i = 0; i < kLines; ++i)
        m.Log->WriteLine(u"thread " + IntToStrW(t) + u" line " + IntToStrW(i) + u" " + std::u16string(40, u'x'));
    });
  // All writers must be finished before Bytes is called, since it reads the stream's memory
  // directly.
  for (std::thread& th : threads) th.join();

  std::string bytes = m.Bytes();
  ASSERT_EQ(bytes.rfind("\xEF\xBB\xBF", 0), 0u);
  bytes.erase(0, 3);
  // Holds, for each thread, the line number expected next. Lines of different threads may
  // alternate freely, but within one thread the numbers must rise by one without gaps.
  std::vector<int> next(kThreads, 0);
  size_t at = 0, count = 0;
  while (at < bytes.size()) {
    const size_t end = bytes.find("\r\n", at);
    ASSERT_NE(end, std::string::npos);
    const std::string line = bytes.substr(at, end - at);
    int t = -1, i = -1;
    ASSERT_EQ(std::sscanf(line.c_str(), "thread %d line %d", &t, &i), 2) << line;
    ASSERT_TRUE(t >= 0 && t < kThreads);
    EXPECT_EQ(i, next[size_t(t)]++);
    // The text before the run contains no x, so the first one found starts the run. Exactly forty
    // characters from there to the end means that nothing was cut off or mixed in.
    EXPECT_EQ(line.size(), line.find('x') + 40);
    at = end + 2;
    ++count;
  }
  // 6 threads with 300 lines each make 1800, so a lost line would show here.
  EXPECT_EQ(count, size_t(kThreads * kLines));
}

}  // namespace
}  // namespace zel::base
