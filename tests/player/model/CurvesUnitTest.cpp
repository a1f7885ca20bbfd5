// Tone curves: the ten presets, their stored records, and the point lists a
// stream may hold.
#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "base/Streams.h"
#include "player/model/CurvesUnit.h"

namespace zel::player::model {
namespace {

// Checks the 256-entry tone tables of TCurvesData. The preset tests load each preset by index and
// compare its table with the control points in kPresets and with a spline computed separately
// here, so kPresets must stay in index order. Another test pins the byte layout of a preset's
// stored record. The last ones feed hand-built point lists through a memory stream and look at
// which are refused and what the curve holds afterwards.
struct PresetCase {
  const char* Name;
  std::vector<TCurvePoint> Points;
};

const PresetCase kPresets[CurvePresetCount] = {
    {"Linear", {{0, 0}, {255, 255}}},
    {"Cone", {{0, 0}, {128, 255}, {255, 0}}},
    {"Cone - Inverted", {{0, 255}, {128, 0}, {255, 255}}},
    {"Cove - Deep", {{1, 63}, {148, 110}, {192, 255}}},
    {"Cove - Shallow", {{0, 127}, {83, 174}, {128, 255}}},
    {"Gaussian", {{0, 0}, {63, 11}, {113, 63}, {146, 194}, {191, 241}, {255, 255}}},
    {"Half Round", {{0, 0}, {27, 84}, {81, 178}, {173, 236}, {255, 255}}},
    {"Ring", {{0, 0}, {86, 255}, {172, 0}, {255, 255}}},
    {"Ring - Double", {{0, 0}, {48, 255}, {105, 0}, {158, 253}, {214, 1}, {255, 255}}},
    {"Tooth", {{0, 0}, {64, 127}, {128, 1}, {193, 127}, {255, 0}}},
};

// The spline evaluated directly (not by differences), sampled as the table
// is: the output of the last sample that rounds to each input.
std::vector<int> DirectSpline(const std::vector<TCurvePoint>& p) {
  // -1 marks an input that no sample rounds to; the preset test skips those entries.
  std::vector<int> out(256, -1);
  const int c = int(p.size());
  // Clamping keeps both coordinates within 0..255, so an overshoot of the spline can't index
  // outside the 256 entries.
  auto clampRound = [](double v) { return int(std::fmax(0, std::fmin(255, std::nearbyint(v)))); };
  for (int j = 0; j + 1 < c; ++j) {
    // The four points around segment j. At either end the missing neighbour is replaced by the end
    // point itself, so the first segment of Cone uses (0,0), (0,0), (128,255), (255,0).
    const TCurvePoint g[4] = {p[size_t(std::max(j - 1, 0))], p[size_t(j)], p[size_t(j + 1)],
                              p[size_t(j + 2 < c ? j + 2 : j + 1)]};
    // Halfway along that first Cone segment, t = 0.5 gives input 56.06 and output 143.4, so entry
    // 56 gets 143; later samples that still round to 56 then overwrite it.
    for (int k = 0; k <= 1000; ++k) {
      const double t = k / 1000.0;
      auto at = [&](double a0, double a1, double a2, double a3) {
        return 0.5 * ((2 * a1) + (-a0 + a2) * t + (2 * a0 - 5 * a1 + 4 * a2 - a3) * t * t +
                      (-a0 + 3 * a1 - 3 * a2 + a3) * t * t * t);
      };
      out[size_t(clampRound(at(g[0].Input, g[1].Input, g[2].Input, g[3].Input)))] =
          clampRound(at(g[0].Output, g[1].Output, g[2].Output, g[3].Output));
    }
  }
  return out;
}

TEST(TonePresets, EachPresetFollowsItsPoints) {
  for (int index = 0; index < CurvePresetCount; ++index) {
    const PresetCase& pc = kPresets[index];
    SCOPED_TRACE(pc.Name);
    TCurvesData curve;
    curve.SetPreset(index);
    EXPECT_EQ(curve.PresetIndex, index);
    EXPECT_EQ(curve.CurveName, pc.Name);
    const TCurvePoint first = pc.Points.front(), last = pc.Points.back();
    for (int i = 0; i < first.Input; ++i) EXPECT_EQ(curve.Value(uint8_t(i)), first.Output);
    // A curve that ends before 255 holds its last output: Cove - Shallow stays at 255 from input
    // 128 on.
    for (int i = last.Input; i < 256; ++i) EXPECT_EQ(curve.Value(uint8_t(i)), last.Output);
    std::vector<int> direct = DirectSpline(pc.Points);
    for (const TCurvePoint& p : pc.Points) {
      EXPECT_EQ(curve.Value(uint8_t(p.Input)), p.Output) << "at " << p.Input;
      direct[size_t(p.Input)] = -1;  // the points themselves win over the spline
    }
    for (int i = first.Input; i <= last.Input; ++i) {
      if (direct[size_t(i)] < 0) continue;
      EXPECT_NEAR(curve.Value(uint8_t(i)), direct[size_t(i)], 1) << "at " << i;
    }
  }
}

TEST(TonePresets, Shapes) {
  TCurvesData curve;
  curve.SetPreset(0);
  for (int i = 0; i < 256; ++i) EXPECT_EQ(curve.Value(uint8_t(i)), i);
  // The cone rises smoothly to 128 and falls after.
  curve.SetPreset(1);
  for (int i = 1; i <= 128; ++i) EXPECT_GE(curve.Value(uint8_t(i)), curve.Value(uint8_t(i - 1)));
  for (int i = 129; i < 256; ++i) EXPECT_LE(curve.Value(uint8_t(i)), curve.Value(uint8_t(i - 1)));
  EXPECT_EQ(curve.Value(64), 163);
  // The deep cove fills below its first input with that point's output.
  curve.SetPreset(3);
  EXPECT_EQ(curve.Value(0), 63);
  EXPECT_EQ(curve.Value(191), 253);
  EXPECT_EQ(curve.Value(192), 255);
  curve.SetPreset(5);
  EXPECT_EQ(curve.Value(128), 122);
  curve.SetPreset(8);
  EXPECT_EQ(curve.Value(100), 5);
}

TEST(TonePresets, RecordBytes) {
  // The name's length is four bytes, low byte first, while the point count and the coordinates are
  // two bytes each, high byte first.
  const std::vector<uint8_t> cone = {4, 0, 0, 0, 'C', 'o', 'n', 'e', 0, 3, 0, 0, 0, 0, 0, 128, 0, 255, 0, 255, 0, 0};
  EXPECT_EQ(CurvePresetRecord(1), cone);
  const std::vector<uint8_t>& tooth = CurvePresetRecord(9);
  ASSERT_EQ(tooth.size(), 4u + 5 + 2 + 5 * 4);
  EXPECT_EQ(tooth[9], 0);
  EXPECT_EQ(tooth[10], 5);
}

// A bad index sets the index to -1 and clears the name, yet leaves the previous table in use; 10
// is the first index past the presets.
TEST(TonePresets, UnknownIndexKeepsTheTable) {
  TCurvesData curve;
  curve.SetPreset(5);
  uint8_t gaussian[256];
  std::copy(curve.Table(), curve.Table() + 256, gaussian);
  for (int index : {10, -1, 1000}) {
    curve.SetPreset(index);
    EXPECT_EQ(curve.PresetIndex, -1);
    EXPECT_EQ(curve.CurveName, "");
    EXPECT_TRUE(std::equal(gaussian, gaussian + 256, curve.Table()));
  }
}

// A point list as a stream holds it: the count, then the points, big-endian.
base::TOwned<base::TMemoryStream> PointList(int count, const std::vector<TCurvePoint>& points) {
  auto s = base::MakeOwned<base::TMemoryStream>();
  auto be16 = [&](int v) {
    s->WriteByte(uint8_t(v >> 8));
    s->WriteByte(uint8_t(v));
  };
  // The count is written as given, not taken from the points, so a list can promise more points
  // than it holds.
  be16(count);
  for (const TCurvePoint& p : points) be16(p.Input), be16(p.Output);
  // Without the rewind the loader would start reading at the end.
  s->SetPosition(0);
  return s;
}

TEST(TonePointLists, InvalidListsResetToIdentity) {
  std::vector<TCurvePoint> many(256, {10, 10});
  struct Case {
    const char* What;
    int Count;
    std::vector<TCurvePoint> Points;
  } cases[] = {
      {"count 1", 1, {{0, 0}}},
      {"count 256", 256, many},
      {"first point out of range", 2, {{0, 256}, {255, 255}}},
      {"middle point out of range", 3, {{0, 0}, {300, 9}, {255, 255}}},
      {"last point out of range", 2, {{0, 0}, {255, 999}}},
      {"cut short", 3, {{0, 0}, {100, 50}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.What);
    TCurvesData curve;
    // Starting from Cone shows that a refused list replaces the table but not the preset's index
    // and name.
    curve.SetPreset(1);
    auto s = PointList(c.Count, c.Points);
    EXPECT_FALSE(curve.LoadFromStream(s.get()));
    for (int i = 0; i < 256; ++i) EXPECT_EQ(curve.Value(uint8_t(i)), i);
    EXPECT_TRUE(curve.MiddlePoints().empty());
    EXPECT_EQ(curve.PresetIndex, 1);
    EXPECT_EQ(curve.CurveName, "Cone");
  }
}

TEST(TonePointLists, SecondPointOfOneInputIsNotUsed) {
  TCurvesData a, b;
  auto twice = PointList(4, {{0, 0}, {100, 200}, {100, 20}, {255, 255}});
  auto once = PointList(3, {{0, 0}, {100, 200}, {255, 255}});
  ASSERT_TRUE(a.LoadFromStream(twice.get()));
  ASSERT_TRUE(b.LoadFromStream(once.get()));
  // Both points stay in the list, but the table follows the first, so input 100 gives 200 and not
  // 20.
  EXPECT_EQ(a.MiddlePoints().size(), 2u);
  EXPECT_TRUE(std::equal(a.Table(), a.Table() + 256, b.Table()));
  EXPECT_EQ(a.Value(100), 200);
}

}  // namespace
}  // namespace zel::player::model
