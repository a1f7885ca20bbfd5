/*
 * Keeps the filled bytes in one run from offset 0: reads and appends add at the tail, and Consume
 * takes from the front and slides the rest down. Growing may move the storage, so a pointer from
 * Data or Tail must be fetched again after Grow or Reserve.
 */
#include "media/LocalBuffer.h"

#include <algorithm>
#include <cstring>

#include "base/qzExceptions.h"
#include "media/MusicTypes.h"

namespace zel::media {

void TLocalBuffer::Grow(uint32_t n) {
  if (n == 0) return;
  // Added in 64 bits, so a huge n cannot wrap round and pass the test.
  if (uint64_t(Capacity()) + n > kMaxCapacity) throw base::EOutOfMemory();
  FData.resize(size_t(Capacity()) + n);
}

void TLocalBuffer::Reserve(uint32_t n) {
  if (FreeSpace() < n) Grow(n - FreeSpace());
}

void TLocalBuffer::SetUsed(uint32_t used) {
  base::Assert(used <= Capacity(), "TLocalBuffer: used beyond the capacity");
  FUsed = used;
}

bool TLocalBuffer::FillFromStream(base::TStream* stream, int64_t limit) {
  TStreamWrapperClass* gate = StreamGate();
  int64_t avail = limit - gate->GetPosition(stream);
  if (avail < 0) return false;
  int32_t n = int32_t(std::min<int64_t>(FreeSpace(), avail));
  if (n <= 0) return false;
  int32_t got = gate->Read(stream, Tail(), n);
  if (got <= 0) return false;
  FUsed += uint32_t(got);
  return true;
}

bool TLocalBuffer::AppendFrom(TLocalBuffer& other) {
  if (FreeSpace() < other.FUsed) base::AssertFail("Buffer overrun");
  if (other.FUsed == 0) return false;
  std::memcpy(Tail(), other.Data(), other.FUsed);
  FUsed += other.FUsed;
  other.FUsed = 0;
  return true;
}

void TLocalBuffer::Consume(uint32_t n) {
  n = std::min(n, FUsed);
  if (n == 0) return;
  // The two ranges can overlap, which memcpy does not allow.
  std::memmove(FData.data(), FData.data() + n, FUsed - n);
  FUsed -= n;
}

}  // namespace zel::media
