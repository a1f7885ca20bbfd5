/*
 * Decodes a byte stream in an ANSI code page to UTF-16, one block at a time. Read drains the
 * converter and calls NextBlock when it runs dry. FBlockPosition is the stream offset of the
 * block's first byte, so adding the converter's position gives the place that GetPosition saves
 * and SetPosition returns to.
 */
#include "base/kxAnsiReader.h"

#include <algorithm>
#include <cstring>

namespace zel::base {

namespace {

// Accepts every stream, so it must be asked after the readers that recognise a mark.
bool DetectAnsi(TStream*) { return true; }
TTextReader* CreateAnsi(TStream* stream) { return new TAnsiReader(stream); }

}  // namespace

const TTextReaderClass TAnsiReader::Class{"TAnsiReader", &DetectAnsi, &CreateAnsi};

TAnsiReader::TAnsiReader(TStream* stream, const TAnsiCodePage* codePage) : TTextReader(stream) {
  if (codePage == nullptr) codePage = AnsiCodePage();
  Assert(codePage != nullptr, "ANSI code page not initialized");
  FConverter = new TAnsiConverter(codePage);
  FBlockPosition = stream ? stream->GetPosition() : 0;
}

void TAnsiReader::Dispose() {
  TObj::Free(FConverter);
  FConverter = nullptr;
  TTextReader::Dispose();
}

bool TAnsiReader::NextBlock() {
  const int32_t used = FConverter->Position();
  // Only a lead byte whose trail byte is still in the stream stays behind.
  const int32_t carried = std::clamp(FValid - used, 0, kBlockSize);
  // With FValid 100 and 99 bytes used, one byte moves to the front and new bytes follow it;
  // FBlockPosition then grows by 99.
  uint8_t block[kBlockSize];
  if (carried > 0) std::memcpy(block, FConverter->Data().data() + used, static_cast<size_t>(carried));
  const int32_t got = FStream ? FStream->Read(block, kBlockSize, kBlockSize - carried, carried) : 0;
  // Nothing has changed yet, so at the end of the stream the converter keeps its bytes and
  // position.
  if (got <= 0) return false;
  FBlockPosition += used;
  FValid = carried + got;
  FConverter->PutBytes(block, 0, FValid);
  FConverter->SetPosition(0);
  return true;
}

int32_t TAnsiReader::Read(std::u16string& text, int32_t start, int32_t count) {
  Assert(start >= 1 && start <= static_cast<int32_t>(text.size()));
  // start is 1-based and text is already sized: 10 characters with start 8 leave room for 3.
  count = std::min<int32_t>(count, static_cast<int32_t>(text.size()) - start + 1);
  int32_t done = 0;
  while (done < count) {
    done += FConverter->ReadChars(text, start + done, count - done);
    if (done >= count || !NextBlock()) break;
  }
  return done;
}

TOwned<TTextPosition> TAnsiReader::GetPosition() {
  auto position = MakeOwned<TAnsiPosition>();
  position->StreamPosition = FBlockPosition;
  position->BlockOffset = FConverter->Position();
  return TOwned<TTextPosition>(position.release());
}

void TAnsiReader::SetPosition(const TTextPosition* position) {
  const auto* saved = dynamic_cast<const TAnsiPosition*>(position);
  if (saved == nullptr) throw EIncorrectPositionValue();
  // Offsets lie on character boundaries: start an empty block right there.
  const int64_t target = saved->StreamPosition + saved->BlockOffset;
  FStream->SetPosition(target);
  if (FStream->GetPosition() != target) throw EStreamSeekError();
  FConverter->PutBytes(nullptr, 0, 0);
  FConverter->SetPosition(0);
  // With no valid bytes and position 0, the next NextBlock carries nothing over and reads from
  // target.
  FValid = 0;
  FBlockPosition = target;
}

void AnsiReaderInit() { RegisterTextReader(TAnsiReader::Class); }

}  // namespace zel::base
