#pragma once
// Test slides for the drawer: pictures made of a pixel function, items that
// draw a lambda, and a drawer on a window of SDL's offscreen driver whose
// frames are read back through CaptureFrame.
#include <gtest/gtest.h>

#include <cstdint>
#include <functional>

#include "imaging/SysBitmap.h"
#include "imaging/SysImage.h"
#include "imaging/kxImage.h"
#include "render/DrawManager3D2.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {

#define ASSERT_PIXEL_NEAR(actual, expected) \
  ASSERT_PRED2([](uint32_t a, uint32_t e) { return ::zel::render::testing::Near(a, e); }, actual, expected) \
      << ::zel::render::testing::Hex(actual) << " vs " << ::zel::render::testing::Hex(expected)

// A 32-bit picture whose pixel (x, y) is f(x, y) ($AARRGGBB).
inline base::TOwned<imaging::TImage> MakePicture(int32_t w, int32_t h, const std::function<uint32_t(int, int)>& f,
                                                 imaging::TPixelFormat* format = nullptr) {
  auto bitmap = imaging::CreateSysBitmap(w, h, imaging::PixelFormatA8R8G8B8);
  for (int y = 0; y < h; ++y)
    for (int x = 0; x < w; ++x) bitmap->Row32(y)[x] = f(x, y);
  if (format && format != imaging::PixelFormatA8R8G8B8) {
    base::TOwned<imaging::TBitmap> converted = bitmap->GetAs(format, imaging::TSysBitmap::StaticClass());
    return imaging::CreateImageFromBitmap(converted.release(), true, u"picture");
  }
  return imaging::CreateImageFromBitmap(bitmap.release(), true, u"picture");
}

class TLambdaItem : public TDrawItem {
 public:
  explicit TLambdaItem(std::function<void(TDeviceDrawer*)> body) : Body(std::move(body)) {}
  void Draw(TDeviceDrawer* drawer) override { Body(drawer); }
  std::function<void(TDeviceDrawer*)> Body;
};

// Placement helpers.
inline base::TVector3 V3(float x, float y, float z = 0) { return {x, y, z}; }
inline const base::TVector3 kX{1, 0, 0}, kY{0, 1, 0};

// A drawer bound to a W x H window of SDL's offscreen driver.
class DrawerTest : public ::testing::Test {
 public:
  static constexpr int W = 160;
  static constexpr int H = 120;

 protected:
  void SetUp() override;
  void TearDown() override;
  // Binds the drawer to a new draw device of the window; its bounds w x h.
  void MakeDrawer(int w = W, int h = H);
  // Draws the lambda as a captured frame, cleared to the colour first, and
  // reads it back; false when nothing could be read.
  bool Frame(const std::function<void(TDeviceDrawer*)>& body, uint32_t clear = 0xFF000000);
  // A pixel of the last frame read back ($FFRRGGBB).
  uint32_t At(int x, int y) const;
  int Channel(int x, int y, int shift) const { return int((At(x, y) >> shift) & 0xFF); }

  HWND FWindow{};
  base::TOwned<TTestDevice> FDevice;
  base::TOwned<T3DDrawer> FDrawer;
  base::TOwned<imaging::TImage> FCapture;
  int FReady = 0, FLost = 0;
};

}  // namespace zel::render::testing
