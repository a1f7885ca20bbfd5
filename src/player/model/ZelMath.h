#pragma once
// Rounding of show values to whole pixels and milliseconds: halves to even,
// as the authoring side rounds, and clamped, since the values come from show
// files.
#include <cmath>
#include <cstdint>
#include <limits>

namespace zel::player::model {

// Nearest integer, halves to even; NaN gives 0, the rest is clamped to int32.
inline int32_t RoundInt(double v) {
  if (std::isnan(v)) return 0;
  const double r = std::nearbyint(v);
  if (r <= double(std::numeric_limits<int32_t>::min())) return std::numeric_limits<int32_t>::min();
  if (r >= double(std::numeric_limits<int32_t>::max())) return std::numeric_limits<int32_t>::max();
  return static_cast<int32_t>(r);
}

// Toward zero, likewise clamped.
inline int32_t TruncInt(double v) { return RoundInt(std::trunc(v)); }
inline int32_t CeilInt(double v) { return RoundInt(std::ceil(v)); }

}  // namespace zel::player::model
