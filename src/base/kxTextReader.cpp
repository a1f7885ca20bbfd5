/*
 * Decodes a byte stream into UTF-16 units and cuts those units into lines, with a buffer at each
 * of the two stages. The registry tries its reader classes in turn on the stream's next bytes, and
 * the class that matches gets a reader placed right after the mark. TUnicodeReader::Read does the
 * refilling and counting, while ReadChars, overridden per encoding, decodes only what the byte
 * buffer holds. TTextParser pulls units through Fill into its own buffer, from which ReadLine and
 * NextChar both take. Reader classes must be registered before SetStream can find one, and Start
 * must run before ReadLine gives lines.
 */
#include "base/kxTextReader.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "base/kxUTF8.h"

namespace zel::base {

namespace {

constexpr int32_t kSkipStep = 2048;

TReaderInfo* gRegistry = nullptr;  // the last registered entry

// Reads the mark's bytes; true when they are there.
bool StartsWithMark(TStream* stream, const uint8_t* mark, int32_t length) {
  // A size of -1 skips the length check and leaves the decision to Read. Bytes read on a mismatch
  // are not put back here; TReaderInfo::Detect restores the position.
  const int64_t size = stream->GetSize();
  if (size != -1 && size - stream->GetPosition() < length) return false;
  uint8_t bytes[4];
  return stream->Read(bytes, sizeof bytes, length, 0) == length && std::memcmp(bytes, mark, length) == 0;
}

bool DetectUTF16LE(TStream* stream) {
  static const uint8_t mark[] = {0xFF, 0xFE};
  return StartsWithMark(stream, mark, 2);
}
bool DetectUTF16BE(TStream* stream) {
  static const uint8_t mark[] = {0xFE, 0xFF};
  return StartsWithMark(stream, mark, 2);
}
bool DetectUTF8(TStream* stream) {
  static const uint8_t mark[] = {0xEF, 0xBB, 0xBF};
  return StartsWithMark(stream, mark, 3);
}

TTextReader* CreateUTF16LE(TStream* stream) { return new TUnicodeReader(stream); }
TTextReader* CreateUTF16BE(TStream* stream) { return new TUnicodeBEReader(stream); }
TTextReader* CreateUTF8(TStream* stream) { return new TUTF8Reader(stream); }

}  // namespace

const TTextReaderClass TUnicodeReader::Class{"TUnicodeReader", &DetectUTF16LE, &CreateUTF16LE};
const TTextReaderClass TUnicodeBEReader::Class{"TUnicodeBEReader", &DetectUTF16BE, &CreateUTF16BE};
const TTextReaderClass TUTF8Reader::Class{"TUTF8Reader", &DetectUTF8, &CreateUTF8};

// ---- TTextReader ----

int32_t TTextReader::Skip(int32_t count) {
  if (count < 1) return 0;
  std::u16string scratch(static_cast<size_t>(std::min(count, kSkipStep)), u'\0');
  int32_t total = 0;
  while (total < count) {
    const int32_t step = std::min(kSkipStep, count - total);
    const int32_t got = Read(scratch, 1, step);
    total += got;
    // A short read means the text has ended, so the total may be below count.
    if (got < step) break;
  }
  return total;
}

// ---- TUnicodeReader ----

TUnicodeReader::TUnicodeReader(TStream* stream) : TTextReader(stream) {
  // The stream already stands after the mark here, so positions saved later are absolute stream
  // positions.
  FBufferPosition = stream ? stream->GetPosition() : 0;
}

int32_t TUnicodeReader::Read(std::u16string& text, int32_t start, int32_t count) {
  Assert(start >= 1 && start <= static_cast<int32_t>(text.size()));
  // For a text of 10 units, start 8 and count 5 leave a count of 3.
  count = std::min<int32_t>(count, static_cast<int32_t>(text.size()) - start + 1);
  if (count <= 0) return 0;
  int32_t done = 0;
  for (;;) {
    done += ReadChars(text, start + done, count - done);
    if (done >= count) break;
    // What is left unread (an incomplete sequence at most) moves to the front.
    const int32_t unread = FCount - FOffset;
    // With 32768 bytes buffered and FOffset at 32766, two bytes move to the front, FBufferPosition
    // grows by 32766, and the next read asks for 32766 bytes at offset 2. FBufferPosition must
    // move with the bytes, or saved positions would point at the wrong place.
    std::memmove(FBuffer, FBuffer + FOffset, static_cast<size_t>(unread));
    FBufferPosition += FOffset;
    FOffset = 0;
    FCount = unread;
    const int32_t got = FStream ? FStream->Read(FBuffer, kBufferSize, kBufferSize - FCount, FCount) : 0;
    // Bytes of a sequence still incomplete when the stream ends stay in the buffer and are not
    // delivered.
    if (got <= 0) break;
    FCount += got;
  }
  FDelivered += done;
  return done;
}

int32_t TUnicodeReader::ReadChars(std::u16string& text, int32_t start, int32_t count) {
  int32_t done = 0;
  // A unit needs both its bytes; an odd last byte waits for the refill in Read. The bytes 41 00
  // give U+0041.
  while (done < count && FCount - FOffset >= 2) {
    text[static_cast<size_t>(start - 1 + done)] =
        static_cast<char16_t>(FBuffer[FOffset] | (FBuffer[FOffset + 1] << 8));
    FOffset += 2;
    ++done;
  }
  return done;
}

void TUnicodeReader::NextUnitAt(int64_t& streamPosition, int32_t& skip) {
  streamPosition = FBufferPosition + FOffset;
  skip = 0;
}

TOwned<TTextPosition> TUnicodeReader::GetPosition() {
  auto position = MakeOwned<TUnicodeTextPosition>();
  position->Reader = this;
  position->Delivered = FDelivered;
  NextUnitAt(position->StreamPosition, position->Skip);
  return TOwned<TTextPosition>(position.release());
}

void TUnicodeReader::SetPosition(const TTextPosition* position) {
  // A null position or one of another type casts to null and is refused like one from another
  // reader.
  const auto* saved = dynamic_cast<const TUnicodeTextPosition*>(position);
  if (saved == nullptr || saved->Reader != this) throw EIncorrectPositionValue();
  // Equal counts mean the reader already stands there, so neither the stream nor the buffer is
  // touched.
  if (FDelivered == saved->Delivered) return;
  FStream->SetPosition(saved->StreamPosition);
  if (FStream->GetPosition() != saved->StreamPosition) throw EStreamSeekError();
  FOffset = 0;
  FCount = 0;
  FBufferPosition = saved->StreamPosition;
  // Lets a derived reader drop state tied to the discarded bytes, such as FLowPending.
  BufferEmptied();
  // Skip goes through Read, which adds to FDelivered, so the count starts lower by that much. With
  // Delivered 10 and Skip 1 it is set to 9, and skipping the high surrogate brings it back to 10
  // with the low one pending again.
  FDelivered = saved->Delivered - saved->Skip;
  if (saved->Skip > 0 && Skip(saved->Skip) != saved->Skip) throw EStreamSeekError();
}

// ---- TUnicodeBEReader ----

int32_t TUnicodeBEReader::ReadChars(std::u16string& text, int32_t start, int32_t count) {
  int32_t done = 0;
  // Same loop as the little-endian one with the bytes swapped: 00 41 gives U+0041.
  while (done < count && FCount - FOffset >= 2) {
    text[static_cast<size_t>(start - 1 + done)] =
        static_cast<char16_t>((FBuffer[FOffset] << 8) | FBuffer[FOffset + 1]);
    FOffset += 2;
    ++done;
  }
  return done;
}

// ---- TUTF8Reader ----

int32_t TUTF8Reader::ReadChars(std::u16string& text, int32_t start, int32_t count) {
  int32_t done = 0;
  while (done < count && FOffset < FCount) {
    const uint8_t lead = FBuffer[FOffset];
    char16_t* out = &text[static_cast<size_t>(start - 1 + done)];
    if (lead < 0x80) {
      *out = lead;
      ++FOffset;
      ++done;
      FLowPending = false;
      continue;
    }
    // Number of continuation bytes after the lead; value starts with the lead's payload bits.
    // Bytes 80 to BF, FE and FF cannot open a sequence and raise EInvalidChar.
    int32_t extra;
    uint32_t value;
    if (lead >= 0xC0 && lead <= 0xDF) {
      extra = 1, value = lead & 0x1F;
    } else if (lead >= 0xE0 && lead <= 0xEF) {
      extra = 2, value = lead & 0x0F;
    } else if (lead >= 0xF0 && lead <= 0xF7) {
      extra = 3, value = lead & 0x07;
    } else if (lead >= 0xF8 && lead <= 0xFB) {
      extra = 4, value = lead & 0x03;
    } else if (lead >= 0xFC && lead <= 0xFD) {
      extra = 5, value = lead & 0x01;
    } else {
      throw EInvalidChar();
    }
    // The buffer is refilled with the sequence kept whole.
    if (FOffset + extra >= FCount) break;
    for (int32_t k = 1; k <= extra; ++k) {
      const uint8_t next = FBuffer[FOffset + k];
      if (next < 0x80 || next > 0xBF) throw EInvalidChar();
      value = (value << 6) | (next & 0x3F);
    }
    const int32_t end = FOffset + extra + 1;
    FLowPending = false;
    // Surrogates in three-byte form pass through here as single units, which is how a low
    // surrogate left waiting in the buffer is delivered by the next call.
    if (value < 0x10000) {
      *out = static_cast<char16_t>(value);
      FOffset = end;
      ++done;
      continue;
    }
    char16_t high, low;
    UnicodeToSurrogates(value, high, low);
    *out = high;
    ++done;
    if (done < count) {
      text[static_cast<size_t>(start - 1 + done)] = low;
      ++done;
      FOffset = end;
    } else {
      // No room for the low surrogate: it waits in the buffer as its own
      // three-byte form, over the last three bytes of the sequence.
      FBuffer[end - 3] = static_cast<uint8_t>(0xE0 | (low >> 12));
      FBuffer[end - 2] = static_cast<uint8_t>(0x80 | ((low >> 6) & 0x3F));
      FBuffer[end - 1] = static_cast<uint8_t>(0x80 | (low & 0x3F));
      FOffset = end - 3;
      FLowPending = true;
    }
  }
  return done;
}

void TUTF8Reader::NextUnitAt(int64_t& streamPosition, int32_t& skip) {
  // The waiting form begins one byte into its four-byte sequence, hence the step back by one. Only
  // the buffer was rewritten; the stream still holds the whole sequence, so it can be decoded
  // again from its start.
  if (FLowPending) {
    // From the start of the split sequence, skipping its high surrogate.
    streamPosition = FBufferPosition + FOffset - 1;
    skip = 1;
    return;
  }
  TUnicodeReader::NextUnitAt(streamPosition, skip);
}

// ---- the registry ----

void TReaderInfo::Dispose() {
  TObj::Free(Previous);
  Previous = nullptr;
  TObj::Dispose();
}

TTextReader* TReaderInfo::Detect(TStream* stream) {
  // The recursion reaches the oldest entry first, so on a stream that several classes accept, the
  // earliest registered wins. Each entry that fails restores the position before the next one
  // looks.
  if (Previous != nullptr)
    if (TTextReader* reader = Previous->Detect(stream)) return reader;
  const int64_t before = stream->GetPosition();
  if (ReaderClass->Detect(stream)) return ReaderClass->Create(stream);
  if (stream->GetPosition() != before) stream->SetPosition(before);
  return nullptr;
}

// The new entry becomes the head and owns the old one. Only the address of readerClass is kept, so
// it must outlive the registry.
void RegisterTextReader(const TTextReaderClass& readerClass) { gRegistry = new TReaderInfo(&readerClass, gRegistry); }

TOwned<TTextReader> FindTextReader(TStream* stream) {
  if (gRegistry == nullptr || stream == nullptr) return nullptr;
  return TOwned<TTextReader>(gRegistry->Detect(stream));
}

void TextReaderInit() {
  RegisterTextReader(TUnicodeReader::Class);
  RegisterTextReader(TUnicodeBEReader::Class);
  RegisterTextReader(TUTF8Reader::Class);
}

void TextReaderDone() {
  // Freeing the head is enough, since each entry frees its Previous.
  TObj::Free(gRegistry);
  gRegistry = nullptr;
}

// ---- TTextParser ----

TTextParser::TTextParser() : FBuffer(static_cast<size_t>(kBufferSize), u'\0') {}

TTextParser::TTextParser(TStream* stream) : TTextParser() { SetStream(stream, false); }

void TTextParser::Dispose() {
  Detach();
  TStringParser::Dispose();
}

void TTextParser::Detach() {
  TObj::Free(FStartPosition);
  FStartPosition = nullptr;
  // The reader is freed before the stream it points at. Objects not owned are only forgotten.
  if (FOwnsReader) TObj::Free(FReader);
  FReader = nullptr;
  FOwnsReader = false;
  if (FOwnsStream) TObj::Free(FStream);
  FStream = nullptr;
  FOwnsStream = false;
  FBufferCount = FBufferPos = 0;
  FEnd = true;
}

void TTextParser::SetStream(TStream* stream, bool ownsStream) {
  Detach();
  FStream = stream;
  FOwnsStream = ownsStream;
  if (stream == nullptr) return;
  // When no class knows the mark, FReader stays null and Start returns false.
  FReader = FindTextReader(stream).release();
  FOwnsReader = true;
  if (FReader) FStartPosition = FReader->GetPosition().release();
}

void TTextParser::SetReader(TTextReader* reader, bool ownsReader, bool ownsStream) {
  Detach();
  FReader = reader;
  FOwnsReader = ownsReader;
  FStream = reader ? reader->Stream() : nullptr;
  FOwnsStream = ownsStream;
  // The start is wherever the reader stands now, which may be in the middle of its text.
  if (FReader) FStartPosition = FReader->GetPosition().release();
}

TStream* TTextParser::ExtractStream() {
  TStream* stream = FStream;
  // The reader keeps its own pointer to the stream, but Start returns false from now on because
  // FStream is null.
  FStream = nullptr;
  FOwnsStream = false;
  return stream;
}

TTextReader* TTextParser::ExtractReader() {
  TTextReader* reader = FReader;
  FReader = nullptr;
  FOwnsReader = false;
  return reader;
}

bool TTextParser::Fill() {
  // The units of the buffer being replaced are counted before the refill. At the end FBufferCount
  // is 0, so further calls leave FCharsBefore unchanged.
  FCharsBefore += FBufferCount;
  FBufferPos = 0;
  FBufferCount = (FEnd || FReader == nullptr) ? 0 : FReader->Read(FBuffer, 1, kBufferSize);
  if (FBufferCount == 0) FEnd = true;
  return FBufferCount > 0;
}

bool TTextParser::Start() {
  FLineIndex = -1;
  FLineEnd = leNone;
  FLine.clear();
  FLength = 0;
  FPos = 1;
  FBufferCount = FBufferPos = 0;
  FCharsBefore = 0;
  FLineStart = 0;
  if (FReader == nullptr || FStream == nullptr || FStartPosition == nullptr) {
    FEnd = true;
    return false;
  }
  // Reading again from the top needs the reader to go back; on a fresh reader SetPosition returns
  // at once.
  FReader->SetPosition(FStartPosition);
  FEnd = false;
  if (!Fill()) return false;
  return ReadLine();
}

bool TTextParser::ReadLine() {
  // A line far longer than usual gives its room back rather than keep it for
  // the rest of the text.
  if (FLine.capacity() > kKeptLineCapacity)
    std::u16string().swap(FLine);
  else
    FLine.clear();
  FLength = 0;
  FPos = 1;
  // A line end that closes the text does not open another line: "a\n" gives one line, then false.
  if (FBufferPos >= FBufferCount && !Fill()) {
    FLineStart = FCharsBefore;
    return false;
  }
  FLineStart = FCharsBefore + FBufferPos;
  // A line that runs past the buffer is kept in pieces and joined once at its
  // end: growing it per buffer would copy it over and over, and hold up to
  // three times its size while it grows.
  std::vector<std::u16string> pieces;
  // Total length of the pieces, so that the join reserves once.
  size_t piecesLength = 0;
  auto takeLine = [&](const char16_t* from, const char16_t* to) {
    if (!pieces.empty()) {
      FLine.reserve(piecesLength + static_cast<size_t>(to - from));
      for (std::u16string& piece : pieces) {
        FLine += piece;
        std::u16string().swap(piece);
      }
    }
    FLine.append(from, to);
  };
  for (;;) {
    const char16_t* data = FBuffer.data();
    const char16_t* end = data + FBufferCount;
    const char16_t* p = std::find_if(data + FBufferPos, end, [](char16_t c) { return c == u'\n' || c == u'\r'; });
    if (p == end) {
      pieces.emplace_back(data + FBufferPos, p);
      piecesLength += pieces.back().size();
      FBufferPos = FBufferCount;
      if (!Fill()) {
        // The text ended without a line end. The empty range just joins the pieces.
        takeLine(p, p);
        FLineEnd = leNone;
        break;
      }
      continue;
    }
    takeLine(data + FBufferPos, p);
    FBufferPos = static_cast<int32_t>(p - data);
    // The unit is copied and the line's text taken before Fill below, which overwrites the buffer
    // that p points into.
    const char16_t unit = *p;
    ++FBufferPos;
    // Refilling here lets a two-unit line end that straddles two buffers be seen as one. Only the
    // opposite unit pairs up: "\r\n" is one end, "\r\r" is two.
    if (FBufferPos >= FBufferCount) Fill();
    const char16_t other = unit == u'\n' ? u'\r' : u'\n';
    if (FBufferPos < FBufferCount && FBuffer[static_cast<size_t>(FBufferPos)] == other) {
      ++FBufferPos;
      FLineEnd = unit == u'\n' ? leLFCR : leCRLF;
    } else {
      FLineEnd = unit == u'\n' ? leLF : leCR;
    }
    break;
  }
  ++FLineIndex;
  FLength = static_cast<int>(FLine.size());
  return true;
}

char16_t TTextParser::NextChar() {
  // Takes from the same buffer as ReadLine, so units taken here are missing from the next line.
  if (FBufferPos >= FBufferCount && !Fill()) return 0;
  return FBuffer[static_cast<size_t>(FBufferPos++)];
}

}  // namespace zel::base
