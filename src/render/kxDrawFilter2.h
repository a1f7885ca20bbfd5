#pragma once
// The three-dimensional and angular transitions: the page roll, the clock,
// the broom, the overturn (the slide plane turned about an axis) and the
// swap of the two slides with its floor reflection.
#include <cstdint>
#include <vector>

#include "base/ColorTypes.h"
#include "render/ArrowGenerator.h"
#include "render/BroomGenerator.h"
#include "render/RollTriangles3.h"
#include "render/kxDrawFilter.h"

namespace zel::render {

// S(x) = 2x^2 below 0.5, 1 - 2(1 - x)^2 from there.
float SCurve(float x);

class TRollEffect2 : public TDrawFilter {
 public:
  // Classes 14 (straight) and 15 (diagonal), variants 1-8; 5-8 roll up.
  TRollEffect2(int32_t effectClass, int32_t variant);
  void Dispose() override;
  void Draw(TEffController* controller) override;
  // The direction 1-8 of (class, variant); 0 for a pair no roll has.
  static int32_t DirectionOf(int32_t effectClass, int32_t variant);

  int32_t RollClass, RollVariant;
  bool RollVariants = false;
  int32_t Diameter = 0;
  bool UseBackColor = false;
  base::TColorTriple BackColor;
  bool Is3D = false;
  float Curving = 0;

  TRoller3* Roller() const { return FRoller; }

 private:
  static void AddStripTriangle(void* owner, const TStripPoint& p, const TStripPoint& q, const TStripPoint& s,
                               bool back);
  void Setup(TEffController* controller);
  void DrawPieces(T2DSeparator* separator, bool back);

  TRoller3* FRoller = nullptr;       // owned
  T2DSeparator* FBack = nullptr;     // owned
  T2DSeparator* FFace = nullptr;     // owned
  float FStart = 0, FEnd = 0;
  std::vector<int32_t> FColumnMap, FRowMap;
  TEffController* FController = nullptr;
};

class TClockEffect : public TDrawFilter {
 public:
  TClockEffect(bool mirror, float fx, float fy);
  void Dispose() override;
  void Draw(TEffController* controller) override;

  float FX, FY;
  bool Mirror;
  TArrow* Arrow() const { return FArrow; }

 private:
  static void AddTriangle(void* owner, const TGenPoint& a, const TGenPoint& b, const TGenPoint& c);
  TArrow* FArrow = nullptr;  // owned
  TEffTile* FSink = nullptr;
};

class TBroomEffect : public TDrawFilter {
 public:
  // Variants 1-8 are the directions, 9-16 the same reversed.
  TBroomEffect(int32_t variant, float offset);
  void Dispose() override;
  void Draw(TEffController* controller) override;

  float Offset;
  int32_t Direction;
  TBroom* Broom() const { return FBroom; }

 private:
  static void AddTriangle(void* owner, const TGenPoint& a, const TGenPoint& b, const TGenPoint& c);
  TBroom* FBroom = nullptr;  // owned
  float FStart = 0, FSweep = 0;
  TEffTile* FSink = nullptr;
};

// Blanks every tile with opaque black.
void BlankTiles(TEffController* controller);

class TOverturnEffect : public TDrawFilter {
 public:
  // The variant 1-8 (1-4 plus 4 with the flip centre).
  TOverturnEffect(int32_t variant, float curving, bool flipCentre, bool smooth);
  void Draw(TEffController* controller) override;
  // The turned page's corners: left (or top) and right (or bottom) edges
  // with their depths, for the angle of the current progress.
  float Angle() const;
  uint8_t Shade() const;

  int32_t TurnVariant;
  bool Smooth;
  float Curving;
};

class TTwoSlidesEffect : public TDrawFilter {
 public:
  TTwoSlidesEffect(int32_t variant, float depth, float width, float maxAngleDegrees);
  // Once per slide per frame: odd calls draw the first slide of the frame.
  void Draw(TEffController* controller) override;

  int32_t SwapVariant;
  float Depth, Width, MaxAngle;
  int32_t Counter = 0;
};

}  // namespace zel::render
