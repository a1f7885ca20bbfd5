/*
 * Paints a transformed picture by going backwards: each destination pixel centre is mapped through
 * the quad's matrix to a source position, and the pixel found there is blended in. DrawAffine
 * checks the formats, cuts the clip and finds the span of each row; a walker then looks for the
 * first position inside the source and hands over to a fill loop that only adds a fixed step. The
 * bilinear walker also treats pixels lacking a right or lower neighbour singly. All loops share
 * one TWalk, set up once per call.
 */
#include "imaging/SysAffineDraw.h"

#include <algorithm>

#include "base/qzExceptions.h"

namespace zel::imaging {

namespace {

// The walk's state. Positions wrap as 32-bit values; the column and row are
// their upper halves compared as unsigned 16-bit numbers, so a position left
// of or above the source counts as outside.
struct TWalk {
  TSysBitmap* Source = nullptr;
  // The source movement for one destination column. Unsigned, so that negative steps wrap in a
  // defined way.
  uint32_t Du = 0, Dv = 0;
  // The size of the quad's picture, which may be smaller than the Source bitmap.
  uint32_t W = 0, H = 0;
  int32_t Opacity = 255;
};

// One unsigned compare covers both sides: a position just left of 0 has column 65535, which is
// outside for sizes up to 65535.
inline uint32_t Col(uint32_t u) { return static_cast<uint16_t>(u >> 16); }
inline bool Inside(const TWalk& w, uint32_t u, uint32_t v) { return Col(u) < w.W && Col(v) < w.H; }

// d += ((s - d) × k) div m, the quotient truncated toward zero.
inline uint8_t Toward(int32_t d, int32_t s, int32_t k, int32_t m) { return static_cast<uint8_t>(d + (s - d) * k / m); }

// Ends at the first position outside: a straight line that has left the source rectangle does not
// come back into it.
template <int SB>
void FillNearest(const TWalk& w, uint8_t* d, int32_t n, uint32_t u, uint32_t v) {
  const int32_t op = w.Opacity;
  for (; n > 0; --n, d += 3, u += w.Du, v += w.Dv) {
    const uint32_t x = Col(u), y = Col(v);
    if (x >= w.W || y >= w.H) return;
    const uint8_t* s = w.Source->Row(static_cast<int32_t>(y)) + x * SB;
    if (SB == 4 && s[3] != 255) {
      // The weight is out of 65536. Alpha 128 gives 32768, a half, at full opacity and 16384, a
      // quarter, at opacity 128. Alpha 255 goes to the branches below, so it is copied exactly at
      // full opacity.
      const int32_t k = op == 255 ? s[3] * 256 : s[3] * op;
      for (int c = 0; c < 3; ++c) d[c] = Toward(d[c], s[c], k, 65536);
    } else if (op == 255) {
      d[0] = s[0], d[1] = s[1], d[2] = s[2];
    } else {
      for (int c = 0; c < 3; ++c) d[c] = Toward(d[c], s[c], op, 256);
    }
  }
}

// The four neighbours with the weights of the fraction: colours and alpha
// (255 for a 3-byte source).
template <int SB>
void Sample(const uint8_t* p00, const uint8_t* p10, const uint8_t* p01, const uint8_t* p11, uint32_t fx, uint32_t fy,
            int32_t out[4]) {
  // The four weights add up to exactly 65536, so a flat area keeps its value. For fx = 32768 and
  // fy = 16384, h is 8192 and the weights are 24576, 24576, 8192 and 8192.
  const uint32_t h = static_cast<uint32_t>((uint64_t{fx} * fy) >> 16);
  const uint32_t w00 = 65536 - (fx - h) - fy, w10 = fx - h, w01 = fy - h, w11 = h;
  for (int c = 0; c < SB; ++c)
    out[c] = static_cast<int32_t>((w00 * p00[c] + w10 * p10[c] + w01 * p01[c] + w11 * p11[c]) >> 16);
  if (SB == 3) out[3] = 255;
}

// From a position whose column and row are both before the last ones: no
// clamping. Returns the pixels done.
template <int SB>
int32_t FillBilinear(const TWalk& w, uint8_t* d, int32_t n, uint32_t u, uint32_t v) {
  const int32_t op = w.Opacity;
  int32_t done = 0;
  for (; done < n; ++done, d += 3, u += w.Du, v += w.Dv) {
    const uint32_t x = Col(u), y = Col(v);
    // Tested for each pixel because the lower row and right column are read unclamped. The wrapped
    // column of a negative position fails here too.
    if (x >= w.W - 1 || y >= w.H - 1) break;
    const uint8_t* r0 = w.Source->Row(static_cast<int32_t>(y)) + x * SB;
    const uint8_t* r1 = w.Source->Row(static_cast<int32_t>(y + 1)) + x * SB;
    int32_t s[4];
    Sample<SB>(r0, r0 + SB, r1, r1 + SB, u & 65535, v & 65535, s);
    const int32_t a = s[3];
    // Nothing to blend; the loop header still advances the positions.
    if (a == 0) continue;
    if (a == 255) {
      if (op == 255) {
        d[0] = static_cast<uint8_t>(s[0]), d[1] = static_cast<uint8_t>(s[1]), d[2] = static_cast<uint8_t>(s[2]);
      } else {
        for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((255 - op) * (d[c] - s[c])) >> 8));
      }
    } else {
      // Here k is the share the destination keeps. With alpha 128 at full opacity it is 32768, so
      // 200 under a source value of 100 becomes 100 + 50 = 150.
      const int32_t k = op == 255 ? 65536 - a * 256 : 65536 - a * op;
      for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>(s[c] + (((d[c] - s[c]) * k) >> 16));
    }
  }
  return done;
}

// At the last column or row (or left of the first): neighbours clamped.
template <int SB>
void PixelClamped(const TWalk& w, uint8_t* d, uint32_t u, uint32_t v) {
  const int32_t W = static_cast<int32_t>(w.W), H = static_cast<int32_t>(w.H);
  auto clamp = [](int32_t i, int32_t n) { return i < 0 ? 0 : (i >= n ? n - 1 : i); };
  // Signed here, unlike in Col: after the half-pixel shift a position can be -1, and clamping
  // sends both neighbours to column 0. At the last column both become W - 1.
  const int32_t xr = static_cast<int32_t>(u) >> 16, yr = static_cast<int32_t>(v) >> 16;
  const int32_t x0 = clamp(xr, W), x1 = clamp(xr + 1, W), y0 = clamp(yr, H), y1 = clamp(yr + 1, H);
  const uint8_t* r0 = w.Source->Row(y0);
  const uint8_t* r1 = w.Source->Row(y1);
  int32_t s[4];
  Sample<SB>(r0 + x0 * SB, r0 + x1 * SB, r1 + x0 * SB, r1 + x1 * SB, u & 65535, v & 65535, s);
  if (s[3] == 0) return;
  const int32_t m = 65536 - w.Opacity * s[3];
  for (int c = 0; c < 3; ++c) d[c] = static_cast<uint8_t>((((d[c] - s[c]) * m) >> 16) + s[c]);
}

template <int SB>
void WalkBilinear(const TWalk& w, const TAffineQuad& quad, uint8_t* row, int32_t y, int32_t left, int32_t right) {
  // No increment in the header: each branch must advance x itself, or the loop would not end.
  for (int32_t x = left; x <= right;) {
    const base::TPointF p = base::Matrix2ApplyF(quad.Basis, {static_cast<float>(x + 0.5), static_cast<float>(y + 0.5)});
    uint32_t u = static_cast<uint32_t>(PointToFixed(p.x)), v = static_cast<uint32_t>(PointToFixed(p.y));
    // Tested before the half-pixel shift, so a pixel is drawn when its centre falls within the
    // source, the outer half of the border pixels included.
    if (!Inside(w, u, v)) {
      ++x;
      continue;
    }
    // Moves the origin to the centre of the first source pixel: position 2.5 becomes 2.0, column 2
    // with no share of its neighbour.
    u -= 32768;
    v -= 32768;
    uint8_t* d = row + size_t(x) * 3;
    // The same test that FillBilinear starts with, so it returns at least 1 and x advances. Where
    // it stops, the next position is computed afresh from the matrix.
    if (Col(u) < w.W - 1 && Col(v) < w.H - 1) {
      x += FillBilinear<SB>(w, d, right - x + 1, u, v);
      continue;
    }
    PixelClamped<SB>(w, d, u, v);
    ++x;
  }
}

// Only the first position inside comes from the matrix; FillNearest steps through the rest of the
// span, so nothing remains to do after it.
template <int SB>
void WalkNearest(const TWalk& w, const TAffineQuad& quad, uint8_t* row, int32_t y, int32_t left, int32_t right) {
  for (int32_t x = left; x <= right; ++x) {
    const base::TPointF p = base::Matrix2ApplyF(quad.Basis, {static_cast<float>(x + 0.5), static_cast<float>(y + 0.5)});
    const uint32_t u = static_cast<uint32_t>(PointToFixed(p.x)), v = static_cast<uint32_t>(PointToFixed(p.y));
    if (Inside(w, u, v)) {
      FillNearest<SB>(w, row + size_t(x) * 3, right - x + 1, u, v);
      return;
    }
  }
}

void DrawAffine(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, const TRect& clip, int32_t opacity,
                bool bilinear) {
  base::Assert(dest->BytesPerPixel() == 3);
  const int32_t sb = source->BytesPerPixel();
  base::Assert(sb == 3 || sb == 4);
  // The walk is bounded by the quad's size, so the source must hold at least that many pixels.
  base::Assert(source->Width >= quad.Width && source->Height >= quad.Height);
  if (opacity <= 0) return;
  if (opacity > 255) opacity = 255;
  // Callers pass runs inside the destination; a clip beyond it would write
  // outside the rows.
  TRect c;
  if (!IntersectRect(c, clip, Rect(0, 0, dest->Width, dest->Height))) return;
  // A size of 0 would make the unsigned W - 1 in the bilinear loops wrap to a huge bound.
  if (quad.Width <= 0 || quad.Height <= 0) return;

  TWalk w;
  w.Source = source;
  w.W = static_cast<uint32_t>(quad.Width);
  w.H = static_cast<uint32_t>(quad.Height);
  w.Opacity = opacity;
  const base::TPointF o = quad.Basis.Origin;
  // Mapping the point one column right of the basis's origin gives the step without the offset.
  const base::TPointF step = base::Matrix2ApplyF(quad.Basis, {o.x + 1, o.y});
  w.Du = static_cast<uint32_t>(PointToFixed(step.x));
  w.Dv = static_cast<uint32_t>(PointToFixed(step.y));

  const int32_t top = std::max(quad.QuadBounds.Top, c.Top), bottom = std::min(quad.QuadBounds.Bottom, c.Bottom);
  for (int32_t y = top; y < bottom; ++y) {
    int32_t left, right;
    if (!GetRowSpan(quad, y, left, right)) continue;
    left = std::max(left, c.Left);
    // The span includes its right end while the clip excludes it, hence the - 1.
    right = std::min(right, c.Right - 1);
    if (left > right) continue;
    uint8_t* row = dest->Row(y);
    if (bilinear) {
      if (sb == 3) WalkBilinear<3>(w, quad, row, y, left, right);
      else WalkBilinear<4>(w, quad, row, y, left, right);
    } else {
      if (sb == 3) WalkNearest<3>(w, quad, row, y, left, right);
      else WalkNearest<4>(w, quad, row, y, left, right);
    }
  }
}

}  // namespace

void DrawAffineNearest(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, const TRect& clip,
                       int32_t opacity) {
  DrawAffine(quad, dest, source, clip, opacity, false);
}

void DrawAffineBilinear(const TAffineQuad& quad, TSysBitmap* dest, TSysBitmap* source, const TRect& clip,
                        int32_t opacity) {
  DrawAffine(quad, dest, source, clip, opacity, true);
}

}  // namespace zel::imaging
