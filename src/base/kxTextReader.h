#pragma once
// Text readers that decode a byte stream into UTF-16, chosen by the stream's
// byte-order mark through a registry, and the line splitter on top of them.
#include <cstdint>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxParser.h"
#include "base/qzExceptions.h"

namespace zel::base {

// A byte sequence or surrogate that cannot be decoded or encoded.
ZEL_EXCEPTION_CLASS(EInvalidChar, TCommonException)
// A position object that is not this reader's.
ZEL_EXCEPTION_CLASS(EIncorrectPositionValue, TCommonException)

// A saved place in a text; only the reader that made it takes it back.
class TTextPosition : public TObj {};

class TTextReader;

// The class operations of a reader: does the stream start with its mark (the
// stream left after the mark), and making one on a stream.
struct TTextReaderClass {
  const char* Name;
  bool (*Detect)(TStream* stream);
  TTextReader* (*Create)(TStream* stream);
};

class TTextReader : public TObj {
 public:
  explicit TTextReader(TStream* stream) : FStream(stream) {}

  // Count characters into text[start..] (start from 1, inside the text; the
  // count is cut to the room left); answers the number read.
  virtual int32_t Read(std::u16string& text, int32_t start, int32_t count) = 0;
  // Reads and drops in steps of at most 2048; 0 for a count below 1.
  virtual int32_t Skip(int32_t count);
  // A new position, owned by the caller.
  virtual TOwned<TTextPosition> GetPosition() = 0;
  virtual void SetPosition(const TTextPosition* position) = 0;

  TStream* Stream() const { return FStream; }

 protected:
  TStream* FStream;  // not owned
};

// UTF-16 little-endian after FF FE.
class TUnicodeReader : public TTextReader {
 public:
  static const TTextReaderClass Class;
  explicit TUnicodeReader(TStream* stream);

  int32_t Read(std::u16string& text, int32_t start, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  void SetPosition(const TTextPosition* position) override;

  int64_t Delivered() const { return FDelivered; }

 protected:
  static constexpr int32_t kBufferSize = 32768;

  // Decodes from the buffer only.
  virtual int32_t ReadChars(std::u16string& text, int32_t start, int32_t count);
  // The stream position and the units to skip that the next unit starts at.
  virtual void NextUnitAt(int64_t& streamPosition, int32_t& skip);
  virtual void BufferEmptied() {}

  int64_t FDelivered = 0;
  int64_t FBufferPosition = 0;  // stream position of FBuffer[0]
  uint8_t FBuffer[kBufferSize];
  int32_t FOffset = 0;
  int32_t FCount = 0;
};

// UTF-16 big-endian after FE FF.
class TUnicodeBEReader : public TUnicodeReader {
 public:
  static const TTextReaderClass Class;
  using TUnicodeReader::TUnicodeReader;

 protected:
  int32_t ReadChars(std::u16string& text, int32_t start, int32_t count) override;
};

// UTF-8 after EF BB BF.
class TUTF8Reader : public TUnicodeReader {
 public:
  static const TTextReaderClass Class;
  using TUnicodeReader::TUnicodeReader;

 protected:
  int32_t ReadChars(std::u16string& text, int32_t start, int32_t count) override;
  void NextUnitAt(int64_t& streamPosition, int32_t& skip) override;
  void BufferEmptied() override { FLowPending = false; }

  // A pair was split: the low surrogate waits in the buffer, written over the
  // last three bytes of its four-byte sequence.
  bool FLowPending = false;
};

class TUnicodeTextPosition : public TTextPosition {
 public:
  const TTextReader* Reader = nullptr;
  int64_t Delivered = 0;
  int64_t StreamPosition = 0;
  int32_t Skip = 0;
};

// One entry of the registry: a reader class and the entry registered before it.
class TReaderInfo : public TObj {
 public:
  TReaderInfo(const TTextReaderClass* readerClass, TReaderInfo* previous)
      : ReaderClass(readerClass), Previous(previous) {}
  void Dispose() override;
  // The earlier entries first, then this class; the stream goes back where it
  // was when no class knows it.
  TTextReader* Detect(TStream* stream);

  const TTextReaderClass* ReaderClass;
  TReaderInfo* Previous;  // owned
};

void RegisterTextReader(const TTextReaderClass& readerClass);
// A reader for the stream's mark, or none when the registry is empty.
TOwned<TTextReader> FindTextReader(TStream* stream);

// Line-end kinds.
enum : int { leLF = 0, leCR = 1, leLFCR = 2, leCRLF = 3, leNone = 4 };

// Splits the text of a reader into lines.
class TTextParser : public TStringParser {
 public:
  static constexpr int32_t kBufferSize = 4096;
  // Room for a line that ReadLine keeps from one line to the next.
  static constexpr size_t kKeptLineCapacity = 65536;

  TTextParser();
  // On a stream it does not own.
  explicit TTextParser(TStream* stream);
  void Dispose() override;

  virtual void Detach();
  // A reader chosen by the stream's mark.
  virtual void SetStream(TStream* stream, bool ownsStream);
  virtual void SetReader(TTextReader* reader, bool ownsReader, bool ownsStream);
  // Hand the object to the caller, who frees it from then on.
  virtual TStream* ExtractStream();
  virtual TTextReader* ExtractReader();
  // Back to where the reader was attached, and the first line; false when
  // there is none.
  virtual bool Start();
  // The next line; false at the end of the text.
  virtual bool ReadLine();
  // The next buffered unit; 0 at the end.
  char16_t NextChar();

  int LineEnd() const { return FLineEnd; }
  int LineIndex() const { return FLineIndex; }
  int64_t LineStart() const { return FLineStart; }
  TTextReader* Reader() const { return FReader; }

 protected:
  bool Fill();

  TStream* FStream = nullptr;
  bool FOwnsStream = false;
  TTextReader* FReader = nullptr;
  bool FOwnsReader = false;
  TTextPosition* FStartPosition = nullptr;  // owned
  int64_t FCharsBefore = 0;
  int64_t FLineStart = 0;
  std::u16string FBuffer;
  int32_t FBufferCount = 0;
  int32_t FBufferPos = 0;
  bool FEnd = true;
  int FLineEnd = leNone;
  int FLineIndex = -1;
};

// Unit initialization: the Unicode readers; finalization frees the registry.
void TextReaderInit();
void TextReaderDone();

}  // namespace zel::base
