#pragma once
// A stream that presents another from an offset on, as a stream that starts
// at 0: MPEG audio inside a container, for decoders that expect it at the start.
#include <cstdint>

#include "base/Streams.h"

namespace zel::media {

class TMp3ShiftStream : public base::TStream {
 public:
  // Positions the inner stream at the shift. The inner stream is not owned.
  TMp3ShiftStream(base::TStream* inner, uint32_t shift);

  int64_t GetPosition() override;
  void SetPosition(int64_t position) override;
  int64_t GetSize() override;
  // Fails an assertion.
  void SetSize(int64_t size) override;
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  base::TStream* Inner() const { return FInner; }
  uint32_t Shift() const { return FShift; }

 private:
  base::TStream* FInner;
  uint32_t FShift;
};

}  // namespace zel::media
