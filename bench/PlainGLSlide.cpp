/*
 * Draws a slide of textured pictures with coloured quads on top, straight through OpenGL. Open
 * puts all vertices into one static buffer, pictures first and quads after them, and Frame finds
 * each part by its position there, so the order of FTextures must match that of the vertices.
 * Upload is separate: it fills a texture of its own that Frame never draws.
 */
#include "PlainGLSlide.h"

#include <SDL.h>
#include <epoxy/gl.h>


namespace zel::bench {
namespace {

// Positions arrive in pixels with y pointing down. At a width of 1920, x = 960 maps to 0, and y =
// 0 maps to 1, the top edge.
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

// The layout must match the attribute pointers set in Open: position at byte 0, texture
// coordinates at 8, colour at 16, 20 bytes in all. The colour bytes run b, g, r, a, the order that
// GL_BGRA asks for.
struct TVertex {
  float x, y, u, v;
  uint8_t b, g, r, a;
};

// The colours belong to the corners top left, top right, bottom left, bottom right, each as
// 0xAARRGGBB. The two triangles share the diagonal from top right to bottom left, along which
// differing corner colours are interpolated.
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
  if (!OpenGLWindow(width, height, FWindow, FContext)) return false;
  FProgram = LinkProgram(kVertex, kFragment);
  if (!FProgram) return false;
  glUniform1i(glGetUniformLocation(FProgram, "s0"), 0);
  glUniform2f(glGetUniformLocation(FProgram, "uSize"), float(width), float(height));

  // Six vertices per picture, in order, then those of the quads.
  std::vector<TVertex> vertices;
  for (const TSlidePicture& p : pictures) {
    // White leaves the texture's colours alone, so only its alpha is scaled: an Alpha of 128 gives
    // 0x80FFFFFF.
    const uint32_t c = uint32_t(p.Alpha) << 24 | 0xFFFFFF;
    AddQuad(vertices, p.X, p.Y, float(p.W), float(p.H), {c, c, c, c});
    GLuint t = 0;
    glGenTextures(1, &t);
    glBindTexture(GL_TEXTURE_2D, t);
    SetSampling();
    // Reads W × H pixels. The mipmaps are made from this level, so the call after it must stay
    // after it.
    glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, p.W, p.H, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, p.Pixels->data());
    glGenerateMipmap(GL_TEXTURE_2D);
    FTextures.push_back(t);
  }
  for (const TSlideQuad& q : quads) AddQuad(vertices, q.X, q.Y, q.W, q.H, q.Colors);
  FQuadVertices = int(quads.size()) * 6;
  // A single white texel lets the quads use the pictures' shader: the product is then just the
  // vertex colour.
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
  // GL accepts GL_BGRA as a size only with normalized bytes, so 255 reaches the shader as 1.0.
  glVertexAttribPointer(2, GL_BGRA, GL_UNSIGNED_BYTE, GL_TRUE, sizeof(TVertex), reinterpret_cast<const void*>(16));

  FProbe.Make();
  // Only a name is reserved here; Upload gives the texture its size and pixels.
  glGenTextures(1, &FUploadTex);
  return glGetError() == GL_NO_ERROR;
}

void TPlainGLSlide::Close() {
  if (FContext) {
    // The deletions below act on whichever context is current, so it has to be this one.
    SDL_GL_MakeCurrent(FWindow, FContext);
    glDeleteTextures(GLsizei(FTextures.size()), FTextures.data());
    glDeleteTextures(1, &FWhite);
    glDeleteTextures(1, &FUploadTex);
    FProbe.Free();
    glDeleteBuffers(1, &FBuffer);
    glDeleteVertexArrays(1, &FVao);
    glDeleteProgram(FProgram);
  }
  FTextures.clear();
  CloseGLWindow(FWindow, FContext);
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
  // Picture i owns the six vertices from 6 × i on, so picture 2 starts at vertex 12.
  for (size_t i = 0; i < FTextures.size(); ++i) {
    glBindTexture(GL_TEXTURE_2D, FTextures[i]);
    glDrawArrays(GL_TRIANGLES, GLint(6 * i), 6);
  }
  glBindTexture(GL_TEXTURE_2D, FWhite);
  // All quads go in one draw, starting behind the pictures: with three pictures, at vertex 18.
  glDrawArrays(GL_TRIANGLES, GLint(6 * FTextures.size()), FQuadVertices);
  glDisable(GL_BLEND);
  uint32_t pixel = FProbe.Read(FWidth, FHeight);
  SDL_GL_SwapWindow(FWindow);
  return pixel;
}

// The texture is specified anew on each call, so w and h may change from one to the next; pixels
// must hold w × h values.
void TPlainGLSlide::Upload(const std::vector<uint32_t>& pixels, int w, int h) {
  if (SDL_GL_GetCurrentContext() != FContext) SDL_GL_MakeCurrent(FWindow, FContext);
  glBindTexture(GL_TEXTURE_2D, FUploadTex);
  SetSampling();
  glTexImage2D(GL_TEXTURE_2D, 0, GL_RGBA8, w, h, 0, GL_BGRA, GL_UNSIGNED_INT_8_8_8_8_REV, pixels.data());
  glGenerateMipmap(GL_TEXTURE_2D);
  // Waits until GL has carried out the upload and the mipmaps, so a caller timing this call
  // measures the work and not just its queuing.
  glFinish();
}

}  // namespace zel::bench
