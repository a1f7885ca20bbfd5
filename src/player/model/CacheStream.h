#pragma once
// A read-only stream that fetches its source in 4096-byte blocks, only up to
// where it is read or positioned.
#include <cstdint>
#include <vector>

#include "base/Streams.h"

namespace zel::player::model {

class TCacheStream : public base::TStream {
 public:
  explicit TCacheStream(base::TStream* source);  // not owned

  int64_t GetPosition() override { return FPosition; }
  // Fetches up to the position first: beyond the end raises the silent EAbort.
  void SetPosition(int64_t position) override;
  int64_t GetSize() override { return FSourceSize; }
  void SetSize(int64_t) override;
  // The buffer offset must be 0.
  int32_t Read(void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;
  int32_t Write(const void* buffer, int32_t bufferSize, int32_t count, int32_t offset) override;

  int64_t Fetched() const { return int64_t(FData.size()); }

 private:
  void Fetch(int64_t n);
  base::TStream* FSource;
  int64_t FSourceSize = 0;
  int64_t FPosition = 0;
  std::vector<uint8_t> FData;
};

}  // namespace zel::player::model
