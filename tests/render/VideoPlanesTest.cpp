// The drawer's video planes on SDL's offscreen driver (llvmpipe): the
// lockable area and its margins, BT.601 bars through the video shader, the
// field modes, the grey path without luminance textures, and a lost renderer
// that marks the frame lost so that the frame extractor decodes it again.
#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstring>

#include "imaging/SysPixelFormat.h"
#include "media/ZelVideoExtractor.h"
#include "platform/d3d9/D3D9Test.h"
#include "render/DXDev3D.h"
#include "render/DrawManager3D2Video.h"
#include "render/DrawerFixture.h"

namespace zel::render::testing {
namespace {

namespace d3dt = platform::d3d9::test;

// Writes known Y, U and V levels into video images, draws them through the drawer and compares the
// pixels read back with the same conversion done here in double precision. A producer locks a
// plane, fills it and unlocks it, and calls FrameReady after the last plane; Produce and
// FlatSource both keep this order. The final test puts the same images behind a frame extractor
// and loses the device between two requests for one time.
uint32_t Rgb(int r, int g, int b) { return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b); }
// Clamps before rounding, so results slightly outside the range, such as -0.29, become valid
// channel values.
int Clamp255(double v) { return int(std::lround(std::clamp(v, 0.0, 255.0))); }

// BT.601 from studio range, with the shader's coefficients.
uint32_t Bt601(int y, int u, int v) {
  // Maps luma 16 to 0 and 235 to 255. For the red bar (65, 100, 212) this is 57.05; red becomes
  // 57.05 + 1.596 * 84 = 191, green -0.29 is clamped to 0, and blue 0.55 rounds to 1.
  const double l = (y - 16) * 1.1643835;
  return Rgb(Clamp255(l + 1.596 * (v - 128)), Clamp255(l - 0.813 * (v - 128) - 0.391 * (u - 128)),
             Clamp255(l + 2.018 * (u - 128)));
}

// Writes a frame into the image as a producer does.
void Produce(imaging::TYUVImage* image, const std::function<uint8_t(int, int)>& y,
             const std::function<uint8_t(int, int)>& u, const std::function<uint8_t(int, int)>& v) {
  const std::function<uint8_t(int, int)>* f[3] = {&y, &u, &v};
  for (int p = 0; p < 3; ++p) {
    // A failed ASSERT leaves only this helper, not the test that called it.
    imaging::TRefBitmap* rows = image->LockPlane(p);
    ASSERT_NE(rows, nullptr) << p;
    // Chroma has half the size both ways. The loops use the image's size and not that of the
    // locked bitmap, which may be larger by the margins.
    const int w = p == 0 ? image->Width : image->Width / 2, h = p == 0 ? image->Height : image->Height / 2;
    for (int row = 0; row < h; ++row)
      for (int x = 0; x < w; ++x) rows->Row(row)[x] = (*f[p])(x, row);
    ASSERT_TRUE(image->UnlockPlane(p, rows));
  }
  image->FrameReady();
}

class VideoPlanesTest : public DrawerTest {
 protected:
  // The cast is unchecked, so it fits only a drawer whose video images are T3DYUV objects.
  base::TRef<T3DYUV> MakeImage(int w, int h) {
    imaging::TYUVImage* image = FDrawer->CreateVideoImage(w, h);
    return base::TRef<T3DYUV>::Adopt(static_cast<T3DYUV*>(image));
  }
  void DrawFrame(imaging::TYUVImage* image, uint8_t fieldMode, bool draw3D = false) {
    TVideoDrawParams p;
    p.FieldMode = fieldMode;
    p.Draw3D = draw3D ? 1 : 0;
    // The source is the picture without its margins, drawn at the origin, so the tests can look up
    // luma sample (x, y) at the same screen position.
    p.SourceRect = base::Rect(0, 0, image->Width, image->Height);
    ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawVideoImage(image, V3(0, 0), {0, 0}, kX, kY, p); }));
  }
};

TEST_F(VideoPlanesTest, PaddedAreasAndMargins) {
  auto a = MakeImage(100, 50);
  EXPECT_FALSE(a->LumaOnly);
  EXPECT_EQ(a->PaddedWidth(), 108);
  EXPECT_EQ(a->PaddedHeight(), 58);
  imaging::TRefBitmap* y = a->LockPlane(imaging::ypY);
  ASSERT_NE(y, nullptr);
  EXPECT_EQ(y->Width, 108);
  EXPECT_EQ(y->Height, 58);
  EXPECT_EQ(a->LockCount(), 1);
  // Planes may be locked together. The chroma bitmap is half the padded size, 54 x 29, so it has
  // margins as well.
  imaging::TRefBitmap* u = a->LockPlane(imaging::ypU);
  ASSERT_NE(u, nullptr);
  EXPECT_EQ(u->Width, 54);
  EXPECT_EQ(u->Height, 29);
  // Only the 100 x 50 picture is written; the margins must be filled by the time the plane is
  // locked again. The largest value, 99 + 49 = 148, fits a byte.
  for (int row = 0; row < 50; ++row)
    for (int x = 0; x < 100; ++x) y->Row(row)[x] = uint8_t(x + row);
  EXPECT_TRUE(a->UnlockPlane(imaging::ypU, u));
  EXPECT_TRUE(a->UnlockPlane(imaging::ypY, y));
  EXPECT_EQ(a->LockCount(), 0);
  y = a->LockPlane(imaging::ypY);
  ASSERT_NE(y, nullptr);
  // The margin columns repeat the last column, the margin rows the last row.
  EXPECT_EQ(y->Row(7)[104], uint8_t(99 + 7));
  // Row 55 lies below the last picture row, 49, and so repeats it: 30 + 49 = 79. The corner pixel
  // takes the last column of the last row.
  EXPECT_EQ(y->Row(55)[30], uint8_t(30 + 49));
  EXPECT_EQ(y->Row(57)[107], uint8_t(99 + 49));
  a->UnlockPlane(imaging::ypY, y);
  // A 64 x 64 image gets no margins at all.
  auto b = MakeImage(64, 64);
  EXPECT_EQ(b->PaddedWidth(), 64);
  EXPECT_EQ(b->PaddedHeight(), 64);
}

TEST_F(VideoPlanesTest, Bt601BarsThroughTheVideoShader) {
  // 75% bars in studio range: white, yellow, cyan, green, magenta, red, blue, black.
  static const int kBars[8][3] = {{180, 128, 128}, {162, 44, 142}, {131, 156, 44}, {112, 72, 58},
                                  {84, 184, 198},  {65, 100, 212}, {35, 212, 114}, {16, 128, 128}};
  // Eight bars of 16 luma pixels each. A chroma sample spans two of them, hence x / 16 for Y but x
  // / 8 for U and V.
  auto image = MakeImage(128, 64);
  Produce(
      image.get(), [](int x, int) { return uint8_t(kBars[x / 16][0]); },
      [](int x, int) { return uint8_t(kBars[x / 8][1]); }, [](int x, int) { return uint8_t(kBars[x / 8][2]); });
  // The flat and the 3D path must give the same colours. Each bar is read 8 pixels in, away from
  // its borders.
  for (bool draw3D : {false, true}) {
    DrawFrame(image.get(), 0, draw3D);
    for (int bar = 0; bar < 8; ++bar)
      EXPECT_PIXEL(At(bar * 16 + 8, 32), Bt601(kBars[bar][0], kBars[bar][1], kBars[bar][2])) << bar << " " << draw3D;
  }
}

TEST_F(VideoPlanesTest, FieldModesKeepEvenOrOddLines) {
  auto image = MakeImage(64, 64);
  Produce(
      image.get(), [](int, int row) { return uint8_t(row % 2 == 0 ? 60 : 200); }, [](int, int) { return 128; },
      [](int, int) { return 128; });
  // Even rows hold 60 and odd rows 200, so one field alone gives a uniform picture: mode 1 shows
  // 60 on each line checked, and mode 2 shows 200. Mode 0 keeps both, which rows 10 and 11 show.
  DrawFrame(image.get(), 1);
  // Leaves out four lines at the top and bottom, so only the inside of the picture is compared.
  for (int y = 4; y < 60; ++y) EXPECT_PIXEL(At(20, y), Bt601(60, 128, 128)) << y;
  DrawFrame(image.get(), 2);
  for (int y = 4; y < 60; ++y) EXPECT_PIXEL(At(20, y), Bt601(200, 128, 128)) << y;
  DrawFrame(image.get(), 0);
  EXPECT_PIXEL(At(20, 10), Bt601(60, 128, 128));
  EXPECT_PIXEL(At(20, 11), Bt601(200, 128, 128));
}

TEST_F(VideoPlanesTest, ShaderConstants) {
  float c[28];
  VideoShaderConstants(2, 128, c);
  EXPECT_FLOAT_EQ(c[0], 1.596f);
  EXPECT_FLOAT_EQ(c[16], 1.1643835f);
  // The second argument and its reciprocal are passed side by side.
  EXPECT_FLOAT_EQ(c[20], 128.0f);
  EXPECT_FLOAT_EQ(c[21], 1.0f / 128);
  EXPECT_FLOAT_EQ(c[24], 1.0f);
  EXPECT_FLOAT_EQ(c[25], -1.0f);
  for (int mode : {0, 1}) {
    // The array still holds 1 and -1 from mode 2, so the zeros prove that these entries are
    // written for the other modes too, not just left alone.
    VideoShaderConstants(mode, 128, c);
    EXPECT_EQ(c[24], 0.0f);
    EXPECT_EQ(c[25], 0.0f);
  }
}

TEST_F(VideoPlanesTest, WithoutLuminanceTexturesTheFrameIsGrey) {
  // Must be cleared before MakeImage, as the image is expected to be LumaOnly from its creation.
  FDrawer->Screen()->Renderer()->LuminanceSupported = 0;
  auto image = MakeImage(64, 32);
  ASSERT_TRUE(image->LumaOnly);
  // Such an image has no separate Y plane to lock; the producer writes 16-bit pixels into ypLuma
  // instead.
  EXPECT_EQ(image->LockPlane(imaging::ypY), nullptr);
  imaging::TRefBitmap* rows = image->LockPlane(imaging::ypLuma);
  ASSERT_NE(rows, nullptr);
  // Level 150 as a 5-6-5 grey.
  const uint16_t grey = uint16_t((150 / 4) * 32 + (150 / 8) * 2049);
  for (int y = 0; y < 32; ++y)
    for (int x = 0; x < 64; ++x) reinterpret_cast<uint16_t*>(rows->Row(y))[x] = grey;
  ASSERT_TRUE(image->UnlockPlane(imaging::ypLuma, rows));
  image->FrameReady();
  DrawFrame(image.get(), 0);
  const uint32_t p = At(30, 15);
  // The tolerance covers the loss to 5 bits: 150 / 8 = 18, and 18 of 31 scales back to about 148.
  // Red and blue carry the same 5-bit level, so they must match exactly.
  EXPECT_NEAR(int((p >> 16) & 0xFF), 150, 6);
  EXPECT_EQ((p >> 16) & 0xFF, (p >> 0) & 0xFF);
}

// A source writing a flat frame of level 40 + the frame index.
class FlatSource : public imaging::TFrameSource {
 public:
  // The counter belongs to the test and must outlive the source. Being atomic, it can be read
  // there whichever thread runs GetFrame.
  explicit FlatSource(std::atomic<int>& calls) : FCalls(calls) {
    Params.Width = 64;
    Params.Height = 32;
    // At 25 frames a second each frame lasts 40 ms, so a request for 400 ms means index 10,
    // written as luma 50.
    Params.FrameRate = 25;
    Params.FrameCount = 50;
  }
  bool GetFrame(int32_t index, imaging::TYUVImage* image) override {
    ++FCalls;
    imaging::TRefBitmap* planes[3] = {image->LockPlane(0), image->LockPlane(1), image->LockPlane(2)};
    // If one plane cannot be locked, the others are still unlocked, but FrameReady is not called
    // and the result is false.
    bool ok = planes[0] && planes[1] && planes[2];
    for (int p = 0; p < 3; ++p) {
      if (!planes[p]) continue;
      for (int y = 0; y < planes[p]->Height; ++y) std::memset(planes[p]->Row(y), p == 0 ? 40 + index : 128, size_t(planes[p]->Width));
      image->UnlockPlane(p, planes[p]);
    }
    if (ok) image->FrameReady();
    return ok;
  }
  bool GetFrame24(int32_t, imaging::TSysBitmap*) override { return false; }

 private:
  std::atomic<int>& FCalls;
};

TEST_F(VideoPlanesTest, ALostRendererMarksTheFrameLostAndItIsDecodedAgain) {
  std::atomic<int> calls{0};
  auto extractor = base::MakeRef<media::TZelVideoExtractor>(new FlatSource(calls), true);
  base::TRef<T3DYUV> images[2] = {MakeImage(64, 32), MakeImage(64, 32)};
  for (auto& image : images) extractor->AddImage(image.get());
  extractor->RequestTime(true, 400);  // frame 10
  // Read straight after RequestTime, so the decoding must be finished when that call returns.
  EXPECT_EQ(calls, 1);
  media::TPoolEntry entry;
  ASSERT_TRUE(extractor->TakeFrame(entry, 400, 0));
  DrawFrame(entry.Image, 0);
  EXPECT_PIXEL(At(10, 10), Bt601(50, 128, 128));
  extractor->ReturnImage(entry);
  TDevStore* store = FDevice->FindAttached<TDevStore>();
  ASSERT_NE(store, nullptr);
  d3dt::InjectDeviceLost(store->Device);
  // The result of this frame is ignored because it meets the lost device; the next one has to
  // succeed.
  Frame([](TDeviceDrawer*) {});
  ASSERT_TRUE(Frame([](TDeviceDrawer*) {}));
  // Both images lost their planes.
  EXPECT_TRUE(images[0]->ContentsLost || images[1]->ContentsLost);
  // The same time again: the frame decoded earlier must not be handed out once its planes are
  // lost, so the call count has to grow.
  extractor->RequestTime(true, 400);
  EXPECT_GE(calls, 2);
  ASSERT_TRUE(extractor->TakeFrame(entry, 400, 0));
  EXPECT_FALSE(entry.Image->ContentsLost);
  DrawFrame(entry.Image, 0);
  EXPECT_PIXEL(At(10, 10), Bt601(50, 128, 128));
  extractor->ReturnImage(entry);
  // Stopped while the images and the counter still exist, since they are locals of this test.
  extractor->Stop();
}

}  // namespace
}  // namespace zel::render::testing
