/*
 * Paints polygons and paths into a bitmap that the helper owns between BeginPaint and EndPaint.
 * DrawPath sends each point through OnTransformPoint and flattens curves into chords; fill points
 * go straight to the outline, while pen points are collected and widened into closed contours
 * first. The rasterizer then reports coverage to WriteSpan, which colours and blends the pixels.
 * One outline serves all drawing, so each drawing call clears it first. The number helpers at the
 * end stand alone.
 */
#include "imaging/kxRasterizerUtils.h"

#include <algorithm>
#include <cmath>

#include "base/qzExceptions.h"
#include "imaging/ImageLimits.h"
#include "imaging/kxSplines.h"

namespace zel::imaging {

namespace {

int32_t ClampToInt(double v) {
  // The negated test also catches a value that is not a number, which becomes 0. Out-of-range
  // values must be caught before the cast, which is undefined for them.
  if (!(v > -2147483648.0)) return v != v ? 0 : -2147483647 - 1;
  if (v >= 2147483647.0) return 2147483647;
  return int32_t(v);
}

bool Finite(TPointF p) { return std::isfinite(p.x) && std::isfinite(p.y); }

// What DrawPath hands its points to.
struct TPathWalk {
  TRasterHelper* Helper;
  bool Stroke;
  int32_t Points = 0;
  // Once set, further points are dropped and IsFlat reports every chord as flat, so a running
  // curve subdivision ends early and DrawPath can give up.
  bool TooMany = false;
  void Move(TPointF p) {
    if (Stroke) Helper->StrokeMoveTo(p);
    else Helper->Outline()->MoveTo(p);
  }
  void Line(TPointF p) {
    if (++Points > MaxFlattenedPathPoints) {
      TooMany = true;
      return;
    }
    if (Stroke) Helper->AddStrokePoint(p);
    else Helper->Outline()->AddPoint(p);
  }
  static void OnPoint(void* data, TPointF p) { static_cast<TPathWalk*>(data)->Line(p); }
  // Chords shorter than 2 bitmap pixels on both axes are flat.
  static bool IsFlat(void* data, float dx, float dy) {
    return static_cast<TPathWalk*>(data)->TooMany || (std::fabs(dx) < 2 && std::fabs(dy) < 2);
  }
};

}  // namespace

base::TColorValue GradientColorAt(const TRasterGradient& g, int32_t x, int32_t y) {
  // The colour is constant along (Vx, Vy) and changes across it. With the origin at 0, V = (0, 1)
  // and scale 10.24, x = 50 gives entry 512. The result is held to 0 .. 1024, so the table needs
  // 1025 entries.
  const double t = ((double(x) - g.X0) * g.Vy - (double(y) - g.Y0) * g.Vx) * g.Scale;
  double r = std::nearbyint(t);
  if (!(r >= 0)) r = 0;
  if (r > 1024) r = 1024;
  return g.Table[int(r)];
}

TRasterHelper::TRasterHelper() {
  FRasterizer = new TRasterizer();
  FOutline = new TOutline();
  FOutline->OnSpan = {WriteSpan, this};
  ResetTransform();
}

void TRasterHelper::Dispose() {
  // A bitmap still open belongs to the helper, so disposing now fails the assertion instead of
  // losing it.
  if (FBitmap != nullptr) base::AssertFail("Previous TRasterHelper.BeginPaint not Closed");
  base::TObj::Free(FOutline);
  FOutline = nullptr;
  base::TObj::Free(FRasterizer);
  FRasterizer = nullptr;
  base::TObj::Dispose();
}

void TRasterHelper::IdentityPointTransform(void*, TRasterHelper*, TPointF source, TPointF& result) {
  result = source;
}

void TRasterHelper::MatrixPointTransform(void* data, TRasterHelper*, TPointF source, TPointF& result) {
  TransformPoint(static_cast<TRasterHelper*>(data)->FMatrix, result, source.x, source.y);
}

// FMatrix keeps its old value here; FTransformed tells whether it is in force.
void TRasterHelper::ResetTransform() {
  OnTransformPoint = {IdentityPointTransform, this};
  FTransformed = false;
}

void TRasterHelper::SetTransform(const TMatrix3x3& matrix) {
  FMatrix = matrix;
  OnTransformPoint = {MatrixPointTransform, this};
  FTransformed = true;
}

void TRasterHelper::MultiplyTransform(const TMatrix3x3& matrix) {
  // Starts from the identity, as FMatrix may hold a matrix that was reset since. The new matrix
  // stands on the right and so applies after those already set.
  if (!FTransformed) SetTransform(TMatrix3x3());
  MultiplyMatrix(FMatrix, matrix, FMatrix);
}

void TRasterHelper::BeginPaint(int32_t width, int32_t height, base::TColorValue color) {
  if (FBitmap != nullptr) base::AssertFail("Previous TRasterHelper.BeginPaint not Closed");
  if (width <= 0 || height <= 0) base::AssertFail("TRasterHelper.BeginPaint: W or H = 0");
  if (!ImageSizeAllowed(width, height)) base::AssertFail("TRasterHelper.BeginPaint: W or H too large");
  auto* bitmap = new TDirectBitmap(width, height, PixelFormatA8R8G8B8);
  bitmap->FillRect(Rect(0, 0, width, height), color);
  // Set last, so a failure while creating or filling the bitmap leaves no paint open.
  FBitmap = bitmap;
}

void TRasterHelper::BeginTransparentPaint(int32_t width, int32_t height) {
  // The background is taken from Color as it is now, so Color has to be set before this call.
  BeginPaint(width, height, base::ColorRGBPart(Color));
}

base::TOwned<TDirectBitmap> TRasterHelper::EndPaint() {
  if (FBitmap == nullptr) base::AssertFail("No Previous Call of TRasterHelper.BeginPaint");
  // Ownership passes to the caller, and the nil left behind allows the next BeginPaint.
  return base::TOwned<TDirectBitmap>(std::exchange(FBitmap, nullptr));
}

void TRasterHelper::WriteSpan(void* data, TOutline*, int32_t y, int32_t first, int32_t last,
                              const std::vector<uint16_t>& coverage) {
  auto* self = static_cast<TRasterHelper*>(data);
  TDirectBitmap* bitmap = self->FBitmap;
  if (bitmap == nullptr || y < 0 || y >= bitmap->Height) return;
  uint32_t* row = bitmap->Row32(y);
  last = std::min(last, bitmap->Width - 1);
  for (int32_t x = std::max(first, 0); x <= last; ++x) {
    const uint32_t c = coverage[size_t(x)];
    if (c == 0) continue;
    base::TColorValue color = self->Gradient ? GradientColorAt(*self->Gradient, x, y) : self->Color;
    // Coverage scales the colour's alpha: 128 of 256 on alpha 255 gives 127. Full coverage would
    // leave it unchanged and skips the step.
    if (c != 256) color = base::SetColorAlpha(uint8_t((c * (color >> 24)) >> 8), color);
    // The blend's own first cases, without the call: nothing for a clear
    // colour, the colour itself over a clear pixel or when opaque.
    const uint32_t alpha = color >> 24;
    if (alpha == 0) continue;
    if (alpha == 255 || (row[x] >> 24) == 0) row[x] = color;
    else base::BlendPixelOver(&row[x], color);
  }
}

// The points are bitmap coordinates and do not pass through OnTransformPoint. The last need not
// repeat the first, because Rasterize closes the contour.
void TRasterHelper::FillPolygon(const TPointF* points, int32_t count, bool evenOdd) {
  if (count < 2 || FBitmap == nullptr) return;
  FOutline->Clear();
  FOutline->EvenOdd = evenOdd;
  FOutline->MoveTo(points[0]);
  for (int32_t i = 1; i < count; ++i) FOutline->AddPoint(points[i]);
  FRasterizer->Rasterize(FOutline, FBitmap->Width, FBitmap->Height);
}

// False means a malformed or oversized path: no leading move, a curve run cut short, a point that
// is not finite, or too many points. Nothing has been painted then, since the bitmap is touched
// only after the whole path has been read.
bool TRasterHelper::DrawPath(const TPath& path, bool evenOdd) {
  base::Assert(bool(OnTransformPoint));
  FOutline->Clear();
  TPathWalk walk{this, PenMode != 0};
  if (walk.Stroke) {
    if (LineWidth < 0.0001f) return true;
    // Drops points left over from an earlier path that was given up half way.
    FStrokeCount = 0;
    // A stroke's contour may overlap itself, and the even-odd rule would leave holes there.
    FOutline->EvenOdd = false;
  } else {
    FOutline->EvenOdd = evenOdd;
  }
  auto point = [&](int32_t i) {
    TPointF out;
    OnTransformPoint.Code(OnTransformPoint.Data, this, TPointF{path.Items[size_t(i)].X, path.Items[size_t(i)].Y},
                          out);
    return out;
  };
  const int32_t count = std::min<int32_t>(path.Count, int32_t(path.Items.size()));
  bool moveRequired = true;
  TPointF current;
  for (int32_t i = 0; i < count; ++i) {
    const int32_t command = path.Items[size_t(i)].Command;
    if (moveRequired && command != pcMoveTo) return false;
    moveRequired = false;
    // This also runs for pcClose, so the coordinates of a close item must be finite too.
    TPointF p = point(i);
    if (!Finite(p)) return false;
    switch (command) {
      case pcMoveTo:
        walk.Move(p);
        break;
      case pcLineTo:
        walk.Line(p);
        break;
      case pcQuadTo:
      case pcCubicTo: {
        const bool cubic = command == pcCubicTo;
        // The run includes the current item: a quadratic found at the last item has count - i = 1
        // and is rejected before point(i + 1) would read past the end.
        if (count - i < (cubic ? 3 : 2)) return false;
        TFlattenParams params;
        params.OnPoint = TPathWalk::OnPoint;
        params.PointData = &walk;
        params.IsFlat = TPathWalk::IsFlat;
        params.FlatData = &walk;
        params.P0 = current;
        params.P1 = p;
        params.P2 = point(i + 1);
        if (cubic) params.P3 = point(i + 2);
        const TPointF end = cubic ? params.P3 : params.P2;
        if (!Finite(params.P2) || !Finite(end)) return false;
        if (cubic) FlattenCubic(params, current, end, 0, 1);
        else FlattenQuadratic(params, current, end, 0, 1);
        // The loop's own step passes one item of the run, and this passes the rest.
        i += cubic ? 2 : 1;
        p = end;
        break;
      }
      case pcClose:
        // Adds no edge itself: in a fill, the next MoveTo or Rasterize draws the line back to the
        // start.
        moveRequired = true;
        break;
      default:
        base::AssertFail("Unknown Path Command");
    }
    if (walk.TooMany) return false;
    current = p;
  }
  // The last polyline has no following move to widen it.
  if (PenMode > 0) StrokePolyline();
  if (FBitmap != nullptr) FRasterizer->Rasterize(FOutline, FBitmap->Width, FBitmap->Height);
  return true;
}

void TRasterHelper::StrokeMoveTo(TPointF p) {
  // The finished polyline must be widened first, because the new one reuses the same point buffer.
  StrokePolyline();
  AddStrokePoint(p);
}

void TRasterHelper::AddStrokePoint(TPointF p) {
  if (FStrokeCount >= int32_t(FStrokePoints.size())) {
    const size_t grown = FStrokePoints.empty() ? 64 : FStrokePoints.size() * 2;
    base::Assert(grown > size_t(FStrokeCount));
    FStrokePoints.resize(grown);
  }
  FStrokePoints[size_t(FStrokeCount++)] = p;
}

// One closed contour: the left offsets walking forward, then the offsets of
// the way back, so the stroke has an area.
void TRasterHelper::StrokePolyline() {
  if (FStrokeCount >= 2 && LineWidth > 0.0001f) {
    bool started = false;
    for (int pass = 0; pass < 2; ++pass) {
      for (int32_t s = 1; s < FStrokeCount; ++s) {
        // The second pass walks the points backwards: with three of them it takes 2 to 1, then 1
        // to 0.
        const TPointF p = pass == 0 ? FStrokePoints[size_t(s - 1)] : FStrokePoints[size_t(FStrokeCount - s)];
        const TPointF q = pass == 0 ? FStrokePoints[size_t(s)] : FStrokePoints[size_t(FStrokeCount - s - 1)];
        // The normal is scaled to half the line width. For (0, 0) to (10, 0) at width 4 the way
        // out runs along y = -2 and the way back along y = 2, a bar 4 high.
        TPointF n{q.y - p.y, p.x - q.x};
        const double length = std::sqrt(double(n.x) * n.x + double(n.y) * n.y);
        // Two equal points have no direction; n stays zero and the contour passes through the
        // point itself.
        if (length > 0) {
          n.x = float(n.x * (LineWidth / 2) / length);
          n.y = float(n.y * (LineWidth / 2) / length);
        }
        const TPointF from{p.x + n.x, p.y + n.y}, to{q.x + n.x, q.y + n.y};
        if (!started) {
          FOutline->MoveTo(from);
          started = true;
        } else {
          FOutline->AddPoint(from);
        }
        FOutline->AddPoint(to);
      }
    }
  }
  FStrokeCount = 0;
}

// ---- floating-point helpers ----

double DegreesToRadians(double x) { return x * M_PI / 180; }

double IntegerPower(double base, int32_t exponent) {
  // Widened before the sign change, since -2147483648 has no positive 32-bit counterpart. Exponent
  // 5 is binary 101, so the loop multiplies the base by its fourth power.
  uint64_t e = exponent < 0 ? uint64_t(-int64_t{exponent}) : uint64_t(exponent);
  double result = 1, square = base;
  while (e != 0) {
    if (e & 1) result *= square;
    square *= square;
    e >>= 1;
  }
  return exponent < 0 ? 1 / result : result;
}

double Tangent(double x) { return std::tan(x); }
double CotangentCore(double x) { return 1 / std::tan(x); }
double Cotangent(double x) { return CotangentCore(x); }

int32_t CeilToInt(double x) {
  const double t = std::trunc(x);
  // Truncation goes toward zero, so only a positive remainder needs the step up: 2.3 gives 3, -2.3
  // gives -2.
  return ClampToInt(x - t > 0 ? t + 1 : t);
}

int32_t FloorToInt(double x) {
  const double t = std::trunc(x);
  return ClampToInt(x - t < 0 ? t - 1 : t);
}

double PowerOf(double base, double exponent) {
  if (exponent == 0) return 1;
  if (base == 0 && exponent > 0) return 0;
  // Whole exponents avoid the logarithm, which has no real value for a negative base: -2 to the
  // power 3 gives -8 this way.
  if (std::trunc(exponent) == exponent && std::fabs(exponent) <= 2147483647.0)
    return IntegerPower(base, int32_t(exponent));
  return std::exp(exponent * std::log(base));
}

// Near 0 the quotient is replaced by its limit from above. Negative x gives negative angles, -π/4
// for -1.
double ArcCotangent(double x) { return NearlyZero(x) ? M_PI / 2 : std::atan(1 / x); }

int32_t MinOfInt(int32_t a, int32_t b) { return a < b ? a : b; }
int64_t MinOfInt64(int64_t a, int64_t b) { return a < b ? a : b; }
// If either value is not a number the comparison fails and b is returned, so argument order
// matters; the other floating-point versions behave alike.
float MinOfSingle(float a, float b) { return a < b ? a : b; }
double MinOfDouble(double a, double b) { return a < b ? a : b; }
long double MinOfLongFloat(long double a, long double b) { return a < b ? a : b; }
int32_t MaxOfInt(int32_t a, int32_t b) { return a > b ? a : b; }
int64_t MaxOfInt64(int64_t a, int64_t b) { return a > b ? a : b; }
float MaxOfSingle(float a, float b) { return a > b ? a : b; }
double MaxOfDouble(double a, double b) { return a > b ? a : b; }
long double MaxOfLongFloat(long double a, long double b) { return a > b ? a : b; }
int32_t SignOfInt64(int64_t v) { return v < 0 ? -1 : (v > 0 ? 1 : 0); }

// An epsilon of 0 selects 1e-16, not an exact comparison.
bool NearlyZero(double x, double epsilon) { return std::fabs(x) <= (epsilon == 0 ? 1e-16 : epsilon); }

}  // namespace zel::imaging
