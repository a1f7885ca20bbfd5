#pragma once
// Speed curves: key times of an object's key points and the intervals between
// them that ease in and out instead of moving linearly, with their one-line
// text form ("PanSpeed", "ZoomSpeed", "RotateSpeed").
#include <cstdint>
#include <string>
#include <vector>

#include "app/kxMethods.h"
#include "base/SysObj.h"

namespace zel::player::model {

namespace speed {
// One key time of a curve, in ms.
struct TKeyPoint {
  int32_t Time = 0;
};
}  // namespace speed

// From one key to another (possibly several keys apart): over the span L the
// value accelerates during X·L, moves at constant speed during (Y - X)·L and
// decelerates during (1 - Y)·L.
struct TInterval {
  int32_t FromKey = 0;
  int32_t ToKey = 0;
  double X = 0.0;
  double Y = 1.0;
};

// Linear intervals are ignored by the interpolation.
bool IsEasedInterval(const TInterval& interval);

// The most keys and intervals a curve's text may hold.
inline constexpr int32_t MaxSpeedItems = 10000;

class TSpeedStorage : public base::TObj {
 public:
  explicit TSpeedStorage(int32_t firstKeyTime);

  // After all keys of a time at or before it; the intervals follow the keys.
  void AddKey(int32_t time);
  // The key must exist ("KeyPoint не найден"); nothing with fewer than two keys.
  void RemoveKey(int32_t time);
  // Exactly as many times as keys (assertion).
  void SetKeyTimes(const int32_t* times, int32_t count);

  int32_t KeyCount() const { return static_cast<int32_t>(FKeys.size()); }
  int32_t KeyTime(int32_t index) const { return FKeys[static_cast<size_t>(index)].Time; }
  int32_t IntervalCount() const { return static_cast<int32_t>(FIntervals.size()); }
  const TInterval& GetInterval(int32_t index) const { return FIntervals[static_cast<size_t>(index)]; }

  // "N;key;...;M;from;to;x;y;...;default x;default y;".
  std::u16string SaveToString() const;
  // Replaces keys and intervals; any failure leaves one key at 0 and no interval.
  void LoadFromString(const std::u16string& text);

  double DefaultX = 0.0;
  double DefaultY = 1.0;
  // After a key was added or removed.
  app::TNotifyEvent OnChange;

 private:
  void Changed();
  void Parse(const std::u16string& text);

  std::vector<speed::TKeyPoint> FKeys;  // ascending
  std::vector<TInterval> FIntervals;
};

}  // namespace zel::player::model
