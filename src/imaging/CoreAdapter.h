#pragma once
// ADAPTER, to be deleted once the runtime library's rectangle types (qzTypes)
// and tick (GetTickMs) are on main: the few pieces imaging needs meanwhile.
#include <algorithm>
#include <chrono>
#include <cstdint>

namespace zel::imaging {

struct TPoint {
  int32_t x = 0, y = 0;
};
struct TSize {
  int32_t cx = 0, cy = 0;
};
struct TRect {
  int32_t left = 0, top = 0, right = 0, bottom = 0;
};

inline TRect Rect(int32_t l, int32_t t, int32_t r, int32_t b) { return {l, t, r, b}; }
inline TRect Bounds(int32_t l, int32_t t, int32_t w, int32_t h) { return {l, t, l + w, t + h}; }
inline TPoint Point(int32_t x, int32_t y) { return {x, y}; }
inline TSize Size(int32_t cx, int32_t cy) { return {cx, cy}; }
inline bool IsRectEmpty(const TRect& r) { return !(r.left < r.right && r.top < r.bottom); }
inline bool IntersectRect(TRect& out, const TRect& a, const TRect& b) {
  out = {std::max(a.left, b.left), std::max(a.top, b.top), std::min(a.right, b.right), std::min(a.bottom, b.bottom)};
  if (IsRectEmpty(out)) {
    out = {};
    return false;
  }
  return true;
}

inline uint32_t GetTickMs() {
  static const auto start = std::chrono::steady_clock::now();
  return static_cast<uint32_t>(
      std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - start).count());
}

}  // namespace zel::imaging
