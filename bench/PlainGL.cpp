/*
 * Opens an SDL window with its own GL context, builds shader programs and reads back the centre
 * pixel of a frame. Programs and the probe live in the context that is current when they are made,
 * so the window comes first, and the probe must be freed before the window is closed.
 */
#include "PlainGL.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/d3d9/D3D9.h"

namespace zel::bench {
namespace {

unsigned Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  return ok ? s : 0;
}

}  // namespace

// On failure a window may already exist and stays in the caller's reference. CloseGLWindow copes
// with that, as it releases only what is set.
bool OpenGLWindow(int width, int height, SDL_Window*& window, void*& context) {
  platform::d3d9::PrepareGLWindowAttributes();
  window = SDL_CreateWindow("plain", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!window) return false;
  context = SDL_GL_CreateContext(window);
  if (!context) return false;
  SDL_GL_MakeCurrent(window, context);
  // Swaps must not wait for the display's refresh, which would cap the measured frame rate.
  SDL_GL_SetSwapInterval(0);
  return true;
}

void CloseGLWindow(SDL_Window*& window, void*& context) {
  if (context) {
    SDL_GL_MakeCurrent(window, nullptr);
    SDL_GL_DeleteContext(context);
  }
  context = nullptr;
  if (window) SDL_DestroyWindow(window);
  window = nullptr;
}

unsigned LinkProgram(const char* vertex, const char* fragment) {
  GLuint vs = Compile(GL_VERTEX_SHADER, vertex), fs = Compile(GL_FRAGMENT_SHADER, fragment);
  if (!vs || !fs) return 0;
  GLuint program = glCreateProgram();
  glAttachShader(program, vs);
  glAttachShader(program, fs);
  glLinkProgram(program);
  // An attached shader is only marked here and goes when the program is deleted.
  glDeleteShader(vs);
  glDeleteShader(fs);
  glUseProgram(program);
  return program;
}

bool TProbe::Make() {
  glGenTextures(1, &FTex);
  glBindTexture(GL_TEXTURE_2D, FTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &FFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, FFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FTex, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return glGetError() == GL_NO_ERROR;
}

void TProbe::Free() {
  glDeleteTextures(1, &FTex);
  glDeleteFramebuffers(1, &FFbo);
  FTex = FFbo = 0;
}

uint32_t TProbe::Read(int width, int height) {
  // A real flush: llvmpipe may otherwise drop a frame that the next clear covers.
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FFbo);
  // GL counts rows from the bottom: the row of Direct3D's height / 2.
  int row = height - 1 - height / 2;
  // For a height of 1080, row is 1079 - 540 = 539 from the bottom, which is row 540 from the top.
  glBlitFramebuffer(width / 2, row, width / 2 + 1, row + 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, FFbo);
  uint32_t pixel = 0;
  glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  return pixel;
}

}  // namespace zel::bench
