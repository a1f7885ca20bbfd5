#pragma once
// The process-wide line log. It discards every line until the program body
// installs a file log or the debugger log; any thread may write.
//
// A line is the prefix, then "#" and the thread id when that option is on,
// then "[" the milliseconds since start "] " when that option is on, then the
// text. The player sets neither option and no prefix.
#include <atomic>
#include <cstdint>
#include <functional>
#include <span>
#include <string>

#include "base/SysObj.h"
#include "base/qzThreads2.h"
#include "base/qzTimeUtils.h"
#include "base/qzTypes.h"

namespace zel::base {

class TStream;

// Takes a finished line.
using TLineSink = std::function<void(const std::u16string& line)>;

class TLog : public TObj {
 public:
  TLog() = default;

  // Discards the line.
  virtual void Output(const std::u16string& line);
  // Formats the line and hands it to the sink.
  virtual void WriteLine(const std::u16string& text);

  void WriteInt(const std::u16string& before, int64_t value, const std::u16string& after);
  void WriteFloat(const std::u16string& before, double value, const std::u16string& after);
  void WriteFloats(const std::u16string& before, std::span<const double> values, const std::u16string& after);
  void WriteBool(const std::u16string& before, bool value, const std::u16string& after);
  void WriteInts(const std::u16string& before, std::span<const int64_t> values, const std::u16string& after);
  void WritePoint(const std::u16string& before, TPoint point, const std::u16string& after);
  void WriteRect(const std::u16string& before, const TRect& rect, const std::u16string& after);
  void StartTimer(uint32_t& tick);
  // The milliseconds since the tick StartTimer stored.
  void WriteElapsed(const std::u16string& before, uint32_t tick, const std::u16string& after);

  // Both written with the options off; the prefix stays.
  void WriteStartBanner();
  void WriteStopBanner();

  // Set these before other threads write.
  const std::u16string& Prefix() const { return FPrefix; }
  void SetPrefix(const std::u16string& prefix) { FPrefix = prefix; }
  // None: the log's own Output.
  void SetSink(TLineSink sink) { FSink = std::move(sink); }

  bool ThreadIdOption() const { return FThreadId.load(std::memory_order_relaxed); }
  void SetThreadIdOption(bool on) { FThreadId.store(on, std::memory_order_relaxed); }
  bool ElapsedOption() const { return FElapsed.load(std::memory_order_relaxed); }
  void SetElapsedOption(bool on) { FElapsed.store(on, std::memory_order_relaxed); }

 private:
  TLineSink FSink;
  std::u16string FPrefix;
  std::atomic<bool> FThreadId{false};
  std::atomic<bool> FElapsed{false};
};

// The debugger's stand-in: each line goes to standard error.
class TStdLog : public TLog {
 public:
  void Output(const std::u16string& line) override;
};

// Lines of several threads never interleave: WriteLine runs inside the lock.
class TExclLog : public TLog {
 public:
  TExclLog();
  void Dispose() override;
  void WriteLine(const std::u16string& text) override;

 protected:
  TOwned<TCriticalSection> FLock;
};

// Each line as UTF-8 and CR LF; a stream of size 0 first gets EF BB BF. A
// failed write raises as the stream's text writer does.
class TStreamLog : public TExclLog {
 public:
  TStreamLog() = default;
  void Dispose() override;
  void Output(const std::u16string& line) override;

  // Releases the previous stream (freed when owned) and keeps the new one;
  // the same stream again only updates the flag.
  void SetStream(TStream* stream, bool ownsStream);
  // Frees the stream when owned; the log then has no stream.
  virtual void ReleaseStream();
  TStream* Stream() const { return FStream; }

 private:
  TStream* FStream = nullptr;
  bool FOwnsStream = false;
};

// A UTF-8 file with a byte-order mark. The file is opened without following
// a symbolic link; when it cannot be opened the log drops every line.
class TFileLog : public TStreamLog {
 public:
  // An empty name: DefaultLogFileName. Without append the file starts anew.
  explicit TFileLog(const std::u16string& fileName = std::u16string(), bool append = false);
};

// ---- globals ----

// The current log; never none after LogInit.
TLog& GetLog();
// Takes ownership. None installs a new TLog; another log replaces the current
// one, which is freed; the current log itself changes nothing. Call it only
// while no other thread writes.
void SetLog(TLog* log);
void CreateDefaultLog();
// The trace lines of the audio clock and the frame host: a discarding log of
// its own, so they never reach the user's log.
TLog& TraceLog();

// "DD.MM.YYYY hh:mm:ss.zzz".
std::u16string DateTimeToLogStr(const TSystemTime& time);
// The executable's path with ".log" in place of its extension.
std::u16string DefaultLogFileName();

// Takes the local time and the tick that the banners and the elapsed option
// count from (LogInit does; tests call it with their clock in force).
void RecordLogStart();

// Unit initialization: the start, a discarding log, the trace log and the
// threads' log lines. Finalization, after every thread: frees both logs.
void LogInit();
void LogDone();

}  // namespace zel::base
