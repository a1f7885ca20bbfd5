/*
 * Maps positions by adding the shift on the way in and subtracting it on the way out: with a shift
 * of 100, inner position 150 reads as 50. Reads and writes start at the inner stream's own
 * position, so moving that stream directly moves this one too.
 */
#include "media/Mp3ShiftStream.h"

#include "base/qzExceptions.h"

namespace zel::media {

TMp3ShiftStream::TMp3ShiftStream(base::TStream* inner, uint32_t shift) : FInner(inner), FShift(shift) {
  FInner->SetPosition(shift);
}

int64_t TMp3ShiftStream::GetPosition() { return FInner->GetPosition() - FShift; }

void TMp3ShiftStream::SetPosition(int64_t position) { FInner->SetPosition(position + FShift); }

int64_t TMp3ShiftStream::GetSize() { return FInner->GetSize() - FShift; }

void TMp3ShiftStream::SetSize(int64_t) { base::AssertFail("TMp3ShiftStream.SetSize"); }

int32_t TMp3ShiftStream::Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  return FInner->Read(buffer, bufferSize, count, offset);
}

int32_t TMp3ShiftStream::Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) {
  return FInner->Write(buffer, bufferSize, count, offset);
}

}  // namespace zel::media
