/*
 * Serves reads from a memory buffer that grows on demand: SetPosition and Read both call Fetch,
 * which appends blocks until enough bytes are held. The source is read strictly forward from 0, so
 * nothing else may move its position while this stream is in use.
 */
#include "player/model/CacheStream.h"

#include <algorithm>
#include <cstring>

#include "base/qzExceptions.h"

namespace zel::player::model {

TCacheStream::TCacheStream(base::TStream* source) : FSource(source) {
  FSourceSize = std::max<int64_t>(0, source->GetSize());
  source->SetPosition(0);
}

void TCacheStream::Fetch(int64_t n) {
  if (n > FSourceSize) throw base::EAbort("TCacheStream: beyond the source");
  // The last block is cut to what is left: with a source of 5000 bytes, asking for 4097 fetches
  // 4096 and then 904.
  while (int64_t(FData.size()) < n) {
    const size_t at = FData.size();
    const int32_t block = int32_t(std::min<int64_t>(4096, FSourceSize - int64_t(at)));
    FData.resize(at + size_t(block));
    if (FSource->Read(FData.data() + at, block, block, 0) != block) {
      FData.resize(at);
      throw base::EAbort("TCacheStream: short source");
    }
  }
}

void TCacheStream::SetPosition(int64_t position) {
  if (position < 0) throw base::EAbort("TCacheStream: before the start");
  Fetch(position);
  FPosition = position;
}

void TCacheStream::SetSize(int64_t) { throw base::EStreamError("Stream Cannot be resized"); }

int32_t TCacheStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  base::Assert(offset == 0, "TCacheStream.Read: offset must be 0");
  // The upper bound is not negative, because SetPosition refuses a position beyond the source; at
  // the end the count becomes 0.
  count = int32_t(std::clamp<int64_t>(std::min<int64_t>(count, bufferSize), 0, FSourceSize - FPosition));
  if (count <= 0) return 0;
  Fetch(FPosition + count);
  std::memcpy(buffer, FData.data() + FPosition, size_t(count));
  FPosition += count;
  return count;
}

int32_t TCacheStream::Write(const void*, int32_t, int32_t, int32_t) {
  throw base::EStreamWriteError("TCacheStream is read-only");
}

}  // namespace zel::player::model
