#pragma once
// Tone curves: a table mapping each of the 256 input levels to an output
// level, built from a few control points by a Catmull-Rom spline. Drop
// shadows reshape their blurred alpha through one of ten built-in presets.
#include <cstdint>
#include <string>
#include <vector>

#include "base/SysObj.h"

namespace zel::base {
class TStream;
}

namespace zel::player::model {

struct TCurvePoint {
  int32_t Input = 0;
  int32_t Output = 0;
};

inline constexpr int32_t CurvePresetCount = 10;

// The stored form of a preset: name length (32-bit little-endian), the name,
// the point count (16-bit big-endian) and the points (input and output, each
// 16-bit big-endian), first point first and last point last.
const std::vector<uint8_t>& CurvePresetRecord(int32_t index);

class TCurvesData : public base::TObj {
 public:
  TCurvesData() { Reset(); }

  // First (0, 0), last (255, 255), no middle points, the identity table;
  // the preset and its name stay.
  void Reset();
  // From a stream at a point count. A count outside 2..255, a point outside
  // 0..255 or a short stream resets the curve and gives false.
  bool LoadFromStream(base::TStream* stream);
  uint8_t Value(uint8_t input) const { return FTable[input]; }
  // Fills the table from the points.
  void Build();
  // 0..9 loads that preset; any other index loads nothing (PresetIndex -1,
  // an empty name) and keeps the points and the table.
  void SetPreset(int32_t index);

  std::string CurveName;
  int32_t PresetIndex = 0;

  const uint8_t* Table() const { return FTable; }
  const std::vector<TCurvePoint>& MiddlePoints() const { return FMiddle; }

 private:
  uint8_t FTable[256] = {};
  TCurvePoint FFirst;
  TCurvePoint FLast;
  std::vector<TCurvePoint> FMiddle;
};

}  // namespace zel::player::model
