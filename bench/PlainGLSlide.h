#pragma once
// The plain OpenGL side of the drawer's benchmarks, on an SDL window of its
// own: a slide of pictures as whole textures (mip chains made by GL, sampled
// with the filters the drawer's tiles get) and boxes as coloured quads; and
// the upload of one large picture with glTexImage2D and glGenerateMipmap.
#include <cstdint>
#include <vector>

#include "PlainGL.h"

struct SDL_Window;

namespace zel::bench {

struct TSlidePicture {
  const std::vector<uint32_t>* Pixels;  // $AARRGGBB, W x H
  int W, H;
  float X, Y;
  uint8_t Alpha;
};

// Corner colours: top-left, top-right, bottom-left, bottom-right.
struct TSlideQuad {
  float X, Y, W, H;
  uint32_t Colors[4];
};

class TPlainGLSlide {
 public:
  // SDL's video must run. False when no window or context can be had.
  bool Open(int width, int height, const std::vector<TSlidePicture>& pictures, const std::vector<TSlideQuad>& quads);
  void Close();
  // One frame: clear, the pictures, the quads, a one-pixel read-back that
  // waits for the frame to be drawn, and the swap.
  uint32_t Frame();
  // One upload of w x h pixels: glTexImage2D, glGenerateMipmap and a finish.
  void Upload(const std::vector<uint32_t>& pixels, int w, int h);

 private:
  SDL_Window* FWindow = nullptr;
  void* FContext = nullptr;
  unsigned FProgram = 0, FVao = 0, FBuffer = 0, FWhite = 0, FUploadTex = 0;
  TProbe FProbe;
  std::vector<unsigned> FTextures;
  int FQuadVertices = 0;
  int FWidth = 0, FHeight = 0;
};

}  // namespace zel::bench
