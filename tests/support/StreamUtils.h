#pragma once
// Memory streams over test bytes.
#include <cstdint>
#include <vector>

#include "base/Streams.h"

namespace zel::test {

// A memory stream holding `prefix` filler bytes, then the data, positioned at
// the data. The caller owns it.
inline base::TMemoryStream* StreamOf(const std::vector<uint8_t>& data, int32_t prefix = 0) {
  auto* s = new base::TMemoryStream();
  std::vector<uint8_t> filler(static_cast<size_t>(prefix), 0xEE);
  if (prefix > 0) s->WriteBuffer(filler.data(), prefix, prefix);
  if (!data.empty())
    s->WriteBuffer(data.data(), static_cast<int32_t>(data.size()), static_cast<int32_t>(data.size()));
  s->SetPosition(prefix);
  return s;
}

}  // namespace zel::test
