#pragma once
// A growable byte buffer that carries the format of the bytes it holds; the
// converters' input, output and decode buffers.
#include <cstdint>
#include <vector>

#include "base/Streams.h"
#include "base/SysObj.h"
#include "platform/kernel/WaveFormat.h"

namespace zel::media {

class TLocalBuffer : public base::TObj {
 public:
  // Buffers stay below this; growing past it raises EOutOfMemory.
  static constexpr uint32_t kMaxCapacity = 256u << 20;

  // The capacity grows by n (the first allocation is exactly n).
  void Grow(uint32_t n);
  // Grows so that at least n bytes are free.
  void Reserve(uint32_t n);
  uint32_t FreeSpace() const { return Capacity() - FUsed; }
  uint32_t Capacity() const { return uint32_t(FData.size()); }
  uint8_t* Data() { return FData.data(); }
  uint8_t* Tail() { return FData.data() + FUsed; }
  uint32_t Used() const { return FUsed; }
  // Within the capacity.
  void SetUsed(uint32_t used);
  void AddUsed(uint32_t n) { SetUsed(FUsed + n); }

  // Reads up to the free space, never past the limit, through the gate;
  // false when the stream stands past the limit or nothing was read.
  bool FillFromStream(base::TStream* stream, int64_t limit);
  // Moves all of other's bytes to the tail ("Buffer overrun" when they do not
  // fit); whether anything moved.
  bool AppendFrom(TLocalBuffer& other);
  // Drops up to n bytes from the front.
  void Consume(uint32_t n);
  void Clear() { FUsed = 0; }

  platform::WAVEFORMATEX Format{};

 private:
  std::vector<uint8_t> FData;  // its length is the capacity
  uint32_t FUsed = 0;
};

}  // namespace zel::media
