#include "PlainGLSlide.h"

#include <SDL.h>
#include <epoxy/gl.h>

#include "platform/d3d9/D3D9.h"

namespace zel::bench {
namespace {

const char* kVertex = R"(#version 330 core
layout(location = 0) in vec2 aPos;
layout(location = 1) in vec2 aTex;
layout(location = 2) in vec4 aColor;
uniform vec2 uSize;
out vec2 vTex;
out vec4 vColor;
void main() {
  gl_Position = vec4(2.0 * aPos.x / uSize.x - 1.0, 1.0 - 2.0 * aPos.y / uSize.y, 0.5, 1.0);
  vTex = aTex;
  vColor = aColor;
}
)";

const char* kFragment = R"(#version 330 core
in vec2 vTex;
in vec4 vColor;
uniform sampler2D s0;
out vec4 oColor;
void main() { oColor = texture(s0, vTex) * vColor; }
)";

unsigned Compile(GLenum type, const char* source) {
  GLuint s = glCreateShader(type);
  glShaderSource(s, 1, &source, nullptr);
  glCompileShader(s);
  GLint ok = 0;
  glGetShaderiv(s, GL_COMPILE_STATUS, &ok);
  return ok ? s : 0;
}

struct TVertex {
  float x, y, u, v;
  uint8_t b, g, r, a;
};

void AddQuad(std::vector<TVertex>& out, float x, float y, float w, float h, const uint32_t (&c)[4]) {
  auto v = [](float x, float y, float u, float t, uint32_t c) {
    return TVertex{x, y, u, t, uint8_t(c), uint8_t(c >> 8), uint8_t(c >> 16), uint8_t(c >> 24)};
  };
  TVertex tl = v(x, y, 0, 0, c[0]), tr = v(x + w, y, 1, 0, c[1]), bl = v(x, y + h, 0, 1, c[2]),
          br = v(x + w, y + h, 1, 1, c[3]);
  for (const TVertex& p : {tl, tr, bl, bl, tr, br}) out.push_back(p);
}

// Mip chains made by GL, sampled trilinearly and clamped: what the drawer's
// tiles get from the layer on this driver.
void SetSampling() {
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_LINEAR_MIPMAP_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAG_FILTER, GL_LINEAR);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_S, GL_CLAMP_TO_EDGE);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_WRAP_T, GL_CLAMP_TO_EDGE);
}

}  // namespace

bool TPlainGLSlide::Open(int width, int height, const std::vector<TSlidePicture>& pictures,
                         const std::vector<TSlideQuad>& quads) {
  FWidth = width;
  FHeight = height;
  platform::d3d9::PrepareGLWindowAttributes();
  FWindow = SDL_CreateWindow("plain", 0, 0, width, height, SDL_WINDOW_OPENGL | SDL_WINDOW_SHOWN);
  if (!FWindow) return false;
  FContext = SDL_GL_CreateContext(FWindow);
  if (!FContext) return false;
  SDL_GL_MakeCurrent(FWindow, FContext);
  SDL_GL_SetSwapInterval(0);

  GLuint vs = Compile(GL_VERTEX_SHADER, kVertex), fs = Compile(GL_FRAGMENT_SHADER, kFragment);
  if (!vs || !fs) return false;
  FProgram = glCreateProgram();
  glAttachShader(FProgram, vs);
  glAttachShader(FProgram, fs);
  glLinkProgram(FProgram);
  glDeleteShader(vs);
  glDeleteShader(fs);
  glUseProgram(FProgram);
  glUniform1i(glGetUniformLocation(FProgram, "s0"), 0);
  glUniform2f(glGetUniformLocation(FProgram, "uSize"), float(width), float(height));

  // Six vertices per picture, in order, then those of the quads.
  std::vector<TVertex> vertices;
  for (const TSlidePicture& p : pictures) {
    const uint32_t c = uint32_t(p.Alpha) << 24 | 0xFFFFFF;
    AddQuad(vertices, p.X, p.Y, float(p.W), float(p.H), {c, c, c, c});
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    SetSampling();
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.W, p.H, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, p.Pixels->data());
    glGenerateMipmap(GL_TEXTURE_2D);
    FTextures.push_back(t);
  }
  for (const TSlideQuad& q : quads) AddQuad(vertices, q.X, q.Y, q.W, q.H, q.Colors);
  FQuadVertices = int(quads.size()) * 6;
  const uint32_t white = 0xFFFFFFFF;
  glGenTextures(1, &FWhite);
  glBindTexture(GL_TEXTURE_2D, FWhite);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MAX_LEVEL, 0);
  glTexParameteri(GL_TEXTURE_2D, GL_TEXTURE_MIN_FILTER, GL_NEAREST);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, &white);

  glGenVertexArrays(1, &FVao);
  glBindVertexArray(FVao);
  glGenBuffers(1, &FBuffer);
  glBindBuffer(GL_ARRAY_BUFFER, FBuffer);
  glBufferData(GL_ARRAY_BUFFER, GLsizeiptr(vertices.size() * sizeof(TVertex)), vertices.data(), GL_STATIC_DRAW);
  glEnableVertexAttribArray(0);
  glVertexAttribPointer(0, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), nullptr);
  glEnableVertexAttribArray(1);
  glVertexAttribPointer(1, 2, GL_FLOAT, GL_FALSE, sizeof(TVertex), reinterpret_cast<const void*>(8));
  glEnableVertexAttribArray(2);
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex), reinterpret_cast<const void*>(16));

  glGenTextures(1, &FProbeTex);
  glBindTexture(GL_TEXTURE_2D, FProbeTex);
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, 1, 1, 0, GL_BGRA, GL_UNSIGNED_BYTE, nullptr);
  glGenFramebuffers(1, &FProbeFbo);
  glBindFramebuffer(GL_FRAMEBUFFER, FProbeFbo);
  glFramebufferTexture2D(GL_FRAMEBUFFER, GL_COLOR_ATTACHMENT0, GL_TEXTURE_2D, FProbeTex, 0);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glGenTextures(1, &FUploadTex);
  return glGetError() == GL_NO_ERROR;
}

void TPlainGLSlide::Close() {
  if (FContext) {
    SDL_GL_MakeCurrent(FWindow, FContext);
    glDeleteTextures(GLsizei(FTextures.size()), FTextures.data());
    glDeleteTextures(1, &FWhite);
    glDeleteTextures(1, &FUploadTex);
    glDeleteTextures(1, &FProbeTex);
    glDeleteFramebuffers(1, &FProbeFbo);
    glDeleteBuffers(1, &FBuffer);
    glDeleteVertexArrays(1, &FVao);
    glDeleteProgram(FProgram);
    SDL_GL_MakeCurrent(FWindow, nullptr);
    SDL_GL_DeleteContext(FContext);
  }
  FContext = nullptr;
  FTextures.clear();
  if (FWindow) SDL_DestroyWindow(FWindow);
  FWindow = nullptr;
}

uint32_t TPlainGLSlide::Frame() {
  if (SDL_GL_GetCurrentContext() != FContext) SDL_GL_MakeCurrent(FWindow, FContext);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  glViewport(0, 0, FWidth, FHeight);
  glClearColor(0, 0, 0, 1);
  glClear(GL_COLOR_BUFFER_BIT);
  glUseProgram(FProgram);
  glBindVertexArray(FVao);
  glEnable(GL_BLEND);
  glBlendEquation(GL_FUNC_ADD);
  glBlendFunc(GL_SRC_ALPHA, GL_ONE_MINUS_SRC_ALPHA);
  glActiveTexture(GL_TEXTURE0);
  for (size_t i = 0; i < FTextures.size(); ++i) {
    glBindTexture(GL_TEXTURE_2D, FTextures[i]);
    glDrawArrays(GL_TRIANGLES, GLint(6 * i), 6);
  }
  glBindTexture(GL_TEXTURE_2D, FWhite);
  glDrawArrays(GL_TRIANGLES, GLint(6 * FTextures.size()), FQuadVertices);
  glDisable(GL_BLEND);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, 0);
  glBindFramebuffer(GL_DRAW_FRAMEBUFFER, FProbeFbo);
  int row = FHeight - 1 - FHeight / 2;
  glBlitFramebuffer(FWidth / 2, row, FWidth / 2 + 1, row + 1, 0, 0, 1, 1, GL_COLOR_BUFFER_BIT, GL_NEAREST);
  glBindFramebuffer(GL_READ_FRAMEBUFFER, FProbeFbo);
  uint32_t pixel = 0;
  glReadPixels(0, 0, 1, 1, GL_BGRA, GL_UNSIGNED_BYTE, &pixel);
  glBindFramebuffer(GL_FRAMEBUFFER, 0);
  SDL_GL_SwapWindow(FWindow);
  return pixel;
}

void TPlainGLSlide::Upload(const std::vector<uint32_t>& pixels, int w, int h) {
  if (SDL_GL_GetCurrentContext() != FContext) SDL_GL_MakeCurrent(FWindow, FContext);
  glBindTexture(GL_TEXTURE_2D, FUploadTex);
  SetSampling();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  glFinish();
}

}  // namespace zel::bench
