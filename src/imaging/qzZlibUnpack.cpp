/*
 * Inflates data in two ways: pulled piece by piece through a stream's Read, or pushed in one call
 * from source to destination through zlib's callbacks. In the pulling streams Read refills an
 * input buffer, inflates into the caller's memory and advances FPosition, and Seek moves forward
 * only by reading. FSourcePos records where a stream left its source, so other readers may move it
 * in between. In the callback route exceptions are stored and raised again once zlib has returned.
 */
#include "imaging/qzZlibUnpack.h"

#include <algorithm>
#include <exception>

namespace zel::imaging {

using base::TStream;

namespace {

constexpr int32_t kSkipBufferSize = 8192;
const char* const kInvalidOperation = "Invalid ZStream operation!";
const char* const kTruncated = "unexpected end of compressed data";
const char* const kTooLarge = "inflated data exceeds its limit";

void SetAllocators(z_stream& zs) {
  zs.zalloc = ZAlloc;
  zs.zfree = ZFree;
  zs.opaque = nullptr;
}

}  // namespace

int64_t InflateCapFor(int64_t storedSize) {
  if (storedSize <= 0) return 0;
  // Dividing first keeps the multiplication below from overflowing. 1000 stored bytes give 1000 *
  // 1100 = 1100000.
  if (storedSize > base::kMaxMemoryStreamSize / kInflateRatioCap) return base::kMaxMemoryStreamSize;
  return storedSize * kInflateRatioCap;
}

// ---- TCustomZStream ----

TCustomZStream::TCustomZStream(TStream* source)
    : FSource(source), FSourcePos(source->GetPosition()), FSourceStart(FSourcePos), FInput(kInputBufferSize) {
  SetAllocators(FZStream);
}

// ---- TZDecompressionStream ----

TZDecompressionStream::TZDecompressionStream(TStream* source) : TCustomZStream(source) { InitInflate(); }

// A virtual call from a base constructor reaches only the base's InitInflate, so a derived class
// starts here and calls its own version from its own constructor.
TZDecompressionStream::TZDecompressionStream(TStream* source, TNoInit) : TCustomZStream(source) {}

void TZDecompressionStream::InitInflate() {
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  const int code = inflateInit(&FZStream);
  ZDecompressCheck(code, FZStream.msg);
  FInitialized = true;
}

void TZDecompressionStream::Dispose() {
  if (FInitialized) {
    FInitialized = false;
    inflateEnd(&FZStream);
  }
  TCustomZStream::Dispose();
}

int32_t TZDecompressionStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  if (buffer == nullptr || count <= 0 || offset < 0 || offset >= bufferSize) return 0;
  count = std::min(count, bufferSize - offset);
  if (FEnded) return 0;
  // One byte past the limit is let through so that data going on beyond it
  // shows itself, even when it would end right after.
  if (FPosition > FLimit) throw EZOutputLimitError(kTooLarge);
  // With a limit of 10 and 10 bytes produced, one more byte is allowed. If it arrives, FPosition
  // becomes 11 and the check after the loop throws; if the data ends, the call returns 0.
  const int64_t allowed = FLimit - FPosition + 1;
  const uInt space = static_cast<uInt>(std::min<int64_t>(count, allowed));
  FZStream.next_out = static_cast<Bytef*>(buffer) + offset;
  FZStream.avail_out = space;
  while (FZStream.avail_out > 0 && !FEnded) {
    if (FZStream.avail_in == 0) {
      // Several readers may share the source: go back to where this one was.
      if (FSource->GetPosition() != FSourcePos) FSource->SetPosition(FSourcePos);
      const int32_t got = FSource->Read(FInput.data(), kInputBufferSize, kInputBufferSize, 0);
      // Data that stops before its end marker is damaged, not a short document.
      if (got <= 0) throw EZDecompressionError(kTruncated);
      FSourcePos = FSource->GetPosition();
      FZStream.next_in = FInput.data();
      FZStream.avail_in = static_cast<uInt>(got);
      Progress();
    }
    const int code = inflate(&FZStream, Z_NO_FLUSH);
    ZDecompressCheck(code, FZStream.msg);
    // A preset dictionary is never given: asking for one would loop for ever.
    if (code == Z_NEED_DICT) throw EZDecompressionError(zError(Z_NEED_DICT));
    if (code == Z_STREAM_END) {
      FEnded = true;
      // avail_in counts bytes read but not used: if the source stands at 500 and 120 are left, it
      // goes back to 380.
      if (FZStream.avail_in > 0) {
        // Leave the source right after the compressed data.
        FSourcePos -= FZStream.avail_in;
        FSource->SetPosition(FSourcePos);
        FZStream.avail_in = 0;
      }
    }
  }
  const int32_t produced = static_cast<int32_t>(space - FZStream.avail_out);
  FPosition += produced;
  if (FPosition > FLimit) throw EZOutputLimitError(kTooLarge);
  return produced;
}

int32_t TZDecompressionStream::Write(const void*, int32_t, int32_t, int32_t) {
  throw EZDecompressionError(kInvalidOperation);
}

void TZDecompressionStream::Skip(int64_t count) {
  uint8_t scratch[kSkipBufferSize];
  while (count > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(count, kSkipBufferSize));
    // A short Read means the data ended before the target, so seeking past the end throws instead
    // of stopping there.
    if (Read(scratch, kSkipBufferSize, piece, 0) != piece) throw base::EStreamReadError();
    count -= piece;
  }
}

// From position 100, a seek to 150 inflates and drops 50 bytes, while a seek to 50 throws; going
// back means restarting at 0 first.
int64_t TZDecompressionStream::Seek(int64_t offset, TSeekOrigin origin) {
  if (origin == TSeekOrigin::Beginning && offset == 0) {
    const int code = inflateReset(&FZStream);
    ZDecompressCheck(code, FZStream.msg);
    // Buffered input belongs to the old place; dropping it makes the next Read fetch from
    // FSourceStart.
    FZStream.avail_in = 0;
    FSourcePos = FSourceStart;
    FPosition = 0;
    FEnded = false;
  } else if (origin == TSeekOrigin::Beginning && offset >= FPosition) {
    Skip(offset - FPosition);
  } else if (origin == TSeekOrigin::Current && offset >= 0) {
    Skip(offset);
  } else if (origin == TSeekOrigin::End && offset == 0) {
    uint8_t scratch[kSkipBufferSize];
    while (Read(scratch, kSkipBufferSize, kSkipBufferSize, 0) > 0) {
    }
  } else {
    throw EZDecompressionError(kInvalidOperation);
  }
  return FPosition;
}

// ---- TInflateStream ----

TInflateStream::TInflateStream(TStream* source, int64_t size)
    : TZDecompressionStream(source, TNoInit{}), FDeclaredSize(size) {
  InitInflate();
}

void TInflateStream::InitInflate() {
  FZStream.next_in = nullptr;
  FZStream.avail_in = 0;
  const int code = inflateInit2(&FZStream, -MAX_WBITS);
  ZDecompressCheck(code, FZStream.msg);
  FInitialized = true;
}

void TInflateStream::SetSize(int64_t) { throw EZDecompressionError(kInvalidOperation); }

// Staying put must not reach Seek: at position 0 that would reset the decoder and read the source
// again.
void TInflateStream::SetPosition(int64_t position) {
  if (position != FPosition) Seek(position, TSeekOrigin::Beginning);
}

// ---- TInflator ----

namespace {

// zlib calls back from C: failures are carried out of it, never thrown through it.
struct TInflateCall {
  TInflator* Self;
  std::exception_ptr Failure;
};

}  // namespace

void TInflator::Inflate(TStream* source, TStream* destination) {
  FSource = source;
  FDestination = destination;
  FInput.assign(kBufferSize, 0);
  // inflateBack decodes into this window and passes pieces of it to Out. It must hold 1 <<
  // MAX_WBITS bytes, 32768 for 15 bits, and outlive the call.
  base::TDynByteArray window(kBufferSize);
  FZStream = z_stream{};
  SetAllocators(FZStream);
  const int init = inflateBackInit(&FZStream, MAX_WBITS, window.data());
  ZDecompressCheck(init, FZStream.msg);
  TInflateCall call{this, nullptr};
  const int code = inflateBack(&FZStream, In, &call, Out, &call);
  // Z_BUF_ERROR comes both from missing input and from a failed write; next_in is null only in the
  // first case, which tells the two apart.
  const bool truncated = code == Z_BUF_ERROR && FZStream.next_in == Z_NULL;
  const std::string message = FZStream.msg ? FZStream.msg : "";
  inflateBackEnd(&FZStream);
  FInput.clear();
  FSource = nullptr;
  FDestination = nullptr;
  // A stored exception goes first, since zlib reports it only as a general Z_BUF_ERROR.
  if (call.Failure) std::rethrow_exception(call.Failure);
  if (code == Z_OK || code == Z_STREAM_END) return;
  if (truncated) throw EZDecompressionError(kTruncated);
  ZDecompressCheck(code, message.empty() ? nullptr : message.c_str());
  throw EZDecompressionError(zError(code));
}

unsigned TInflator::In(void* data, unsigned char** next) {
  auto* call = static_cast<TInflateCall*>(data);
  TInflator* self = call->Self;
  try {
    const int32_t got = self->FSource->Read(self->FInput.data(), kBufferSize, kBufferSize, 0);
    if (self->OnProgress) self->OnProgress(self);
    *next = self->FInput.data();
    // A count of 0, at the end of the source or after a failed read, makes inflateBack stop.
    return got > 0 ? static_cast<unsigned>(got) : 0;
  } catch (...) {
    call->Failure = std::current_exception();
    *next = Z_NULL;
    return 0;
  }
}

int TInflator::Out(void* data, unsigned char* bytes, unsigned count) {
  auto* call = static_cast<TInflateCall*>(data);
  TInflator* self = call->Self;
  try {
    const int32_t n = static_cast<int32_t>(count);
    const int32_t put = self->FDestination->Write(bytes, n, n, 0);
    if (self->OnProgress) self->OnProgress(self);
    // A nonzero result stops inflateBack, so a short write is not taken for success.
    return put == n ? 0 : 1;
  } catch (...) {
    call->Failure = std::current_exception();
    return 1;
  }
}

}  // namespace zel::imaging
