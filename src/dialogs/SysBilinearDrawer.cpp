/*
 * Draws the cells of an affine-mapped picture into a 24-bit destination with bilinear sampling and
 * opacity. PrepareFillers must run first: it checks the source, sets the bounds and picks the edge
 * and inner fillers by pixel format. A filler passes its cell to Cell, which starts each row in
 * 16.16 source coordinates and hands it to Row24 or Row32. These take samples from TSampler and
 * blend them into the destination.
 */
#include "dialogs/SysBilinearDrawer.h"

#include <algorithm>

#include "base/qzExceptions.h"
#include "imaging/kxBitmap.h"

namespace zel::dialogs {

namespace {

struct TSampler {
  imaging::TSysBitmap* S;
  int32_t W, H, Bpp;

  // The bilinear sample at (u, v) from the 16-bit fractions: the pixel, its
  // right, lower and diagonal neighbours (the neighbours clamped when asked).
  void Get(int32_t u, int32_t v, bool clamped, int32_t* out) const {
    // The shift rounds down, so the fraction stays positive left of the picture: u = -0x4000 gives
    // x0 = -1 and fx = 0xC000, and clamping then puts both x0 and x1 on column 0.
    int32_t fx = u & 0xFFFF, fy = v & 0xFFFF;
    int32_t x0 = u >> 16, y0 = v >> 16, x1 = x0 + 1, y1 = y0 + 1;
    if (clamped) {
      x0 = std::clamp(x0, 0, W - 1);
      x1 = std::clamp(x1, 0, W - 1);
      y0 = std::clamp(y0, 0, H - 1);
      y1 = std::clamp(y1, 0, H - 1);
    }
    // One product yields all four weights, and they add up to 65536 whatever the rounding, so a
    // flat colour comes back unchanged. With fx = fy = 0x8000, h is 16384 and so is each weight.
    int32_t h = static_cast<int32_t>((int64_t{fx} * fy) >> 16);
    int32_t fxp = fx - h;
    int32_t w00 = 65536 - fxp - fy, w10 = fxp, w01 = fy - h, w11 = h;
    const uint8_t* r0 = S->Row(y0);
    const uint8_t* r1 = S->Row(y1);
    const uint8_t *p00 = r0 + x0 * Bpp, *p10 = r0 + x1 * Bpp, *p01 = r1 + x0 * Bpp, *p11 = r1 + x1 * Bpp;
    for (int k = 0; k < Bpp; ++k) out[k] = (w00 * p00[k] + w10 * p10[k] + w01 * p01[k] + w11 * p11[k]) >> 16;
  }

  // The rounded position lies inside the source.
  bool Visible(int32_t u, int32_t v) const {
    int64_t ru = (int64_t{u} + 0x8000) >> 16, rv = (int64_t{v} + 0x8000) >> 16;
    return ru >= 0 && ru < W && rv >= 0 && rv < H;
  }
};

int32_t ClampOpacity(int32_t o) { return std::min(o, 255); }

}  // namespace

bool TBilinearDrawer::PrepareFillers() {
  SourceBounds = {0, 0, SourceWidth, SourceHeight};
  if (!Source || SourceWidth <= 0 || SourceHeight <= 0) return false;
  // One less than the size, because a sample at x0 also reads x0 + 1: a source 10 wide allows x0
  // up to 8.
  InnerBounds = {0, 0, SourceWidth - 1, SourceHeight - 1};
  FastBounds = {};
  EdgeFiller = InnerFiller = FastFiller = nullptr;
  int32_t op = ClampOpacity(Opacity);
  if (Source->PixelFormat == imaging::PixelFormatR8G8B8) {
    if (op <= 0) return true;  // nothing to draw
    EdgeFiller = static_cast<TFiller>(&TBilinearDrawer::Edge24);
    InnerFiller = FastFiller = static_cast<TFiller>(&TBilinearDrawer::Inner24);
    if (op > 254) FastBounds = InnerBounds;
    return true;
  }
  if (Source->PixelFormat == imaging::PixelFormatA8R8G8B8) {
    if (op <= 0) return true;
    EdgeFiller = static_cast<TFiller>(&TBilinearDrawer::Edge32);
    InnerFiller = FastFiller = static_cast<TFiller>(&TBilinearDrawer::Inner32);
    return true;
  }
  base::AssertFail();
}

bool TBilinearDrawer::RunInside(int32_t count, int32_t u, int32_t v) const {
  // The source point moves linearly, so when both ends lie in the rectangle everything between
  // does too. The 64-bit sums keep a long run from overflowing.
  int64_t u1 = int64_t{u} + int64_t{count - 1} * DuDx, v1 = int64_t{v} + int64_t{count - 1} * DvDx;
  auto inside = [&](int64_t pu, int64_t pv) {
    int64_t x = pu >> 16, y = pv >> 16;
    return x >= 0 && x < SourceWidth - 1 && y >= 0 && y < SourceHeight - 1;
  };
  return inside(u, v) && inside(u1, v1);
}

void TBilinearDrawer::Row24(uint8_t* out, int32_t count, int32_t u, int32_t v, bool edge) {
  TSampler s{Source, SourceWidth, SourceHeight, 3};
  int32_t op = ClampOpacity(Opacity);
  // Unclamped only where every sample keeps its neighbours inside the source.
  bool clamped = edge || !RunInside(count, u, v);
  int32_t c[4];
  for (int32_t i = 0; i < count; ++i, out += 3, u += DuDx, v += DvDx) {
    // Skipped pixels keep the destination's colour; the loop header still advances the output and
    // the source point.
    if (edge && !s.Visible(u, v)) continue;
    s.Get(u, v, clamped, c);
    for (int k = 0; k < 3; ++k) {
      // Full opacity copies, since a factor of 255 over 256 would turn 255 over 0 into 254. Below
      // that the edge blend rounds toward zero and the inner one down: from 10 to 9 at opacity
      // 128, the edge keeps 10 and the inner gives 9.
      if (op > 254) out[k] = static_cast<uint8_t>(c[k]);
      else if (edge) out[k] = static_cast<uint8_t>(out[k] + (c[k] - out[k]) * op / 256);
      else out[k] = static_cast<uint8_t>(out[k] + (((c[k] - out[k]) * op) >> 8));
    }
  }
}

void TBilinearDrawer::Row32(uint8_t* out, int32_t count, int32_t u, int32_t v, bool edge) {
  TSampler s{Source, SourceWidth, SourceHeight, 4};
  int32_t op = ClampOpacity(Opacity);
  bool clamped = edge || !RunInside(count, u, v);
  int32_t c[4];
  for (int32_t i = 0; i < count; ++i, out += 3, u += DuDx, v += DvDx) {
    if (edge && !s.Visible(u, v)) continue;
    s.Get(u, v, clamped, c);
    int32_t a = c[3];
    if (a == 0) continue;
    if (op >= 255 && a == 255) {
      for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(c[k]);
      continue;
    }
    // The alpha scaled by the opacity, with a full value of either leaving the other as it is: 128
    // and 128 give 64, 255 and 128 give 128.
    int32_t kf = op >= 255 ? a : (a == 255 ? op : (a * op) >> 8);
    for (int k = 0; k < 3; ++k) out[k] = static_cast<uint8_t>(out[k] + (((c[k] - out[k]) * kf) >> 8));
  }
}

void TBilinearDrawer::Cell(imaging::TSysBitmap* d, const TDrawerCell& c, bool edge, bool alpha) {
  for (int32_t y = c.Rect.Top; y < c.Rect.Bottom; ++y) {
    int32_t k = y - c.Rect.Top;
    uint8_t* out = d->Row(y) + 3 * c.Rect.Left;
    int32_t count = c.Rect.Right - c.Rect.Left, u = c.FixedU + k * DuDy, v = c.FixedV + k * DvDy;
    if (alpha) Row32(out, count, u, v, edge);
    else Row24(out, count, u, v, edge);
  }
}

void TBilinearDrawer::Edge24(imaging::TSysBitmap* d, const TDrawerCell& c) { Cell(d, c, true, false); }
void TBilinearDrawer::Inner24(imaging::TSysBitmap* d, const TDrawerCell& c) { Cell(d, c, false, false); }
void TBilinearDrawer::Edge32(imaging::TSysBitmap* d, const TDrawerCell& c) { Cell(d, c, true, true); }
void TBilinearDrawer::Inner32(imaging::TSysBitmap* d, const TDrawerCell& c) { Cell(d, c, false, true); }

}  // namespace zel::dialogs
