// Test slides drawn through the Direct3D drawer on SDL's offscreen driver and
// read back with CaptureFrame: pictures at 1:1 and scaled across tile seams,
// sprite cells, mip levels, attached textures, the box fills and their
// antialiased edges, frames, the unsharp pass, the video shaders, device loss
// and a windowed resize.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "platform/d3d9/D3D9Test.h"
#include "render/DrawerFixture.h"
#include "render/UnsharpShaders.h"
#include "render/VideoShaders.h"

namespace zel::render::testing {
namespace {

namespace d3dt = platform::d3d9::test;

// The same value in all three channels: Gray(13) is 0xFF0D0D0D.
uint32_t Gray(int v) { return 0xFF000000u | uint32_t(v) << 16 | uint32_t(v) << 8 | uint32_t(v); }

// A smooth pattern that changes by up to 12 per pixel, so that a texel out
// of place at a tile seam shows.
uint32_t Wave(int x, int y) {
  // The sine term stays between 0.5 and 254.5, so the rounded value fits a byte without a clamp.
  int r = int(std::lround(127.5 + 127 * std::sin(x / 10.0)));
  int g = int(std::lround(127.5 + 127 * std::cos(y / 9.0)));
  // Wraps at 256, so in larger pictures blue drops from 255 to 0 along diagonals.
  int b = (x + y) & 0xFF;
  return 0xFF000000u | uint32_t(r) << 16 | uint32_t(g) << 8 | uint32_t(b);
}

// With a zero pivot, (x, y) is the picture's top-left corner. The scale is the length of the two
// axes: 1 maps a texel to a pixel.
void DrawPicture(TDeviceDrawer* d, imaging::TImage* image, float x, float y, float scale,
                 const TImageDrawParams& params = DefaultImageDrawParams) {
  d->DrawImage(image, V3(x, y), {0, 0}, V3(scale, 0), V3(0, scale), params);
}

TEST_F(DrawerTest, ReadyEventMakesBuffersShadersAndTheOffscreenTarget) {
  EXPECT_EQ(FDrawer->Bounds(), base::Rect(0, 0, W, H));
  ASSERT_NE(FDrawer->MaskBufferContent(), nullptr);
  ASSERT_NE(FDrawer->MaskBufferShapes(), nullptr);
  EXPECT_EQ(FDrawer->MaskBufferContent()->Rect, base::Rect(0, 0, W, H));
  EXPECT_FALSE(FDrawer->MaskBufferContent()->WithAlpha);
  EXPECT_TRUE(FDrawer->MaskBufferShapes()->WithAlpha);
  // The shaders in their order: video, video field, unsharp.
  EXPECT_EQ(FDrawer->VideoShader(), 0);
  EXPECT_EQ(FDrawer->VideoFieldShader(), 1);
  EXPECT_EQ(FDrawer->UnsharpShader(), 2);
  ASSERT_NE(FDrawer->OffscreenTarget(), nullptr);
  // The window's 160 x 120 is rounded up to powers of two: 160 to 256 and 120 to 128. Code that
  // samples this target has to divide by the texture's size, not the window's.
  EXPECT_EQ(FDrawer->OffscreenTarget()->TextureWidth, 256);
  EXPECT_EQ(FDrawer->OffscreenTarget()->TextureHeight, 128);
  EXPECT_EQ(FDrawer->OffscreenTarget()->Kind, app::tk32Target);
  EXPECT_EQ(FDrawer->GetQualityLevel(), 2);
  EXPECT_EQ(FDrawer->MaskBufferContent()->Target->TextureWidth, 256);
}

TEST_F(DrawerTest, APictureAtOneToOneEqualsItsPixels) {
  auto picture = MakePicture(70, 50, Wave);
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), 10, 20, 1); }));
  for (int y = 0; y < 50; ++y)
    for (int x = 0; x < 70; ++x) ASSERT_PIXEL_NEAR(At(10 + x, 20 + y), Wave(x, y)) << x << "," << y;
  // The picture covers x 10 to 79 and y 20 to 69. These two pixels lie just left of its first
  // column and just right of its last one, and have to keep the clear colour.
  EXPECT_PIXEL(At(9, 20), 0xFF000000u);
  EXPECT_PIXEL(At(80, 69), 0xFF000000u);
}

// A bilinear sample of the pattern at texel coordinates (u, v), the centre
// of texel k at k + 0.5, clamped at the picture's edges.
uint32_t Bilinear(int w, int h, double u, double v) {
  // Taking off half a texel turns centre coordinates into indices: u = 0.5 gives 0 and no
  // blending, u = 1.0 gives 0.5, an even mix of texels 0 and 1.
  double fx = u - 0.5, fy = v - 0.5;
  // floor rather than a cast, which would round towards zero: u = 0.25 gives fx = -0.25, so x0 =
  // -1 and ax = 0.75. The clamp below then reads texel 0 for both neighbours.
  int x0 = int(std::floor(fx)), y0 = int(std::floor(fy));
  double ax = fx - x0, ay = fy - y0;
  auto px = [&](int x, int y) { return Wave(std::clamp(x, 0, w - 1), std::clamp(y, 0, h - 1)); };
  uint32_t out = 0xFF000000u;
  // Blends blue, green and red separately at shifts 0, 8 and 16; alpha is set from the start.
  for (int s = 0; s < 24; s += 8) {
    auto c = [&](int x, int y) { return double((px(x, y) >> s) & 0xFF); };
    // First along x in the two rows, then along y between them. With ax = 0.25 a row gives three
    // quarters of its left texel and one quarter of its right one.
    double top = c(x0, y0) * (1 - ax) + c(x0 + 1, y0) * ax, bottom = c(x0, y0 + 1) * (1 - ax) + c(x0 + 1, y0 + 1) * ax;
    out |= uint32_t(std::lround(top * (1 - ay) + bottom * ay)) << s;
  }
  return out;
}

TEST_F(DrawerTest, AScaledPictureShowsNoSeamAtTheTileEdges) {
  // 600 x 400 takes tiles whose seams lie at view pixels 253/254 in both
  // directions; at 1.37x they land 48 pixels into the window.
  auto picture = MakePicture(600, 400, Wave);
  const double k = 1.37, ox = -300, oy = -300;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), float(ox), float(oy), float(k)); }));
  int worst = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      // Maps the centre of each window pixel back into the picture: x = 0 gives (0.5 + 300) /
      // 1.37, about 219.3, and x = 159 about 335.4. The window thus lies wholly inside the
      // picture, across the seams.
      uint32_t e = Bilinear(600, 400, (x + 0.5 - ox) / k, (y + 0.5 - oy) / k), a = At(x, y);
      for (int s = 0; s < 24; s += 8) worst = std::max(worst, std::abs(int((a >> s) & 0xFF) - int((e >> s) & 0xFF)));
    }
  // The largest difference in any channel of any pixel; 3 of 255 leaves room for the rounding of
  // the filter.
  EXPECT_LE(worst, 3);
}

TEST_F(DrawerTest, OneCellOfASpriteSheetShowsNoneOfItsNeighbours) {
  // Cells: red, green / blue, white.
  auto sheet = MakePicture(64, 64, [](int x, int y) -> uint32_t {
    if (y < 32) return x < 32 ? 0xFFFF0000 : 0xFF00FF00;
    return x < 32 ? 0xFF0000FF : 0xFFFFFFFF;
  });
  TImageDrawParams p = DefaultImageDrawParams;
  p.Columns = 2;
  p.Rows = 2;
  // The top-right, green cell. Its left neighbour is red, the one below it white and the one
  // diagonally below blue, so a sample from any of them would add red or blue.
  p.SourceRect = base::Rect(32, 0, 64, 32);
  FDrawer->AdjustRect(p.SourceRect, 1, 0);
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) {
    // The pivot is read from the rectangle after AdjustRect, which may have changed it, so that
    // the cell's corner lands on (10, 10).
    d->DrawImage(sheet.get(), V3(10, 10), {float(p.SourceRect.Left), float(p.SourceRect.Top)}, V3(2.5f, 0),
                 V3(0, 2.5f), p);
  }));
  int green = 0;
  for (int y = 0; y < H; ++y)
    for (int x = 0; x < W; ++x) {
      uint32_t c = At(x, y);
      // Checked over the whole window: cell and background both have no red or blue, so any trace
      // comes from a neighbouring cell.
      ASSERT_LE(Channel(x, y, 16), 3) << x << "," << y;
      ASSERT_LE(Channel(x, y, 0), 3) << x << "," << y;
      // Counts only pixels at full green; the rim, which fades into black, is left out.
      green += (c & 0xFF00) == 0xFF00;
    }
  // The cell's inside, 80 x 80 pixels less its fading rim.
  EXPECT_GE(green, 76 * 76);
  // (50, 50) is 40 pixels into the cell, 40 / 2.5 = 16 texels, which is its middle.
  EXPECT_PIXEL(At(50, 50), 0xFF00FF00u);
}

TEST_F(DrawerTest, MipLevelsScaleThePlacementAndTheSourceRectangle) {
  // Red on the left; a one-pixel checkerboard on the right, which only the
  // halved level shows as grey.
  auto picture = MakePicture(64, 32, [](int x, int y) -> uint32_t {
    if (x < 16) return 0xFFFF0000;
    return (x + y) % 2 ? 0xFFFFFFFF : 0xFF000000;
  });
  TImageDrawParams p = DefaultImageDrawParams;
  // Level 1 is drawn from a half-size picture, yet source rectangle, pivot and placement stay in
  // full-size units: the source from 32 to 64 still covers 32 pixels in the window.
  p.MipLevel = 1;
  p.SourceRect = base::Rect(32, 0, 64, 32);
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawImage(picture.get(), V3(40, 30), {32, 0}, kX, kY, p); }));
  // The right half, 32 x 32 at (40, 30), grey.
  for (auto [x, y] : {std::pair{41, 31}, {55, 45}, {70, 60}}) EXPECT_NEAR(Channel(x, y, 8), 128, 8) << x << "," << y;
  // Equal red and blue mean a true grey; red from the left part of the picture would tip the
  // balance.
  EXPECT_EQ(Channel(55, 45, 16), Channel(55, 45, 0));
  // The result covers x 40 to 71 and y 30 to 61. These points lie to the left, to the right and
  // below, so a placement scaled by the wrong factor would reach one of them or miss the samples
  // above.
  EXPECT_PIXEL(At(38, 40), 0xFF000000u);
  EXPECT_PIXEL(At(73, 40), 0xFF000000u);
  EXPECT_PIXEL(At(50, 63), 0xFF000000u);
}

// A texture another part attached to the image stands in for its picture.
class TGreenTexture : public TCustomTexture {
 public:
  using TCustomTexture::TCustomTexture;
  // The colour differs from the red picture it is attached to, so the frame shows which of the two
  // was drawn.
  void FillLevel0(imaging::TSysBitmap* level0) override {
    level0->FillRect(base::Rect(0, 0, level0->Width, level0->Height), 0xFF00FF00);
  }
};

TEST_F(DrawerTest, AnAttachedTextureIsDrawnInsteadOfThePicture) {
  auto picture = MakePicture(32, 32, [](int, int) { return 0xFFFF0000u; });
  auto* texture = new TGreenTexture(FDrawer->Screen());
  texture->SetSize(32, 32);
  picture->Tags().Add(texture);
  TImageDrawParams p = DefaultImageDrawParams;
  // Half opacity shows that the image parameters also apply to an attached texture: 255 green over
  // black gives 127, or 0x7F.
  p.Opacity = 50;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), 0, 0, 1, p); }));
  EXPECT_PIXEL(At(10, 10), 0xFF007F00u);
  EXPECT_PIXEL(At(40, 10), 0xFF000000u);
}

TEST_F(DrawerTest, EveryFillKindPutsItsColoursOnTheCorners) {
  // m is the halfway mix of the two colours: red falls from 255 to 127 while blue rises from 0 to
  // 127.
  const uint32_t c1 = 0xFFFF0000, c2 = 0xFF0000FF, m = 0xFF7F007F;
  // Corner order O (top-left), A (top-right), C (bottom-right), B (bottom-left).
  const uint32_t expected[9][4] = {{c1, m, c2, m},   {m, c1, m, c2},   {c2, m, c1, m},
                                   {m, c2, m, c1},   {c2, c2, c1, c1}, {c1, c1, c2, c2},
                                   {c1, c2, c2, c1}, {c2, c1, c1, c2}, {c1, c1, c1, c1}};
  // Kinds 0 to 3 run along a diagonal, with a full colour on two opposite corners and the mix on
  // the other two. Kinds 4 and 5 run vertically, 6 and 7 horizontally, and 8 uses Color1 alone.
  for (uint8_t kind = 0; kind <= 8; ++kind) {
    TBoxDrawParams box = DefaultBoxDrawParams;
    box.FillKind = kind;
    box.Color1 = c1;
    box.Color2 = c2;
    box.Width = 150;
    box.Height = 110;
    ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawBox(V3(5, 5), {0, 0}, kX, kY, box); }));
    // The outermost pixels of the box: 5 + 150 - 1 = 154 and 5 + 110 - 1 = 114.
    const int corners[4][2] = {{5, 5}, {154, 5}, {154, 114}, {5, 114}};
    for (int i = 0; i < 4; ++i) {
      uint32_t a = At(corners[i][0], corners[i][1]);
      // The tolerance is needed because a pixel's centre lies half a pixel inside the corner,
      // where the gradient has already moved a little. The cast prints the kind as a number
      // instead of a character.
      EXPECT_TRUE(Near(a, expected[kind][i], 4)) << "kind " << int(kind) << " corner " << i << ": " << Hex(a);
    }
  }
  // Opacity fades the alpha; 0 draws nothing.
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.Color1 = 0xFFFFFFFF;
  box.Width = box.Height = 20;
  box.Opacity = 50;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) {
    d->DrawBox(V3(10, 10), {0, 0}, kX, kY, box);
    // The lambda holds the box by reference, so the change affects the second draw only.
    box.Opacity = 0;
    d->DrawBox(V3(50, 10), {0, 0}, kX, kY, box);
  }));
  // Half of 255 over black, with the fraction dropped.
  EXPECT_PIXEL(At(15, 15), Gray(127));
  EXPECT_PIXEL(At(55, 15), 0xFF000000u);
}

TEST_F(DrawerTest, ABoxAntialiasedOnItsLeftEdgeFadesThereOnly) {
  TBoxDrawParams box = DefaultBoxDrawParams;
  box.Color1 = 0xFFFFFFFF;
  box.Width = 60;
  box.Height = 40;
  // Index 0 is the left edge, as the fade at x = 39 shows.
  box.EdgeAntialiasing[0] = 1;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { d->DrawBox(V3(40, 30), {0, 0}, kX, kY, box); }));
  // The outer pixel of the fade is half-way; the other edges are hard.
  EXPECT_PIXEL(At(38, 50), 0xFF000000u);
  // The box covers x 40 to 99 and the fade adds one pixel outside it. That pixel is half covered,
  // hence 128, while the first pixel inside stays fully white.
  EXPECT_NEAR(Channel(39, 50, 8), 128, 3);
  EXPECT_PIXEL(At(40, 50), 0xFFFFFFFFu);
  EXPECT_PIXEL(At(60, 29), 0xFF000000u);
  EXPECT_PIXEL(At(60, 30), 0xFFFFFFFFu);
  // On the other three sides white ends at 99, 30 and 69, and the next pixel out is already black.
  EXPECT_PIXEL(At(99, 50), 0xFFFFFFFFu);
  EXPECT_PIXEL(At(100, 50), 0xFF000000u);
  EXPECT_PIXEL(At(60, 69), 0xFFFFFFFFu);
  EXPECT_PIXEL(At(60, 70), 0xFF000000u);

  // A picture with antialiased edges fades on all four.
  auto white = MakePicture(40, 40, [](int, int) { return 0xFFFFFFFFu; });
  // For a picture one value switches on all four edges, unlike the box with its entry per edge.
  // The picture covers 20 to 59, so the fade falls on 19 and 60.
  TImageDrawParams p = DefaultImageDrawParams;
  p.EdgeAntialiasing = 1;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { DrawPicture(d, white.get(), 20, 20, 1, p); }));
  EXPECT_NEAR(Channel(19, 40, 8), 128, 3);
  EXPECT_NEAR(Channel(60, 40, 8), 128, 3);
  EXPECT_NEAR(Channel(40, 19, 8), 128, 3);
  EXPECT_NEAR(Channel(40, 60, 8), 128, 3);
  EXPECT_PIXEL(At(20, 40), 0xFFFFFFFFu);
  EXPECT_PIXEL(At(59, 59), 0xFFFFFFFFu);
}

TEST_F(DrawerTest, FramesAndRectangles) {
  base::TMatrix3 placement;
  placement.Origin = V3(20, 20);
  placement.Axis1 = kX;
  placement.Axis2 = kY;
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) {
    // The 60 x 40 are outer measures with the border inside them: the side strips cover x 20 to 24
    // and 75 to 79, the top and bottom ones y 20 to 23 and 56 to 59.
    d->DrawFrame(placement, {0, 0}, 5, 4, 60, 40, 0xFFFF0000, 100, false);
    // The pivot is subtracted, so -70 moves this frame right to x = 20 + 70 = 90, clear of the
    // first one.
    d->DrawFrame(placement, {-70, 0}, 0, 4, 60, 40, 0xFFFFFFFF, 100, false);
    // Takes two opposite corners, not a corner and a size.
    d->DrawRectangle({100, 80}, {120, 100}, 0xFF00FF00);
  }));
  EXPECT_PIXEL(At(22, 40), 0xFFFF0000u);   // left strip
  EXPECT_PIXEL(At(77, 40), 0xFFFF0000u);   // right strip
  EXPECT_PIXEL(At(50, 21), 0xFFFF0000u);   // top strip
  EXPECT_PIXEL(At(50, 58), 0xFFFF0000u);   // bottom strip
  EXPECT_PIXEL(At(50, 40), 0xFF000000u);   // inside the ring
  EXPECT_PIXEL(At(25, 40), 0xFF000000u);
  EXPECT_PIXEL(At(80, 40), 0xFF000000u);
  EXPECT_PIXEL(At(95, 40), 0xFF000000u);   // a zero border draws nothing
  EXPECT_PIXEL(At(110, 90), 0xFF00FF00u);
  EXPECT_PIXEL(At(121, 90), 0xFF000000u);
}

TEST_F(DrawerTest, UnsharpPassSharpensAnEdgeAndKeepsAPictureAtFullThreshold) {
  auto edge = MakePicture(W, H, [](int x, int) { return Gray(x < 80 ? 50 : 200); });
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) {
    // From here to EndUnsharp the drawing goes to the offscreen target; EndUnsharp brings it to
    // the window through the shader.
    d->BeginUnsharp();
    EXPECT_TRUE(FDrawer->UnsharpActive());
    DrawPicture(d, edge.get(), 0, 0, 1);
    d->EndUnsharp(0, 100);
  }));
  EXPECT_FALSE(FDrawer->UnsharpActive());
  // The step from 50 to 200 is 150, and each side overshoots by a quarter of it, 37.5: 50 - 37.5 =
  // 12.5 is read as 13 and 200 + 37.5 = 237.5 as 238.
  EXPECT_PIXEL(At(79, 60), Gray(13));
  EXPECT_PIXEL(At(80, 60), Gray(238));
  // Ten pixels from the edge the neighbourhood is flat, so the values stay as drawn.
  EXPECT_PIXEL(At(70, 60), Gray(50));
  EXPECT_PIXEL(At(90, 60), Gray(200));

  // Threshold 1.0 (the shader's constant itself) leaves every pixel as it is.
  auto wave = MakePicture(W, H, Wave);
  // Does the closing pass by hand instead of calling EndUnsharp, so that the constants can be
  // given to the shader directly.
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) {
    d->BeginUnsharp();
    DrawPicture(d, wave.get(), 0, 0, 1);
    T3DScreen* screen = FDrawer->Screen();
    TRenderTargetTexture* target = FDrawer->OffscreenTarget();
    // Back to the normal target first: a texture cannot be sampled reliably while it is also being
    // drawn to.
    screen->SetRenderTarget(nullptr);
    ASSERT_TRUE(screen->Renderer()->SetPixelShader(FDrawer->UnsharpShader()));
    // Three registers of four floats. The first holds the size of one texel, 1/256 by 1/128 here,
    // taken from the texture because the picture fills only 160 x 120 of it.
    const float c[12] = {1.0f / target->TextureWidth, 1.0f / target->TextureHeight, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0};
    screen->Renderer()->SetPixelShaderConstants(0, c, 3);
    screen->DrawTexture(target, V3(0, 0), {0, 0}, kX, kY, base::Rect(0, 0, W, H));
    // Without this the shader would stay set for whatever is drawn next.
    screen->Renderer()->ResetPixelShader();
  }));
  for (int y = 1; y < H - 1; ++y)
    for (int x = 1; x < W - 1; ++x) ASSERT_PIXEL_NEAR(At(x, y), Wave(x, y)) << x << "," << y;
}

TEST_F(DrawerTest, BatchesBeyondTheLimitAndTexturesWithoutDeviceTextures) {
  auto white = base::MakeOwned<TGreenTexture>(FDrawer->Screen());
  white->SetSize(32, 32);
  auto empty = base::MakeOwned<TGreenTexture>(FDrawer->Screen());  // no size: never a device texture
  ASSERT_TRUE(Frame([&](TDeviceDrawer*) {
    // Fills the vertex buffer directly, to control how many triangles go into one batch.
    TVertexBuffer* vb = FDrawer->Screen()->VertexBuffer();
    TCustomTexture* one[1] = {white.get()};
    // 40 triangles over one texture, beyond the 32 of a scene's batch.
    vb->Lock(one);
    // All coordinates are zero; since the texture is one solid green, it doesn't matter which
    // texel is read.
    TStageCoords c[3] = {};
    for (int i = 0; i < 40; ++i) {
      // Each triangle is 4 pixels wide, so number 39 starts at x = 156 and ends at the window's
      // right edge, 160.
      float x = float(4 * i);
      vb->AddTriangle({V3(x, 0), V3(x + 4, 0), V3(x, 4)}, c, {0xFFFFFFFFu, 0xFFFFFFFFu, 0xFFFFFFFFu}, 1);
    }
    vb->Unlock();
    // A batch whose texture has none is dropped, not drawn in vertex colour.
    FDrawer->Screen()->DrawTexture(empty.get(), V3(0, 50), {0, 0}, kX, kY, base::Rect(0, 0, 32, 32));
  }));
  EXPECT_PIXEL(At(1, 1), 0xFF00FF00u);
  // Lies in the last triangle, past the batch limit; green here shows that the triangles after the
  // 32nd were drawn as well.
  EXPECT_PIXEL(At(157, 1), 0xFF00FF00u);
  // Inside the 32 x 32 area at (0, 50) where the texture without a size would have appeared.
  EXPECT_PIXEL(At(10, 60), 0xFF000000u);
}

// A plane of 8-bit luminance.
class TPlane : public TCustomTexture {
 public:
  // The function is only stored here and runs when the level is filled, so whatever it captures
  // must live until then.
  TPlane(T3DScreen* screen, int32_t size, std::function<uint8_t(int, int)> f) : TCustomTexture(screen), F(std::move(f)) {
    SetKind(app::tkLuminance);
    SetSize(size, size);
  }
  // One byte per texel, so the row is indexed by x itself.
  void FillLevel0(imaging::TSysBitmap* level0) override {
    for (int y = 0; y < level0->Height; ++y)
      for (int x = 0; x < level0->Width; ++x) level0->Row(y)[x] = F(x, y);
  }
  std::function<uint8_t(int, int)> F;
};

// Adds drawing through the video shaders to the drawer fixture: three planes for Y, U and V, of
// which only Y varies from texel to texel.
class VideoShaderTest : public DrawerTest {
 protected:
  // The planes drawn 1:1 at (0, 0) through a video shader with the drawer's constants.
  void DrawPlanes(int32_t shader, uint8_t u, uint8_t v, std::function<uint8_t(int, int)> y, float fieldLine,
                  float rowOffset) {
    T3DScreen* screen = FDrawer->Screen();
    auto Y = base::MakeOwned<TPlane>(screen, 32, std::move(y));
    auto U = base::MakeOwned<TPlane>(screen, 32, [u](int, int) { return u; });
    auto V = base::MakeOwned<TPlane>(screen, 32, [v](int, int) { return v; });
    // The planes are locals of the function around the lambda, so they outlive the frame that
    // draws them.
    ASSERT_TRUE(Frame([&](TDeviceDrawer*) {
      app::T3DRenderer* r = screen->Renderer();
      // A failed ASSERT inside the lambda leaves only the lambda; Frame still finishes and reads
      // back.
      ASSERT_TRUE(r->SetPixelShader(shader));
      uint32_t scy = 0x3F950A85;
      // Seven registers of four floats. 32 and 1/32 match the size of the planes; fieldLine and
      // rowOffset start the last register.
      float c[28] = {1.596f, 0, 0, 0, 0.813f, 0, 0, 0, 0.391f, 0, 0, 0, 2.018f, 0, 0, 0, 0, 0, 0, 0,
                     32, 1.0f / 32, 0, 0, fieldLine, rowOffset, 0, 0};
      // Copies the bit pattern unchanged into the first float of the fifth register; an assignment
      // would convert the integer to its numeric value instead.
      std::memcpy(&c[16], &scy, 4);
      ASSERT_TRUE(r->SetPixelShaderConstants(0, c, 7));
      TCustomTexture* planes[3] = {Y.get(), U.get(), V.get()};
      const TRect rects[3] = {base::Rect(0, 0, 32, 32), base::Rect(0, 0, 32, 32), base::Rect(0, 0, 32, 32)};
      const uint32_t white = 0xFFFFFFFF;
      // All three planes share one placement, and each has its own source rectangle. They are the
      // same size here, so the rectangles are equal.
      screen->DrawMesh(planes, 3, V3(0, 0), {0, 0}, kX, kY, rects, {white, white, white, white});
      r->ResetPixelShader();
    }));
  }
  // The grey expected for a luma value with neutral chroma: 16 gives 0, 50 gives 40 and 200 gives
  // 214. 255 would go past 1 and is clamped to white.
  static int Luma(int y) { return int(std::lround(std::clamp((y / 255.0 - 0.0625) * 1.1643835, 0.0, 1.0) * 255)); }
};

TEST_F(VideoShaderTest, StudioBlackAndWhite) {
  // The lengths are checked before anything is drawn, so a truncated or exchanged shader fails
  // here rather than as a wrong colour.
  ASSERT_EQ(VideoShaderCode().size(), 628u);
  ASSERT_EQ(VideoFieldShaderCode().size(), 988u);
  ASSERT_EQ(UnsharpShaderCode().size(), 1024u);
  // 128 in both chroma planes is neutral, so only the luma decides the result.
  DrawPlanes(FDrawer->VideoShader(), 128, 128, [](int, int) { return uint8_t(16); }, 0, 0);
  EXPECT_PIXEL(At(10, 10), 0xFF000000u);
  DrawPlanes(FDrawer->VideoShader(), 128, 128, [](int, int) { return uint8_t(255); }, 0, 0);
  EXPECT_PIXEL(At(10, 10), 0xFFFFFFFFu);
  // Outside the planes, which end at x = 31.
  EXPECT_PIXEL(At(40, 10), 0xFF000000u);
  // Chroma: a strong V makes red.
  DrawPlanes(FDrawer->VideoShader(), 128, 240, [](int, int) { return uint8_t(128); }, 0, 0);
  // Luma 128 alone gives about 130 in every channel, so more than 200 in red has to come from V.
  EXPECT_GT(Channel(10, 10, 16), 200);
}

TEST_F(VideoShaderTest, TheFieldShaderKeepsOneField) {
  // Even lines are 200 and odd ones 50, so a row taken from the wrong field, or a blend of the
  // two, shows at once.
  auto lines = [](int, int y) { return uint8_t(y % 2 == 0 ? 200 : 50); };
  DrawPlanes(FDrawer->VideoFieldShader(), 128, 128, lines, 0, 0);
  // Every row has the even lines' value, so the odd rows are filled from the kept field and not
  // left dark.
  for (int y = 0; y < 30; ++y) EXPECT_PIXEL(At(10, y), Gray(Luma(200))) << y;
  DrawPlanes(FDrawer->VideoFieldShader(), 128, 128, lines, 1, -1);
  for (int y = 1; y < 31; ++y) EXPECT_PIXEL(At(10, y), Gray(Luma(50))) << y;
}

TEST_F(DrawerTest, AfterADeviceLossTheNextFrameIsReadyOnceAndTheSame) {
  auto picture = MakePicture(100, 80, Wave);
  auto slide = [&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), 20, 10, 1); };
  ASSERT_TRUE(Frame(slide));
  // The picture covers x 20 to 119 and y 10 to 89, so the third sample is its last pixel.
  uint32_t before[3] = {At(30, 20), At(70, 50), At(119, 89)};
  // Taken after the first good frame, so that the ready event from the set-up is not counted as
  // part of the recovery.
  const int ready = FReady;
  TDevStore* store = FDevice->FindAttached<TDevStore>();
  ASSERT_NE(store, nullptr);
  d3dt::InjectDeviceLost(store->Device);
  // The frame that finds the loss draws nothing; the next one is ready again.
  Frame(slide);
  EXPECT_GE(FLost, 1);
  ASSERT_TRUE(Frame(slide));
  EXPECT_TRUE(FDrawer->Ready);
  // Exactly one more ready event, however many loss events there were.
  EXPECT_EQ(FReady, ready + 1);
  EXPECT_PIXEL(At(30, 20), before[0]);
  EXPECT_PIXEL(At(70, 50), before[1]);
  EXPECT_PIXEL(At(119, 89), before[2]);
  // A further frame must not raise the event again, which would mean that everything is rebuilt on
  // each frame.
  ASSERT_TRUE(Frame(slide));
  EXPECT_EQ(FReady, ready + 1);
}

TEST_F(DrawerTest, AWindowedResizeKeepsTheTilesTextures) {
  auto picture = MakePicture(100, 80, Wave);
  auto slide = [&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), 0, 0, 1); };
  ASSERT_TRUE(Frame(slide));
  TTextureManager6* manager = FDrawer->TextureManager();
  ASSERT_NE(manager, nullptr);
  ASSERT_FALSE(manager->AllTiles.empty());
  // Remembers the texture objects themselves: the same pointers after the resize mean that the
  // tiles were not given new ones.
  std::vector<app::T3DTexture*> textures;
  for (TTextureTile* t : manager->AllTiles) textures.push_back(t->Texture.get());
  const int lost = FLost, ready = FReady;
  // Shrinks the bounds to 140 x 110 while the window and the drawer stay the same.
  FDevice->SetBounds(platform::RECT{0, 0, W - 20, H - 10}, platform::POINT{0, 0}, 0);
  ASSERT_TRUE(Frame(slide));
  // The resize counts as one loss and one recovery, as with a lost device, yet the tiles' textures
  // have to survive it.
  EXPECT_EQ(FLost, lost + 1);
  EXPECT_EQ(FReady, ready + 1);
  EXPECT_EQ(FDrawer->Bounds(), base::Rect(0, 0, W - 20, H - 10));
  for (size_t i = 0; i < textures.size(); ++i) {
    EXPECT_NE(textures[i], nullptr);
    // Compares by index, so this also relies on AllTiles keeping its order.
    EXPECT_EQ(manager->AllTiles[i]->Texture.get(), textures[i]);
  }
  EXPECT_PIXEL(At(50, 40), Wave(50, 40));
}

TEST_F(DrawerTest, PreparedTilesReachTheRendererAtSceneStarts) {
  auto picture = MakePicture(600, 300, Wave);
  // A setting shared beyond this test: switched off for the one PrepareImage call and set back
  // right after it, before any assertion could leave the test.
  TilePreLoadSleep = false;
  FDrawer->PrepareImage(picture.get(), DefaultImageDrawParams);
  TilePreLoadSleep = true;
  // Prepared off the scene: queued for the next scene starts.
  EXPECT_GT(FDrawer->Screen()->PreLoadQueueSize(), 0u);
  // Each empty frame starts a scene, which may take part of the queue. The limit of 50 makes a
  // queue that doesn't drain fail the next check instead of looping forever.
  for (int i = 0; i < 50 && FDrawer->Screen()->PreLoadQueueSize() > 0; ++i) ASSERT_TRUE(Frame([](TDeviceDrawer*) {}));
  EXPECT_EQ(FDrawer->Screen()->PreLoadQueueSize(), 0u);
  ASSERT_TRUE(Frame([&](TDeviceDrawer* d) { DrawPicture(d, picture.get(), 0, 0, 1); }));
  // An empty queue alone doesn't show that the tiles arrived intact, so a pixel of the drawn
  // picture is compared as well.
  EXPECT_PIXEL(At(100, 100), Wave(100, 100));
}

}  // namespace
}  // namespace zel::render::testing
