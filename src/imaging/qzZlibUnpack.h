#pragma once
// Decompression streams over zlib's inflate: zlib-format and raw deflate data
// read as a stream, and the one-go raw inflater of the packed image format.
#include <zlib.h>

#include <cstdint>
#include <functional>

#include "base/Streams.h"
#include "imaging/qzZLib.h"

namespace zel::imaging {

// Deflate reaches at most about 1032 output bytes per input byte; an inflated
// entry is allowed this many per stored byte, and never more than a memory
// stream holds.
constexpr int64_t kInflateRatioCap = 1100;
// min(stored * kInflateRatioCap, the memory stream limit); 0 for a negative size.
int64_t InflateCapFor(int64_t storedSize);

enum class TSeekOrigin { Beginning, Current, End };

class TCustomZStream : public base::TStream {
 public:
  using TProgressEvent = std::function<void(TCustomZStream* sender)>;
  // Fired each time a new chunk of input has been read.
  TProgressEvent OnProgress;

 protected:
  explicit TCustomZStream(base::TStream* source);
  void Progress() {
    if (OnProgress) OnProgress(this);
  }

  static constexpr int32_t kInputBufferSize = 65536;

  base::TStream* FSource;    // not owned
  int64_t FSourcePos;        // where this stream last left the source
  int64_t FSourceStart;      // the source position at creation
  z_stream FZStream{};
  base::TDynByteArray FInput;
};

// zlib-format data (header and checksum).
class TZDecompressionStream : public TCustomZStream {
 public:
  explicit TZDecompressionStream(base::TStream* source);
  void Dispose() override;

  // Bytes produced so far.
  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t position) override { Seek(position, TSeekOrigin::Beginning); }
  int64_t GetSize() override { return -1; }
  void SetSize(int64_t) override {}
  // Data that ends before its end-of-stream marker raises EZDecompressionError.
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  // "Invalid ZStream operation!"
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  // Back to 0, forward by inflating and dropping, or to the end; every other
  // backward move raises "Invalid ZStream operation!". Returns the position.
  int64_t Seek(int64_t offset, TSeekOrigin origin);

  // Producing more than this many bytes raises EZOutputLimitError.
  void SetOutputLimit(int64_t limit) { FLimit = limit; }
  int64_t OutputLimit() const { return FLimit; }

 protected:
  struct TNoInit {};
  TZDecompressionStream(base::TStream* source, TNoInit);
  virtual void InitInflate();

  bool FInitialized = false;
  bool FEnded = false;
  int64_t FPosition = 0;
  int64_t FLimit = base::kMaxMemoryStreamSize;

 private:
  void Skip(int64_t count);
};

// Raw deflate data (window bits -15, no header) with an optional declared size.
class TInflateStream : public TZDecompressionStream {
 public:
  // size: the inflated size when known, else -1.
  explicit TInflateStream(base::TStream* source, int64_t size = -1);

  int64_t GetSize() override { return FDeclaredSize; }
  // "Invalid ZStream operation!"
  void SetSize(int64_t size) override;
  void SetPosition(int64_t position) override;

 protected:
  void InitInflate() override;

 private:
  int64_t FDeclaredSize;
};

// Expands raw deflate data in one go through zlib's call-back interface.
class TInflator : public base::TObj {
 public:
  using TProgressEvent = std::function<void(TInflator* sender)>;
  TProgressEvent OnProgress;

  // All raw deflate data from the source's position into the destination.
  // Corrupt or truncated data, or a destination that takes less than it is
  // given, raises EZDecompressionError.
  void Inflate(base::TStream* source, base::TStream* destination);

 private:
  static unsigned In(void* self, unsigned char** next);
  static int Out(void* self, unsigned char* data, unsigned count);

  static constexpr int32_t kBufferSize = 32768;
  z_stream FZStream{};
  base::TStream* FSource = nullptr;
  base::TStream* FDestination = nullptr;
  base::TDynByteArray FInput;
};

}  // namespace zel::imaging
