#pragma once
// The bilinear fillers of the cell drawer: 24-bit destinations, "R8G8B8" or
// "A8R8G8B8" sources, with the opacity blends of each format.
#include "dialogs/SysAffineDrawer.h"

namespace zel::dialogs {

class TBilinearDrawer : public TImageDrawer {
 public:
  using TImageDrawer::TImageDrawer;
  // False for an empty source; the fillers of its format and the opacity.
  bool PrepareFillers() override;

 private:
  // Every row of the cell, of the 24-bit or the alpha source.
  void Cell(imaging::TSysBitmap* d, const TDrawerCell& c, bool edge, bool alpha);
  void Edge24(imaging::TSysBitmap* d, const TDrawerCell& c);
  void Inner24(imaging::TSysBitmap* d, const TDrawerCell& c);
  void Edge32(imaging::TSysBitmap* d, const TDrawerCell& c);
  void Inner32(imaging::TSysBitmap* d, const TDrawerCell& c);
  // One row of pixels from (u, v), with the edge cells' clamping and blend or the inner ones'.
  void Row24(uint8_t* out, int32_t count, int32_t u, int32_t v, bool edge);
  void Row32(uint8_t* out, int32_t count, int32_t u, int32_t v, bool edge);
  // Whether a run of pixels keeps both neighbours of every sample inside.
  bool RunInside(int32_t count, int32_t u, int32_t v) const;
};

}  // namespace zel::dialogs
