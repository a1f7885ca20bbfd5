// Drawing rules: clears, viewports, orientation, pixel centres, texture
// formats, blending, the stage cascade, culling, transforms and depth clipping,
// into the back buffer and into render-target textures.
#include <cstring>

#include "platform/d3d9/D3D9Fixture.h"

namespace zel::platform::d3d9::testing {
namespace {

// Checks what the device draws, pixel by pixel, for clears, geometry, textures, blending and
// copies. A Target joins a surface with its texture and size, so that one test body can run on the
// back buffer and on render-target textures; OnEveryTarget selects each in turn, runs the body and
// then restores the back buffer. A body clears the target, calls Begin, sets its states and draws,
// calls End and only then reads the surface. Where alpha is not the subject, it is forced to
// opaque before the comparison.
class DrawTest : public D3D9Test {
 protected:
  // Draws into the back buffer or, with a target, into it.
  struct Target {
    // Holds a reference that Free gives back, as does texture when it is set.
    IDirect3DSurface9* surface = nullptr;
    // Null for the back buffer, which is not a level of a texture.
    IDirect3DTexture9* texture = nullptr;
    int w = 0, h = 0;
  };

  // Takes whatever target is current and labels it W x H, so it may be called only while the back
  // buffer is set.
  Target BackBuffer() {
    Target t;
    EXPECT_EQ(FDevice->GetRenderTarget(0, &t.surface), D3D_OK);
    t.w = W;
    t.h = H;
    return t;
  }

  // Also changes the device: the new texture becomes the render target, and the viewport is reset
  // to its full size. The caller owns the result and has to pass it to Free.
  Target RenderTexture(D3DFORMAT format, int w, int h) {
    Target t;
    t.texture = MakeTarget(format, w, h);
    EXPECT_EQ(t.texture->GetSurfaceLevel(0, &t.surface), D3D_OK);
    EXPECT_EQ(FDevice->SetRenderTarget(0, t.surface), D3D_OK);
    t.w = w;
    t.h = h;
    return t;
  }

  // Null pointers are skipped and the struct is emptied at the end, so a second call does nothing.
  // A target that is still set may be freed too, as the device then goes back to its own back
  // buffer.
  void Free(Target& t) {
    if (t.surface) t.surface->Release();
    if (t.texture) t.texture->Release();
    t = Target();
  }

  // Switches blending off, so that a drawn colour is stored unchanged. A test of blending
  // therefore has to call SetBlend after Begin and not before it.
  void Begin() {
    ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
    SetBlend(false);
  }
  void End() { ASSERT_EQ(FDevice->EndScene(), D3D_OK); }

  // Each case runs into the back buffer and into render-target textures of
  // both 32-bit formats.
  template <class Fn>
  void OnEveryTarget(Fn fn) {
    for (int which = 0; which < 3; ++which) {
      SCOPED_TRACE(which == 0 ? "back buffer" : which == 1 ? "A8R8G8B8 target" : "X8R8G8B8 target");
      // The textures are 40 x 24 and the back buffer is W x H, so a body takes its sizes from t
      // and samples only pixels that exist in both.
      Target t = which == 0 ? BackBuffer() : RenderTexture(which == 1 ? D3DFMT_A8R8G8B8 : D3DFMT_X8R8G8B8, 40, 24);
      fn(t);
      // Setting the back buffer again also resets the viewport, which a body may have changed, and
      // lets BackBuffer find the right target afterwards.
      if (which != 0) {
        IDirect3DSurface9* bb = nullptr;
        IDirect3DSwapChain9* chain = nullptr;
        FDevice->GetSwapChain(0, &chain);
        // Asked of the swap chain, because GetRenderTarget would return the texture that is still
        // set.
        chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
        FDevice->SetRenderTarget(0, bb);
        bb->Release();
        chain->Release();
      }
      Free(t);
    }
  }
};

TEST_F(DrawTest, ClearFillsTheTargetAndIsClippedByTheViewport) {
  OnEveryTarget([&](Target& t) {
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF102030, 1.0f, 0), D3D_OK);
    // Covers columns 4 to 13 and rows 2 to 7.
    D3DVIEWPORT9 vp{4, 2, 10, 6, 0, 1};
    ASSERT_EQ(FDevice->SetViewport(&vp), D3D_OK);
    // A rectangle past the viewport clears only its part inside it.
    RECT r{-1, -1, 8, 5};
    // The rectangle ends before column 8 and row 5, so together with the viewport it leaves
    // columns 4 to 7 and rows 2 to 4.
    ASSERT_EQ(FDevice->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
    auto px = Read(t.surface);
    ASSERT_EQ(px.size(), size_t(t.w * t.h));
    // Captures px by reference, so the same lambda reads the second image once px is assigned
    // again below.
    auto at = [&](int x, int y) { return px[y * t.w + x] | 0xFF000000; };
    EXPECT_PIXEL(at(4, 2), 0xFFFF0000);
    EXPECT_PIXEL(at(7, 4), 0xFFFF0000);
    // The four pixels from here on lie one step outside the cleared area: left of and above the
    // viewport, then right of and below the rectangle.
    EXPECT_PIXEL(at(3, 2), 0xFF102030);
    EXPECT_PIXEL(at(4, 1), 0xFF102030);
    EXPECT_PIXEL(at(8, 4), 0xFF102030);
    EXPECT_PIXEL(at(4, 5), 0xFF102030);
    // Without rectangles the whole viewport is cleared, and nothing outside it.
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
    px = Read(t.surface);
    // The viewport's last pixel is (4 + 10 - 1, 2 + 6 - 1) = (13, 7); the next column and the next
    // row must keep the old colour.
    EXPECT_PIXEL(at(13, 7), 0xFF00FF00);
    EXPECT_PIXEL(at(14, 7), 0xFF102030);
    EXPECT_PIXEL(at(13, 8), 0xFF102030);
    EXPECT_PIXEL(at(0, 0), 0xFF102030);
  });
}

TEST_F(DrawTest, ClearRejectsTheDepthBufferAndBadArguments) {
  // Asking for depth as well makes the whole call fail; it does not fall back to clearing the
  // colour alone.
  EXPECT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET | D3DCLEAR_ZBUFFER, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  // A count of 1 promises a rectangle, so a null array is refused, while a count of 0 with null is
  // the ordinary full clear.
  EXPECT_EQ(FDevice->Clear(1, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_INVALIDCALL);
  EXPECT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

TEST_F(DrawTest, NewRenderTargetResetsTheViewport) {
  // Each field differs from what the new target should bring, so none of the checks below can pass
  // on a leftover value.
  D3DVIEWPORT9 vp{1, 1, 5, 5, 0.25f, 0.5f};
  ASSERT_EQ(FDevice->SetViewport(&vp), D3D_OK);
  Target t = RenderTexture(D3DFMT_A8R8G8B8, 32, 16);
  D3DVIEWPORT9 now{};
  ASSERT_EQ(FDevice->GetViewport(&now), D3D_OK);
  EXPECT_EQ(now.X, 0u);
  EXPECT_EQ(now.Y, 0u);
  EXPECT_EQ(now.Width, 32u);
  EXPECT_EQ(now.Height, 16u);
  EXPECT_EQ(now.MinZ, 0.0f);
  EXPECT_EQ(now.MaxZ, 1.0f);
  // A viewport past the target is refused.
  D3DVIEWPORT9 big{0, 0, 33, 16, 0, 1};
  EXPECT_EQ(FDevice->SetViewport(&big), D3DERR_INVALIDCALL);
  // The width of 3 would fit by itself, but 30 + 3 = 33 passes the right edge at 32.
  D3DVIEWPORT9 moved{30, 0, 3, 16, 0, 1};
  EXPECT_EQ(FDevice->SetViewport(&moved), D3DERR_INVALIDCALL);
  Free(t);
}

// OpenGL counts rows from the bottom and Direct3D from the top. Clear rectangles, drawing and read
// back are therefore checked together against the same top left corner, since two errors of the
// same kind could hide each other.
TEST_F(DrawTest, RowZeroIsTheTopInEveryTarget) {
  OnEveryTarget([&](Target& t) {
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    RECT r{0, 0, 3, 2};
    ASSERT_EQ(FDevice->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFFFFFF, 1.0f, 0), D3D_OK);
    Begin();
    // A triangle in the top left corner, in screen pixels with y down.
    DrawTriangle({-0.5f, 3.5f, 7.5f, 3.5f, -0.5f, 11.5f}, 0xFF0000FF, t.w, t.h);
    End();
    auto px = Read(t.surface);
    auto at = [&](int x, int y) { return px[y * t.w + x] | 0xFF000000; };
    EXPECT_PIXEL(at(0, 0), 0xFFFFFFFF);
    EXPECT_PIXEL(at(2, 1), 0xFFFFFFFF);
    EXPECT_PIXEL(at(3, 0), 0xFF000000);
    EXPECT_PIXEL(at(0, 2), 0xFF000000);
    EXPECT_PIXEL(at(0, 4), 0xFF0000FF);
    // The slanted edge runs along x + y = 11. Pixel (6, 4) adds up to 10 and is inside; (7, 4)
    // lies on that edge, which does not own the pixels it passes through.
    EXPECT_PIXEL(at(6, 4), 0xFF0000FF);
    EXPECT_PIXEL(at(0, 10), 0xFF0000FF);
    EXPECT_PIXEL(at(7, 4), 0xFF000000);
    EXPECT_PIXEL(at(0, 12), 0xFF000000);
    EXPECT_PIXEL(at(0, t.h - 1), 0xFF000000);
  });
}

// OpenGL has its pixel centres at half coordinates, Direct3D 9 at whole ones. Without a correction
// of half a pixel the quad's edges would run through centres instead of between them.
TEST_F(DrawTest, PixelCentresLieOnIntegerCoordinates) {
  OnEveryTarget([&](Target& t) {
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    Begin();
    // From 0.5 to 2.5 covers the centres 1 and 2, not 0 and 3.
    DrawQuad(0.5f, 0.5f, 2.5f, 2.5f, 0xFFFFFFFF, t.w, t.h);
    End();
    auto px = Read(t.surface);
    auto at = [&](int x, int y) { return px[y * t.w + x] | 0xFF000000; };
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) {
        SCOPED_TRACE(::testing::Message() << x << "," << y);
        bool inside = x >= 1 && x <= 2 && y >= 1 && y <= 2;
        EXPECT_PIXEL(at(x, y), inside ? 0xFFFFFFFFu : 0xFF000000u);
      }
  });
}

TEST_F(DrawTest, TexelOffsetOfHalfAPixelMapsTexelsOntoPixels) {
  // 4 x 4 texels of distinct colours; with linear filtering only an exact
  // one-to-one mapping gives each pixel its texel unmixed.
  uint32_t texels[16];
  // Texel i has red 16 * i, green 255 - 16 * i and blue 5 * i, so texel 3 is 0x30, 0xCF, 0x0F. No
  // two are alike, and a shift or a mix of neighbours is noticed.
  for (int i = 0; i < 16; ++i) texels[i] = 0xFF000000u | uint32_t(i * 16) << 16 | uint32_t(255 - i * 16) << 8 | (i * 5);
  IDirect3DTexture9* tex = MakeTexture(D3DFMT_A8R8G8B8, 4, 4, texels);
  // The anisotropic filter too: Direct3D keeps a one-to-one mapping exact.
  for (DWORD filter : {DWORD(D3DTEXF_POINT), DWORD(D3DTEXF_LINEAR), DWORD(D3DTEXF_ANISOTROPIC)}) {
    SCOPED_TRACE(filter == D3DTEXF_POINT ? "point" : filter == D3DTEXF_LINEAR ? "linear" : "anisotropic");
    OnEveryTarget([&](Target& t) {
      ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
      Begin();
      FDevice->SetTexture(0, tex);
      SetStages(1, 1);
      FDevice->SetSamplerState(0, D3DSAMP_MINFILTER, filter);
      // The device refuses an anisotropic filter for magnification, so linear takes its place
      // there.
      FDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, filter == D3DTEXF_ANISOTROPIC ? DWORD(D3DTEXF_LINEAR) : filter);
      FDevice->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4);
      // Clamping keeps the linear filter from mixing in texels of the opposite border.
      FDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, D3DTADDRESS_CLAMP);
      FDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, D3DTADDRESS_CLAMP);
      // The quad runs from 9.5 to 13.5 across and has its pixel centres at 10 to 13. Pixel 10 gets
      // u = 0.5 / 4 = 0.125, the centre of the first of four texels.
      DrawQuad(10 - 0.5f, 5 - 0.5f, 14 - 0.5f, 9 - 0.5f, 0xFFFFFFFF, t.w, t.h);
      FDevice->SetTexture(0, nullptr);
      End();
      auto px = Read(t.surface);
      for (int y = 0; y < 4; ++y)
        for (int x = 0; x < 4; ++x) {
          SCOPED_TRACE(::testing::Message() << x << "," << y);
          EXPECT_PIXEL(px[(5 + y) * t.w + 10 + x] | 0xFF000000, texels[y * 4 + x]);
        }
      // The pixel above the first row and the one right of the last column stay black, so the quad
      // covers 4 x 4 pixels and no more.
      EXPECT_PIXEL(px[4 * t.w + 10] | 0xFF000000, 0xFF000000u);
      EXPECT_PIXEL(px[5 * t.w + 14] | 0xFF000000, 0xFF000000u);
    });
  }
  tex->Release();
}

// One texel colour per format, as the texture stores it, and what it samples as.
struct FormatCase {
  D3DFORMAT format;
  const char* name;
  uint32_t stored;    // packed value in the format's bytes
  uint32_t expected;  // $AARRGGBB as sampled
};

TEST_F(DrawTest, TextureFormatsSampleAsDirect3DDoes) {
  // The R5G6B5 fields widen to eight bits: 31 becomes 0xFF, 32 * 255 / 63 is about 130 or 0x82,
  // and 8 * 255 / 31 is about 66 or 0x42. Formats without alpha sample as opaque.
  const FormatCase cases[] = {
      {D3DFMT_A8R8G8B8, "A8R8G8B8", 0x80C04020, 0x80C04020},
      {D3DFMT_X8R8G8B8, "X8R8G8B8 (alpha byte ignored)", 0x00C04020, 0xFFC04020},
      {D3DFMT_R5G6B5, "R5G6B5", (31u << 11) | (32u << 5) | 8u, 0xFFFF8242},
      {D3DFMT_L8, "L8", 0x99, 0xFF999999},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Counts bytes for each texel, not bits.
    int bpp = c.format == D3DFMT_L8 ? 1 : c.format == D3DFMT_R5G6B5 ? 2 : 4;
    std::vector<uint8_t> bytes(8 * 8 * bpp);
    // Copies the low bytes of the packed value, which relies on little-endian order: for L8 the
    // single byte is 0x99.
    for (int i = 0; i < 64; ++i) std::memcpy(bytes.data() + i * bpp, &c.stored, bpp);
    IDirect3DTexture9* tex = MakeTexture(c.format, 8, 8, bytes.data());
    ASSERT_NE(tex, nullptr);
    OnEveryTarget([&](Target& t) {
      ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
      Begin();
      SetBlend(true);
      FDevice->SetTexture(0, tex);
      SetStages(1, 1);
      DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF, t.w, t.h);
      FDevice->SetTexture(0, nullptr);
      End();
      auto px = Read(t.surface);
      // Blended over blue with the texel's own alpha.
      uint32_t e = c.expected;
      int a = e >> 24;
      // Source over destination, with 127 added so that the division rounds. For 0x80C04020 red is
      // (192 * 128 + 0 + 127) / 255 = 96 and blue, over 255, is (32 * 128 + 255 * 127 + 127) / 255
      // = 143.
      auto mix = [&](int s, int d) { return (s * a + d * (255 - a) + 127) / 255; };
      // The target was cleared to pure blue, hence a destination of 0 for red and green and 255
      // for blue.
      uint32_t rgb = uint32_t(mix((e >> 16) & 0xFF, 0)) << 16 | uint32_t(mix((e >> 8) & 0xFF, 0)) << 8 |
                     uint32_t(mix(e & 0xFF, 255));
      EXPECT_PIXEL(px[3 * t.w + 3] | 0xFF000000, 0xFF000000 | rgb);
    });
    tex->Release();
  }
}

TEST_F(DrawTest, AlphaOfAnA8R8G8B8TargetBlendsLikeItsColour) {
  Target t = RenderTexture(D3DFMT_A8R8G8B8, 16, 16);
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x40200000, 1.0f, 0), D3D_OK);
  Begin();
  SetBlend(true);
  // No texture stages, so colour and alpha both come from the vertex.
  SetStages(0, 6);
  DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0x80FFFFFF, t.w, t.h);
  End();
  auto px = Read(t.surface);
  // Every channel, alpha too: s * a + d * (1 - a), a = 128/255.
  auto mix = [](int s, int d) { return (s * 128 + d * 127 + 127) / 255; };
  // Alpha gives (128 * 128 + 64 * 127 + 127) / 255 = 96 and red (255 * 128 + 32 * 127 + 127) / 255
  // = 144.
  uint32_t e = uint32_t(mix(0x80, 0x40)) << 24 | uint32_t(mix(255, 0x20)) << 16 | uint32_t(mix(255, 0)) << 8 |
               uint32_t(mix(255, 0));
  // Alpha is not masked here, since it is the channel under test.
  EXPECT_PIXEL(px[8 * 16 + 8], e);
  Free(t);
}

TEST_F(DrawTest, BlendModes) {
  struct Case {
    const char* name;
    bool enable;
    DWORD op;
    uint32_t src, dst, expected;
  };
  // Blends the three colour channels and leaves the alpha opaque, to match the masked pixel. The
  // first case works out as red 128, green (128 * 128 + 64 * 127 + 127) / 255 = 96 and blue 127,
  // or 0xFF80607F.
  auto over = [](uint32_t s, uint32_t d) {
    int a = s >> 24;
    uint32_t r = 0xFF000000;
    for (int sh = 0; sh < 24; sh += 8) r |= uint32_t((((s >> sh) & 0xFF) * a + ((d >> sh) & 0xFF) * (255 - a) + 127) / 255) << sh;
    return r;
  };
  // The maximum is taken channel by channel and ignores the source alpha: of FF2040 and 10A030 it
  // keeps FF, A0 and 40. With blending off the source is stored whole, although its alpha is only
  // 0x20.
  const Case cases[] = {
      {"add, source alpha over", true, D3DBLENDOP_ADD, 0x80FF8000, 0xFF0040FF, over(0x80FF8000, 0xFF0040FF)},
      {"add, transparent source", true, D3DBLENDOP_ADD, 0x00FFFFFF, 0xFF102030, 0xFF102030},
      {"add, opaque source", true, D3DBLENDOP_ADD, 0xFF102030, 0xFFFFFFFF, 0xFF102030},
      {"max per channel", true, D3DBLENDOP_MAX, 0x80FF2040, 0xFF10A030, 0xFFFFA040},
      {"blending off", false, D3DBLENDOP_ADD, 0x20FF2040, 0xFF10A030, 0xFFFF2040},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    OnEveryTarget([&](Target& t) {
      ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, c.dst, 1.0f, 0), D3D_OK);
      Begin();
      SetBlend(c.enable, c.op);
      SetStages(0, 6);
      DrawQuad(-0.5f, -0.5f, 9.5f, 9.5f, c.src, t.w, t.h);
      End();
      auto px = Read(t.surface);
      EXPECT_PIXEL(px[5 * t.w + 5] | 0xFF000000, c.expected);
      // The quad ends at column 9, so column 12 must still show the clear colour.
      EXPECT_PIXEL(px[5 * t.w + 12] | 0xFF000000, c.dst | 0xFF000000);
    });
  }
}

TEST_F(DrawTest, StageCascadeAsTheRendererSetsIt) {
  uint32_t a[4] = {0x80FF0000, 0x80FF0000, 0x80FF0000, 0x80FF0000};
  uint32_t b[4] = {0xFF00FF80, 0xFF00FF80, 0xFF00FF80, 0xFF00FF80};
  IDirect3DTexture9* ta = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, a);
  IDirect3DTexture9* tb = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, b);
  // Draws one quad with the given stages and returns pixel (1, 1). The lowest bit of flags says
  // whether textures take part; without it none is bound and no stage is asked for. The textures
  // are unbound again at the end, so a call does not inherit those of the call before.
  auto read = [&](uint32_t vertex, int flags, int n, bool noAlpha = false) {
    FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(FDevice->BeginScene(), D3D_OK);
    SetBlend(false);
    IDirect3DTexture9* list[2] = {ta, tb};
    if (flags & 1)
      for (int i = 0; i < n; ++i) FDevice->SetTexture(i, list[i]);
    SetStages(flags & 1 ? n : 0, flags, noAlpha);
    DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, vertex, W, H);
    if (flags & 1)
      for (int i = 0; i < n; ++i) FDevice->SetTexture(i, nullptr);
    EXPECT_EQ(FDevice->EndScene(), D3D_OK);
    return ReadBackBuffer()[W + 1];
  };
  // The back buffer has no alpha: read the alpha through blending instead.
  // Flags 5: texture colour, alpha modulated by the vertex.
  EXPECT_PIXEL(read(0x80FFFFFF, 5, 1), 0xFFFF0000);
  // Flags 7: colour and alpha modulated (two stages: a * b * vertex).
  EXPECT_PIXEL(read(0xFF808080, 7, 2), 0xFF000000);
  // With the red texture alone, red is 0xFF * 0x80 / 0xFF = 0x80. The two textures above share no
  // channel in which both are non-zero, so their product is black.
  EXPECT_PIXEL(read(0xFF808080, 7, 1), 0xFF800000);
  // Flags 1 with two textures: each stage selects its texture, the last wins.
  EXPECT_PIXEL(read(0xFF123456, 1, 2), 0xFF00FF80);
  // Flags 6 after textured draws: no stage has a texture, the vertex colour shows.
  EXPECT_PIXEL(read(0xFF123456, 6, 0), 0xFF123456);
  // A texture without alpha (select-arg2 alpha) takes the vertex alpha only: check by blending.
  FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(true);
  FDevice->SetTexture(0, ta);
  SetStages(1, 4 | 1, true);
  // The vertex alpha is 0x40 and the texture's is 0x80. Over black, the vertex alpha alone leaves
  // red at 0x40; the product of both would leave about 0x20 and the texture's alone 0x80.
  DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0x40FFFFFF, W, H);
  FDevice->SetTexture(0, nullptr);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  EXPECT_PIXEL(ReadBackBuffer()[W + 1], 0xFF400000);
  ta->Release();
  tb->Release();
}

// Mirroring an image vertically reverses the winding of its triangles, so a target stored with its
// rows the other way up would cull the wrong ones. Running on every target reveals that.
TEST_F(DrawTest, CullingFollowsTheScreenWinding) {
  OnEveryTarget([&](Target& t) {
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    Begin();
    // The mode names the winding that is removed, not the one that is kept.
    FDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CCW);
    // Clockwise on the screen (y down): kept.
    DrawTriangle({0, 0, 10, 0, 0, 10}, 0xFFFF0000, t.w, t.h);
    // Counter-clockwise on the screen: culled.
    DrawTriangle({20, 0, 20, 10, 30, 0}, 0xFF00FF00, t.w, t.h);
    // The opposite mode swaps the outcome: now the clockwise triangle on the left must vanish and
    // the one on the right must stay.
    FDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_CW);
    DrawTriangle({0, 20, 10, 20, 0, 30}, 0xFF0000FF, t.w, t.h);
    // Reaches down only to row 23, so that it also fits the textures of 24 rows; the sampled pixel
    // (22, 21) lies inside it.
    DrawTriangle({20, 20, 20, 23, 30, 20}, 0xFFFFFF00, t.w, t.h);
    End();
    auto px = Read(t.surface);
    auto at = [&](int x, int y) { return px[y * t.w + x] | 0xFF000000; };
    EXPECT_PIXEL(at(2, 2), 0xFFFF0000);
    EXPECT_PIXEL(at(22, 2), 0xFF000000);
    EXPECT_PIXEL(at(2, 22), 0xFF000000);
    EXPECT_PIXEL(at(22, 21), 0xFFFFFF00);
  });
}

TEST_F(DrawTest, MatricesAreRowVectorsMultipliedWorldViewProjection) {
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  // World: scale by 2; view: move right by 0.5 clip units. p * W * V puts the
  // quad's centre at x = 0.5; the other order would put it at 1.0.
  D3DMATRIX world{}, view{}, proj{};
  for (int i = 0; i < 4; ++i) world.m[i][i] = view.m[i][i] = proj.m[i][i] = 1;
  world.m[0][0] = world.m[1][1] = 2;
  // With row vectors the translation sits in the fourth row of the matrix, not in its fourth
  // column.
  view.m[3][0] = 0.5f;
  ASSERT_EQ(FDevice->SetTransform(D3DTS_WORLD, &world), D3D_OK);
  ASSERT_EQ(FDevice->SetTransform(D3DTS_VIEW, &view), D3D_OK);
  ASSERT_EQ(FDevice->SetTransform(D3DTS_PROJECTION, &proj), D3D_OK);
  // A transform state other than the three set above is refused.
  EXPECT_EQ(FDevice->SetTransform(static_cast<D3DTRANSFORMSTATETYPE>(4), &proj), D3DERR_INVALIDCALL);
  // The corners at x = -0.05 and 0.05 become 0.4 and 0.6 in clip space, columns 44.8 to 51.2 of
  // 64. In y they become -0.1 and 0.1, rows 21.6 to 26.4 of 48.
  std::vector<Vertex> v = {{-0.05f, 0.05f, 0.5f, 0xFFFFFFFF, 0, 0},
                           {0.05f, 0.05f, 0.5f, 0xFFFFFFFF, 0, 0},
                           {-0.05f, -0.05f, 0.5f, 0xFFFFFFFF, 0, 0},
                           {0.05f, -0.05f, 0.5f, 0xFFFFFFFF, 0, 0}};
  DrawVertices(v, D3DPT_TRIANGLESTRIP, 2);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  auto px = ReadBackBuffer();
  // Clip x 0.5 is screen x 48 of 64, clip y 0 is row 24.
  EXPECT_PIXEL(px[24 * W + 48] | 0xFF000000, 0xFFFFFFFF);
  // Column 32 would be lit if the view matrix were left out, and column 63 if the world scale
  // doubled the translation as well.
  EXPECT_PIXEL(px[24 * W + 32] | 0xFF000000, 0xFF000000);
  EXPECT_PIXEL(px[24 * W + 63] | 0xFF000000, 0xFF000000);
}

// Direct3D keeps clip depths from 0 to w, OpenGL by default from -w to w. The case at -0.1 would
// be drawn under OpenGL's range, so it shows that depth is converted; both ends of the range count
// as inside.
TEST_F(DrawTest, ClipSpaceDepthRunsFromZeroToW) {
  struct Case {
    float z;
    bool drawn;
  } cases[] = {{-0.1f, false}, {0.0f, true}, {0.5f, true}, {1.0f, true}, {1.1f, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.z);
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
    SetBlend(false);
    // The slanted edge runs along x + y = 39, so the sampled pixel (5, 5) is well inside and only
    // depth decides whether it is drawn.
    DrawTriangle({-1, -1, 40, -1, -1, 40}, 0xFFFFFFFF, W, H, c.z);
    ASSERT_EQ(FDevice->EndScene(), D3D_OK);
    EXPECT_PIXEL(ReadBackBuffer()[5 * W + 5] | 0xFF000000, c.drawn ? 0xFFFFFFFFu : 0xFF000000u);
  }
}

TEST_F(DrawTest, ViewportPlacesClipSpaceAndClipsDrawing) {
  OnEveryTarget([&](Target& t) {
    ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
    // Covers columns 8 to 23 and rows 4 to 11.
    D3DVIEWPORT9 vp{8, 4, 16, 8, 0, 1};
    ASSERT_EQ(FDevice->SetViewport(&vp), D3D_OK);
    Begin();
    // A quad larger than clip space fills exactly the viewport.
    std::vector<Vertex> v = {{-2, 2, 0.5f, 0xFFFFFFFF, 0, 0},
                             {2, 2, 0.5f, 0xFFFFFFFF, 0, 0},
                             {-2, -2, 0.5f, 0xFFFFFFFF, 0, 0},
                             {2, -2, 0.5f, 0xFFFFFFFF, 0, 0}};
    DrawVertices(v, D3DPT_TRIANGLESTRIP, 2);
    End();
    auto px = Read(t.surface);
    auto at = [&](int x, int y) { return px[y * t.w + x] | 0xFF000000; };
    // The first two pixels are opposite corners of the viewport; the four after them lie one step
    // outside its left, top, right and bottom edges.
    EXPECT_PIXEL(at(8, 4), 0xFFFFFFFF);
    EXPECT_PIXEL(at(23, 11), 0xFFFFFFFF);
    EXPECT_PIXEL(at(7, 4), 0xFF000000);
    EXPECT_PIXEL(at(8, 3), 0xFF000000);
    EXPECT_PIXEL(at(24, 11), 0xFF000000);
    EXPECT_PIXEL(at(23, 12), 0xFF000000);
  });
}

TEST_F(DrawTest, StretchRectAndReadBackKeepOrientation) {
  // Back buffer: top rows red; copy its top left into a target and back.
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  RECT top{0, 0, W, 4};
  ASSERT_EQ(FDevice->Clear(1, &top, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(FDevice->GetRenderTarget(0, &bb), D3D_OK);
  IDirect3DTexture9* tex = MakeTarget(D3DFMT_A8R8G8B8, 32, 32);
  IDirect3DSurface9* ts = nullptr;
  ASSERT_EQ(tex->GetSurfaceLevel(0, &ts), D3D_OK);
  // Both rectangles are 16 x 8, so nothing is scaled. The source has red in rows 0 to 3 and blue
  // below, which puts red into target rows 10 to 13 and blue into rows 14 to 17.
  RECT src{0, 0, 16, 8}, dst{4, 10, 20, 18};
  ASSERT_EQ(FDevice->StretchRect(bb, &src, ts, &dst, D3DTEXF_NONE), D3D_OK);
  auto px = Read(ts);
  EXPECT_PIXEL(px[10 * 32 + 4], 0xFFFF0000);
  EXPECT_PIXEL(px[13 * 32 + 19], 0xFFFF0000);
  EXPECT_PIXEL(px[14 * 32 + 4], 0xFF0000FF);
  // A new render target starts transparent black.
  EXPECT_PIXEL(px[9 * 32 + 4], 0x00000000);
  // Back to the back buffer's bottom: the red stays on top of the copy.
  RECT back{4, 10, 20, 18}, to{0, H - 8, 16, H};
  // The destination starts at row H - 8 = 40, so red must fill rows 40 to 43 and blue rows 44 to
  // 47.
  ASSERT_EQ(FDevice->StretchRect(ts, &back, bb, &to, D3DTEXF_NONE), D3D_OK);
  auto bp = ReadBackBuffer();
  EXPECT_PIXEL(bp[(H - 8) * W] | 0xFF000000, 0xFFFF0000);
  EXPECT_PIXEL(bp[(H - 5) * W + 15] | 0xFF000000, 0xFFFF0000);
  EXPECT_PIXEL(bp[(H - 4) * W] | 0xFF000000, 0xFF0000FF);
  // The same surface, managed textures and rectangles outside are refused.
  EXPECT_EQ(FDevice->StretchRect(ts, &src, ts, &dst, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  RECT outside{0, 0, W + 1, 4};
  // The right edge at W + 1 reaches one column past the back buffer.
  EXPECT_EQ(FDevice->StretchRect(bb, &outside, ts, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  uint32_t texel = 0;
  IDirect3DTexture9* managed = MakeTexture(D3DFMT_A8R8G8B8, 1, 1, &texel);
  IDirect3DSurface9* ms = nullptr;
  managed->GetSurfaceLevel(0, &ms);
  EXPECT_EQ(FDevice->StretchRect(ms, nullptr, ts, nullptr, D3DTEXF_NONE), D3DERR_INVALIDCALL);
  ms->Release();
  managed->Release();
  ts->Release();
  tex->Release();
  bb->Release();
}

TEST_F(DrawTest, RenderTargetDrawnAsTextureKeepsItsRows) {
  Target t = RenderTexture(D3DFMT_X8R8G8B8, 8, 8);
  // The clear colours have an alpha of 0. In this format that byte carries no meaning, so it must
  // show neither in the blending nor in the read back below.
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0x0000FF00, 1.0f, 0), D3D_OK);
  RECT top{0, 0, 8, 2};
  ASSERT_EQ(FDevice->Clear(1, &top, D3DCLEAR_TARGET, 0x00FF0000, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  FDevice->GetSwapChain(0, &chain);
  chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb);
  // The texture has to stop being the render target before it is sampled, as OpenGL leaves the
  // result undefined when a texture is read while it is drawn into.
  ASSERT_EQ(FDevice->SetRenderTarget(0, bb), D3D_OK);
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0), D3D_OK);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  // X8R8G8B8 samples alpha 1, so blending by its alpha shows it opaque.
  SetBlend(true);
  FDevice->SetTexture(0, t.texture);
  SetStages(1, 1);
  DrawQuad(-0.5f, -0.5f, 7.5f, 7.5f, 0xFFFFFFFF, W, H);
  FDevice->SetTexture(0, nullptr);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  auto px = ReadBackBuffer();
  EXPECT_PIXEL(px[0] | 0xFF000000, 0xFFFF0000);
  // The texture is drawn one to one, so its red rows 0 and 1 and its green rows 2 to 7 must appear
  // at the same rows of the back buffer.
  EXPECT_PIXEL(px[W + 7] | 0xFF000000, 0xFFFF0000);
  EXPECT_PIXEL(px[2 * W] | 0xFF000000, 0xFF00FF00);
  EXPECT_PIXEL(px[7 * W + 7] | 0xFF000000, 0xFF00FF00);
  // Reading the X8R8G8B8 target itself gives opaque pixels.
  EXPECT_EQ(Read(t.surface)[0], 0xFFFF0000u);
  bb->Release();
  chain->Release();
  Free(t);
}

TEST_F(DrawTest, TextureUpdatesReachTheNextDraw) {
  std::vector<uint32_t> texels(16 * 16, 0xFF0000FF);
  IDirect3DTexture9* tex = MakeTexture(D3DFMT_A8R8G8B8, 16, 16, texels.data());
  // Each call draws the whole texture one to one and returns the image, so texel (x, y) is found
  // at pixel (x, y).
  auto draw = [&] {
    FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    EXPECT_EQ(FDevice->BeginScene(), D3D_OK);
    SetBlend(false);
    FDevice->SetTexture(0, tex);
    SetStages(1, 1);
    DrawQuad(-0.5f, -0.5f, 15.5f, 15.5f, 0xFFFFFFFF, W, H);
    FDevice->SetTexture(0, nullptr);
    EXPECT_EQ(FDevice->EndScene(), D3D_OK);
    return ReadBackBuffer();
  };
  EXPECT_PIXEL(draw()[5 * W + 5] | 0xFF000000, 0xFF0000FF);
  // Lock a part and change it: only that part changes.
  RECT part{4, 4, 8, 6};
  D3DLOCKED_RECT lr;
  ASSERT_EQ(tex->LockRect(0, &lr, &part, 0), D3D_OK);
  // The pitch is that of a full row, 16 * 4 = 64 bytes, although the locked part is only four
  // texels wide. The pointer starts at the part's first texel, so the loop counts x and y from
  // there.
  EXPECT_EQ(lr.Pitch, 64);
  for (int y = 0; y < 2; ++y)
    for (int x = 0; x < 4; ++x) static_cast<uint32_t*>(static_cast<void*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch))[x] = 0xFFFFFF00;
  // Locked twice is refused.
  D3DLOCKED_RECT again;
  EXPECT_EQ(tex->LockRect(0, &again, nullptr, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(tex->UnlockRect(0), D3D_OK);
  // One unlock ends the lock; the refused second lock did not add another.
  EXPECT_EQ(tex->UnlockRect(0), D3DERR_INVALIDCALL);
  auto px = draw();
  // The part covers columns 4 to 7 and rows 4 and 5. The first two pixels are its opposite
  // corners, the next two the nearest texels below and to the right.
  EXPECT_PIXEL(px[4 * W + 4] | 0xFF000000, 0xFFFFFF00);
  EXPECT_PIXEL(px[5 * W + 7] | 0xFF000000, 0xFFFFFF00);
  EXPECT_PIXEL(px[6 * W + 4] | 0xFF000000, 0xFF0000FF);
  EXPECT_PIXEL(px[4 * W + 8] | 0xFF000000, 0xFF0000FF);
  tex->Release();
}

TEST_F(DrawTest, MipChainsAndSamplerStates) {
  IDirect3DTexture9* tex = nullptr;
  // A level count of 0 asks for the full chain: 64 x 16, 32 x 8, 16 x 4, 8 x 2, 4 x 1, 2 x 1 and 1
  // x 1. A side that has reached 1 stays there.
  ASSERT_EQ(FDevice->CreateTexture(64, 16, 0, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr), D3D_OK);
  EXPECT_EQ(tex->GetLevelCount(), 7u);
  D3DSURFACE_DESC d;
  ASSERT_EQ(tex->GetLevelDesc(6, &d), D3D_OK);
  EXPECT_EQ(d.Width, 1u);
  EXPECT_EQ(d.Height, 1u);
  ASSERT_EQ(tex->GetLevelDesc(3, &d), D3D_OK);
  EXPECT_EQ(d.Width, 8u);
  EXPECT_EQ(d.Height, 2u);
  // Fill every level with its own colour and draw the 64 x 16 texture into 8 x 2
  // pixels: the linear mip filter picks level 3.
  const uint32_t colours[7] = {0xFFFF0000, 0xFF00FF00, 0xFF0000FF, 0xFFFFFF00, 0xFF00FFFF, 0xFFFF00FF, 0xFFFFFFFF};
  for (UINT level = 0; level < 7; ++level) {
    D3DLOCKED_RECT lr;
    // The size is asked for at each level, because the loops below must stay within that level's
    // smaller rows and columns.
    tex->GetLevelDesc(level, &d);
    ASSERT_EQ(tex->LockRect(level, &lr, nullptr, 0), D3D_OK);
    for (UINT y = 0; y < d.Height; ++y)
      for (UINT x = 0; x < d.Width; ++x)
        reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = colours[level];
    ASSERT_EQ(tex->UnlockRect(level), D3D_OK);
  }
  FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  FDevice->SetTexture(0, tex);
  SetStages(1, 1);
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MINFILTER, D3DTEXF_ANISOTROPIC), D3D_OK);
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_LINEAR), D3D_OK);
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MIPFILTER, D3DTEXF_LINEAR), D3D_OK);
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MAXANISOTROPY, 4), D3D_OK);
  float bias = 0;
  DWORD bits;
  // The bias is a float handed over in a DWORD parameter, so its bits are copied; a conversion
  // would pass the rounded number instead.
  std::memcpy(&bits, &bias, 4);
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MIPMAPLODBIAS, bits), D3D_OK);
  DrawQuad(-0.5f, -0.5f, 7.5f, 1.5f, 0xFFFFFFFF, W, H);
  FDevice->SetTexture(0, nullptr);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  // Both axes shrink by 8, which is 2 to the power of 3. The level is therefore a whole number,
  // and the linear mip filter adds nothing of levels 2 or 4 to the yellow.
  EXPECT_PIXEL(ReadBackBuffer()[3] | 0xFF000000, 0xFFFFFF00);
  // The same filter was accepted for minification above; for magnification it is refused.
  EXPECT_EQ(FDevice->SetSamplerState(0, D3DSAMP_MAGFILTER, D3DTEXF_ANISOTROPIC), D3DERR_INVALIDCALL);
  tex->Release();
}

TEST_F(DrawTest, AddressModes) {
  // 2 x 1 texels, red and green, drawn over 8 pixels with u from 0 to 4.
  uint32_t texels[2] = {0xFFFF0000, 0xFF00FF00};
  IDirect3DTexture9* tex = MakeTexture(D3DFMT_A8R8G8B8, 2, 1, texels);
  struct Case {
    DWORD mode;
    // Each pixel advances u by 4 / 8 = 0.5, one texel, and samples at 0.25, 0.75, 1.25 and so on.
    // At pixel 2, u = 1.25 wraps to 0.25, which is red, mirrors to 0.75, which is green, and
    // clamps to the last texel, green.
    uint32_t expected[8];
  } cases[] = {
      {D3DTADDRESS_WRAP, {0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00, 0xFFFF0000, 0xFF00FF00}},
      {D3DTADDRESS_MIRROR, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000, 0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFFFF0000}},
      {D3DTADDRESS_CLAMP, {0xFFFF0000, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mode);
    FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
    ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
    SetBlend(false);
    FDevice->SetTexture(0, tex);
    SetStages(1, 1);
    FDevice->SetSamplerState(0, D3DSAMP_ADDRESSU, c.mode);
    FDevice->SetSamplerState(0, D3DSAMP_ADDRESSV, c.mode);
    // The last four arguments are the texture coordinates of the two opposite corners, (0, 0) and
    // (4, 1). The quad covers row 0 only, so the first eight pixels of the image hold the result.
    DrawQuad(-0.5f, -0.5f, 7.5f, 0.5f, 0xFFFFFFFF, W, H, 0, 0, 4, 1);
    FDevice->SetTexture(0, nullptr);
    ASSERT_EQ(FDevice->EndScene(), D3D_OK);
    auto px = ReadBackBuffer();
    for (int x = 0; x < 8; ++x) EXPECT_PIXEL(px[x] | 0xFF000000, c.expected[x]) << x;
  }
  tex->Release();
}

}  // namespace
}  // namespace zel::platform::d3d9::testing
