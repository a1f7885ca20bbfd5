#pragma once
// The plain OpenGL side of the frame benchmark: the same frame as the
// renderer draws (a clear and four blended, textured full-screen layers),
// written directly against OpenGL 3.3 core on an SDL window of its own.
#include <cstdint>
#include <vector>

#include "PlainGL.h"

struct SDL_Window;

namespace zel::bench {

class TPlainGLFrames {
 public:
  // SDL's video must run. False when no window or context can be had.
  bool Open(int width, int height, const std::vector<std::vector<uint32_t>>& layers, int layerSize);
  void Close();
  // One frame: clear, four layers, a one-pixel read-back that waits for the
  // frame to be drawn, and the swap.
  uint32_t Frame(uint32_t clearColor, uint8_t layerAlpha);

 private:
  SDL_Window* FWindow = nullptr;
  void* FContext = nullptr;
  unsigned FProgram = 0, FVao = 0, FBuffer = 0;
  TProbe FProbe;
  int FAlphaUniform = -1;
  std::vector<unsigned> FTextures;
  int FWidth = 0, FHeight = 0;
};

}  // namespace zel::bench
