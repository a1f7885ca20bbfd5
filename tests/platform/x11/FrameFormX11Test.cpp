// A frame form as a real SDL window on an X server (run under xvfb-run): the
// pixels the X server shows equal the form's surface at probe points, after
// the first paint and after a change. Skipped without a display.
#include <gtest/gtest.h>

#include "imaging/Units.h"
#include "platform/win/WinAPI.h"
#include "widgets/Units.h"
#include "widgets/kxFramePanels.h"
#include "widgets/winFrameForms.h"

// Xlib's macros (None, Bool...) come last, after everything they could clash with.
#include "platform/x11/X11AppFixture.h"

#include <SDL.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>
#ifdef ZEL_HAVE_XSHAPE
#include <X11/extensions/shape.h>
#endif

namespace zel::test {
namespace {

using namespace zel::platform;

class X11FrameForm : public X11AppTest {
 protected:
  void InitMoreUnits() override {
    imaging::InitUnits();
    widgets::InitUnits();
  }
  void FreeWindows() override {
    base::TObj::Free(FrameForm);
    app::FlushDeferredFrees();
  }
  void DoneMoreUnits() override {
    widgets::DoneUnits();
    imaging::DoneUnits();
  }

  // The pixel the X server shows at a client point of the SDL window ($00RRGGBB).
  bool XPixel(SDL_Window* window, int x, int y, uint32_t& rgb) {
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(window, &info)) return false;
    XSync(FDisplay, False);
    XImage* image = XGetImage(FDisplay, info.info.x11.window, x, y, 1, 1, AllPlanes, ZPixmap);
    if (!image) return false;
    rgb = uint32_t(XGetPixel(image, 0, 0)) & 0xFFFFFF;
    XDestroyImage(image);
    return true;
  }

  widgets::TWinFrameForm* FrameForm = nullptr;
};

TEST_F(X11FrameForm, TheXServerShowsTheSurfacesPixels) {
  FrameForm = static_cast<widgets::TWinFrameForm*>(widgets::CreateWinFrameForm(nullptr));
  widgets::TWinForm* form = FrameForm->Form();
  form->SetFormStyle(0);
  form->SetBounds({120, 100, 360, 260});
  auto panel = [&](int x, int y, int w, int h, uint32_t colour) {
    widgets::TFramePanel* p = widgets::AllocFramePanel(form->RootControl()->CreateChildFrame(), nullptr);
    p->SetPosition(x, y);
    p->SetSize(w, h);
    p->SetBackgroundColor(colour);
    return p;
  };
  panel(10, 10, 60, 40, 0xFF2060A0);
  widgets::TFramePanel* changing = panel(100, 50, 80, 60, 0xFFC03020);
  form->Show();
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(form->GetWindowHandle()));
  ASSERT_NE(sdl, nullptr);
  EXPECT_FALSE(SDL_GetWindowFlags(sdl) & SDL_WINDOW_OPENGL) << "a window of written pixels";
  widgets::TWinSurface* surface = form->RootFrame()->Surface();
  const int probes[][2] = {{20, 20}, {69, 49}, {120, 70}, {5, 5}, {200, 150}, {179, 109}};
  auto matches = [&] {
    for (auto& p : probes) {
      uint32_t shown = 0;
      if (!XPixel(sdl, p[0], p[1], shown) || shown != surface->PixelAt(p[0], p[1])) return false;
    }
    return true;
  };
  ASSERT_TRUE(PumpUntil([&] { return (SDL_GetWindowFlags(sdl) & SDL_WINDOW_SHOWN) && matches(); }))
      << "the X server never showed the surface";
  uint32_t shown = 0;
  ASSERT_TRUE(XPixel(sdl, 20, 20, shown));
  EXPECT_EQ(shown, 0x2060A0u);
  changing->SetBackgroundColor(0xFF30C050);
  ASSERT_TRUE(PumpUntil([&] { return XPixel(sdl, 120, 70, shown) && shown == 0x30C050u; }))
      << "the change never reached the X server";
  EXPECT_TRUE(matches());
}

#ifdef ZEL_HAVE_XSHAPE
// A mouse-transparent form gets an empty input shape (the X Shape extension),
// so the X server passes its clicks to what lies below; clearing the flag
// gives the whole window back.
TEST_F(X11FrameForm, AMouseTransparentFormHasAnEmptyInputShape) {
  int event = 0, error = 0;
  if (!XShapeQueryExtension(FDisplay, &event, &error)) GTEST_SKIP() << "the X server has no Shape extension";
  FrameForm = static_cast<widgets::TWinFrameForm*>(widgets::CreateWinFrameForm(nullptr));
  widgets::TWinForm* form = FrameForm->Form();
  form->SetFormStyle(0);
  form->SetBounds({120, 100, 320, 220});
  form->SetMouseTransparent(true);
  form->Show();
  auto* sdl = static_cast<SDL_Window*>(NativeWindowOf(form->GetWindowHandle()));
  ASSERT_NE(sdl, nullptr);
  SDL_SysWMinfo info;
  SDL_VERSION(&info.version);
  ASSERT_TRUE(SDL_GetWindowWMInfo(sdl, &info));
  auto inputRects = [&] {
    XSync(FDisplay, False);
    int count = -1, ordering = 0;
    XRectangle* rects = XShapeGetRectangles(FDisplay, info.info.x11.window, ShapeInput, &count, &ordering);
    if (rects) XFree(rects);
    return count;
  };
  ASSERT_TRUE(PumpUntil([&] { return inputRects() == 0; })) << "the input shape never emptied";
  form->SetMouseTransparent(false);
  ASSERT_TRUE(PumpUntil([&] { return inputRects() > 0; })) << "the input shape never came back";
}
#endif

}  // namespace
}  // namespace zel::test
