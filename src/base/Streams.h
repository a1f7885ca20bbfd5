#pragma once
// 64-bit streams: the abstract TStream with its typed little- and big-endian
// readers and writers, and the streams over memory and 8-bit strings.
#include <cstdint>
#include <string>

#include "base/SysObj.h"
#include "base/qzExceptions.h"
#include "base/qzTypes.h"

namespace zel::base {

// A CopyFrom count that means "up to the end of the source".
constexpr int64_t kCopyToEnd = INT64_MAX;
// Memory and string streams hold at most this many bytes.
constexpr int64_t kMaxMemoryStreamSize = 0x1FFFFFFE;

class TStream : public TObj {
 public:
  virtual int64_t GetPosition() = 0;
  virtual void SetPosition(int64_t position) = 0;
  // -1 when the stream cannot tell.
  virtual int64_t GetSize() = 0;
  virtual void SetSize(int64_t size) = 0;
  // Replaces the content by the whole source; the source keeps its position
  // and this stream ends at 0, also when the copy fails.
  virtual void LoadFromStream(TStream* source);
  virtual void Clear();
  // Copies from the source's position to this stream's position.
  virtual int64_t CopyFrom(TStream* source, int64_t count);
  // Up to count bytes into buffer[offset..]; fewer mean the end was reached.
  virtual int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) = 0;
  virtual int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) = 0;

  // Typed readers: exactly their width in one Read, else EStreamReadError.
  uint8_t ReadByte();
  uint8_t ReadByte2() { return ReadByte(); }
  uint16_t ReadWord();
  uint16_t ReadWordBE();
  uint16_t ReadWordBE2() { return ReadWordBE(); }
  uint32_t ReadDWord();
  int32_t ReadInteger() { return static_cast<int32_t>(ReadDWord()); }
  uint32_t ReadDWordBE();
  int64_t ReadInt64();
  float ReadSingle();

  // Typed writers, little-endian: their width in one Write, else EStreamWriteError.
  void WriteByte(uint8_t value);
  void WriteWord(uint16_t value);
  int32_t WriteWord2(uint16_t value);
  void WriteDWord(uint32_t value);
  void WriteInteger(int32_t value) { WriteDWord(static_cast<uint32_t>(value)); }
  void WriteSingle(float value);

  // Read / Write at buffer offset 0; a short transfer is no error.
  int32_t ReadBuffer(void* buffer, int32_t bufferSize, int32_t count);
  int32_t WriteBuffer(const void* buffer, int32_t bufferSize, int32_t count);

  // Text in 1024-byte pieces; a piece taken only in part raises
  // EStreamWriteError. The range (first from 1) must lie inside the text.
  void WriteAnsiString(const std::string& text);
  void WriteAnsiChars(const std::string& text, int32_t first, int32_t count);
  void WriteWideString(const std::u16string& text);
  void WriteWideChars(const std::u16string& text, int32_t first, int32_t count);

  // Fill an existing text in place from first on (below 1 counts as 1), at
  // most to its end; stop after a short piece. Wide text is UTF-16LE; a
  // trailing odd byte is dropped.
  int32_t ReadAnsiChars(std::string& text, int32_t first, int32_t count);
  int32_t ReadWideChars(std::u16string& text, int32_t first, int32_t count);

 protected:
  // The general copy through a 32 KB buffer.
  int64_t CopyFromBuffered(TStream* source, int64_t count);
};

// Capacity growth shared by memory and string streams: below 33 by 16, below
// 257 by 64, then doubling; never above kMaxMemoryStreamSize.
int64_t GrowStreamCapacity(int64_t capacity, int64_t needed);

// The bytes of a memory stream: one block grown in place with realloc, which
// moves a large block by remapping its pages, so that growing never holds an
// old and a new copy at once, and room not yet written costs no memory.
class TStreamBuffer {
 public:
  TStreamBuffer() = default;
  ~TStreamBuffer();
  TStreamBuffer(const TStreamBuffer&) = delete;
  TStreamBuffer& operator=(const TStreamBuffer&) = delete;

  uint8_t* data() { return FData; }
  const uint8_t* data() const { return FData; }
  size_t size() const { return FSize; }
  // To n bytes, the new ones zero; std::bad_alloc when memory runs out.
  void resize(size_t n);
  // To n bytes, the new ones unset until written.
  void Reserve(size_t n);
  void swap(TStreamBuffer& other) noexcept;

 private:
  uint8_t* FData = nullptr;
  size_t FSize = 0;
};

// The body that memory and string streams share: one contiguous buffer whose
// length is the capacity, grown as GrowStreamCapacity says.
template <class TBuffer>
class TBufferStream : public TStream {
 public:
  void Dispose() override;

  int64_t GetPosition() override { return FPosition; }
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSize; }
  // At most kMaxMemoryStreamSize, else EStreamError; 0 and below release the buffer.
  void SetSize(int64_t size) override;
  void Clear() override;
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  // True when the buffer holds the needed size and the size reached it; false
  // above kMaxMemoryStreamSize or when memory runs out.
  bool Grow(int64_t needed);

  int32_t Capacity() const { return static_cast<int32_t>(FBuffer.size()); }

 protected:
  // Checks shared by the CopyFrom overrides: the count the source can give
  // (after clamping), grown room for it, or -1 to copy through a buffer.
  int64_t PrepareCopy(TStream* source, int64_t& count);

  int32_t FSize = 0;
  int32_t FPosition = 0;
  TBuffer FBuffer;  // its length is the capacity
};

extern template class TBufferStream<TStreamBuffer>;
extern template class TBufferStream<std::string>;

class TMemoryStream : public TBufferStream<TStreamBuffer> {
 public:
  TMemoryStream() = default;
  int64_t CopyFrom(TStream* source, int64_t count) override;

  uint8_t* Memory() { return FBuffer.data(); }
  const uint8_t* Memory() const { return FBuffer.data(); }
};

class TStringStream : public TBufferStream<std::string> {
 public:
  TStringStream() = default;
  explicit TStringStream(std::string text);
  int64_t CopyFrom(TStream* source, int64_t count) override;

  // The content (the first size bytes of the text).
  std::string GetText() const { return FBuffer.substr(0, static_cast<size_t>(FSize)); }
};

}  // namespace zel::base
