#pragma once
// TRasterHelper paints vector shapes into a new 32-bit bitmap: a paint of a
// size and background, a colour (or a gradient) and a transform, polygons and
// paths filled or stroked, then the finished bitmap. The floating-point
// helpers of the vector code sit beside it.
#include <cstdint>

#include "base/ColorTypes.h"
#include "base/SysObj.h"
#include "imaging/kxBitmap.h"
#include "imaging/kxRasterizer.h"
#include "imaging/kxRasterizerTypes.h"

namespace zel::imaging {

// Read only by the span writer; no part of the system builds one.
struct TRasterGradient {
  float Unused0 = 0, Unused1 = 0;
  float X0 = 0, Y0 = 0;
  float Unused2 = 0, Unused3 = 0;
  float Vx = 0, Vy = 0;
  double Scale = 0;
  base::TColorValue Table[1025] = {};
};

base::TColorValue GradientColorAt(const TRasterGradient& gradient, int32_t x, int32_t y);

class TRasterHelper;

// (data, sender, source point, out point): a path point to bitmap pixels.
struct TPointTransform {
  void (*Code)(void* data, TRasterHelper* sender, TPointF source, TPointF& result) = nullptr;
  void* Data = nullptr;
  explicit operator bool() const { return Code != nullptr; }
};

// A path flattens to at most this many points; more makes it malformed, so a
// damaged outline cannot cost unbounded time.
inline constexpr int32_t MaxFlattenedPathPoints = 65536;

class TRasterHelper : public base::TObj {
 public:
  TRasterHelper();
  void Dispose() override;

  void ResetTransform();
  void SetTransform(const TMatrix3x3& matrix);
  // The given matrix applies after the one in force.
  void MultiplyTransform(const TMatrix3x3& matrix);

  // Fails its assertions for an open paint or a side below 1 (or a size past
  // the pixel cap), and then makes nothing.
  void BeginPaint(int32_t width, int32_t height, base::TColorValue color);
  // The colour's RGB with alpha 0.
  void BeginTransparentPaint(int32_t width, int32_t height);
  // The bitmap, now the caller's.
  base::TOwned<TDirectBitmap> EndPaint();
  bool Painting() const { return FBitmap != nullptr; }

  // Bitmap pixels, no transform; nothing below 2 points.
  void FillPolygon(const TPointF* points, int32_t count, bool evenOdd);
  // False for a malformed path (no move first, a move missing after a close,
  // a curve cut short, a point that is not finite, too many points), and then
  // nothing of it is painted.
  bool DrawPath(const TPath& path, bool evenOdd);

  // The stroke-mode handlers of DrawPath.
  void StrokePolyline();
  void StrokeMoveTo(TPointF p);
  void AddStrokePoint(TPointF p);

  int32_t PenMode = 0;  // 0 fills, else strokes
  float LineWidth = 0;
  base::TColorValue Color = 0xFFFFFFFF;
  const TRasterGradient* Gradient = nullptr;
  TPointTransform OnTransformPoint;

  TOutline* Outline() const { return FOutline; }
  TDirectBitmap* Bitmap() const { return FBitmap; }

 private:
  static void WriteSpan(void* data, TOutline* sender, int32_t y, int32_t first, int32_t last,
                        const std::vector<uint16_t>& coverage);
  static void IdentityPointTransform(void* data, TRasterHelper* sender, TPointF source, TPointF& result);
  static void MatrixPointTransform(void* data, TRasterHelper* sender, TPointF source, TPointF& result);

  TRasterizer* FRasterizer = nullptr;
  TOutline* FOutline = nullptr;
  TDirectBitmap* FBitmap = nullptr;
  TMatrix3x3 FMatrix;
  bool FTransformed = false;
  int32_t FStrokeCount = 0;
  std::vector<TPointF> FStrokePoints;
};

// ---- floating-point helpers ----

double DegreesToRadians(double x);
double IntegerPower(double base, int32_t exponent);
double Tangent(double x);
double CotangentCore(double x);
double Cotangent(double x);
// Truncation, plus 1 for a positive fraction / minus 1 for a negative one.
int32_t CeilToInt(double x);
int32_t FloorToInt(double x);
double PowerOf(double base, double exponent);
double ArcCotangent(double x);
int32_t MinOfInt(int32_t a, int32_t b);
int64_t MinOfInt64(int64_t a, int64_t b);
float MinOfSingle(float a, float b);
double MinOfDouble(double a, double b);
long double MinOfLongFloat(long double a, long double b);
int32_t MaxOfInt(int32_t a, int32_t b);
int64_t MaxOfInt64(int64_t a, int64_t b);
float MaxOfSingle(float a, float b);
double MaxOfDouble(double a, double b);
long double MaxOfLongFloat(long double a, long double b);
int32_t SignOfInt64(int64_t v);
// |x| ≤ epsilon; 0 means 1e-16.
bool NearlyZero(double x, double epsilon = 0);

}  // namespace zel::imaging
