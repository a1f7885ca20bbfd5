// The 3D screen without a renderer: texture sizes, the mip halving (plain
// and fast forms agree), clip-space and plane conversions, the fringe ring,
// and assigning a device.
#include <gtest/gtest.h>

#include <cmath>
#include <random>
#include <vector>

#include "app/qzScreen.h"
#include "base/qzExceptions.h"
#include "imaging/SysBitmap.h"
#include "render/Dev3DApp2.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

// A size goes up to the next power of two, so 33 gives 64 while 32 and 256 stay as they are. Zero,
// negative sizes and sizes above 2^30 have no usable answer and give 0.
TEST(TextureSize, PowerOfTwoOfAtLeast32) {
  const struct {
    int32_t n, size;
  } cases[] = {{1, 32}, {32, 32}, {33, 64}, {200, 256}, {256, 256}, {0, 0}, {-5, 0}, {(1 << 30) + 1, 0}};
  for (const auto& c : cases) {
    TTextureSize s = TextureSizeFor(c.n);
    EXPECT_EQ(s.Size, c.size) << c.n;
    // The exact comparison holds because the inverse of a power of two has an exact binary form.
    // For size 0 the inverse must be 0, not the result of a division by zero.
    EXPECT_EQ(s.Inverse, c.size ? 1.0 / c.size : 0.0) << c.n;
  }
}

TEST(HalveBitmap32, FastRowsAgreeWithThePlainOnesExactly) {
  std::mt19937 random(7);
  // The widths from 0 to 37 include ones that are no multiple of a block of pixels, so the fast
  // form's handling of a row's remainder is compared too. Width 0 must write nothing.
  for (int width = 0; width <= 37; ++width) {
    std::vector<uint32_t> r0(static_cast<size_t>(2 * width)), r1(static_cast<size_t>(2 * width));
    for (auto& v : r0) v = random();
    for (auto& v : r1) v = random();
    // The extremes, where a rounding average would differ.
    if (width > 0) {
      // Each channel of the first 2 x 2 block holds 255 three times and 254 once. Averaging pairs
      // with rounding up would give 255 here, which random pixels might not show.
      r0[0] = r0[1] = r1[0] = 0xFFFFFFFF;
      r1[1] = 0xFEFEFEFE;
    }
    std::vector<uint32_t> plain(static_cast<size_t>(width)), fast(static_cast<size_t>(width));
    // The count is in destination pixels; each of the two source rows holds twice as many.
    HalveRow32Plain(plain.data(), r0.data(), r1.data(), width);
    HalveRow32(fast.data(), r0.data(), r1.data(), width);
    EXPECT_EQ(plain, fast) << width;
    // (3 x 255 + 254) / 4 = 254.75 rounds down.
    if (width > 0) {
      EXPECT_EQ(plain[0], 0xFEFEFEFEu) << width;
    }
  }
}

TEST(HalveBitmap32, TwoByTwoAveragesRoundDownAndOtherSizesResize) {
  auto large = imaging::CreateSysBitmap(4, 2, imaging::PixelFormatA8R8G8B8);
  const uint32_t px[2][4] = {{0x00000000, 0x01010101, 0xFF000000, 0xFF000000},
                             {0x02020202, 0x00000000, 0xFF0000FF, 0xFF0000FD}};
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) large->Row32(y)[x] = px[y][x];
  auto small = imaging::CreateSysBitmap(2, 1, imaging::PixelFormatA8R8G8B8);
  HalveBitmap32(large.get(), small.get());
  // (0 + 1 + 2 + 0) / 4 = 0 in every channel; (0 + 0 + 255 + 253) / 4 = 127 in blue.
  EXPECT_EQ(small->Row32(0)[0], 0x00000000u);
  EXPECT_EQ(small->Row32(0)[1], 0xFF00007Fu);

  // A 4 x 1 level into 2 x 1 is not an exact half in both directions.
  auto row = imaging::CreateSysBitmap(4, 1, imaging::PixelFormatA8R8G8B8);
  // One colour throughout makes the expected result independent of the filter that the resize
  // uses.
  for (int x = 0; x < 4; ++x) row->Row32(0)[x] = 0xFF404040;
  HalveBitmap32(row.get(), small.get());
  EXPECT_EQ(small->Row32(0)[0], 0xFF404040u);
  EXPECT_EQ(small->Row32(0)[1], 0xFF404040u);

  // The size is a correct half of the 4 x 2 bitmap, so only the differing pixel format can cause
  // the abort.
  auto rgb = imaging::CreateSysBitmap(2, 1, imaging::PixelFormatR8G8B8);
  EXPECT_THROW(HalveBitmap32(large.get(), rgb.get()), base::EAbort);
}

// Runs the screen on a device without a window or an engine. The numbers in the tests rely on the
// 800 x 600 bounds: the centre is (400, 300).
class Screen : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(UseBackend(TWindowBackend::Null));
    FDevice = base::MakeOwned<TTestDevice>(platform::HWND{});
    FDevice->SetBounds(platform::RECT{0, 0, 800, 600}, platform::POINT{0, 0}, 0);
    FScreen = base::MakeOwned<T3DScreen>(TScreenEvent{}, TScreenEvent{});
    FScreen->AssignDevice(FDevice.get());
  }
  // The screen goes before the device it was assigned; a test below covers the opposite order.
  void TearDown() override {
    FScreen.reset();
    FDevice.reset();
  }
  base::TOwned<TTestDevice> FDevice;
  base::TOwned<T3DScreen> FScreen;
};

TEST_F(Screen, AssigningWithoutAnEngineKeepsTheRectangleAndNoRenderer) {
  TLogLines log;
  // SetUp has already assigned this device with the same bounds, so the call returns early and
  // does not try to start a renderer again.
  FScreen->AssignDevice(FDevice.get());
  EXPECT_EQ(log.Count(u"T3DScreen.AssignDevice, Exit By Same FullScreen Or Same Windowed"), 1);
  EXPECT_EQ(log.Count(u"Can't init"), 0);
  FDevice->SetBounds(platform::RECT{0, 0, 640, 480}, platform::POINT{0, 0}, 0);
  // The changed bounds get past the early exit. Starting the renderer then fails for want of an
  // engine, but the new rectangle has to be taken over all the same.
  FScreen->AssignDevice(FDevice.get());
  EXPECT_EQ(log.Count(u"Can't init"), 1);
  EXPECT_EQ(FScreen->ScreenRect(), base::Rect(0, 0, 640, 480));
  EXPECT_FALSE(FScreen->IsReady());
  EXPECT_FALSE(FScreen->BeginScene());
  EXPECT_EQ(log.Count(u"T3DScreen.BeginScene, Renderer=nil"), 1);
  EXPECT_THROW(FScreen->AssignDevice(nullptr), base::EAbort);
}

TEST_F(Screen, FreeingTheDeviceMakesTheScreenForgetIt) {
  // The test owns the device and the screen merely refers to it, so a pointer left in place would
  // dangle.
  FDevice.reset();
  EXPECT_EQ(FScreen->Device(), nullptr);
}

TEST_F(Screen, ClipSpaceOfScreenPoints) {
  // The y axis turns over between the two spaces: for (0, 0, 600), x = 0 / 400 - 1 = -1 and y = 1
  // - 0 / 300 = 1, while depth 600 becomes 1.
  TVector3 a = FScreen->ScreenToClip({400, 300, 0}), b = FScreen->ScreenToClip({0, 0, 600});
  EXPECT_FLOAT_EQ(a.x, 0);
  EXPECT_FLOAT_EQ(a.y, 0);
  EXPECT_FLOAT_EQ(a.z, 0);
  EXPECT_FLOAT_EQ(b.x, -1);
  EXPECT_FLOAT_EQ(b.y, 1);
  EXPECT_FLOAT_EQ(b.z, 1);
  // The camera stands in front of the centre, 600 units before the screen's plane at z = 0; the
  // projection tests below depend on this distance.
  TVector3 c = FScreen->Camera();
  EXPECT_EQ(c.x, 400);
  EXPECT_EQ(c.y, 300);
  EXPECT_EQ(c.z, -600);
}

TEST_F(Screen, PointsOfATiltedPlaneProjectAndComeBack) {
  const TVector3 camera = FScreen->Camera();
  // A plane turned 40 degrees about the vertical axis.
  const float c = std::cos(0.7f), s = std::sin(0.7f);
  const TVector3 origin{300, 200, 50}, a{c, 0, s}, b{0, 1, 0};
  for (float u : {-100.0f, 0.0f, 250.0f})
    for (float v : {-50.0f, 120.0f}) {
      // The axis b is the plain y axis and a has no y part, so v alone moves the point vertically
      // while u moves it in x and z.
      TVector3 p{origin.x + u * a.x, origin.y + v, origin.z + u * a.z};
      TPointF screen = FScreen->ProjectToScreen(p, camera);
      // The ray from the camera through the screen point must meet the plane where the projection
      // started. The tolerance of 0.01 allows for float rounding in both directions.
      TVector3 q = FScreen->ScreenToPlane(screen, origin, a, b, camera);
      EXPECT_NEAR(q.x, p.x, 0.01);
      EXPECT_NEAR(q.y, p.y, 0.01);
      EXPECT_NEAR(q.z, p.z, 0.01);
    }
  // A point deeper in the scene moves towards the centre.
  TPointF far = FScreen->ProjectToScreen({0, 0, 600}, camera);
  // The point is 1200 from the camera and the screen's plane 600, so its distance from the centre
  // halves: 400 - 400 x 600 / 1200 = 200, and likewise 300 - 150 = 150.
  EXPECT_FLOAT_EQ(far.x, 200);
  EXPECT_FLOAT_EQ(far.y, 150);
  // This camera lies in the screen's plane itself, so it has no depth to project through and the
  // call must abort instead of returning coordinates.
  EXPECT_THROW(FScreen->ScreenToPlane({1, 1}, origin, a, b, {400, 300, 0}), base::EAbort);
  // A plane seen edge-on along the ray.
  EXPECT_THROW(FScreen->ScreenToPlane({400, 300}, {400, 300, 0}, {1, 0, 0}, {0, 0, 1}, camera), base::EAbort);
}

// The record is a grid of 4 x 4 vertices numbered row by row. Vertices 5, 6, 9 and 10 are the
// corners of the face, and the other twelve form the ring around it.
TEST_F(Screen, FringeRingLiesOnePixelOutsideTheFlaggedEdgesOnly) {
  const TRect r = base::Rect(0, 0, 100, 50);
  TFringeRecord rec;
  const bool none[4] = {false, false, false, false};
  FScreen->DrawPolygon3D({200, 100, 0}, {0, 0}, {1, 0, 0}, {0, 1, 0}, r, none, rec);
  const TVector3 corner5{200, 100, 0}, corner10{300, 150, 0};
  // Without flagged edges the ring collapses onto the corners, so its triangles have no area.
  // Vertices 0, 1 and 4 fall on corner 5, and 11, 14 and 15 on corner 10.
  for (int i : {0, 1, 4}) {
    EXPECT_FLOAT_EQ(rec.Positions[i].x, corner5.x) << i;
    EXPECT_FLOAT_EQ(rec.Positions[i].y, corner5.y) << i;
  }
  for (int i : {11, 14, 15}) {
    EXPECT_FLOAT_EQ(rec.Positions[i].x, corner10.x) << i;
    EXPECT_FLOAT_EQ(rec.Positions[i].y, corner10.y) << i;
  }
  EXPECT_FLOAT_EQ(rec.Source[10].x, 100);
  EXPECT_FLOAT_EQ(rec.Source[10].y, 50);

  // Only the left edge: vertices 4 and 8 one pixel to the left, the rest on the rectangle.
  const bool left[4] = {true, false, false, false};
  // Axes of length 2 make the 100 x 50 source cover (200, 100) to (400, 200) on the screen, which
  // gives the 400 and 200 expected below.
  FScreen->DrawPolygon3D({200, 100, 0}, {0, 0}, {2, 0, 0}, {0, 2, 0}, r, left, rec);
  EXPECT_NEAR(rec.Positions[4].x, 199, 1e-3);
  EXPECT_NEAR(rec.Positions[4].y, 100, 1e-3);
  EXPECT_NEAR(rec.Positions[8].x, 199, 1e-3);
  EXPECT_NEAR(rec.Positions[8].y, 200, 1e-3);
  EXPECT_NEAR(rec.Positions[0].x, 199, 1e-3);
  EXPECT_NEAR(rec.Positions[1].x, 200, 1e-3);
  EXPECT_NEAR(rec.Positions[7].x, 400, 1e-3);
  // In source pixels the pixel of fringe is half a source pixel (axes of 2).
  EXPECT_NEAR(rec.Source[4].x, -0.5, 1e-3);
  EXPECT_NEAR(rec.Source[4].y, 0, 1e-3);

  // A mirrored face keeps its ring outside: the x axis runs to the left.
  const bool all[4] = {true, true, true, true};
  FScreen->DrawPolygon3D({300, 100, 0}, {0, 0}, {-1, 0, 0}, {0, 1, 0}, r, all, rec);
  // The face now spans x from 300 down to 200, so outside its left edge means larger x: 300 + 1 =
  // 301. An offset with a fixed sign would put the ring inside the face.
  EXPECT_NEAR(rec.Positions[4].x, 301, 1e-3);
  EXPECT_NEAR(rec.Positions[1].y, 99, 1e-3);
  EXPECT_NEAR(rec.Positions[0].x, 301, 1e-3);
  EXPECT_NEAR(rec.Positions[0].y, 99, 1e-3);

  // Seen nearly edge-on: adjacent edges closer than the cosine 0.9 get no fringe.
  FScreen->DrawPolygon3D({200, 100, 0}, {0, 0}, {1, 0.01f, 0}, {1, 0.05f, 0}, r, all, rec);
  // All four flags are set, yet the corner gets no fringe: the axes (1, 0.01) and (1, 0.05)
  // enclose an angle with a cosine of about 0.999. Pushing such edges outwards would send their
  // common corner far away.
  for (int i : {0, 1, 4}) EXPECT_FLOAT_EQ(rec.Positions[i].x, rec.Positions[5].x) << i;
}

TEST(MonitorRect, TheMonitorThatOverlapsMost) {
  ASSERT_TRUE(UseBackend(TWindowBackend::Null));
  app::TScreen& screen = app::Screen();
  ASSERT_GE(screen.MonitorCount(), 1);
  platform::RECT m{};
  screen.GetMonitor(0)->GetBoundsRect(m);
  // The small rectangle lies wholly inside the first monitor, and the answer is that monitor's
  // full bounds, not the part overlapped.
  EXPECT_EQ(MonitorRectForRect(base::Rect(m.left + 10, m.top + 10, m.left + 20, m.top + 20)),
            base::Rect(m.left, m.top, m.right, m.bottom));
  // Nowhere near any monitor: the first.
  EXPECT_EQ(MonitorRectForRect(base::Rect(-100000, -100000, -99990, -99990)),
            base::Rect(m.left, m.top, m.right, m.bottom));
}

}  // namespace
}  // namespace zel::render::testing
