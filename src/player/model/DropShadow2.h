#pragma once
// The drop-shadow blur: the alpha of a caster padded, reduced by the blur
// factor with the B-spline kernel, shaped by a contour curve and enlarged back.
#include <cstdint>

#include "base/SysObj.h"
#include "imaging/SysBitmap.h"
#include "player/model/CurvesUnit.h"

namespace zel::player::model {

// The blur factor's padding on every side: ceil(2.5 s).
int32_t ShadowPadding(double s);

class TDropShadow : public base::TObj {
 public:
  TDropShadow();
  void Dispose() override;

  // s := size + 1.
  void SetSize(double size) { FFactor = size + 1; }
  double Factor() const { return FFactor; }
  // The blurred alpha of a 1- or 4-byte bitmap, padded by ShadowPadding on
  // every side; owned by the blur and kept until the next call.
  imaging::TSysBitmap* Blur(imaging::TSysBitmap* bitmap);

  TCurvesData* Contour() const { return FContour.get(); }
  imaging::TSysBitmap* Blurred() const { return FBlurred.get(); }
  imaging::TSysBitmap* Small() const { return FSmall.get(); }

 private:
  base::TOwned<imaging::TSysBitmap> FBlurred;
  base::TOwned<imaging::TSysBitmap> FSmall;
  double FFactor = 1;
  base::TOwned<TCurvesData> FContour;
};

// The 4096 entries of a contour at twelve-bit precision: the 256-entry curve
// interpolated linearly.
void BuildContourTable(const TCurvesData& curve, uint8_t table[4096]);

}  // namespace zel::player::model
