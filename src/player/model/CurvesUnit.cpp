/*
 * Turns a handful of control points into a 256-entry lookup table. A preset is first encoded as a
 * byte record, and SetPreset reads that record back through a memory stream, so presets and stored
 * curves share the checks of LoadFromStream. Once the points pass, Build walks the spline and
 * writes the table. Invalid points end in Reset, so the table can be read at any time after
 * construction.
 */
#include "player/model/CurvesUnit.h"

#include <algorithm>
#include <cmath>

#include "base/Streams.h"
#include "base/qzExceptions.h"

namespace zel::player::model {

namespace {

struct TPresetSource {
  const char* Name;
  std::vector<TCurvePoint> Points;
};

// "Linear" becomes 20 bytes: 4 for the length 6, 6 letters, 2 for the point count and 8 for two
// points.
std::vector<uint8_t> EncodePreset(const TPresetSource& source) {
  std::vector<uint8_t> bytes;
  const std::string name = source.Name;
  const uint32_t n = static_cast<uint32_t>(name.size());
  for (int shift = 0; shift < 32; shift += 8) bytes.push_back(static_cast<uint8_t>(n >> shift));
  bytes.insert(bytes.end(), name.begin(), name.end());
  auto be16 = [&](int32_t v) {
    bytes.push_back(static_cast<uint8_t>(v >> 8));
    bytes.push_back(static_cast<uint8_t>(v));
  };
  be16(static_cast<int32_t>(source.Points.size()));
  for (const TCurvePoint& p : source.Points) be16(p.Input), be16(p.Output);
  return bytes;
}

// The records are encoded once, on the first call, and live until the program ends, so references
// to them stay valid.
const std::vector<std::vector<uint8_t>>& PresetRecords() {
  static const std::vector<std::vector<uint8_t>> records = [] {
    const TPresetSource sources[CurvePresetCount] = {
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
    std::vector<std::vector<uint8_t>> out;
    for (const TPresetSource& s : sources) out.push_back(EncodePreset(s));
    return out;
  }();
  return records;
}

bool InLevelRange(const TCurvePoint& p) { return p.Input >= 0 && p.Input <= 255 && p.Output >= 0 && p.Output <= 255; }

TCurvePoint ReadPoint(base::TStream* stream) {
  TCurvePoint p;
  p.Input = stream->ReadWordBE();
  p.Output = stream->ReadWordBE();
  return p;
}

// The spline can swing past its control points, so the rounded value is clamped to 0..255 before
// it serves as a table index or entry.
int32_t RoundLevel(double v) {
  const double r = std::nearbyint(v);
  return r < 0 ? 0 : (r > 255 ? 255 : static_cast<int32_t>(r));
}

}  // namespace

const std::vector<uint8_t>& CurvePresetRecord(int32_t index) {
  base::Assert(index >= 0 && index < CurvePresetCount);
  return PresetRecords()[static_cast<size_t>(index)];
}

void TCurvesData::Reset() {
  FFirst = {0, 0};
  FLast = {255, 255};
  FMiddle.clear();
  for (int i = 0; i < 256; ++i) FTable[i] = static_cast<uint8_t>(i);
}

// The range checks protect Build, which uses the inputs of the points as table indexes without
// testing them. The old points are overwritten while reading, so a failure cannot restore the
// previous curve and falls back to the identity.
bool TCurvesData::LoadFromStream(base::TStream* stream) {
  try {
    const int32_t count = stream->ReadWordBE();
    if (count < 2 || count > 255) {
      Reset();
      return false;
    }
    FMiddle.clear();
    FFirst = ReadPoint(stream);
    if (!InLevelRange(FFirst)) {
      Reset();
      return false;
    }
    bool valid = true;
    for (int32_t i = 0; i < count - 2; ++i) {
      FMiddle.push_back(ReadPoint(stream));
      valid = valid && InLevelRange(FMiddle.back());
    }
    FLast = ReadPoint(stream);
    if (valid && InLevelRange(FLast)) {
      Build();
      return true;
    }
  } catch (const base::EStreamReadError&) {
    // A list cut short is as invalid as one out of range.
  }
  Reset();
  return false;
}

void TCurvesData::Build() {
  std::vector<TCurvePoint> points;
  points.push_back(FFirst);
  // A middle point with the input of the last kept point is dropped: after (0, 0), a point (0, 50)
  // is skipped. The last point is added even when its input repeats.
  for (const TCurvePoint& p : FMiddle)
    if (p.Input != points.back().Input) points.push_back(p);
  points.push_back(FLast);
  const int32_t c = static_cast<int32_t>(points.size());

  constexpr double step = 0.001;
  for (int32_t j = 0; j + 1 < c; ++j) {
    // Each segment runs from g1 to g2, and g0 and g3 shape its tangents. At the ends of the list
    // the missing neighbour is replaced by the end point itself.
    const TCurvePoint& g0 = points[static_cast<size_t>(std::max(j - 1, 0))];
    const TCurvePoint& g1 = points[static_cast<size_t>(j)];
    const TCurvePoint& g2 = points[static_cast<size_t>(j + 1)];
    const TCurvePoint& g3 = points[static_cast<size_t>(j + 2 < c ? j + 2 : j + 1)];
    // Catmull-Rom coefficients of a t³ + b t² + c t + d, per coordinate.
    struct TCubic {
      double Value, D1, D2, D3;
    };
    // Sets up forward differences: D1, D2 and D3 are the first, second and third differences of
    // the cubic at t = 0 for one step, so the walk needs only additions. For "Linear" both
    // coordinates get a = -255, b = 382.5 and c = 127.5; input and output stay equal, which yields
    // the identity table.
    auto walker = [&](double p0, double p1, double p2, double p3) {
      const double a = -0.5 * p0 + 1.5 * p1 - 1.5 * p2 + 0.5 * p3;
      const double b = p0 - 2.5 * p1 + 2.0 * p2 - 0.5 * p3;
      const double cc = -0.5 * p0 + 0.5 * p2;
      const double s2 = step * step, s3 = s2 * step;
      return TCubic{p1, a * s3 + b * s2 + cc * step, 6 * a * s3 + 2 * b * s2, 6 * a * s3};
    };
    TCubic in = walker(g0.Input, g1.Input, g2.Input, g3.Input);
    TCubic out = walker(g0.Output, g1.Output, g2.Output, g3.Output);
    int32_t lastIn = RoundLevel(in.Value), lastOut = RoundLevel(out.Value);
    FTable[lastIn] = static_cast<uint8_t>(lastOut);
    for (int i = 0; i < 1000; ++i) {
      // Value must take D1 before D1 takes D2, and D1 before D2 takes D3; another order would
      // leave the cubic.
      for (TCubic* w : {&in, &out}) {
        w->Value += w->D1;
        w->D1 += w->D2;
        w->D2 += w->D3;
      }
      const int32_t ri = RoundLevel(in.Value), ro = RoundLevel(out.Value);
      // Where the curve passes one input with several outputs, the latest change stays in the
      // table.
      if (ri != lastIn || ro != lastOut) {
        FTable[ri] = static_cast<uint8_t>(ro);
        lastIn = ri;
        lastOut = ro;
      }
    }
  }
  // The curve is flat outside its end points: "Cove - Deep" starts at (1, 63) and ends at (192,
  // 255), so entry 0 is 63 and entries 192 to 255 are 255. The control points are written last, so
  // they hold exactly whatever the walk or the flat ends stored there.
  for (int32_t i = 0; i < FFirst.Input; ++i) FTable[i] = static_cast<uint8_t>(FFirst.Output);
  for (int32_t i = FLast.Input; i <= 255; ++i) FTable[i] = static_cast<uint8_t>(FLast.Output);
  for (const TCurvePoint& p : points) FTable[p.Input] = static_cast<uint8_t>(p.Output);
}

void TCurvesData::SetPreset(int32_t index) {
  PresetIndex = index;
  if (index < 0 || index >= CurvePresetCount) {
    PresetIndex = -1;
    CurveName.clear();
    return;
  }
  const std::vector<uint8_t>& record = PresetRecords()[static_cast<size_t>(index)];
  auto stream = base::MakeOwned<base::TMemoryStream>();
  stream->WriteBuffer(record.data(), static_cast<int32_t>(record.size()), static_cast<int32_t>(record.size()));
  stream->SetPosition(0);
  // Reading the length and the name leaves the stream at the point count, which is where
  // LoadFromStream has to start.
  const int32_t n = stream->ReadInteger();
  CurveName.clear();
  if (n >= 0 && n <= 999999) {
    CurveName.resize(static_cast<size_t>(n));
    stream->ReadAnsiChars(CurveName, 1, n);
  }
  LoadFromStream(stream.get());
}

}  // namespace zel::player::model
