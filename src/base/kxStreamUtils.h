#pragma once
// Stream filters the show's files are read through: a window onto a stretch of
// another stream, read in pieces with a progress call between them, and the
// repeating-key cipher of the show container.
#include <cstdint>
#include <string>

#include "base/Streams.h"

namespace zel::base {

class TPartialStream;

// Called after every piece a window moves; user is the value given with it.
using TPartialProgressProc = void (*)(void* user, TPartialStream* window);

// The largest piece a window with a progress call moves at once.
constexpr int32_t kProgressChunkSize = 256;
// The piece size of a window without one.
constexpr int32_t kDefaultChunkSize = 32768;

// A window [offset, offset + size) of a source stream; window position p is
// source position offset + p. Positions outside [0, size] are refused with
// EStreamError "Incorrect Position", and nothing is read or written outside
// the window. Two windows over one source must not be used at the same time.
class TPartialStream : public TStream {
 public:
  // "Insufficient Source Size" when the source is shorter than offset + size;
  // then nothing is created and the source stays with the caller.
  TPartialStream(TStream* source, bool ownsSource, int64_t size, int64_t offset);
  void Dispose() override;

  // Without a call-back: an empty one, the window as user value and pieces of
  // 32768 bytes. With one: pieces of at most 256 bytes, whatever is asked.
  void SetProgressCallback(int32_t chunkSize, TPartialProgressProc callback, void* user);

  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  // "Stream Cannot be resized" (so Clear and LoadFromStream raise it too).
  void SetSize(int64_t size) override;
  // Copies into the window at its position, never past its end.
  int64_t CopyFrom(TStream* source, int64_t count) override;
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  TStream* Source() const { return FSource; }
  int64_t Offset() const { return FOffset; }
  int32_t ChunkSize() const { return FChunkSize; }
  // The call-back given and its user value, so another window can carry
  // them; nil without one.
  TPartialProgressProc ProgressCallback() const;
  void* ProgressUser() const { return FProgressData; }

 private:
  // The window position, refused when the source sits outside the window.
  int64_t CheckedPosition();
  void Progress() { FProgress(FProgressData, this); }

  TStream* FSource;
  bool FOwnsSource;
  int64_t FOffset;
  int64_t FSize;
  TPartialProgressProc FProgress = nullptr;
  void* FProgressData = nullptr;
  int32_t FChunkSize = kDefaultChunkSize;
  TDynByteArray FCopyBuffer;
};

// Deciphers what it reads and enciphers what it writes: the byte at inner
// position p is stored as plain XOR key[p mod key length].
class TCryptStream : public TStream {
 public:
  // A nil inner stream and an empty key fail assertions.
  TCryptStream(TStream* inner, std::string key, bool ownsInner);
  void Dispose() override;

  int64_t GetPosition() override { return FInner->GetPosition(); }
  void SetPosition(int64_t position) override { FInner->SetPosition(position); }
  int64_t GetSize() override { return FInner->GetSize(); }
  void SetSize(int64_t size) override { FInner->SetSize(size); }
  // The general forms, so copies pass through the cipher.
  void Clear() override { TStream::Clear(); }
  int64_t CopyFrom(TStream* source, int64_t count) override { return CopyFromBuffered(source, count); }
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  // Leaves the caller's buffer unchanged.
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

 private:
  size_t KeyIndex();

  TStream* FInner;
  bool FOwnsInner;
  std::string FKey;
};

}  // namespace zel::base
