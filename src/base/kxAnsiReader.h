#pragma once
// The fallback text reader: a stream without a byte-order mark is decoded
// through the ANSI code page, in blocks of 4096 bytes.
#include <cstdint>
#include <string>

#include "base/kxTextReader.h"
#include "base/qzCharConvert.h"

namespace zel::base {

class TAnsiReader : public TTextReader {
 public:
  static const TTextReaderClass Class;
  static constexpr int32_t kBlockSize = 4096;

  // On the chosen ANSI code page, or on the one given (not owned).
  explicit TAnsiReader(TStream* stream, const TAnsiCodePage* codePage = nullptr);
  void Dispose() override;

  int32_t Read(std::u16string& text, int32_t start, int32_t count) override;
  TOwned<TTextPosition> GetPosition() override;
  void SetPosition(const TTextPosition* position) override;

 protected:
  // The next block; a lead byte left at the end of the last one comes first.
  bool NextBlock();

  TAnsiConverter* FConverter = nullptr;  // owned
  int32_t FValid = 0;                    // valid bytes of the block
  int64_t FBlockPosition = 0;            // stream position of the block's first byte
};

class TAnsiPosition : public TTextPosition {
 public:
  int64_t StreamPosition = 0;
  int32_t BlockOffset = 0;
};

// Unit initialization: registers the reader last, as it takes any stream.
void AnsiReaderInit();

}  // namespace zel::base
