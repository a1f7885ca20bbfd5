/*
 * Draws a frame of blended full-screen textures straight through OpenGL. Open builds the window,
 * the program, one quad and a texture per layer; Frame then draws that quad once per texture,
 * reads a pixel back and swaps. Close also clears up after an Open that failed partway.
 */
#include "PlainGLFrames.h"

#include <SDL.h>
#include <epoxy/gl.h>

namespace zel::bench {
namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aTex;
out vec2 vTex;
void main() {
  gl_Position = vec4(aPos, 0.5, 1.0);
  vTex = aTex;
}
)";

// Only the alpha is scaled by uAlpha; the colour stays straight, as the blend function set in
// Frame expects.
const char* kFragment = R"(#version 330 core
in vec2 vTex;
uniform sampler2D s0;
uniform float uAlpha;
out vec4 oColor;
void main() {
  vec4 t = texture(s0, vTex);
  oColor = vec4(t.rgb, t.a * uAlpha);
}
)";

}  // namespace

bool TPlainGLFrames::Open(int width, int height, const std::vector<std::vector<uint32_t>>& layers, int layerSize) {
  FWidth = width;
  FHeight = height;
  if (!OpenGLWindow(width, height, FWindow, FContext)) return false;
  FProgram = LinkProgram(kVertex, kFragment);
  if (!FProgram) return false;
  glUniform1i(glGetUniformLocation(FProgram, "s0"), 0);
  FAlphaUniform = glGetUniformLocation(FProgram, "uAlpha");

  // One full-screen quad as a strip: x, y, u, v.
  const float quad[] = {-1, 1, 0, 0, 1, 1, 1, 0, -1, -1, 0, 1, 1, -1, 1, 1};
  // A core profile context draws only with a vertex array bound; it also records the attribute
  // layout below.
  glGenVertexArrays(1, &FVao);
  glBindVertexArray(FVao);
  glGenBuffers(1, &FBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
  glBufferData(GL_ARRAY_BUFFER, sizeof quad, quad, GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  // A vertex is four floats, 16 bytes: the position at offset 0, the texture coordinates at 8.
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, 16, nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, 16, reinterpret_cast<const void*>(8));

  for (const auto& pixels : layers) {
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
    glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
    // Each pixel is read as one 32-bit value 0xAARRGGBB. Every layer must hold at least layerSize
    // × layerSize of them.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, layerSize, layerSize, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV,
                 pixels.data());
    FTextures.push_back(t);
  }

  // The one-pixel probe the frame is read back through.
  FProbe.Make();
  return glGetError() == GL_NO_ERROR;
}

void TPlainGLFrames::Close() {
  if (FContext) {
    // GL deletes objects of the current context, which may be another one by now.
    SDL_GL_MakeCurrent(FWindow, FContext);
    glDeleteTextures(static_cast<GLsizei>(FTextures.size()), FTextures.data());
    FProbe.Free();
    glDeleteBuffers(1, &FBuffer);
    glDeleteVertexArrays(1, &FVao);
    glDeleteProgram(FProgram);
  }
  FTextures.clear();
  CloseGLWindow(FWindow, FContext);
}

uint32_t TPlainGLFrames::Frame(uint32_t clearColor, uint8_t layerAlpha) {
  if (SDL_GL_GetCurrentContext() != FContext) SDL_GL_MakeCurrent(FWindow, FContext);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, FWidth, FHeight);
  // The top byte of clearColor is ignored: 0x00FF8000 clears to red 1, green 0.502, blue 0.
  glClearColor(((clearColor >> 16) & 0xFF) / 255.0f, ((clearColor >> 8) & 0xFF) / 255.0f, (clearColor & 0xFF) / 255.0f,
               1.0f);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(FProgram);
  glBindVertexArray(FVao);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glUniform1f(FAlphaUniform, layerAlpha / 255.0f);
  glActiveTexture(GL_TEXTURE0);
  // Blending depends on the order: the first layer lies at the bottom.
  for (unsigned t : FTextures) {
    glBindTexture(GL_TEXTURE_2D, t);
    glDrawArrays(GL_TRIANGLE_STRIP, 0, 4);
  }
  glDisable(GL_BLEND);
  // Read before the swap, after which the back buffer's content is undefined.
  uint32_t pixel = FProbe.Read(FWidth, FHeight);
  SDL_GL_SwapWindow(FWindow);
  return pixel;
}

}  // namespace zel::bench
