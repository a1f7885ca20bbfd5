#pragma once
// The stream gate: every open, read, seek, size query and close of an audio
// source stream passes one process-wide lock, because the show's openers are
// not thread-safe and many threads read sources at once. Also the C-callable
// stream table for the decoder modules, the "?N" stream suffix of channel
// names, the scanner that header walks read through, and the composite hooks.
#include <cstdint>
#include <functional>
#include <source_location>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/qzThreads2.h"

namespace zel::media {

struct TAudioFormatRecord;
class TMusicPlayer;
class TWavConverter;

// The opener of a show's files: (owner, file name without the "?" suffix) ->
// an opened stream or none. The closer disposes of a stream it opened. Empty
// means absent: the gate then opens plain files and frees streams itself.
using TOpenStreamProc = std::function<base::TStream*(base::TObj* owner, const std::u16string& name)>;
using TCloseStreamProc = std::function<void(base::TObj* owner, base::TStream* stream)>;

// The gate. Re-entrant; always the innermost of the audio locks.
class TStreamWrapperClass : public base::TRefObj {
 public:
  TStreamWrapperClass();
  void Dispose() override;

  base::TStream* OpenStream(base::TObj* owner, const std::u16string& name, const TOpenStreamProc& open);
  // The same, then a shift stream over it that starts at the shift.
  base::TStream* OpenShiftedStream(base::TObj* owner, const std::u16string& name, const TOpenStreamProc& open,
                                   uint32_t shift);
  // A shift stream's inner stream goes to the closer (or is freed), the shift
  // stream is freed; any other stream goes to the closer or is freed.
  void CloseStream(base::TObj* owner, base::TStream* stream, const TCloseStreamProc& close);
  int64_t GetPosition(base::TStream* stream);
  int64_t GetSize(base::TStream* stream);
  // Origin 0 from the start, 1 from the current position, 2 back from the end
  // (size - offset); another origin fails an assertion and seeks to 0.
  int64_t Seek(base::TStream* stream, int32_t origin, int64_t offset);
  // The stream's plain read: a short read is no error.
  int32_t Read(base::TStream* stream, void* buffer, int32_t count);
  // Positions and reads in one pass through the lock.
  int32_t ReadAt(base::TStream* stream, int64_t position, void* buffer, int32_t count);
  // None when the composite name hook accepts the name; else the file for
  // reading (raises when it cannot be opened).
  base::TStream* DefaultOpen(base::TObj* owner, const std::u16string& name);

  void Enter() { FLock->Enter(); }
  void Leave() { FLock->Leave(); }

 private:
  base::TOwned<base::TSafeCriticalSection> FLock;
};

// The single gate, made by MusicTypesInit. Users that outlive the unit add a reference.
TStreamWrapperClass* StreamGate();

// The stream table for decoder modules: C calling convention, the stream as
// an opaque handle, every call through the gate. A failure (an exception of
// the stream, "Too many") answers -1.
extern "C" {
struct TStreamCallbackTable {
  int64_t (*Read)(void* stream, void* buffer, int32_t count);
  int64_t (*Position)(void* stream);
  int64_t (*Seek)(void* stream, int32_t offset, int32_t origin);
  int64_t (*Size)(void* stream);
  // Counts above 100 MiB fail the assertion "Too many".
  int64_t (*Read64)(void* stream, void* buffer, int64_t count);
  int64_t (*Position64)(void* stream);
  int64_t (*Seek64)(void* stream, int64_t offset, int32_t origin);
  int64_t (*Size64)(void* stream);
};
}
extern const TStreamCallbackTable StreamCallbacks;
constexpr int64_t kMaxCallbackRead = 104857600;

// The name up to its last "?" (the whole name without one).
std::u16string StripStreamOffset(const std::u16string& name);
// The number that the text after the last "?" begins with (blanks and a sign
// allowed); 0 when there is none. The "?" is searched from the second-to-last
// character back.
int32_t GetStreamOffset(const std::u16string& name);

// Walks a stream byte by byte as the header scans do, but reads it through
// the gate a block at a time. The stream's own position is set only by Sync.
class TGateScanner {
 public:
  TGateScanner(base::TStream* stream, int64_t position);
  // Up to count bytes at the scanner's position; it moves past them.
  int32_t Read(void* buffer, int32_t count);
  int64_t Position() const { return FPosition; }
  void SetPosition(int64_t position) { FPosition = position < 0 ? 0 : position; }
  void Skip(int64_t count) { SetPosition(FPosition + count); }
  // Leaves the stream at the scanner's position.
  void Sync();

 private:
  static constexpr int32_t kBlock = 8192;
  base::TStream* FStream;
  int64_t FPosition;
  int64_t FBlockStart = 0;
  int32_t FBlockBytes = 0;
  uint8_t FBlock[kBlock];
};

// ---- the composite track hooks, set by CompositeDecoderInit ----

// True when the name is a composite description.
using TCompositeNameHook = bool (*)(const std::u16string& name);
// Fills the record from an 8-bit (UTF-8) description; false when it is none.
using TCompositeFormatHook = bool (*)(const std::string& name, TAudioFormatRecord& record);
using TCompositeConverterHook = TWavConverter* (*)(TMusicPlayer* player, const std::u16string& name,
                                                   const TAudioFormatRecord& record);
extern TCompositeNameHook CompositeNameHook;
extern TCompositeFormatHook CompositeFormatHook;
extern TCompositeConverterHook CompositeConverterHook;

// Reports a failed contract as an assertion does, without raising.
void ReportAssertion(const std::string& message, std::source_location where = std::source_location::current());

// The unit's start and finish: the gate.
void MusicTypesInit();
void MusicTypesDone();

}  // namespace zel::media
