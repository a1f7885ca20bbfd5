#pragma once
// Ini documents in files and streams: read by byte-order mark (UTF-16LE,
// UTF-16BE, UTF-8, else the ANSI code page), written as UTF-8 with a mark and
// CR LF after every line.
#include <cstdint>
#include <functional>
#include <string>

#include "base/Streams.h"
#include "base/kxIniInterfaces.h"
#include "base/kxIniParser.h"
#include "base/kxIniStorage.h"
#include "base/kxTextWriter.h"

namespace zel::base {

// The line writer of ini documents.
class TIniSaver : public TObj, public ILineWriter {
 public:
  // The mark goes first into the writer's buffer.
  explicit TIniSaver(TStream* stream);
  // Flushes what is left, ignoring a failure: call Close to see it.
  void Dispose() override;

  void NewLine() override { FWriter->NewLine(); }
  void WriteLine(const std::u16string& text) override { FWriter->WriteLine(text); }
  // Flushes the buffer to the stream (EStreamWriteError when it falls short).
  void Close() { FWriter->Close(); }

 private:
  TUTF8Writer* FWriter;  // owned
};

class TIniFile : public TIniStorage {
 public:
  // (sender, code, column of the line's first non-blank, 0-based line index)
  using TErrorEvent = std::function<void(TIniFile* sender, int32_t code, int32_t column, int32_t line)>;
  using TExtraObjectEvent = TIniParser::TExtraObjectEvent;

  // Clears the document and parses the stream from its position. False when
  // the parse was stopped (nesting too deep, or by the extra-object callback).
  // Read and decoding errors propagate; the document keeps the lines read.
  bool LoadFromStream(TStream* stream);
  // UTF-8 with a mark, CR LF after every line; false on any failure.
  bool SaveToStream(TStream* stream);
  // The same on a file; a file that cannot be opened raises EFileOpenError.
  bool LoadFromFile(const std::u16string& fileName);
  // Written whole beside the file and then moved over it, so a failed save
  // leaves the old file as it was.
  bool SaveToFile(const std::u16string& fileName);

  // The parser's error callback: the error event with the parser's position.
  void ParserError(TIniParser* parser, int32_t code);

  bool LastResult() const { return FLastResult; }

  TErrorEvent OnError;
  TExtraObjectEvent OnExtraObject;

 private:
  bool FLastResult = false;
};

}  // namespace zel::base
