/*
 * Keeps an ascending list of key times and a list of easing intervals that refer to the keys by
 * index, so inserting or removing a key also adjusts the intervals. Both edits finish by raising
 * OnChange, while loading and setting times do not. The state is saved as one line of fields, each
 * ended by a semicolon. Loading empties both lists before Parse appends to them, and an exception
 * there falls back to a single key.
 */
#include "player/model/SpeedStorage.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"

namespace zel::player::model {

bool IsEasedInterval(const TInterval& interval) {
  return std::nearbyint(interval.X * 100) != 0 || std::nearbyint((1 - interval.Y) * 100) != 0;
}

TSpeedStorage::TSpeedStorage(int32_t firstKeyTime) { FKeys.push_back({firstKeyTime}); }

void TSpeedStorage::Changed() {
  if (OnChange) OnChange(this);
}

void TSpeedStorage::AddKey(int32_t time) {
  const size_t before = FKeys.size();
  const auto at = std::upper_bound(FKeys.begin(), FKeys.end(), time,
                                   [](int32_t t, const speed::TKeyPoint& k) { return t < k.Time; });
  const int32_t index = static_cast<int32_t>(at - FKeys.begin());
  FKeys.insert(at, {time});
  if (before == 1) {
    // The second key creates the first gap, which gets one interval with the default shares.
    FIntervals.push_back({0, 1, DefaultX, DefaultY});
  } else if (before >= 2) {
    if (index == static_cast<int32_t>(before)) {
      // Appending stretches the last interval: with three keys, 1-2 becomes 1-3.
      if (!FIntervals.empty()) FIntervals.back().ToKey = index;
    } else {
      // At the front the intervals from key 0 now start at the new key.
      const int32_t lowest = index == 0 ? 1 : index;
      // The interval that receives the key grows and later ones shift: inserting at index 1 turns
      // 0-1 and 1-2 into 0-2 and 2-3.
      for (TInterval& i : FIntervals) {
        if (i.FromKey >= lowest) ++i.FromKey;
        if (i.ToKey >= lowest) ++i.ToKey;
      }
    }
  }
  Changed();
}

void TSpeedStorage::RemoveKey(int32_t time) {
  if (FKeys.size() < 2) return;
  const auto found =
      std::find_if(FKeys.begin(), FKeys.end(), [time](const speed::TKeyPoint& k) { return k.Time == time; });
  base::Assert(found != FKeys.end(), "KeyPoint не найден");
  const int32_t key = static_cast<int32_t>(found - FKeys.begin());
  // Looked up before the renumbering, while the indices still match the old key list.
  auto starting = std::find_if(FIntervals.begin(), FIntervals.end(), [key](const TInterval& i) { return i.FromKey == key; });
  auto ending = std::find_if(FIntervals.begin(), FIntervals.end(), [key](const TInterval& i) { return i.ToKey == key; });
  const bool hasStart = starting != FIntervals.end(), hasEnd = ending != FIntervals.end();
  // Every index past the removed key moves down with the keys; the interval
  // ending at it ends one key earlier.
  for (TInterval& i : FIntervals) {
    if (i.FromKey > key) --i.FromKey;
    if (i.ToKey > key) --i.ToKey;
  }
  if (hasStart && hasEnd) {
    // The neighbours merge under the X and Y of the first: removing key 1 from 0-1 and 1-2 leaves
    // 0-1, as the second's end has already moved down.
    ending->ToKey = starting->ToKey;
    FIntervals.erase(starting);
  } else if (hasEnd) {
    --ending->ToKey;
    if (ending->ToKey == ending->FromKey) FIntervals.erase(ending);
  } else if (hasStart) {
    // FromKey stays, because the next key takes over this index; 0-2 becomes 0-1, while 0-1
    // collapses and is dropped.
    if (starting->ToKey == starting->FromKey) FIntervals.erase(starting);
  }
  FKeys.erase(FKeys.begin() + key);
  Changed();
}

void TSpeedStorage::SetKeyTimes(const int32_t* times, int32_t count) {
  base::Assert(count == KeyCount());
  // The times must come in ascending order, which AddKey's binary search relies on.
  for (int32_t i = 0; i < count; ++i) FKeys[static_cast<size_t>(i)].Time = times[i];
}

std::u16string TSpeedStorage::SaveToString() const {
  std::u16string s = base::IntToStrW(KeyCount()) + u";";
  for (const speed::TKeyPoint& k : FKeys) s += base::IntToStrW(k.Time) + u";";
  s += base::IntToStrW(IntervalCount()) + u";";
  for (const TInterval& i : FIntervals)
    s += base::IntToStrW(i.FromKey) + u";" + base::IntToStrW(i.ToKey) + u";" + base::FloatToStrW(i.X) + u";" +
         base::FloatToStrW(i.Y) + u";";
  return s + base::FloatToStrW(DefaultX) + u";" + base::FloatToStrW(DefaultY) + u";";
}

namespace {

// The fields of the text, each ended by ";".
class TFieldReader {
 public:
  explicit TFieldReader(const std::u16string& text) : FText(text) {}
  bool AtEnd() const { return FPos >= FText.size(); }
  std::u16string Next() {
    const size_t end = FText.find(u';', FPos);
    base::Assert(end != std::u16string::npos);
    std::u16string field = FText.substr(FPos, end - FPos);
    FPos = end + 1;
    return field;
  }
  int32_t NextInt() { return base::StrToIntW(Next()); }
  double NextFloat() { return base::StrToFloatW(Next()); }

 private:
  const std::u16string& FText;
  size_t FPos = 0;
};

}  // namespace

void TSpeedStorage::Parse(const std::u16string& text) {
  TFieldReader r(text);
  const int32_t n = r.NextInt();
  base::Assert(n >= 0 && n <= MaxSpeedItems);
  for (int32_t i = 0; i < n; ++i) FKeys.push_back({r.NextInt()});
  const int32_t m = r.NextInt();
  base::Assert(m >= 0 && m <= MaxSpeedItems);
  for (int32_t i = 0; i < m; ++i) {
    TInterval interval;
    interval.FromKey = r.NextInt();
    interval.ToKey = r.NextInt();
    interval.X = r.NextFloat();
    interval.Y = r.NextFloat();
    // Skipped only after its four fields are read, so the reader stays aligned with the next
    // interval.
    if (interval.FromKey == interval.ToKey && n > 1) continue;
    FIntervals.push_back(interval);
  }
  if (!r.AtEnd()) {
    // Both defaults are read before either is stored, so a failure on the second changes neither.
    const double x = r.NextFloat();
    const double y = r.NextFloat();
    DefaultX = x;
    DefaultY = y;
  }
}

void TSpeedStorage::LoadFromString(const std::u16string& text) {
  FKeys.clear();
  FIntervals.clear();
  try {
    Parse(text);
  } catch (const std::exception&) {
    FKeys.assign(1, {0});
    FIntervals.clear();
  }
}

}  // namespace zel::player::model
