/*
 * Draws a grey picture pixel by pixel from distances to an edge, and turns the parameters into the
 * key that names it and back. Generate computes a distance for a pixel by the chosen shape,
 * MaskShade turns it into a grey level, softened by EaseInOut inside the feather, and PutGrey
 * stores it. Each row ends in RowDone, which lets the progress handler stop the drawing. Both key
 * functions must keep the same field order, or a parsed key would describe another picture.
 */
#include "player/model/MaskGenerator.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

#include "base/qzExceptions.h"
#include "base/qzStringUtils.h"
#include "base/qzTypes.h"
#include "imaging/ImageLimits.h"
#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxImage.h"

namespace zel::player::model {

namespace {

constexpr size_t PrefixLength = std::size(PresetMaskPrefix) - 1;

std::u16string FloatField(float value) { return base::FloatToStrW(value); }

int32_t IntField(const std::u16string& text) {
  int32_t v = 0;
  return base::TryStrToIntW(text, v) == 0 ? v : 0;
}

// Within single precision: a key is show input.
float ToSingle(double v) {
  // Infinities become the largest finite single. NaN fails both comparisons and passes through, so
  // the code that uses the value has to cope with it.
  constexpr double limit = std::numeric_limits<float>::max();
  return static_cast<float>(v > limit ? limit : (v < -limit ? -limit : v));
}

float FloatFieldValue(const std::u16string& text) {
  double v = 0;
  return base::TryStrToFloatW(text, v) == 0 ? ToSingle(v) : 0.0f;
}

void PutGrey(uint8_t* row, int32_t x, uint8_t grey) {
  uint8_t* p = row + 3 * static_cast<size_t>(x);
  p[0] = p[1] = p[2] = grey;
}

double CornerDistance(int32_t x, int32_t y, int32_t cx, int32_t cy) {
  const int64_t dx = x - cx, dy = y - cy;
  return std::sqrt(static_cast<double>(dx * dx + dy * dy));
}

}  // namespace

std::u16string MakePresetMaskKey(const TPresetMaskParams& params) {
  return std::u16string(PresetMaskPrefix) + base::IntToStrW(params.Width) + u":" + base::IntToStrW(params.Height) +
         u":" + base::IntToStrW(params.MaskKind) + u":" + FloatField(params.Feather) + u":" +
         FloatField(params.CornerRadius);
}

TPresetMaskParams ParsePresetMaskKey(const std::u16string& key) {
  // The extra ":" closes the last field, so find succeeds for every field that starts inside the
  // text. "100:50:1:20:30" after the prefix reads as 100 × 50, kind 1, feather 20, radius 30. A
  // short key ends the loop early and leaves the other fields empty.
  const std::u16string text = key + u":";
  std::u16string fields[5];
  size_t pos = PrefixLength;
  for (std::u16string& field : fields) {
    if (pos >= text.size()) break;
    const size_t colon = text.find(u':', pos);
    field = text.substr(pos, colon - pos);
    pos = colon + 1;
  }
  TPresetMaskParams p;
  p.Width = IntField(fields[0]);
  p.Height = IntField(fields[1]);
  p.MaskKind = static_cast<uint8_t>(IntField(fields[2]));
  p.Feather = FloatFieldValue(fields[3]);
  p.CornerRadius = FloatFieldValue(fields[4]);
  return p;
}

float EaseInOut(float t) {
  const double x = t;
  return static_cast<float>(x < 0.5 ? 2 * x * x : 1 - 2 * (1 - x) * (1 - x));
}

uint8_t MaskShade(float f, float r, float d) {
  const double F = f, R = r, D = d;
  if (D < R - F) return 255;
  // No soft edge: white inside, black from the edge on, and no division.
  if (!(F > 0)) return 0;
  if (D > R) return 0;
  // An edge wider than any picture leaves nothing white.
  if (!std::isfinite(F)) return 0;
  // With f 10 and r 50, distance 45 gives t = 0.5, which eases to 0.5, a shade of 127.5 rounded to
  // 128, and a result of 127. Distance 40 gives 255 and distance 50 gives 0.
  const double shade = 255.0 * EaseInOut(static_cast<float>((F + D - R) / F));
  return static_cast<uint8_t>(255 - static_cast<int32_t>(std::nearbyint(std::clamp(shade, 0.0, 255.0))));
}

bool TMaskGenerator::RowDone() {
  bool stop = false;
  if (OnProgress) OnProgress(this, stop);
  return !stop;
}

base::TOwned<imaging::TImage> TMaskGenerator::Generate(const TPresetMaskParams& params) {
  const int32_t W = params.Width, H = params.Height;
  if (params.MaskKind != pmkRoundRect && params.MaskKind != pmkEllipse)
    base::AssertFail("Unknown preset mask kind " + base::IntToStrA(params.MaskKind));
  if (W < 1 || H < 1 || W > MaxPresetMaskSide || H > MaxPresetMaskSide || !imaging::ImageSizeAllowed(W, H))
    return nullptr;
  auto bitmap = imaging::CreateSysBitmap(W, H, imaging::GetPixelFormat("R8G8B8"));
  if (!bitmap) return nullptr;

  // Pixel positions run from 0 to W - 1, so a width of 4 has its centre at 1.5 and both outer
  // columns lie equally far from it.
  const double cx = (W - 1) / 2.0, cy = (H - 1) / 2.0;
  const int32_t m = std::min(W / 2, H / 2);
  float radius = params.CornerRadius;
  // The negated test also turns NaN into 0.
  if (!(radius >= 0)) radius = 0;
  if (radius > 100) radius = 100;
  const int32_t r = static_cast<int32_t>(std::trunc(m * double(radius) / 100));

  if (params.MaskKind == pmkRoundRect) {
    const float F = ToSingle(r * double(params.Feather) / 100 + 1);
    // W 200 and r 10 give b 189, leaving ten columns on each side. r is at most half the smaller
    // side, so the bands cannot overlap; with r 0 they are empty and the whole picture is white.
    const int32_t b = W - r - 1, c = H - r - 1;
    // Top and bottom bands: corner arcs at both ends, the straight edge between.
    auto band = [&](int32_t firstRow, int32_t lastRow, int32_t cornerY) {
      for (int32_t y = firstRow; y <= lastRow; ++y) {
        uint8_t* row = bitmap->Row(y);
        for (int32_t x = 0; x < r; ++x) PutGrey(row, x, MaskShade(F, float(r), float(CornerDistance(x, y, r, cornerY))));
        // Column r of the arc and this run both lose one unit of distance per row inwards from
        // their edge, so the shades match where they meet.
        for (int32_t x = r; x <= b; ++x) PutGrey(row, x, MaskShade(F, float(cy), float(std::fabs(y - cy))));
        for (int32_t x = b + 1; x < W; ++x)
          PutGrey(row, x, MaskShade(F, float(r), float(CornerDistance(x, y, b, cornerY))));
        if (!RowDone()) return;
      }
    };
    band(0, r - 1, r);
    band(c + 1, H - 1, c);
    for (int32_t y = r; y <= c; ++y) {
      uint8_t* row = bitmap->Row(y);
      for (int32_t x = 0; x < r; ++x) PutGrey(row, x, MaskShade(F, float(cx), float(std::fabs(x - cx))));
      for (int32_t x = r; x <= b; ++x) PutGrey(row, x, 255);
      for (int32_t x = b + 1; x < W; ++x) PutGrey(row, x, MaskShade(F, float(cx), float(std::fabs(x - cx))));
      if (!RowDone()) break;
    }
  } else {
    const float F = ToSingle(m * double(params.Feather) / 100);
    // Vertical distances are stretched by W / H, which turns the ellipse into a circle of radius
    // cx. The feather is therefore measured in horizontal pixels.
    const double stretch = double(W) / H;
    for (int32_t y = 0; y < H; ++y) {
      uint8_t* row = bitmap->Row(y);
      const double dy = (y - cy) * stretch;
      for (int32_t x = 0; x < W; ++x) {
        const double dx = x - cx;
        PutGrey(row, x, MaskShade(F, float(cx), float(std::sqrt(dx * dx + dy * dy))));
      }
      if (!RowDone()) break;
    }
  }
  // The name uses the parameters as given: a radius of 150 is drawn as 100 but stays 150 in the
  // key.
  return imaging::ImageFromBitmapHook(bitmap.release(), true, MakePresetMaskKey(params));
}

}  // namespace zel::player::model
