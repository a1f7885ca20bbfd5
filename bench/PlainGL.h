#pragma once
// What the plain OpenGL sides of the benchmarks share: a window with its own
// GL 3.3 core context, a program from two sources, and the one-pixel probe
// through which a frame is read back (so that the driver really draws it).
#include <cstdint>

struct SDL_Window;

namespace zel::bench {

// SDL's video must run. False when no window or context can be had.
bool OpenGLWindow(int width, int height, SDL_Window*& window, void*& context);
void CloseGLWindow(SDL_Window*& window, void*& context);
// The linked program, in use; 0 when a source does not compile.
unsigned LinkProgram(const char* vertex, const char* fragment);

class TProbe {
 public:
  bool Make();
  void Free();
  // The centre pixel of the default framebuffer of width x height.
  uint32_t Read(int width, int height);

 private:
  unsigned FTex = 0, FFbo = 0;
};

}  // namespace zel::bench
