#pragma once
// A device on a hidden window of SDL's offscreen driver (EGL on Mesa), and
// helpers that draw in Direct3D's screen pixels and read targets back.
#include <SDL.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "platform/d3d9/D3D9.h"

namespace zel::platform::d3d9::testing {

// XYZ | DIFFUSE | TEX1, stride 24: the layout the renderer's lists use.
struct Vertex {
  float x, y, z;
  uint32_t color;
  float u, v;
};
constexpr DWORD kVertexFVF = D3DFVF_XYZ | D3DFVF_DIFFUSE | D3DFVF_TEX1;

inline uint8_t Channel(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }

// True when every channel of the two colours is within the tolerance.
inline bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
  return true;
}

inline std::string Hex(uint32_t v) {
  char b[16];
  snprintf(b, sizeof b, "%08X", v);
  return b;
}

#define EXPECT_PIXEL(actual, expected) \
  EXPECT_PRED2([](uint32_t a, uint32_t e) { return Near(a, e); }, actual, expected) \
      << Hex(actual) << " vs " << Hex(expected)

template <class T>
struct Releaser {
  T*& p;
  ~Releaser() {
    if (p) p->Release();
    p = nullptr;
  }
};

class D3D9Test : public ::testing::Test {
 public:
  static constexpr int W = 64;
  static constexpr int H = 48;

  static void SetUpTestSuite();
  static void TearDownTestSuite();
  static IDirect3D9* D3D() { return sD3D; }

 protected:
  void SetUp() override;
  void TearDown() override;

  // A hidden GL window and a windowed device on it, back buffer w x h.
  SDL_Window* MakeWindow(int w, int h, bool hidden = true);
  IDirect3DDevice9* MakeDevice(SDL_Window* window, int w, int h, D3DFORMAT format = D3DFMT_X8R8G8B8);

  // The target's pixels as $AARRGGBB (32-bit formats) or raw 16-bit values.
  std::vector<uint32_t> Read(IDirect3DSurface9* target, IDirect3DDevice9* device = nullptr);
  std::vector<uint32_t> ReadBackBuffer();

  // A managed texture filled from rows of packed pixels (4, 2 or 1 bytes each).
  IDirect3DTexture9* MakeTexture(D3DFORMAT format, int w, int h, const void* pixels, UINT levels = 1);
  IDirect3DTexture9* MakeTarget(D3DFORMAT format, int w, int h);

  // A quad over the screen pixels (x0, y0)-(x1, y1) of a target tw x th, with
  // identity transforms: the clip-space position of Direct3D's screen point.
  void DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, int tw, int th, float u0 = 0, float v0 = 0,
                float u1 = 1, float v1 = 1);
  void DrawTriangle(const float (&xy)[6], uint32_t color, int tw, int th, float z = 0.5f);
  void DrawVertices(const std::vector<Vertex>& v, D3DPRIMITIVETYPE type, UINT primitives);

  // Stage states as the renderer sets them for its draw flags: 1 textures,
  // 2 colour modulated by the vertex colour, 4 alpha modulated by it.
  void SetStages(int textures, int flags, bool firstHasNoAlpha = false);
  void SetBlend(bool enable, DWORD op = D3DBLENDOP_ADD);

  SDL_Window* FWindow = nullptr;
  IDirect3DDevice9* FDevice = nullptr;
  IDirect3DVertexBuffer9* FBuffer = nullptr;

 private:
  static IDirect3D9* sD3D;
};

}  // namespace zel::platform::d3d9::testing
