// Drawing through the renderer: textured, blended triangles in each texture
// kind and blend mode into the back buffer and into render targets, read
// back; pixel centres, orientation, viewports, clears, copies, culling,
// transforms, vertex lists and pixel shaders.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "base/qzExceptions.h"
#include "imaging/kxPixelFormat.h"
#include "platform/d3d9/PixelShaderRegistry.h"
#include "render/RenderFixture.h"

namespace zel::render::testing {
namespace {

// Channels run from 0 to 255 but are kept as doubles, so that modulation and blending round once,
// in Pack, and not at each step.
struct TColor {
  double a, r, g, b;
};
TColor Unpack(uint32_t c) { return {double(c >> 24), double((c >> 16) & 0xFF), double((c >> 8) & 0xFF), double(c & 0xFF)}; }
// Rounds to nearest and clamps, so 16 * 255 / 31 = 131.6 becomes 132.
uint32_t Pack(const TColor& c) {
  auto ch = [](double v) { return uint32_t(std::lround(std::clamp(v, 0.0, 255.0))); };
  return ch(c.a) << 24 | ch(c.r) << 16 | ch(c.g) << 8 | ch(c.b);
}

// What Direct3D's stage and blend give for one pixel.
uint32_t Expected(uint32_t texel, bool textured, bool textureHasAlpha, uint32_t vertex, uint32_t flags, uint32_t dest,
                  bool max, bool destHasAlpha) {
  // Worked example for an alpha target: texel 8040C0E0 with vertex C0FF8040 and both vertex flags
  // gives about (96.4, 64, 96.4, 56.2). Its weight is 96.4 / 255 = 0.378, so over 60203040 red
  // becomes 64 * 0.378 + 32 * 0.622 = 44, and the whole pixel 602C423D.
  TColor t = Unpack(texel), v = Unpack(vertex), d = Unpack(dest), s;
  if (!textureHasAlpha) t.a = 255;
  if (!textured) {
    s = v;
  } else {
    s = t;
    if (flags & app::dfVertexColor) s = {s.a, t.r * v.r / 255, t.g * v.g / 255, t.b * v.b / 255};
    // Without alpha in the texture the vertex alpha is taken as it is; with it, the two are
    // multiplied.
    if (flags & app::dfVertexAlpha) s.a = textureHasAlpha ? t.a * v.a / 255 : v.a;
  }
  TColor o;
  if (max) {
    // The maximum is taken channel by channel, with no weighting by the source alpha.
    o = {std::max(s.a, d.a), std::max(s.r, d.r), std::max(s.g, d.g), std::max(s.b, d.b)};
  } else {
    double k = s.a / 255;
    // Alpha goes through the same weights as the colours, so a translucent source over a
    // translucent target does not simply add up.
    o = {s.a * k + d.a * (1 - k), s.r * k + d.r * (1 - k), s.g * k + d.g * (1 - k), s.b * k + d.b * (1 - k)};
  }
  // A target without alpha reads back as opaque, whatever was blended.
  if (!destHasAlpha) o.a = 255;
  return Pack(o);
}

class DrawTest : public RendererTest {
 protected:
  // A fatal gtest failure leaves only the function it happens in, so the base class's result has
  // to be checked before a renderer is made.
  void SetUp() override {
    RendererTest::SetUp();
    if (HasFatalFailure()) return;
    MakeRenderer();
  }
  // Starts a test's scene from a known state. Identity transforms let DrawQuad's corners land
  // where asked, and double-sided drawing takes winding out of the picture. Tests that need other
  // settings make them after this call.
  void Begin() {
    ASSERT_TRUE(FRenderer->BeginScene());
    Identity();
    ASSERT_TRUE(FRenderer->SetDoubleSided(true));
  }
  void End() { ASSERT_TRUE(FRenderer->EndScene()); }
  // The rectangle is larger than the targets used here and is cut to what is there, so one call
  // serves all of them. A viewport limits it too.
  bool ClearAll(uint32_t color) {
    TRect r = base::Rect(-1, -1, 4096, 4096);
    return FRenderer->Clear({&r, 1}, app::cfTarget, 1.0f, color, 1);
  }
};

TEST_F(DrawTest, EveryTextureKindAndBlendModeIntoEveryTarget) {
  const uint32_t vertex = 0xC0FF8040;
  // The source textures, 2 x 2 of one colour each.
  const uint32_t argb = 0x8040C0E0;
  const uint8_t luma = 0x90;
  // Full red and half blue in 5, 6 and 5 bits. Blue expands to 16 * 255 / 31, the value given for
  // this source below.
  const uint16_t rgb565 = 0xF810;  // 31, 0, 16
  uint32_t a4[4] = {argb, argb, argb, argb};
  uint8_t l4[4] = {luma, luma, luma, luma};
  uint16_t s4[4] = {rgb565, rgb565, rgb565, rgb565};
  struct TSource {
    const char* name;
    base::TOwned<app::T3DTexture> texture;
    uint32_t texel;
    bool alpha;
  };
  std::vector<TSource> sources;
  // The alpha flag says how Expected treats the texel's alpha. For the opaque sources it makes no
  // difference: 255 * v / 255 is the vertex alpha, just as without alpha.
  sources.push_back({"A8R8G8B8", MakeTexture(app::tk32Alpha, 2, 2, a4), argb, true});
  ASSERT_TRUE(FRenderer->LuminanceSupported);
  sources.push_back({"L8", MakeTexture(app::tkLuminance, 2, 2, l4), 0xFF909090, true});
  sources.push_back({"R5G6B5", MakeTexture(app::tk16, 2, 2, s4), Pack({255, 255, 0, 16 * 255.0 / 31}), true});
  // Render targets drawn into first, then sampled: X8R8G8B8 reads alpha 1.
  const uint32_t drawn = 0x80C04020;
  for (uint8_t kind : {app::tk32Target, app::tk32AlphaTarget}) {
    auto t = FRenderer->CreateTexture(kind, 2, 2, false);
    ASSERT_NE(t, nullptr);
    ASSERT_TRUE(FRenderer->SetRenderTarget(t->GetSurfaceLevel(0)));
    ASSERT_TRUE(ClearAll(drawn));
    sources.push_back({kind == app::tk32Target ? "X8R8G8B8 target" : "A8R8G8B8 target", std::move(t), drawn,
                       kind == app::tk32AlphaTarget});
  }
  // Back to the back buffer, so that none of the textures about to be sampled is still the render
  // target.
  ASSERT_TRUE(FRenderer->SetRenderTarget(nullptr));

  auto targetA = FRenderer->CreateTexture(app::tk32AlphaTarget, W, H, false);
  auto targetX = FRenderer->CreateTexture(app::tk32Target, W, H, false);
  ASSERT_NE(targetA, nullptr);
  ASSERT_NE(targetX, nullptr);
  struct TTarget {
    const char* name;
    app::T3DSurface* surface;
    bool alpha;
  } targets[] = {{"back buffer", nullptr, false},
                 {"A8R8G8B8 target", targetA->GetSurfaceLevel(0), true},
                 {"X8R8G8B8 target", targetX->GetSurfaceLevel(0), false}};
  const uint32_t flagSets[] = {app::dfTextures, app::dfTextures | app::dfVertexAlpha,
                               app::dfTextures | app::dfVertexColor | app::dfVertexAlpha};
  for (const auto& target : targets) {
    SCOPED_TRACE(target.name);
    // The alpha target gets a translucent background so that blending into its alpha shows. The
    // others read back as opaque, so theirs starts at FF.
    const uint32_t background = target.alpha ? 0x60203040 : 0xFF203040;
    Begin();
    ASSERT_TRUE(FRenderer->SetRenderTarget(target.surface));
    ASSERT_TRUE(ClearAll(background));
    struct TCase {
      int source;  // -1: no texture
      uint32_t flags;
      bool max;
    };
    std::vector<TCase> cases;
    // Five sources with three flag sets plus one untextured quad make 16 cases, times two blend
    // modes 32.
    for (bool max : {false, true}) {
      for (int s = 0; s < int(sources.size()); ++s)
        for (uint32_t f : flagSets) cases.push_back({s, f, max});
      cases.push_back({-1, app::dfVertexColor | app::dfVertexAlpha, max});
    }
    // Each case has an 8 x 8 cell to itself, so the grid must have at least as many cells as there
    // are cases.
    ASSERT_LE(cases.size(), size_t((W / 8) * (H / 8)));
    for (size_t i = 0; i < cases.size(); ++i) {
      const TCase& c = cases[i];
      float x = float(i % (W / 8)) * 8, y = float(i / (W / 8)) * 8;
      ASSERT_TRUE(FRenderer->SetBlendOp(c.max ? app::boMax : app::boAdd));
      std::vector<app::T3DTexture*> tex;
      if (c.source >= 0) tex.push_back(sources[size_t(c.source)].texture.get());
      // Pixel centres lie at whole coordinates, so edges at x - 0.5 and x + 5.5 cover pixels x to
      // x + 5 and leave a gap of two before the next cell.
      ASSERT_TRUE(DrawQuad(x - 0.5f, y - 0.5f, x + 5.5f, y + 5.5f, vertex, W, H, tex, c.flags)) << i;
    }
    End();
    auto px = target.surface ? Read(target.surface) : ReadBackBuffer();
    ASSERT_EQ(px.size(), size_t(W * H));
    for (size_t i = 0; i < cases.size(); ++i) {
      const TCase& c = cases[i];
      int x = int(i % (W / 8)) * 8, y = int(i / (W / 8)) * 8;
      const TSource* s = c.source >= 0 ? &sources[size_t(c.source)] : nullptr;
      uint32_t want = Expected(s ? s->texel : 0, s != nullptr, s && s->alpha, vertex, c.flags, background, c.max,
                               target.alpha);
      SCOPED_TRACE(std::string(s ? s->name : "no texture") + " flags " + std::to_string(c.flags) +
                   (c.max ? " max" : " add"));
      // The sample lies well inside the quad and the textures have one colour throughout, so
      // neither edges nor filtering affect it.
      EXPECT_PIXEL(px[size_t((y + 2) * W + x + 2)], want);
      // Outside the quad the background stays.
      EXPECT_PIXEL(px[size_t((y + 7) * W + x + 7)], target.alpha ? background : (background | 0xFF000000));
    }
  }
}

// With no lights the colour is black, but the vertex alpha 0x80 still blends it: 255 * (1 - 128 /
// 255) = 127, which is 7F in each channel.
TEST_F(DrawTest, LightingWithoutLightsDrawsBlackWithTheVertexAlpha) {
  Begin();
  ASSERT_TRUE(ClearAll(0xFFFFFFFF));
  ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0x80FF0000, W, H, {}, app::dfVertexColor | app::dfVertexAlpha | app::dfLighting));
  End();
  EXPECT_PIXEL(ReadBackBuffer()[W + 1], 0xFF7F7F7F);
}

TEST_F(DrawTest, TexelOffsetPutsTexelsOnPixelsWithRowZeroOnTop) {
  float tx, ty;
  FRenderer->GetTexelOffset(tx, ty);
  // The half pixel between Direct3D 9's pixel centres and its texel centres; quads are moved up
  // and left by it.
  EXPECT_EQ(tx, 0.5f);
  EXPECT_EQ(ty, 0.5f);
  uint32_t texels[16];
  // Red rises and green falls by 16 with each texel, and blue follows the column, so all 16 differ
  // and a flipped, swapped or shifted row shows up.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000 | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | uint32_t(i % 4 * 60);
  auto texture = MakeTexture(app::tk32Alpha, 4, 4, texels);
  // Linear filtering: half a pixel off would mix neighbouring texels.
  texture->SetFilter(app::tfLinear);
  texture->SetAddressMode(app::amClamp, app::amClamp);
  auto target = FRenderer->CreateTexture(app::tk32AlphaTarget, 16, 8, false);
  // The same drawing goes to both kinds of target, since a render target whose rows were stored
  // the other way up would pass on one and fail on the other.
  for (app::T3DSurface* into : {static_cast<app::T3DSurface*>(nullptr), target->GetSurfaceLevel(0)}) {
    SCOPED_TRACE(into ? "render target" : "back buffer");
    int tw = into ? 16 : W, th = into ? 8 : H;
    Begin();
    ASSERT_TRUE(FRenderer->SetRenderTarget(into));
    ASSERT_TRUE(ClearAll(0xFF000000));
    // Less the offset, the quad spans pixels 2 to 5 across and 1 to 4 down, one texel for each
    // pixel.
    ASSERT_TRUE(DrawQuad(2 - tx, 1 - ty, 6 - tx, 5 - ty, 0xFFFFFFFF, tw, th, {texture.get()}, app::dfTextures));
    End();
    auto px = into ? Read(into) : ReadBackBuffer();
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) EXPECT_PIXEL(px[size_t((y + 1) * tw + x + 2)], texels[y * 4 + x]) << x << "," << y;
    // The row above, the row below and the column to the left must stay black, so the quad has not
    // spread past its four pixels.
    EXPECT_PIXEL(px[size_t(0 * tw + 2)], 0xFF000000);
    EXPECT_PIXEL(px[size_t(5 * tw + 2)], 0xFF000000);
    EXPECT_PIXEL(px[size_t(1 * tw + 1)], 0xFF000000);
  }
}

TEST_F(DrawTest, ViewportsPlaceAndClipDrawingAndClears) {
  Begin();
  ASSERT_TRUE(ClearAll(0xFF000000));
  // Right and bottom are exclusive: the viewport holds columns 16 to 47 and rows 8 to 39.
  ASSERT_TRUE(FRenderer->SetViewport(base::Rect(16, 8, 48, 40), 0, 1));
  // The whole of clip space fills the viewport, and no more.
  ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, W - 0.5f, H - 0.5f, 0xFFFF0000, W, H));
  // A clear without rectangles clears the viewport; a rectangle is cut to it.
  TRect r = base::Rect(40, 30, 60, 46);
  // The rectangle is in target coordinates, not relative to the viewport. Cut to the viewport it
  // covers columns 40 to 47 and rows 30 to 39.
  ASSERT_TRUE(FRenderer->Clear({&r, 1}, app::cfTarget, 1.0f, 0xFF00FF00, 1));
  End();
  auto px = ReadBackBuffer();
  auto at = [&](int x, int y) { return px[size_t(y * W + x)]; };
  EXPECT_PIXEL(at(15, 20), 0xFF000000);
  EXPECT_PIXEL(at(16, 8), 0xFFFF0000);
  EXPECT_PIXEL(at(47, 8), 0xFFFF0000);
  EXPECT_PIXEL(at(16, 39), 0xFFFF0000);
  EXPECT_PIXEL(at(48, 20), 0xFF000000);
  EXPECT_PIXEL(at(20, 40), 0xFF000000);
  EXPECT_PIXEL(at(40, 30), 0xFF00FF00);
  EXPECT_PIXEL(at(47, 39), 0xFF00FF00);
  // This pixel is inside the requested rectangle but outside the viewport, so it shows that the
  // cut happens.
  EXPECT_PIXEL(at(50, 42), 0xFF000000);

  // A new render target resets the viewport to the whole of it.
  auto target = FRenderer->CreateTexture(app::tk32AlphaTarget, 20, 10, false);
  Begin();
  // Set before the target is changed. If this 2 x 2 viewport survived the change, the clear below
  // would reach four pixels and the rest of the target would not match.
  ASSERT_TRUE(FRenderer->SetViewport(base::Rect(2, 2, 4, 4), 0, 1));
  ASSERT_TRUE(FRenderer->SetRenderTarget(target->GetSurfaceLevel(0)));
  ASSERT_TRUE(FRenderer->Clear({}, app::cfTarget, 1.0f, 0x80112233, 0));
  End();
  for (uint32_t p : Read(target->GetSurfaceLevel(0))) EXPECT_PIXEL(p, 0x80112233);
}

TEST_F(DrawTest, ClearsTakeTheTargetOnlyAndTheirRectangles) {
  Begin();
  ASSERT_TRUE(ClearAll(0xFF000000));
  // No renderer has a depth buffer: the depth flag is left out.
  TRect rects[2] = {base::Rect(0, 0, 4, 4), base::Rect(10, 10, 12, 20)};
  ASSERT_TRUE(FRenderer->Clear(rects, app::cfTarget | app::cfDepth, 1.0f, 0xFF0000FF, 2));
  // Only the count is taken.
  ASSERT_TRUE(FRenderer->Clear(rects, app::cfTarget, 1.0f, 0xFFFFFFFF, 1));
  End();
  auto px = ReadBackBuffer();
  EXPECT_PIXEL(px[0], 0xFFFFFFFF);
  EXPECT_PIXEL(px[size_t(10 * W + 10)], 0xFF0000FF);
  // Column 11 and row 19 are the last ones inside the rectangle; row 20, checked next, is already
  // outside.
  EXPECT_PIXEL(px[size_t(19 * W + 11)], 0xFF0000FF);
  EXPECT_PIXEL(px[size_t(20 * W + 11)], 0xFF000000);
  EXPECT_PIXEL(px[size_t(4 * W + 4)], 0xFF000000);
}

TEST_F(DrawTest, StretchRectCopiesWithoutFilteringAndKeepsRows) {
  Begin();
  ASSERT_TRUE(ClearAll(0xFF000000));
  // Red on rows 0 and 1, blue on rows 6 and 7 and black between: a copy turned upside down would
  // swap the two colours.
  TRect top = base::Rect(0, 0, 8, 2), bottom = base::Rect(0, 6, 8, 8);
  ASSERT_TRUE(FRenderer->Clear({&top, 1}, app::cfTarget, 1, 0xFFFF0000, 1));
  ASSERT_TRUE(FRenderer->Clear({&bottom, 1}, app::cfTarget, 1, 0xFF0000FF, 1));
  End();
  auto target = FRenderer->CreateTexture(app::tk32Target, 16, 16, false);
  app::T3DSurface* back = nullptr;
  ASSERT_TRUE(FRenderer->GetBackBuffer(back));
  // Twice the size: every source pixel becomes a 2 x 2 block, no blending at the seams.
  TRect src = base::Rect(0, 0, 8, 8), dst = base::Rect(0, 0, 16, 16);
  // Doubling gives red on rows 0 to 3, black on 4 to 11 and blue on 12 to 15. The checks sit on
  // both sides of those seams, where a filtered copy would show mixed colours.
  ASSERT_TRUE(FRenderer->StretchRect(back, target->GetSurfaceLevel(0), {&src, 1}, {&dst, 1}, 1));
  auto px = Read(target->GetSurfaceLevel(0));
  EXPECT_PIXEL(px[0], 0xFFFF0000);
  EXPECT_PIXEL(px[size_t(3 * 16)], 0xFFFF0000);
  EXPECT_PIXEL(px[size_t(4 * 16)], 0xFF000000);
  EXPECT_PIXEL(px[size_t(11 * 16)], 0xFF000000);
  EXPECT_PIXEL(px[size_t(12 * 16 + 15)], 0xFF0000FF);
  // A count of 0 copies whole surfaces, which must then agree in size.
  auto same = FRenderer->CreateTexture(app::tk32Target, W, H, false);
  ASSERT_TRUE(FRenderer->StretchRect(back, same->GetSurfaceLevel(0), {}, {}, 0));
  // Row 7 is the blue band, at its original height because nothing was scaled.
  EXPECT_PIXEL(Read(same->GetSurfaceLevel(0))[size_t(7 * W)], 0xFF0000FF);
  // A surface that is not the renderer's kind fails the contract.
  EXPECT_THROW(FRenderer->StretchRect(nullptr, back, {}, {}, 0), base::EAbort);
}

TEST_F(DrawTest, OneSidedDrawingCullsCounterClockwiseFaces) {
  auto list = FRenderer->CreateVertexList(6, app::vfDiffuse, 0);
  ASSERT_NE(list, nullptr);
  // Turns pixel coordinates into clip space: x from 0 to W becomes -1 to 1, and y is turned over
  // because clip space points up. The triangles can then be written as they look on the screen.
  auto v = [&](float x, float y) {
    T3DVertex r;
    r.X = 2 * x / W - 1;
    r.Y = 1 - 2 * y / H;
    r.Z = 0.5f;
    r.Diffuse = 0xFFFFFFFF;
    return r;
  };
  // On the screen (y down): clockwise at the left, counter-clockwise at the right.
  T3DVertex tris[6] = {v(0, 0), v(10, 0), v(0, 10), v(20, 0), v(20, 10), v(30, 0)};
  ASSERT_TRUE(list->Write(0, tris, 6, 0));
  ASSERT_TRUE(list->SetPrimitive(0, 2, app::ptTriangleList));
  for (bool both : {false, true}) {
    Begin();
    ASSERT_TRUE(ClearAll(0xFF000000));
    // Has to come after Begin, which switches double-sided drawing on.
    ASSERT_TRUE(FRenderer->SetDoubleSided(both));
    ASSERT_TRUE(FRenderer->Draw({}, app::dfVertexColor | app::dfVertexAlpha, list.get(), 0));
    End();
    auto px = ReadBackBuffer();
    EXPECT_PIXEL(px[size_t(2 * W + 2)], 0xFFFFFFFF) << both;
    // Pixel (22, 2) lies inside the right-hand triangle, so its colour depends on culling alone.
    EXPECT_PIXEL(px[size_t(2 * W + 22)], both ? 0xFFFFFFFF : 0xFF000000) << both;
  }
}

TEST_F(DrawTest, TransformsAreWorldViewProjectionInThatOrder) {
  Begin();
  ASSERT_TRUE(ClearAll(0xFF000000));
  app::T3DMatrix world, half;
  // Only the diagonals are set; the matrices are expected to start out as zeros.
  for (int i = 0; i < 4; ++i) world.M[i][i] = half.M[i][i] = 1;
  // Row 3 holds the translation, as Direct3D multiplies row vectors from the left. In clip space,
  // two units wide, 0.5 is a quarter of the screen.
  world.M[3][0] = 0.5f;  // a quarter of the width to the right
  half.M[0][0] = half.M[1][1] = 0.5f;
  ASSERT_TRUE(FRenderer->SetTransform(app::ttWorld, world));
  // Moving first and halving second gives x from -0.25 to 0.25. In the opposite order it would be
  // 0 to 0.5, pixels 32 to 47, and the checks at 24 and 40 would fail.
  ASSERT_TRUE(FRenderer->SetTransform(app::ttProjection, half));
  // A quad over the left half of the screen, x from -1 to 0.
  ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, W / 2 - 0.5f, H - 0.5f, 0xFFFFFFFF, W, H));
  End();
  // (p + 0.5) * 0.5: x from -0.25 to 0.25 in clip space, pixels 24 to 39.
  auto px = ReadBackBuffer();
  int y = H / 2;
  EXPECT_PIXEL(px[size_t(y * W + 23)], 0xFF000000);
  EXPECT_PIXEL(px[size_t(y * W + 24)], 0xFFFFFFFF);
  EXPECT_PIXEL(px[size_t(y * W + 39)], 0xFFFFFFFF);
  EXPECT_PIXEL(px[size_t(y * W + 40)], 0xFF000000);
  // An unknown transform number raises instead of returning false.
  EXPECT_THROW(FRenderer->SetTransform(3, world), base::EAbort);
}

TEST_F(DrawTest, VertexListsStoreTheirFormatsParts) {
  auto list = FRenderer->CreateVertexList(3, app::vfDiffuse, 1);
  ASSERT_NE(list, nullptr);
  auto* l9 = static_cast<T3DVertexList9*>(list.get());
  // Position 12 bytes, diffuse 4 and one pair of texture coordinates 8.
  EXPECT_EQ(l9->Stride, 24);
  // Direct3D's flags for position (0x002), diffuse (0x040) and one texture coordinate set (0x100).
  EXPECT_EQ(l9->FVF, 0x142u);
  auto full = FRenderer->CreateVertexList(2, app::vfDiffuse | app::vfNormal | app::vfSpecular, 2);
  ASSERT_NE(full, nullptr);
  auto* f9 = static_cast<T3DVertexList9*>(full.get());
  EXPECT_EQ(f9->Stride, 12 + 12 + 4 + 4 + 16);
  // Position 0x002, normal 0x010, diffuse 0x040, specular 0x080 and two texture coordinate sets
  // 0x200. The offsets checked below follow the order Direct3D fixes for these parts.
  EXPECT_EQ(f9->FVF, 0x2D2u);
  EXPECT_EQ(f9->NormalOffset, 12);
  EXPECT_EQ(f9->DiffuseOffset, 24);
  EXPECT_EQ(f9->SpecularOffset, 28);
  EXPECT_EQ(f9->TextureOffset, 32);
  EXPECT_EQ(FRenderer->CreateVertexList(0, 0, 0), nullptr);
  // A vertex format has room for at most eight texture coordinate sets, so nine are refused, as is
  // an empty list above.
  EXPECT_EQ(FRenderer->CreateVertexList(4, 0, 9), nullptr);
  EXPECT_EQ(FRenderer->LastError, app::e3dInvalidCall);

  T3DVertex v[4];
  // Two records, from index 2 of the four in v, go to vertices 1 and 2 of the list, which ends
  // exactly there. Overrunning the list returns false with an error code, while overrunning the
  // records raises.
  EXPECT_TRUE(list->Write(1, v, 2, 2));
  EXPECT_FALSE(list->Write(2, v, 2, 0)) << "past the list's end";
  EXPECT_EQ(list->LastError, app::e3dInvalidCall);
  EXPECT_THROW(list->Write(0, v, 2, 3), base::EAbort) << "past the records";
  EXPECT_TRUE(list->SetPrimitive(0, 1, app::ptTriangleList));
  ASSERT_TRUE(FRenderer->BeginScene());
  // The type is stored unchecked; an unknown one comes to light when Draw uses it.
  EXPECT_TRUE(list->SetPrimitive(0, 1, 6));
  EXPECT_THROW(FRenderer->Draw({}, 0, list.get(), 0), base::EAbort) << "primitive type above 5";
  // The exception from Draw leaves the scene open, so it still has to be ended.
  ASSERT_TRUE(FRenderer->EndScene());
}

TEST_F(DrawTest, TextureKindsLevelsAndSurfaces) {
  auto t = FRenderer->CreateTexture(app::tk32Alpha, 64, 32, true);
  ASSERT_NE(t, nullptr);
  bool aniso = static_cast<T3DRenderer9*>(FRenderer.get())->AnisotropicSupported;
  // From 64 x 32 down to 1 x 1 there are seven sizes: 64, 32, 16, 8, 4, 2 and 1. Without
  // anisotropic filtering the texture gets a single level even though more were asked for.
  EXPECT_EQ(t->GetLevelCount(), aniso ? 7 : 1);
  // Repeated calls give the same surface object, so its address can be compared and kept while the
  // texture lives.
  EXPECT_EQ(t->GetSurfaceLevel(0), t->GetSurfaceLevel(0));
  EXPECT_EQ(t->GetSurfaceLevel(40), nullptr);
  int32_t w, h;
  t->GetSurfaceLevel(0)->GetSize(w, h);
  EXPECT_EQ(w, 64);
  EXPECT_EQ(h, 32);
  EXPECT_EQ(t->GetSurfaceLevel(0)->GetPixelFormat()->Name, "A8R8G8B8");
  auto rt = FRenderer->CreateTexture(app::tk32Target, 8, 8, true);
  ASSERT_NE(rt, nullptr);
  EXPECT_EQ(rt->GetLevelCount(), 1) << "render targets have one level";
  EXPECT_NE(dynamic_cast<T3DSurfaceRT*>(rt->GetSurfaceLevel(0)), nullptr);
  // Render targets are read through a copy, never locked.
  EXPECT_EQ(rt->GetSurfaceLevel(0)->Lock(base::Rect(0, 0, 8, 8), true), nullptr);
  EXPECT_EQ(FRenderer->CreateTexture(app::tk16, 4, 4, false)->GetSurfaceLevel(0)->GetPixelFormat()->Name, "R5G6B5");
  EXPECT_EQ(FRenderer->CreateTexture(app::tkLuminance, 4, 4, false)->GetSurfaceLevel(0)->GetPixelFormat()->Name, "A8");
  // A zero size gives null, while a texture kind that does not exist raises.
  EXPECT_EQ(FRenderer->CreateTexture(app::tk32Alpha, 0, 4, false), nullptr);
  EXPECT_THROW(FRenderer->CreateTexture(5, 4, 4, false), base::EAbort);

  uint8_t u, v, f;
  t->GetAddressMode(u, v);
  EXPECT_EQ(u, app::amWrap);
  t->SetAddressMode(app::amMirror, app::amClamp);
  t->GetAddressMode(u, v);
  // Both directions are set to different modes, so a mix-up of u and v would be noticed.
  EXPECT_EQ(u, app::amMirror);
  EXPECT_EQ(v, app::amClamp);
  t->SetFilter(app::tfLinear);
  t->GetFilter(f);
  EXPECT_EQ(f, app::tfLinear);
}

TEST_F(DrawTest, AddressModesAreAppliedWhenTheTextureIsDrawn) {
  uint32_t texels[2] = {0xFFFF0000, 0xFF0000FF};
  auto t = MakeTexture(app::tk32Alpha, 2, 1, texels);
  // With u running from 0 to 2 over four pixels, the centres are at 0.25, 0.75, 1.25 and 1.75.
  // Pixel 2, at 1.25, wraps to 0.25 (red), clamps to the edge (blue) or mirrors to 0.75 (blue).
  const struct {
    uint8_t mode;
    uint32_t third, fourth;  // pixels 2 and 3 of u from 0 to 2
  } cases[] = {{app::amWrap, 0xFFFF0000, 0xFF0000FF}, {app::amClamp, 0xFF0000FF, 0xFF0000FF},
               {app::amMirror, 0xFF0000FF, 0xFFFF0000}};
  for (const auto& c : cases) {
    // The same texture object is changed between draws, so a mode applied just once, when the
    // texture is created, would fail from the second case on.
    t->SetAddressMode(c.mode, c.mode);
    Begin();
    ASSERT_TRUE(ClearAll(0xFF000000));
    ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, 3.5f, 0.5f, 0xFFFFFFFF, W, H, {t.get()}, app::dfTextures, 0, 0, 2, 1));
    End();
    auto px = ReadBackBuffer();
    EXPECT_PIXEL(px[0], 0xFFFF0000) << int(c.mode);
    EXPECT_PIXEL(px[1], 0xFF0000FF) << int(c.mode);
    EXPECT_PIXEL(px[2], c.third) << int(c.mode);
    EXPECT_PIXEL(px[3], c.fourth) << int(c.mode);
  }
}

// A ps_2_0 stream as the program stores it: its length first.
std::string StoredShader(const std::vector<uint32_t>& tokens) {
  // The length counts bytes, not tokens, and does not include its own four.
  std::string s(4 + tokens.size() * 4, '\0');
  uint32_t n = uint32_t(tokens.size() * 4);
  std::memcpy(s.data(), &n, 4);
  std::memcpy(s.data() + 4, tokens.data(), tokens.size() * 4);
  return s;
}

TEST_F(DrawTest, PixelShadersByIndex) {
  std::vector<uint32_t> tokens = {0xFFFF0200, 0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,
                                  0x02000001, 0x800F0800, 0x80E40000, 0x0000FFFF};
  // The registry ties these exact token bytes to the shader text that runs for them. That text
  // takes red from a constant, green from the vertex colour and blue from the texture, so each
  // input shows in its own channel.
  ASSERT_TRUE(platform::d3d9::RegisterPixelShader(tokens.data(), tokens.size() * 4,
                                                  "void main() { oC0 = vec4(c[1].x, vColor.g, texture(s0, vTex0).b, 1.0); }\n"));
  std::vector<uint32_t> unknown = tokens;
  // One changed token is enough to make the stream unknown to the registry.
  unknown[4] = 0xA0E40801;
  int32_t index = 99;
  EXPECT_FALSE(FRenderer->CreatePixelShader(StoredShader(unknown), index));
  EXPECT_EQ(index, -1);
  // Two bytes are too short even for the length in front.
  EXPECT_FALSE(FRenderer->CreatePixelShader("xy", index));
  EXPECT_EQ(index, -1);
  ASSERT_TRUE(FRenderer->CreatePixelShader(StoredShader(tokens), index));
  // The two failed calls took slots 0 and 1 and left them empty, so the first shader that works
  // gets index 2.
  EXPECT_EQ(index, 2) << "every call grows the array";
  // Empty slots and indices outside the array give false without a device call.
  for (int32_t bad : {-1, 0, 1, 3, 1000}) EXPECT_FALSE(FRenderer->SetPixelShader(bad)) << bad;

  uint32_t blue[1] = {0xFF0000C0};
  auto t = MakeTexture(app::tk32Alpha, 1, 1, blue);
  // Two registers of four floats; the 0.5 is the x of register 1, which the shader reads as its
  // red.
  const float constants[8] = {0, 0, 0, 0, 0.5f, 0, 0, 0};
  Begin();
  ASSERT_TRUE(ClearAll(0xFF000000));
  ASSERT_TRUE(FRenderer->SetPixelShader(index));
  // The count is in registers of four floats, not in floats.
  ASSERT_TRUE(FRenderer->SetPixelShaderConstants(0, constants, 2));
  ASSERT_TRUE(DrawQuad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF00FF00, W, H, {t.get()}, app::dfTextures));
  ASSERT_TRUE(FRenderer->ResetPixelShader());
  ASSERT_TRUE(DrawQuad(1.5f, -0.5f, 2.5f, 0.5f, 0xFF00FF00, W, H, {t.get()}, app::dfTextures));
  End();
  auto px = ReadBackBuffer();
  // Red is the constant 0.5, green the vertex's FF and blue the texel's C0.
  EXPECT_PIXEL(px[0], 0xFF80FFC0);
  // The flags leave the vertex colour out, so without the shader the texel comes through
  // unchanged.
  EXPECT_PIXEL(px[2], 0xFF0000C0) << "fixed function again";
  // Three registers need 12 floats and the array holds 8.
  EXPECT_THROW(FRenderer->SetPixelShaderConstants(0, constants, 3), base::EAbort);
  // The registry is not part of the renderer, so the entry is taken out with the same bytes to
  // keep it from reaching other tests.
  platform::d3d9::UnregisterPixelShader(tokens.data(), tokens.size() * 4);
}

}  // namespace
}  // namespace zel::render::testing
