#pragma once
// Buffered writers of UTF-16 text as UTF-16LE or UTF-8, each starting with its
// byte-order mark, with the line ends of the line splitter's kinds.
#include <cstdint>
#include <string>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "base/kxTextReader.h"

namespace zel::base {

class TTextWriter : public TObj {
 public:
  // Remembers the stream. The mark is written by the most derived class's
  // constructor, once the object is complete.
  explicit TTextWriter(TStream* stream) : FStream(stream) {}
  void Dispose() override;

  virtual void WriteBOM() = 0;
  // Flushes what is buffered, then forgets the stream (never frees it), also
  // when the flush raises. Call it before disposal to see write errors.
  virtual void Close();
  void WriteLine(const std::u16string& text) { Write(text, leCRLF); }
  // The encoded text, then the line end of the kind (none for leNone).
  virtual void Write(const std::u16string& text, int lineEnd) = 0;
  void NewLine() { WriteLineEnd(leCRLF); }
  virtual void WriteLineEnd(int kind) = 0;

  TStream* Stream() const { return FStream; }

 protected:
  TStream* FStream;  // not owned
};

// UTF-16 little-endian after FF FE.
class TUnicodeWriter : public TTextWriter {
 public:
  static constexpr int32_t kBufferSize = 32768;

  explicit TUnicodeWriter(TStream* stream);

  void WriteBOM() override;
  void Close() override;
  void Write(const std::u16string& text, int lineEnd) override;
  void WriteLineEnd(int kind) override;
  // One stream write of the buffer; a short one, or no stream, raises
  // EStreamWriteError.
  virtual void Flush();

  int32_t Buffered() const { return FCount; }

 protected:
  struct TNoMark {};
  TUnicodeWriter(TStream* stream, TNoMark) : TTextWriter(stream) {}
  void PutUnit(char16_t unit);
  void PutByte(uint8_t byte) { FBuffer[FCount++] = byte; }

  uint8_t FBuffer[kBufferSize];
  int32_t FCount = 0;
};

// UTF-8 after EF BB BF.
class TUTF8Writer : public TUnicodeWriter {
 public:
  explicit TUTF8Writer(TStream* stream);

  void WriteBOM() override;
  // A high surrogate must be followed by a low one (else EInvalidChar); lone
  // surrogates, and a high one that ends the text, take their three-byte form.
  void Write(const std::u16string& text, int lineEnd) override;
  void WriteLineEnd(int kind) override;
};

}  // namespace zel::base
