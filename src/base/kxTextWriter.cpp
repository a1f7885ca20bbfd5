/*
 * Encodes UTF-16 text into a byte buffer and sends it to the stream when the buffer runs full or
 * the writer closes. The UTF-8 writer reuses the buffer, Flush and Close of the UTF-16 one and
 * replaces the mark, the encoding and the line ends. Even the mark is only buffered at first, so
 * write errors can surface as late as Close or Dispose.
 */
#include "base/kxTextWriter.h"

namespace zel::base {

namespace {

// The units of each line-end kind.
const char16_t* LineEndUnits(int kind) {
  switch (kind) {
    case leLF: return u"\n";
    case leCR: return u"\r";
    case leLFCR: return u"\n\r";
    case leCRLF: return u"\r\n";
    // leNone and unknown kinds write nothing.
    default: return u"";
  }
}

}  // namespace

void TTextWriter::Dispose() {
  Close();
  TObj::Dispose();
}

void TTextWriter::Close() { FStream = nullptr; }

// ---- TUnicodeWriter ----

TUnicodeWriter::TUnicodeWriter(TStream* stream) : TTextWriter(stream) {
  // During construction the call reaches this class's own WriteBOM. TUTF8Writer therefore uses the
  // TNoMark constructor, or its output would begin with the UTF-16 mark.
  if (stream) WriteBOM();
}

void TUnicodeWriter::WriteBOM() {
  PutUnit(0xFEFF);
}

void TUnicodeWriter::PutUnit(char16_t unit) {
  if (FCount > kBufferSize - 2) Flush();
  // Low byte first, so the mark 0xFEFF comes out as FF FE.
  PutByte(static_cast<uint8_t>(unit));
  PutByte(static_cast<uint8_t>(unit >> 8));
}

void TUnicodeWriter::Close() {
  // The stream is forgotten even when the last flush fails, so disposal
  // does not try again.
  try {
    if (FCount > 0) Flush();
  } catch (...) {
    FCount = 0;
    TTextWriter::Close();
    throw;
  }
  TTextWriter::Close();
}

void TUnicodeWriter::Write(const std::u16string& text, int lineEnd) {
  for (char16_t unit : text) PutUnit(unit);
  WriteLineEnd(lineEnd);
}

void TUnicodeWriter::WriteLineEnd(int kind) {
  for (const char16_t* p = LineEndUnits(kind); *p; ++p) PutUnit(*p);
}

void TUnicodeWriter::Flush() {
  // On failure FCount keeps its value, which is why Close clears it.
  if (FStream == nullptr || FStream->Write(FBuffer, kBufferSize, FCount, 0) != FCount) throw EStreamWriteError();
  FCount = 0;
}

// ---- TUTF8Writer ----

TUTF8Writer::TUTF8Writer(TStream* stream) : TUnicodeWriter(stream, TNoMark{}) {
  if (stream) WriteBOM();
}

void TUTF8Writer::WriteBOM() {
  PutByte(0xEF);
  PutByte(0xBB);
  PutByte(0xBF);
}

void TUTF8Writer::Write(const std::u16string& text, int lineEnd) {
  const size_t n = text.size();
  for (size_t i = 0; i < n; ++i) {
    if (FCount >= kBufferSize - 5) Flush();  // room for the longest sequence
    uint32_t value = text[i];
    // D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600. Pairs are joined only within one call.
    if (value >= 0xD800 && value <= 0xDBFF && i + 1 < n) {
      const uint32_t low = text[i + 1];
      if (low < 0xDC00 || low > 0xDFFF) throw EInvalidChar();
      value = 0x10000 + ((value & 0x3FF) << 10) + (low & 0x3FF);
      ++i;
    }
    if (value < 0x80) {
      PutByte(static_cast<uint8_t>(value));
    } else if (value < 0x800) {
      PutByte(static_cast<uint8_t>(0xC0 | (value >> 6)));
      PutByte(static_cast<uint8_t>(0x80 | (value & 0x3F)));
    } else if (value < 0x10000) {
      PutByte(static_cast<uint8_t>(0xE0 | (value >> 12)));
      PutByte(static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F)));
      PutByte(static_cast<uint8_t>(0x80 | (value & 0x3F)));
    } else {
      PutByte(static_cast<uint8_t>(0xF0 | (value >> 18)));
      PutByte(static_cast<uint8_t>(0x80 | ((value >> 12) & 0x3F)));
      PutByte(static_cast<uint8_t>(0x80 | ((value >> 6) & 0x3F)));
      PutByte(static_cast<uint8_t>(0x80 | (value & 0x3F)));
    }
  }
  WriteLineEnd(lineEnd);
}

void TUTF8Writer::WriteLineEnd(int kind) {
  for (const char16_t* p = LineEndUnits(kind); *p; ++p) {
    if (FCount >= kBufferSize - 5) Flush();
    // Line ends are ASCII, so one byte per unit is their UTF-8 form.
    PutByte(static_cast<uint8_t>(*p));
  }
}

}  // namespace zel::base
