/*
 * Builds text lines and passes them to a replaceable destination: nowhere, the debugger output or
 * a stream. The typed writers turn their values into one string and call the virtual WriteLine,
 * which adds the prefix and options and hands the line to the sink or, without one, to the virtual
 * Output. TExclLog holds a lock around that path, and TStreamLog takes the same lock to swap its
 * stream. Two global pointers hold the current log and the trace log: LogInit fills them, LogDone
 * clears them, and a fallback log answers outside that span.
 */
#include "base/qzLog.h"

#include "base/FileStream.h"
#include "base/FileUtils.h"
#include "base/Streams.h"
#include "base/kxUTF8.h"
#include "base/qzExceptions.h"
#include "platform/kernel/Debug.h"

namespace zel::base {

namespace {

// Owns the current log. Readers take no reference, so a log may be freed only when no thread can
// still be inside it.
std::atomic<TLog*> gGlobalLog{nullptr};
std::atomic<TLog*> gTraceLog{nullptr};
std::atomic<uint32_t> gStartTick{0};
TSystemTime gStartTime;

// Answers for GetLog before LogInit and after LogDone: late writers on the
// way out find a log that drops their lines. Reachable, so never a leak.
TLog& FallbackLog() {
  static TLog* log = new TLog;
  return *log;
}

// Holds a critical section for a scope, also when a line fails.
class TSectionGuard {
 public:
  explicit TSectionGuard(TCriticalSection& section) : FSection(section) { section.Enter(); }
  ~TSectionGuard() { FSection.Leave(); }
  TSectionGuard(const TSectionGuard&) = delete;
  TSectionGuard& operator=(const TSectionGuard&) = delete;

 private:
  TCriticalSection& FSection;
};

// Looks the log up for each line instead of keeping a pointer, so thread lines follow a later
// SetLog.
void WriteThreadLine(const std::u16string& line) { GetLog().WriteLine(line); }

std::u16string Joined(std::span<const int64_t> values) {
  std::u16string out;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += u", ";
    out += Int64ToStrW(values[i]);
  }
  return out;
}

// Switches both options off and puts them back, also when a line fails.
class TOptionsOff {
 public:
  // The initializers read both options before the body clears them. The flags belong to the log,
  // not to a thread, so lines other threads write meanwhile lack them too.
  explicit TOptionsOff(TLog& log) : FLog(log), FThreadId(log.ThreadIdOption()), FElapsed(log.ElapsedOption()) {
    log.SetThreadIdOption(false);
    log.SetElapsedOption(false);
  }
  ~TOptionsOff() {
    FLog.SetThreadIdOption(FThreadId);
    FLog.SetElapsedOption(FElapsed);
  }
  TOptionsOff(const TOptionsOff&) = delete;
  TOptionsOff& operator=(const TOptionsOff&) = delete;

 private:
  TLog& FLog;
  bool FThreadId, FElapsed;
};

}  // namespace

// ---- TLog ----

void TLog::Output(const std::u16string&) {}

void TLog::WriteLine(const std::u16string& text) {
  std::u16string line = FPrefix;
  if (ThreadIdOption()) line += u"#" + IntToHexW(static_cast<int32_t>(platform::CurrentThreadId()), 4) + u" ";
  // With a start tick of 1000 and a current tick of 1250 the line gets "[250] ".
  if (ElapsedOption())
    line += u"[" + Int64ToStrW(GetTickMs() - gStartTick.load(std::memory_order_relaxed)) + u"] ";
  line += text;
  // A sink replaces Output completely: a stream log with a sink writes nothing to its stream. In a
  // locked log the sink runs inside the lock.
  if (FSink)
    FSink(line);
  else
    Output(line);
}

void TLog::WriteInt(const std::u16string& before, int64_t value, const std::u16string& after) {
  WriteLine(before + Int64ToStrW(value) + after);
}

void TLog::WriteFloat(const std::u16string& before, double value, const std::u16string& after) {
  WriteLine(before + FloatToStrW(value) + after);
}

void TLog::WriteFloats(const std::u16string& before, std::span<const double> values, const std::u16string& after) {
  std::u16string out = before;
  for (size_t i = 0; i < values.size(); ++i) {
    if (i > 0) out += u", ";
    out += FloatToStrW(values[i]);
  }
  WriteLine(out + after);
}

void TLog::WriteBool(const std::u16string& before, bool value, const std::u16string& after) {
  WriteLine(before + (value ? u"True" : u"False") + after);
}

void TLog::WriteInts(const std::u16string& before, std::span<const int64_t> values, const std::u16string& after) {
  WriteLine(before + Joined(values) + after);
}

void TLog::WritePoint(const std::u16string& before, TPoint point, const std::u16string& after) {
  const int64_t values[] = {point.X, point.Y};
  WriteInts(before, values, after);
}

void TLog::WriteRect(const std::u16string& before, const TRect& rect, const std::u16string& after) {
  const int64_t values[] = {rect.Left, rect.Top, rect.Right, rect.Bottom};
  WriteInts(before, values, after);
}

void TLog::StartTimer(uint32_t& tick) { tick = GetTickMs(); }

void TLog::WriteElapsed(const std::u16string& before, uint32_t tick, const std::u16string& after) {
  WriteInt(before, GetTickMs() - tick, after);
}

void TLog::WriteStartBanner() {
  TOptionsOff off(*this);
  const std::u16string rule(64, u'=');
  WriteLine(u"");
  WriteLine(rule);
  WriteLine(u"Program : " + ExePath);
  WriteLine(u"started : " + DateTimeToLogStr(gStartTime));
  WriteLine(rule);
}

void TLog::WriteStopBanner() {
  TOptionsOff off(*this);
  TSystemTime now;
  LocalTimeNow(now);
  // Modulo 2^32 the difference survives one wrap of the tick: start 0xFFFFFF00 and now 0x100 give
  // 512 ms.
  const uint32_t work = GetTickMs() - gStartTick.load(std::memory_order_relaxed);
  const std::u16string rule(64, u'-');
  WriteLine(u"");
  WriteLine(rule);
  WriteLine(u"Program stoped : " + DateTimeToLogStr(now) + u" (work time : " + Int64ToStrW(work) + u" ms)");
  WriteLine(rule);
}

// ---- TStdLog ----

void TStdLog::Output(const std::u16string& line) { platform::OutputDebugText(WideToUTF8(line)); }

// ---- TExclLog ----

TExclLog::TExclLog() : FLock(MakeOwned<TCriticalSection>()) {}

void TExclLog::Dispose() {
  FLock.reset();
  TLog::Dispose();
}

void TExclLog::WriteLine(const std::u16string& text) {
  TSectionGuard guard(*FLock);
  TLog::WriteLine(text);
}

// ---- TStreamLog ----

void TStreamLog::Dispose() {
  // ReleaseStream enters FLock, which TExclLog::Dispose frees, so the stream has to go first.
  ReleaseStream();
  TExclLog::Dispose();
}

void TStreamLog::Output(const std::u16string& line) {
  if (FStream == nullptr) return;
  std::string bytes;
  // The mark, the text and the line end go out in one write. "hi" on an empty stream makes 3 + 2 +
  // 2 = 7 bytes, the next "hi" makes 4.
  if (FStream->GetSize() == 0) bytes = "\xEF\xBB\xBF";
  bytes += WideToUTF8(line);
  bytes += "\r\n";
  FStream->WriteAnsiString(bytes);
}

void TStreamLog::SetStream(TStream* stream, bool ownsStream) {
  // ReleaseStream enters the same section again while this guard holds it, so the lock must allow
  // its owner to re-enter.
  TSectionGuard guard(*FLock);
  if (stream != FStream) ReleaseStream();
  FStream = stream;
  FOwnsStream = ownsStream;
}

void TStreamLog::ReleaseStream() {
  TSectionGuard guard(*FLock);
  // The fields are cleared before the stream is freed, so the log does not keep a dangling pointer
  // if freeing raises. A stream that is not owned is merely forgotten.
  TStream* stream = FStream;
  const bool owned = FOwnsStream;
  FStream = nullptr;
  FOwnsStream = false;
  if (owned) TObj::Free(stream);
}

// ---- TFileLog ----

TFileLog::TFileLog(const std::u16string& fileName, bool append) {
  const std::u16string name = fileName.empty() ? DefaultLogFileName() : fileName;
  TFileStream* stream = nullptr;
  try {
    // A link planted at the log's name must not redirect (or create) the file.
    stream = new TFileStream(name, GENERIC_READ | GENERIC_WRITE, FILE_SHARE_READ, append ? OPEN_ALWAYS : CREATE_ALWAYS,
                             FILE_FLAG_OPEN_REPARSE_POINT);
    // Without this seek, appended lines would overwrite the start of the existing file.
    if (append) stream->SetPosition(stream->GetSize());
  } catch (const std::exception&) {
    // Still null when the constructor threw; set when the file opened but finding its end failed.
    TObj::Free(stream);
    stream = nullptr;
  }
  if (stream != nullptr) SetStream(stream, true);
}

// ---- globals ----

TLog& GetLog() {
  TLog* log = gGlobalLog.load(std::memory_order_acquire);
  return log ? *log : FallbackLog();
}

void SetLog(TLog* log) {
  if (log == nullptr) log = new TLog;
  TLog* previous = gGlobalLog.load(std::memory_order_acquire);
  // Must come before the free below, which would otherwise destroy the log that stays installed.
  if (log == previous) return;
  gGlobalLog.store(log, std::memory_order_release);
  TObj::Free(previous);
}

void CreateDefaultLog() { SetLog(new TLog); }

TLog& TraceLog() {
  TLog* log = gTraceLog.load(std::memory_order_acquire);
  return log ? *log : FallbackLog();
}

std::u16string DateTimeToLogStr(const TSystemTime& time) {
  std::u16string out;
  FormatDateTimeW(time, u"DD.MM.YYYY", 15, out);
  return out;
}

std::u16string DefaultLogFileName() { return ChangeFileExt(ExePath, u".log"); }

void RecordLogStart() {
  LocalTimeNow(gStartTime);
  gStartTick.store(GetTickMs(), std::memory_order_relaxed);
}

void LogInit() {
  RecordLogStart();
  CreateDefaultLog();
  // The exchange hands back an earlier trace log, so a repeated LogInit frees it.
  TObj::Free(gTraceLog.exchange(new TLog, std::memory_order_acq_rel));
  SetThreadLog(&WriteThreadLine);
}

void LogDone() {
  // Undoes LogInit in reverse: the thread hook goes first, and each pointer is nulled before its
  // log is freed, so GetLog answers with the fallback meanwhile.
  SetThreadLog(nullptr);
  TObj::Free(gTraceLog.exchange(nullptr, std::memory_order_acq_rel));
  TObj::Free(gGlobalLog.exchange(nullptr, std::memory_order_acq_rel));
}

}  // namespace zel::base
