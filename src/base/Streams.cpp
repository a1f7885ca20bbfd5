/*
 * Builds typed values, text and whole-stream copies on the virtual Read and Write of a concrete
 * stream, and supplies those two over a growable block of bytes. In the memory-backed streams the
 * block's length is the capacity, FSize marks the end of the content and FPosition stays between 0
 * and FSize. A copy into them makes room first, then lets the source read straight into the block;
 * a source of unknown size goes through an intermediate buffer. Since making room raises FSize
 * before the bytes arrive, a guard object puts it back when the direct copy fails.
 */
#include "base/Streams.h"

#include <algorithm>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace zel::base {

namespace {

constexpr int32_t kCopyBufferSize = 32768;
// Must stay even: the wide writer adds two bytes at a time and flushes only when the fill count
// equals this size exactly.
constexpr int32_t kTextPieceSize = 1024;
constexpr int32_t kAnsiReadPiece = 2048;
// Counted in bytes, so one piece holds at most 512 UTF-16 units.
constexpr int32_t kWideReadPiece = 1024;

// Restores both positions of LoadFromStream whether or not the copy raised.
void RestoreLoadPositions(TStream* target, TStream* source, int64_t sourcePosition) {
  source->SetPosition(sourcePosition);
  target->SetPosition(0);
}

}  // namespace

// ---- TStream ----

void TStream::LoadFromStream(TStream* source) {
  Clear();
  const int64_t remembered = source->GetPosition();
  try {
    source->SetPosition(0);
    const int64_t size = source->GetSize();
    // With a known size the target is sized once up front and the copy must then deliver exactly
    // that many bytes. With -1 there is nothing to compare against, so whatever arrives until the
    // source runs dry is accepted.
    if (size == -1) {
      CopyFrom(source, kCopyToEnd);
    } else {
      SetSize(size);
      if (CopyFrom(source, size) != size) throw EStreamError();
    }
  } catch (...) {
    RestoreLoadPositions(this, source, remembered);
    throw;
  }
  RestoreLoadPositions(this, source, remembered);
}

void TStream::Clear() {
  SetPosition(0);
  SetSize(0);
}

int64_t TStream::CopyFrom(TStream* source, int64_t count) { return CopyFromBuffered(source, count); }

// Asking for 70000 bytes moves pieces of 32768, 32768 and 4464. A short read does not end the
// loop; only a read of nothing does, which is how kCopyToEnd terminates. When a write falls short
// the exception replaces the count, and the pieces already written stay in the target.
int64_t TStream::CopyFromBuffered(TStream* source, int64_t count) {
  TDynByteArray buffer(kCopyBufferSize);
  int64_t result = 0;
  while (count > 0) {
    const int32_t want = static_cast<int32_t>(std::min<int64_t>(count, kCopyBufferSize));
    const int32_t got = source->Read(buffer.data(), kCopyBufferSize, want, 0);
    if (got <= 0) break;
    const int32_t written = Write(buffer.data(), kCopyBufferSize, got, 0);
    if (written > 0) result += written;
    count -= got;
    if (written < got) throw EStreamWriteError();
  }
  return result;
}

uint8_t TStream::ReadByte() {
  uint8_t b = 0;
  if (Read(&b, 1, 1, 0) != 1) throw EStreamReadError();
  return b;
}

uint16_t TStream::ReadWord() {
  uint8_t b[2];
  if (Read(b, 2, 2, 0) != 2) throw EStreamReadError();
  // Low byte first: the bytes 34 12 (hex) give 0x1234, while ReadWordBE turns the same bytes into
  // 0x3412.
  return static_cast<uint16_t>(b[0] | (b[1] << 8));
}

uint16_t TStream::ReadWordBE() {
  uint8_t b[2];
  if (Read(b, 2, 2, 0) != 2) throw EStreamReadError();
  return static_cast<uint16_t>((b[0] << 8) | b[1]);
}

uint32_t TStream::ReadDWord() {
  uint8_t b[4];
  if (Read(b, 4, 4, 0) != 4) throw EStreamReadError();
  return LoadLE32(b);
}

uint32_t TStream::ReadDWordBE() {
  uint8_t b[4];
  if (Read(b, 4, 4, 0) != 4) throw EStreamReadError();
  // Each byte is widened to unsigned before shifting; as a plain int, a first byte of 0x80 or more
  // would be shifted into the sign bit.
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | static_cast<uint32_t>(b[3]);
}

int64_t TStream::ReadInt64() {
  uint8_t b[8];
  if (Read(b, 8, 8, 0) != 8) throw EStreamReadError();
  return static_cast<int64_t>(LoadLE64(b));
}

float TStream::ReadSingle() {
  uint8_t b[4];
  if (Read(b, 4, 4, 0) != 4) throw EStreamReadError();
  return LoadLEFloat(b);
}

void TStream::WriteByte(uint8_t value) {
  if (Write(&value, 1, 1, 0) != 1) throw EStreamWriteError();
}

void TStream::WriteWord(uint16_t value) {
  // Splitting by shifts keeps the stored order independent of the machine: 0x1234 is written as 34
  // 12.
  const uint8_t b[2] = {static_cast<uint8_t>(value), static_cast<uint8_t>(value >> 8)};
  if (Write(b, 2, 2, 0) != 2) throw EStreamWriteError();
}

int32_t TStream::WriteWord2(uint16_t value) {
  WriteWord(value);
  return 2;
}

void TStream::WriteDWord(uint32_t value) {
  uint8_t b[4];
  StoreLE32(b, value);
  if (Write(b, 4, 4, 0) != 4) throw EStreamWriteError();
}

void TStream::WriteSingle(float value) {
  uint8_t b[4];
  StoreLEFloat(b, value);
  if (Write(b, 4, 4, 0) != 4) throw EStreamWriteError();
}

int32_t TStream::ReadBuffer(void* buffer, int32_t bufferSize, int32_t count) {
  return Read(buffer, bufferSize, count, 0);
}

int32_t TStream::WriteBuffer(const void* buffer, int32_t bufferSize, int32_t count) {
  return Write(buffer, bufferSize, count, 0);
}

void TStream::WriteAnsiString(const std::string& text) {
  WriteAnsiChars(text, 1, static_cast<int32_t>(text.size()));
}

void TStream::WriteAnsiChars(const std::string& text, int32_t first, int32_t count) {
  // The sum is formed in 64 bits so that a large first and count cannot wrap around and pass. An
  // empty range just behind the text is allowed: first 6 with count 0 fits a text of 5 characters.
  Assert(first >= 1 && count >= 0 && static_cast<int64_t>(first) - 1 + count <= static_cast<int64_t>(text.size()),
         "Text range out of bounds");
  char buffer[kTextPieceSize];
  int32_t filled = 0;
  auto flush = [&] {
    if (Write(buffer, kTextPieceSize, filled, 0) != filled) throw EStreamWriteError();
    filled = 0;
  };
  // A text of 2500 characters goes out as 1024, 1024 and 452 bytes, the last by the flush after
  // the loop.
  for (int32_t i = 0; i < count; ++i) {
    buffer[filled++] = text[static_cast<size_t>(first - 1 + i)];
    if (filled == kTextPieceSize) flush();
  }
  if (filled > 0) flush();
}

void TStream::WriteWideString(const std::u16string& text) {
  WriteWideChars(text, 1, static_cast<int32_t>(text.size()));
}

void TStream::WriteWideChars(const std::u16string& text, int32_t first, int32_t count) {
  Assert(first >= 1 && count >= 0 && static_cast<int64_t>(first) - 1 + count <= static_cast<int64_t>(text.size()),
         "Text range out of bounds");
  uint8_t buffer[kTextPieceSize];
  int32_t filled = 0;
  auto flush = [&] {
    if (Write(buffer, kTextPieceSize, filled, 0) != filled) throw EStreamWriteError();
    filled = 0;
  };
  for (int32_t i = 0; i < count; ++i) {
    const char16_t unit = text[static_cast<size_t>(first - 1 + i)];
    // Low byte first, so the unit 0x20AC becomes AC 20.
    buffer[filled++] = static_cast<uint8_t>(unit);
    buffer[filled++] = static_cast<uint8_t>(unit >> 8);
    if (filled == kTextPieceSize) flush();
  }
  if (filled > 0) flush();
}

int32_t TStream::ReadAnsiChars(std::string& text, int32_t first, int32_t count) {
  if (first < 1) first = 1;
  // Negative when first lies beyond the text, which the next line turns into nothing to read. With
  // 10 characters, first 8 and count 20, 3 characters are left and only 3 are requested.
  const int64_t left = static_cast<int64_t>(text.size()) - (first - 1);
  int64_t want = std::min<int64_t>(count, std::max<int64_t>(left, 0));
  int32_t done = 0;
  while (want > 0) {
    const int32_t piece = static_cast<int32_t>(std::min<int64_t>(want, kAnsiReadPiece));
    // The whole text is passed as the buffer and the offset selects the place, so the stream's own
    // bounds check covers the text's real length.
    const int32_t got =
        Read(text.data(), static_cast<int32_t>(text.size()), piece, first - 1 + done);
    if (got > 0) {
      done += got;
      want -= got;
    }
    // A short piece counts as the end here, unlike in CopyFromBuffered, which keeps reading until
    // nothing comes.
    if (got < piece) break;
  }
  return done;
}

int32_t TStream::ReadWideChars(std::u16string& text, int32_t first, int32_t count) {
  if (first < 1) first = 1;
  const int64_t left = static_cast<int64_t>(text.size()) - (first - 1);
  int64_t want = std::min<int64_t>(count, std::max<int64_t>(left, 0));
  uint8_t buffer[kWideReadPiece];
  int32_t done = 0;
  while (want > 0) {
    const int32_t units = static_cast<int32_t>(std::min<int64_t>(want, kWideReadPiece / 2));
    const int32_t got = Read(buffer, kWideReadPiece, units * 2, 0);
    // Five bytes received make two units; the fifth has already been consumed from the stream and
    // is not put back. A negative result counts as none.
    const int32_t whole = got > 0 ? got / 2 : 0;
    for (int32_t i = 0; i < whole; ++i)
      text[static_cast<size_t>(first - 1 + done + i)] =
          static_cast<char16_t>(buffer[2 * i] | (buffer[2 * i + 1] << 8));
    done += whole;
    want -= whole;
    if (got < units * 2) break;
  }
  return done;
}

// ---- growth ----

int64_t GrowStreamCapacity(int64_t capacity, int64_t needed) {
  // From 0 with 100 needed the capacity goes 16, 32, 48, 112: the steps of 16 end once it reaches
  // 33. The final cap can never cut the result below what is needed.
  while (capacity < needed) {
    if (capacity < 257)
      capacity += capacity < 33 ? 16 : 64;
    else
      capacity *= 2;
  }
  // Holding more than a stream may ever hold would only waste memory.
  return std::min(capacity, std::max(needed, kMaxMemoryStreamSize));
}

// ---- TStreamBuffer ----

TStreamBuffer::~TStreamBuffer() { std::free(FData); }

void TStreamBuffer::Reserve(size_t n) {
  // Zero is handled apart because realloc's result for size 0 depends on the C library, and a null
  // result must mean failure below.
  if (n == FSize) return;
  if (n == 0) {
    std::free(std::exchange(FData, nullptr));
    FSize = 0;
    return;
  }
  // The result is held separately until checked: when realloc fails the old block is still valid,
  // so FData and FSize go on describing it.
  void* grown = std::realloc(FData, n);
  if (grown == nullptr) throw std::bad_alloc();
  FData = static_cast<uint8_t*>(grown);
  FSize = n;
}

void TStreamBuffer::resize(size_t n) {
  // The old size must be taken before Reserve overwrites it; it marks where zeroing starts, and
  // when shrinking nothing is zeroed.
  const size_t old = FSize;
  Reserve(n);
  if (n > old) std::memset(FData + old, 0, n - old);
}

void TStreamBuffer::swap(TStreamBuffer& other) noexcept {
  std::swap(FData, other.FData);
  std::swap(FSize, other.FSize);
}

namespace {

// Room for a stream to grow into: a plain string fills what it adds, the
// stream buffer leaves it to the writes.
void GrowRoom(std::string& buffer, size_t n) { buffer.resize(n); }
// The added bytes hold arbitrary values, so whoever raises the stream's size over them must fill
// them: Write copies into them at once, and SetSize zeroes them.
void GrowRoom(TStreamBuffer& buffer, size_t n) { buffer.Reserve(n); }

// The bytes that a Read may move: from the position, at most what the caller's
// buffer has room for after the offset and what the stream holds.
int32_t ReadableCount(int32_t bufferSize, int32_t count, int32_t offset, int32_t size, int32_t position) {
  // With a 10-byte buffer, offset 4 and count 20, six bytes fit; if the stream has 100 bytes and
  // stands at 97, the result is 3. A negative count gives 0.
  if (offset < 0 || offset >= bufferSize) return 0;
  int64_t n = std::min<int64_t>(static_cast<int64_t>(bufferSize) - offset, count);
  n = std::min<int64_t>(n, static_cast<int64_t>(size) - position);
  return n > 0 ? static_cast<int32_t>(n) : 0;
}

// The bytes a Write may take from the caller's buffer after the offset.
int32_t WritableCount(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  if (buffer == nullptr || count <= 0 || offset < 0 || offset >= bufferSize) return 0;
  return static_cast<int32_t>(std::min<int64_t>(static_cast<int64_t>(bufferSize) - offset, count));
}

// Bytes the source still holds from its position; -1 when it cannot tell.
int64_t SourceLeft(TStream* source) {
  const int64_t size = source->GetSize();
  if (size == -1) return -1;
  // A position beyond the source's end counts as nothing left, not as a negative amount.
  return std::max<int64_t>(size - source->GetPosition(), 0);
}

}  // namespace

// ---- TBufferStream ----

template <class TBuffer>
void TBufferStream<TBuffer>::Dispose() {
  Clear();
  TStream::Dispose();
}

// Clamping means a write never starts past the end, so no gap can arise: position 50 in a 20-byte
// stream becomes 20. It also makes the narrowing to 32 bits lossless.
template <class TBuffer>
void TBufferStream<TBuffer>::SetPosition(int64_t position) {
  FPosition = static_cast<int32_t>(std::clamp<int64_t>(position, 0, FSize));
}

template <class TBuffer>
void TBufferStream<TBuffer>::SetSize(int64_t size) {
  if (size <= 0) {
    Clear();
    return;
  }
  if (size > kMaxMemoryStreamSize) throw EStreamError();
  // The capacity is noted before resizing because two ranges need zeroing. With size 20, capacity
  // 48 and a new size of 60, resize clears bytes 48 to 59 and the memset below clears 20 to 47.
  // That also wipes old content when a shrunken stream is enlarged again. Shrinking to a size
  // above 0 keeps the capacity.
  const int64_t room = static_cast<int64_t>(FBuffer.size());
  if (size > room) {
    try {
      FBuffer.resize(static_cast<size_t>(size));  // the new bytes zero
    } catch (const std::bad_alloc&) {
      throw EStreamError();
    }
  }
  // Room that growing left unset becomes zero too when the size takes it in.
  const int64_t unset = std::min(size, room) - FSize;
  if (unset > 0) std::memset(FBuffer.data() + FSize, 0, static_cast<size_t>(unset));
  FSize = static_cast<int32_t>(size);
  if (FPosition > FSize) FPosition = FSize;
}

template <class TBuffer>
void TBufferStream<TBuffer>::Clear() {
  // Swapping with an empty temporary frees the memory as well, since the temporary takes the old
  // block with it.
  TBuffer().swap(FBuffer);
  FSize = 0;
  FPosition = 0;
}

template <class TBuffer>
bool TBufferStream<TBuffer>::Grow(int64_t needed) {
  // Either refusal leaves size, capacity and content as they were.
  if (needed > kMaxMemoryStreamSize) return false;
  const int64_t capacity = static_cast<int64_t>(FBuffer.size());
  if (capacity < needed) {
    try {
      GrowRoom(FBuffer, static_cast<size_t>(GrowStreamCapacity(capacity, needed)));
    } catch (const std::bad_alloc&) {
      return false;
    }
  }
  // The size now covers bytes that are not yet written, so the caller has to fill them or put the
  // old size back.
  if (needed > FSize) FSize = static_cast<int32_t>(needed);
  return true;
}

template <class TBuffer>
int32_t TBufferStream<TBuffer>::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  const int32_t n = ReadableCount(bufferSize, count, offset, FSize, FPosition);
  if (n > 0) {
    std::memcpy(static_cast<uint8_t*>(buffer) + offset, FBuffer.data() + FPosition, static_cast<size_t>(n));
    FPosition += n;
  }
  return n;
}

template <class TBuffer>
int32_t TBufferStream<TBuffer>::Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  const int32_t n = WritableCount(buffer, bufferSize, count, offset);
  if (n == 0) return 0;
  const int64_t end = static_cast<int64_t>(FPosition) + n;
  // Overwriting inside the content needs no growth. If growing fails nothing is written and the
  // position stays, and the typed writers raise on the 0 returned.
  if (end > FSize && !Grow(end)) return 0;
  std::memcpy(FBuffer.data() + FPosition, static_cast<const uint8_t*>(buffer) + offset, static_cast<size_t>(n));
  FPosition = static_cast<int32_t>(end);
  if (FPosition > FSize) FSize = FPosition;
  return n;
}

// Returns the position the stream will have after the copy, and narrows count to what the source
// holds: at position 10 with 30 bytes left in the source, kCopyToEnd becomes 30 and the result is
// 40. On -1 the count is untouched, so the buffered copy still gets the caller's request. Callers
// must test count for 0 before using the result.
template <class TBuffer>
int64_t TBufferStream<TBuffer>::PrepareCopy(TStream* source, int64_t& count) {
  const int64_t left = SourceLeft(source);
  if (left == -1) return -1;
  count = std::clamp<int64_t>(count, 0, left);
  if (count == 0) return 0;
  const int64_t end = static_cast<int64_t>(FPosition) + count;
  // A copy that cannot fit is a failed write; nothing is read past the buffer.
  if (!Grow(end)) throw EStreamWriteError();
  return end;
}

// The member bodies are visible only here and the header declares both instantiations extern, so a
// further buffer type needs its own line.
template class TBufferStream<TStreamBuffer>;
template class TBufferStream<std::string>;

// ---- TMemoryStream ----

namespace {

// Puts a stream's size back unless the copy that grew it was kept: a failed
// copy, raised by the source or short, does not extend the stream.
class TSizeRestore {
 public:
  // Holds a reference to the live size and remembers its value, so it must be created before
  // PrepareCopy raises the size.
  explicit TSizeRestore(int32_t& size) : FSize(size), FOld(size) {}
  ~TSizeRestore() {
    if (!FKept) FSize = FOld;
  }
  void Keep() { FKept = true; }

 private:
  int32_t& FSize;
  const int32_t FOld;
  bool FKept = false;
};

}  // namespace

int64_t TMemoryStream::CopyFrom(TStream* source, int64_t count) {
  TSizeRestore restore(FSize);
  const int64_t end = PrepareCopy(source, count);
  if (end == -1) {
    restore.Keep();  // what was written through the buffer stays written
    return CopyFromBuffered(source, count);
  }
  if (count == 0) return 0;
  // One Read straight into the block at FPosition, without an intermediate buffer; PrepareCopy has
  // already made room for count bytes.
  const int32_t got = source->Read(FBuffer.data(), static_cast<int32_t>(FBuffer.size()), static_cast<int32_t>(count),
                                   FPosition);
  // The guard restores only the size. Content behind the position may already be overwritten, the
  // grown capacity remains, and the source may have moved on.
  if (got != count) throw EStreamReadError();
  restore.Keep();
  FPosition = static_cast<int32_t>(end);
  return count;
}

// ---- TStringStream ----

TStringStream::TStringStream(std::string text) {
  // Checked before the length is narrowed to 32 bits. The position starts at 0, so a first write
  // overwrites the given text instead of appending to it.
  if (static_cast<int64_t>(text.size()) > kMaxMemoryStreamSize) throw EStreamError();
  FBuffer = std::move(text);
  FSize = static_cast<int32_t>(FBuffer.size());
}

int64_t TStringStream::CopyFrom(TStream* source, int64_t count) {
  TSizeRestore restore(FSize);
  const int64_t end = PrepareCopy(source, count);
  if (end == -1) {
    restore.Keep();
    return CopyFromBuffered(source, count);
  }
  if (count == 0) return 0;
  // ReadAnsiChars counts from 1, so position 10 is passed as 11. It never extends the text and
  // relies on the length PrepareCopy has grown; it fetches the bytes in pieces of up to 2048.
  const int32_t got = source->ReadAnsiChars(FBuffer, FPosition + 1, static_cast<int32_t>(count));
  if (got != count) throw EStreamReadError();
  restore.Keep();
  FPosition = static_cast<int32_t>(end);
  return count;
}

}  // namespace zel::base
