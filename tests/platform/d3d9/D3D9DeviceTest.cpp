// Adapters, capabilities, devices and their faults, swap chains, threads,
// resources and the pixel shader registry.
#include <atomic>
#include <cstring>
#include <thread>

#include "platform/d3d9/D3D9Fixture.h"
#include "platform/d3d9/D3D9Impl.h"
#include "platform/d3d9/D3D9Test.h"
#include "platform/d3d9/PixelShaderRegistry.h"

namespace zel::platform::d3d9::testing {
namespace {

using DeviceTest = D3D9Test;

// Exercises a Direct3D 9 device layer that works through SDL and OpenGL, by calling its interfaces
// and comparing result codes, descriptions and pixels read back. The tests share the fixture's
// device FDevice and its helpers; some make a second device on a window of their own and release
// it before that window is destroyed. Drawing goes between BeginScene and EndScene, and the back
// buffer is read afterwards. Fault tests put the device into a lost or not-reset state through
// test hooks, and shader tests register GLSL source under a token stream before creating a shader
// from the same tokens.
TEST_F(DeviceTest, AdaptersModesAndCapabilitiesComeFromSDLAndGL) {
  IDirect3D9* d3d = D3D();
  ASSERT_GE(d3d->GetAdapterCount(), 1u);
  D3DDISPLAYMODE mode{};
  ASSERT_EQ(d3d->GetAdapterDisplayMode(0, &mode), D3D_OK);
  SDL_DisplayMode m;
  ASSERT_EQ(SDL_GetCurrentDisplayMode(0, &m), 0);
  EXPECT_EQ(mode.Width, UINT(m.w));
  EXPECT_EQ(mode.Height, UINT(m.h));
  EXPECT_EQ(mode.Format, D3DFMT_X8R8G8B8);
  // Valid adapter indices run from 0 to GetAdapterCount() - 1, so the count itself is the first
  // index that must be refused.
  EXPECT_EQ(d3d->GetAdapterDisplayMode(d3d->GetAdapterCount(), &mode), D3DERR_INVALIDCALL);
  EXPECT_EQ(d3d->GetAdapterMonitor(0), reinterpret_cast<HMONITOR>(1));
  EXPECT_EQ(d3d->GetAdapterMonitor(d3d->GetAdapterCount()), nullptr);

  D3DCAPS9 caps{};
  ASSERT_EQ(d3d->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps), D3D_OK);
  EXPECT_EQ(caps.PixelShaderVersion, 0xFFFF0200u);
  // Declared outside the block because the caps are compared after the context that supplied the
  // value is gone.
  GLint size = 0;
  {
    // The values are GL's own.
    SDL_Window* w = MakeWindow(8, 8);
    // GL limits can be queried only with a current context; SDL makes the new one current on this
    // thread.
    SDL_GLContext c = SDL_GL_CreateContext(w);
    ASSERT_NE(c, nullptr);
    glGetIntegerv(GL_MAX_TEXTURE_SIZE, &size);
    // Starts at 1, so a driver without the anisotropy extension, which leaves the value alone, is
    // expected to give a MaxAnisotropy of 1.
    GLfloat aniso = 1;
    glGetFloatv(GL_MAX_TEXTURE_MAX_ANISOTROPY_EXT, &aniso);
    EXPECT_EQ(caps.MaxAnisotropy, DWORD(aniso));
    // The context is taken off the thread before it is deleted, and the window it was made for
    // goes last.
    SDL_GL_MakeCurrent(w, nullptr);
    SDL_GL_DeleteContext(c);
    SDL_DestroyWindow(w);
  }
  EXPECT_EQ(caps.MaxTextureWidth, DWORD(size));
  EXPECT_EQ(caps.MaxTextureHeight, DWORD(size));
  EXPECT_TRUE(caps.RasterCaps & D3DPRASTERCAPS_MIPMAPLODBIAS);
  // The capability bit and the limit must agree: the bit is set exactly when more than one sample
  // is possible.
  EXPECT_EQ((caps.RasterCaps & D3DPRASTERCAPS_ANISOTROPY) != 0, caps.MaxAnisotropy > 1);

  D3DADAPTER_IDENTIFIER9 id{};
  ASSERT_EQ(d3d->GetAdapterIdentifier(0, 0, &id), D3D_OK);
  EXPECT_NE(id.VendorId, 0x8086u);
  EXPECT_NE(id.Description[0], 0);

  // The formats the renderer checks.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_L8), D3D_OK);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_R5G6B5), D3D_OK);
  // L8 was accepted above as a plain texture, so this refusal comes from the render-target usage
  // and not from the format alone.
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, D3DUSAGE_RENDERTARGET, D3DRTYPE_TEXTURE,
                                   D3DFMT_L8),
            D3DERR_NOTAVAILABLE);
  EXPECT_EQ(d3d->CheckDeviceFormat(0, D3DDEVTYPE_HAL, D3DFMT_X8R8G8B8, 0, D3DRTYPE_TEXTURE, D3DFMT_A8),
            D3DERR_NOTAVAILABLE);

  // Starts at 1 so that the 0 expected below can only have been written by the call.
  BOOL composition = 1;
  EXPECT_EQ(DwmIsCompositionEnabled(&composition), S_OK);
  EXPECT_EQ(composition, 0);
}

// MapGLError folds the GL errors into a few result codes: wrong values, operations and
// framebuffers become an invalid call, exhausted memory keeps a code of its own, and a stack
// overflow ends up as the general E_FAIL.
TEST_F(DeviceTest, GLErrorsMapOntoTheRenderersCodes) {
  EXPECT_EQ(impl::MapGLError(GL_NO_ERROR), D3D_OK);
  EXPECT_EQ(impl::MapGLError(GL_OUT_OF_MEMORY), D3DERR_OUTOFVIDEOMEMORY);
  EXPECT_EQ(impl::MapGLError(GL_INVALID_VALUE), D3DERR_INVALIDCALL);
  EXPECT_EQ(impl::MapGLError(GL_INVALID_OPERATION), D3DERR_INVALIDCALL);
  EXPECT_EQ(impl::MapGLError(GL_INVALID_FRAMEBUFFER_OPERATION), D3DERR_INVALIDCALL);
  EXPECT_EQ(impl::MapGLError(GL_STACK_OVERFLOW), E_FAIL);
}

TEST_F(DeviceTest, ResourcesFollowTheRulesOfTheirPools) {
  IDirect3DTexture9* t = nullptr;
  D3DCAPS9 caps;
  D3D()->GetDeviceCaps(0, D3DDEVTYPE_HAL, &caps);
  UINT max = caps.MaxTextureWidth;
  // One texel over the limit, with every other argument valid, so that only the width can be the
  // reason for the refusal.
  EXPECT_EQ(FDevice->CreateTexture(max + 1, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
  // A render target has to live in the default pool; the same format in the managed pool is
  // refused.
  EXPECT_EQ(FDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr),
            D3DERR_INVALIDCALL);
  // Here the pool is right, but L8 cannot be rendered into.
  EXPECT_EQ(FDevice->CreateTexture(4, 4, 1, D3DUSAGE_RENDERTARGET, D3DFMT_L8, D3DPOOL_DEFAULT, &t, nullptr),
            D3DERR_INVALIDCALL);
  // A 4 x 4 texture has three levels at most, of 4, 2 and 1 texels, so asking for four is refused.
  EXPECT_EQ(FDevice->CreateTexture(4, 4, 4, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_INVALIDCALL);
  // The pointer began as null, and none of the failed calls may have stored anything in it.
  EXPECT_EQ(t, nullptr);

  // Render targets are not lockable, and read back only into a matching copy.
  IDirect3DTexture9* rt = MakeTarget(D3DFMT_A8R8G8B8, 8, 8);
  D3DLOCKED_RECT lr;
  EXPECT_EQ(rt->LockRect(0, &lr, nullptr, 0), D3DERR_INVALIDCALL);
  IDirect3DSurface9* rs = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rs), D3D_OK);
  IDirect3DSurface9* again = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &again), D3D_OK);
  // Both calls return the same surface object, each with a reference of its own, so one is
  // released here while rs stays usable.
  EXPECT_EQ(rs, again);
  again->Release();
  IDirect3DSurface9* copy = nullptr;
  // The size matches the target and only the format differs, so the refused read back below is due
  // to the format.
  ASSERT_EQ(FDevice->CreateOffscreenPlainSurface(8, 8, D3DFMT_R5G6B5, D3DPOOL_SYSTEMMEM, &copy, nullptr), D3D_OK);
  EXPECT_EQ(FDevice->GetRenderTargetData(rs, copy), D3DERR_INVALIDCALL);
  EXPECT_EQ(FDevice->CreateOffscreenPlainSurface(8, 8, D3DFMT_L8, D3DPOOL_SYSTEMMEM, &again, nullptr),
            D3DERR_INVALIDCALL);
  // A lock rectangle outside the surface is refused; the pitch is the row's bytes.
  RECT outside{0, 0, 9, 1};
  // The right edge of a RECT is exclusive: 9 takes in column 8, one past the last column of a
  // surface 8 pixels wide.
  EXPECT_EQ(copy->LockRect(&lr, &outside, 0), D3DERR_INVALIDCALL);
  ASSERT_EQ(copy->LockRect(&lr, nullptr, 0), D3D_OK);
  // Eight R5G6B5 pixels of two bytes each make 16 bytes, with no padding after the row.
  EXPECT_EQ(lr.Pitch, 16);
  EXPECT_EQ(copy->UnlockRect(), D3D_OK);
  copy->Release();
  rs->Release();

  // What is made on the device holds it.
  EXPECT_EQ(FDevice->AddRef(), 3u);
  // AddRef followed by Release reads the count without changing it. With rs and copy gone, the
  // test and the target rt hold one reference each, so the pair gives 3 and 2; after rt is
  // released it gives 2 and 1.
  EXPECT_EQ(FDevice->Release(), 2u);
  rt->Release();
  EXPECT_EQ(FDevice->AddRef(), 2u);
  EXPECT_EQ(FDevice->Release(), 1u);
}

// Gives up the last references to a texture and a render target while both are still set on the
// device. The device must drop both bindings by itself: drawing goes back to its own back buffer,
// and stage 0 is left without a texture.
TEST_F(DeviceTest, ReleasingBoundObjectsUnbindsThem) {
  uint32_t texel = 0xFFFF0000;
  IDirect3DTexture9* tex = MakeTexture(D3DFMT_A8R8G8B8, 1, 1, &texel);
  IDirect3DTexture9* rt = MakeTarget(D3DFMT_A8R8G8B8, 8, 8);
  IDirect3DSurface9* rs = nullptr;
  ASSERT_EQ(rt->GetSurfaceLevel(0, &rs), D3D_OK);
  ASSERT_EQ(FDevice->SetRenderTarget(0, rs), D3D_OK);
  ASSERT_EQ(FDevice->SetTexture(0, tex), D3D_OK);
  rs->Release();
  rt->Release();
  tex->Release();
  // The device draws on into its back buffer with the vertex colour alone.
  FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  // Stage 0 is set to select its texture, so a texture that had stayed bound would paint the quad
  // red instead of blue.
  SetStages(1, 1);
  // Pixel centres lie on whole coordinates, so -0.5 to 1.5 covers pixels 0 and 1 on both axes,
  // among them the one read below.
  DrawQuad(-0.5f, -0.5f, 1.5f, 1.5f, 0xFF0000FF, W, H);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  // OR-ing in 0xFF000000 forces the alpha to opaque, which limits the comparison to the colour.
  EXPECT_PIXEL(ReadBackBuffer()[0] | 0xFF000000, 0xFF0000FF);
}

// The buffer holds four vertices of 24 bytes, 96 bytes in all, and the calls below probe that
// limit and the pairing of BeginScene and EndScene.
TEST_F(DeviceTest, VertexBuffersAndDrawsAreChecked) {
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(FDevice->CreateVertexBuffer(4 * 24, 0, 0x142, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* data = nullptr;
  // The lock would start at byte 88 and end at 104, past the 96 bytes of the buffer.
  EXPECT_EQ(vb->Lock(4 * 24 - 8, 16, &data, 0), D3DERR_INVALIDCALL);
  // Offset and size of zero lock the whole buffer, which the memset of 96 bytes relies on.
  ASSERT_EQ(vb->Lock(0, 0, &data, 0), D3D_OK);
  std::memset(data, 0, 4 * 24);
  ASSERT_EQ(vb->Unlock(), D3D_OK);
  EXPECT_EQ(FDevice->SetFVF(0x004), D3DERR_INVALIDCALL);  // transformed positions are not offered
  ASSERT_EQ(FDevice->SetFVF(0x142), D3D_OK);
  ASSERT_EQ(FDevice->SetStreamSource(0, vb, 0, 24), D3D_OK);
  // Outside a scene, and past the end of the buffer, nothing is drawn.
  EXPECT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  // Scenes do not nest. The refused call leaves the first scene open, so the draw after it still
  // works.
  EXPECT_EQ(FDevice->BeginScene(), D3DERR_INVALIDCALL);
  // A strip needs two vertices more than it has triangles: 2 + 2 = 4, exactly what the buffer
  // holds.
  EXPECT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // From vertex 1 the same strip would need vertices 1 to 4, but the last one is 3.
  EXPECT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 1, 2), D3DERR_INVALIDCALL);
  // A list takes three vertices for each triangle, so two triangles need six where there are four.
  EXPECT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  EXPECT_EQ(FDevice->EndScene(), D3DERR_INVALIDCALL);
  vb->Release();
}

// The vertex format carries no diffuse colour, so the device has to supply white. A full quad is
// drawn unlit, then half of it again with lighting on, and one pixel of each half is checked.
TEST_F(DeviceTest, VerticesWithoutColourAreWhite) {
  // Position, normal and one texture set: stride 32.
  struct V {
    float x, y, z, nx, ny, nz, u, v;
  } v[4] = {{-1, 1, 0.5f, 0, 0, 1, 0, 0}, {1, 1, 0.5f, 0, 0, 1, 0, 0}, {-1, -1, 0.5f, 0, 0, 1, 0, 0}, {1, -1, 0.5f, 0, 0, 1, 0, 0}};
  IDirect3DVertexBuffer9* vb = nullptr;
  // The flags must describe the fields of V in their order: position, normal, then one pair of
  // texture coordinates.
  DWORD fvf = D3DFVF_XYZ | D3DFVF_NORMAL | D3DFVF_TEX1;
  ASSERT_EQ(FDevice->CreateVertexBuffer(sizeof v, 0, fvf, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  void* data;
  ASSERT_EQ(vb->Lock(0, sizeof v, &data, 0), D3D_OK);
  std::memcpy(data, v, sizeof v);
  vb->Unlock();
  FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  FDevice->SetFVF(fvf);
  FDevice->SetStreamSource(0, vb, 0, sizeof(V));
  ASSERT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 2), D3D_OK);
  // Lit without lights: black (its alpha is the vertex's).
  FDevice->SetRenderState(D3DRS_LIGHTING, 1);
  // A primitive count of 1 redraws only the strip's first triangle, the top left half, so the
  // bottom right half keeps the white of the first draw.
  ASSERT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLESTRIP, 0, 1), D3D_OK);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  auto px = ReadBackBuffer();
  // Pixel (W - 2, H - 2) lies in the half drawn once and stays white; pixel (1, 1) below lies in
  // the half drawn again with lighting.
  EXPECT_PIXEL(px[(H - 2) * W + W - 2] | 0xFF000000, 0xFFFFFFFF);
  EXPECT_PIXEL(px[W + 1] | 0xFF000000, 0xFF000000);
  vb->Release();
}

// The target and the back buffer surface are obtained first, because creating objects fails once
// the device is lost. After that, calls on the device and on these older objects must report the
// loss alike.
TEST_F(DeviceTest, InjectedLossFailsEveryOperation) {
  IDirect3DTexture9* tex = MakeTarget(D3DFMT_A8R8G8B8, 4, 4);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(FDevice->GetRenderTarget(0, &bb), D3D_OK);
  ASSERT_EQ(FDevice->TestCooperativeLevel(), D3D_OK);
  test::InjectDeviceLost(FDevice);
  EXPECT_EQ(FDevice->TestCooperativeLevel(), D3DERR_DEVICELOST);
  EXPECT_EQ(FDevice->BeginScene(), D3DERR_DEVICELOST);
  EXPECT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3DERR_DEVICELOST);
  EXPECT_EQ(FDevice->SetRenderState(D3DRS_LIGHTING, 0), D3DERR_DEVICELOST);
  IDirect3DTexture9* t = nullptr;
  EXPECT_EQ(FDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &t, nullptr), D3DERR_DEVICELOST);
  IDirect3DSurface9* s = nullptr;
  EXPECT_EQ(tex->GetSurfaceLevel(0, &s), D3DERR_DEVICELOST);
  D3DSURFACE_DESC d;
  EXPECT_EQ(bb->GetDesc(&d), D3DERR_DEVICELOST);
  IDirect3DSwapChain9* chain = nullptr;
  EXPECT_EQ(FDevice->GetSwapChain(0, &chain), D3DERR_DEVICELOST);
  D3DPRESENT_PARAMETERS pp{};
  pp.Windowed = 1;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  // The lost state refuses Reset too. The next test shows Reset succeeding from the not-reset
  // state instead.
  EXPECT_EQ(FDevice->Reset(&pp), D3DERR_DEVICELOST);
  // Copying a surface onto itself is otherwise an invalid call, so this result shows that the loss
  // is checked before the arguments.
  EXPECT_EQ(FDevice->StretchRect(bb, nullptr, bb, nullptr, D3DTEXF_NONE), D3DERR_DEVICELOST);
  // Releasing still works, and the device goes with its last reference.
  bb->Release();
  tex->Release();
  // The one live device left is the fixture's own, to which the test still holds a reference.
  EXPECT_EQ(test::LiveDevices().size(), 1u);
}

TEST_F(DeviceTest, DeviceNeedingResetIsResetAndForgetsItsStates) {
  // A small viewport away from the origin, so that a full 32 x 16 one after the Reset shows that
  // the old state was dropped.
  D3DVIEWPORT9 vp{1, 1, 4, 4, 0, 1};
  ASSERT_EQ(FDevice->SetViewport(&vp), D3D_OK);
  test::InjectDeviceNotReset(FDevice);
  EXPECT_EQ(FDevice->TestCooperativeLevel(), D3DERR_DEVICENOTRESET);
  // A render-target texture or an additional swap chain still alive makes Reset fail.
  IDirect3DTexture9* rt = MakeTarget(D3DFMT_X8R8G8B8, 4, 4);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 32;
  pp.BackBufferHeight = 16;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  EXPECT_EQ(FDevice->Reset(&pp), D3DERR_INVALIDCALL);
  rt->Release();
  // A refused Reset is not counted; the successful one below raises the count to 1.
  EXPECT_EQ(test::ResetCount(FDevice), 0);
  ASSERT_EQ(FDevice->Reset(&pp), D3D_OK);
  EXPECT_EQ(test::ResetCount(FDevice), 1);
  EXPECT_EQ(FDevice->TestCooperativeLevel(), D3D_OK);
  D3DVIEWPORT9 now{};
  FDevice->GetViewport(&now);
  EXPECT_EQ(now.Width, 32u);
  EXPECT_EQ(now.Height, 16u);
  // The reset back buffer (now smaller than the window) draws and reads back.
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF336699, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(FDevice->GetRenderTarget(0, &bb), D3D_OK);
  auto px = Read(bb);
  ASSERT_EQ(px.size(), 32u * 16u);
  // Row 15, column 31 is the last pixel, so the clear has reached the far corner of the new size.
  EXPECT_PIXEL(px[15 * 32 + 31], 0xFF336699);
  bb->Release();
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(FDevice->GetSwapChain(0, &chain), D3D_OK);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  chain->Release();
}

// A 16 x 12 back buffer shown in a 64 x 48 window grows by 4 on each axis, so the red 8 x 6 corner
// must cover 32 x 24 window pixels.
TEST_F(DeviceTest, BackBufferOfAnotherSizeIsStretchedAtPresent) {
  SDL_Window* window = MakeWindow(64, 48);
  IDirect3DDevice9* device = MakeDevice(window, 16, 12);
  ASSERT_NE(device, nullptr);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  RECT r{0, 0, 8, 6};
  ASSERT_EQ(device->Clear(1, &r, D3DCLEAR_TARGET, 0xFFFF0000, 1.0f, 0), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
  // The surface belongs to the second device, so that device is passed along for the read.
  auto px = Read(bb, device);
  EXPECT_PIXEL(px[0], 0xFFFF0000);
  EXPECT_PIXEL(px[11 * 16 + 15], 0xFF00FF00);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
  ASSERT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  // The window got the stretched image: red over its top-left quarter. Only
  // the offscreen driver keeps the front buffer of a hidden window readable.
  impl::Device* d = static_cast<impl::Device*>(device);
  if (std::string(SDL_GetCurrentVideoDriver()) == "offscreen") {
    // The raw GL calls need the window's context, so they run between Claim and Unclaim with the
    // layer's lock held throughout.
    std::lock_guard<std::recursive_mutex> g(impl::LayerLock());
    ASSERT_EQ(d->Claim(window), D3D_OK);
    glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
    glReadBuffer(GL_FRONT);
    uint8_t top[4], bottom[4];
    // GL counts rows from the bottom: the window's row 5 from the top is GL row 48 - 1 - 5 = 42,
    // inside the red quarter.
    glReadPixels(5, 48 - 1 - 5, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, top);
    // Column 60 and GL row 3 lie near the bottom right corner, where the image is green.
    glReadPixels(60, 3, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, bottom);
    // The read buffer is set back before the context is given up, so that later reads do not come
    // from the front buffer.
    glReadBuffer(GL_BACK);
    d->Unclaim();
    EXPECT_EQ(top[0], 255);
    EXPECT_EQ(top[1], 0);
    EXPECT_EQ(bottom[0], 0);
    EXPECT_EQ(bottom[1], 255);
  }
  chain->Release();
  bb->Release();
  // Objects made on a device hold it, so the count reaches zero only because the chain and the
  // surface were released first.
  EXPECT_EQ(device->Release(), 0u);
  SDL_DestroyWindow(window);
}

// One device draws into two back buffers. Its own is cleared to green first, then the chain's
// buffer becomes the target and gets blue and red, and neither may show the other's colours.
TEST_F(DeviceTest, AdditionalSwapChainsDrawIntoTheirOwnWindows) {
  SDL_Window* second = MakeWindow(32, 32);
  D3DPRESENT_PARAMETERS pp{};
  pp.BackBufferWidth = 32;
  pp.BackBufferHeight = 32;
  pp.BackBufferFormat = D3DFMT_X8R8G8B8;
  pp.SwapEffect = D3DSWAPEFFECT_COPY;
  pp.Windowed = 1;
  pp.hDeviceWindow = HandleFromSDLWindow(second);
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF00FF00, 1.0f, 0), D3D_OK);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(FDevice->CreateAdditionalSwapChain(&pp, &chain), D3D_OK);
  IDirect3DSurface9* bb = nullptr;
  ASSERT_EQ(chain->GetBackBuffer(0, D3DBACKBUFFER_TYPE_MONO, &bb), D3D_OK);
  ASSERT_EQ(FDevice->SetRenderTarget(0, bb), D3D_OK);
  ASSERT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF0000FF, 1.0f, 0), D3D_OK);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  // The size passed is that of the current target, 32 x 32, not W x H. The quad covers pixels 0 to
  // 3 on both axes.
  DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFF0000, 32, 32);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  auto px = Read(bb);
  EXPECT_PIXEL(px[0], 0xFFFF0000);
  EXPECT_PIXEL(px[31 * 32 + 31], 0xFF0000FF);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  // The device's own back buffer was not touched.
  EXPECT_PIXEL(ReadBackBuffer()[0], 0xFF00FF00);
  bb->Release();
  // Releasing the chain's last reference puts the render target back on the device's own back buffer.
  chain->Release();
  IDirect3DSurface9* now = nullptr;
  ASSERT_EQ(FDevice->GetRenderTarget(0, &now), D3D_OK);
  D3DSURFACE_DESC d;
  now->GetDesc(&d);
  // A width of W, and not the chain's 32, shows that the device's own back buffer is the target
  // again.
  EXPECT_EQ(d.Width, UINT(W));
  now->Release();
  SDL_DestroyWindow(second);
}

TEST_F(DeviceTest, SixteenBitBackBuffersReadBackInTheirFormat) {
  struct Case {
    D3DFORMAT format;
    uint32_t colour;
    // 0xFFFF8000 in R5G6B5 has red 31, which is 0xF800, and green 128 * 63 / 255, about 32, which
    // is 0x0400; together 0xFC00. In X1R5G5B5 full green is 31 << 5 = 0x03E0, and the unused top
    // bit reads as one.
    uint16_t expected;
  } cases[] = {{D3DFMT_R5G6B5, 0xFFFF8000, 0xFC00 | 0x0400}, {D3DFMT_X1R5G5B5, 0xFF00FF00, 0x8000 | 0x03E0}};
  for (const auto& c : cases) {
    SDL_Window* window = MakeWindow(16, 16);
    IDirect3DDevice9* device = MakeDevice(window, 16, 16, c.format);
    ASSERT_NE(device, nullptr);
    ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, c.colour, 1.0f, 0), D3D_OK);
    IDirect3DSurface9* bb = nullptr;
    ASSERT_EQ(device->GetRenderTarget(0, &bb), D3D_OK);
    D3DSURFACE_DESC d;
    ASSERT_EQ(bb->GetDesc(&d), D3D_OK);
    EXPECT_EQ(d.Format, c.format);
    EXPECT_EQ(Read(bb, device)[5], c.expected);
    bb->Release();
    EXPECT_EQ(device->Release(), 0u);
    SDL_DestroyWindow(window);
  }
}

// Asks first for a size that is not the monitor's and then for the right one. The refused attempt
// must leave the window as it was; the accepted one moves it over the whole display, and releasing
// the device undoes the change of border.
TEST_F(DeviceTest, ExclusiveModeIsABorderlessWindowOverTheMonitor) {
  D3DDISPLAYMODE mode;
  ASSERT_EQ(D3D()->GetAdapterDisplayMode(0, &mode), D3D_OK);
  SDL_Rect bounds;
  ASSERT_EQ(SDL_GetDisplayBounds(0, &bounds), 0);
  // SDL reads the GL attributes when it creates a window, so they have to be set before that.
  PrepareGLWindowAttributes();
  SDL_Window* window = SDL_CreateWindow("full", 10, 10, int(mode.Width), int(mode.Height), SDL_WINDOW_OPENGL | SDL_WINDOW_HIDDEN);
  ASSERT_NE(window, nullptr);
  D3DPRESENT_PARAMETERS pp{};
  // Half the monitor's width, a size that differs from the current mode.
  pp.BackBufferWidth = mode.Width / 2;
  pp.BackBufferHeight = mode.Height;
  pp.BackBufferFormat = mode.Format;
  pp.SwapEffect = D3DSWAPEFFECT_DISCARD;
  pp.Windowed = 0;
  pp.FullScreen_RefreshRateInHz = mode.RefreshRate;
  IDirect3DDevice9* device = nullptr;
  HWND handle = HandleFromSDLWindow(window);
  // The display mode never changes: another size is not available.
  EXPECT_EQ(D3D()->CreateDevice(0, D3DDEVTYPE_HAL, handle, 0x26, &pp, &device), D3DERR_NOTAVAILABLE);
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
  pp.BackBufferWidth = mode.Width;
  ASSERT_EQ(D3D()->CreateDevice(0, D3DDEVTYPE_HAL, handle, 0x26, &pp, &device), D3D_OK);
  // SDL's offscreen driver has no window borders to take away.
  bool borders = std::string(SDL_GetCurrentVideoDriver()) != "offscreen";
  if (borders) {
    EXPECT_TRUE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
  }
  int x, y, w, h;
  SDL_GetWindowPosition(window, &x, &y);
  SDL_GetWindowSize(window, &w, &h);
  EXPECT_EQ(x, bounds.x);
  EXPECT_EQ(y, bounds.y);
  EXPECT_EQ(w, bounds.w);
  EXPECT_EQ(h, bounds.h);
  auto live = test::LiveDevices();
  // The fixture's device comes first in the list and the new one second, which is why live[1] is
  // the one checked.
  ASSERT_EQ(live.size(), 2u);
  EXPECT_FALSE(live[1].windowed);
  ASSERT_EQ(device->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF808080, 1.0f, 0), D3D_OK);
  IDirect3DSwapChain9* chain = nullptr;
  ASSERT_EQ(device->GetSwapChain(0, &chain), D3D_OK);
  EXPECT_EQ(chain->Present(nullptr, nullptr, nullptr, nullptr, 0), D3D_OK);
  chain->Release();
  EXPECT_EQ(device->Release(), 0u);
  // Leaving exclusive mode gives the window its border back.
  EXPECT_FALSE(SDL_GetWindowFlags(window) & SDL_WINDOW_BORDERLESS);
  SDL_DestroyWindow(window);
}

// This thread opens a scene and keeps the GL context while a second thread works on the same
// device. Creating, filling and preloading a managed texture must succeed there without a context,
// whereas Clear needs GL and must be refused.
TEST_F(DeviceTest, ThreadsOtherThreadsRecordWhileTheDrawingThreadHoldsTheContext) {
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  IDirect3DTexture9* tex = nullptr;
  std::atomic<bool> noContext{false};
  // Starts as D3D_OK so that a loader which returned early cannot pass for the refusal expected
  // below.
  HRESULT clearFromLoader = D3D_OK;
  std::thread loader([&] {
    // The slide loader creates and fills a texture; no GL happens here.
    if (FDevice->CreateTexture(4, 4, 1, 0, D3DFMT_A8R8G8B8, D3DPOOL_MANAGED, &tex, nullptr) != D3D_OK) return;
    D3DLOCKED_RECT lr;
    if (tex->LockRect(0, &lr, nullptr, 0) != D3D_OK) return;
    for (int y = 0; y < 4; ++y)
      for (int x = 0; x < 4; ++x) reinterpret_cast<uint32_t*>(static_cast<uint8_t*>(lr.pBits) + y * lr.Pitch)[x] = 0xFF00C0FF;
    tex->UnlockRect(0);
    tex->PreLoad();
    clearFromLoader = FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0);
    noContext = SDL_GL_GetCurrentContext() == nullptr;
  });
  // The join orders the loader's writes before the reads below; tex and clearFromLoader are plain
  // variables and rely on it.
  loader.join();
  ASSERT_NE(tex, nullptr);
  EXPECT_TRUE(noContext);
  // GL work off the drawing thread is refused while it holds the context.
  EXPECT_EQ(clearFromLoader, D3DERR_INVALIDCALL);
  FDevice->SetTexture(0, tex);
  SetStages(1, 1);
  DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF, W, H);
  // Unbound first, so that no stage refers to the texture when the other thread releases it.
  FDevice->SetTexture(0, nullptr);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  EXPECT_PIXEL(ReadBackBuffer()[W + 1] | 0xFF000000, 0xFF00C0FF);
  // Released on another thread: the GL texture goes at the next GL work.
  std::thread([&] { tex->Release(); }).join();
  EXPECT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
}

TEST_F(DeviceTest, ThreadsAnotherThreadDrawsAndPresentsOnADeviceMadeHere) {
  // The device was made on this thread; a drawing thread takes the context for
  // its frames and gives it back after each, so frames can alternate.
  for (int round = 0; round < 2; ++round) {
    std::vector<uint32_t> px;
    // Stays E_FAIL unless Present has run, so an early return in the drawer shows as a failure.
    HRESULT present = E_FAIL;
    std::thread drawer([&] {
      FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
      if (FDevice->BeginScene() != D3D_OK) return;
      SetBlend(false);
      // Round 0 ends at x = 1.5 and covers pixels 0 and 1; round 1 ends at 2.5 and covers pixel 2
      // as well. The differing edge tells a fresh frame from a stale one.
      DrawQuad(-0.5f, -0.5f, 1.5f + round, 1.5f, 0xFFFFFFFF, W, H);
      FDevice->EndScene();
      px = ReadBackBuffer();
      IDirect3DSwapChain9* chain = nullptr;
      FDevice->GetSwapChain(0, &chain);
      present = chain->Present(nullptr, nullptr, nullptr, nullptr, 0);
      chain->Release();
    });
    drawer.join();
    EXPECT_EQ(present, D3D_OK);
    ASSERT_EQ(px.size(), size_t(W * H));
    // The last covered column is 1 + round; the column after it must still be black.
    EXPECT_PIXEL(px[1 + round] | 0xFF000000, 0xFFFFFFFF);
    EXPECT_PIXEL(px[2 + round] | 0xFF000000, 0xFF000000);
    // This Clear runs on the device's own thread and can succeed only if the drawer no longer
    // holds the context.
    EXPECT_EQ(FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0, 1.0f, 0), D3D_OK);
  }
}

// ---- pixel shaders

// A small ps_2_0 stream: version, a comment block, two instructions, end.
std::vector<DWORD> ShaderTokens(DWORD salt) {
  // A comment token keeps its length in the high word, here 2; an instruction keeps its operand
  // count in the low bits of its top byte, 3 and then 2. The salt sits inside the comment, so it
  // makes streams distinct without changing their instructions. In all there are 12 tokens, or 48
  // bytes.
  return {0xFFFF0200, 0x0002FFFE, 0x42424242, salt,          // comment of 2 tokens
          0x03000042, 0x800F0000, 0xB0E40000, 0xA0E40800,  // texld r0, t0, s0 (3 operand tokens)
          0x02000001, 0x800F0800, 0x80E40000,              // mov oC0, r0
          0x0000FFFF};
}

// The length is found by stepping from token to token until the end token, and comes back in
// bytes. A stream that is cut short, or whose version is not one the walk can follow, gives 0.
TEST(PixelShaderRegistry, StreamLengthWalksInstructionsAndComments) {
  auto t = ShaderTokens(0);
  EXPECT_EQ(PixelShaderStreamLength(t.data(), t.size() * 4), t.size() * 4);
  EXPECT_EQ(PixelShaderStreamLength(t.data(), t.size() * 4 - 4), 0u);  // end token cut off
  auto v1 = t;
  v1[0] = 0xFFFF0104;  // ps_1_4 has no instruction lengths
  EXPECT_EQ(PixelShaderStreamLength(v1.data(), v1.size() * 4), 0u);
  auto vs = t;
  vs[0] = 0xFFFE0200;  // a vertex shader
  EXPECT_EQ(PixelShaderStreamLength(vs.data(), vs.size() * 4), 0u);
  // The end token inside a comment does not end the stream.
  auto c = t;
  // This is the first of the comment's two tokens. A search for the end value alone would stop
  // here, after 12 bytes, instead of skipping the comment and reaching 48.
  c[2] = 0x0000FFFF;
  EXPECT_EQ(PixelShaderStreamLength(c.data(), c.size() * 4), c.size() * 4);
  // The size passed has to match the stream: 52 bytes are claimed for one of 48, so nothing is
  // registered.
  EXPECT_FALSE(RegisterPixelShader(t.data(), t.size() * 4 + 4, "void main() {}"));
}

TEST_F(DeviceTest, RegisteredShadersDrawWithTheirConstantsAndSamplers) {
  auto tokens = ShaderTokens(0x5151);
  ASSERT_TRUE(RegisterPixelShader(tokens.data(), tokens.size() * 4,
                                  "void main() {\n"
                                  "  vec4 a = texture(s0, vTex0), b = texture(s1, vTex0);\n"
                                  "  oC0 = vec4(a.r * c[2].x, b.g * c[3].y, c[2].z, vColor.a);\n"
                                  "}\n"));
  IDirect3DPixelShader9* ps = nullptr;
  ASSERT_EQ(FDevice->CreatePixelShader(tokens.data(), &ps), D3D_OK);
  // Only the salt differs from the registered stream, which is enough for the lookup to fail, so
  // the whole stream counts and not just its instructions.
  auto unknown = ShaderTokens(0x7777);
  IDirect3DPixelShader9* none = nullptr;
  EXPECT_EQ(FDevice->CreatePixelShader(unknown.data(), &none), D3DERR_INVALIDCALL);
  EXPECT_EQ(none, nullptr);

  uint8_t luma[4] = {200, 200, 200, 200};
  uint32_t green[4] = {0xFF00FF00, 0xFF00FF00, 0xFF00FF00, 0xFF00FF00};
  IDirect3DTexture9* t0 = MakeTexture(D3DFMT_L8, 2, 2, luma);
  IDirect3DTexture9* t1 = MakeTexture(D3DFMT_A8R8G8B8, 2, 2, green);
  // Loaded from register 2, so c[2] is (1, 0, 0.25, 0) and c[3] is (0, 0.5, 0, 0). The shader then
  // gives red 200 * 1 = 0xC8, green 255 * 0.5, about 0x7F, and blue 255 * 0.25, about 0x40.
  float constants[8] = {1.0f, 0, 0.25f, 0, 0, 0.5f, 0, 0};
  FDevice->Clear(0, nullptr, D3DCLEAR_TARGET, 0xFF000000, 1.0f, 0);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  SetBlend(false);
  // Two registers from 31 on would include c32, while a ps_2_0 shader has c0 to c31.
  EXPECT_EQ(FDevice->SetPixelShaderConstantF(31, constants, 2), D3DERR_INVALIDCALL);
  ASSERT_EQ(FDevice->SetPixelShaderConstantF(2, constants, 2), D3D_OK);
  ASSERT_EQ(FDevice->SetPixelShader(ps), D3D_OK);
  FDevice->SetTexture(0, t0);
  FDevice->SetTexture(1, t1);
  DrawQuad(-0.5f, -0.5f, 3.5f, 3.5f, 0xFFFFFFFF, W, H);
  // Back to the fixed-function stages: the vertex colour.
  ASSERT_EQ(FDevice->SetPixelShader(nullptr), D3D_OK);
  FDevice->SetTexture(0, nullptr);
  FDevice->SetTexture(1, nullptr);
  // Covers columns 10 and 11, clear of the shader's quad, which ends at column 3, so one read back
  // checks both ways of drawing.
  DrawQuad(9.5f, -0.5f, 11.5f, 1.5f, 0xFF123456, W, H);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  auto px = ReadBackBuffer();
  EXPECT_PIXEL(px[W + 1] | 0xFF000000, 0xFFC87F00 | 0x40);
  EXPECT_PIXEL(px[10] | 0xFF000000, 0xFF123456);
  t0->Release();
  t1->Release();
  ps->Release();
  // Registration takes no device and so is not tied to the fixture's; the test undoes it, and the
  // tokens that worked above are then refused.
  UnregisterPixelShader(tokens.data(), tokens.size() * 4);
  EXPECT_EQ(FDevice->CreatePixelShader(tokens.data(), &none), D3DERR_INVALIDCALL);
}

// Registering does not compile the source, so a broken shader is accepted at first. The error
// appears when the program is built: at the first draw for a shader made outside a scene, at
// creation for one made inside.
TEST_F(DeviceTest, ABrokenRegisteredShaderFailsItsDraw) {
  auto tokens = ShaderTokens(0x6262);
  ASSERT_TRUE(RegisterPixelShader(tokens.data(), tokens.size() * 4, "void main() { oC0 = undefinedThing; }\n"));
  IDirect3DPixelShader9* ps = nullptr;
  // Made outside a scene the program is built at its first draw.
  ASSERT_EQ(FDevice->CreatePixelShader(tokens.data(), &ps), D3D_OK);
  ASSERT_EQ(FDevice->BeginScene(), D3D_OK);
  ASSERT_EQ(FDevice->SetPixelShader(ps), D3D_OK);
  std::vector<Vertex> v(3, Vertex{0, 0, 0.5f, 0xFFFFFFFF, 0, 0});
  IDirect3DVertexBuffer9* vb = nullptr;
  ASSERT_EQ(FDevice->CreateVertexBuffer(3 * 24, 0, kVertexFVF, D3DPOOL_MANAGED, &vb, nullptr), D3D_OK);
  FDevice->SetFVF(kVertexFVF);
  FDevice->SetStreamSource(0, vb, 0, 24);
  // This first draw triggers the build. Scene, vertex format and buffer are in order, so E_FAIL
  // stands for the shader.
  EXPECT_EQ(FDevice->DrawPrimitive(D3DPT_TRIANGLELIST, 0, 1), E_FAIL);
  // Inside a scene the failure comes at creation.
  IDirect3DPixelShader9* again = nullptr;
  EXPECT_EQ(FDevice->CreatePixelShader(tokens.data(), &again), E_FAIL);
  EXPECT_EQ(again, nullptr);
  ASSERT_EQ(FDevice->EndScene(), D3D_OK);
  vb->Release();
  ps->Release();
  UnregisterPixelShader(tokens.data(), tokens.size() * 4);
}

}  // namespace
}  // namespace zel::platform::d3d9::testing
