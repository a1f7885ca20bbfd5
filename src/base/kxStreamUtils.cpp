/*
 * Two filters that sit on another stream and keep no position of their own: both work from where
 * the underlying stream stands. TPartialStream limits transfers to its window and moves them in
 * pieces of at most FChunkSize, calling the progress function as it goes. TCryptStream XORs the
 * bytes with a key whose starting index follows from the inner position, so reading can begin
 * anywhere. Each frees the underlying stream in Dispose only if it owns it, and cannot be used
 * afterwards.
 */
#include "base/kxStreamUtils.h"

#include <algorithm>
#include <cstring>

namespace zel::base {

namespace {

// Lets Progress call without a null test. Its address also marks a window without a call-back,
// which ProgressCallback reports as null.
void NoProgress(void*, TPartialStream*) {}

[[noreturn]] void RaiseIncorrectPosition() { throw EStreamError("Incorrect Position"); }

// Bytes the caller's buffer has room for after the offset, at most count.
int64_t BufferRoom(int32_t bufferSize, int32_t count, int32_t offset) {
  // A buffer of 10 with offset 8 and count 5 has room for 2. Bad offsets and counts give 0 rather
  // than an error.
  if (count <= 0 || offset < 0 || offset >= bufferSize) return 0;
  return std::min<int64_t>(static_cast<int64_t>(bufferSize) - offset, count);
}

}  // namespace

// ---- TPartialStream ----

TPartialStream::TPartialStream(TStream* source, bool ownsSource, int64_t size, int64_t offset)
    : FSource(source), FOwnsSource(ownsSource), FOffset(offset), FSize(size) {
  Assert(source != nullptr, "Partial stream without a source");
  int64_t end = 0;
  // The sum is checked for overflow first, since a wrapped end could pass the size test below.
  if (offset < 0 || size < 0 || __builtin_add_overflow(offset, size, &end)) RaiseIncorrectPosition();
  const int64_t sourceSize = source->GetSize();
  if (sourceSize < end) throw EStreamError("Insufficient Source Size");
  SetProgressCallback(kDefaultChunkSize, nullptr, nullptr);
  // Moves the source itself to the window's start; where it stood before is not kept.
  SetPosition(0);
}

void TPartialStream::Dispose() {
  if (FOwnsSource) {
    FOwnsSource = false;
    TObj::Free(FSource);
  }
  FSource = nullptr;
  TStream::Dispose();
}

void TPartialStream::SetProgressCallback(int32_t chunkSize, TPartialProgressProc callback, void* user) {
  if (callback == nullptr) {
    FProgress = NoProgress;
    FProgressData = this;
    FChunkSize = kDefaultChunkSize;
  } else {
    FProgress = callback;
    FProgressData = user;
    // At least 1, because a piece of 0 bytes would end the transfer loops at once.
    FChunkSize = std::clamp(chunkSize, 1, kProgressChunkSize);
  }
  // CopyFrom reads up to FChunkSize bytes into this buffer, so the two must change together.
  FCopyBuffer.assign(static_cast<size_t>(FChunkSize), 0);
}

TPartialProgressProc TPartialStream::ProgressCallback() const {
  return FProgress == NoProgress ? nullptr : FProgress;
}

int64_t TPartialStream::GetPosition() { return FSource->GetPosition() - FOffset; }

void TPartialStream::SetPosition(int64_t position) {
  // A position equal to FSize is allowed: it is the end of the window, where reads return 0.
  if (position < 0 || position > FSize) RaiseIncorrectPosition();
  FSource->SetPosition(FOffset + position);
}

void TPartialStream::SetSize(int64_t) { throw EStreamError("Stream Cannot be resized"); }

// The source can be moved from outside, so transfers check where it stands before touching any
// data.
int64_t TPartialStream::CheckedPosition() {
  const int64_t p = GetPosition();
  if (p < 0 || p > FSize) RaiseIncorrectPosition();
  return p;
}

int32_t TPartialStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  int64_t remaining = BufferRoom(bufferSize, count, offset);
  if (remaining == 0) return 0;
  const int64_t wanted = remaining;
  int64_t p = CheckedPosition();
  int32_t at = offset;
  // A short read does not end the loop; only 0 or a negative result does. At position 700 of a
  // 1000-byte window, a request for 500 in pieces of 256 moves 256, then 44, and returns 300. p is
  // counted here and relies on the source advancing by what it returned.
  while (remaining > 0 && p < FSize) {
    const int32_t piece = static_cast<int32_t>(std::min({FSize - p, remaining, static_cast<int64_t>(FChunkSize)}));
    const int32_t got = FSource->Read(buffer, bufferSize, piece, at);
    Progress();
    if (got <= 0) break;
    at += got;
    p += got;
    remaining -= got;
  }
  return static_cast<int32_t>(wanted - remaining);
}

int32_t TPartialStream::Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  if (buffer == nullptr) return 0;
  int64_t remaining = BufferRoom(bufferSize, count, offset);
  if (remaining == 0) return 0;
  const int64_t wanted = remaining;
  int64_t p = CheckedPosition();
  int32_t at = offset;
  while (remaining > 0 && p < FSize) {
    const int32_t piece = static_cast<int32_t>(std::min({FSize - p, remaining, static_cast<int64_t>(FChunkSize)}));
    const int32_t put = FSource->Write(buffer, bufferSize, piece, at);
    Progress();
    if (put <= 0) break;
    at += put;
    p += put;
    remaining -= put;
  }
  return static_cast<int32_t>(wanted - remaining);
}

int64_t TPartialStream::CopyFrom(TStream* source, int64_t count) {
  // What is left of the window bounds the copy, so nothing lands past its end.
  count = std::min(count, FSize - CheckedPosition());
  int64_t result = 0;
  // A zero or negative count copies nothing.
  while (count > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count, FChunkSize));
    const int32_t got = source->Read(FCopyBuffer.data(), FChunkSize, want, 0);
    if (got <= 0) break;
    Progress();
    const int32_t put = FSource->Write(FCopyBuffer.data(), FChunkSize, got, 0);
    // The bytes have already been taken from the source, so a short write raises an error instead
    // of returning a smaller count.
    if (put < got) throw EStreamWriteError();
    Progress();
    result += put;
    count -= got;
  }
  return result;
}

// ---- TCryptStream ----

TCryptStream::TCryptStream(TStream* inner, std::string key, bool ownsInner)
    : FInner(inner), FOwnsInner(ownsInner), FKey(std::move(key)) {
  Assert(FInner != nullptr, "Crypt stream without an inner stream");
  // KeyIndex divides by the key's length.
  Assert(!FKey.empty(), "Crypt stream without a key");
}

void TCryptStream::Dispose() {
  if (FOwnsInner) {
    FOwnsInner = false;
    TObj::Free(FInner);
  }
  FInner = nullptr;
  TStream::Dispose();
}

size_t TCryptStream::KeyIndex() {
  const int64_t k = static_cast<int64_t>(FKey.size());
  const int64_t i = FInner->GetPosition() % k;
  // The remainder takes the sign of the position: with a key of 4, position -1 gives -1, which
  // becomes 3.
  return static_cast<size_t>(i < 0 ? i + k : i);
}

int32_t TCryptStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  Assert(offset >= 0 && offset < bufferSize, "Buffer offset outside the buffer");
  // Must come before the read, which moves the inner position on.
  size_t i = KeyIndex();
  count = static_cast<int32_t>(BufferRoom(bufferSize, count, offset));
  const int32_t n = FInner->Read(buffer, bufferSize, count, offset);
  if (n <= 0) return n;
  uint8_t* bytes = static_cast<uint8_t*>(buffer) + offset;
  for (int32_t j = 0; j < n; ++j) {
    bytes[j] ^= static_cast<uint8_t>(FKey[i]);
    // The key repeats without a new division: with a key of 3 from position 5, the indexes run 2,
    // 0, 1.
    if (++i == FKey.size()) i = 0;
  }
  return n;
}

int32_t TCryptStream::Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  Assert(offset >= 0 && offset < bufferSize, "Buffer offset outside the buffer");
  const int32_t n = static_cast<int32_t>(BufferRoom(bufferSize, count, offset));
  if (n <= 0 || buffer == nullptr) return 0;
  size_t i = KeyIndex();
  TDynByteArray enciphered(static_cast<size_t>(n));
  const uint8_t* plain = static_cast<const uint8_t*>(buffer) + offset;
  for (int32_t j = 0; j < n; ++j) {
    enciphered[static_cast<size_t>(j)] = plain[j] ^ static_cast<uint8_t>(FKey[i]);
    if (++i == FKey.size()) i = 0;
  }
  // The copy starts at the first byte to write, hence offset 0. After a short write the next call
  // takes its key index from the inner position again, so text and key stay in step.
  return FInner->Write(enciphered.data(), n, n, 0);
}

}  // namespace zel::base
