/*
 * Serialises access to audio source streams through one gate object and its lock. Channels call
 * the gate directly, decoder modules reach it through the C functions in StreamCallbacks, and
 * header scans use TGateScanner, which fetches blocks to keep the number of locked reads down.
 * MusicTypesInit must run before all of these, since they work on the gate it creates, and
 * MusicTypesDone after the last of them. Separate helpers take the "?" suffix of a channel name
 * apart.
 */
#include "media/MusicTypes.h"

#include <algorithm>
#include <cstring>

#include "base/FileAPI.h"
#include "base/FileStream.h"
#include "base/qzExceptions.h"
#include "media/Mp3ShiftStream.h"

namespace zel::media {

using base::TStream;

TCompositeNameHook CompositeNameHook = nullptr;
TCompositeFormatHook CompositeFormatHook = nullptr;
TCompositeConverterHook CompositeConverterHook = nullptr;

namespace {

TStreamWrapperClass* gGate = nullptr;

// Leaves the lock on exceptions from openers and streams too. It may nest within a thread, as when
// OpenShiftedStream calls OpenStream.
class TGateLock {
 public:
  explicit TGateLock(TStreamWrapperClass* gate) : FGate(gate) { FGate->Enter(); }
  ~TGateLock() { FGate->Leave(); }
  TGateLock(const TGateLock&) = delete;
  TGateLock& operator=(const TGateLock&) = delete;

 private:
  TStreamWrapperClass* FGate;
};

const char* BaseName(const char* path) {
  const char* slash = std::strrchr(path, '/');
  return slash ? slash + 1 : path;
}

}  // namespace

// The default location is evaluated at the call, so the report carries the caller's file and line.
// The created object is dropped, not thrown, and execution goes on.
void ReportAssertion(const std::string& message, std::source_location where) {
  (void)base::CreateAssertionAbort(message, BaseName(where.file_name()), int(where.line()));
}

TStreamWrapperClass::TStreamWrapperClass() : FLock(base::MakeOwned<base::TSafeCriticalSection>()) {}

void TStreamWrapperClass::Dispose() {
  FLock.reset();
  base::TRefObj::Dispose();
}

TStream* TStreamWrapperClass::OpenStream(base::TObj* owner, const std::u16string& name,
                                         const TOpenStreamProc& open) {
  TGateLock guard(this);
  if (open) return open(owner, name);
  return DefaultOpen(owner, name);
}

TStream* TStreamWrapperClass::OpenShiftedStream(base::TObj* owner, const std::u16string& name,
                                                const TOpenStreamProc& open, uint32_t shift) {
  TGateLock guard(this);
  TStream* inner = OpenStream(owner, name, open);
  if (!inner) return nullptr;
  try {
    return new TMp3ShiftStream(inner, shift);
  } catch (...) {
    base::TObj::Free(inner);
    throw;
  }
}

void TStreamWrapperClass::CloseStream(base::TObj* owner, TStream* stream, const TCloseStreamProc& close) {
  if (!stream) return;
  TGateLock guard(this);
  TStream* target = stream;
  if (auto* shifted = dynamic_cast<TMp3ShiftStream*>(stream)) {
    // Fetched before the wrapper is freed, as the pointer is read from it. Freeing the wrapper
    // must leave the inner stream alive, because it is closed separately below.
    target = shifted->Inner();
    base::TObj::Free(shifted);
  }
  if (close)
    close(owner, target);
  else
    base::TObj::Free(target);
}

int64_t TStreamWrapperClass::GetPosition(TStream* stream) {
  TGateLock guard(this);
  return stream->GetPosition();
}

int64_t TStreamWrapperClass::GetSize(TStream* stream) {
  TGateLock guard(this);
  return stream->GetSize();
}

// For origin 2 a positive offset counts backwards: with size 1000, offset 100 lands on 900, while
// a C-style -100 would ask for 1100.
int64_t TStreamWrapperClass::Seek(TStream* stream, int32_t origin, int64_t offset) {
  TGateLock guard(this);
  switch (origin) {
    case 0:
      stream->SetPosition(offset);
      break;
    case 1:
      stream->SetPosition(stream->GetPosition() + offset);
      break;
    case 2:
      stream->SetPosition(stream->GetSize() - offset);
      break;
    default:
      stream->SetPosition(0);
      ReportAssertion("TStreamWrapperClass.Seek: origin");
      break;
  }
  return stream->GetPosition();
}

int32_t TStreamWrapperClass::Read(TStream* stream, void* buffer, int32_t count) {
  if (count <= 0) return 0;
  TGateLock guard(this);
  return stream->Read(buffer, count, count, 0);
}

// One lock covers both steps; with separate Seek and Read calls another thread could move the
// stream in between.
int32_t TStreamWrapperClass::ReadAt(TStream* stream, int64_t position, void* buffer, int32_t count) {
  if (count <= 0 || position < 0) return 0;
  TGateLock guard(this);
  stream->SetPosition(position);
  return stream->Read(buffer, count, count, 0);
}

TStream* TStreamWrapperClass::DefaultOpen(base::TObj*, const std::u16string& name) {
  if (CompositeNameHook && CompositeNameHook(name)) return nullptr;
  return new base::TFileStream(name, base::GENERIC_READ, base::FILE_SHARE_READ, base::OPEN_EXISTING);
}

TStreamWrapperClass* StreamGate() { return gGate; }

// ---- the C table ----

namespace {

TStream* AsStream(void* handle) { return static_cast<TStream*>(handle); }

// C code calls these functions and a C++ exception must not cross it, so exceptions from the gate
// are caught here.
int64_t CbRead(void* stream, void* buffer, int32_t count) {
  try {
    return gGate->Read(AsStream(stream), buffer, count);
  } catch (...) {
    return -1;
  }
}

int64_t CbPosition(void* stream) {
  try {
    return gGate->GetPosition(AsStream(stream));
  } catch (...) {
    return -1;
  }
}

int64_t CbSeek64(void* stream, int64_t offset, int32_t origin) {
  try {
    return gGate->Seek(AsStream(stream), origin, offset);
  } catch (...) {
    return -1;
  }
}

int64_t CbSeek(void* stream, int32_t offset, int32_t origin) { return CbSeek64(stream, offset, origin); }

int64_t CbSize(void* stream) {
  try {
    return gGate->GetSize(AsStream(stream));
  } catch (...) {
    return -1;
  }
}

int64_t CbRead64(void* stream, void* buffer, int64_t count) {
  // Tested before the count is narrowed to 32 bits. 104857600 passes, 104857601 is refused, and a
  // negative count becomes 0 and reads nothing.
  if (count > kMaxCallbackRead) {
    ReportAssertion("Too many");
    return -1;
  }
  return CbRead(stream, buffer, int32_t(std::max<int64_t>(count, 0)));
}

}  // namespace

extern const TStreamCallbackTable StreamCallbacks = {CbRead,   CbPosition, CbSeek,   CbSize,
                                                     CbRead64, CbPosition, CbSeek64, CbSize};

// ---- names ----

std::u16string StripStreamOffset(const std::u16string& name) {
  size_t q = name.rfind(u'?');
  return q == std::u16string::npos ? name : name.substr(0, q);
}

int32_t GetStreamOffset(const std::u16string& name) {
  if (name.size() < 2) return 0;
  // A "?" in last place is passed over: "a?12?" finds the first one and yields 12. The size test
  // above keeps size - 2 from wrapping around.
  size_t q = name.rfind(u'?', name.size() - 2);
  if (q == std::u16string::npos) return 0;
  size_t i = q + 1;
  while (i < name.size() && name[i] == u' ') ++i;
  bool negative = false;
  if (i < name.size() && (name[i] == u'-' || name[i] == u'+')) negative = name[i++] == u'-';
  int64_t value = 0;
  bool digits = false;
  while (i < name.size() && name[i] >= u'0' && name[i] <= u'9') {
    digits = true;
    // Capped at each digit, so a long number stays at 2147483647 and the 64-bit product cannot
    // overflow.
    value = std::min<int64_t>(value * 10 + (name[i++] - u'0'), INT32_MAX);
  }
  if (!digits) return 0;
  return int32_t(negative ? -value : value);
}

// ---- the scanner ----

TGateScanner::TGateScanner(TStream* stream, int64_t position) : FStream(stream), FPosition(position) {}

int32_t TGateScanner::Read(void* buffer, int32_t count) {
  auto* out = static_cast<uint8_t*>(buffer);
  int32_t done = 0;
  while (done < count) {
    // A block begins at the scanner's position, not at a multiple of its size. With none loaded
    // and full reads, 10000 bytes from position 100 come as 8192 from there and 1808 from a second
    // block at 8292.
    if (FPosition < FBlockStart || FPosition >= FBlockStart + FBlockBytes) {
      FBlockStart = FPosition;
      FBlockBytes = std::max(gGate->ReadAt(FStream, FPosition, FBlock, kBlock), 0);
      if (FBlockBytes == 0) break;
    }
    int32_t at = int32_t(FPosition - FBlockStart);
    int32_t n = std::min(count - done, FBlockBytes - at);
    std::memcpy(out + done, FBlock + at, size_t(n));
    done += n;
    FPosition += n;
  }
  return done;
}

// Block reads leave the stream beyond the bytes handed out, so code that reads it directly
// afterwards needs this call first.
void TGateScanner::Sync() { gGate->Seek(FStream, 0, FPosition); }

// ---- unit ----

void MusicTypesInit() {
  if (!gGate) gGate = base::MakeRef<TStreamWrapperClass>().Detach();
}

void MusicTypesDone() {
  TStreamWrapperClass* gate = gGate;
  // Cleared before the release, so StreamGate stops handing the gate out; a user holding its own
  // reference keeps it alive.
  gGate = nullptr;
  if (gate) base::TRefObj::Release(gate);
}

}  // namespace zel::media
