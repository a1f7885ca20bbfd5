#pragma once
// The renderer's tests: the window system on SDL's offscreen driver (EGL on
// Mesa) or on its null backend, the framework and the renderer's units,
// draw devices on real windows, textures and quads in Direct3D's screen
// pixels, read-back, and the log's lines.
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "app/Dev3DCore.h"
#include "base/qzLog.h"
#include "platform/win/WinAPI.h"
#include "render/DXDev3D.h"

namespace zel::render::testing {

using app::T3DVertex;
using platform::HWND;
using platform::TWindowBackend;

// Starts the window system on the backend with the framework's and the
// renderer's units, stopping another backend first; false when it cannot.
bool UseBackend(TWindowBackend backend);
void StopBackend();
// Handles what waits for the main thread (window messages and the events
// other threads posted); true when events were waiting.
bool PumpMainThread();

// The log's lines while it lives.
class TLogLines {
 public:
  TLogLines();
  ~TLogLines();
  int Count(const std::u16string& text) const;
  std::vector<std::u16string> Lines;
};

inline uint8_t Channel(uint32_t argb, int shift) { return static_cast<uint8_t>(argb >> shift); }
inline bool Near(uint32_t a, uint32_t b, int tolerance = 3) {
  for (int s = 0; s < 32; s += 8)
    if (std::abs(int(Channel(a, s)) - int(Channel(b, s))) > tolerance) return false;
  return true;
}
std::string Hex(uint32_t v);
#define EXPECT_PIXEL(actual, expected) \
  EXPECT_PRED2([](uint32_t a, uint32_t e) { return ::zel::render::testing::Near(a, e); }, actual, expected) \
      << ::zel::render::testing::Hex(actual) << " vs " << ::zel::render::testing::Hex(expected)

// A draw device whose activity a test sets.
class TTestDevice : public app::TDrawDevice {
 public:
  using app::TDrawDevice::TDrawDevice;
  bool IsActive() override { return Active; }
  bool Active = true;
};

// A shown top-level window, w x h pixels at (x, y), without a frame unless the style has one.
HWND MakeWindow(int x, int y, int w, int h, uint32_t style = platform::WS_POPUP);

// A renderer on a window of SDL's offscreen driver.
class RendererTest : public ::testing::Test {
 public:
  static constexpr int W = 64;
  static constexpr int H = 48;

 protected:
  void SetUp() override;
  void TearDown() override;

  // A windowed renderer on a draw device whose bounds are the client rectangle.
  void MakeRenderer();
  app::TDisplayMode Mode(int32_t adapter = 0);

  // A texture of the kind filled with pixels: $AARRGGBB for the 32-bit kinds,
  // luminance bytes, or 16-bit values, row by row.
  base::TOwned<app::T3DTexture> MakeTexture(uint8_t kind, int w, int h, const void* pixels);
  // The target's pixels as $AARRGGBB.
  std::vector<uint32_t> Read(app::T3DSurface* surface);
  std::vector<uint32_t> ReadBackBuffer();
  // A quad over Direct3D's screen pixels (x0, y0)-(x1, y1) of a target tw x
  // th, one colour, texture coordinates (u0, v0)-(u1, v1), with the flags.
  bool DrawQuad(float x0, float y0, float x1, float y1, uint32_t color, int tw, int th,
                std::vector<app::T3DTexture*> textures = {}, uint32_t flags = app::dfVertexColor | app::dfVertexAlpha,
                float u0 = 0, float v0 = 0, float u1 = 1, float v1 = 1);
  void Identity();

  HWND FWindow{};
  base::TOwned<TTestDevice> FDevice;
  // A draw device on the window, bounds (0, 0, W, H), full screen by the flag.
  void MakeDevice(uint8_t flag = 0);
  base::TOwned<app::T3DEngine> FEngine;
  base::TOwned<app::T3DRenderer> FRenderer;
  base::TOwned<app::T3DVertexList> FQuad;
  T3DEngine9* Engine() const { return static_cast<T3DEngine9*>(FEngine.get()); }
  T3DRenderer9* Renderer() const { return static_cast<T3DRenderer9*>(FRenderer.get()); }
};

}  // namespace zel::render::testing
