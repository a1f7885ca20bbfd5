#pragma once
// The units the renderer's benchmarks run on: the window system on SDL's
// offscreen driver, the framework with its application, and the renderer.
#include <cstdio>
#include <cstdlib>

#include "app/Units.h"
#include "app/winApplication.h"
#include "base/Units.h"
#include "imaging/Units.h"
#include "platform/win/WinAPI.h"
#include "render/Units.h"

namespace zel::bench {

// False (with the reason printed) when SDL's video cannot run.
inline bool StartBenchUnits() {
  setenv("SDL_VIDEODRIVER", "offscreen", 0);
  base::InitUnits();
  imaging::InitUnits();
  if (!app::InitUnits(platform::TWindowBackend::Sdl)) {
    std::fprintf(stderr, "no SDL video\n");
    return false;
  }
  app::CreateApplication()->Initialize();
  render::InitUnits();
  return true;
}

// A shown popup window of the window system, for a renderer to draw into.
inline platform::HWND OpenBenchWindow(int width, int height) {
  platform::WNDCLASS c;
  if (!platform::GetClassInfo(u"TBenchForm", c)) {
    c = platform::WNDCLASS{};
    c.lpszClassName = u"TBenchForm";
    c.lpfnWndProc = {[](void*, platform::HWND h, platform::UINT m, platform::WPARAM w, platform::LPARAM l) {
                       return platform::DefWindowProc(h, m, w, l);
                     },
                     nullptr};
    platform::RegisterClass(c);
  }
  platform::HWND window = platform::CreateWindowEx(0, u"TBenchForm", u"renderer", platform::WS_POPUP, 0, 0, width,
                                                   height, platform::HWND{}, nullptr);
  platform::ShowWindow(window, platform::SW_SHOW);
  return window;
}

inline void StopBenchUnits() {
  render::DoneUnits();
  app::WinApplication->Finalize();
  app::DoneUnits();
  imaging::DoneUnits();
  base::DoneUnits();
}

}  // namespace zel::bench
