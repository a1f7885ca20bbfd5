/*
 * Gives each test its own window and device on top of one Direct3D object that the first suite
 * creates and later suites reuse. SetUp builds the window and then the device. The shape helpers
 * turn pixel coordinates into clip space and pass them to DrawVertices, which keeps its buffer in
 * FBuffer until the next draw or TearDown. Results come back through a copy in system memory that
 * the CPU can lock.
 */
#include "platform/d3d9/D3D9Fixture.h"

#include <cstring>

// Mesa's driver leaks at unload; the leak checker would fail every GL test.
extern "C" const char* __asan_default_options() { return "detect_leaks=0"; }

namespace zel::platform::d3d9::testing {

IDirect3D9* D3D9Test::sD3D = nullptr;

void D3D9Test::SetUpTestSuite() {
  // The object outlives the suite that made it, so a second suite in the same process leaves here
  // with the pointer already set.
  if (sD3D) return;
  // Must come before SDL picks its video driver. The final 0 keeps a value already in the
  // environment, so a run can choose another driver.
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_VIDEO), 0) << SDL_GetError();
  sD3D = Direct3DCreate9(D3D_SDK_VERSION);
  ASSERT_NE(sD3D, nullptr) << "no OpenGL 3.3 core context from driver " << SDL_GetCurrentVideoDriver();
}

void D3D9Test::TearDownTestSuite() {}

void D3D9Test::SetUp() {
  ASSERT_NE(sD3D, nullptr);
  FWindow = MakeWindow(W, H);
  FDevice = MakeDevice(FWindow, W, H);
  ASSERT_NE(FDevice, nullptr);
}

void D3D9Test::TearDown() {
  // The buffer goes first because a live resource can hold a reference to its device. The count of
  // 0 expected below also fails a test that forgets to release a texture or surface.
  if (FBuffer) FBuffer->Release();
  FBuffer = nullptr;
  if (FDevice) {
    EXPECT_EQ(FDevice->Release(), 0u);
  }
  FDevice = nullptr;
  if (FWindow) SDL_DestroyWindow(FWindow);
  FWindow = nullptr;
}

SDL_Window* D3D9Test::MakeWindow(int w, int h, bool hidden) {
  // SDL reads the GL attributes when it creates the window, so setting them afterwards would have
  // no effect on it.
  PrepareGLWindowAttributes();
  return SDL_CreateWindow("test", 0, 0, w, h, SDL_WINDOW_OPENGL | (hidden ? SDL_WINDOW_HIDDEN : 0));
}

IDirect3DDevice9* D3D9Test::MakeDevice(SDL_Window* window, int w, int h, D3DFORMAT format) {
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = static_cast<UINT>(w);
  pp.BackBufferHeight = static_cast<UINT>(h);
  pp.BackBufferFormat = format;
  pp.BackBufferCount = 1;
  // The copy swap effect permits only one back buffer, which ties this line to the count above.
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  pp.PresentationInterval = D3DPRESENT_INTERVAL_IMMEDIATE;
  IDirect3DDevice9* device = nullptr;
  HRESULT hr = sD3D->CreateDevice(0, D3DDEVTYPE_HAL, HandleFromSDLWindow(window), 0x26, &pp, &device);
  EXPECT_EQ(hr, D3D_OK);
  return device;
}

std::vector<uint32_t> D3D9Test::Read(IDirect3DSurface9* target, IDirect3DDevice9* device) {
  if (!device) device = FDevice;
  std::vector<uint32_t> out;
  D3DSURFACE_DESC d;
  EXPECT_EQ(target->GetDesc(&d), D3D_OK);
  IDirect3DSurface9* copy = nullptr;
  // GetRenderTargetData needs a system memory surface of the same size and format as the target,
  // hence the values from its description.
  EXPECT_EQ(device->CreateOffscreenPlainSurface(d.Width, d.Height, d.Format, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  if (!copy) return out;
  EXPECT_EQ(device->GetRenderTargetData(target, copy), D3D_OK);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(copy->LockRect(&lr, nullptr, D3DLOCK_READONLY), D3D_OK);
  int bpp = d.Format == D3DFMT_A8R8G8B8 || d.Format == D3DFMT_X8R8G8B8 ? 4 : 2;
  for (UINT y = 0; y < d.Height; ++y) {
    // Rows are stepped by Pitch, which may exceed the width in bytes. The output has no padding:
    // in a 64-wide target, pixel (3, 2) is element 2 * 64 + 3 = 131.
    const uint8_t* row = static_cast<const uint8_t*>(lr.pBits) + y * lr.Pitch;
    for (UINT x = 0; x < d.Width; ++x) {
      uint32_t v = 0;
      std::memcpy(&v, row + x * bpp, bpp);
      out.push_back(v);
    }
  }
  EXPECT_EQ(copy->UnlockRect(), D3D_OK);
  copy->Release();
  return out;
}

std::vector<uint32_t> D3D9Test::ReadBackBuffer() {
  IDirect3DSurface9* bb = nullptr;
  IDirect3DSwapChain9* chain = nullptr;
  EXPECT_EQ(FDevice->GetSwapChain(0, &chain), D3D_OK);
  EXPECT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  auto px = Read(bb);
  // Both getters added a reference. Keeping either one could leave the device alive in TearDown
  // and fail its count.
  bb->Release();
  chain->Release();
  return px;
}

IDirect3DTexture9* D3D9Test::MakeTexture(D3DFORMAT format, int w, int h, const void* pixels, UINT levels) {
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(FDevice->CreateTexture(w, h, levels, 0, format, D3DPOOL_MANAGED, &t, nullptr), D3D_OK);
  if (!t) return nullptr;
  // The source rows are tightly packed, so a 5-wide L8 image starts its rows at bytes 0, 5 and 10.
  // Only level 0 is filled, whatever the level count.
  int bpp = format == D3DFMT_L8 ? 1 : format == D3DFMT_R5G6B5 ? 2 : 4;
  D3DLOCKED_RECT lr;
  EXPECT_EQ(t->LockRect(0, &lr, nullptr, 0), D3D_OK);
  for (int y = 0; y < h; ++y)
    std::memcpy(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch, static_cast<const uint8_t*>(pixels) + y * w * bpp,
                w * bpp);
  EXPECT_EQ(t->UnlockRect(0), D3D_OK);
  return t;
}

IDirect3DTexture9* D3D9Test::MakeTarget(D3DFORMAT format, int w, int h) {
  IDirect3DTexture9* t = nullptr;
  // Render targets must live in the default pool; the managed pool does not accept them. The
  // caller releases the texture.
  EXPECT_EQ(FDevice->CreateTexture(w, h, 1, D3DUSAGE_RENDERTARGET, format, D3DPOOL_DEFAULT, &t, nullptr), D3D_OK);
  return t;
}

void D3D9Test::DrawVertices(const std::vector<Vertex>& v, D3DPRIMITIVETYPE type, UINT primitives) {
  UINT bytes = static_cast<UINT>(v.size() * sizeof(Vertex));
  if (FBuffer) FBuffer->Release();
  FBuffer = nullptr;
  // A failed ASSERT returns from this function only, so the calling test carries on unless it
  // checks for the failure itself.
  ASSERT_EQ(FDevice->CreateVertexBuffer(bytes, 0, kVertexFVF, D3DPOOL_MANAGED, &FBuffer, nullptr), D3D_OK);
  void* data = nullptr;
  ASSERT_EQ(FBuffer->Lock(0, bytes, &data, 0), D3D_OK);
  std::memcpy(data, v.data(), bytes);
  ASSERT_EQ(FBuffer->Unlock(), D3D_OK);
  ASSERT_EQ(FDevice->SetFVF(kVertexFVF), D3D_OK);
  ASSERT_EQ(FDevice->SetStreamSource(0, FBuffer, 0, sizeof(Vertex)), D3D_OK);
  ASSERT_EQ(FDevice->DrawPrimitive(type, 0, primitives), D3D_OK);
}

void D3D9Test::DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, int tw, int th, float u0, float v0,
                        float u1, float v1) {
  // Maps 0..tw to -1..1 and flips y, since clip space points up. With a 64 x 48 target, x = 32
  // gives 0 and y = 12 gives 0.5.
  auto cx = [&](float x) { return 2 * x / tw - 1; };
  auto cy = [&](float y) { return 1 - 2 * y / th; };
  std::vector<Vertex> v = {{cx(x0), cy(y0), 0.5f, color, u0, v0},
                           {cx(x1), cy(y0), 0.5f, color, u1, v0},
                           {cx(x0), cy(y1), 0.5f, color, u0, v1},
                           {cx(x1), cy(y1), 0.5f, color, u1, v1}};
  DrawVertices(v, D3DPT_TRIANGLESTRIP, 2);
}

void D3D9Test::DrawTriangle(const float (&xy)[6], uint32_t color, int tw, int th, float z) {
  std::vector<Vertex> v;
  for (int i = 0; i < 3; ++i) v.push_back({2 * xy[2 * i] / tw - 1, 1 - 2 * xy[2 * i + 1] / th, z, color, 0, 0});
  DrawVertices(v, D3DPT_TRIANGLELIST, 1);
}

void D3D9Test::SetStages(int textures, int flags, bool firstHasNoAlpha) {
  for (int i = 0; i < textures; ++i) {
    DWORD s = static_cast<DWORD>(i);
    // At stage 0 the current colour is the vertex colour, and at later stages it is the previous
    // result, so modulating multiplies all the textures together. Without this flag each stage
    // replaces the one before and the last texture wins. Stages from the given count upwards keep
    // their earlier state.
    if (flags & 2) {
      FDevice->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_MODULATE);
      FDevice->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
      FDevice->SetTextureStageState(s, D3DTSS_COLORARG2, D3DTA_CURRENT);
    } else {
      FDevice->SetTextureStageState(s, D3DTSS_COLOROP, D3DTOP_SELECTARG1);
      FDevice->SetTextureStageState(s, D3DTSS_COLORARG1, D3DTA_TEXTURE);
    }
    if (flags & 4) {
      // With firstHasNoAlpha, stage 0 passes the vertex alpha through instead of multiplying it by
      // the texture's.
      FDevice->SetTextureStageState(s, D3DTSS_ALPHAOP, i == 0 && firstHasNoAlpha ? D3DTOP_SELECTARG2 : D3DTOP_MODULATE);
      FDevice->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
      FDevice->SetTextureStageState(s, D3DTSS_ALPHAARG2, D3DTA_CURRENT);
    } else {
      FDevice->SetTextureStageState(s, D3DTSS_ALPHAOP, D3DTOP_SELECTARG1);
      FDevice->SetTextureStageState(s, D3DTSS_ALPHAARG1, D3DTA_TEXTURE);
    }
  }
}

void D3D9Test::SetBlend(bool enable, DWORD op) {
  // Lighting is on by default and would replace the vertex colours. With culling and depth testing
  // off too, neither winding nor z can hide a shape.
  FDevice->SetRenderState(D3DRS_LIGHTING, 0);
  FDevice->SetRenderState(D3DRS_CULLMODE, D3DCULL_NONE);
  FDevice->SetRenderState(D3DRS_ALPHABLENDENABLE, enable ? 1 : 0);
  FDevice->SetRenderState(D3DRS_BLENDOP, op);
  FDevice->SetRenderState(D3DRS_SRCBLEND, D3DBLEND_SRCALPHA);
  FDevice->SetRenderState(D3DRS_DESTBLEND, D3DBLEND_INVSRCALPHA);
  FDevice->SetRenderState(D3DRS_ZENABLE, 0);
}

}  // namespace zel::platform::d3d9::testing
