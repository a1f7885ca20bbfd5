#pragma once
// A YUV frame image in memory, for tests of frame producers: planes of the
// frame's size plus a margin, filled with a sentinel byte, and counters of
// what the producer called.
#include <atomic>
#include <cstdint>
#include <vector>

#include "imaging/SysBitmap.h"
#include "imaging/SysPixelFormat.h"
#include "imaging/kxVideoSource.h"

namespace zel::test {

class TMemoryYUVImage : public imaging::TYUVImage {
 public:
  static constexpr uint8_t kSentinel = 0xA5;
  static constexpr int kMargin = 4;

  TMemoryYUVImage(int32_t width, int32_t height, bool lumaOnly = false) : TYUVImage(width, height) {
    LumaOnly = lumaOnly;
    for (int p = 0; p < 3; ++p) {
      const int w = PlaneWidth(p), h = PlaneHeight(p);
      Planes[p].assign(size_t(w) * size_t(h), kSentinel);
    }
    Luma.assign(size_t(width + kMargin) * size_t(height + kMargin), 0xA5A5);
  }

  int PlaneWidth(int p) const { return (p == 0 ? Width : Width / 2) + kMargin; }
  int PlaneHeight(int p) const { return (p == 0 ? Height : Height / 2) + kMargin; }
  uint8_t* Row(int p, int y) { return Planes[p].data() + size_t(y) * size_t(PlaneWidth(p)); }
  uint16_t* LumaRow(int y) { return Luma.data() + size_t(y) * size_t(Width + kMargin); }

  imaging::TRefBitmap* LockPlane(int32_t plane) override {
    Enter();
    imaging::TScanLines rows;
    imaging::TRefBitmap* result = nullptr;
    if (plane >= 0 && plane < 3) {
      for (int y = 0; y < PlaneHeight(plane); ++y) rows.push_back(Row(plane, y));
      result = imaging::TRefBitmap::CreateFromRows(base::TSize{PlaneWidth(plane), PlaneHeight(plane)},
                                                   imaging::GetPixelFormat("Y8"), rows, nullptr, false)
                   .release();
    } else if (plane == imaging::ypLuma) {
      for (int y = 0; y < Height + kMargin; ++y) rows.push_back(reinterpret_cast<uint8_t*>(LumaRow(y)));
      result = imaging::TRefBitmap::CreateFromRows(base::TSize{Width + kMargin, Height + kMargin},
                                                   imaging::GetPixelFormat("R5G6B5"), rows, nullptr, false)
                   .release();
    }
    if (result != nullptr) ++Locks;
    Leave();
    return result;
  }

  bool UnlockPlane(int32_t, imaging::TRefBitmap*& rows) override {
    Enter();
    base::TObj::Free(rows);
    rows = nullptr;
    ++Unlocks;
    Leave();
    return true;
  }

  void FrameReady() override { ++Ready; }

  // What the drawer's planes do when their textures go: the flag set inside
  // the image's monitor, the producer told after leaving it.
  void Lose() {
    Enter();
    ContentsLost = true;
    Leave();
    if (OnFrameLost) OnFrameLost(this);
  }

  std::vector<uint8_t> Planes[3];
  std::vector<uint16_t> Luma;
  std::atomic<int> Locks{0}, Unlocks{0}, Ready{0};
};

}  // namespace zel::test
