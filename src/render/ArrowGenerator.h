#pragma once
// The clock's geometry: the hand sweeps clockwise from 12 o'clock about the
// centre; the sector it has passed is opaque (transparency 0), the rest of
// the page transparent (255), and each hand is a soft band of width w made
// of 10 strips. The page is cut along both bands' strip lines; where the
// bands cross, the cells are cut finer and take PointAlpha's blend of the two.
#include <cstdint>
#include <vector>

#include "base/SysObj.h"
#include "render/BroomGenerator.h"

namespace zel::render {

class TArrow : public base::TObj {
 public:
  // Page as top, height, left, width; the centre; the band width (0.001
  // when 0 or less).
  TArrow(float top, float height, float left, float width, float centreX, float centreY, float edgeWidth);

  // Emits the triangles for the hand at theta (radians, clockwise from up).
  void Sweep(float theta);
  // The opacity 0..255 where the bands cross, from the two profiles.
  float PointAlpha(float x, float y) const;
  // Transparency band edges: T[nearest(255 - 25.5 k)], k = 0..10.
  float EdgeTransparency(int32_t k) const;

  float Top, Height, Left, Width;
  float CentreX, CentreY;
  float EdgeWidth;
  float Theta = 0;
  // The moving hand's clockwise normal (cos, sin) and its band's offsets.
  float NormalX = 1, NormalY = 0;
  float Offset1 = 0, Offset2 = 0;
  TGenCallback Callback = nullptr;
  void* Owner = nullptr;

 private:
  struct TPoly {
    std::vector<base::TPointF> P;
  };
  // Opacity of a point outside the crossing by the strip rule.
  float StripOpacity(float x, float y) const;
  float Combine(float f, float b) const;
  bool InCrossing(float x, float y) const;
  void Cut(std::vector<TPoly>& polys, float nx, float ny, float c) const;
};

}  // namespace zel::render
